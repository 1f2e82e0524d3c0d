#include "Host/WiiSDK/OS.h"
#include "Host/WiiSDK/GXHost.h"
#include "Host/WiiSDK/OSHost.h"
#include "Host/WiiSDK/GXColor.h"
#include "Host/HostMemoryCheck.h"

#include <atomic>
#include <errno.h>
#include <sys/prctl.h>
#include <time.h>
#include <new>
#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif
#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

struct OSThreadImpl
{
    std::mutex              mutex;
    std::condition_variable wake;
    int                     suspendCount = 1;   // created suspended, as on the console
    int                     priority = 16;
    OSThreadStartFunction   func = nullptr;
    void*                   param = nullptr;
};
static_assert(sizeof(OSThreadImpl) <= sizeof(OSThread::host), "OSThread too small");

struct OSMutexImpl
{
    std::recursive_mutex mutex;
};
static_assert(sizeof(OSMutexImpl) <= sizeof(OSMutex::host), "OSMutex too small");

struct OSSemaphoreImpl
{
    sem_t sem;
};
static_assert(sizeof(OSSemaphoreImpl) <= sizeof(OSSemaphore::host), "OSSemaphore too small");

static OSThreadImpl*    Impl(OSThread* t) { return reinterpret_cast<OSThreadImpl*>(t->host); }
static OSMutexImpl*     Impl(OSMutex* m) { return reinterpret_cast<OSMutexImpl*>(m->host); }
static OSSemaphoreImpl* Impl(OSSemaphore* s) { return reinterpret_cast<OSSemaphoreImpl*>(s->host); }

namespace
{
std::atomic<uint32_t> s_NextThreadId{1};
thread_local OSThread* t_CurrentThread = nullptr;
thread_local OSThread  t_ForeignThread = {{0}, 0};

std::atomic<OSHostTimeSource> s_TimeSource{nullptr};
std::atomic<OSHostSleepHook>  s_SleepHook{nullptr};
std::atomic<int>              s_PowerPressed{0};
std::atomic<int>              s_PowerSignals{0};
std::atomic<int>              s_Restarting{0};
std::atomic<int>              s_ResetPressed{0};
std::atomic<OSHostExitHook>   s_ExitHook{nullptr};
std::atomic<OSPowerCallback>  s_PowerCallback{nullptr};
std::atomic<OSResetCallback>  s_ResetCallback{nullptr};
std::atomic<int>              s_ButtonWatchStarted{0};
std::atomic<int>              s_PowerPending{0};   // a press whose callback has not run yet
std::atomic<int>              s_OrderlyReturnToMenu{0};
std::atomic<int>              s_ReturnToMenuRequested{0};
std::atomic<int64_t>          s_LastRestartCode{-1};
int    s_Argc = 0;
char** s_Argv = nullptr;

// Safe inside a signal handler: one write, no stdio.
void WriteLine(const char* pText)
{
    char line[160];
    size_t length = 0;
    for (const char* p = "quillmoth: "; *p != '\0'; ++p)
        line[length++] = *p;
    for (const char* p = pText; *p != '\0' && length < sizeof(line) - 1; ++p)
        line[length++] = *p;
    line[length++] = '\n';
    ssize_t written = write(STDERR_FILENO, line, length);
    (void)written;
}

void PostButton();

void OnPowerSignal(int signal)
{
    int saved = errno;
    // The callback runs on the button thread, never inside the handler.
    s_PowerPressed.store(1);
    s_PowerPending.store(1);
    PostButton();
    if (s_PowerSignals.fetch_add(1) > 0)
    {
        // The first request was not obeyed in time (the program may be blocked in a read).
        WriteLine(signal == SIGINT ? "SIGINT again: stopping at once" : "SIGTERM again: stopping at once");
        _exit(128 + signal);
    }
    if (s_Restarting.load() != 0)
    {
        WriteLine("power button pressed during a reset: powering off");
        _exit(0);
    }
    // The next power signal ends the program, so it need not restart the call it interrupts; and it
    // must not: a runtime that runs handlers only once the interrupted call returns (the thread
    // sanitizer does) would otherwise never reach it while a read that never returns is restarted.
    struct sigaction again = {};
    sigemptyset(&again.sa_mask);
    again.sa_handler = OnPowerSignal;
    sigaction(SIGTERM, &again, nullptr);
    sigaction(SIGINT, &again, nullptr);
    errno = saved;
}

void OnResetSignal(int)
{
    int saved = errno;
    OSHostPressResetButton();
    errno = saved;
}

void* ThreadTrampoline(void* arg)
{
    OSThread* thread = static_cast<OSThread*>(arg);
    t_CurrentThread = thread;
    OSThreadImpl* impl = Impl(thread);
    {
        std::unique_lock<std::mutex> lock(impl->mutex);
        impl->wake.wait(lock, [impl] { return impl->suspendCount <= 0; });
    }
    impl->func(impl->param);
    return nullptr;
}

// Arenas: reserved lazily, since the memory manager is built during static initialisation.
struct Arena
{
    char* lo = nullptr;
    char* hi = nullptr;
};

size_t ArenaSizeFromEnv(const char* name, size_t defaultMiB)
{
    const char* text = getenv(name);
    size_t mib = defaultMiB;
    if (text != nullptr)
    {
        long value = strtol(text, nullptr, 10);
        if (value > 0 && value < 4096)
            mib = (size_t)value;
    }
    return mib << 20;
}

Arena& GetArena(int which)
{
    static Arena arenas[2];
    static std::once_flag once;
    std::call_once(once, [] {
        const size_t sizes[2] = {ArenaSizeFromEnv("QM_MEM1_MIB", 24), ArenaSizeFromEnv("QM_MEM2_MIB", 128)};
        for (int i = 0; i < 2; ++i)
        {
            void* p = mmap(nullptr, sizes[i], PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            if (p == MAP_FAILED)
            {
                fprintf(stderr, "OS: cannot reserve arena MEM%d\n", i + 1);
                abort();
            }
            arenas[i].lo = static_cast<char*>(p);
            arenas[i].hi = static_cast<char*>(p) + sizes[i];
        }
    });
    return arenas[which];
}

void Leave(int code, const char* message)
{
    OSHostExitHook hook = s_ExitHook.load();
    if (hook != nullptr)
    {
        hook(code, message);
        return;
    }
    fflush(stdout);
    fflush(stderr);
    _exit(code);
}
} // namespace

int OSCreateThread(OSThread* thread, OSThreadStartFunction func, void* param, void* stack,
                   uint32_t stackSize, int priority, uint16_t attr)
{
    // The console runs the thread on the caller's stack memory; the host gives it its own.
    // A record is made once and reused when a finished thread is started again.
    if (thread->id == 0)
        new (thread->host) OSThreadImpl;
    thread->id = s_NextThreadId.fetch_add(1);
    OSThreadImpl* impl = Impl(thread);
    impl->suspendCount = 1;
    impl->func = func;
    impl->param = param;
    impl->priority = priority;

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attributes, stackSize < 1024 * 1024 ? 1024 * 1024 : stackSize);
    pthread_t handle;
    int result = pthread_create(&handle, &attributes, ThreadTrampoline, thread);
    pthread_attr_destroy(&attributes);
    return result == 0 ? 1 : 0;
}

