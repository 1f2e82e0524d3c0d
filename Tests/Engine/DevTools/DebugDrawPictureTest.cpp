// Debug shapes, stroke text and an overlay page drawn onto the headless frame buffer and compared
// with their reference pictures.
#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Tests/Engine/Render/MaterialFileWriter.h"
#include "Tests/Engine/UI/IconTestSupport.h"
#include "Tests/Engine/Render/HeadlessRenderer.h"
#include "Tests/Host/WiiSDK/GXPictureTest.h"

#include "Engine/Core/Core.h"
#include "Engine/Core/ShortRect.h"
#include "Engine/Data/AssetHandle.h"
#include "Engine/Data/Registry.h"
#include "Engine/Data/RegistryHandle.h"
#include "Engine/DevTools/DebugOverlay.h"
#include "Engine/DevTools/WiiDebugGraphics.h"
#include "Engine/IO/MemoryInputStream.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Math/Volume.h"
#include "Engine/Render/MaterialAsset.h"
#include "Engine/Render/Renderer.h"
#include "Engine/Render/WiiVertexManager.h"

#include <string.h>

#include <memory>
#include <string>
#include <vector>

using namespace MaterialFiles;

namespace
{
// GX orthographic form over -1..1 in x and y, eye depths 0..1000.
Matrix4x4 Ortho()
{
    Matrix4x4 p;
    memset(p.matrix, 0, sizeof(p.matrix));
    p.matrix[0][0] = 1.0f;
    p.matrix[1][1] = 1.0f;
    // Clip depth becomes -z / 1000 - 1, so an eye z of 0 gives -1 and an eye z of -1000 gives 0,
    // the two ends of the GX depth range.
    p.matrix[2][2] = -1.0f / 1000.0f;
    p.matrix[2][3] = -1.0f;
    p.matrix[3][3] = 1.0f;
    return p;
}

// Draws debug lines through a material built in memory, so neither a database nor a material on
// disc is needed. A test adds shapes to the graphics object, calls Draw once and then looks at the
// frame buffer.
class DebugGraphicsPictureTest : public GXPictureTest
{
protected:
    void SetUp() override
    {
        GXPictureTest::SetUp();
        // Paints the frame black first, so that what an earlier test left there cannot show
        // through.
        Quad(0, 0, 640, 456, GXColor{0, 0, 0, 255});
        // The background quad is not drawn through the manager, so the vertex formats it remembers
        // may no longer match the hardware state.
        m_pManager->InvalidateVertexFormats();
        Matrix identity;
        identity.SetIdentity();
        m_pManager->SetFrameCamera(identity, Ortho(), GX_ORTHOGRAPHIC);

        MaterialFile file;
        file.shader = "DebugGraphics";
        // Without a depth test, shapes that overlap are layered in the order in which they are
        // drawn.
        file.blend.renderStates.zEnable = 0;
        file.blend.numChans = 1;
        // Colour and alpha come from the vertices, which is how the value given to SetColor
        // reaches the screen.
        file.blend.channel[0].inputReg[1] = GX_SRC_VTX;
        file.blend.alphaChannel[0].inputReg[1] = GX_SRC_VTX;
        file.AddPassColorStage();
        {
            // The capture lasts only for the load, so reports raised later, while drawing, are not
            // swallowed.
            AssertCapture capture;
            ASSERT_EQ(1, LoadAsset(m_Material, Write(file), "DebugGraphics"));
        }
        m_MaterialHandle.SetType(MaterialAsset::Type.Id);
        m_MaterialHandle.SetAsset(&m_Material);

        // Made without a database; the material is handed over.
        Database* pSaved = Core::GetDatabase();
        Core::SetDatabase(nullptr);
        m_pGraphics.reset(new WiiDebugGraphics);
        // The global database is put back as soon as the constructor has run, since the rest of
        // the process shares it.
        Core::SetDatabase(pSaved);
        m_pGraphics->SetMaterial(&m_MaterialHandle);
    }
    void TearDown() override
    {
        // Taken down from user to used: the graphics object that points at the handle, then the
        // handle's link to the asset, then the asset's own data.
        m_pGraphics.reset();
        m_pManager->Done();
        m_pManager->InvalidateVertexFormats();
        m_MaterialHandle.SetAsset(nullptr);
        m_Material.Unload();
    }

