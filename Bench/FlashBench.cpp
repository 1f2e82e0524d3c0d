// One frame of a menu movie (about 2,000 triangles, 300 characters of text, 4 masks) advanced and
// drawn through the Flash back end into the graphics stand-in, beside the same triangles drawn with
// plain GL in the same context and run: one GL draw call a triangle batch, one colour each, the
// masks as a desktop renderer makes them (the stencil buffer), and the finished frame copied out
// for display and the drawing buffer cleared, as the stand-in's frame does.
#include "Bench/BenchBrief.h"
#include "Bench/ThroughputRatio.h"
#include "Engine/UI/PlatformGFXRenderer.h"
#include "Host/GFx/GFxMovieWriter.h"
#include "Host/GFx/GFxPlayer.h"
#include "Host/HostOptions.h"
#include "Host/Video/GL.h"
#include "Host/WiiSDK/GX.h"
#include "Host/WiiSDK/GXHost.h"

#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
// Compares a menu movie played through the Flash back end with the same triangles drawn by plain
// GL. FlashBenchMenu writes the movie as text, which main turns into a movie and loads twice: once
// for the back end and once for CaptureRenderer, which records transformed triangles and mask
// levels. StandInFrame plays the first and PlainFrame replays the recording, sharing one GL
// context and the file's static objects. main must therefore finish the setup and the capture
// before either frame runs; it then compares both pictures and starts the benchmarks.
std::string FlashBenchMenu()
{
    std::string d = "stage 640 480\nrate 30\n";
    // 4 panels, each a mask over its rows.
    int id = 1;
    for (int p = 0; p < 4; ++p)
        d += "rect " + std::to_string(id++) + " " + std::to_string(10 + p * 155) + " 10 150 436 FFFFFFFF\n";
    // 248 octagon buttons: 6 triangles each.
    for (int i = 0; i < 248; ++i)
    {
        // Buttons lie on a grid of 16 columns, 39 apart, and rows 27 apart. The last, i = 247, is
        // in column 7 of row 15, at x = 287, y = 425. An octagon is 30 by 22, so the grid stays
        // inside the 640 by 480 stage.
        int x = 14 + (i % 16) * 39, y = 20 + (i / 16) * 27;
        d += "poly " + std::to_string(id++) + " " + (i % 2 ? "3060C0FF" : "C06030FF") + " " + std::to_string(x + 6) + " " +
             std::to_string(y) + " " + std::to_string(x + 24) + " " + std::to_string(y) + " " + std::to_string(x + 30) + " " +
             std::to_string(y + 6) + " " + std::to_string(x + 30) + " " + std::to_string(y + 16) + " " + std::to_string(x + 24) +
             " " + std::to_string(y + 22) + " " + std::to_string(x + 6) + " " + std::to_string(y + 22) + " " + std::to_string(x) +
             " " + std::to_string(y + 16) + " " + std::to_string(x) + " " + std::to_string(y + 6) + "\n";
    }
    // Ids run on from shape to shape: panels 1 to 4, buttons 5 to 252, texts from 253. The place
    // lines below rely on this order.
    int firstText = id;
    for (int t = 0; t < 10; ++t)
        d += "text " + std::to_string(id++) + " 0 0 300 12 8 FFFFFFFF left - ~MENU ENTRY NUMBER " + std::to_string(10 + t) +
             " OK\n";
    int depth = 1;
    // A panel takes the first depth of a block of 70 and clips up to the last one: 1 to 70, 71 to
    // 140, 141 to 210 and 211 to 280.
    for (int p = 0; p < 4; ++p)
        d += "place " + std::to_string(depth + p * 70) + " " + std::to_string(1 + p) + " clip=" + std::to_string(depth + p * 70 + 69) + "\n";
    // Deals the buttons to the panels in turn, 62 to each, at the depths after the panel's own.
    // The last button lands at 2 + 210 + 61 = 273, still within its panel's clip range.
    for (int i = 0; i < 248; ++i)
        d += "place " + std::to_string(2 + (i % 4) * 70 + i / 4) + " " + std::to_string(5 + i) + "\n";
    // Depths from 400 lie above the last clip range, which ends at 280, so the texts are drawn
    // unmasked.
    for (int t = 0; t < 10; ++t)
        d += "place " + std::to_string(400 + t) + " " + std::to_string(firstText + t) + " 20 " + std::to_string(300 + t * 14) + "\n";
    d += "frame\n";
    return d;
}

