/*
 * Imitates the video hardware with one shared object that counts retraces and latches frame
 * buffers. The program sets the next buffer and black state, then VIFlush marks them ready; the
 * following retrace makes them current between the pre and post callbacks. Retraces come from a
 * timer thread started by VIInit, or one at a time in manual mode. One mutex guards the state, and
 * one condition variable serves the timer, threads waiting for a retrace and callback replacement.
 * Screenshots read back the buffer this state says is shown.
 */
#include "Host/WiiSDK/VI.h"

#include "Host/HostOptions.h"
#include "Host/Video/GLDevice.h"
#include "Host/Video/PngFile.h"
#include "Host/WiiSDK/GXHost.h"
#include "Host/WiiSDK/VIHost.h"

#include <stdio.h>
#include <string.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// Video modes: 640-wide frame buffers, 456-line embedded frame buffer as the renderer sizes it.
GXRenderModeObj GXNtsc480IntDf = {VI_TVMODE_NTSC_INT, 640, 480, 480, 40, 0, 640, 480, VI_XFBMODE_DF, 0, 0, {{6, 6}}, {8, 8, 10, 12, 10, 8, 8}};
GXRenderModeObj GXNtsc480Prog = {VI_TVMODE_NTSC_PROG, 640, 480, 480, 40, 0, 640, 480, VI_XFBMODE_SF, 0, 0, {{6, 6}}, {0, 0, 21, 22, 21, 0, 0}};
// Differs from GXNtsc480Prog only in the last seven values, which are those of the interlaced
// modes.
GXRenderModeObj GXNtsc480ProgSoft = {VI_TVMODE_NTSC_PROG, 640, 480, 480, 40, 0, 640, 480, VI_XFBMODE_SF, 0, 0, {{6, 6}}, {8, 8, 10, 12, 10, 8, 8}};
GXRenderModeObj GXPal528IntDf = {VI_TVMODE_PAL_INT, 640, 528, 528, 40, 23, 640, 528, VI_XFBMODE_DF, 0, 0, {{6, 6}}, {8, 8, 10, 12, 10, 8, 8}};
GXRenderModeObj GXMpal480IntDf = {VI_TVMODE_MPAL_INT, 640, 480, 480, 40, 0, 640, 480, VI_XFBMODE_DF, 0, 0, {{6, 6}}, {8, 8, 10, 12, 10, 8, 8}};
GXRenderModeObj GXMpal480Prog = {VI_TVMODE_MPAL_PROG, 640, 480, 480, 40, 0, 640, 480, VI_XFBMODE_SF, 0, 0, {{6, 6}}, {0, 0, 21, 22, 21, 0, 0}};
GXRenderModeObj GXEurgb60Hz480IntDf = {VI_TVMODE_EURGB60_INT, 640, 480, 480, 40, 0, 640, 480, VI_XFBMODE_DF, 0, 0, {{6, 6}}, {8, 8, 10, 12, 10, 8, 8}};
GXRenderModeObj GXEurgb60Hz480Prog = {VI_TVMODE_EURGB60_PROG, 640, 480, 480, 40, 0, 640, 480, VI_XFBMODE_SF, 0, 0, {{6, 6}}, {0, 0, 21, 22, 21, 0, 0}};

namespace
{
class VideoInterface
{
public:
    ~VideoInterface() { Stop(); }

    // Does nothing in manual mode or while a thread exists, so repeated VIInit calls leave one
    // timer. m_Stop must be cleared here because an earlier Stop leaves it at 1.
    void Start()
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        if (m_Manual || m_Thread.joinable())
            return;
        m_Stop = 0;
        m_Thread = std::thread([this] { Run(); });
    }

    // Sets the flag under the lock so the timer cannot miss it between its test and its sleep. The
    // join comes after the lock is released, because Run needs that lock to see the flag. On the
    // retrace thread itself the join is skipped, since a thread cannot join itself.
    void Stop()
    {
        {
            std::lock_guard<std::mutex> guard(m_Lock);
            m_Stop = 1;
        }
        m_Wake.notify_all();
        if (m_Thread.joinable() && m_Thread.get_id() != std::this_thread::get_id())
            m_Thread.join();
    }

