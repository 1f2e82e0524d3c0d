#include "Engine/Framework/DebugMessageWindow.h"
#include "Engine/UI/FontAsset.h"

#include "Engine/Data/AssetHandle.h"
#include "Engine/Core/Core.h"
#include "Engine/Data/Database.h"
#include "Engine/Framework/Engine.h"
#include "Engine/Input/InputManager.h"
#include "Engine/Render/MaterialAsset.h"
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/DevTools/RealtimePreview.h"
#include "Engine/Data/Registry.h"
#include "Engine/Data/RegistryHandle.h"
#include "Engine/Render/Renderer.h"
#include "Engine/Core/ShortRect.h"
#include "Engine/Core/StringUtil.h"
#include "Engine/UI/TextIcon.h"
#include "Engine/Core/Thread.h"
#include "Host/HostOptions.h"
#include "Host/WiiSDK/GX.h"
#include "Host/WiiSDK/GXColor.h"
#include "Host/WiiSDK/VI.h"

#include <stdio.h>
#include <string.h>

#include <new>

namespace
{
#if defined(QM_OPTIMIZED_BUILD)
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

DebugMessageWindow::DebugMessageWindow()
    : m_Reentrant(0), m_Initialized(0), m_pTitle(nullptr), m_NumQueuedMessages(0)
{
    memset(m_pMessage, 0, sizeof(m_pMessage));
    memset(m_pFileInfo, 0, sizeof(m_pFileInfo));
    memset(m_DebugMessagePool, 0, sizeof(m_DebugMessagePool));
    memset(m_MessageQueue, 0, sizeof(m_MessageQueue));
    for (DebugMessage& record : m_DebugMessagePool)
        record.m_Line = -1;
    m_TitleText[0] = '\0';
    memset(m_MessageText, 0, sizeof(m_MessageText));
    memset(m_FileInfoText, 0, sizeof(m_FileInfoText));
}

DebugMessageWindow::~DebugMessageWindow()
{
    DeleteIcons();
}

void DebugMessageWindow::Create()
{
    ScopeLock lock(m_Lock);
    m_Reentrant = 0;
    DeleteIcons();

    // Stands for a font that could not be found at all, so the check below reads the same either way.
    static AssetHandle s_NoFont;
    AssetHandle* pFound = FindConsoleFontMaterial();
    AssetHandle* pFontMaterial = pFound != nullptr ? pFound : &s_NoFont;
    VX_ASSERT(pFontMaterial->IsAssetLoaded( ), "Could not load debug message window font");
    // Past the assert the window still answers; it only has nothing to draw with.
    if (pFontMaterial->IsAssetLoaded() && Core::GetRenderer() != nullptr)
        CreateIcons(pFontMaterial);

    m_NumQueuedMessages = 0;
    m_Initialized = 1;
}

void DebugMessageWindow::ReleaseIcons()
{
    // A renderable may not go while a frame is drawn; the engine is going down, so the last frame
    // is waited for here, outside the lock an assert on the render thread would need.
    Renderer* pRenderer = Core::GetRenderer();
    if (m_pTitle != nullptr && pRenderer != nullptr && pRenderer->IsRendering())
        pRenderer->FinishFrame();
    ScopeLock lock(m_Lock);
    DeleteIcons();
}

void DebugMessageWindow::CreateIcons(AssetHandle* pFontMaterial)
{
    AllocationScope scope("Debug");
    ShortRect rect;
    Core::GetRenderer()->GetBackBufferRect(&rect);
    float width = (float)(rect.m_Right - rect.m_Left);
    float height = (float)(rect.m_Bottom - rect.m_Top);
    float x = 0.07f * width;
    float y = 0.1f * height;

    auto makeLine = [&](float lineY) {
        VXSetMemoryInfo(__FILE__, __LINE__);
        TextIcon* pLine = new TextIcon();
        pLine->Create(pFontMaterial, LINE_SIZE, 0.0f);
        pLine->SetPosition(x, lineY);
        pLine->SetText("");
        pLine->Update();
        return pLine;
    };

    m_pTitle = makeLine(y);
    y += 2.0f * m_pTitle->GetHeight();
    for (TextIcon*& pLine : m_pMessage)
    {
        pLine = makeLine(y);
        y += pLine->GetHeight();
    }
    y = 0.7f * height;
    for (int line = 0; line < NUM_FILE_INFO_LINES - 1; ++line)
    {
        m_pFileInfo[line] = makeLine(y);
        y += m_pFileInfo[line]->GetHeight();
    }
    // One blank line above the legend.
    y += m_pFileInfo[0]->GetHeight();
    m_pFileInfo[NUM_FILE_INFO_LINES - 1] = makeLine(y);
}

void DebugMessageWindow::DeleteIcons()
{
    // Taken out first: an assert raised while a line is destroyed finds no lines to draw.
    TextIcon* lines[1 + NUM_MESSAGE_LINES + NUM_FILE_INFO_LINES];
    int       count = 0;
    lines[count++] = m_pTitle;
    m_pTitle = nullptr;
    for (TextIcon*& pLine : m_pMessage)
    {
        lines[count++] = pLine;
        pLine = nullptr;
    }
    for (TextIcon*& pLine : m_pFileInfo)
    {
        lines[count++] = pLine;
        pLine = nullptr;
    }
    for (int i = 0; i < count; ++i)
        delete lines[i];
}

int DebugMessageWindow::CanDraw() const
{
    return m_pTitle != nullptr && Core::GetRenderer() != nullptr;
}

DebugMessage* DebugMessageWindow::GetFreeDebugMessage()
{
    {
        ScopeLock lock(m_Lock);
        for (DebugMessage& record : m_DebugMessagePool)
        {
            if (__atomic_load_n(&record.m_Line, __ATOMIC_ACQUIRE) == -1)
            {
                __atomic_store_n(&record.m_Line, 0, __ATOMIC_RELEASE);
                return &record;
            }
        }
    }
    ShowCriticalMessage("No free debug messages left - halting\n");
    return NULL;
}

void DebugMessageWindow::FreeDebugMessage(DebugMessage* pMessage)
{
    if (pMessage != NULL)
        __atomic_store_n(&pMessage->m_Line, -1, __ATOMIC_RELEASE);
}

void DebugMessageWindow::Show(DebugMessage* pMessage)
{
    int restartsFrame = FinishFrameInFlight();
    ShowLocked(pMessage);
    if (restartsFrame)
        RestartFrame();
}

// On the main thread, outside the window's lock: the render thread may still be drawing the frame
// in flight, and an assert it raises meanwhile must be able to take the lock, or neither goes on.
// Before the first frame starts, and inside the render-safe block, there is none to wait for.
int DebugMessageWindow::FinishFrameInFlight()
{
    if (!m_Initialized || !Thread::IsMainThread() || s_DrawFunction.load() != nullptr || !CanDraw())
        return 0;
    Engine* pEngine = Core::GetEngine();
    Renderer* pRenderer = Core::GetRenderer();
    if (pEngine == nullptr || pEngine->InRenderSafeBlock() || !pRenderer->IsRendering())
        return 0;
    pRenderer->FinishFrame();
    return 1;
}

void DebugMessageWindow::RestartFrame()
{
    Renderer* pRenderer = Core::GetRenderer();
    pRenderer->InitializeFrame(nullptr);
    pRenderer->SetupFrame();
    pRenderer->StartFrame();
}

void DebugMessageWindow::ShowLocked(DebugMessage* pMessage)
{
    ScopeLock lock(m_Lock);
    AllocationScope scope("Debug");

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
        if (policy == HostAssertPolicy_Continue || policy == HostAssertPolicy_Skip)
        {
            pMessage->m_Action = policy == HostAssertPolicy_Skip ? AssertAction_Skip : AssertAction_Continue;
            return;
        }
        StatusPrintf(SU_Engine, SI_Error, "DebugMesageWindow was not initialized, program will halt\n");
        Halt(pMessage);
        return;
    }