// Captures the triangles the movie sends, in clip space, so plain GL can draw the very same ones.
class CaptureRenderer : public GRenderer
{
public:
    struct Batch
    {
        float r, g, b, a;
        // Counted in vertices, as glDrawArrays takes them, not in floats.
        int   first, count;
        int   maskMode;   // -1: drawn; else the mask submission it belongs to (SubmitMaskMode)
        int   level;      // drawn: the mask level it shows through (0: no mask)
    };
    // Two floats a vertex, for all batches one after another; main uploads them as a single vertex
    // buffer.
    std::vector<float> positions;
    std::vector<Batch> batches;
    GMatrix2D          viewport, matrix;
    GColor             color;
    // Borrowed from the caller and read when the draw call comes, so the data must still be valid
    // then.
    const VertexXY16i* pVertices = nullptr;
    const uint16_t*    pIndices = nullptr;
    int                maskMode = -1, level = 0;

    bool      GetRenderCaps(RenderCaps*) override { return true; }
    GTexture* CreateTexture() override { return nullptr; }
    // Maps stage coordinates to clip space with y turned over. For a width of 640 the scale is
    // 2/640, so x = 0 becomes -1 and x = 640 becomes 1. The fixed offsets hold for a display
    // rectangle that starts at zero.
    void      BeginDisplay(GColor, const GViewport&, float x0, float x1, float y0, float y1) override
    {
        viewport.SetIdentity();
        viewport.M_[0][0] = 2.0f / (x1 - x0);
        viewport.M_[1][1] = -2.0f / (y1 - y0);
        viewport.M_[0][2] = -1.0f;
        viewport.M_[1][2] = 1.0f;
    }
    void EndDisplay() override {}
    void SetMatrix(const GMatrix2D& m) override { matrix = m; }
    void SetUserMatrix(const GMatrix2D&) override {}
    void SetCxform(const Cxform&) override {}
    void PushBlendMode(BlendType) override {}
    void PopBlendMode() override {}
    void SetVertexData(const void* p, int, VertexFormat, CacheProvider*) override { pVertices = static_cast<const VertexXY16i*>(p); }
    void SetIndexData(const void* p, int, IndexFormat, CacheProvider*) override { pIndices = static_cast<const uint16_t*>(p); }
    void ReleaseCachedData(CachedData*, CachedDataType) override {}
    void DrawIndexedTriList(int base, int, int start, int triangles) override
    {
        // The shape's own matrix applies first, then the stage mapping. The indices are resolved
        // here too, so the recording needs neither matrices nor an index buffer when it is
        // replayed.
        GMatrix2D m = viewport * matrix;
        // The first vertex is taken from the positions stored so far, so the batch has to be made
        // before the loop below appends its own.
        Batch     batch = {color.GetRed() / 255.0f, color.GetGreen() / 255.0f, color.GetBlue() / 255.0f, color.GetAlpha() / 255.0f,
                       (int)(positions.size() / 2), 3 * triangles, maskMode, level};
        for (int i = 0; i < 3 * triangles; ++i)
        {
            const VertexXY16i& v = pVertices[base + pIndices[start + i]];
            GPointF            p = m.Transform((float)v.x, (float)v.y);
            positions.push_back(p.x);
            positions.push_back(p.y);
        }
        batches.push_back(batch);
    }
    void DrawLineStrip(int, int) override {}
    void LineStyleDisable() override {}
    void LineStyleColor(GColor) override {}
    void FillStyleDisable() override {}
    void FillStyleColor(GColor c) override { color = c; }
    void FillStyleBitmap(const FillTexture*) override {}
    void FillStyleGouraud(GouraudFillType, const FillTexture*, const FillTexture*, const FillTexture*) override {}
    void DrawBitmaps(BitmapDesc*, int, int, int, const GTexture*, const GMatrix2D&, CacheProvider*) override {}
    // Until EndSubmitMask, draws are recorded as mask shapes of this mode instead of visible ones.
    void BeginSubmitMask(SubmitMaskMode mode) override { maskMode = (int)mode; }
    void EndSubmitMask() override
    {
        // Clear starts a fresh mask at level 1, increment goes one deeper and decrement comes
        // back, so a nested mask runs 1, 2, 1. Later visible batches carry the level as the
        // stencil value they must match.
        level = maskMode == Mask_Clear ? 1 : (maskMode == Mask_Increment ? level + 1 : level - 1);
        maskMode = -1;
    }
    void DisableMask() override { level = 0; }
    void GetRenderStats(Stats*, bool) override {}
    void ReleaseResources() override {}
};

