/*
 * Shows failed checks to the user and brings back the answer. A raising site takes a record from
 * the pool and passes it to WaitForAssertAction; Show logs it and then answers it at once, queues
 * it for the main thread, or runs the window loop in ShowNow. In that loop Decide asks the capture
 * hook, then the host's policy, then the record's input callback. m_Lock guards the pool and the
 * queue, and is taken again by the thread that holds it when FlushQueue calls Show, so it must be
 * recursive.
 */
#include "Engine/DebugMessageWindow.h"

#include "Engine/Core.h"
#include "Engine/InputManager.h"
#include "Engine/MemoryManager.h"
#include "Engine/RealtimePreview.h"
#include "Engine/StringUtil.h"
#include "Engine/Thread.h"
#include "Host/HostOptions.h"
#include "Host/WiiSDK/GXColor.h"

#include <stdio.h>
#include <string.h>

#include <new>

namespace
{
#if defined(QM_OPTIMIZED_BUILD)
// The build picks just the starting value; SetOptimizedBehavior can change it at run time.
std::atomic<int> s_OptimizedBehavior{1};
#else
std::atomic<int> s_OptimizedBehavior{0};
#endif
std::atomic<DebugWindowDrawFunction> s_DrawFunction{nullptr};

const char* const kLegendDebug = "(A) Continue (1) Break (2) Skip";
const char* const kLegendOptimized = "(A) Continue (2) Skip";
} // namespace

DebugMessageWindow* DebugMessageWindow::Instance()
{
    // Never destroyed: asserts raised by static destructors at exit still find it.
    alignas(DebugMessageWindow) static unsigned char s_Storage[sizeof(DebugMessageWindow)];
    static DebugMessageWindow* s_pWindow = new (s_Storage) DebugMessageWindow();
    return s_pWindow;
}

DebugMessageWindow::DebugMessageWindow() : m_Reentrant(0), m_Initialized(0), m_NumQueuedMessages(0)
{
    memset(m_DebugMessagePool, 0, sizeof(m_DebugMessagePool));
    memset(m_MessageQueue, 0, sizeof(m_MessageQueue));
    // A line of -1 marks a record as free, so the zeroed pool must be given it before the first
    // request.
    for (DebugMessage& record : m_DebugMessagePool)
        record.m_Line = -1;
    m_TitleText[0] = '\0';
    memset(m_MessageText, 0, sizeof(m_MessageText));
    memset(m_FileInfoText, 0, sizeof(m_FileInfoText));
}

void DebugMessageWindow::Create()
{
    ScopeLock lock(m_Lock);
    m_Reentrant = 0;
    // The host video lays the lines out from the back buffer when it draws them.
    m_NumQueuedMessages = 0;
    m_Initialized = 1;
}

// Claims the first free record by changing its line from -1 to 0. The lock keeps two claimants
// apart, while FreeDebugMessage releases a record without the lock, which is why the line is read
// and written atomically.
DebugMessage* DebugMessageWindow::GetFreeDebugMessage()
{
    {
        ScopeLock lock(m_Lock);
        for (DebugMessage& record : m_DebugMessagePool)
        {
            // Pairs with the release store in FreeDebugMessage: the former owner's writes are
            // finished before the record is used again.
            if (__atomic_load_n(&record.m_Line, __ATOMIC_ACQUIRE) == -1)
            {
                __atomic_store_n(&record.m_Line, 0, __ATOMIC_RELEASE);
                return &record;
            }
        }
    }
    // The inner block has ended, so m_Lock is no longer held while this message is shown.
    ShowCriticalMessage("No free debug messages left - halting\n");
    return NULL;
}

void DebugMessageWindow::FreeDebugMessage(DebugMessage* pMessage)
{
    if (pMessage != NULL)
        __atomic_store_n(&pMessage->m_Line, -1, __ATOMIC_RELEASE);
}