int32_t OSResumeThread(OSThread* thread)
{
    if (thread == nullptr || thread->id == 0)
        return 0;
    OSThreadImpl* impl = Impl(thread);
    std::lock_guard<std::mutex> lock(impl->mutex);
    int32_t previous = impl->suspendCount;
    if (impl->suspendCount > 0)
        --impl->suspendCount;
    impl->wake.notify_all();
    return previous;
}

int32_t OSSuspendThread(OSThread* thread)
{
    if (thread == nullptr || thread->id == 0)
        return 0;
    OSThreadImpl* impl = Impl(thread);
    std::unique_lock<std::mutex> lock(impl->mutex);
    int32_t previous = impl->suspendCount++;
    // Only a thread suspending itself actually stops; another thread cannot be halted safely here.
    if (thread == t_CurrentThread)
        impl->wake.wait(lock, [impl] { return impl->suspendCount <= 0; });
    return previous;
}

int OSSetThreadPriority(OSThread* thread, int priority)
{
    if (thread == nullptr || thread->id == 0)
        return 0;
    Impl(thread)->priority = priority;
    return 1;
}

int OSGetThreadPriority(OSThread* thread)
{
    return (thread != nullptr && thread->id != 0) ? Impl(thread)->priority : 16;
}

OSThread* OSGetCurrentThread(void)
{
    if (t_CurrentThread == nullptr)
    {
        // Threads the program did not create (main, library threads) get a record on first use.
        new (t_ForeignThread.host) OSThreadImpl;
        Impl(&t_ForeignThread)->suspendCount = 0;
        t_ForeignThread.id = s_NextThreadId.fetch_add(1);
        t_CurrentThread = &t_ForeignThread;
    }
    return t_CurrentThread;
}

