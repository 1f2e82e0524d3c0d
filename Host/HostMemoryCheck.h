// Marks memory that the engine's own heaps hold free, so that the address sanitizer reports a read
// or write of it as it would for the C library's heap. Nothing in other builds.
#pragma once

#include <stddef.h>

#if defined(__SANITIZE_ADDRESS__)
#define QM_HOST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QM_HOST_ASAN 1
#endif
#endif

#if defined(QM_HOST_ASAN)
#include <sanitizer/asan_interface.h>
inline void HostMarkMemoryFree(const volatile void* pMemory, size_t size) { ASAN_POISON_MEMORY_REGION(pMemory, size); }
inline void HostMarkMemoryUsable(const volatile void* pMemory, size_t size) { ASAN_UNPOISON_MEMORY_REGION(pMemory, size); }
#else
inline void HostMarkMemoryFree(const volatile void*, size_t) {}
inline void HostMarkMemoryUsable(const volatile void*, size_t) {}
#endif
