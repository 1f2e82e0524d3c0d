// Assert sites, the status log and the last-resort critical message.
#pragma once

#include <stdarg.h>
#include <stddef.h>

#include <atomic>

#ifndef FALSE
#define FALSE 0
#endif
#ifndef TRUE
#define TRUE 1
#endif

enum AssertAction
{
    AssertAction_Invalid = -1,
    AssertAction_Break = 0,
    AssertAction_Skip = 1,
    AssertAction_Continue = 2
};

enum StatusUsers
{
    SU_Engine = 1,
    SU_All = 65535
};

// Values come from callers and scripts unchecked: every int is a value, checked where it is used.
enum StatusImportance : int
{
    SI_Info = 0,
    SI_CriticalInfo = 1,
    SI_Warning = 2,
    SI_Error = 3
};

// One failed check as the user sees it.
struct AssertReport
{
    int         line;
    const char* pFunction;
    const char* pFile;            // without directories
    const char* pCondition;
    const char* pMessage;         // as formatted, before wrapping
    const char* pTitle;
    const char* pWrappedMessage;  // as the window shows it: lines of at most 70 characters
};

// Tests install a hook that sees every failed check and chooses the answer in place of the user.
// It takes precedence over the window, the headless policy and the halt before the window exists.
typedef AssertAction (*AssertCaptureHook)(const AssertReport& report);
void              SetAssertCaptureHook(AssertCaptureHook hook);
AssertCaptureHook GetAssertCaptureHook();

// Borrows a record, shows it and returns the decision.
AssertAction DebugAssertFailed(int line, const char* pFunction, const char* pFile, const char* pCondition,
                               const char* pFormat, ...) __attribute__((format(printf, 5, 6)));

void DebugBreakHere();

// Every site owns its flag: Skip silences that site for the rest of the run; the code after a
// failed check runs on. A silenced site costs one load of its flag.
#define VX_ASSERT(condition, ...)                                                                      \
    do                                                                                                 \
    {                                                                                                  \
        static std::atomic<int> allowAssertion{1};                                                     \
        if (allowAssertion.load(std::memory_order_relaxed) && !(condition))                            \
        {                                                                                              \
            AssertAction assertAction_ =                                                               \
                DebugAssertFailed(__LINE__, __FUNCTION__, __FILE__, #condition, __VA_ARGS__);          \
            if (assertAction_ == AssertAction_Break)                                                   \
                DebugBreakHere();                                                                      \
            else if (assertAction_ == AssertAction_Skip)                                               \
                allowAssertion.store(0, std::memory_order_relaxed);                                    \
        }                                                                                              \
    } while (0)

// Writes at most 2047 characters to the debug output, unchanged and without a prefix; callers end
// their lines themselves. Written only for SU_Engine-type users and the four importances.
void StatusPrintf(StatusUsers users, StatusImportance importance, const char* pFormat, ...)
    __attribute__((format(printf, 3, 4)));
void StatusPrintfV(StatusUsers users, StatusImportance importance, const char* pFormat, va_list args);

// Every written line is mirrored to the editor link as a "ConsoleMessage"; a sink must never block.
// Null restores the editor link.
typedef void (*ConsoleMessageSink)(const char* pText);
void SetConsoleMessageSink(ConsoleMessageSink sink);

// Stops the console with the fatal-error screen. Returns only when the host's exit is observed.
void ShowCriticalMessage(const char* pFormat, ...) __attribute__((format(printf, 1, 2)));

extern const char* g_pCriticalFunc;
extern const char* g_pCriticalFile;
extern int         g_CriticalLine;
