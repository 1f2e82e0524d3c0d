// The package loader beside its peer, on the same 64 MiB package in the same run:
//   the engine queues the package to its loader thread (small neighbours read in blocks, compressed
//   assets inflated through its streams, every asset created and loaded) and the main thread ticks
//   frames until it is bound;
//   the peer reads each asset's bytes with read(2), in file order, and inflates the compressed ones with
//   zlib.
// Printed at the end: the throughput ratio and the longest time the main thread spent in one frame
// (the queued LoadPackage call or a Tick) while the package loaded, and for the frames over 1 ms what
// took the time: the thread's own work, a wait, or another thread or the machine holding its
// processor; then the longest frame that binds the package (all of it in one frame, so it grows
// with the package). --scale=N makes the package N times larger.
#include "Engine/Data/Asset.h"
#include "Engine/Data/AssetTypeDefinition.h"
#include "Engine/Data/Database.h"
#include "Engine/Data/DatabaseWriter.h"
#include "Engine/IO/IInputStream.h"
#include "Engine/IO/ISeekableOutputStream.h"
#include "Engine/Core/Thread.h"
#include "Engine/Memory/MemoryManager.h"
#include "Host/WiiSDK/DVDHost.h"

#include "ThroughputRatio.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <fcntl.h>
#include <map>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace
{
const int kPiece = 65536;

// Reads all its bytes, as an asset that keeps its data would, into a scratch buffer.
class BlobAsset : public Asset
{
public:
    long long GetType() override { return Type.Id; }
    int       Load(IInputStream* pInputStream) override
    {
        static thread_local std::vector<unsigned char> s_Scratch(kPiece);
        int read;
        while ((read = pInputStream->Read(s_Scratch.data(), kPiece)) == kPiece)
            m_Size += read;
        m_Size += read > 0 ? read : pInputStream->GetLastNumBytesRead();
        benchmark::DoNotOptimize(s_Scratch[0]);
        return 1;
    }
    void Unload() override {}

    long m_Size = 0;

    static const AssetTypeDefinition<BlobAsset> Type;
};
const AssetTypeDefinition<BlobAsset> BlobAsset::Type(AssetTypeFromName("blob"));

class FileOutput : public ISeekableOutputStream
{
public:
    explicit FileOutput(const std::string& path) : m_pFile(fopen(path.c_str(), "wb")) {}
    ~FileOutput() override { Close(); }
    void Close() override
    {
        if (m_pFile != nullptr)
        {
            fflush(m_pFile);
            fsync(fileno(m_pFile));
            fclose(m_pFile);
        }
        m_pFile = nullptr;
    }
    int Write(const void* pData, int numBytes) override
    {
        m_Last = (int)fwrite(pData, 1, (size_t)numBytes, m_pFile);
        return m_Last;
    }
    int          GetLastNumBytesWritten() override { return m_Last; }
    int          Seek(SeekOrigin origin, int numBytes) override
    {
        return fseek(m_pFile, numBytes, origin == SeekOrigin_Start ? SEEK_SET : origin == SeekOrigin_Current ? SEEK_CUR : SEEK_END) == 0;
    }
    unsigned int Tell() override { return (unsigned int)ftell(m_pFile); }

private:
    FILE* m_pFile;
    int   m_Last = 0;
};

struct PeerAsset
{
    unsigned int position;
    unsigned int size;
    int          compressed;
};

struct BenchDisc
{
    std::string            root;
    std::string            path;
    std::vector<PeerAsset> assets;
    long                   fileSize = 0;
    long                   uncompressedSize = 0;
    int                    numAssets = 0;
};

void Fill(std::vector<unsigned char>& data, unsigned int& state, int noisy)
{
    for (unsigned char& c : data)
    {
        state = state * 1103515245u + 12345u;
        c = noisy ? (unsigned char)(state >> 16) : (unsigned char)("the quick brown fox "[(state >> 16) % 20]);
    }
}

BenchDisc* s_pDisc = nullptr;
// The package holds 64 MiB times this (--scale=N on the command line).
int s_Scale = 1;

// On a thread of its own, outside the engine: the writer keeps the whole package in memory, more than
// the console-sized heaps hold, and such a thread allocates from the C library.
void WriteDisc()
{
    char pattern[] = "/tmp/qmloaderXXXXXX";
    s_pDisc->root = mkdtemp(pattern);
    std::string dir = s_pDisc->root + "/Database";
    mkdir(dir.c_str(), 0755);
    s_pDisc->path = dir + "/Bench.wii.database";

    // Mixed kinds by turn: runs of small plain assets, small and large compressed ones, large plain ones.
    DatabaseWriter writer;
    writer.AddPackage("Level");
    unsigned int state = 777;
    long         stored = 0;
    int          index = 0;
    std::vector<unsigned char> data;
    while (stored < ((long)s_Scale << 26))
    {
        int          kind = index % 8;
        unsigned int size;
        int          level = ICompression::COMPLEVEL_NONE;
        if (kind < 5)
            size = 1024 + (state >> 8) % (15 * 1024); // small plain: blocks
        else if (kind == 5)
            size = 20 * 1024 + (state >> 8) % (80 * 1024), level = ICompression::COMPLEVEL_NORMAL;
        else if (kind == 6)
            size = 256 * 1024 + (state >> 8) % (768 * 1024); // large plain: direct
        else
            size = 300 * 1024 + (state >> 8) % (700 * 1024), level = ICompression::COMPLEVEL_NORMAL;
        data.resize(size);
        Fill(data, state, (index / 8) % 3 == 0);
        char name[32];
        snprintf(name, sizeof(name), "Asset%05d", index);
        if (!writer.AddAsset("blob", name, data.data(), (int)size, (ICompression::CompressionLevelID)level))
            printf("asset %s not written: %s\n", name, writer.GetError());
        s_pDisc->uncompressedSize += size;
        if (level == ICompression::COMPLEVEL_NONE)
        {
            stored += size;
        }
        else
        {
            std::vector<unsigned char> packed(compressBound(size));
            uLongf packedSize = packed.size();
            compress2(packed.data(), &packedSize, data.data(), size, 6);
            stored += (long)packedSize + 4;
        }
        ++index;
    }
    s_pDisc->numAssets = index;
    {
        FileOutput out(s_pDisc->path);
        if (!writer.Write(&out, ICompression::COMPLEVEL_NONE))
            printf("database not written: %s\n", writer.GetError());
    }
}

BenchDisc& Disc()
{
    if (s_pDisc != nullptr)
        return *s_pDisc;
    s_pDisc = new BenchDisc;
    std::thread writer(&WriteDisc);
    writer.join();
    DVDHostSetRoot(s_pDisc->root.c_str());
    return *s_pDisc;
}

// The positions the peer reads come from the engine's own index, taken once.
void TakePeerLayout(Database& database, BenchDisc& disc)
{
    unsigned int id = database.LoadPackage("Bench", "Level", "Engine", 1, 0.0f);
    DatabaseDBStruct::PackageDesc* pDesc = database.GetPackageDesc(id);
    const DatabasePackageStruct&   package = pDesc->m_Package;
    for (unsigned int i = 0; i < package.m_NumAssets; ++i)
    {
        const DatabaseAsset& asset = package.m_pAssets[i];
        disc.assets.push_back({package.m_Offset + asset.m_Offset, asset.m_Size, asset.m_CompressionLevel != 0});
    }
    database.UnloadPackage("Bench", "Level");
    struct stat info;
    stat(disc.path.c_str(), &info);
    disc.fileSize = (long)info.st_size;
    // Settles the page cache before the first measured run, whichever side that is.
    std::vector<unsigned char> scratch(1 << 20);
    int fd = open(disc.path.c_str(), O_RDONLY);
    while (read(fd, scratch.data(), scratch.size()) > 0)
    {
    }
    close(fd);
}

Database* g_pDatabase = nullptr;
double    g_LongestFrameMs = 0.0; // frames that only wait for the loader
double    g_LongestQueueMs = 0.0; // the queued LoadPackage call
double    g_LongestBindMs = 0.0;  // the frames that bind the package
long      g_Frames = 0;
long      g_FramesOverOneMs = 0;

double MillisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The calling thread's processor time and its context switches so far. Across a frame, an
// involuntary switch means the system gave the processor to another thread (more runnable threads
// than processors); a voluntary one means the thread waited in the kernel (a lock, a condition, I/O,
// a page fault served from a file).
struct ThreadSample
{
    double cpuMs;
    long   voluntary;
    long   involuntary;
};

ThreadSample SampleThread()
{
    struct timespec cpu;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    struct rusage usage;
    getrusage(RUSAGE_THREAD, &usage);
    return {cpu.tv_sec * 1000.0 + cpu.tv_nsec / 1e6, usage.ru_nvcsw, usage.ru_nivcsw};
}

// The frames over 1 ms by what the main thread did in them, each in the first class that fits.
// Processor time is the system's count, which in a virtual machine may include time the host took.
long   g_SlowBlocked = 0;   // a voluntary switch: the thread waited
long   g_SlowPreempted = 0; // an involuntary switch and no voluntary one: the system took the processor
long   g_SlowOnCpu = 0;     // no switch and over 1 ms of processor time: the thread ran long
long   g_SlowUnseen = 0;    // no switch and under 1 ms of processor time: the machine under the system
                            // (the virtual machine's host, an interrupt) held the processor
double g_LongestCpuMs = 0.0; // the most processor time the main thread took in one frame
int    s_ListSlowFrames = 0; // --slow-frames prints each frame over 1 ms

// Times one main-thread frame, the queued LoadPackage call or a Tick; the samples bracket the wall time.
class FrameTimer
{
public:
    FrameTimer() : m_Sample(SampleThread()), m_Start(std::chrono::steady_clock::now()) {}

    double Stop()
    {
        double       spent = MillisecondsSince(m_Start);
        ThreadSample end = SampleThread();
        double       cpu = end.cpuMs - m_Sample.cpuMs;
        ++g_Frames;
        g_LongestCpuMs = cpu > g_LongestCpuMs ? cpu : g_LongestCpuMs;
        if (spent <= 1.0)
            return spent;
        ++g_FramesOverOneMs;
        long voluntary = end.voluntary - m_Sample.voluntary;
        long involuntary = end.involuntary - m_Sample.involuntary;
        if (voluntary > 0)
            ++g_SlowBlocked;
        else if (involuntary > 0)
            ++g_SlowPreempted;
        else if (cpu > 1.0)
            ++g_SlowOnCpu;
        else
            ++g_SlowUnseen;
        if (s_ListSlowFrames)
            printf("frame at %.6f s: %.3f ms, %.3f ms on the processor, %ld voluntary and %ld involuntary switches\n",
                   std::chrono::duration<double>(m_Start.time_since_epoch()).count(), spent, cpu, voluntary,
                   involuntary);
        return spent;
    }

private:
    ThreadSample                          m_Sample;
    std::chrono::steady_clock::time_point m_Start;
};

void Loader_Engine(benchmark::State& state)
{
    BenchDisc& disc = Disc();
    for (auto _ : state)
    {
        FrameTimer   queue;
        unsigned int id = g_pDatabase->LoadPackage("Bench", "Level", "Engine", 0, 0.0f);
        double       longest = queue.Stop();
        g_LongestQueueMs = longest > g_LongestQueueMs ? longest : g_LongestQueueMs;
        DatabaseDBStruct::PackageDesc* pDesc = g_pDatabase->GetPackageDesc(id);
        // One frame: the tick, then a short rest standing for the rest of the frame.
        while (pDesc->m_Status.load() != DatabaseDBStruct::PackageDesc::Status_Loaded)
        {
            int binds = pDesc->m_Status.load() == DatabaseDBStruct::PackageDesc::Status_AwaitingBind;
            FrameTimer frame;
            g_pDatabase->Tick();
            double spent = frame.Stop();
            if (binds)
                g_LongestBindMs = spent > g_LongestBindMs ? spent : g_LongestBindMs;
            else
                longest = spent > longest ? spent : longest;
            usleep(100);
        }
        g_LongestFrameMs = longest > g_LongestFrameMs ? longest : g_LongestFrameMs;
        state.PauseTiming();
        g_pDatabase->UnloadPackage("Bench", "Level");
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * disc.fileSize);
    state.counters["assets"] = disc.numAssets;
}

// The same reading code run blocking on the calling thread, for comparison with the queued road.
void Loader_EngineBlocking(benchmark::State& state)
{
    BenchDisc& disc = Disc();
    for (auto _ : state)
    {
        g_pDatabase->LoadPackage("Bench", "Level", "Engine", 1, 0.0f);
        state.PauseTiming();
        g_pDatabase->UnloadPackage("Bench", "Level");
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * disc.fileSize);
}

void Loader_Peer(benchmark::State& state)
{
    BenchDisc&                 disc = Disc();
    std::vector<unsigned char> in(1u << 21);
    std::vector<unsigned char> out(kPiece);
    for (auto _ : state)
    {
        int          fd = open(disc.path.c_str(), O_RDONLY);
        long         total = 0;
        unsigned int position = 0;
        for (const PeerAsset& asset : disc.assets)
        {
            if (asset.position != position)
                lseek(fd, asset.position, SEEK_SET);
            ssize_t got = 0;
            ssize_t n = 1;
            while (got < (ssize_t)asset.size && n > 0)
            {
                n = read(fd, in.data() + got, asset.size - (size_t)got);
                got += n > 0 ? n : 0;
            }
            position = asset.position + asset.size;
            if (got != (ssize_t)asset.size)
            {
                state.SkipWithError("short read");
                break;
            }
            if (!asset.compressed)
            {
                total += asset.size;
                continue;
            }
            z_stream z;
            memset(&z, 0, sizeof(z));
            inflateInit(&z);
            z.next_in = in.data() + 4; // the stream's own 32-bit length comes first
            z.avail_in = asset.size - 4;
            int code = Z_OK;
            while (code == Z_OK)
            {
                z.next_out = out.data();
                z.avail_out = kPiece;
                code = inflate(&z, Z_NO_FLUSH);
                total += kPiece - z.avail_out;
            }
            inflateEnd(&z);
        }
        close(fd);
        benchmark::DoNotOptimize(total);
        benchmark::DoNotOptimize(out[0]);
    }
    state.SetBytesProcessed(state.iterations() * disc.fileSize);
}

BENCHMARK(Loader_Engine)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)->Repetitions(5);
BENCHMARK(Loader_EngineBlocking)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)->Repetitions(5);
BENCHMARK(Loader_Peer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)->Repetitions(5);

} // namespace