    // Stop runs before the lock is taken, because it locks the same non-recursive mutex. Passing 0
    // only allows the timer again; VIInit has to start it.
    void SetManual(int manual)
    {
        if (manual)
            Stop();
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Manual = manual;
    }

    // One vertical retrace: callbacks around the latch of the flushed frame buffer.
    void Retrace()
    {
        // Both callbacks run without m_Lock, since they may call VI functions that take it. They
        // receive the count already raised for this retrace. A buffer flushed inside the pre
        // callback is latched in the same retrace.
        VIRetraceCallback pre;
        uint32_t count;
        {
            std::lock_guard<std::mutex> guard(m_Lock);
            count = ++m_RetraceCount;
            pre = BeginCallback(m_PreCallback);
        }
        if (pre != nullptr)
            pre(count);
        VIRetraceCallback post;
        {
            std::lock_guard<std::mutex> guard(m_Lock);
            EndCallback(pre);
            // Without a flush the old picture and black state stay, so a buffer set but not yet
            // flushed is not shown.
            if (m_Flushed)
            {
                m_pCurrent = m_pNext;
                m_Black = m_NextBlack;
                m_Flushed = 0;
            }
            post = BeginCallback(m_PostCallback);
        }
        if (post != nullptr)
            post(count);
        {
            std::lock_guard<std::mutex> guard(m_Lock);
            EndCallback(post);
        }
        m_Wake.notify_all();
    }

    // Sets a callback slot under m_Lock. The one it replaces may be running on the retrace thread: its
    // owner may free what it uses once this returns, so the call waits for it, unless the caller is
    // that callback itself.
    VIRetraceCallback SetCallback(VIRetraceCallback* pSlot, VIRetraceCallback callback)
    {
        std::unique_lock<std::mutex> lock(m_Lock);
        VIRetraceCallback old = *pSlot;
        *pSlot = callback;
        // The wait releases m_Lock, which lets Retrace reach EndCallback. It waits until no
        // callback is running in either slot, not just the one replaced.
        if (m_CallbackThread != std::this_thread::get_id())
            m_Wake.wait(lock, [&] { return m_RunningCallbacks == 0; });
        return old;
    }

    void WaitForRetrace()
    {
        GLDevice::Instance()->PumpEvents();
        if (m_Manual)
        {
            Retrace();
            return;
        }
        std::unique_lock<std::mutex> lock(m_Lock);
        uint32_t start = m_RetraceCount;
        // Testing for a changed count, not a larger one, still works when the 32-bit counter
        // wraps. The other two conditions release the caller when no timer is left to raise the
        // count.
        m_Wake.wait(lock, [&] { return m_RetraceCount != start || m_Stop || !m_Thread.joinable(); });
    }

    std::mutex              m_Lock;
    std::condition_variable m_Wake;
    std::thread             m_Thread;
    int                     m_Stop = 0;
    int                     m_Manual = 0;
    uint32_t                m_RetraceCount = 0;
    VIRetraceCallback       m_PreCallback = nullptr;
    VIRetraceCallback       m_PostCallback = nullptr;
    // m_pNext is what the program asked for; m_pCurrent follows it only at a retrace after
    // VIFlush, and stays null until then.
    void*                   m_pNext = nullptr;
    void*                   m_pCurrent = nullptr;
    int                     m_Flushed = 0;
    int                     m_Black = 0;
    int                     m_NextBlack = 0;
    void*                   m_pBeforeBlack = nullptr;   // the buffer shown when the screen went black
    int                     m_Gamma = 10;
    uint32_t                m_TvMode = VI_TVMODE_NTSC_INT;
    int                     m_RunningCallbacks = 0;
    std::thread::id         m_CallbackThread;

private:
    // Under m_Lock.
    VIRetraceCallback BeginCallback(VIRetraceCallback callback)
    {
        // Counting the callback under the same lock that read its slot closes a gap: otherwise
        // SetCallback could see no callback running while one had been fetched and was about to
        // start.
        if (callback != nullptr)
        {
            ++m_RunningCallbacks;
            m_CallbackThread = std::this_thread::get_id();
        }
        return callback;
    }