    // The frame's lines reach the screen after the swap of the render set-up.
    void Draw()
    {
        m_pGraphics->SetupRenderEvent();
        m_pGraphics->PerformRenderEvent();
        // Drawing also empties the buffer, so lines of one frame are not drawn again in the next.
        EXPECT_EQ(0, m_pGraphics->GetRenderGraphics().m_CurrentVertexIndex);
    }

    static Matrix At(float x, float y, float z = 10.0f)
    {
        Matrix m;
        m.SetIdentity();
        m.SetTranslation(Vector(x, y, z));
        return m;
    }

    WiiVertexManager*                 m_pManager = WiiVertexManager::Instance();
    MaterialAsset                     m_Material;
    AssetHandle                       m_MaterialHandle;
    std::unique_ptr<WiiDebugGraphics> m_pGraphics;
};
}  // namespace

TEST_F(DebugGraphicsPictureTest, AFrameWithoutLinesDrawsNothing)
{
    Draw();
    // The pixel read below is the centre of the 640 by 456 frame, which must keep the black of
    // SetUp.
    ReadEfb();
    ExpectPixel(320, 228, 0, 0, 0);
}

TEST_F(DebugGraphicsPictureTest, Shapes)
{
    // The shapes are laid out in two rows of four within the -1..1 view, far enough apart to be
    // told from each other. Moving or resizing one changes the picture that is compared.
    DebugGraphics& g = *m_pGraphics;
    Vector         center(-0.7f, 0.6f, 10.0f), up(0.0f, 0.0f, 1.0f);
    g.SetColor(0xFFFFFF00u);
    g.RenderCircle(&center, 0.2f, &up, 24);

    Matrix turned;
    Math::RotationZ(&turned, 0.4f);
    // The translation is set after the rotation, so the box turns about its own centre and not
    // about the middle of the screen.
    turned.SetTranslation(Vector(-0.2f, 0.6f, 10.0f));
    Vector boxCenter(0.0f, 0.0f, 0.0f), half(0.15f, 0.1f, 0.1f);
    g.SetColor(0xFF00FFFFu);
    g.RenderBox(&boxCenter, &half, &turned);

    Matrix axes = At(0.3f, 0.5f);
    g.RenderMatrix(&axes, 0.25f);

    g.SetColor(0xFFFF00FFu);
    Vector sphere(0.7f, 0.6f, 10.0f);
    g.RenderSphere(&sphere, 0.2f, 8);

    Matrix coneFrame;
    Math::RotationX(&coneFrame, -0.6f);
    coneFrame.SetTranslation(Vector(-0.7f, -0.5f, 10.0f));
    g.SetColor(0xFFFF8000u);
    g.RenderCone(0.1f, 0.35f, 0.5f, 12, coneFrame);

    Volume capsule;
    capsule.SetShape(ShapeType_Capsule);
    capsule.SetDimensions(Vector(0.2f, 0.3f, 0.2f));
    g.SetColor(0xFF80FF80u);
    g.RenderVolume(capsule, At(-0.1f, -0.4f));

    g.SetColor(0xFFFFFFFFu);
    g.RenderSquare(0.35f, 0.25f, true, At(0.3f, -0.4f));
    Vector marker(0.75f, -0.4f, 10.0f);
    g.SetColor(0xFFFF4040u);
    g.RenderMarker(&marker, 0.2f);
    Draw();
    ExpectPicture("DebugShapes");
}

