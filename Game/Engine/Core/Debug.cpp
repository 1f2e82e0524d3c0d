/*
 * Turns a failed check into a decision, writes the status log and puts up the fatal-error screen.
 * A failed check borrows a record from the message window, fills in its place and text, waits for
 * an action and gives the record back. Status text is formatted once into a local buffer, written
 * to standard output and then handed to the current sink, at first the editor link. The hook and
 * the sink are kept in atomics, so they can be swapped while other threads run.
 */
#include "Engine/Core/Debug.h"

#include "Engine/Framework/DebugMessageWindow.h"
#include "Engine/DevTools/RealtimePreview.h"
#include "Engine/Core/StringUtil.h"
#include "Host/WiiSDK/GXColor.h"
#include "Host/WiiSDK/OS.h"

#include <signal.h>
#include <stdio.h>
#include <string.h>

// ShowCriticalMessage prints these three after its text, so they must be set before it is called.
// They are plain globals shared by all threads.
const char* g_pCriticalFunc = "";
const char* g_pCriticalFile = "";
int         g_CriticalLine = 0;

namespace
{
std::atomic<AssertCaptureHook>  s_AssertCaptureHook{nullptr};

// The link forwards the line only when it is up and its lock is free, so logging never waits.
void SendToEditorLink(const char* pText)
{
    RealtimePreview::Instance()->SendConsoleMessage(pText);
}

std::atomic<ConsoleMessageSink> s_ConsoleMessageSink{SendToEditorLink};

// Returns a pointer into the given path, not a copy, so the result lives as long as the path. Both
// separators count: "a/b\c.cpp" gives "c.cpp".
const char* BaseName(const char* pPath)
{
    if (pPath == NULL)
        return NULL;
    const char* pName = pPath;
    for (const char* p = pPath; *p != '\0'; ++p)
    {
        if (*p == '/' || *p == '\\')
            pName = p + 1;
    }
    return pName;
}
} // namespace

void SetAssertCaptureHook(AssertCaptureHook hook)
{
    s_AssertCaptureHook.store(hook);
}

AssertCaptureHook GetAssertCaptureHook()
{
    return s_AssertCaptureHook.load();
}

AssertAction DebugAssertFailed(int line, const char* pFunction, const char* pFile, const char* pCondition,
                               const char* pFormat, ...)
{
    DebugMessageWindow* pWindow = DebugMessageWindow::Instance();
    DebugMessage* pRecord = pWindow->GetFreeDebugMessage();
    if (pRecord == NULL)
        return AssertAction_Continue;   // the console has been stopped; only an observed exit gets here

    pRecord->SetFileInfo(DefaultDebugInputCallback, line, pFunction, BaseName(pFile), pCondition, "Assert");
    va_list args;
    va_start(args, pFormat);
    pRecord->SetMessageV(pFormat, args);
    va_end(args);

    WaitForAssertAction(pRecord);
    // Read before the record goes back, since another failed check may then take it over.
    AssertAction action = pRecord->GetAction();
    pWindow->FreeDebugMessage(pRecord);
    return action;
}

void DebugBreakHere()
{
    raise(SIGTRAP);
}

void SetConsoleMessageSink(ConsoleMessageSink sink)
{
    s_ConsoleMessageSink.store(sink != nullptr ? sink : SendToEditorLink);
}

void StatusPrintfV(StatusUsers users, StatusImportance importance, const char* pFormat, va_list args)
{
    // Only bit 0 of users matters: SU_All (65535) has it and passes, a mask of 2 does not.
    if (importance < SI_Info || importance > SI_Error || (users & 1) == 0)
        return;

    char text[2048];
    VXVFormat(text, sizeof(text), pFormat, args);
    text[sizeof(text) - 1] = '\0';

    // Written as data: a percent sign in the text is not a conversion.
    fwrite(text, 1, strlen(text), stdout);
    fflush(stdout);

    s_ConsoleMessageSink.load()(text);
}

void StatusPrintf(StatusUsers users, StatusImportance importance, const char* pFormat, ...)
{
    va_list args;
    va_start(args, pFormat);
    StatusPrintfV(users, importance, pFormat, args);
    va_end(args);
}

void ShowCriticalMessage(const char* pFormat, ...)
{
    char message[512];
    va_list args;
    va_start(args, pFormat);
    VXVFormat(message, sizeof(message), pFormat, args);
    va_end(args);

    char composed[512];
    VXFormat(composed, sizeof(composed), "%s.  Func: %s, File: %s, Line: %d", message, g_pCriticalFunc,
             g_pCriticalFile, g_CriticalLine);

    // Written and flushed before OSFatal, which normally does not come back.
    fwrite(composed, 1, strlen(composed), stdout);
    fwrite("\n", 1, 1, stdout);
    fflush(stdout);

    const GXColor white = {255, 255, 255, 255};
    const GXColor blue = {0, 0, 255, 255};
    OSFatal(white, blue, composed);
}
