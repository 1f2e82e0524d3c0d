// The demo level's frame beside the floor of drawing its picture on this GL: the GL calls of a few
// frames are recorded and replayed raw in the same context, with nothing of the engine between
// them. Engine side: the whole frame (every thread's CPU, and wall time) and the render thread's
// own CPU; replay side: the whole replay (the rasterizer's threads included) and the replaying
// thread's own CPU. Prints the engine/replay ratios of CPU per frame.
//
// The recording layer is Bench/GLCallRecorder.h. The program itself calls GL directly.
#include "Bench/BenchBrief.h"
#include "Bench/GLCallRecorder.h"
#include "Bench/ThroughputRatio.h"
#include "Engine/Core/Thread.h"
#include "Engine/Framework/Engine.h"
#include "Engine/Render/RendererSettings.h"
#include "Host/HostOptions.h"
#include "Host/Video/GL.h"
#include "Host/WiiSDK/DVD.h"
#include "Host/WiiSDK/OS.h"
#include "Host/WiiSDK/OSHost.h"

#include <benchmark/benchmark.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>

namespace
{
Engine* s_FrameEngine = nullptr;
const int kFrameWarmUp = 240;
// Consecutive frames recorded: the replay stands for the frames the engine side draws, not for one.
const int kFramesRecorded = 8;

double FrameClockSeconds(clockid_t clock)
{
    timespec t;
    clock_gettime(clock, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

void FrameReport(benchmark::State& state, int framesPerIteration, double wall, double processCpu, double threadCpu)
{
    double frames = (double)state.iterations() * framesPerIteration;
    state.counters["frame_ms"] = wall / frames * 1e3;
    state.counters["cpu_ms"] = processCpu / frames * 1e3;
    state.counters["thread_cpu_ms"] = threadCpu / frames * 1e3;
}

// The engine's frame as the program runs it: the render thread draws while the game thread goes on.
void BM_EngineFrame(benchmark::State& state)
{
    g_Renderer_Multithreaded = true;
    s_FrameEngine->Tick();
    double wall0 = FrameClockSeconds(CLOCK_MONOTONIC);
    double process0 = FrameClockSeconds(CLOCK_PROCESS_CPUTIME_ID);
    double render0 = s_FrameDrawThreadKnown.load() ? FrameClockSeconds(s_FrameDrawThreadClock) : 0.0;
    for (auto _ : state)
        s_FrameEngine->Tick();
    double render1 = s_FrameDrawThreadKnown.load() ? FrameClockSeconds(s_FrameDrawThreadClock) : 0.0;
    FrameReport(state, 1, FrameClockSeconds(CLOCK_MONOTONIC) - wall0, FrameClockSeconds(CLOCK_PROCESS_CPUTIME_ID) - process0,
                render1 - render0);
}

// The recorded frames' calls, as they were made: each replay ends with a fence that the next one
// waits for, so one replay is drawn while the next is sent, as the engine's frames are.
void BM_ReplayFrame(benchmark::State& state)
{
    if (s_FrameRec.calls.empty())
    {
        state.SkipWithError("no frame was recorded");
        return;
    }
    GLsync previous = nullptr;
    auto replay = [&] {
        FrameReplayCalls(s_FrameRec.calls);
        FrameReleaseReplayed();
        GLsync done = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        glFlush();
        if (previous != nullptr)
        {
            while (glClientWaitSync(previous, 0, 1000000000ull) == GL_TIMEOUT_EXPIRED)
                ;
            glDeleteSync(previous);
        }
        previous = done;
    };
    replay();
    double wall0 = FrameClockSeconds(CLOCK_MONOTONIC);
    double process0 = FrameClockSeconds(CLOCK_PROCESS_CPUTIME_ID);
    double thread0 = FrameClockSeconds(CLOCK_THREAD_CPUTIME_ID);
    for (auto _ : state)
        replay();
    while (glClientWaitSync(previous, 0, 1000000000ull) == GL_TIMEOUT_EXPIRED)
        ;
    glDeleteSync(previous);
    FrameReport(state, kFramesRecorded, FrameClockSeconds(CLOCK_MONOTONIC) - wall0, FrameClockSeconds(CLOCK_PROCESS_CPUTIME_ID) - process0,
                FrameClockSeconds(CLOCK_THREAD_CPUTIME_ID) - thread0);
}

// Frames drawn on this thread (the renderer's switch off) and recorded, after two such frames, so
// that the context's own objects exist already.
void RecordFrames()
{
    g_Renderer_Multithreaded = false;
    s_FrameEngine->Tick();
    s_FrameEngine->Tick();
    s_FrameRecordThread = pthread_self();
    s_FrameRecording.store(1);
    for (int i = 0; i < kFramesRecorded; ++i)
        s_FrameEngine->Tick();
    s_FrameRecording.store(0);
    g_Renderer_Multithreaded = true;
    printf("FrameBench: recorded %zu GL calls of %d frames\n", s_FrameRec.calls.size(), kFramesRecorded);
}
// A case's counter (its real time for an empty name) under whatever arguments its name carries. The
// case's own name, the shortest of its runs' names, holds the median once repeated; 0 when it did not run.
double FrameCounter(RatioReporter& reporter, const std::string& benchmark, const std::string& counter)
{
    std::string own;
    for (const auto& run : reporter.realTime)
        if ((run.first == benchmark || run.first.compare(0, benchmark.size() + 1, benchmark + "/") == 0) &&
            (own.empty() || run.first.size() < own.size()))
            own = run.first;
    if (own.empty())
        return 0.0;
    return counter.empty() ? reporter.realTime[own] : reporter.Counter(own, counter);
}
} // namespace

BENCHMARK(BM_EngineFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(BenchMinTime(3.0));
BENCHMARK(BM_ReplayFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(BenchMinTime(3.0));

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    char nand[] = "/tmp/qm-framebench-XXXXXX";
    if (mkdtemp(nand) == nullptr)
        return 1;
    char program[] = "FrameBench";
    char discFlag[] = "--disc";
    char disc[] = QM_DISC_DIR;
    char nandFlag[] = "--nand";
    char headless[] = "--headless";
    char assertFlag[] = "--assert";
    char assertValue[] = "continue";
    char* engineArgs[] = {program, discFlag, disc, nandFlag, nand, headless, assertFlag, assertValue};
    int engineArgc = (int)(sizeof(engineArgs) / sizeof(engineArgs[0]));
    OSHostSetCommandLine(engineArgc, engineArgs);
    HostOptions options;
    if (!HostParseOptions(engineArgc, engineArgs, &options) || !HostCheckDisc(program, options))
        return 2;
    s_FrameMainThread = pthread_self();
    Thread::SetMainThreadId(Thread::GetCurrentThreadId());
    OSInitFastCast();
    DVDSetAutoFatalMessaging(1);
    s_FrameEngine = new Engine;
    if (!s_FrameEngine->Initialize("Engine", nullptr, 0))
        return 1;
    // The level loaded and settled, and no frame lock: the frame's own cost.
    // A brief run only sees that the benchmark still runs.
    int warmUp = BenchMinTime(1.0) < 1.0 ? 30 : kFrameWarmUp;
    for (int i = 0; i < warmUp; ++i)
        s_FrameEngine->Tick();
    g_FPSLock = 0.0f;
    RecordFrames();

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double engineCpu = FrameCounter(reporter, "BM_EngineFrame", "cpu_ms");
    double replayCpu = FrameCounter(reporter, "BM_ReplayFrame", "cpu_ms");
    double renderCpu = FrameCounter(reporter, "BM_EngineFrame", "thread_cpu_ms");
    double replayThreadCpu = FrameCounter(reporter, "BM_ReplayFrame", "thread_cpu_ms");
    if (engineCpu > 0.0 && replayCpu > 0.0)
        printf("FrameBench: whole frame CPU %.2f ms, replay floor %.2f ms: ratio %.2f (goal <= 1.3)\n", engineCpu, replayCpu,
               engineCpu / replayCpu);
    else
        printf("FrameBench: whole frame: no result\n");
    if (renderCpu > 0.0 && replayThreadCpu > 0.0)
        printf("FrameBench: render thread CPU %.2f ms, replaying thread %.2f ms: ratio %.2f (goal <= 1.2)\n", renderCpu,
               replayThreadCpu, renderCpu / replayThreadCpu);
    else
        printf("FrameBench: render thread: no result\n");
    printf("FrameBench: wall per frame: engine %.2f ms, replay %.2f ms\n", FrameCounter(reporter, "BM_EngineFrame", "frame_ms"),
           FrameCounter(reporter, "BM_ReplayFrame", "frame_ms"));
    fflush(stdout);
    // The engine's threads are left to the process's end, as the program's shutdown is not what is measured.
    _exit(0);
}