    if (m_Reentrant)
    {
        StatusPrintf(SU_Engine, SI_Error, "Assert is recursive - skipping\n");
        pMessage->m_Action = AssertAction_Skip;
        return;
    }

    if (m_Initialized && !Thread::IsMainThread() && IsOptimizedBehavior())
    {
        Queue(pMessage);
        return;
    }

    ShowNow(pMessage);
}

void DebugMessageWindow::FlushQueue()
{
    int restartsFrame = FinishFrameInFlight();
    {
        ScopeLock lock(m_Lock);
        for (unsigned int i = 0; i < m_NumQueuedMessages; ++i)
            ShowLocked(&m_MessageQueue[i]);
        m_NumQueuedMessages = 0;
    }
    if (restartsFrame)
        RestartFrame();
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
        if (m_MessageQueue[i].m_pFile == pMessage->m_pFile && m_MessageQueue[i].m_Line == pMessage->m_Line)
        {
            StatusPrintf(SU_Engine, SI_Error, "assert is already in the message queue\n");
            return;
        }
    }
    if (m_NumQueuedMessages < NUM_MESSAGES)
    {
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
        ScopeLock inputLock(InputManager::GetTickLock());
        do
            pInput->Tick(0.1f);
        while (pInput->WasAnyKeyPressed() && pInput->IsAnyKeyDown());
    }

    // Only the main thread draws; off it the record reaches the user through the log alone.
    const int draws = m_Initialized && Thread::IsMainThread();
    const int drawsFrames = draws && s_DrawFunction.load() == nullptr && CanDraw();
    Renderer* pRenderer = drawsFrames ? Core::GetRenderer() : nullptr;
    unsigned char* pFrameBuffer = nullptr;
    // Taken once the frame in flight is on screen (Show waited for it): its hand-off changes which
    // buffer is in use.
    if (drawsFrames)
        pFrameBuffer = pRenderer->GetInUseFrameData()->pBuffer;
    int drawn = 0;
    for (;;)
    {
        if (draws)
        {
            DebugWindowDrawFunction drawFunction = s_DrawFunction.load();
            if (drawFunction != nullptr)
                drawFunction(this);
            else if (drawsFrames)
                DrawFrame(pFrameBuffer);
            else if (!drawn)
                WriteToStderr();
            drawn = 1;
        }
        pMessage->m_Action = AssertAction_Invalid;
        if (Decide(pMessage))
            break;
        // The editor link stays served while the user decides.
        RealtimePreview::Instance()->Tick(1.0f);
        Thread::Sleep(1);
    }

    m_Reentrant = 0;
}

