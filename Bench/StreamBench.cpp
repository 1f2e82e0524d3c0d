// Disc streams beside their peers, on the same bytes in the same run:
//   a compressed file inflated through CompressedInputStream over FileInputStream, beside zlib's
//   own inflate of the bytes read with read(2);
//   plain 64 KiB FileInputStream reads beside read(2) of 64 KiB.
// The ratios (engine / peer throughput) are printed at the end.
#include "Engine/IO/CompressedInputStream.h"
#include "Engine/Core/Thread.h"
#include "Engine/IO/WiiFileInputStream.h"
#include "Engine/IO/ZLibCompression.h"
#include "Host/WiiSDK/DVDHost.h"

#include "ThroughputRatio.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <map>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace
{
// Measures how fast the engine's file streams deliver bytes against plain system calls and zlib.
// Disc builds one length-prefixed zlib file in a temporary directory on first use, and all four
// benchmarks read it: one pair inflates it, the other reads it as it is. Each checks the byte
// count of its last pass against the size Disc recorded. main turns the median throughputs into
// ratios, then removes the directory.
const int kTransfer = 65536;
const char kCompressedName[] = "stream.bin";

struct BenchDisc
{
    std::string root;
    std::string compressedPath;
    // Size of the whole file, its four-byte length prefix included.
    long        compressedSize = 0;
    long        uncompressedSize = 0;
};

// Text-like runs mixed with noise: about two thirds of the size once deflated.
std::vector<unsigned char> MakeData(size_t size)
{
    std::vector<unsigned char> data(size);
    // A fixed seed gives the same bytes, and so the same file size, on every run.
    unsigned int state = 12345;
    for (size_t i = 0; i < size; ++i)
    {
        state = state * 1103515245u + 12345u;
        // Blocks of 4096 bytes go in threes, noise first and then two of text: byte 5000 is in
        // block 1, text, and byte 12288 opens block 3, noise again.
        int noisy = ((i >> 12) % 3) == 0;
        data[i] = noisy ? (unsigned char)(state >> 16) : (unsigned char)("the quick brown fox "[(state >> 16) % 20]);
    }
    return data;
}

// Builds the file on the first call and returns the same object afterwards. The benchmarks call it
// ahead of their loops, which keeps the building out of the measured time.
BenchDisc& Disc()
{
    static BenchDisc* s_pDisc = nullptr;
    if (s_pDisc != nullptr)
        return *s_pDisc;
    s_pDisc = new BenchDisc;
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char pattern[] = "/tmp/qmbenchXXXXXX";
    s_pDisc->root = mkdtemp(pattern);
    s_pDisc->compressedPath = s_pDisc->root + "/" + kCompressedName;

    // Sized so the compressed file is about 64 MiB.
    std::vector<unsigned char> data = MakeData(83u << 20);
    // The worst-case size, so compress2 has room enough. It takes bodySize as the capacity and
    // returns the real length in it, which the resize below then uses.
    uLongf bodySize = compressBound(data.size());
    std::vector<unsigned char> file(4 + bodySize);
    compress2(file.data() + 4, &bodySize, data.data(), data.size(), 6);
    // The length prefix, high byte first, counts the body without itself: 0x04000000 bytes are
    // stored as 04 00 00 00.
    file[0] = (unsigned char)(bodySize >> 24);
    file[1] = (unsigned char)(bodySize >> 16);
    file[2] = (unsigned char)(bodySize >> 8);
    file[3] = (unsigned char)bodySize;
    file.resize(4 + bodySize);
    FILE* pFile = fopen(s_pDisc->compressedPath.c_str(), "wb");
    fwrite(file.data(), 1, file.size(), pFile);
    // fflush hands stdio's buffer to the kernel and fsync waits for the disk, so write-back does
    // not run on into the measurements.
    fflush(pFile);
    fsync(fileno(pFile));
    fclose(pFile);
    // Settles the page cache before the first measured run, whichever side that is.
    int fd = open(s_pDisc->compressedPath.c_str(), O_RDONLY);
    // data serves as scratch space here; after this only its size is needed.
    while (read(fd, data.data(), 1 << 20) > 0)
    {
    }
    close(fd);
    s_pDisc->compressedSize = (long)file.size();
    s_pDisc->uncompressedSize = (long)data.size();
    DVDHostSetRoot(s_pDisc->root.c_str());
    printf("compressed file: %ld bytes (%ld uncompressed)\n", s_pDisc->compressedSize, s_pDisc->uncompressedSize);
    return *s_pDisc;
}

// One buffer shared by the benchmarks and kept for the whole process. aligned_alloc wants a size
// that is a multiple of the alignment, and 65536 is 1024 times 64.
unsigned char* AlignedBuffer()
{
    static unsigned char* s_pBuffer = static_cast<unsigned char*>(aligned_alloc(64, kTransfer));
    return s_pBuffer;
}

// Opening and closing are part of the timed pass, as in the peer. state.range(0) is the refill
// size, and the peer gives its input buffer the same one.
void Compressed_Engine(benchmark::State& state)
{
    BenchDisc& disc = Disc();
    unsigned char* pOut = AlignedBuffer();
    ZLibCompression compression;
    long total = 0;
    for (auto _ : state)
    {
        FileInputStream file;
        // Declared after file so that it is destroyed first, while the file it reads from still
        // exists.
        CompressedInputStream stream;
        if (!file.Open(kCompressedName) || !stream.Open(&file, &compression, (int)state.range(0)))
        {
            state.SkipWithError("open failed");
            return;
        }
        total = 0;
        while (stream.Read(pOut, kTransfer) == kTransfer)
            total += kTransfer;
        // Adds the read that came up short and ended the loop. 83 MiB is exactly 1328 transfers,
        // so here that read has nothing left to deliver.
        total += stream.GetLastNumBytesRead();
        stream.Close();
        benchmark::DoNotOptimize(pOut[0]);
    }
    if (total != disc.uncompressedSize)
        state.SkipWithError("short read");
    // Counts compressed bytes, as the peer does, so the choice cancels out of the ratio.
    state.SetBytesProcessed(state.iterations() * disc.compressedSize);
}

void Compressed_Peer(benchmark::State& state)
{
    BenchDisc& disc = Disc();
    unsigned char* pOut = AlignedBuffer();
    std::vector<unsigned char> in((size_t)state.range(0));
    long total = 0;
    for (auto _ : state)
    {
        int fd = open(disc.compressedPath.c_str(), O_RDONLY);
        unsigned char length[4];
        if (fd < 0 || read(fd, length, 4) != 4)
        {
            state.SkipWithError("open failed");
            return;
        }
        z_stream z;
        // Zeroed allocator fields make zlib use its own defaults, and zero avail_in makes the loop
        // begin with a read.
        memset(&z, 0, sizeof(z));
        inflateInit(&z);
        total = 0;
        int code = Z_OK;
        // inflate gives Z_OK while there is more to do and Z_STREAM_END at the end, which stops
        // the loop. A file that ends early leaves through the break, and the size check below
        // reports it.
        while (code == Z_OK)
        {
            if (z.avail_in == 0)
            {
                ssize_t got = read(fd, in.data(), in.size());
                if (got <= 0)
                    break;
                z.next_in = in.data();
                z.avail_in = (uInt)got;
            }
            z.next_out = pOut;
            z.avail_out = kTransfer;
            code = inflate(&z, Z_NO_FLUSH);
            // avail_out is the room left over, so the difference is what this call wrote.
            total += kTransfer - z.avail_out;
        }
        inflateEnd(&z);
        close(fd);
        benchmark::DoNotOptimize(pOut[0]);
    }
    if (total != disc.uncompressedSize)
        state.SkipWithError("short read");
    state.SetBytesProcessed(state.iterations() * disc.compressedSize);
}

// Nothing is inflated here, so the total is checked against compressedSize, prefix included.
void Plain_Engine(benchmark::State& state)
{
    BenchDisc& disc = Disc();
    unsigned char* pOut = AlignedBuffer();
    long total = 0;
    for (auto _ : state)
    {
        FileInputStream file;
        if (!file.Open(kCompressedName))
        {
            state.SkipWithError("open failed");
            return;
        }
        total = 0;
        int got;
        while ((got = file.Read(pOut, kTransfer)) > 0)
            total += got;
        benchmark::DoNotOptimize(pOut[0]);
    }
    if (total != disc.compressedSize)
        state.SkipWithError("short read");
    state.SetBytesProcessed(state.iterations() * disc.compressedSize);
}

// Same buffer and transfer size as Plain_Engine, which leaves the stream's own overhead as the
// difference.
void Plain_Peer(benchmark::State& state)
{
    BenchDisc& disc = Disc();
    unsigned char* pOut = AlignedBuffer();
    long total = 0;
    for (auto _ : state)
    {
        int fd = open(disc.compressedPath.c_str(), O_RDONLY);
        total = 0;
        ssize_t got;
        while ((got = read(fd, pOut, kTransfer)) > 0)
            total += got;
        close(fd);
        benchmark::DoNotOptimize(pOut[0]);
    }
    if (total != disc.compressedSize)
        state.SkipWithError("short read");
    state.SetBytesProcessed(state.iterations() * disc.compressedSize);
}

// The refill sizes the engine's owners use. Engine and peer take turns, and the ratios come from
// the medians of several repetitions, so a busy machine tilts neither side.
BENCHMARK(Compressed_Engine)->Arg(32768)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)->Repetitions(5);
// Each option becomes part of the reported name, as in
// Compressed_Peer/32768/iterations:2/repeats:5/real_time_median, and main looks these names up
// letter for letter.
BENCHMARK(Compressed_Peer)->Arg(32768)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)->Repetitions(5);
BENCHMARK(Compressed_Engine)->Arg(65535)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)->Repetitions(5);
BENCHMARK(Compressed_Peer)->Arg(65535)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)->Repetitions(5);
// With no Iterations call the library picks the count, and the name has no such part.
BENCHMARK(Plain_Engine)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(Plain_Peer)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);


