// The GL side of the console's video hardware: a window (SDL2, GL 3.3 core) or, headless, an EGL
// surfaceless context on Mesa. Every thread that drives the graphics processor gets its own
// context in one share group, so the FIFO can move between threads as it does on the console.
#pragma once

#include <stdint.h>

class GLDevice
{
public:
    static GLDevice* Instance();

    // Opens the display once; later calls keep the first choice. Returns 1 on success.
    int  Startup(int headless, int windowWidth, int windowHeight);
    int  IsStarted() const { return m_Started; }
    int  IsHeadless() const { return m_Headless; }

    // Makes a context of the share group current on the calling thread, creating it on first use.
    int  MakeCurrent();
    // A small number unique to the context current on this thread (0: none).
    int  GetCurrentContextSerial() const;
    // Called as a thread ends: its context goes back to the pool for the next graphics thread.
    void ReleaseThreadContext(void* pContext, int serial);

    // Shows an RGBA texture on the window, scaled to fill it; nothing when headless.
    void Present(uint32_t texture, int width, int height);
    // Window events: closing the window presses the power button. Only the thread that opened
    // the window may pump.
    void PumpEvents();

private:
    GLDevice();
    int  StartupEGL();
    int  StartupSDL(int width, int height);
    void* CreateSharedContext();

    int   m_Started;
    int   m_Headless;
    void* m_pEGLDisplay;
    void* m_pEGLConfig;
    void* m_pEGLRootContext;
    void* m_pWindow;
    void* m_pRootContext;
    void* m_pSpareContexts[16];
    int   m_SpareSerials[16];
    int   m_NumSpareContexts;
    int   m_NextSerial;
    unsigned long m_WindowThread;
    uint32_t m_PresentFramebuffer;
    int   m_PresentSerial;
};
