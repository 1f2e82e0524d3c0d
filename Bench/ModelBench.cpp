// Loading a 2k-triangle model asset and preparing its display lists for a vertex format (the CPU
// side of submitting it), beside a plain copy of the same file bytes and one pass over its vertex
// data, in one run.
#include "Bench/ThroughputRatio.h"
#include "Tools/assetconv/ModelWriter.h"

#include "Engine/Core/Thread.h"
#include "Engine/IO/MemoryInputStream.h"
#include "Engine/Render/ModelAsset.h"

#include <benchmark/benchmark.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

namespace
{
// Holds the serialized grid model. It is filled once by main before the benchmarks start, and both
// of them only read it, so they work on identical bytes.
std::string s_File;

// A 32 x 32 grid of quads: 2048 triangles over 1089 vertices.
std::string GridModel()
{
    ModelWriter::Model model;
    ModelWriter::Surface s;
    const int n = 32;
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x)
        {
            ModelWriter::Vertex v;
            v.position[0] = (float)x;
            v.position[1] = (float)y;
            v.uv[0] = x / (float)n;
            v.uv[1] = y / (float)n;
            s.vertices.push_back(v);
        }
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
        {
            // Rows are n + 1 = 33 vertices apart. At x = 0, y = 1 this gives a = 33, b = 34, c =
            // 66, d = 67, and the quad becomes triangles 33,34,67 and 33,67,66, which share the
            // diagonal a-d.
            uint32_t a = (uint32_t)(y * (n + 1) + x), b = a + 1, c = a + n + 1, d = c + 1;
            for (uint32_t i : {a, b, d, a, d, c})
                s.indices.push_back(i);
        }
    model.surfaces.push_back(s);
    std::string file, error;
    ModelWriter::Write(model, &file, &error);
    return file;
}

void BM_ModelAsset(benchmark::State& state)
{
    MemoryInputStream stream;
    for (auto _ : state)
    {
        // Sizing and filling the stream, loading, formatting and unloading all sit inside the
        // timed loop, so the result covers the whole life of one asset.
        stream.Initialize((int)s_File.size());
        void* pData = nullptr;
        int size = 0;
        stream.Lock(&pData, &size);
        memcpy(pData, s_File.data(), s_File.size());
        stream.Unlock();
        ModelAsset asset;
        asset.Load(&stream);
        for (uint32_t i = 0; i < asset.GetNumSurfaces(); ++i)
        {
            ModelSurface* pSurface = asset.GetSurface((int)i);
            for (uint32_t k = 0; k < pSurface->GetNumSubSurfaces(); ++k)
                pSurface->GetWriteableSubSurface(k)->SetDisplayListFormat(GX_VTXFMT2);
        }
        benchmark::DoNotOptimize(asset.GetNumSurfaces());
        asset.Unload();
        // The next round fills the stream anew.
        stream.Close();
    }
    // One iteration is one model, so the items per second that main reads are models per second.
    state.SetItemsProcessed(state.iterations());
}

void BM_PlainCopy(benchmark::State& state)
{
    std::vector<uint8_t> copy(s_File.size());
    for (auto _ : state)
    {
        memcpy(copy.data(), s_File.data(), s_File.size());
        // The sum makes the pass touch each byte. Storing its low 8 bits in copy[0] keeps the
        // compiler from dropping the loop, and the next memcpy overwrites that byte. Indexing
        // element 0 is valid because main exits on an empty file.
        uint32_t sum = 0;
        for (size_t i = 0; i < copy.size(); ++i)
            sum += copy[i];
        copy[0] = (uint8_t)sum;
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetItemsProcessed(state.iterations());
}

// The repetition count becomes part of the reported name, and main looks up "/repeats:5_median".
// Changing the 5 means changing those keys too.
BENCHMARK(BM_ModelAsset)->Repetitions(5)->ReportAggregatesOnly(false);
BENCHMARK(BM_PlainCopy)->Repetitions(5)->ReportAggregatesOnly(false);
} // namespace

int main(int argc, char** argv)
{
    Thread::SetMainThreadId(Thread::GetCurrentThreadId());
    s_File = GridModel();
    if (s_File.empty())
    {
        fprintf(stderr, "ModelBench: the grid model could not be written\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double engine = reporter.itemsPerSecond["BM_ModelAsset/repeats:5_median"];
    double peer = reporter.itemsPerSecond["BM_PlainCopy/repeats:5_median"];
    // Rates are inverted to compare times: 1000 loads a second against 50000 copies gives 50000 /
    // 1000 = 50, so one load takes as long as 50 copies.
    if (engine > 0 && peer > 0)
        printf("time ratio model asset load / plain copy = %.3f (models a second: %.0f / %.0f)\n", peer / engine,
               engine, peer);
    else
        printf("no result for BM_ModelAsset or BM_PlainCopy\n");
    return 0;
}
