/*
 * Hands each thread that calls MakeCurrent an OpenGL context of one share group, backed by an SDL
 * window or by a surfaceless EGL display. Startup has to succeed first, because MakeCurrent
 * returns 0 until then. The context a thread receives is remembered in a thread-local record,
 * whose destructor passes it back to a shared pool for a later thread. A mutex covers startup, the
 * pool and the handing out of serial numbers. Present and PumpEvents act only with a window, and
 * do nothing when headless.
 */
#include "Host/Video/GLDevice.h"
#include "Host/HostLibraryCall.h"

#include "Host/Video/GL.h"
#include "Host/WiiSDK/OSHost.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <SDL2/SDL.h>
#include <pthread.h>
#include <stdio.h>

#include <mutex>

namespace
{
// Guards the spare contexts and m_NextSerial. CreateSharedContext takes no lock itself because its
// callers already hold this one.
std::mutex s_DeviceLock;

// The context given to this thread and its serial. The destructor runs as the thread ends; a
// thread that never obtained a context keeps the null pointer and gives nothing back.
struct ThreadContext
{
    void* pContext = nullptr;
    int   serial = 0;
    ~ThreadContext()
    {
        if (pContext != nullptr)
            GLDevice::Instance()->ReleaseThreadContext(pContext, serial);
    }
};
thread_local ThreadContext t_Context;

// With a window, this bounds how many further threads can hold a context at once, since none are
// made after startup. It must not exceed the 16 slots of m_pSpareContexts.
const int kSpareContexts = 8;
} // namespace

GLDevice* GLDevice::Instance()
{
    static GLDevice s_Device;
    return &s_Device;
}

// Serials start at 1, so 0 can mean "no context" in a thread's record and "no framebuffer yet" in
// m_PresentSerial.
GLDevice::GLDevice()
    : m_Started(0), m_Headless(1), m_pEGLDisplay(nullptr), m_pEGLConfig(nullptr), m_pEGLRootContext(nullptr),
      m_pWindow(nullptr), m_pRootContext(nullptr), m_NumSpareContexts(0), m_NextSerial(1), m_WindowThread(0),
      m_PresentFramebuffer(0), m_PresentSerial(0)
{
    for (void*& p : m_pSpareContexts)
        p = nullptr;
}

// Once started, a call returns 1 without looking at its arguments. A failed start leaves m_Started
// at 0, so a later call tries again.
int GLDevice::Startup(int headless, int windowWidth, int windowHeight)
{
    HostLibraryCall libraryCall;
    std::lock_guard<std::mutex> guard(s_DeviceLock);
    if (m_Started)
        return 1;
    int ok = 0;
    if (!headless)
    {
        ok = StartupSDL(windowWidth, windowHeight);
        if (!ok)
            fprintf(stderr, "video: no window (%s), rendering offscreen\n", SDL_GetError());
    }
    // Reached when headless was asked for and also when the window failed; StartupEGL then sets
    // m_Headless, so the rest of the class follows the mode really in use.
    if (!ok)
        ok = StartupEGL();
    if (!ok)
        return 0;
    m_Started = 1;
    return 1;
}

int GLDevice::StartupEGL()
{
    PFNEGLGETPLATFORMDISPLAYEXTPROC getPlatformDisplay =
        (PFNEGLGETPLATFORMDISPLAYEXTPROC)eglGetProcAddress("eglGetPlatformDisplayEXT");
    if (getPlatformDisplay == nullptr)
    {
        fprintf(stderr, "video: eglGetPlatformDisplayEXT is missing\n");
        return 0;
    }
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor))
    {
        fprintf(stderr, "video: no surfaceless EGL display (0x%x)\n", eglGetError());
        return 0;
    }
    if (!eglBindAPI(EGL_OPENGL_API))
        return 0;
    const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT,
                                    EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint numConfigs = 0;
    // Finding no matching config is not fatal here: context creation is still tried with a null
    // config, and its result decides.
    if (!eglChooseConfig(display, configAttribs, &config, 1, &numConfigs) || numConfigs < 1)
        config = nullptr;
    // CreateSharedContext reads the display and config from these members, so they are set before
    // the call. The root member is still null then, so the first context starts the share group
    // that later ones join.
    m_pEGLDisplay = display;
    m_pEGLConfig = config;
    m_Headless = 1;
    m_pEGLRootContext = CreateSharedContext();
    if (m_pEGLRootContext == nullptr)
    {
        fprintf(stderr, "video: no GL 3.3 core context (0x%x)\n", eglGetError());
        return 0;
    }
    return 1;
}

int GLDevice::StartupSDL(int width, int height)
{
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return 0;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
    SDL_Window* pWindow = SDL_CreateWindow("Quillmoth", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                           SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE);
    if (pWindow == nullptr)
        return 0;
    SDL_GLContext root = SDL_GL_CreateContext(pWindow);
    if (root == nullptr)
    {
        SDL_DestroyWindow(pWindow);
        return 0;
    }
    // SDL shares only with the context current on the creating thread, so the contexts other
    // threads will take are made here, up front.
    for (int i = 0; i < kSpareContexts; ++i)
    {
        // Creating a context also makes it current, so the root is put back before each new one to
        // share with it.
        SDL_GL_MakeCurrent(pWindow, root);
        m_pSpareContexts[i] = SDL_GL_CreateContext(pWindow);
        // Running out early is accepted: the contexts made so far stay in the pool and startup
        // goes on.
        if (m_pSpareContexts[i] == nullptr)
            break;
        m_SpareSerials[i] = m_NextSerial++;
        ++m_NumSpareContexts;
    }
    SDL_GL_MakeCurrent(pWindow, root);
    SDL_GL_SetSwapInterval(0);
    m_pWindow = pWindow;
    m_pRootContext = root;
    m_Headless = 0;
    m_WindowThread = (unsigned long)pthread_self();
    // The opening thread keeps the root context as its own. With all 8 spares made, they hold
    // serials 1 to 8 and the root gets 9.
    t_Context.pContext = root;
    t_Context.serial = m_NextSerial++;
    return 1;
}

