// The one door to the game disc: serialises every disc read and, on the main thread, shows the
// disc-error screen while the drive needs the player.
#pragma once

#include "Engine/Core/Lock.h"
#include "Host/WiiSDK/DVD.h"
#include "Host/WiiSDK/OSFont.h"

#include <atomic>

// What the error screen needs of the managers above the reader (renderer, input, sound, video).
// The engine fills these in as those managers come up; an unset entry does nothing. The screen is
// drawn with GX when the video is up and logged once per text; a set ShowText replaces the drawing.
struct DiscErrorScreenServices
{
    int  (*InRenderSafeBlock)();
    void (*FinishFrame)();             // waits for the render thread's frame in flight
    void (*StopAllForceEffects)();
    void (*PauseAllSounds)(int pause);
    void (*PauseAllVideos)(int pause);
    void (*ResetAllVideos)();
    void (*ProcessInputCallbacks)();
    void (*ShowText)(const char* pText);   // draws one full frame of the screen
    void* (*GetFreeFrameData)();           // the frame buffer the screen's frame is copied into; unset: the shown one
    void (*ShowGameFrame)();               // the renderer's in-use frame buffer at the next retrace
    void (*RestartFrame)();                // InitializeFrame without viewport, SetupFrame, StartFrame
    void (*WaitForGX)();                   // unset: GXDrawDone
    void (*PixModeSync)();                 // unset: GXPixModeSync
    void (*InvalidateRenderState)();       // the renderer's cached material and vertex formats
};

class WiiDVDReader
{
public:
    static WiiDVDReader* Instance();

    // The SDK's result: bytes read, or a negative error once the drive is usable again.
    long Read(DVDFileInfo* pFileInfo, void* pAddress, long length, long offset);
    void WaitForDVDReady();
    void HandleErrors();
    void SetIsSafeToHandleErrors(int bIsSafe);
    int  IsUSRegion() const { return m_IsDvdUSRegion; }

    void SetScreenServices(const DiscErrorScreenServices& services);

    // Write the settings DVDReader\AsyncReads and DVDReader\HandleErrors (both on by default).
    static void SetAsyncReads(int enabled);
    static void SetHandleErrorsEnabled(int enabled);

    // The screen's text for a console region, reader language (English, French, Spanish, Italian,
    // German) and error (no disc, wrong disc, retry, busy); Latin-1 bytes.
    static const char* GetMessageText(int isUSRegion, int language, int error);

    static void DVDASyncReadCallback(int32_t result, DVDFileInfo* pFileInfo);
    static void DVDCheckDiskCallback(int32_t result, DVDCommandBlock* pBlock);

    // One full frame of the screen: the text from the pen at (-200, 0) around the screen's centre.
    void ShowError(OSFontHeader* pFontData, const char* pError);
    void LoadSheet(OSFontHeader* pFontData, void* pImage);
    void DrawCell(OSFontHeader* pFontData, int x, int y, int xChar, int yChar);
    void BeginRender();
    void EndRender();

private:
    WiiDVDReader();
    WiiDVDReader(const WiiDVDReader&) = delete;
    WiiDVDReader& operator=(const WiiDVDReader&) = delete;

    void StartDiskCheck();

    DVDCommandBlock         m_CommandBlock;
    const char*             m_Messages[5][4];
    Lock                    m_ReadLock;   // held for the whole transfer, by every thread
    int                     m_IsDvdUSRegion;
    int                     m_IsSafeToHandleErrors;
    std::atomic<int>        m_AsyncStatus;   // written by the SDK's callback
    DiscErrorScreenServices m_Services;
    char                    m_LastShown[256];
};