    void EndCallback(VIRetraceCallback callback)
    {
        if (callback == nullptr)
            return;
        // Only the last callback to finish clears the thread id and wakes SetCallback.
        if (--m_RunningCallbacks == 0)
        {
            m_CallbackThread = std::thread::id();
            m_Wake.notify_all();
        }
    }

    void Run()
    {
        // Fields per second of the television format.
        double rate = (VIGetTvFormat() == VI_PAL) ? 50.0 : 59.94;
        // 50 fields a second give a period of 20 ms, and 59.94 give about 16.68 ms.
        auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(1.0 / rate));
        auto next = std::chrono::steady_clock::now() + period;
        for (;;)
        {
            {
                std::unique_lock<std::mutex> lock(m_Lock);
                // True means a stop was requested, false that the deadline passed. Retrace also
                // notifies m_Wake, and the predicate keeps such wake-ups from causing an early
                // retrace.
                if (m_Wake.wait_until(lock, next, [&] { return m_Stop != 0; }))
                    return;
            }
            Retrace();
            // Stepping from the previous deadline, not from now, keeps callback time from adding
            // up as drift.
            next += period;
            auto now = std::chrono::steady_clock::now();
            // After a long delay the missed retraces are dropped, not run in a burst. With a 20 ms
            // period, a deadline of 100 and a retrace ending at 150, next would be 120, so it
            // becomes 170.
            if (next < now)
                next = now + period;
        }
    }
};

VideoInterface s_VI;
} // namespace

void VIInit(void) { s_VI.Start(); }

void VIConfigure(const GXRenderModeObj* pMode)
{
    if (pMode == nullptr)
        return;
    std::lock_guard<std::mutex> guard(s_VI.m_Lock);
    s_VI.m_TvMode = pMode->viTVmode;
}

// The format follows the host option, not the mode passed to VIConfigure.
uint32_t VIGetTvFormat(void) { return HostGetOptions()->pal ? VI_PAL : VI_NTSC; }

// A digital cable in progressive mode on 60 Hz consoles; PAL stays interlaced.
uint32_t VIGetDTVStatus(void) { return HostGetOptions()->pal ? 0 : 1; }
uint32_t VIGetScanMode(void) { return HostGetOptions()->pal ? VI_INTERLACE : VI_PROGRESSIVE; }

void VISetNextFrameBuffer(void* pFrameBuffer)
{
    std::lock_guard<std::mutex> guard(s_VI.m_Lock);
    s_VI.m_pNext = pFrameBuffer;
}

void* VIGetNextFrameBuffer(void)
{
    std::lock_guard<std::mutex> guard(s_VI.m_Lock);
    return s_VI.m_pNext;
}

void* VIGetCurrentFrameBuffer(void)
{
    std::lock_guard<std::mutex> guard(s_VI.m_Lock);
    return s_VI.m_pCurrent;
}

// Marks the pending buffer for the next retrace and also presents it at once. The values are
// copied so that GXHostPresent runs outside the lock; a pending black state suppresses the
// present.
void VIFlush(void)
{
    void* pNext;
    int black;
    {
        std::lock_guard<std::mutex> guard(s_VI.m_Lock);
        s_VI.m_Flushed = 1;
        pNext = s_VI.m_pNext;
        black = s_VI.m_NextBlack;
    }
    // The window shows the buffer as soon as the graphics thread flushes it.
    if (!black && pNext != nullptr)
        GXHostPresent(pNext);
}

void VIWaitForRetrace(void) { s_VI.WaitForRetrace(); }