GXRenderModeObj           s_Mode;
GPtr<PlatformGFXRenderer> s_pBackEnd;
GPtr<GFxMovieView>        s_pMenu;
// A plain pointer to the object that main's pCapture keeps alive; PlainFrame reads the batches
// through it.
CaptureRenderer*          s_pCapture = nullptr;
GLuint                    s_Program = 0, s_Vao = 0, s_Vbo = 0, s_Framebuffer = 0, s_Color = 0, s_Stencil = 0;
GLuint                    s_DisplayFramebuffer = 0, s_Display = 0;
GLint                     s_ColorLocation = -1;

// Identifies the display copy: StandInFrame copies to this address and main reads the picture back
// by it. Sixteen bytes are far too few to hold the picture.
uint8_t s_Xfb[16];

void StandInFrame()
{
    // One step of 1/30 s matches the movie's rate of 30. The movie has a single frame, so the
    // picture stays the same from step to step.
    s_pMenu->Advance(1.0f / 30.0f, 0);
    s_pMenu->Display();
    // GX_TRUE clears the drawing buffer after the copy, which PlainFrame matches with its own
    // clear after the blit.
    GXCopyDisp(s_Xfb, GX_TRUE);
    GXDrawDone();
    // The plain frame ends waiting for the rasterizer; so does this one, whatever the draw-done waits for.
    glFinish();
}

