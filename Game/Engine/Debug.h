// Assert sites and the status log.
#pragma once

#include <stdarg.h>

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

enum StatusImportance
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
    const char* pFile;
    const char* pCondition;
    const char* pMessage;
};

// Tests install a hook that sees every failed check and chooses the answer.
typedef AssertAction (*AssertCaptureHook)(const AssertReport& report);
void SetAssertCaptureHook(AssertCaptureHook hook);

// Shows a failed check and returns the user's answer.
AssertAction DebugAssertFailed(int line, const char* pFunction, const char* pFile, const char* pCondition,
                               const char* pFormat, ...) __attribute__((format(printf, 5, 6)));

void DebugBreakHere();

// Every site owns its flag: Skip silences that site for the rest of the run; the code after a
// failed check runs on.
#define VX_ASSERT(condition, ...)                                                                      \
    do                                                                                                 \
    {                                                                                                  \
        static int allowAssertion = 1;                                                                 \
        if (allowAssertion && !(condition))                                                            \
        {                                                                                              \
            AssertAction assertAction_ =                                                               \
                DebugAssertFailed(__LINE__, __FUNCTION__, __FILE__, #condition, __VA_ARGS__);          \
            if (assertAction_ == AssertAction_Break)                                                   \
                DebugBreakHere();                                                                      \
            else if (assertAction_ == AssertAction_Skip)                                               \
                allowAssertion = 0;                                                                    \
        }                                                                                              \
    } while (0)

void StatusPrintf(StatusUsers users, StatusImportance importance, const char* pFormat, ...)
    __attribute__((format(printf, 3, 4)));
void StatusPrintfV(StatusUsers users, StatusImportance importance, const char* pFormat, va_list args);