// The change reaches the displayed state only through VIFlush and a retrace. A second black call
// in a row keeps the buffer remembered by the first.
void VISetBlack(int black)
{
    std::lock_guard<std::mutex> guard(s_VI.m_Lock);
    // The screenshot shows the last picture before the screen went black.
    if (black && !s_VI.m_NextBlack)
        s_VI.m_pBeforeBlack = s_VI.m_pCurrent != nullptr ? s_VI.m_pCurrent : (s_VI.m_Flushed ? s_VI.m_pNext : nullptr);
    else if (!black)
        s_VI.m_pBeforeBlack = nullptr;
    s_VI.m_NextBlack = black ? 1 : 0;
}

void VISetGamma(int gamma)
{
    std::lock_guard<std::mutex> guard(s_VI.m_Lock);
    s_VI.m_Gamma = gamma;
}

void VIEnableDimming(int enable) {}
void VISetTimeToDimming(int time) {}

// When the mode's low two bits are zero, the field alternates with the count: after 6 retraces the
// result is 1, after 7 it is 0. Other modes give 1.
uint32_t VIGetNextField(void)
{
    std::lock_guard<std::mutex> guard(s_VI.m_Lock);
    if (!(s_VI.m_TvMode & 3) || (s_VI.m_TvMode & 3) == 0)
        return (s_VI.m_RetraceCount + 1) & 1;
    return 1;
}

uint32_t VIGetRetraceCount(void)
{
    std::lock_guard<std::mutex> guard(s_VI.m_Lock);
    return s_VI.m_RetraceCount;
}

VIRetraceCallback VISetPreRetraceCallback(VIRetraceCallback callback)
{
    return s_VI.SetCallback(&s_VI.m_PreCallback, callback);
}

VIRetraceCallback VISetPostRetraceCallback(VIRetraceCallback callback)
{
    return s_VI.SetCallback(&s_VI.m_PostCallback, callback);
}

void VIHostSetManualRetrace(int manual) { s_VI.SetManual(manual); }
void VIHostRetrace(void) { s_VI.Retrace(); }
void VIHostShutdown(void) { s_VI.Stop(); }

int VIHostReadDisplayedFrame(std::vector<uint8_t>* pRgba, int* pWidth, int* pHeight)
{
    void* pShown;
    int black;
    {
        std::lock_guard<std::mutex> guard(s_VI.m_Lock);
        // Before the first retrace latches it, the flushed buffer is the one about to show.
        pShown = s_VI.m_pCurrent != nullptr ? s_VI.m_pCurrent : (s_VI.m_Flushed ? s_VI.m_pNext : nullptr);
        // The black flag must come from the same stage as the buffer: the latched one with
        // m_pCurrent, the pending one before any latch.
        black = s_VI.m_pCurrent != nullptr ? s_VI.m_Black : s_VI.m_NextBlack;
    }
    if (pShown == nullptr || !GXHostReadFrameBuffer(pShown, pRgba, pWidth, pHeight))
        return 0;
    // Clears the colour bytes of each four-byte pixel and keeps alpha, so the picture's size is
    // unchanged.
    if (black)
        for (size_t i = 0; i < pRgba->size(); i += 4)
            (*pRgba)[i] = (*pRgba)[i + 1] = (*pRgba)[i + 2] = 0;
    return 1;
}

int VIHostWriteScreenshot(const char* pPath)
{
    std::vector<uint8_t> rgba;
    int width = 0, height = 0;
    void* pBeforeBlack;
    {
        std::lock_guard<std::mutex> guard(s_VI.m_Lock);
        pBeforeBlack = s_VI.m_NextBlack ? s_VI.m_pBeforeBlack : nullptr;
    }
    // Falls back to the displayed frame when nothing was remembered or its buffer cannot be read.
    int read = pBeforeBlack != nullptr && GXHostReadFrameBuffer(pBeforeBlack, &rgba, &width, &height);
    if (!read && !VIHostReadDisplayedFrame(&rgba, &width, &height))
    {
        fprintf(stderr, "screenshot: no frame has been shown; %s not written\n", pPath);
        return 0;
    }
    return PngWrite(pPath, rgba.data(), width, height);
}