// Logs the record before anything else, so the log has it even when the window is never drawn. The
// tests that follow run in order: no window yet, a window already open, a thread other than the
// main one, and at last the window itself.
void DebugMessageWindow::Show(DebugMessage* pMessage)
{
    ScopeLock lock(m_Lock);
    AllocationScope scope("Debug");

    // Invalid means not yet answered; WaitForAssertAction waits for as long as it stands.
    pMessage->m_Action = AssertAction_Invalid;
    StatusPrintf(SU_Engine, SI_Error, "\n");
    StatusPrintf(SU_Engine, SI_Error, "%s\n", pMessage->m_Title);
    StatusPrintf(SU_Engine, SI_Error, "%s\n", pMessage->m_Message);
    StatusPrintf(SU_Engine, SI_Error, "File: %s\n", pMessage->m_pFile);
    StatusPrintf(SU_Engine, SI_Error, "Line: %d\n", pMessage->m_Line);
    StatusPrintf(SU_Engine, SI_Error, "Func: %s\n", pMessage->m_pFunction);
    StatusPrintf(SU_Engine, SI_Error, "Cond: %s\n", pMessage->m_pCondition);

    // Before the window exists the console halts, unless a test or the headless policy answers.
    if (!m_Initialized && GetAssertCaptureHook() == nullptr)
    {
        HostAssertPolicy policy = HostGetOptions()->assertPolicy;
        // Ask and Abort fall through to the halt, since there is no window in which to ask.
        if (policy == HostAssertPolicy_Continue || policy == HostAssertPolicy_Skip)
        {
            pMessage->m_Action = policy == HostAssertPolicy_Skip ? AssertAction_Skip : AssertAction_Continue;
            return;
        }
        StatusPrintf(SU_Engine, SI_Error, "DebugMesageWindow was not initialized, program will halt\n");
        Halt(pMessage);
        return;
    }

    // Set while ShowNow runs. A check that fails on the same thread inside drawing, input or the
    // editor link arrives here and is skipped, instead of opening a window within the window.
    if (m_Reentrant)
    {
        StatusPrintf(SU_Engine, SI_Error, "Assert is recursive - skipping\n");
        pMessage->m_Action = AssertAction_Skip;
        return;
    }

    // The raising thread goes on at once with Skip, and the record waits for FlushQueue. Without
    // optimized behaviour the thread stays in ShowNow until there is an answer.
    if (m_Initialized && !Thread::IsMainThread() && IsOptimizedBehavior())
    {
        Queue(pMessage);
        return;
    }

    ShowNow(pMessage);
}

// Shows the queued records in the order they arrived. Call it on the main thread: elsewhere, under
// optimized behaviour, Show would send each record back to Queue, which would find it already
// there, and the reset below would drop it.
void DebugMessageWindow::FlushQueue()
{
    ScopeLock lock(m_Lock);
    for (unsigned int i = 0; i < m_NumQueuedMessages; ++i)
        Show(&m_MessageQueue[i]);
    m_NumQueuedMessages = 0;
}

void DebugMessageWindow::Halt(DebugMessage* pMessage)
{
    const GXColor white = {255, 255, 255, 255};
    const GXColor blue = {0, 0, 255, 255};
    OSFatal(white, blue, pMessage->m_Message);
    pMessage->m_Action = AssertAction_Continue;   // reached only when the host's exit is observed
}

void DebugMessageWindow::Queue(DebugMessage* pMessage)
{
    // Decided later on the main thread; the raising site is switched off meanwhile.
    pMessage->m_Action = AssertAction_Skip;
    for (unsigned int i = 0; i < m_NumQueuedMessages; ++i)
    {
        // File names are compared by address, not by text, so a site is recognised by its own
        // string pointer and line.
        if (m_MessageQueue[i].m_pFile == pMessage->m_pFile && m_MessageQueue[i].m_Line == pMessage->m_Line)
        {
            StatusPrintf(SU_Engine, SI_Error, "assert is already in the message queue\n");
            return;
        }
    }
    if (m_NumQueuedMessages < NUM_MESSAGES)
    {
        // Stored as a copy, because the raising site has its answer already and may free its
        // record before the queue is shown.
        m_MessageQueue[m_NumQueuedMessages] = *pMessage;
        m_MessageQueue[m_NumQueuedMessages].m_Action = AssertAction_Invalid;
        ++m_NumQueuedMessages;
        StatusPrintf(SU_Engine, SI_Error, "message was queued\n");
    }
    else
    {
        StatusPrintf(SU_Engine, SI_Error, "message queue was full, MESSAGE WAS NOT QUEUED\n");
    }
}