void OSYieldThread(void)
{
    sched_yield();
}

void OSSleepTicks(OSTime ticks)
{
    OSHostSleepHook hook = s_SleepHook.load();
    if (hook != nullptr)
    {
        hook(ticks);
        return;
    }
    if (ticks <= 0)
        return;
    __int128 ns = (__int128)ticks * 4000 / 243;
    struct timespec request;
    request.tv_sec = (time_t)(ns / 1000000000);
    request.tv_nsec = (long)(ns % 1000000000);
    while (nanosleep(&request, &request) != 0)
    {
    }
}

void OSHostSleepUntil(OSTime deadline)
{
    // A test's clock or sleep has no absolute deadline of the system's: sleep the span instead.
    if (s_SleepHook.load() != nullptr || s_TimeSource.load() != nullptr)
    {
        OSTime now = OSGetTime();
        if (deadline > now)
            OSSleepTicks(deadline - now);
        return;
    }
    // The default slack of a sleep is 50 microseconds: a frame lock wakes within its margin.
    static thread_local int t_SlackSet = 0;
    if (!t_SlackSet)
    {
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        t_SlackSet = 1;
    }
    __int128 ns = (__int128)deadline * 4000 / 243;
    struct timespec at;
    at.tv_sec = (time_t)(ns / 1000000000);
    at.tv_nsec = (long)(ns % 1000000000);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR)
    {
    }
}

void OSInitMutex(OSMutex* mutex)
{
    new (mutex->host) OSMutexImpl;
}

void OSHostForgetMutex(OSMutex* mutex)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_mutex_destroy(&Impl(mutex)->mutex, 0);
#else
    (void)mutex;
#endif
}

void OSLockMutex(OSMutex* mutex)
{
    Impl(mutex)->mutex.lock();
}

void OSUnlockMutex(OSMutex* mutex)
{
    Impl(mutex)->mutex.unlock();
}

int OSTryLockMutex(OSMutex* mutex)
{
    return Impl(mutex)->mutex.try_lock() ? 1 : 0;
}

void OSInitSemaphore(OSSemaphore* sem, int32_t count)
{
    new (sem->host) OSSemaphoreImpl;
    sem_init(&Impl(sem)->sem, 0, (unsigned)(count < 0 ? 0 : count));
}

int32_t OSWaitSemaphore(OSSemaphore* sem)
{
    int value = 0;
    sem_getvalue(&Impl(sem)->sem, &value);
    while (sem_wait(&Impl(sem)->sem) != 0)
    {
    }
    return value;
}

int32_t OSSignalSemaphore(OSSemaphore* sem)
{
    int value = 0;
    sem_getvalue(&Impl(sem)->sem, &value);
    sem_post(&Impl(sem)->sem);
    return value;
}

int32_t OSGetSemaphoreCount(OSSemaphore* sem)
{
    int value = 0;
    sem_getvalue(&Impl(sem)->sem, &value);
    return value;
}

OSTime OSGetTime(void)
{
    OSHostTimeSource source = s_TimeSource.load();
    if (source != nullptr)
        return source();
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    __int128 ns = (__int128)now.tv_sec * 1000000000 + now.tv_nsec;
    return (OSTime)(ns * 243 / 4000);
}

OSTick OSGetTick(void)
{
    return (OSTick)(uint64_t)OSGetTime();
}

namespace
{
// Arena memory starts as zero bytes and heaps rely on it, touching pages only as blocks reach them.
// Memory a tool or test gives back (the console never does) is made so again before it is handed
// out a second time: whole pages are dropped, the partial ones at either end cleared.
void SetArenaLo(Arena& arena, char* pNewLo)
{
    char* pOldLo = arena.lo;
    if (pNewLo >= arena.lo)
    {
        arena.lo = pNewLo;
        return;
    }
    HostMarkMemoryUsable(pNewLo, (size_t)(pOldLo - pNewLo));
    const uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE);
    char* pFirst = reinterpret_cast<char*>(((uintptr_t)pNewLo + page - 1) & ~(page - 1));
    char* pLast = reinterpret_cast<char*>((uintptr_t)pOldLo & ~(page - 1));
    if (pFirst < pLast && madvise(pFirst, (size_t)(pLast - pFirst), MADV_DONTNEED) == 0)
    {
        memset(pNewLo, 0, (size_t)(pFirst - pNewLo));
        memset(pLast, 0, (size_t)(pOldLo - pLast));
    }
    else
        memset(pNewLo, 0, (size_t)(pOldLo - pNewLo));
    arena.lo = pNewLo;
}
} // namespace

