// Answers failed checks in place of the user and keeps what each one reported.
#pragma once

#include "Engine/Core/Debug.h"
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Memory/MemoryManager.h"
#include "Tests/Support/UnexpectedAssert.h"

#include <mutex>
#include <string>
#include <vector>

// Namespaced: other test helpers keep records of their own under similar names.
namespace DebugTesting
{
struct CapturedAssert
{
    int         line;
    std::string function;
    std::string file;
    std::string condition;
    std::string message;
    std::string title;
    std::string wrappedMessage;
};

class AssertCapture
{
public:
    explicit AssertCapture(AssertAction answer = AssertAction_Continue)
    {
        std::lock_guard<std::mutex> lock(Mutex());
        Reports().clear();
        Answer() = answer;
        OnAssert() = nullptr;
        SetAssertCaptureHook(&AssertCapture::Hook);
    }
    ~AssertCapture() { EndAssertCapture(); }

    void SetAnswer(AssertAction answer) { std::lock_guard<std::mutex> lock(Mutex()); Answer() = answer; }
    // Runs inside the window while it shows the record, as the user's input code would.
    void SetOnAssert(void (*pOnAssert)()) { OnAssert() = pOnAssert; }

    std::vector<CapturedAssert> GetReports() const
    {
        // In the heap of what lasts the run: a full engine heap's report, made under the lock, would
        // wait on it for good.
        ResidentScope               resident;
        std::lock_guard<std::mutex> lock(Mutex());
        return Reports();
    }
    size_t GetCount() const { return GetReports().size(); }

private:
    static AssertAction Hook(const AssertReport& report)
    {
        AssertAction answer;
        {
            ResidentScope               resident;
            std::lock_guard<std::mutex> lock(Mutex());
            Reports().push_back({report.line, Text(report.pFunction), Text(report.pFile), Text(report.pCondition),
                                 Text(report.pMessage), Text(report.pTitle), Text(report.pWrappedMessage)});
            answer = Answer();
        }
        if (OnAssert() != nullptr)
            OnAssert()();
        return answer;
    }
    static std::string Text(const char* p) { return p != nullptr ? p : "(null)"; }

    static std::mutex& Mutex() { static std::mutex s_Mutex; return s_Mutex; }
    static std::vector<CapturedAssert>& Reports() { static std::vector<CapturedAssert> s_Reports; return s_Reports; }
    static AssertAction& Answer() { static AssertAction s_Answer = AssertAction_Continue; return s_Answer; }
    static void (*&OnAssert())() { static void (*s_OnAssert)() = nullptr; return s_OnAssert; }
};
} // namespace DebugTesting

using DebugTesting::AssertCapture;
using DebugTesting::CapturedAssert;
