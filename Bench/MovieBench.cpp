// One frame of the fixture movie: decoded by the player into its planes and drawn full screen through
// the TEV program on the headless GPU, beside the same frame decoded by plain FFmpeg, in one run.
#include "Bench/ThroughputRatio.h"

#include "Engine/Audio/BinkUtil.h"
#include "Engine/Audio/WiiBinkUtil.h"
#include "Engine/Core/ShortRect.h"
#include "Engine/Core/Thread.h"
#include "Host/Bink/Bink.h"
#include "Host/HostOptions.h"
#include "Host/WiiSDK/DVDHost.h"
#include "Host/WiiSDK/GX.h"
#include "Host/WiiSDK/GXHost.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>

namespace
{
const char* const kFixture = QM_SHARED_FIXTURES "/video/sample-512x384-25fps.bik";
// Filled in by main before the benchmarks run. The peer builds a host path from it, while the
// engine reaches the same directory through DVDHostSetRoot.
std::string       s_DiscDir;
// In seconds. It keeps growing across repetitions and is not reset between them, so time does not
// run backwards for a new player.
double            s_Clock = 100.0;

double Clock()
{
    return s_Clock;
}

// These totals span the whole run, because the benchmark library calls Movie_Engine several times,
// including trial runs to size the loop. Equal totals in main's printout mean one decoded frame
// per call.
long long s_EngineIterations = 0;
long long s_EngineFramesDecoded = 0;

// Every call is one of the movie's own frame times later than the last, so the player decodes exactly
// one frame per call, as the peer does: a clock stepped by another rate would have it skip frames,
// decoding several per call.
void Movie_Engine(benchmark::State& state)
{
    // Installed before the player is created, so that opening and playing both run on the stepped
    // clock.
    BinkHostSetClock(&Clock);
    BinkUtil                 player;
    BinkUtil::BinkUtilConfig config;
    snprintf(config.m_Path, sizeof(config.m_Path), "Sample.bik");
    config.m_Looping = 1;
    player.Initialize(&config);
    if (!player.IsMovieOpened())
    {
        state.SkipWithError("the movie did not open");
        return;
    }
    ShortRect    rect = {0, 456, 0, 640};
    // Seconds per frame, the divisor over the rate: a rate of 25 with a divisor of 1 gives 0.04.
    // The casts come before the division, since 1 / 25 in integers would be 0.
    const double frameTime = (double)player.GetBink()->FrameRateDiv / (double)player.GetBink()->FrameRate;
    // Read after the movie is open, so that frames decoded during opening are not counted against
    // the timed calls.
    const unsigned int decodedBefore = player.GetNumFramesDecompressed();
    for (auto _ : state)
    {
        s_Clock += frameTime;
        player.BinkAdvanceFrame();
        // The planes are rewritten in memory for a new frame, so the caches are dropped before the
        // draw. Without this the GPU could sample texels of an earlier frame.
        GXInvalidateVtxCache();
        GXInvalidateTexAll();
        // The scales stretch the picture to the full screen: 512 × 1.25 = 640 across and 384 ×
        // 1.1875 = 456 down, the same 640 and 456 that rect holds.
        WiiBinkUtil::Draw_Bink_textures(player.GetTextureSet(), 512, 384, 0, 0, 640.0f / 512.0f, 456.0f / 384.0f, 1.0f, 1,
                                        rect);
    }
    state.SetItemsProcessed(state.iterations());
    s_EngineIterations += (long long)state.iterations();
    s_EngineFramesDecoded += (long long)(player.GetNumFramesDecompressed() - decodedBefore);
    player.UnInitialize();
    // The clock is taken away only after the player has shut down.
    BinkHostSetClock(nullptr);
}

// Opening and codec setup stay outside the timed loop. Each iteration ends with exactly one
// decoded frame, which is not converted or drawn.
void Movie_Peer(benchmark::State& state)
{
    std::string      path = s_DiscDir + "/Videos/Sample.bik";
    AVFormatContext* pFormat = nullptr;
    if (avformat_open_input(&pFormat, path.c_str(), nullptr, nullptr) < 0)
    {
        state.SkipWithError("FFmpeg could not open the movie");
        return;
    }
    int             video = av_find_best_stream(pFormat, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec*  pCodec = avcodec_find_decoder(pFormat->streams[video]->codecpar->codec_id);
    AVCodecContext* pContext = avcodec_alloc_context3(pCodec);
    avcodec_parameters_to_context(pContext, pFormat->streams[video]->codecpar);
    // One thread, so that the time per frame is not shortened by FFmpeg decoding on several cores.
    pContext->thread_count = 1;
    avcodec_open2(pContext, pCodec, nullptr);
    AVPacket* pPacket = av_packet_alloc();
    AVFrame*  pFrame = av_frame_alloc();
    for (auto _ : state)
    {
        // The decoder is asked for a frame first. While it has none it is fed one packet per turn,
        // so an iteration reads just as much of the file as it needs for a frame.
        for (;;)
        {
            if (avcodec_receive_frame(pContext, pFrame) == 0)
            {
                benchmark::DoNotOptimize(pFrame->data[0][0]);
                av_frame_unref(pFrame);
                break;
            }
            // At the end of the file the peer loops as the engine's player does: it seeks back to
            // the start and flushes the codec, which would otherwise go on from the state of the
            // last frames.
            if (av_read_frame(pFormat, pPacket) < 0)
            {
                av_seek_frame(pFormat, video, 0, AVSEEK_FLAG_BACKWARD);
                avcodec_flush_buffers(pContext);
                continue;
            }
            // Packets of other streams, such as sound, are read but not decoded. The packet is
            // released either way, since the codec keeps its own reference to what it was sent.
            if (pPacket->stream_index == video)
                avcodec_send_packet(pContext, pPacket);
            av_packet_unref(pPacket);
        }
    }
    state.SetItemsProcessed(state.iterations());
    av_frame_free(&pFrame);
    av_packet_free(&pPacket);
    avcodec_free_context(&pContext);
    avformat_close_input(&pFormat);
}

// These settings become part of the reported name, as in "Movie_Engine/repeats:5/real_time". Main
// looks up exactly that text, so a change to the repetitions or to UseRealTime must be made there
// too.
BENCHMARK(Movie_Engine)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(Movie_Peer)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime()->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    Thread::SetMainThreadId(Thread::GetCurrentThreadId());
    // Must be set before GXInit, which brings up the graphics.
    HostGetOptions()->headless = 1;
    static uint8_t s_Fifo[256];
    GXInit(s_Fifo, sizeof(s_Fifo));
    if (!GXHostIsReady())
    {
        fprintf(stderr, "MovieBench: no GL context\n");
        return 1;
    }
    std::ifstream in(kFixture, std::ios::binary);
    std::string   movie((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A missing fixture ends the run with 0, so a machine without the movie does not count as a
    // failure, whereas a missing GL context returns 1.
    if (movie.empty())
    {
        fprintf(stderr, "MovieBench: the fixture movie %s is not on this machine\n", kFixture);
        return 0;
    }
    // mkdtemp writes the chosen name over the six X's, so this has to be a writable array and not
    // a pointer to a literal.
    char pattern[] = "/tmp/moviebenchXXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return 1;
    s_DiscDir = pattern;
    mkdir((s_DiscDir + "/Videos").c_str(), 0755);
    // The stream is a temporary that dies at the end of this statement, which flushes and closes
    // the file before either benchmark opens it.
    std::ofstream((s_DiscDir + "/Videos/Sample.bik").c_str(), std::ios::binary).write(movie.data(), (std::streamsize)movie.size());
    DVDHostSetRoot(s_DiscDir.c_str());

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double engine = reporter.MedianRealTime("Movie_Engine/repeats:5/real_time");
    double peer = reporter.MedianRealTime("Movie_Peer/repeats:5/real_time");
    printf("Movie_Engine decoded %lld frames in %lld calls\n", s_EngineFramesDecoded, s_EngineIterations);
    // A filter on the command line can leave one of the two out, so the division is made only when
    // both medians are positive.
    if (engine > 0 && peer > 0)
        printf("ratio Movie_Engine / Movie_Peer (time per frame, decode and draw / decode) = %.3f (goal <= 1.5)\n",
               engine / peer);
    else
        printf("no result for Movie_Engine or Movie_Peer\n");
    DVDHostSetRoot(nullptr);
    // Innermost first, because rmdir removes only empty directories.
    remove((s_DiscDir + "/Videos/Sample.bik").c_str());
    rmdir((s_DiscDir + "/Videos").c_str());
    rmdir(s_DiscDir.c_str());
    return 0;
}