// Runs until Decide has an answer. Each pass draws, asks, serves the editor link and sleeps
// briefly; m_Reentrant is set for the whole of it.
void DebugMessageWindow::ShowNow(DebugMessage* pMessage)
{
    m_Reentrant = 1;
    StatusPrintf(SU_Engine, SI_Error, "\n");
    SetTexts(pMessage);

    // A button still held from the game must not answer the window. The engine's clock stands still
    // meanwhile, so a press stays "of this frame" until its release is read; a press whose release came
    // in the same read leaves no key down to wait for.
    InputManager* pInput = Core::GetInputManager();
    if (pInput != nullptr)
    {
        // The input lock covers just this draining and is released before the loop, where the
        // default callback takes it for each of its own reads.
        ScopeLock inputLock(InputManager::GetTickLock());
        do
            pInput->Tick(0.1f);
        while (pInput->WasAnyKeyPressed() && pInput->IsAnyKeyDown());
    }

    // Only the main thread draws; off it the record reaches the user through the log alone.
    const int draws = m_Initialized && Thread::IsMainThread();
    // A draw function is called on every pass, whereas the stderr text is written once, on the
    // first.
    int drawn = 0;
    for (;;)
    {
        if (draws)
        {
            DebugWindowDrawFunction drawFunction = s_DrawFunction.load();
            if (drawFunction != nullptr)
                drawFunction(this);
            else if (!drawn)
                WriteToStderr();
            drawn = 1;
        }
        // Cleared before each question, so no value from an earlier pass is taken for an answer.
        pMessage->m_Action = AssertAction_Invalid;
        if (Decide(pMessage))
            break;
        // The editor link stays served while the user decides.
        RealtimePreview::Instance()->Tick(1.0f);
        Thread::Sleep(1);
    }

    m_Reentrant = 0;
}

// Splits the message at its newlines into the fixed lines of the window. "a\n\nb" gives "a", an
// empty line and "b". The part of a line beyond LINE_SIZE - 1 characters is dropped, and so are
// lines beyond NUM_MESSAGE_LINES.
void DebugMessageWindow::SetTexts(const DebugMessage* pMessage)
{
    VXCopy(m_TitleText, pMessage->m_Title, LINE_SIZE);

    memset(m_MessageText, 0, sizeof(m_MessageText));
    const char* pLine = pMessage->m_Message;
    for (int line = 0; line < NUM_MESSAGE_LINES; ++line)
    {
        const char* pEnd = strchr(pLine, '\n');
        size_t length = pEnd != NULL ? (size_t)(pEnd - pLine) : strlen(pLine);
        if (length > LINE_SIZE - 1)
            length = LINE_SIZE - 1;
        memcpy(m_MessageText[line], pLine, length);
        m_MessageText[line][length] = '\0';
        if (pEnd == NULL)
            break;
        // Steps over the newline. After a final newline this is the terminator, which gives one
        // empty line and ends the loop.
        pLine = pEnd + 1;
    }

    char text[256];
    VXFormat(text, sizeof(text), "File: %s", pMessage->m_pFile);
    VXCopy(m_FileInfoText[0], text, LINE_SIZE);
    VXFormat(text, sizeof(text), "Line: %d", pMessage->m_Line);
    VXCopy(m_FileInfoText[1], text, LINE_SIZE);
    VXFormat(text, sizeof(text), "Func: %s", pMessage->m_pFunction);
    VXCopy(m_FileInfoText[2], text, LINE_SIZE);
    VXFormat(text, sizeof(text), "Cond: %s", pMessage->m_pCondition);
    VXCopy(m_FileInfoText[3], text, LINE_SIZE);
    VXCopy(m_FileInfoText[4], IsOptimizedBehavior() ? kLegendOptimized : kLegendDebug, LINE_SIZE);
}

