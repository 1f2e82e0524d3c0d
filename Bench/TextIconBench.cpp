// A 70-character line of the assert window laid out and updated as each frame does when its text
// changes (text copied and checked against the font, quads placed through the font's metrics and
// kerning, vertices and transform written), the same line set again unchanged, beside a plain loop that writes the same glyph quads from a fixed-advance
// table. Items are characters.
#include "Engine/Data/AssetHandle.h"
#include "Engine/Core/Core.h"
#include "Engine/Data/Database.h"
#include "Engine/UI/FontAsset.h"
#include "Engine/Render/MaterialAsset.h"
#include "Engine/UI/PlatformIcon.h"
#include "Engine/UI/TextIcon.h"
#include "Engine/Core/Thread.h"
#include "Engine/Math/Vector.h"
#include "Tests/Engine/UI/FontTestSupport.h"
#include "ThroughputRatio.h"

#include <benchmark/benchmark.h>

#include <stdio.h>
#include <string.h>

#include <vector>

namespace
{
const char kLine[] = "Assert in SceneManager::Tick: entity 'Door_3' has no physics component";
const int  kLength = 70;

struct GlyphMetrics
{
    float width, separation, height;
    float left, right, top, bottom;
};

// Printable ASCII, 8 to 12 pixels wide, as a small debug font is.
GlyphMetrics MetricsOf(int code)
{
    GlyphMetrics m;
    m.width = (float)(8 + code % 5);
    m.separation = 1.0f;
    m.height = 14.0f;
    m.left = (float)(code % 16) / 16.0f;
    m.right = m.left + 1.0f / 16.0f;
    m.top = (float)(code / 16) / 16.0f;
    m.bottom = m.top + 1.0f / 16.0f;
    return m;
}

FontAsset* MakeFont()
{
    std::vector<FontDocument::Cell> cells;
    for (int code = 32; code < 127; ++code)
    {
        GlyphMetrics m = MetricsOf(code);
        cells.push_back({(unsigned int)code, (int)m.width, 0, (int)m.separation, (int)m.height, m.left, m.right, m.top,
                         m.bottom, {}});
    }
    FontAsset* pFont = new FontAsset();
    fonttest::LoadFont(*pFont, FontDocument::Write(cells));
    return pFont;
}

AssetHandle* g_pMaterial = nullptr;

void TextIcon_SetTextAndUpdate(benchmark::State& state)
{
    // Two lines differing in their last character, so every frame's text is new and laid out.
    char lines[2][sizeof(kLine)];
    memcpy(lines[0], kLine, sizeof(kLine));
    memcpy(lines[1], kLine, sizeof(kLine));
    lines[1][kLength - 1] = 's';
    TextIcon icon;
    icon.Create(g_pMaterial, 71, 0.0f);
    icon.SetPosition(44.0f, 48.0f);
    int frame = 0;
    for (auto _ : state)
    {
        icon.SetText(lines[frame++ & 1]);
        icon.Update();
        benchmark::DoNotOptimize(icon.GetPlatformIcon()->GetSurface().m_pVertices);
    }
    state.SetItemsProcessed(state.iterations() * kLength);
}

// The same line set every frame: only checked against what is shown.
void TextIcon_SameTextAndUpdate(benchmark::State& state)
{
    TextIcon icon;
    icon.Create(g_pMaterial, 71, 0.0f);
    icon.SetPosition(44.0f, 48.0f);
    for (auto _ : state)
    {
        icon.SetText(kLine);
        icon.Update();
        benchmark::DoNotOptimize(icon.GetPlatformIcon()->GetSurface().m_pVertices);
    }
    state.SetItemsProcessed(state.iterations() * kLength);
}

// The same quads from a table indexed by character, with the line's width known beforehand.
void FixedAdvance_WriteQuads(benchmark::State& state)
{
    GlyphMetrics table[256];
    for (int code = 0; code < 256; ++code)
        table[code] = MetricsOf(code);
    std::vector<Vector> vertices(4 * 71);
    float lineWidth = 0.0f;
    for (int i = 0; i < kLength; ++i)
        lineWidth += table[(unsigned char)kLine[i]].width + (i + 1 < kLength ? 1.0f : 0.0f);
    for (auto _ : state)
    {
        float x = -0.5f * lineWidth;
        const float top = -7.0f;
        Vector* pOut = vertices.data();
        for (int i = 0; i < kLength; ++i)
        {
            const GlyphMetrics& m = table[(unsigned char)kLine[i]];
            float right = x + m.width;
            float bottom = top + m.height;
            pOut[0].Set(x, bottom, m.left, m.bottom);
            pOut[1].Set(x, top, m.left, m.top);
            pOut[2].Set(right, top, m.right, m.top);
            pOut[3].Set(right, bottom, m.right, m.bottom);
            pOut += 4;
            x = right + m.separation;
        }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kLength);
}

BENCHMARK(TextIcon_SetTextAndUpdate)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(TextIcon_SameTextAndUpdate)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(FixedAdvance_WriteQuads)->Unit(benchmark::kMicrosecond)->Repetitions(5);
} // namespace

int main(int argc, char** argv)
{
    Thread::SetMainThreadId(Thread::GetCurrentThreadId());
    benchmark::Initialize(&argc, argv);
    FontAsset::Type.Register();
    MaterialAsset::Type.Register();
    Database* pDatabase = new Database;
    Core::SetDatabase(pDatabase);
    pDatabase->AddDynamicAsset("BenchFont", MakeFont());
    pDatabase->AddDynamicAsset("BenchFont", new MaterialAsset());
    pDatabase->Tick();
    g_pMaterial = pDatabase->GetAssetHandle("BenchFont", MaterialAsset::Type.Id, 1);

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double engine = reporter.itemsPerSecond["TextIcon_SetTextAndUpdate/repeats:5_median"];
    double peer = reporter.itemsPerSecond["FixedAdvance_WriteQuads/repeats:5_median"];
    if (engine > 0 && peer > 0)
        printf("ratio TextIcon_SetTextAndUpdate / FixedAdvance_WriteQuads = %.3f (characters a second)\n",
               engine / peer);
    else
        printf("no result for TextIcon_SetTextAndUpdate or FixedAdvance_WriteQuads\n");
    return 0;
}
