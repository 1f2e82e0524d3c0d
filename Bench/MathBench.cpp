// Batches of 10,000 matrix products and point transforms: the engine's Math beside glm.
#include "Engine/Math/VXMath.h"
#include "ThroughputRatio.h"

#include <benchmark/benchmark.h>
#include <glm/glm.hpp>

#include <stdio.h>

#include <string>
#include <vector>

namespace
{
// Times the engine's matrix product, point transform and direction rotation against glm on equal
// input. Value supplies repeatable numbers, EngineMatrix and GlmMatrix shape them into the same
// transform for each library, and each case fills its arrays before its timed loop. Cases come in
// pairs named with _Engine and _Glm, and main relies on those endings to find both halves and
// print their time ratio.
const int kBatch = 10000;

// Gives a value from -0.5 to 0.5 that depends only on i and k, so both libraries get identical
// input. For i = 3 and k = 4, 21 + 52 = 73 gives 0.73 - 0.5 = 0.23. Keep both arguments
// non-negative, or the remainder could fall below zero.
float Value(int i, int k)
{
    return (float)((i * 7 + k * 13) % 101) * 0.01f - 0.5f;
}

// Fills three rows of four, with the translation in column 3. The rows are not orthonormal, so
// this is a general affine matrix and not a pure rotation.
Matrix EngineMatrix(int i)
{
    Matrix m;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            m.matrix[r][c] = Value(i, r * 4 + c);
    return m;
}

// The same affine transform as EngineMatrix(i), column-major with the bottom row (0, 0, 0, 1).
glm::mat4 GlmMatrix(int i)
{
    Matrix m = EngineMatrix(i);
    glm::mat4 g(1.0f);
    // glm indexes by column first, hence the swapped subscripts: the x translation at matrix[0][3]
    // goes to g[3][0]. The bottom row is left as the identity set it.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            g[c][r] = m.matrix[r][c];
    return g;
}

void BM_MatrixMultiply_Engine(benchmark::State& state)
{
    std::vector<Matrix> a, b, out(kBatch);
    for (int i = 0; i < kBatch; ++i)
    {
        a.push_back(EngineMatrix(i));
        // The second operand is the next matrix in the series, so the two sides of a product
        // differ.
        b.push_back(EngineMatrix(i + 1));
    }
    for (auto _ : state)
    {
        for (int i = 0; i < kBatch; ++i)
            Math::Multiply(&out[i], a[i], b[i]);
        // Together these two calls make the compiler treat the results as used, so it cannot drop
        // the batch.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_MatrixMultiply_Engine);

void BM_MatrixMultiply_Glm(benchmark::State& state)
{
    std::vector<glm::mat4> a, b, out(kBatch);
    for (int i = 0; i < kBatch; ++i)
    {
        a.push_back(GlmMatrix(i));
        b.push_back(GlmMatrix(i + 1));
    }
    for (auto _ : state)
    {
        // With glm's column vectors, b * a applies a first and then b.
        for (int i = 0; i < kBatch; ++i)
            out[i] = b[i] * a[i];
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_MatrixMultiply_Glm);

void BM_TransformPoint_Engine(benchmark::State& state)
{
    Matrix m = EngineMatrix(3);
    std::vector<Vector> points, out(kBatch);
    for (int i = 0; i < kBatch; ++i)
        points.push_back(Vector(Value(i, 0), Value(i, 1), Value(i, 2)));
    for (auto _ : state)
    {
        for (int i = 0; i < kBatch; ++i)
            Math::Transform(&out[i], points[i], m);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_TransformPoint_Engine);

void BM_TransformPoint_Glm(benchmark::State& state)
{
    glm::mat4 m = GlmMatrix(3);
    std::vector<glm::vec4> points, out(kBatch);
    // A w of 1 lets the matrix's translation take part.
    for (int i = 0; i < kBatch; ++i)
        points.push_back(glm::vec4(Value(i, 0), Value(i, 1), Value(i, 2), 1.0f));
    for (auto _ : state)
    {
        for (int i = 0; i < kBatch; ++i)
            out[i] = m * points[i];
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_TransformPoint_Glm);

void BM_RotateDirection_Engine(benchmark::State& state)
{
    Matrix m = EngineMatrix(5);
    std::vector<Vector> directions, out(kBatch);
    for (int i = 0; i < kBatch; ++i)
        directions.push_back(Vector(Value(i, 0), Value(i, 1), Value(i, 2)));
    for (auto _ : state)
    {
        for (int i = 0; i < kBatch; ++i)
            Math::Rotate(&out[i], directions[i], m);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_RotateDirection_Engine);

void BM_RotateDirection_Glm(benchmark::State& state)
{
    // Cutting down to 3 by 3 drops the translation, which must not move a direction.
    glm::mat3 m = glm::mat3(GlmMatrix(5));
    std::vector<glm::vec4> directions, out(kBatch);
    for (int i = 0; i < kBatch; ++i)
        directions.push_back(glm::vec4(Value(i, 0), Value(i, 1), Value(i, 2), 0.0f));
    for (auto _ : state)
    {
        // The conversions between vec4 and vec3 are inside the timed loop and count towards glm's
        // time.
        for (int i = 0; i < kBatch; ++i)
            out[i] = glm::vec4(m * glm::vec3(directions[i]), 0.0f);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_RotateDirection_Glm);
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* pCase : {"BM_MatrixMultiply", "BM_TransformPoint", "BM_RotateDirection"})
    {
        std::string engine = std::string(pCase) + "_Engine", peer = std::string(pCase) + "_Glm";
        // The cases set no repetitions or minimum time, so their names carry no suffix and the
        // plain name finds them. Adding such an option would change the name to look up.
        double      engineTime = reporter.MedianRealTime(engine), peerTime = reporter.MedianRealTime(peer);
        // Times are divided directly, so below 1 the engine is faster: 40 against 50 prints 0.800.
        if (engineTime > 0.0 && peerTime > 0.0)
            printf("ratio %s / %s = %.3f in time\n", engine.c_str(), peer.c_str(), engineTime / peerTime);
        else
            printf("no result for %s or %s\n", engine.c_str(), peer.c_str());
    }
    benchmark::Shutdown();
    return 0;
}
