/*
 * Watches for a stalled GPU by numbering scopes of graphics work and comparing the last number the
 * GPU passed with the last one submitted. BeginValidateGpu records a scope's name and start time
 * under a token, and EndValidateGpu sends that token down the command stream as a draw sync value.
 * The watchdog thread wakes periodically and calls Check, which reports overdue scopes and asks
 * DiagnoseHang for a cause. Submitter and watchdog share the records and the last submitted token
 * through atomics.
 */
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Core/Debug.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Render/Renderer.h"
#include "Host/HostOptions.h"
#include "Host/WiiSDK/GX.h"

#include <chrono>

namespace
{
// One record for each value of the 8-bit token, so a token indexes the array without a range
// check.
const unsigned int kNumRecords = 256;
const float        kHangSeconds = 5.0f;
// Under fixed steps a run keeps its game time on a loaded machine, where the software GPU can fall
// seconds behind without hanging: a hang is still reported, later.
const float        kFixedStepHangSeconds = 60.0f;
// A scope begun 1 second after a check is only 4 seconds old at the next one, so its hang is
// reported at about 9 seconds.
const int          kCheckMilliseconds = 5000;
} // namespace

// Tokens start at 1 while the last submitted is 0, so a sync value still at 0 reads as nothing
// outstanding.
Renderer::GpuValidateThread::GpuValidateThread()
    : m_pGpuValidate(nullptr), m_NextToken(1), m_LastSubmittedToken(0), m_MainThreadWaiting(0), m_NumChecks(0)
{
}

void Renderer::GpuValidateThread::Stop()
{
    {
        // Setting the flag under the wait lock keeps it from falling between the thread's test of
        // the flag and its sleep, where the notification would be lost.
        std::lock_guard<std::mutex> lock(m_WaitLock);
        m_Shutdown.store(1);
    }
    m_Wake.notify_all();
    Thread::Stop();
}

Renderer::GpuValidateThread::~GpuValidateThread()
{
    Stop();
    // Covers records made by AllocateRecords without the thread running; after a normal run the
    // pointer is already null.
    FreeRecords();
}

void Renderer::GpuValidateThread::AllocateRecords()
{
    if (m_pGpuValidate.load() != nullptr)
        return;
    VXSetMemoryInfo(__FILE__, __LINE__);
    GpuValidate* pRecords = new GpuValidate[kNumRecords];
    for (unsigned int i = 0; i < kNumRecords; ++i)
    {
        pRecords[i].pName.store("", std::memory_order_relaxed);
        pRecords[i].time.store(0.0f, std::memory_order_relaxed);
    }
    // Published only once every record is filled in, so a thread that sees the pointer never reads
    // an unset name or time.
    m_pGpuValidate.store(pRecords);
}

void Renderer::GpuValidateThread::FreeRecords()
{
    delete[] m_pGpuValidate.exchange(nullptr);
}

unsigned char Renderer::GpuValidateThread::BeginValidateGpu(const char* pName)
{
    GpuValidate* pRecords = m_pGpuValidate.load();
    if (pRecords != nullptr)
    {
        // Only the pointer is kept, so the name must outlive the record's use; a string literal
        // does.
        pRecords[m_NextToken].pName.store(pName, std::memory_order_relaxed);
        pRecords[m_NextToken].time.store(m_Timer.TestSample(), std::memory_order_relaxed);
    }
    // The token advances even without records, and wraps from 255 to 0.
    return m_NextToken++;
}

void Renderer::GpuValidateThread::EndValidateGpu(unsigned char token)
{
    GXSetDrawSync((uint16_t)(0xFF00 | token));
    m_LastSubmittedToken.store(token);
}