// These are throughputs, so a ratio above 1 means the engine is faster. A benchmark without a
// positive figure gets the second message, which also avoids a division by zero. The goal is
// printed but does not affect the exit code.
void PrintRatio(RatioReporter& reporter, const char* pEngine, const char* pPeer, double goal)
{
    double engine = reporter.bytesPerSecond[pEngine];
    double peer = reporter.bytesPerSecond[pPeer];
    if (engine > 0 && peer > 0)
        printf("ratio %s / %s = %.3f (goal >= %.1f)\n", pEngine, pPeer, engine / peer, goal);
    else
        printf("no result for %s or %s\n", pEngine, pPeer);
}
} // namespace

int main(int argc, char** argv)
{
    Thread::SetMainThreadId(Thread::GetCurrentThreadId());
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatio(reporter, "Compressed_Engine/32768/iterations:2/repeats:5/real_time_median",
               "Compressed_Peer/32768/iterations:2/repeats:5/real_time_median", 0.9);
    PrintRatio(reporter, "Compressed_Engine/65535/iterations:2/repeats:5/real_time_median",
               "Compressed_Peer/65535/iterations:2/repeats:5/real_time_median", 0.9);
    PrintRatio(reporter, "Plain_Engine/repeats:5/real_time_median", "Plain_Peer/repeats:5/real_time_median", 0.8);
    // Disc returns the object the benchmarks used, so this deletes the directory they read from.
    // An exit code of 1 means the removal failed, not that a goal was missed.
    std::string command = "rm -rf '" + Disc().root + "'";
    if (system(command.c_str()) != 0)
        return 1;
    return 0;
}
