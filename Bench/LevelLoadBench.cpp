// The level load from the front end beside its peer, in the same run:
//   the engine is the program itself on the demo disc: it boots into the front end, A chooses
//   "New Game", and the game root reports the time from the level request (the front end's teardown
//   included) until the level's first frame has been drawn;
//   the peer reads the same packages' bytes (every package of the first chapter's database and of
//   the interface database) with read(2), in file order, and inflates the compressed ones with zlib.
// Printed at the end: the ratio engine / peer (goal <= 2). A second line compares the engine with a
// paced peer, which reads and inflates the packages of the chain one a frame of a 30 Hz clock, the
// pace the load had while its frames waited for the frame lock.
// A third line compares the engine with the floor of this host: the peer's reads and inflates plus
// the GL calls that showed the level's first frame, replayed raw in the same context. They are
// recorded from the engine run in this process (the renderer drawing on the main thread) from the
// level request to the level's first frame: the textures, buffers and programs made on the way and
// the first frame's whole drawing, without the draws of the frames before it (the front end's last
// and the loading screen's), which no program needs to show that frame.
// QM_LEVELLOAD_PROGRAM and QM_LEVELLOAD_DISC name another program and disc for the engine side (an
// older build run beside this one).
#include "Bench/GLCallRecorder.h"
#include "Engine/Core/Thread.h"
#include "Engine/Framework/Engine.h"
#include "Engine/Render/RendererSettings.h"
#include "Host/HostOptions.h"
#include "Host/WiiSDK/DVD.h"
#include "Host/WiiSDK/OS.h"
#include "Host/WiiSDK/OSHost.h"
#include "Quillmoth/QMGameEntity.h"
#include "Engine/Data/XMLReader.h"
#include "Engine/IO/MemoryInputStream.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace
{
struct LevelLoadPiece
{
    unsigned int position;
    unsigned int size;
    int          compressed;
    std::string  package;
};

struct LevelLoadFile
{
    std::string                 path;
    std::vector<LevelLoadPiece> pieces;
};

std::vector<LevelLoadFile> s_Files;
double                     s_EngineMs = 0.0;
double                     s_PeerMs = 0.0;
double                     s_PacedPeerMs = 0.0;
double                     s_ReplayMs = 0.0;

unsigned int AttribUInt(IXMLReader* pIndex, void* hTag, const char* pName)
{
    unsigned long hAttrib = pIndex->FindFirstAttrib(hTag, pName);
    unsigned int  value = 0;
    if (hAttrib != 0 && pIndex->IsUnsignedIntValueType(hAttrib))
        pIndex->GetAttribValue(hAttrib, &value, 1);
    return value;
}

// Where each asset of every package lies, from the database's own index.
bool ReadLayout(const std::string& path, LevelLoadFile* pFile)
{
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    std::vector<unsigned char> bytes;
    unsigned char              buffer[65536];
    ssize_t                    n;
    while ((n = read(fd, buffer, sizeof(buffer))) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    close(fd);
    MemoryInputStream stream;
    stream.Initialize((int)bytes.size());
    void* pData = nullptr;
    int   length = 0;
    if (!stream.Lock(&pData, &length) || length != (int)bytes.size())
        return false;
    memcpy(pData, bytes.data(), bytes.size());
    stream.Unlock();
    XMLReader index;
    if (!index.LoadFromBXML(&stream))
        return false;
    const unsigned int dataBase = (unsigned int)stream.Tell();
    pFile->path = path;
    void* hPackages = index.FindFirstChild(index.GetRootTag(), "Packages");
    int   packageSearch = -1;
    for (void* hPackage = hPackages != nullptr ? index.OpenChildSearch(hPackages, "Package", &packageSearch) : nullptr;
         hPackage != nullptr; hPackage = index.GetNextChild(packageSearch))
    {
        const unsigned int packageAt = dataBase + AttribUInt(&index, hPackage, "offset");
        unsigned long      hName = index.FindFirstAttrib(hPackage, "name");
        const char*        pPackage = hName != 0 ? index.GetAttribValueString(hName) : nullptr;
        int                assetSearch = -1;
        for (void* hAsset = index.OpenChildSearch(hPackage, "Asset", &assetSearch); hAsset != nullptr;
             hAsset = index.GetNextChild(assetSearch))
        {
            void* hCompressed = index.FindFirstChild(hAsset, "Compressed");
            pFile->pieces.push_back({packageAt + AttribUInt(&index, hAsset, "offset"), AttribUInt(&index, hAsset, "size"),
                                     hCompressed != nullptr ? 1 : 0, pPackage != nullptr ? pPackage : ""});
        }
        index.CloseChildSearch(assetSearch);
    }
    index.CloseChildSearch(packageSearch);
    return true;
}

// Reads one asset's bytes and inflates them when they are stored compressed; the bytes it made.
long ReadAndInflate(int fd, const LevelLoadPiece& piece, std::vector<unsigned char>& in, std::vector<unsigned char>& out)
{
    if (piece.size > in.size())
        in.resize(piece.size);
    lseek(fd, piece.position, SEEK_SET);
    ssize_t got = 0, n = 1;
    while (got < (ssize_t)piece.size && n > 0)
    {
        n = read(fd, in.data() + got, piece.size - (size_t)got);
        got += n > 0 ? n : 0;
    }
    if (!piece.compressed || piece.size < 4)
        return got;
    long     total = 0;
    z_stream z;
    memset(&z, 0, sizeof(z));
    inflateInit(&z);
    z.next_in = in.data() + 4; // the stream's own 32-bit length comes first
    z.avail_in = piece.size - 4;
    int code = Z_OK;
    while (code == Z_OK)
    {
        z.next_out = out.data();
        z.avail_out = (unsigned)out.size();
        code = inflate(&z, Z_NO_FLUSH);
        total += (long)out.size() - z.avail_out;
    }
    inflateEnd(&z);
    return total;
}

void LevelLoad_Peer(benchmark::State& state)
{
    std::vector<unsigned char> in(1u << 22);
    std::vector<unsigned char> out(65536);
    for (auto _ : state)
    {
        long total = 0;
        for (const LevelLoadFile& file : s_Files)
        {
            int fd = open(file.path.c_str(), O_RDONLY);
            for (const LevelLoadPiece& piece : file.pieces)
                total += ReadAndInflate(fd, piece, in, out);
            close(fd);
        }
        benchmark::DoNotOptimize(total);
    }
}

// The packages a level load from the front end asks for, in the order of its chain: the interface
// database's localisation table (an English console on a US disc), fonts and loading icon, then the
// level's base scripts, its shared package and its two start sectors.
const struct
{
    int         file;
    const char* pPackage;
} kChainSteps[] = {{1, "Localization_US"}, {1, "Fonts"},  {1, "LoadingIcons"}, {0, "Preload"},
                   {0, "-Level- Chapter1"}, {0, "Meadow"}, {0, "Burrow"}};

double PeerNowSeconds()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

void LevelLoad_PacedPeer(benchmark::State& state)
{
    std::vector<unsigned char> in(1u << 22);
    std::vector<unsigned char> out(65536);
    const double               kFrame = 1.0 / 30.0;
    for (auto _ : state)
    {
        long         total = 0;
        const double start = PeerNowSeconds();
        int          frame = 0;
        for (const auto& step : kChainSteps)
        {
            // The next step starts with the next frame, as the chain's next request does.
            if (frame > 0)
            {
                double wake = start + frame * kFrame, now = PeerNowSeconds();
                if (wake > now)
                    usleep((useconds_t)((wake - now) * 1e6));
            }
            ++frame;
            const LevelLoadFile& file = s_Files[(size_t)step.file];
            int                  fd = open(file.path.c_str(), O_RDONLY);
            for (const LevelLoadPiece& piece : file.pieces)
                if (piece.package == step.pPackage)
                    total += ReadAndInflate(fd, piece, in, out);
            close(fd);
        }
        benchmark::DoNotOptimize(total);
    }
}

// A folder for one run: an empty flash folder, and beside it the script that chooses "New Game".
bool MakeRunFolder(char* pWork, std::string* pNandDir, std::string* pScript)
{
    if (mkdtemp(pWork) == nullptr)
        return false;
    *pNandDir = std::string(pWork) + "/nand";
    if (mkdir(pNandDir->c_str(), 0700) != 0)
        return false;
    *pScript = std::string(pWork) + "/NewGame.input";
    FILE* pFile = fopen(pScript->c_str(), "w");
    if (pFile == nullptr)
        return false;
    // Repeated: the first tap that finds the menu chooses; the level ignores the rest.
    for (int second = 2; second <= 12; ++second)
        fprintf(pFile, "%d.0 tap a\n", second);
    fclose(pFile);
    return true;
}

const char* EnvOr(const char* pName, const char* pDefault)
{
    const char* pValue = getenv(pName);
    return pValue != nullptr && pValue[0] != '\0' ? pValue : pDefault;
}

// One run of the program: the front end, then "New Game"; the time the game root reports.
double RunEngineOnce()
{
    char        work[] = "/tmp/qm-levelload-XXXXXX";
    std::string nandDir, script;
    if (!MakeRunFolder(work, &nandDir, &script))
        return -1.0;
    const char* nand = work;
    // The run ends as soon as the game root has reported the load: the frames after it measure nothing.
    std::string command = std::string("SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null exec '") +
                          EnvOr("QM_LEVELLOAD_PROGRAM", QM_PROGRAM) + "' --disc '" +
                          EnvOr("QM_LEVELLOAD_DISC", QM_DISC_DIR) + "' --nand '" + nandDir +
                          "' --headless --assert continue --frames 480 --startup UI_FrontEnd --input '" + script +
                          "' 2>&1";
    int output[2];
    if (pipe(output) != 0)
        return -1.0;
    pid_t program = fork();
    if (program == 0)
    {
        dup2(output[1], 1);
        close(output[0]);
        close(output[1]);
        execl("/bin/sh", "sh", "-c", command.c_str(), (char*)nullptr);
        _exit(127);
    }
    close(output[1]);
    double                   ms = -1.0;
    std::vector<std::string> lastLines;
    if (FILE* pOutput = program > 0 ? fdopen(output[0], "r") : nullptr)
    {
        char line[512];
        while (ms < 0.0 && fgets(line, sizeof(line), pOutput) != nullptr)
        {
            const char* pAt = strstr(line, " loaded in ");
            if (strstr(line, "QMGameEntity: level") != nullptr && pAt != nullptr)
                ms = atof(pAt + 11);
            lastLines.push_back(line);
            if (lastLines.size() > 5)
                lastLines.erase(lastLines.begin());
        }
        if (ms >= 0.0)
            kill(program, SIGKILL);
        fclose(pOutput);
    }
    else
        close(output[0]);
    int status = 0;
    if (program > 0)
        waitpid(program, &status, 0);
    if (ms < 0.0)
    {
        // What the program said, for the error the benchmark reports.
        for (const std::string& line : lastLines)
            fputs(line.c_str(), stdout);
        printf("the program ended with status %d\n", status);
    }
    std::string clean = std::string("rm -rf '") + nand + "'";
    if (system(clean.c_str()) != 0)
        printf("could not remove %s\n", nand);
    return ms;
}

void LevelLoad_Engine(benchmark::State& state)
{
    for (auto _ : state)
    {
        double ms = RunEngineOnce();
        if (ms < 0.0)
        {
            state.SkipWithError("the program reported no level load");
            break;
        }
        state.SetIterationTime(ms / 1000.0);
    }
}

// The level request to the level's first frame, run in this process and recorded; the calls to
// replay, or none when the engine did not get there.
std::vector<std::function<void()>> s_LevelReplayCalls;
int                                s_LevelRecorded = 0;
std::string                        s_LevelRecordFolder;

bool RecordLevelLoad()
{
    s_LevelRecorded = 1;
    static char work[] = "/tmp/qm-levelload-XXXXXX";
    static std::string nandDir, script;
    if (!MakeRunFolder(work, &nandDir, &script))
        return false;
    s_LevelRecordFolder = work;
    static char program[] = "LevelLoadBench";
    static char discFlag[] = "--disc";
    static char disc[] = QM_DISC_DIR;
    static char nandFlag[] = "--nand";
    static char headless[] = "--headless";
    static char assertFlag[] = "--assert";
    static char assertValue[] = "continue";
    static char startupFlag[] = "--startup";
    static char startup[] = "UI_FrontEnd";
    static char inputFlag[] = "--input";
    // Kept for the run: the host keeps the command line it is given.
    static char* args[] = {program,     discFlag, disc,       nandFlag,  &nandDir[0], headless,
                           assertFlag,  assertValue, startupFlag, startup, inputFlag,   &script[0]};
    int   argc = (int)(sizeof(args) / sizeof(args[0]));
    OSHostSetCommandLine(argc, args);
    HostOptions options;
    if (!HostParseOptions(argc, args, &options) || !HostCheckDisc(program, options))
        return false;
    Thread::SetMainThreadId(Thread::GetCurrentThreadId());
    OSInitFastCast();
    DVDSetAutoFatalMessaging(1);
    Engine* pEngine = new Engine;
    if (!pEngine->Initialize("Engine", nullptr, 0))
        return false;
    // The calls of one thread are recorded: the renderer draws on this one.
    g_Renderer_Multithreaded = false;
    QMGameEntity* pGame = QMGameEntity::GetQMInstance();
    s_FrameRecordThread = pthread_self();
    size_t lastFrameStart = 0;
    int    shown = 0;
    for (int frame = 0; frame < 1200 && !shown; ++frame)
    {
        // Until the level is asked for, a frame's calls are not the load's.
        if (!pGame->IsLevelLoaded())
        {
            s_FrameRec.calls.clear();
            s_FrameRec.drawCalls.clear();
            s_FrameRecording.store(1);
        }
        lastFrameStart = s_FrameRec.calls.size();
        if (!pEngine->Tick())
            break;
        shown = pGame->IsLevelLoaded() && !pGame->IsLoadingBehindScreen();
    }
    s_FrameRecording.store(0);
    if (!shown)
        return false;
    size_t nextDraw = 0, dropped = 0;
    for (size_t i = 0; i < s_FrameRec.calls.size(); ++i)
    {
        while (nextDraw < s_FrameRec.drawCalls.size() && s_FrameRec.drawCalls[nextDraw] < i)
            ++nextDraw;
        if (i < lastFrameStart && nextDraw < s_FrameRec.drawCalls.size() && s_FrameRec.drawCalls[nextDraw] == i)
        {
            ++dropped;
            continue;
        }
        s_LevelReplayCalls.push_back(s_FrameRec.calls[i]);
    }
    printf("level load: recorded %zu GL calls from the level request to its first frame (%zu of that frame), "
           "%zu draws of the frames before it left out\n",
           s_FrameRec.calls.size(), s_FrameRec.calls.size() - lastFrameStart, dropped);
    s_FrameRec.calls.clear();
    return true;
}

double LevelNowSeconds()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

void LevelWaitForReplay()
{
    GLsync done = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    glFlush();
    while (glClientWaitSync(done, 0, 1000000000ull) == GL_TIMEOUT_EXPIRED)
        ;
    glDeleteSync(done);
}

// The recorded calls sent as they were made, up to a flush: as the engine's frame, the time does not
// wait for the rasterizer to finish the picture. Between replays it does, and what a replay made goes.
void LevelLoad_FirstFrameReplay(benchmark::State& state)
{
    if (!s_LevelRecorded && !RecordLevelLoad())
        s_LevelReplayCalls.clear();
    if (s_LevelReplayCalls.empty())
    {
        state.SkipWithError("the level load was not recorded");
        return;
    }
    FrameReplayCalls(s_LevelReplayCalls);
    LevelWaitForReplay();
    FrameReleaseReplayed();
    for (auto _ : state)
    {
        const double start = LevelNowSeconds();
        FrameReplayCalls(s_LevelReplayCalls);
        glFlush();
        state.SetIterationTime(LevelNowSeconds() - start);
        LevelWaitForReplay();
        FrameReleaseReplayed();
    }
}

BENCHMARK(LevelLoad_Engine)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(3);
BENCHMARK(LevelLoad_Peer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(3);
BENCHMARK(LevelLoad_PacedPeer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(3);
// Last: the engine it records runs in this process, and its threads stay to the end.
BENCHMARK(LevelLoad_FirstFrameReplay)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3)->Repetitions(3);

class LevelLoadReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& reports) override
    {
        for (const Run& run : reports)
        {
            if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median")
                continue;
            const std::string name = run.run_name.function_name;
            if (name == "LevelLoad_Engine")
                s_EngineMs = run.GetAdjustedRealTime();
            else if (name == "LevelLoad_Peer")
                s_PeerMs = run.GetAdjustedRealTime();
            else if (name == "LevelLoad_PacedPeer")
                s_PacedPeerMs = run.GetAdjustedRealTime();
            else if (name == "LevelLoad_FirstFrameReplay")
                s_ReplayMs = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(reports);
    }
};
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    const char* const kDatabases[] = {"-Level- Chapter1", "UI"};
    long              bytes = 0;
    for (const char* pName : kDatabases)
    {
        LevelLoadFile file;
        std::string   path = std::string(QM_DISC_DIR) + "/Database/" + pName + ".wii.database";
        if (!ReadLayout(path, &file))
        {
            printf("cannot read the index of %s\n", path.c_str());
            return 1;
        }
        for (const LevelLoadPiece& piece : file.pieces)
            bytes += piece.size;
        s_Files.push_back(file);
    }
    printf("level packages: %ld bytes in %zu databases\n", bytes, s_Files.size());
    LevelLoadReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (s_EngineMs > 0.0 && s_PeerMs > 0.0)
        printf("ratio LevelLoad_Engine / LevelLoad_Peer = %.3f (goal <= 2; read(2) and inflate of the same packages)\n",
               s_EngineMs / s_PeerMs);
    if (s_EngineMs > 0.0 && s_PacedPeerMs > 0.0)
        printf("ratio LevelLoad_Engine / LevelLoad_PacedPeer = %.3f (the same reads, one package a 30 Hz frame)\n",
               s_EngineMs / s_PacedPeerMs);
    if (s_EngineMs > 0.0 && s_PeerMs > 0.0 && s_ReplayMs > 0.0)
        printf("ratio engine / (read+inflate + first frame replayed) = %.3f (engine %.1f ms; floor %.1f ms: read+inflate "
               "%.1f ms + first frame replayed %.1f ms)\n",
               s_EngineMs / (s_PeerMs + s_ReplayMs), s_EngineMs, s_PeerMs + s_ReplayMs, s_PeerMs, s_ReplayMs);
    if (!s_LevelRecordFolder.empty() && system(("rm -rf '" + s_LevelRecordFolder + "'").c_str()) != 0)
        printf("could not remove %s\n", s_LevelRecordFolder.c_str());
    fflush(stdout);
    // The engine recorded in this process keeps its threads to the process's end: its shutdown is not
    // what is measured.
    _exit(0);
}