void* OSGetMEM1ArenaLo(void) { return GetArena(0).lo; }
void* OSGetMEM1ArenaHi(void) { return GetArena(0).hi; }
void  OSSetMEM1ArenaLo(void* newLo) { SetArenaLo(GetArena(0), static_cast<char*>(newLo)); }
void* OSGetMEM2ArenaLo(void) { return GetArena(1).lo; }
void* OSGetMEM2ArenaHi(void) { return GetArena(1).hi; }
void  OSSetMEM2ArenaLo(void* newLo) { SetArenaLo(GetArena(1), static_cast<char*>(newLo)); }

void OSFatal(GXColor fg, GXColor bg, const char* msg)
{
    fprintf(stderr, "%s", msg != nullptr ? msg : "");
    if (msg != nullptr && msg[0] != '\0' && msg[strlen(msg) - 1] != '\n')
        fputc('\n', stderr);
    Leave(1, msg);
}

void OSPanic(const char* file, int line, const char* msg, ...)
{
    char text[1024];
    va_list args;
    va_start(args, msg);
    vsnprintf(text, sizeof(text), msg != nullptr ? msg : "", args);
    va_end(args);
    fprintf(stderr, "%s:%d: %s", file != nullptr ? file : "", line, text);
    if (text[0] == '\0' || text[strlen(text) - 1] != '\n')
        fputc('\n', stderr);
    Leave(1, text);
}

void OSReturnToMenu(void)
{
    if (s_OrderlyReturnToMenu.load() != 0 && s_ExitHook.load() == nullptr)
    {
        s_ReturnToMenuRequested.store(1);
        return;
    }
    Leave(0, nullptr);
}

void OSRestart(uint32_t resetCode)
{
    s_LastRestartCode.store((int64_t)resetCode);
    // A power request is never lost to a restart: whichever of the two sees the other first, the
    // restart here or the signal handler, powers off.
    s_Restarting.store(1);
    if (s_PowerPressed.load() != 0)
    {
        s_Restarting.store(0);
        WriteLine("power button pressed during a reset: powering off");
        Leave(0, nullptr);
        return;
    }
    fflush(stdout);
    fflush(stderr);
    if (s_Argv != nullptr && s_ExitHook.load() == nullptr)
    {
        // The program started again reads how it began through OSGetResetCode.
        char code[16];
        snprintf(code, sizeof(code), "%u", OS_RESETCODE_RESTART | resetCode);
        setenv("QM_OS_RESET_CODE", code, 1);
        execv("/proc/self/exe", s_Argv);
    }
    s_Restarting.store(0);
    Leave(0, nullptr);
}

namespace
{
// Each press posts it; posting is safe inside the signal handlers.
sem_t s_ResetPosted;
[[maybe_unused]] const int s_ResetPostedReady = sem_init(&s_ResetPosted, 0, 0);
// One button context at a time, as on the console: the callbacks never run concurrently.
std::mutex s_ButtonContext;

void PostButton()
{
    sem_post(&s_ResetPosted);
}

void DeliverPower()
{
    std::lock_guard<std::mutex> guard(s_ButtonContext);
    OSPowerCallback callback = s_PowerCallback.load();
    if (callback != nullptr && s_PowerPending.exchange(0) != 0)
        callback();
}

// Plays the buttons' interrupt: a press from a signal only sets a flag and wakes this thread, and
// the callback runs here.
void* ButtonWatch(void*)
{
    for (;;)
    {
        if (sem_wait(&s_ResetPosted) != 0)
            continue;
        DeliverPower();
        std::lock_guard<std::mutex> guard(s_ButtonContext);
        OSResetCallback callback = s_ResetCallback.load();
        if (callback != nullptr && s_ResetPressed.exchange(0) != 0)
            callback();
    }
    return nullptr;
}

void StartButtonWatch()
{
    if (s_ButtonWatchStarted.exchange(1) == 0)
    {
        pthread_t thread;
        if (pthread_create(&thread, nullptr, ButtonWatch, nullptr) == 0)
            pthread_detach(thread);
    }
}
} // namespace

OSPowerCallback OSSetPowerCallback(OSPowerCallback callback)
{
    OSPowerCallback old = s_PowerCallback.exchange(callback);
    if (callback != nullptr)
    {
        StartButtonWatch();
        // A press made before anyone listened is delivered now.
        if (s_PowerPending.load() != 0)
            PostButton();
    }
    return old;
}