void PlainFrame()
{
    glBindFramebuffer(GL_FRAMEBUFFER, s_Framebuffer);
    glViewport(0, 0, 640, 480);
    // The stand-in's frame leaves its own GL state behind (its scissor clipped this frame's top rows).
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_COLOR_LOGIC_OP);
    // The stencil write mask also limits glClear, so the bits are opened here for both the clears
    // and the counting below.
    glStencilMask(0xFF);
    glDepthMask(GL_FALSE);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(s_Program);
    glBindVertexArray(s_Vao);
    // No batch yields this value, so the first one sets its state whatever the last frame left
    // behind.
    int state = -2;
    for (const CaptureRenderer::Batch& b : s_pCapture->batches)
    {
        // Mask modes are moved up by 1000 to keep them apart from mask levels. Neighbouring
        // batches with the same value skip the state changes.
        int wanted = b.maskMode >= 0 ? 1000 + b.maskMode : b.level;
        if (wanted != state)
        {
            // Sits inside the state change, so a mask made of several neighbouring batches is
            // cleared once, before its first shape, and not again between them.
            if (b.maskMode == GRenderer::Mask_Clear)
                glClear(GL_STENCIL_BUFFER_BIT);
            if (b.maskMode >= 0)
            {
                // Mask shapes write to the stencil and leave the picture alone.
                glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
                glEnable(GL_STENCIL_TEST);
                glStencilFunc(GL_ALWAYS, 0, 0xFF);
                // Counts nesting: inside a first mask the stencil holds 1, and where a nested mask
                // covers it too, 2. A batch at level 2 then passes the equality test just where
                // both overlap.
                glStencilOp(GL_KEEP, GL_KEEP, b.maskMode == GRenderer::Mask_Decrement ? GL_DECR : GL_INCR);
            }
            else
            {
                glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
                if (b.level > 0)
                {
                    glEnable(GL_STENCIL_TEST);
                    glStencilFunc(GL_EQUAL, b.level, 0xFF);
                    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
                }
                else
                    glDisable(GL_STENCIL_TEST);
            }
            state = wanted;
        }
        glUniform4f(s_ColorLocation, b.r, b.g, b.b, b.a);
        glDrawArrays(GL_TRIANGLES, b.first, b.count);
    }
    glDisable(GL_STENCIL_TEST);
    // glClear obeys the colour mask, so a frame that ended on a mask shape would otherwise leave
    // the colour buffer uncleared below.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, s_Framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_DisplayFramebuffer);
    // The picture is copied out before the drawing buffer is cleared for the next frame. main's
    // pixel check therefore reads the display framebuffer and not this one.
    glBlitFramebuffer(0, 0, 640, 480, 0, 0, 640, 480, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, s_Framebuffer);
    glClear(GL_COLOR_BUFFER_BIT);
    // Waits for the drawing itself; without it the timing would cover little more than handing
    // over the commands.
    glFinish();
}

void BM_FlashBackEnd(benchmark::State& state)
{
    for (auto _ : state)
        StandInFrame();
}

void BM_PlainGL(benchmark::State& state)
{
    for (auto _ : state)
        PlainFrame();
}

// Wall time: most of either frame is spent on the rasterizer's threads, which the process's CPU
// time of the calling thread does not see.
BENCHMARK(BM_FlashBackEnd)->Unit(benchmark::kMillisecond)->MinTime(BenchMinTime(2.0))->UseRealTime();
BENCHMARK(BM_PlainGL)->Unit(benchmark::kMillisecond)->MinTime(BenchMinTime(2.0))->UseRealTime();

// A check beside the runs: frames of both kinds taken in turn, the median of the pairs' wall-time ratios.
void BM_FlashOverPlain(benchmark::State& state)
{
    // Uses the monotonic wall clock, since work on the rasterizer's threads would be missing from
    // a clock that follows the calling thread alone. main reads the result as the counter named
    // ratio.
    InterleavedRatio(state, 1, StandInFrame, PlainFrame, CLOCK_MONOTONIC);
}
BENCHMARK(BM_FlashOverPlain)->Unit(benchmark::kMillisecond)->MinTime(BenchMinTime(1.0));

GLuint FlashCompile(GLenum type, const char* pSource)
{
    GLuint shader = glCreateShader(type);
    // A null length array tells GL that the source ends at its terminating zero.
    glShaderSource(shader, 1, &pSource, nullptr);
    glCompileShader(shader);
    return shader;
}
} // namespace