int Renderer::GpuValidateThread::Check()
{
    GpuValidate* pRecords = m_pGpuValidate.load();
    if (pRecords == nullptr)
        return 0;
    // The low byte is the token and the high byte a mark: 0xFF2A means scope 42 was passed, with
    // the mark EndValidateGpu sets.
    uint16_t      sync = GXReadDrawSync();
    unsigned char completed = (unsigned char)(sync & 0xFF);
    unsigned int  mark = sync >> 8;
    unsigned char lastSubmitted = m_LastSubmittedToken.load();
    if (!m_MainThreadWaiting.load() || completed == lastSubmitted)
        return 0;

    int         hang = 0;
    float       now = m_Timer.TestSample();
    const float hangSeconds = HostGetOptions()->fixedStep ? kFixedStepHangSeconds : kHangSeconds;
    // Walks the outstanding tokens across the wrap: with 254 completed and 1 submitted last it
    // visits 255, 0 and 1. The end test sits at the bottom so that the last token is checked too.
    for (unsigned char token = (unsigned char)(completed + 1);; ++token)
    {
        float age = now - pRecords[token].time.load(std::memory_order_relaxed);
        if (age > hangSeconds)
        {
            StatusPrintf(SU_Engine, SI_Warning, "GpuValidate: Waiting for validation #%u: %s, %f seconds\n",
                         (unsigned int)token, pRecords[token].pName.load(std::memory_order_relaxed), age);
            hang = 1;
        }
        if (token == lastSubmitted)
            break;
    }
    if (!hang)
        return 0;

    if (mark == 0xFF)
    {
        StatusPrintf(SU_Engine, SI_Warning, "GpuValidate: Last successful validation: #%u: %s\n",
                     (unsigned int)completed, pRecords[completed].pName.load(std::memory_order_relaxed));
    }
    else
    {
        StatusPrintf(SU_Engine, SI_Warning, "GpuValidate: Last successful validation: #%u: %s | mark %d\n",
                     (unsigned int)completed, pRecords[completed].pName.load(std::memory_order_relaxed), (int)mark);
        unsigned char previous = (unsigned char)(completed - 1);
        StatusPrintf(SU_Engine, SI_Warning, "GpuValidate: Waiting for validation #%u: %s, %f seconds\n",
                     (unsigned int)previous, pRecords[previous].pName.load(std::memory_order_relaxed),
                     now - pRecords[previous].time.load(std::memory_order_relaxed));
    }
    VX_ASSERT(FALSE, "GPU Hang: %s", DiagnoseHang());
    return 1;
}

const char* Renderer::GpuValidateThread::DiagnoseHang()
{
    uint32_t xfTop0, xfBot0, suRdy0, r0Rdy0, xfTop1, xfBot1, suRdy1, r0Rdy1;
    GXReadXfRasMetric(&xfTop0, &xfBot0, &suRdy0, &r0Rdy0);
    GXReadXfRasMetric(&xfTop1, &xfBot1, &suRdy1, &r0Rdy1);
    GXBool overHi, underLow, readIdle, cmdIdle, breakpoint;
    GXGetGPStatus(&overHi, &underLow, &readIdle, &cmdIdle, &breakpoint);

    // The flags have opposite senses: t and b are 1 when their counter stood still between the two
    // samples, s and r when theirs moved. Counters that all read zero give r = 0, which ends in
    // the unknown state.
    int t = xfTop0 == xfTop1;
    int b = xfBot0 == xfBot1;
    int s = suRdy0 != suRdy1;
    int r = r0Rdy0 != r0Rdy1;
    StatusPrintf(SU_Engine, SI_Error, "GP status %d%d%d%d%d%d --> ", (int)readIdle, (int)cmdIdle, b, t, r, s);
    if (!t && r)
        return "GP hang due to XF stall bug.\n";
    if (!b && t && r)
        return "GP hang due to unterminated primitive.\n";
    if (!cmdIdle && b && t && r)
        return "GP hang due to illegal instruction.\n";
    if (readIdle && cmdIdle && b && t && r && s)
        return "GP appears to be not hung (waiting for input).\n";
    return "GP is in unknown state.\n";
}

// The counter selection arms the hang metrics; the raw register writes that follow it on the
// console have no counterpart on the host, whose counters read as zero.
void Renderer::GpuValidateThread::SetGPHangMetric(bool enable)
{
    if (enable)
        GXSetGPMetric((GXPerf0)0x23, (GXPerf1)0x16);
}

// Sleeps on its own wake-up between checks: neither the retrace (which tests step by hand, and which
// an unpaced frame does not wait for) nor the sleep hook (which moves an injected test clock) paces
// it, and Stop ends the wait at once.
void Renderer::GpuValidateThread::OnThreadRun()
{
    AllocationScope scope("Debug", "GpuValidateThread");
    AllocateRecords();
    SetGPHangMetric(true);
    for (;;)
    {
        {
            std::unique_lock<std::mutex> lock(m_WaitLock);
            // The predicate ignores spurious wakes and returns at once if Stop came before the
            // wait began.
            m_Wake.wait_for(lock, std::chrono::milliseconds(kCheckMilliseconds), [this] { return m_Shutdown.load() != 0; });
        }
        if (m_Shutdown.load())
            break;
        m_NumChecks.fetch_add(1);
        Check();
    }
    SetGPHangMetric(false);
    FreeRecords();
}
