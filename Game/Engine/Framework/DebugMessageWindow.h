// The full-screen assert window: shows one record at a time and waits for Continue, Break or Skip.
#pragma once

#include "Engine/Core/DebugMessage.h"
#include "Engine/Core/Lock.h"

class AssetHandle;
class TextIcon;

class DebugMessageWindow;
typedef void (*DebugWindowDrawFunction)(const DebugMessageWindow* pWindow);

class DebugMessageWindow
{
public:
    enum
    {
        NUM_MESSAGES = 16,
        NUM_MESSAGE_LINES = 15,
        NUM_FILE_INFO_LINES = 5,   // File, Line, Func, Cond, legend
        LINE_SIZE = 71             // 70 visible characters
    };

    static DebugMessageWindow* Instance();

    // The program uses Instance(); tests may make windows of their own.
    DebugMessageWindow();
    ~DebugMessageWindow();

    // Lays the lines out on the back buffer with the font material that the setting "Font" under
    // "Debug\Console" names.
    void Create();
    // The engine calls this before it deletes the database and the renderer the lines draw with;
    // the window then keeps answering through the log alone.
    void ReleaseIcons();

    DebugMessage* GetFreeDebugMessage();
    void          FreeDebugMessage(DebugMessage* pMessage);
    void          Show(DebugMessage* pMessage);
    void          FlushQueue();

    int          IsInitialized() const { return m_Initialized; }
    unsigned int GetNumQueuedMessages() const { return m_NumQueuedMessages; }
    const char*  GetTitleText() const { return m_TitleText; }
    const char*  GetMessageText(int line) const { return m_MessageText[line]; }
    const char*  GetFileInfoText(int line) const { return m_FileInfoText[line]; }
    // Null while the window has nothing to draw with.
    const TextIcon* GetTitleIcon() const { return m_pTitle; }
    const TextIcon* GetMessageIcon(int line) const { return m_pMessage[line]; }
    const TextIcon* GetFileInfoIcon(int line) const { return m_pFileInfo[line]; }

    // The optimised configuration queues asserts raised off the main thread and offers no Break.
    static void SetOptimizedBehavior(int optimized);
    static int  IsOptimizedBehavior();

    // Replaces the window's own drawing when set; without either, the texts go to stderr once per record.
    static void SetDrawFunction(DebugWindowDrawFunction drawFunction);

private:
    DebugMessageWindow(const DebugMessageWindow&) = delete;
    DebugMessageWindow& operator=(const DebugMessageWindow&) = delete;

    void Halt(DebugMessage* pMessage);
    void Queue(DebugMessage* pMessage);
    void ShowLocked(DebugMessage* pMessage);
    void ShowNow(DebugMessage* pMessage);
    int  FinishFrameInFlight();
    void RestartFrame();
    void SetTexts(const DebugMessage* pMessage);
    bool Decide(DebugMessage* pMessage);
    void WriteToStderr() const;
    void CreateIcons(AssetHandle* pFontMaterial);
    void DeleteIcons();
    int  CanDraw() const;
    void DrawFrame(unsigned char* pFrameBuffer);

    DebugMessage m_DebugMessagePool[NUM_MESSAGES];
    Lock         m_Lock;        // recursive: over the pool, the queue and showing
    int          m_Reentrant;   // 1 while a record is shown
    int          m_Initialized;
    char         m_TitleText[LINE_SIZE];
    char         m_MessageText[NUM_MESSAGE_LINES][LINE_SIZE];
    char         m_FileInfoText[NUM_FILE_INFO_LINES][LINE_SIZE];
    TextIcon*    m_pTitle;                              // owned, like every line
    TextIcon*    m_pMessage[NUM_MESSAGE_LINES];
    TextIcon*    m_pFileInfo[NUM_FILE_INFO_LINES];      // File, Line, Func, Cond, legend
    DebugMessage m_MessageQueue[NUM_MESSAGES];
    unsigned int m_NumQueuedMessages;
};

// Shows the record and returns once it is decided.
void WaitForAssertAction(DebugMessage* pMessage);

// The callback of ordinary sites: A continues, 1 breaks (debug configuration only), 2 skips.
bool DefaultDebugInputCallback(AssertAction& returnValue);