OSResetCallback OSSetResetCallback(OSResetCallback callback)
{
    OSResetCallback old = s_ResetCallback.exchange(callback);
    if (callback != nullptr)
        StartButtonWatch();
    return old;
}

void OSInitFastCast(void)
{
    // The console sets up its paired-single quantisers here; the host converts directly.
}

void OSHostSetTimeSource(OSHostTimeSource source) { s_TimeSource.store(source); }
void OSHostSetSleepHook(OSHostSleepHook hook) { s_SleepHook.store(hook); }
void OSHostPressPowerButton(void)
{
    s_PowerPressed.store(1);
    s_PowerPending.store(1);
    DeliverPower();
}
void OSHostSetOrderlyReturnToMenu(int orderly) { s_OrderlyReturnToMenu.store(orderly ? 1 : 0); }
int  OSHostIsReturnToMenuRequested(void) { return s_ReturnToMenuRequested.load(); }
int64_t OSHostGetLastRestartCode(void) { return s_LastRestartCode.load(); }
void OSHostClearLastRestartCode(void) { s_LastRestartCode.store(-1); }
void OSHostPressResetButton(void)
{
    s_ResetPressed.store(1);
    sem_post(&s_ResetPosted);
}
int  OSHostIsPowerButtonPressed(void) { return s_PowerPressed.load(); }
int  OSHostIsResetButtonPressed(void) { return s_ResetPressed.load(); }
void OSHostClearResetButton(void) { s_ResetPressed.store(0); }
void OSHostSetExitHook(OSHostExitHook hook) { s_ExitHook.store(hook); }

namespace
{
std::atomic<int> s_ButtonSignalWatchStarted{0};

// Takes the button signals as they come, on a thread of its own: whatever the other threads are
// doing (a read that never returns), none can hold a press back, and no runtime that runs signal
// handlers only once the interrupted call returns (the thread sanitizer does) is asked to run one.
void* ButtonSignalWatch(void*)
{
    sigset_t buttons;
    sigemptyset(&buttons);
    sigaddset(&buttons, SIGTERM);
    sigaddset(&buttons, SIGINT);
    sigaddset(&buttons, SIGHUP);
    for (;;)
    {
        int signal = sigwaitinfo(&buttons, nullptr);
        if (signal == SIGHUP)
            OnResetSignal(signal);
        else if (signal == SIGTERM || signal == SIGINT)
            OnPowerSignal(signal);
    }
    return nullptr;
}
} // namespace

void OSHostHandleButtonSignals(void)
{
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    sigemptyset(&action.sa_mask);
    // The handlers serve only threads started before this call, which do not block the signals;
    // interrupted reads go on: the flag is looked at between frames.
    action.sa_flags = SA_RESTART;
    action.sa_handler = OnPowerSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    action.sa_handler = OnResetSignal;
    sigaction(SIGHUP, &action, nullptr);
    sigset_t buttons;
    sigemptyset(&buttons);
    sigaddset(&buttons, SIGTERM);
    sigaddset(&buttons, SIGINT);
    sigaddset(&buttons, SIGHUP);
    // The calling thread and the threads it starts leave the signals sent to the program to the watch.
    pthread_sigmask(SIG_BLOCK, &buttons, nullptr);
    if (s_ButtonSignalWatchStarted.exchange(1) == 0)
    {
        pthread_t thread;
        if (pthread_create(&thread, nullptr, ButtonSignalWatch, nullptr) == 0)
            pthread_detach(thread);
        else
            pthread_sigmask(SIG_UNBLOCK, &buttons, nullptr);
    }
}

void OSHostSetCommandLine(int argc, char** argv)
{
    s_Argc = argc;
    s_Argv = argv;
}

int OSHostIsProgramThread(void)
{
    return t_CurrentThread != nullptr && t_CurrentThread != &t_ForeignThread ? 1 : 0;
}

// Memory is coherent here; the cache calls only tell the graphics stand-in who owns a texture copy.
void DCStoreRange(void* pStart, uint32_t numBytes) { GXHostProcessorAccess(pStart, numBytes, 1); }
void DCFlushRange(void* pStart, uint32_t numBytes) { GXHostProcessorAccess(pStart, numBytes, 1); }
void DCInvalidateRange(void* pStart, uint32_t numBytes) { GXHostProcessorAccess(pStart, numBytes, 0); }

void PPCSync(void)
{
    std::atomic_thread_fence(std::memory_order_seq_cst);
}
