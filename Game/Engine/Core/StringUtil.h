// Bounded string helpers, used in place of the C library's unbounded ones.
#pragma once

#include <stdarg.h>

// Both return the length of the whole formatted text, which may exceed count - 1 when it was cut;
// a count of 0 writes nothing and returns 0.
int VXVFormat(char* pDst, unsigned long count, const char* pFmt, va_list args);
int VXFormat(char* pDst, unsigned long count, const char* pFmt, ...) __attribute__((format(printf, 3, 4)));

// Copies at most count - 1 characters, zero-fills the rest and always terminates.
char* VXCopy(char* pDst, const char* pSrc, unsigned long count);

// Exactly strncpy: no terminator when the source has count or more characters.
char* VXCopyUnsafe(char* pDst, const char* pSrc, unsigned long count);

// ASCII only: bytes above 127 are left alone.
void VXLower(char* pSrc);
