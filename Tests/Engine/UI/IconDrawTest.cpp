// Icons drawn through their material and the icon shader onto the headless frame buffer.
#include "Tests/Engine/UI/FontTestSupport.h"
#include "Tests/Engine/Render/MaterialFileWriter.h"
#include "Tests/Engine/Render/HeadlessRenderer.h"
#include "Tests/Host/WiiSDK/GXPictureTest.h"

#include "Engine/Data/AssetHandle.h"
#include "Engine/Core/Core.h"
#include "Engine/UI/ImageIcon.h"
#include "Engine/IO/MemoryInputStream.h"
#include "Engine/Render/Renderer.h"
#include "Engine/Core/ShortRect.h"
#include "Engine/Render/WiiVertexManager.h"

#include <string>
#include <vector>

using namespace MaterialFiles;

namespace
{
// Prepares a black frame buffer, a full-size viewport and a loaded colour material, so that a test
// only has to draw an icon and probe pixels.
class IconDrawTest : public GXPictureTest
{
protected:
    void SetUp() override
    {
        // The icons take the back buffer's size from the engine's renderer.
        m_Renderer.Use();
        GXPictureTest::SetUp();
        // Black is what the probes outside an icon expect to read.
        Quad(0, 0, 640, 456, GXColor{0, 0, 0, 255});
        WiiVertexManager::Instance()->InvalidateVertexFormats();
        // The UI stage draws over the full back buffer.
        ShortRect rect;
        Core::GetRenderer()->GetBackBufferRect(&rect);
        // The size comes from the renderer's back buffer, which is why the renderer has to be in
        // use before this point.
        GXSetViewport(0.0f, 0.0f, (float)rect.m_Right, (float)rect.m_Bottom, 0.0f, 1.0f);

        std::vector<uint8_t> bytes = Write(IconColourMaterial());
        MemoryInputStream    stream;
        fonttest::FillStream(stream, std::string(bytes.begin(), bytes.end()));
        m_Material.SetName("IconColour");
        ASSERT_EQ(1, m_Material.Load(&stream));
        m_MaterialHandle.SetType(MaterialAsset::Type.Id);
        // The handle refers to the fixture's own material, so TearDown clears it before unloading
        // that material.
        m_MaterialHandle.SetAsset(&m_Material);
    }
    // Goes from user to used: the handle lets go before the material is unloaded, and the renderer
    // is released last.
    void TearDown() override
    {
        WiiVertexManager::Instance()->Done();
        WiiVertexManager::Instance()->InvalidateVertexFormats();
        m_MaterialHandle.SetAsset(nullptr);
        m_Material.Unload();
        m_Renderer.Release();
    }

    HeadlessRenderer m_Renderer;
    MaterialAsset    m_Material;
    AssetHandle      m_MaterialHandle;
};
} // namespace

// Also the first icon the shader draws in the run: its scale and offset must already be in place.
TEST_F(IconDrawTest, AnImageIconCoversItsPixelsInItsColour)
{
    ImageIcon icon;
    icon.Create(&m_MaterialHandle);
    icon.SetDimensions(100.0f, 50.0f);
    icon.SetPosition(20.0f, 30.0f);
    // The colour is packed as alpha, red, green, blue, so 0xFFFF8000 is opaque 255, 128, 0.
    icon.SetColor(0xFFFF8000u);
    icon.Update();
    icon.PerformRenderEvent(nullptr);
    // Fetches the frame buffer once drawing is done; the pixel checks below work on what was read.
    ReadEfb();

    struct Probe
    {
        int  x, y;
        bool inside;
    };
    // The icon covers x from 20 to 119 and y from 30 to 79. Its far edges, 20 + 100 = 120 and 30 +
    // 50 = 80, already lie outside, so an error of one pixel on any side fails a probe.
    const Probe probes[] = {
        {20, 30, true}, {119, 30, true}, {20, 79, true}, {119, 79, true}, {70, 55, true},
        {19, 30, false}, {120, 30, false}, {20, 29, false}, {20, 80, false}, {300, 200, false},
    };
    for (const Probe& p : probes)
    {
        if (p.inside)
            ExpectPixel(p.x, p.y, 255, 128, 0);
        else
            ExpectPixel(p.x, p.y, 0, 0, 0);
    }
}

namespace
{
struct Probe
{
    int  x, y;
    bool inside;
};
} // namespace

// Turned and scaled about the centre (70, 55) of a 100 x 50 icon at (20, 30).
class TurnedIconDrawTest : public IconDrawTest
{
protected:
    // Draws one green icon with the given scale and angle, then checks each probe for green inside
    // and the black background outside.
    void DrawAndProbe(float scale, float angle, const std::vector<Probe>& probes)
    {
        ImageIcon icon;
        icon.Create(&m_MaterialHandle);
        icon.SetDimensions(100.0f, 50.0f);
        icon.SetPosition(20.0f, 30.0f);
        icon.SetColor(0xFF00FF00u);
        icon.SetScale(scale);
        icon.SetAngle(angle);
        // The setters only record their values; without this call the scale and angle would not
        // reach the transform that is drawn.
        icon.Update();
        icon.PerformRenderEvent(nullptr);
        ReadEfb();
        for (const Probe& p : probes)
        {
            SCOPED_TRACE(testing::Message() << "at " << p.x << "," << p.y);
            if (p.inside)
                ExpectPixel(p.x, p.y, 0, 255, 0);
            else
                ExpectPixel(p.x, p.y, 0, 0, 0);
        }
    }
};

TEST_F(TurnedIconDrawTest, ScaleTwoDoublesTheIconAboutItsCentre)
{
    // The half sizes 50 and 25 become 100 and 50, so the icon spans x from -30 to 170 and y from 5
    // to 105. The part left of the screen is cut off, so the left edge has no probe.
    DrawAndProbe(2.0f, 0.0f, {{25, 10, true}, {165, 100, true}, {70, 55, true}, {175, 55, false}, {70, 110, false}, {70, 0, false}});
}

TEST_F(TurnedIconDrawTest, AQuarterTurnStandsTheIconUpright)
{
    // A quarter turn swaps the half sizes: x now runs from 45 to 95 and y from 5 to 105. The old
    // top-left corner (20, 30) must therefore be black.
    DrawAndProbe(1.0f, 1.5707964f, {{70, 10, true}, {70, 100, true}, {50, 55, true}, {40, 55, false}, {100, 55, false}, {20, 30, false}});
}