int main(int argc, char** argv)
{
    Thread::SetMainThreadId(Thread::GetCurrentThreadId());
    // The heap table the program starts with: its "Overflow" heap holds the inflating stream each
    // compressed asset opens, which would otherwise fall back with a warning for every asset loaded.
    MemoryManager::Instance()->Initialize();
    benchmark::Initialize(&argc, argv);
    for (int i = 1; i < argc; ++i)
    {
        if (strncmp(argv[i], "--scale=", 8) == 0 && atoi(argv[i] + 8) > 0)
            s_Scale = atoi(argv[i] + 8);
        else if (strcmp(argv[i], "--slow-frames") == 0)
            s_ListSlowFrames = 1;
        else
        {
            printf("unknown option %s (--scale=N loads a package N times the size, --slow-frames lists the frames "
                   "over 1 ms)\n",
                   argv[i]);
            return 1;
        }
    }
    BlobAsset::Type.Register();
    BenchDisc& disc = Disc();
    g_pDatabase = new Database;
    g_pDatabase->SetLoaderNormalPriority();
    g_pDatabase->LoadDB("Database\\", "Bench");
    TakePeerLayout(*g_pDatabase, disc);
    printf("package (scale %d): %ld bytes in the file, %d assets, %ld bytes loaded\n", s_Scale, disc.fileSize, disc.numAssets,
           disc.uncompressedSize);

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double engine = reporter.bytesPerSecond["Loader_Engine/iterations:2/repeats:5/real_time_median"];
    double peer = reporter.bytesPerSecond["Loader_Peer/iterations:2/repeats:5/real_time_median"];
    if (engine > 0 && peer > 0)
        printf("ratio Loader_Engine / Loader_Peer = %.3f (goal >= 0.8)\n", engine / peer);
    printf("longest main-thread frame waiting on the loader: %.3f ms over %ld frames, %ld above 1 ms (goal <= 1 ms)\n",
           g_LongestFrameMs, g_Frames, g_FramesOverOneMs);
    printf("of which the queued LoadPackage call: %.3f ms\n", g_LongestQueueMs);
    printf("of the frames above 1 ms: %ld preempted (involuntary switch), %ld blocked (voluntary switch), %ld ran "
           "over 1 ms on the processor, %ld lost the processor unseen by the system (no switch, under 1 ms on it)\n",
           g_SlowPreempted, g_SlowBlocked, g_SlowOnCpu, g_SlowUnseen);
    printf("longest main-thread processor time in one frame: %.3f ms\n", g_LongestCpuMs);
    // Binding takes every pending asset of the package in the frame that sees it loaded: no goal.
    printf("longest main-thread frame while the package binds (scale %d): %.3f ms\n", s_Scale, g_LongestBindMs);

    g_pDatabase->UnloadDB("Bench");
    delete g_pDatabase;
    std::string command = "rm -rf '" + disc.root + "'";
    if (system(command.c_str()) != 0)
        printf("could not remove %s\n", disc.root.c_str());
    return 0;
}