TEST_F(DebugGraphicsPictureTest, StrokeText)
{
    DebugGraphics& g = *m_pGraphics;
    Vector         right(1.0f, 0.0f, 0.0f), up(0.0f, 1.0f, 0.0f);
    // The last line ends with a control character and a byte above 127. Neither is printable
    // ASCII, so the picture also fixes what is drawn for such input.
    const char*    kLines[] = {"ABCDEFGHIJKLM", "NOPQRSTUVWXYZ", "0123456789 % .,:;", "!\"#$&'()*+-/<=>?",
                               "@[\\]^_`{|}~ \x01\xE9"};
    g.SetColor(0xFF40FF40u);
    for (int i = 0; i < 5; ++i)
    {
        // Rows are 0.33 apart, at y = 0.7, 0.37, 0.04, -0.29 and -0.62, which leaves room between
        // letters 0.12 high.
        Vector pen(-0.95f, 0.7f - 0.33f * (float)i, 10.0f);
        g.RenderLabel(&pen, kLines[i], 0.12f, nullptr, &up, &right);
    }
    Draw();
    ExpectPicture("DebugStrokeText");
}

namespace
{
// The overlay over the engine's renderer, its text in blocks of colour: the font's glyph quads drawn
// through a flat icon material.
class DebugOverlayPictureTest : public GXPictureTest
{
protected:
    void SetUp() override
    {
        // The renderer has to be in place first, because the back buffer size is asked of it
        // below.
        m_Renderer.Use();
        GXPictureTest::SetUp();
        Quad(0, 0, 640, 456, GXColor{0, 0, 0, 255});
        WiiVertexManager::Instance()->InvalidateVertexFormats();
        ShortRect rect;
        Core::GetRenderer()->GetBackBufferRect(&rect);
        GXSetViewport(0.0f, 0.0f, (float)rect.m_Right, (float)rect.m_Bottom, 0.0f, 1.0f);

        Thread::SetMainThreadId(Thread::GetCurrentThreadId());
        IconTesting::RegisterIconAssetTypes();
        // The overlay finds its assets through the global database, so the fixture's own one
        // stands in for it until TearDown.
        m_pSavedDatabase = Core::GetDatabase();
        Core::SetDatabase(&m_Database);
        MaterialAsset* pMaterial = new MaterialAsset();
        {
            AssertCapture capture;
            ASSERT_EQ(1, LoadAsset(*pMaterial, Write(IconColourMaterial()), "OverlayFont"));
        }
        m_Database.AddDynamicAsset("OverlayFont", IconTesting::MakeTestFont());
        // The font and its material share one name. Handles are told apart by type as well, which
        // is why TearDown looks the name up twice.
        m_Database.AddDynamicAsset("OverlayFont", pMaterial);
        // Added assets are only queued, so they must be bound before a test makes its overlay.
        IconTesting::BindDynamicAssets(m_Database);
        m_pFontSetting = Registry::Instance()->AllocHandle("Debug\\Console", "Font");
        m_pFontSetting->SetValue("OverlayFont");
        m_pShowPages = Registry::Instance()->GetHandle("Debug", "ShowDebugPages", 1);
    }
    void TearDown() override
    {
        // The setting is shared by the process, and the test for hidden pages relies on finding it
        // off.
        m_pShowPages->SetValue(false);
        Registry::Instance()->FreeHandle(m_pFontSetting);
        // The lists may still point at the overlay, which was local to the test and is gone by
        // now, so they are emptied without being drawn.
        Core::GetRenderer()->ClearRenderLists();
        WiiVertexManager::Instance()->Done();
        WiiVertexManager::Instance()->InvalidateVertexFormats();
        // The assets are unloaded while the fixture's database is still the global one, and the
        // renderer is released last.
        m_Database.UnloadDynamicAsset(m_Database.GetAssetHandle("OverlayFont", FontAsset::Type.Id, 0));
        m_Database.UnloadDynamicAsset(m_Database.GetAssetHandle("OverlayFont", MaterialAsset::Type.Id, 0));
        Core::SetDatabase(m_pSavedDatabase);
        m_Renderer.Release();
    }

