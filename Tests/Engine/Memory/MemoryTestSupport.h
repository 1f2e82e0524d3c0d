// Shared by the memory tests: records every failed check instead of showing it, and makes small
// heaps from the arenas.
#pragma once

#include "Engine/Core/Debug.h"
#include "Engine/Memory/MemoryManager.h"
#include "Tests/Support/UnexpectedAssert.h"

#include <mutex>
#include <string.h>
#include <string>
#include <vector>

// The log's state is static because the hook is a plain function, so all instances share one
// message list and one skip text. Use one log at a time: constructing another empties the list.
class AssertLog
{
public:
    // Answers Skip to the messages that contain pSkipText, Continue to all others.
    explicit AssertLog(const char* pSkipText = nullptr)
    {
        Clear();
        // Set before the hook goes in, so the first report already sees it. Only the pointer is
        // kept, so the text must outlive the log.
        SkipText() = pSkipText;
        SetAssertCaptureHook(&AssertLog::Capture);
    }
    ~AssertLog() { EndAssertCapture(); }

    static void Clear()
    {
        std::lock_guard<std::mutex> lock(Mutex());
        Messages().clear();
    }
    static int Count()
    {
        std::lock_guard<std::mutex> lock(Mutex());
        return (int)Messages().size();
    }
    // Number of recorded messages that contain the text.
    static int Count(const char* pText)
    {
        std::lock_guard<std::mutex> lock(Mutex());
        int count = 0;
        for (const std::string& message : Messages())
            if (message.find(pText) != std::string::npos)
                ++count;
        return count;
    }
    static std::string At(int index)
    {
        std::lock_guard<std::mutex> lock(Mutex());
        // An index past the end gives an empty string, which simply fails a text comparison.
        return index < (int)Messages().size() ? Messages()[index] : std::string();
    }

private:
    static AssertAction Capture(const AssertReport& report)
    {
        std::lock_guard<std::mutex> lock(Mutex());
        Messages().push_back(report.pMessage);
        const char* pSkipText = SkipText();
        // Without a skip text each report gets Continue. The message is stored in either case.
        return pSkipText != nullptr && strstr(report.pMessage, pSkipText) != nullptr ? AssertAction_Skip : AssertAction_Continue;
    }
    static const char*& SkipText()
    {
        static const char* s_pSkipText = nullptr;
        return s_pSkipText;
    }
    static std::mutex& Mutex()
    {
        static std::mutex s_Mutex;
        return s_Mutex;
    }
    static std::vector<std::string>& Messages()
    {
        static std::vector<std::string> s_Messages;
        return s_Messages;
    }
};

// Fills a descriptor with 32-byte alignment; pools left at 0 stay empty.
inline HeapDesc MakeHeapDesc(const char* pName, unsigned int bank, unsigned long size, AllocatorType type,
                             unsigned int pool32 = 0, unsigned int pool64 = 0, unsigned int pool128 = 0)
{
    HeapDesc desc;
    desc.Clear(pName);
    desc.m_Bank = bank;
    desc.m_Size = size;
    desc.m_Alignment = 32;
    desc.m_AllocatorType = type;
    // The indices fit size / 8 - 1: 32 gives 3, 64 gives 7 and 128 gives 15.
    desc.m_BlockCounts[3] = pool32;
    desc.m_BlockCounts[7] = pool64;
    desc.m_BlockCounts[15] = pool128;
    return desc;
}
