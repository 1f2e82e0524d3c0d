// Measuring text as text icons and debug pages do: the font's width of typical lines, glyph metrics,
// spacing and the kerning search included, beside a plain sum of per-character advances read from an
// array indexed by the character, the least any measure can do. The font is the demo disc's own sheet
// layout in shape: every printable Latin-1 glyph, no kerning pairs.
#include "Engine/UI/FontAsset.h"
#include "Engine/Core/Thread.h"
#include "Tests/Engine/UI/FontTestSupport.h"
#include "ThroughputRatio.h"

#include <benchmark/benchmark.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

namespace
{
const char* const kLines[] = {
    "Assertion failed: pCellA != NULL",
    "File: FontAsset.cpp  Line: 192",
    "Press A to continue, 1 to skip, 2 to abort",
    "Sector 12 / 40   Camera (1024.5, -33.0, 870.25)",
    "FPS 59.94  idle 3.2 ms",
    "The quick brown fox jumps over the lazy dog.",
    "\xC9t\xE9 \xE0 la plage, na\xEFve fa\xE7on",
    "Memory: Engine 7229984 used, 110048 free",
};

struct Fixture
{
    FontAsset  font;
    int        advance[256] = {}; // width plus the spacing that follows, as a fixed-pitch table would hold
    size_t     characters = 0;
};

Fixture& Font()
{
    static Fixture* s_pFixture = [] {
        Fixture*                  pFixture = new Fixture();
        std::vector<fonttest::Glyph> glyphs;
        for (unsigned int code = 0x20; code <= 0xFF; ++code)
        {
            if (code >= 0x7F && code < 0xA0)
                continue;
            int width = 4 + (int)(code * 7 % 9), before = (int)(code % 3) - 1, after = (int)(code % 2);
            glyphs.push_back({code, width, before, after, 16, 0.0f, 0.0f, 0.0f, 0.0f, {}});
            pFixture->advance[code] = before + width + after;
        }
        fonttest::LoadFont(pFixture->font, FontDocument::Write(glyphs));
        for (const char* pLine : kLines)
            pFixture->characters += strlen(pLine);
        return pFixture;
    }();
    return *s_pFixture;
}

void FontAsset_GetWidth(benchmark::State& state)
{
    const FontAsset& font = Font().font;
    for (auto _ : state)
    {
        float total = 0.0f;
        for (const char* pLine : kLines)
            total += font.GetWidth(pLine);
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * Font().characters);
}

void AdvanceTable_Sum(benchmark::State& state)
{
    const int* pAdvance = Font().advance;
    for (auto _ : state)
    {
        float total = 0.0f;
        for (const char* pLine : kLines)
        {
            int width = 0;
            for (const unsigned char* p = reinterpret_cast<const unsigned char*>(pLine); *p != 0; ++p)
                width += pAdvance[*p];
            total += (float)width;
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * Font().characters);
}

BENCHMARK(FontAsset_GetWidth);
BENCHMARK(AdvanceTable_Sum);
} // namespace

int main(int argc, char** argv)
{
    Thread::SetMainThreadId(Thread::GetCurrentThreadId());
    benchmark::Initialize(&argc, argv);
    Font();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double engine = reporter.MedianRealTime("FontAsset_GetWidth");
    double peer = reporter.MedianRealTime("AdvanceTable_Sum");
    if (engine > 0.0 && peer > 0.0)
        printf("time ratio FontAsset_GetWidth / AdvanceTable_Sum = %.3f (the font also adds spacing and searches kerning)\n",
               engine / peer);
    else
        printf("no result for FontAsset_GetWidth or AdvanceTable_Sum\n");
    return 0;
}