void* GLDevice::CreateSharedContext()
{
    HostLibraryCall libraryCall;
    const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    // The client API is chosen per thread.
    eglBindAPI(EGL_OPENGL_API);
    EGLContext share = m_pEGLRootContext != nullptr ? (EGLContext)m_pEGLRootContext : EGL_NO_CONTEXT;
    EGLContext context = eglCreateContext((EGLDisplay)m_pEGLDisplay, (EGLConfig)m_pEGLConfig, share, contextAttribs);
    return context == EGL_NO_CONTEXT ? nullptr : context;
}

// A thread that already has a context just makes it current again, without the lock. Otherwise it
// takes one from the pool or, when headless with an empty pool, creates one. The thread's record
// is filled in only after the context has become current.
int GLDevice::MakeCurrent()
{
    HostLibraryCall libraryCall;
    if (!m_Started)
        return 0;
    if (t_Context.pContext != nullptr)
    {
        if (m_Headless)
            return eglGetCurrentContext() == (EGLContext)t_Context.pContext ||
                   eglMakeCurrent((EGLDisplay)m_pEGLDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, (EGLContext)t_Context.pContext);
        return SDL_GL_MakeCurrent((SDL_Window*)m_pWindow, (SDL_GLContext)t_Context.pContext) == 0;
    }
    std::lock_guard<std::mutex> guard(s_DeviceLock);
    void* pContext = nullptr;
    int serial = 0;
    // Headless startup puts nothing in the pool, so entries here come from threads that have
    // ended. The serial travels with its context, so it still identifies the same context on the
    // new thread.
    if (m_Headless && m_NumSpareContexts > 0)
    {
        --m_NumSpareContexts;
        pContext = m_pSpareContexts[m_NumSpareContexts];
        serial = m_SpareSerials[m_NumSpareContexts];
        if (!eglMakeCurrent((EGLDisplay)m_pEGLDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, (EGLContext)pContext))
            return 0;
    }
    else if (m_Headless)
    {
        pContext = CreateSharedContext();
        serial = m_NextSerial++;
        if (pContext == nullptr ||
            !eglMakeCurrent((EGLDisplay)m_pEGLDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, (EGLContext)pContext))
        {
            fprintf(stderr, "video: cannot make a context current (0x%x)\n", eglGetError());
            return 0;
        }
    }
    else
    {
        if (m_NumSpareContexts == 0)
        {
            fprintf(stderr, "video: no context left for another graphics thread\n");
            return 0;
        }
        // The pool is a stack: after a full windowed startup the first extra thread takes slot 7,
        // serial 8.
        --m_NumSpareContexts;
        pContext = m_pSpareContexts[m_NumSpareContexts];
        serial = m_SpareSerials[m_NumSpareContexts];
        if (SDL_GL_MakeCurrent((SDL_Window*)m_pWindow, (SDL_GLContext)pContext) != 0)
            return 0;
    }
    t_Context.pContext = pContext;
    t_Context.serial = serial;
    return 1;
}

void GLDevice::ReleaseThreadContext(void* pContext, int serial)
{
    HostLibraryCall libraryCall;
    // Work the ending thread queued must reach the shared objects before another thread reads them.
    glFlush();
    // A context can be current on one thread at a time, so it is detached before it enters the
    // pool, where another thread could take it at once.
    if (m_Headless)
        eglMakeCurrent((EGLDisplay)m_pEGLDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    else
        SDL_GL_MakeCurrent((SDL_Window*)m_pWindow, nullptr);
    std::lock_guard<std::mutex> guard(s_DeviceLock);
    if (m_NumSpareContexts < (int)(sizeof(m_pSpareContexts) / sizeof(m_pSpareContexts[0])))
    {
        m_pSpareContexts[m_NumSpareContexts] = pContext;
        m_SpareSerials[m_NumSpareContexts] = serial;
        ++m_NumSpareContexts;
    }
}

int GLDevice::GetCurrentContextSerial() const
{
    return t_Context.serial;
}

void GLDevice::Present(uint32_t texture, int width, int height)
{
    HostLibraryCall libraryCall;
    if (m_Headless || m_pWindow == nullptr || t_Context.pContext == nullptr)
        return;
    // Framebuffer objects belong to one context: remake the read framebuffer when the thread changes.
    if (m_PresentSerial != t_Context.serial)
    {
        glGenFramebuffers(1, &m_PresentFramebuffer);
        m_PresentSerial = t_Context.serial;
    }
    int windowWidth = 0, windowHeight = 0;
    SDL_GL_GetDrawableSize((SDL_Window*)m_pWindow, &windowWidth, &windowHeight);
    GLint oldRead = 0, oldDraw = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &oldRead);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &oldDraw);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_PresentFramebuffer);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // An enabled scissor test would clip the blit. It stays off and the colour mask stays open on
    // return; only the two framebuffer bindings are restored.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // Textures hold the top row first; the window's first row is its bottom.
    glBlitFramebuffer(0, 0, width, height, 0, windowHeight, windowWidth, 0, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    SDL_GL_SwapWindow((SDL_Window*)m_pWindow);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, oldRead);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, oldDraw);
}

void GLDevice::PumpEvents()
{
    if (m_Headless || m_pWindow == nullptr || (unsigned long)pthread_self() != m_WindowThread)
        return;
    SDL_Event event;
    while (SDL_PollEvent(&event))
    {
        if (event.type == SDL_QUIT)
            OSHostPressPowerButton();
    }
}
