// The HOME-button menu's frame, headless, with the demo disc's menu files: one pass of the menu's
// loop (remotes read, the menu's answer calculated, the menu drawn and copied to the display) beside
// one empty frame of the renderer, in one run. Retraces are not waited for, so the times are the work.
#include "Bench/BenchBrief.h"
#include "Bench/BenchHeaps.h"
#include "Engine/Core/Core.h"
#include "Engine/Core/Thread.h"
#include "Engine/Framework/WiiHBM.h"
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Render/Renderer.h"
#include "Engine/Render/RendererSettings.h"
#include "Engine/Render/Viewport.h"
#include "Host/HostOptions.h"
#include "Host/WiiSDK/DVDHost.h"
#include "Host/WiiSDK/GX.h"
#include "Host/WiiSDK/GXHost.h"
#include "Host/WiiSDK/KPADHost.h"
#include "Host/WiiSDK/VIHost.h"
#include "Host/WiiSDK/WPADHost.h"

#include "ThroughputRatio.h"

#include <benchmark/benchmark.h>
#include <stdio.h>

#include <map>
#include <string>
#include <vector>

namespace
{
// The console's "Overflow" behind the built-in heaps, and the menu's own heap as the disc's table has it.
int MenuHeaps(HeapDesc* pHeaps, int maxHeaps)
{
    if (LargeOverflowHeap(pHeaps, maxHeaps) != 1 || maxHeaps < 2)
        return 0;
    pHeaps[1].Clear("HBM");
    pHeaps[1].m_Bank = 2;
    pHeaps[1].m_Size = 0x100000;
    pHeaps[1].m_Alignment = 32;
    pHeaps[1].m_AllocatorType = AllocatorType_FirstFit;
    return 2;
}

Renderer* s_pRenderer = nullptr;
Viewport* s_pViewport = nullptr;
WiiHBM*   s_pMenu = nullptr;

void BM_EmptyGameFrame(benchmark::State& state)
{
    for (auto _ : state)
    {
        s_pRenderer->InitializeFrame(s_pViewport);
        s_pRenderer->SetupFrame();
        s_pRenderer->StartFrame();
        s_pRenderer->FinishFrame();
    }
}

void BM_MenuFrame(benchmark::State& state)
{
    for (auto _ : state)
        if (!s_pMenu->Tick(1.0f / 60.0f))
        {
            state.SkipWithError("the menu closed");
            break;
        }
}

BENCHMARK(BM_EmptyGameFrame)->Unit(benchmark::kMillisecond)->MinTime(BenchMinTime(2.0));
BENCHMARK(BM_MenuFrame)->Unit(benchmark::kMillisecond)->MinTime(BenchMinTime(2.0));
} // namespace

int main(int argc, char** argv)
{
    Thread::SetMainThreadId(Thread::GetCurrentThreadId());
    SetAssertCaptureHook(SkipRepeats);
    MemoryManager::SetHeapTableReader(MenuHeaps);
    MemoryManager::Instance()->Initialize();
    HostGetOptions()->headless = 1;
    DVDHostSetRoot(QM_DISC_DIR);
    WPADHostReset();
    KPADHostReset();
    VIHostSetManualRetrace(1);
    static uint8_t s_Fifo[256];
    GXInit(s_Fifo, sizeof(s_Fifo));
    if (!GXHostIsReady())
    {
        fprintf(stderr, "HBMBench: no GL context\n");
        return 1;
    }
    g_Renderer_DebugGpuHangs = false;
    g_Renderer_Multithreaded = false;
    // Kept to the end of the process: the renderer's targets and the menu's files live that long.
    Renderer* pRenderer = new Renderer;
    Core::SetRenderer(pRenderer);
    {
        AllocationScope scope("Engine", "HBMBench");
        pRenderer->Initialize();
    }
    Viewport* pViewport = new Viewport;
    pViewport->Initialize(nullptr, "HBMBenchViewport");
    WiiHBM* pMenu = new WiiHBM;
    pMenu->AllocateResources();
    if (!pMenu->IsAllocated())
    {
        fprintf(stderr, "HBMBench: the menu's files were not found on %s\n", QM_DISC_DIR);
        return 1;
    }
    pMenu->Initialize();
    s_pRenderer = pRenderer;
    s_pViewport = pViewport;
    s_pMenu = pMenu;

    // The benchmark library's own records are no part of the game: they stay out of the engine's heaps.
    AllocationScope hostScope(MemoryManager::Instance()->GetHostHeap());
    benchmark::Initialize(&argc, argv);
    CpuTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double menuCpu = reporter.cpuMilliseconds["BM_MenuFrame"], menuReal = reporter.realMilliseconds["BM_MenuFrame"];
    double game = reporter.cpuMilliseconds["BM_EmptyGameFrame"];
    if (menuCpu > 0.0 && game > 0.0)
        printf("HOME menu frame: %.3f ms CPU, %.3f ms wall (60 fps allows 16.667 ms); an empty game frame: %.3f ms "
               "CPU; ratio menu/empty frame %.2f\n",
               menuCpu, menuReal, game, menuCpu / game);
    else
        printf("no result for BM_MenuFrame or BM_EmptyGameFrame\n");
    fflush(stdout);
    return 0;
}