int main(int argc, char** argv)
{
    HostGetOptions()->headless = 1;
    static uint8_t s_Fifo[256];
    GXInit(s_Fifo, sizeof(s_Fifo));
    if (!GXHostIsReady())
    {
        fprintf(stderr, "FlashBench: no GL context\n");
        return 1;
    }
    GXSetPixelFmt(GX_PF_RGBA6_Z24, GX_ZC_LINEAR);
    // Static, so the fields not set here are zero, and the object is still there for the back end,
    // which is given its address.
    s_Mode.fbWidth = 640;
    s_Mode.efbHeight = 480;
    s_Mode.xfbHeight = 480;
    PlatformGFXRendererBase::InitShaders();
    s_pBackEnd = PlatformGFXRenderer::CreateRenderer();
    s_pBackEnd->SetDependentVideoMode(&s_Mode, 0, 0);

    std::vector<unsigned char> swf;
    std::string                error;
    if (!GFxWriteMovie(FlashBenchMenu(), true, &swf, &error))
    {
        fprintf(stderr, "FlashBench: %s\n", error.c_str());
        return 1;
    }
    GPtr<GFxRenderConfig> pConfig = new GFxRenderConfig(s_pBackEnd);
    GPtr<GFxMovieDef>     pDef = GFxParseMovie(swf.data(), swf.size(), "menu.swf", nullptr, pConfig, &error);
    if (pDef == nullptr)
    {
        fprintf(stderr, "FlashBench: %s\n", error.c_str());
        return 1;
    }
    s_pMenu = pDef->CreateInstance(true);
    s_pMenu->SetViewport(GViewport(640, 480, 0, 0, 640, 480));

    // The same frame, captured for the plain path.
    GPtr<CaptureRenderer> pCapture = new CaptureRenderer;
    s_pCapture = pCapture;
    // The same movie bytes are parsed a second time with the capturing renderer, so the recorded
    // triangles come from the very movie that the back end plays.
    GPtr<GFxRenderConfig> pCaptureConfig = new GFxRenderConfig(pCapture);
    GPtr<GFxMovieDef>     pCaptureDef = GFxParseMovie(swf.data(), swf.size(), "menu.swf", nullptr, pCaptureConfig, &error);
    GPtr<GFxMovieView>    pCaptureView = pCaptureDef->CreateInstance(true);
    // Displayed once and not advanced: this single recording is what PlainFrame draws again in
    // each of its frames.
    pCaptureView->Display();

    // Positions were already brought to clip space during capture, so the vertex shader passes
    // them through unchanged.
    const char* pVertex = "#version 330 core\nlayout(location = 0) in vec2 a_Pos;\nvoid main() { gl_Position = vec4(a_Pos, 0.0, 1.0); }\n";
    const char* pFragment = "#version 330 core\nuniform vec4 u_Color; out vec4 o_Color;\nvoid main() { o_Color = u_Color; }\n";
    s_Program = glCreateProgram();
    glAttachShader(s_Program, FlashCompile(GL_VERTEX_SHADER, pVertex));
    glAttachShader(s_Program, FlashCompile(GL_FRAGMENT_SHADER, pFragment));
    glLinkProgram(s_Program);
    s_ColorLocation = glGetUniformLocation(s_Program, "u_Color");
    glGenVertexArrays(1, &s_Vao);
    glBindVertexArray(s_Vao);
    glGenBuffers(1, &s_Vbo);
    glBindBuffer(GL_ARRAY_BUFFER, s_Vbo);
    // Uploaded once, after the capture is complete; the batches refer to this buffer by vertex
    // number. The stride of 8 below is two floats.
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(pCapture->positions.size() * sizeof(float)), pCapture->positions.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 8, (void*)0);
    glGenTextures(1, &s_Color);
    glBindTexture(GL_TEXTURE_2D, s_Color);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 640, 480, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenRenderbuffers(1, &s_Stencil);
    glBindRenderbuffer(GL_RENDERBUFFER, s_Stencil);
    // The stencil half of this buffer carries the masks; PlainFrame switches the depth test off.
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, 640, 480);
    glGenFramebuffers(1, &s_Framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, s_Framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_Color, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, s_Stencil);
    // A second colour target to receive the finished frame, so the plain path also pays for a copy
    // to display.
    glGenTextures(1, &s_Display);
    glBindTexture(GL_TEXTURE_2D, s_Display);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 640, 480, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &s_DisplayFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, s_DisplayFramebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_Display, 0);

    unsigned    batchesBefore = s_pBackEnd->GetNumBatches();
    GXHostStats gxBefore, gxAfter;
    // The counters are read on both sides of one frame, and the differences printed below belong
    // to that frame alone.
    GXHostGetStats(&gxBefore);
    StandInFrame();
    GXHostGetStats(&gxAfter);
    GRenderer::Stats stats;
    s_pBackEnd->GetRenderStats(&stats, true);
    int masks = 0;
    for (const CaptureRenderer::Batch& b : pCapture->batches)
        masks += b.maskMode >= 0 ? 1 : 0;
    printf("menu frame: %u triangles in %u batches through the back end (%u GX batches, %u GL draws), plain GL %zu draw "
           "calls of which %d mask shapes\n",
           stats.Triangles, stats.Primitives, s_pBackEnd->GetNumBatches() - batchesBefore, gxAfter.draws - gxBefore.draws,
           pCapture->batches.size(), masks);

    // Both paths draw the same picture: as many pixels covered (the stand-in's colours are 6 bits).
    PlainFrame();
    std::vector<uint8_t> standIn, plainPixels(640 * 480 * 4);
    int                  width = 0, height = 0;
    GXHostReadFrameBuffer(s_Xfb, &standIn, &width, &height);
    glBindFramebuffer(GL_FRAMEBUFFER, s_DisplayFramebuffer);
    glReadPixels(0, 0, 640, 480, GL_RGBA, GL_UNSIGNED_BYTE, plainPixels.data());
    auto covered = [](const std::vector<uint8_t>& rgba) {
        size_t n = 0;
        // A pixel counts as covered when its colour channels, OR-ed together, exceed 8, so
        // near-black is treated as background: 4, 2 and 1 give 7 and are left out.
        for (size_t i = 0; i + 3 < rgba.size(); i += 4)
            n += (rgba[i] | rgba[i + 1] | rgba[i + 2]) > 8 ? 1 : 0;
        return n;
    };
    // Pixel by pixel: plain GL's rows come bottom first, the stand-in's top first.
    size_t differing = 0;
    for (int y = 0; y < 480 && y < height; ++y)
        for (int x = 0; x < 640 && x < width; ++x)
        {
            const uint8_t* a = &standIn[((size_t)y * width + x) * 4];
            const uint8_t* b = &plainPixels[((size_t)(479 - y) * 640 + x) * 4];
            int worst = 0;
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, abs((int)a[c] - (int)b[c]));
            // A step of a 6-bit channel is about 4 on the 0 to 255 scale, so a difference of about
            // two steps is tolerated. Alpha is not compared.
            differing += worst > 8 ? 1 : 0;
        }
    printf("pixels covered: stand-in %zu, plain GL %zu; pixels that differ by more than 8: %zu\n", covered(standIn),
           covered(plainPixels), differing);

    benchmark::Initialize(&argc, argv);
    // The repetitions' median where they are reported, as the JSON holds it.
    CpuTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Either benchmark can be left out by a command-line filter, so both entries are checked
    // before the lookup and the division.
    if (reporter.realMilliseconds.count("BM_FlashBackEnd") != 0 && reporter.realMilliseconds.count("BM_PlainGL") != 0)
    {
        double a = reporter.realMilliseconds["BM_FlashBackEnd"], b = reporter.realMilliseconds["BM_PlainGL"];
        printf("menu frame (median wall time of the runs): Flash back end %.3f ms, plain GL %.3f ms, ratio %.2f (goal <= 2)\n",
               a, b, a / b);
    }
    double interleaved = reporter.Counter("BM_FlashOverPlain", "ratio");
    if (interleaved > 0.0)
        printf("menu frame: Flash back end / plain GL interleaved ratio %.2f (median of interleaved frames, a check beside the runs)\n",
               interleaved);
    else
        printf("no result for BM_FlashOverPlain\n");
    // Lets go of the movie view while its definition and render configuration, locals of main,
    // still exist. Left to static destruction, it would be released after them.
    s_pMenu = nullptr;
    return 0;
}
