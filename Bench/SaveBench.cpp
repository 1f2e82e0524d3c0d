// A checkpoint's save to flash memory beside the plain file write it comes down to, in the same run:
//   the engine: the slot object's save of a game's registry subtree (the values gathered, the binary
//   XML document built and written uncompressed, as the slot file is, into the 131072-byte staging
//   buffer, then the flash-memory commit: write to the temporary file, fsync, rename into place);
//   the peer: the same 131072 bytes written with write(2), fsync(2) and rename(2), from a temporary
//   folder into the save's folder as the flash memory's commit does (a rename across directories).
// Both take turns in one loop, timed on the wall clock (fsync waits for the disc); the median of the
// rounds' ratios is printed at the end.
#include "Bench/BenchBrief.h"
#include "Engine/Core/Core.h"
#include "Engine/Data/Registry.h"
#include "Engine/IO/SaveManager.h"
#include "Engine/Math/Vector.h"
#include "Engine/Memory/MemoryManager.h"
#include "Host/WiiSDK/NAND.h"
#include "Quillmoth/QMSaveGame.h"
#include "BenchHeaps.h"
#include "ThroughputRatio.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
std::string s_BenchRoot;
std::string s_PeerDir;

double WallSeconds()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// A game well into its chapters: ten chapters of progress and a few hundred collection counters.
void FillSaveData()
{
    Registry* pRegistry = Registry::Instance();
    char      key[96], name[32];
    for (int chapter = 1; chapter <= 10; ++chapter)
    {
        snprintf(key, sizeof(key), "SaveData\\Chapter%d\\ChapterInfo", chapter);
        pRegistry->AllocHandle(key, "CurrentCheckpoint")->SetValue("Checkpoint_Meadow_03");
        pRegistry->AllocHandle(key, "ActiveSaveData")->SetValue(true);
        pRegistry->AllocHandle(key, "ChapterCompleted")->SetValue(chapter < 6);
        pRegistry->AllocHandle(key, "CurrentCrickets")->SetValue(chapter * 3);
        pRegistry->AllocHandle(key, "CurrentLarva")->SetValue(chapter * 2);
        snprintf(key, sizeof(key), "SaveData\\Chapter%d\\Collections", chapter);
        for (int i = 0; i < 40; ++i)
        {
            snprintf(name, sizeof(name), "Cricket_%02d", i);
            pRegistry->AllocHandle(key, name)->SetValue((unsigned int)(i & 1));
        }
        snprintf(key, sizeof(key), "SaveData\\Chapter%d\\Unlocks\\TAR", chapter);
        pRegistry->AllocHandle(key, "WallJump")->SetValue(chapter > 2);
        pRegistry->AllocHandle(key, "LastPosition")->SetValue(Vector(100.0f * chapter, 0.0f, -50.0f, 1.0f));
        pRegistry->AllocHandle(key, "Health")->SetValue(0.75f);
    }
}

const QMSaveGame& EngineSave(QMSaveGame& save)
{
    Core::GetSaveManager()->Save("QMSlot0.dat", &save);
    return save;
}

void PeerSave(const unsigned char* pBytes, unsigned int size)
{
    std::string temporary = s_PeerDir + "/tmp/QMSlot0.dat";
    std::string target = s_PeerDir + "/data/QMSlot0.dat";
    int         fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return;
    ssize_t written = write(fd, pBytes, size);
    fsync(fd);
    close(fd);
    if (written == (ssize_t)size)
        rename(temporary.c_str(), target.c_str());
}

void BM_CheckpointSave_Engine_Vs_PlainWrite(benchmark::State& state)
{
    QMSaveGame save;
    EngineSave(save);
    std::vector<unsigned char> bytes(save.GetBuffer(), save.GetBuffer() + save.GetBufferSize());
    std::vector<double>        ratios;
    double                     engineTotal = 0.0, peerTotal = 0.0;
    for (auto _ : state)
    {
        double start = WallSeconds();
        EngineSave(save);
        double middle = WallSeconds();
        PeerSave(bytes.data(), (unsigned int)bytes.size());
        double end = WallSeconds();
        engineTotal += middle - start;
        peerTotal += end - middle;
        if (end > middle && middle > start)
            ratios.push_back((middle - start) / (end - middle));
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["ratio"] = ratios.empty() ? 0.0 : ratios[ratios.size() / 2];
    state.counters["engine_ms"] = state.iterations() > 0 ? engineTotal * 1000.0 / (double)state.iterations() : 0.0;
    state.counters["plain_ms"] = state.iterations() > 0 ? peerTotal * 1000.0 / (double)state.iterations() : 0.0;
}
BENCHMARK(BM_CheckpointSave_Engine_Vs_PlainWrite)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(BenchMinTime(2.0));

// The part of the save that is the engine's own work: the registry dump and the document, into the
// staging buffer only (the quick save a checkpoint makes).
void BM_CheckpointQuickSave_MemoryOnly(benchmark::State& state)
{
    QMSaveGame save;
    for (auto _ : state)
        Core::GetSaveManager()->Save(nullptr, &save);
}
BENCHMARK(BM_CheckpointQuickSave_MemoryOnly)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    SetAssertCaptureHook(SkipRepeats);
    MemoryManager::Instance()->Initialize();
    char pattern[] = "/tmp/qm-savebench-XXXXXX";
    const char* pRoot = mkdtemp(pattern);
    if (pRoot == nullptr)
        return 1;
    s_BenchRoot = pRoot;
    s_PeerDir = s_BenchRoot + "/plain";
    mkdir(s_PeerDir.c_str(), 0700);
    mkdir((s_PeerDir + "/tmp").c_str(), 0700);
    mkdir((s_PeerDir + "/data").c_str(), 0700);
    std::string nand = s_BenchRoot + "/nand";
    mkdir(nand.c_str(), 0700);
    NANDHostSetRoot(nand.c_str());
    Core::CreateSaveManager();
    Core::GetSaveManager()->Initialize();
    {
        AllocationScope engineScope("Engine");
        FillSaveData();
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    {
        AllocationScope engineScope("Engine");
        benchmark::RunSpecifiedBenchmarks(&reporter);
    }
    double ratio = reporter.Counter("BM_CheckpointSave_Engine_Vs_PlainWrite/min_time:2.000/real_time", "ratio");
    if (ratio <= 0.0)
        for (const auto& run : reporter.counters)
            if (run.second.count("ratio") != 0)
                ratio = run.second.at("ratio");
    printf("ratio checkpoint save (engine) / write+fsync+rename of the same bytes = %.3f in time (goal <= 1.5)\n", ratio);
    nftw(s_BenchRoot.c_str(), [](const char* pPath, const struct stat*, int, struct FTW*) { return remove(pPath); }, 16,
         FTW_DEPTH | FTW_PHYS);
    return 0;
}
