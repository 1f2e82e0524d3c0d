/*
 * Turns a failed check into a report and hands it to the capture hook, whose answer goes back to
 * the assert site; with no hook set, the report goes to stderr and the answer is Continue. Status
 * text goes to stdout and is flushed at once, whatever its user and importance.
 */
#include "Engine/Debug.h"

#include <signal.h>
#include <stdio.h>
#include <string.h>

static AssertCaptureHook s_AssertCaptureHook = nullptr;

void SetAssertCaptureHook(AssertCaptureHook hook)
{
    s_AssertCaptureHook = hook;
}

static const char* BaseName(const char* pPath)
{
    const char* pSlash = strrchr(pPath, '/');
    return pSlash != nullptr ? pSlash + 1 : pPath;
}

AssertAction DebugAssertFailed(int line, const char* pFunction, const char* pFile, const char* pCondition,
                               const char* pFormat, ...)
{
    char message[512];
    va_list args;
    va_start(args, pFormat);
    vsnprintf(message, sizeof(message), pFormat, args);
    va_end(args);

    // The message lives in this function's buffer, so a hook that wants to keep the text must copy
    // it.
    AssertReport report = {line, pFunction, BaseName(pFile), pCondition, message};
    if (s_AssertCaptureHook != nullptr)
        return s_AssertCaptureHook(report);

    fprintf(stderr, "Assert\n%s\nFile: %s\nLine: %d\nFunc: %s\nCond: %s\n", message, report.pFile, line,
            pFunction, pCondition);
    return AssertAction_Continue;
}

void DebugBreakHere()
{
    raise(SIGTRAP);
}

void StatusPrintfV(StatusUsers, StatusImportance, const char* pFormat, va_list args)
{
    // Text beyond 2047 characters is cut.
    char text[2048];
    vsnprintf(text, sizeof(text), pFormat, args);
    fwrite(text, 1, strlen(text), stdout);
    fflush(stdout);
}

void StatusPrintf(StatusUsers users, StatusImportance importance, const char* pFormat, ...)
{
    va_list args;
    va_start(args, pFormat);
    StatusPrintfV(users, importance, pFormat, args);
    va_end(args);
}