    // What the interface stage would draw this frame.
    void DrawInterfaceStage()
    {
        Renderer* pRenderer = Core::GetRenderer();
        // Runs the queued draws in list order, each with the material it was queued with, then
        // empties the lists so that the next frame starts afresh.
        const ContainerList<Renderer::RenderEventDesc>& list = pRenderer->GetRenderList(Renderer::RenderStage_UI);
        for (int i = 0; i < list.GetSize(); ++i)
            list[i].pRenderable->PerformRenderEvent(list[i].pMaterial);
        pRenderer->ClearRenderLists();
    }

    HeadlessRenderer m_Renderer;
    Database        m_Database;
    Database*       m_pSavedDatabase = nullptr;
    RegistryHandle* m_pFontSetting = nullptr;
    RegistryHandle* m_pShowPages = nullptr;
};
}  // namespace

TEST_F(DebugOverlayPictureTest, APageShowsItsTitleAndTheLinesWrittenThisFrame)
{
    m_pShowPages->SetValue(true);
    std::unique_ptr<DebugOverlay> overlay(new DebugOverlay);
    DebugOverlay*                 pOverlay = overlay.get();
    pOverlay->AddPage("CC");
    pOverlay->AddPage("BAC");
    // Pages are numbered in the order they were added, so "BAC" is page 1.
    const int first = 1;
    pOverlay->ShowNextPage(1);
    // The chosen page becomes the active one only at set-up. Without this extra frame "BAC" would
    // still be hidden, and the lines printed below would be dropped.
    pOverlay->GetRenderable()->SetupRenderEvent();
    // Throws away what the first frame queued, so the picture shows the second frame alone.
    Core::GetRenderer()->ClearRenderLists();

    pOverlay->SetPage("BAC");
    const unsigned int kColours[] = {0xFFFF0000u, 0xFF00FF00u, 0xFF4080FFu};
    const char*        kLines[] = {"AB", "CAB BA", "A B C"};
    for (int i = 0; i < 3; ++i)
        pOverlay->PrintLine(kLines[i], kColours[i]);
    pOverlay->GetRenderable()->SetupRenderEvent();
    DebugOverlayPage* pPage = pOverlay->GetPage(first);
    EXPECT_EQ(3, pPage->GetNumLinesShown());
    // "BAC (2/2)", the characters the font lacks shown as spaces.
    EXPECT_STREQ("BAC      ", pPage->GetTitle().GetText());
    DrawInterfaceStage();
    ExpectPicture("DebugOverlayPage");
}

namespace
{
// Line i's text in the letters the test font has: i in base 3.
std::string Label(int i)
{
    // Digits are taken from the low end and put in front: 30 is 1010 in base 3 and gives "BABA".
    // The loop body runs at least once, so 0 gives "A" and not an empty text.
    std::string text;
    do
    {
        text.insert(text.begin(), (char)('A' + i % 3));
        i /= 3;
    } while (i != 0);
    return text;
}

// One frame of the overlay: writers print lines, then the render set-up shows and resets the page.
void OverlayFrame(DebugOverlay* pOverlay, const char* pPage, int numLines)
{
    pOverlay->SetPage(pPage);
    for (int i = 0; i < numLines; ++i)
        pOverlay->PrintLine(Label(i).c_str(), 0xFFFFFFFFu);
    pOverlay->GetRenderable()->SetupRenderEvent();
    // These frames are checked through the page's state, so what they queued is dropped undrawn.
    Core::GetRenderer()->ClearRenderLists();
}
}  // namespace

