// Shared by the container tests: records every failed check and answers it, and a value type that
// counts its assignments.
#pragma once

#include "Engine/Core/Debug.h"
#include "Engine/Memory/MemoryManager.h"
#include "Tests/Support/UnexpectedAssert.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer runtime, which keeps the count of live heap bytes.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

struct CapturedAssert
{
    std::string function;
    std::string condition;
    std::string message;
};

// Installs itself as the assert hook for its lifetime; every report is answered with Continue.
class ContainerAssertCapture
{
public:
    ContainerAssertCapture()
    {
        s_pActive = this;
        SetAssertCaptureHook(&ContainerAssertCapture::Hook);
    }
    ~ContainerAssertCapture()
    {
        EndAssertCapture();
        s_pActive = nullptr;
    }

    int Count() const { return (int)reports.size(); }
    bool Saw(const std::string& message) const
    {
        for (const CapturedAssert& report : reports)
            if (report.message == message)
                return true;
        return false;
    }
    std::string Last() const { return reports.empty() ? std::string() : reports.back().message; }

    std::vector<CapturedAssert> reports;

private:
    static AssertAction Hook(const AssertReport& report)
    {
        if (s_pActive != nullptr)
            s_pActive->reports.push_back({report.pFunction, report.pCondition, report.pMessage});
        return AssertAction_Continue;
    }

    static inline ContainerAssertCapture* s_pActive = nullptr;
};

// A plain record whose assignment is counted, to tell element operations from bitwise moves.
struct CountedItem
{
    CountedItem() : value(0) {}
    CountedItem(int v) : value(v) {}
    CountedItem(const CountedItem& other) : value(other.value) {}
    CountedItem& operator=(const CountedItem& other)
    {
        value = other.value;
        ++s_Assignments;
        return *this;
    }
    bool operator==(const CountedItem& other) const { return value == other.value; }

    int value;
    static inline int s_Assignments = 0;
};

// Declared first in a test, it checks at the end that everything allocated since was given back; it
// checks nothing where the allocator keeps no count.
class NetAllocationCheck
{
public:
    NetAllocationCheck() : m_Before(AllocatedBytes()) {}
    ~NetAllocationCheck()
    {
        if (m_Before >= 0)
        {
            EXPECT_EQ(m_Before, AllocatedBytes()) << "bytes still allocated";
        }
    }

    static long long AllocatedBytes()
    {
#if defined(__SANITIZE_ADDRESS__)
        return (long long)__sanitizer_get_current_allocated_bytes();
#else
        return -1;
#endif
    }

private:
    long long m_Before;
};

inline const char* HeapNameOf(void* pMemory)
{
    return MemoryManager::Instance()->GetHeap(pMemory)->GetName();
}