void DebugMessageWindow::DrawFrame(unsigned char* pFrameBuffer)
{
    Renderer* pRenderer = Core::GetRenderer();
    // The render thread issued the last frame's commands; this thread takes the graphics FIFO over.
    GXSetCurrentGXThread();
    const GXColor black = {0, 0, 0, 255};
    GXSetFog(GX_FOG_NONE, 0.0f, 0.0f, 0.0f, 0.0f, black);
    const GXColor darkBlue = {5, 5, 100, 255};
    GXSetCopyClear(darkBlue, 0x00FFFFFF);
    GXInvalidateVtxCache();
    GXInvalidateTexAll();
    ShortRect rect;
    pRenderer->GetBackBufferRect(&rect);
    GXSetViewport(0.0f, 0.0f, (float)rect.m_Right, (float)rect.m_Bottom, 1.0f, 0.0f);

    if (m_pTitle->GetTextLength() > 0)
        m_pTitle->PerformRenderEvent(nullptr);
    for (TextIcon* pLine : m_pMessage)
        if (pLine->GetTextLength() > 0)
            pLine->PerformRenderEvent(nullptr);
    for (TextIcon* pLine : m_pFileInfo)
        if (pLine->GetTextLength() > 0)
            pLine->PerformRenderEvent(nullptr);

    if (pFrameBuffer != nullptr)
        GXCopyDisp(pFrameBuffer, GX_TRUE);
    pRenderer->WaitForGX();
    pRenderer->PixModeSync();
    VIWaitForRetrace();
    if (pFrameBuffer != nullptr)
        VISetNextFrameBuffer(pFrameBuffer);
    VIFlush();
}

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

    if (m_pTitle == nullptr)
        return;
    m_pTitle->SetText(m_TitleText);
    m_pTitle->Update();
    for (int line = 0; line < NUM_MESSAGE_LINES; ++line)
    {
        m_pMessage[line]->SetText(m_MessageText[line]);
        m_pMessage[line]->Update();
    }
    for (int line = 0; line < NUM_FILE_INFO_LINES; ++line)
    {
        m_pFileInfo[line]->SetText(m_FileInfoText[line]);
        m_pFileInfo[line]->Update();
    }
}

bool DebugMessageWindow::Decide(DebugMessage* pMessage)
{
    AssertCaptureHook hook = GetAssertCaptureHook();
    if (hook != nullptr)
    {
        AssertReport report = {pMessage->m_Line,      pMessage->m_pFunction, pMessage->m_pFile,
                               pMessage->m_pCondition, pMessage->m_Text,     pMessage->m_Title,
                               pMessage->m_Message};
        // What a test's hook keeps of a report outlives the assert, often the test: made in
        // "Debug", where the window works, it would stay in the middle of that heap.
        AssertAction action;
        {
            AllocationScope hostScope(MemoryManager::Instance()->GetHostHeap());
            action = hook(report);
        }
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

    if (pMessage->m_Callback == nullptr ||
        (pMessage->m_Callback == DefaultDebugInputCallback &&
         (Core::GetInputManager() == nullptr || !InputManager::HasLiveInput())))
    {
        StatusPrintf(SU_Engine, SI_Error, "No input to answer the assert - continuing\n");
        pMessage->m_Action = AssertAction_Continue;
        return true;
    }
    return pMessage->m_Callback(pMessage->m_Action);
}

void DebugMessageWindow::WriteToStderr() const
{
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