TEST_F(DebugOverlayPictureTest, WithPagesOffNothingIsWrittenButSwitchingStillChoosesTheNextPage)
{
    DebugOverlay overlay;
    overlay.AddPage("A");
    overlay.AddPage("B");
    overlay.SetPage("A");
    overlay.PrintLine("AB", 0xFFFFFFFFu);
    EXPECT_EQ(1, overlay.GetPage(0)->GetCurrentLine());
    overlay.ShowNextPage(1);
    // The choice is stored at once, but the active page stays as it was until a set-up runs.
    EXPECT_EQ(1, overlay.GetNextActivePage());
    EXPECT_EQ(0, overlay.GetActivePage());

    // Shown from the next set-up; the hidden page takes no lines.
    m_pShowPages->SetValue(true);
    // No lines are printed; the frame is there for its set-up, which makes the chosen page active.
    OverlayFrame(&overlay, "A", 0);
    EXPECT_EQ(1, overlay.GetActivePage());
    EXPECT_TRUE(overlay.IsPageDisplayed("B"));
    EXPECT_FALSE(overlay.IsPageDisplayed("A"));
    overlay.SetPage("A");
    overlay.PrintLine("AB", 0xFFFFFFFFu);
    EXPECT_EQ(1, overlay.GetPage(0)->GetCurrentLine());

    // Made just before the bad name is used, so the single report can only come from that call.
    AssertCapture capture;
    overlay.SetPage("Missing");
    ASSERT_EQ(1u, capture.GetCount());
    EXPECT_EQ("DebugOverlayPage (Missing) not found", capture.GetReports()[0].message);
}

TEST_F(DebugOverlayPictureTest, PreviousFromTheFirstOfThreePagesShowsTheThird)
{
    m_pShowPages->SetValue(true);
    DebugOverlay overlay;
    for (const char* pName : {"A", "B", "C"})
        overlay.AddPage(pName);
    // One step back from page 0 wraps round to the last index, 2.
    overlay.ShowNextPage(-1);
    // This frame's set-up switches to page 2. The next one prints to "C" while it is shown, and
    // its title is then checked.
    OverlayFrame(&overlay, "A", 1);
    EXPECT_EQ(2, overlay.GetActivePage());
    OverlayFrame(&overlay, "C", 1);
    // "C (3/3)", the characters the font lacks shown as spaces.
    EXPECT_STREQ("C      ", overlay.GetPage(2)->GetTitle().GetText());
}

TEST_F(DebugOverlayPictureTest, ScrollingShowsLaterLinesAndStaysWithinTheWrittenOnes)
{
    m_pShowPages->SetValue(true);
    DebugOverlay overlay;
    overlay.AddPage("A");
    DebugOverlayPage* pPage = overlay.GetPage(0);
    const int         room = pPage->GetNumLines();
    ASSERT_GT(room, 5);
    // Writes 30 lines more than fit, so there is a known distance to scroll.
    const int written = room + 30;

    OverlayFrame(&overlay, "A", written);
    EXPECT_EQ(room, pPage->GetNumLinesShown());
    // Set-up resets the page, so the same lines written again start from the top and are not added
    // to the earlier ones.
    OverlayFrame(&overlay, "A", written);
    EXPECT_EQ(Label(0), pPage->GetLine(0).GetText());

    overlay.ScrollActivePage(-30.0f);
    OverlayFrame(&overlay, "A", written);
    EXPECT_EQ(Label(30), pPage->GetLine(0).GetText());
    EXPECT_EQ(Label(written - 1), pPage->GetLine(room - 1).GetText());

    // Far past the end, the scroll value is held at minus the number of lines written once a frame
    // has run. Scrolling back too far stops at 0, checked right after the call with no frame
    // between.
    overlay.ScrollActivePage(-1000.0f);
    OverlayFrame(&overlay, "A", written);
    EXPECT_EQ(-(float)written, pPage->GetScrollValue());
    overlay.ScrollActivePage(5000.0f);
    EXPECT_EQ(0.0f, pPage->GetScrollValue());
}