// Returns true once the record is answered, false to be asked again on the next pass. A hook comes
// before the host's policy, so tests get their say under any policy.
bool DebugMessageWindow::Decide(DebugMessage* pMessage)
{
    AssertCaptureHook hook = GetAssertCaptureHook();
    if (hook != nullptr)
    {
        AssertReport report = {pMessage->m_Line,      pMessage->m_pFunction, pMessage->m_pFile,
                               pMessage->m_pCondition, pMessage->m_Text,     pMessage->m_Title,
                               pMessage->m_Message};
        AssertAction action = hook(report);
        // An Invalid answer would keep WaitForAssertAction waiting, so it becomes Continue.
        pMessage->m_Action = action == AssertAction_Invalid ? AssertAction_Continue : action;
        return true;
    }

    // CI never blocks on an assert.
    switch (HostGetOptions()->assertPolicy)
    {
    case HostAssertPolicy_Continue:
        pMessage->m_Action = AssertAction_Continue;
        return true;
    case HostAssertPolicy_Skip:
        pMessage->m_Action = AssertAction_Skip;
        return true;
    case HostAssertPolicy_Abort:
        Halt(pMessage);
        return true;
    case HostAssertPolicy_Ask:
        break;
    }

    // The default callback can be answered by input alone, so without live input the loop would
    // not end. Another callback may have its own source of answers and is still asked.
    if (pMessage->m_Callback == nullptr ||
        (pMessage->m_Callback == DefaultDebugInputCallback &&
         (Core::GetInputManager() == nullptr || !InputManager::HasLiveInput())))
    {
        StatusPrintf(SU_Engine, SI_Error, "No input to answer the assert - continuing\n");
        pMessage->m_Action = AssertAction_Continue;
        return true;
    }
    // The callback writes its answer straight into the record through the reference.
    return pMessage->m_Callback(pMessage->m_Action);
}

void DebugMessageWindow::WriteToStderr() const
{
    // Finds the last line with text, so blank lines between others are kept and trailing ones are
    // not: "a", "", "b", "" prints three lines. At -1 no message line is printed.
    int lastLine = -1;
    for (int line = 0; line < NUM_MESSAGE_LINES; ++line)
    {
        if (m_MessageText[line][0] != '\0')
            lastLine = line;
    }
    fprintf(stderr, "\n%s\n\n", m_TitleText);
    for (int line = 0; line <= lastLine; ++line)
        fprintf(stderr, "%s\n", m_MessageText[line]);
    fprintf(stderr, "\n%s\n%s\n%s\n%s\n\n%s\n", m_FileInfoText[0], m_FileInfoText[1], m_FileInfoText[2],
            m_FileInfoText[3], m_FileInfoText[4]);
    fflush(stderr);
}

void DebugMessageWindow::SetOptimizedBehavior(int optimized)
{
    s_OptimizedBehavior.store(optimized ? 1 : 0);
}

int DebugMessageWindow::IsOptimizedBehavior()
{
    return s_OptimizedBehavior.load();
}

void DebugMessageWindow::SetDrawFunction(DebugWindowDrawFunction drawFunction)
{
    s_DrawFunction.store(drawFunction);
}

void WaitForAssertAction(DebugMessage* pMessage)
{
    DebugMessageWindow::Instance()->Show(pMessage);
    while (pMessage->GetAction() == AssertAction_Invalid)
        Thread::Sleep(1);
}

// Reads the input itself, since the game's own loop is held up while the window is open. If
// several buttons are pressed in one read, Continue wins over Break, and Break over Skip.
bool DefaultDebugInputCallback(AssertAction& returnValue)
{
    AllocationScope scope("Debug");
    InputManager*   pInput = Core::GetInputManager();
    if (pInput == nullptr)
        return false;

    ScopeLock inputLock(InputManager::GetTickLock());
    pInput->Tick(0.1f);
    if (pInput->WasKeyPressed(VIDevice_Joystick, 0, VIJoystick_Button1, 2, 1))
    {
        returnValue = AssertAction_Continue;
        return true;
    }
    // Break is left out under optimized behaviour, in step with the legend that SetTexts chooses.
    if (!DebugMessageWindow::IsOptimizedBehavior() && pInput->WasKeyPressed(VIDevice_Joystick, 0, VIJoystick_Button3, 2, 1))
    {
        returnValue = AssertAction_Break;
        return true;
    }
    if (pInput->WasKeyPressed(VIDevice_Joystick, 0, VIJoystick_Button4, 2, 1))
    {
        returnValue = AssertAction_Skip;
        return true;
    }
    return false;
}
