// Feeds arbitrary bytes to the Flash stand-in as an SWF file; a movie that reads is made, played a
// few frames with its actions bounded, and drawn to a renderer that only counts.
#include "Host/GFx/GFxPlayer.h"

#include "FuzzSupport.h"

#include <stddef.h>
#include <stdint.h>

namespace
{
// Accepts every call the player makes without keeping anything it is handed, so vertex, index and
// bitmap pointers are never followed here. Only the start and end of a display and indexed
// triangle lists raise the count.
class CountingRenderer : public GRenderer
{
public:
    unsigned calls = 0;
    // Reports success but leaves the caller's structure untouched.
    bool      GetRenderCaps(RenderCaps*) override { return true; }
    // No texture is ever supplied, so drawing has to cope with a null one.
    GTexture* CreateTexture() override { return nullptr; }
    void      BeginDisplay(GColor, const GViewport&, float, float, float, float) override { ++calls; }
    void      EndDisplay() override { ++calls; }
    void      SetMatrix(const GMatrix2D&) override {}
    void      SetUserMatrix(const GMatrix2D&) override {}
    void      SetCxform(const Cxform&) override {}
    void      PushBlendMode(BlendType) override {}
    void      PopBlendMode() override {}
    void      SetVertexData(const void*, int, VertexFormat, CacheProvider*) override {}
    void      SetIndexData(const void*, int, IndexFormat, CacheProvider*) override {}
    void      ReleaseCachedData(CachedData*, CachedDataType) override {}
    void      DrawIndexedTriList(int, int, int, int) override { ++calls; }
    void      DrawLineStrip(int, int) override {}
    void      LineStyleDisable() override {}
    void      LineStyleColor(GColor) override {}
    void      FillStyleDisable() override {}
    void      FillStyleColor(GColor) override {}
    void      FillStyleBitmap(const FillTexture*) override {}
    void      FillStyleGouraud(GouraudFillType, const FillTexture*, const FillTexture*, const FillTexture*) override {}
    void      DrawBitmaps(BitmapDesc*, int, int, int, const GTexture*, const GMatrix2D&, CacheProvider*) override {}
    void      BeginSubmitMask(SubmitMaskMode) override {}
    void      EndSubmitMask() override {}
    void      DisableMask() override {}
    void      GetRenderStats(Stats*, bool) override {}
    void      ReleaseResources() override {}
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzRun           run;
    // The declaration order matters: locals are destroyed in reverse, so the view and the
    // definition let go of their references before the configuration and the renderer do.
    GPtr<CountingRenderer> pRenderer = new CountingRenderer;
    GPtr<GFxRenderConfig>  pConfig = new GFxRenderConfig(pRenderer);
    std::string            error;
    // The parser gets the raw bytes and their size directly, with no stream between; a null result
    // means there is no movie to play.
    GPtr<GFxMovieDef>      pDef = GFxParseMovie(data, size, "fuzz.swf", nullptr, pConfig, &error);
    if (pDef != nullptr)
    {
        GPtr<GFxMovieView> pView = pDef->CreateInstance(true);
        // Sent before the advance, so whatever the key triggers can still affect the frames played
        // and drawn next.
        pView->HandleEvent(GFxKeyEvent(GFxEvent::KeyDown, GFxKey::W, 'w'));
        // A whole second is a long step, 24 frames at 24 per second, so the second argument limits
        // the catching up.
        pView->Advance(1.0f, 4);
        pView->Display();
    }
    return 0;
}
