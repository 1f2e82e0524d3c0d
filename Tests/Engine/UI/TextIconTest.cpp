#include "Engine/UI/PlatformIcon.h"
#include "Engine/Render/Renderer.h"
#include "Engine/UI/TextIcon.h"

#include "Tests/Engine/Render/HeadlessRenderer.h"
#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Tests/Engine/UI/IconTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using IconTesting::IconDatabaseFixture;

namespace
{
// Two opposite corners are enough, because the quads are upright rectangles.
struct Quad
{
    float left, top, right, bottom;
};

// The quad of character i as UpdateGeometry wrote it (local coordinates, centred on the icon).
Quad QuadOf(const TextIcon& icon, int i)
{
    // Four vertices for each character, in text order; a line feed takes up an index as well.
    // Vertex 1 is the top left corner and vertex 3 the bottom right.
    const Vector* pV = icon.GetPlatformIcon()->GetSurface().m_pVertices + 4 * i;
    return {pV[1].GetX(), pV[1].GetY(), pV[3].GetX(), pV[3].GetY()};
}

class TextIconTest : public IconDatabaseFixture
{
protected:
    // Update comes last because SetText only marks the geometry as out of date; the vertices and
    // sizes the tests read are written by Update.
    void Make(TextIcon* pIcon, int capacity, const char* pText, float kerning = 0.0f)
    {
        pIcon->Create(m_pMaterial, capacity, kerning);
        pIcon->SetText(pText);
        pIcon->Update();
    }
};
} // namespace

TEST_F(TextIconTest, CreateFindsTheFontNamedLikeTheMaterial)
{
    TextIcon icon;
    icon.Create(m_pMaterial, 8, 0.0f);
    EXPECT_EQ(m_pFont, icon.GetFont());
    EXPECT_EQ(m_pMaterial, icon.GetMaterialAssetHandle());
    // Four vertices for each of the 8 places, although one place goes to the terminator and at
    // most 7 characters are ever stored.
    EXPECT_EQ(32, icon.GetPlatformIcon()->GetMaxVertexCount());
}

TEST_F(TextIconTest, TextIsCutToOneLessThanTheCapacity)
{
    struct Case
    {
        int         capacity;
        const char* text;
        const char* stored;
    };
    // A capacity of 5 keeps four characters and the terminator: "ABCABCAB" becomes "ABCA", which
    // gives 16 vertices. A capacity of 1 has room for the terminator alone.
    const Case cases[] = {
        {5, "ABCABCAB", "ABCA"},
        {5, "ABCA", "ABCA"},
        {5, "ABC", "ABC"},
        {1, "AB", ""},
        {71, "", ""},
    };
    for (const Case& c : cases)
    {
        TextIcon icon;
        Make(&icon, c.capacity, c.text);
        EXPECT_STREQ(c.stored, icon.GetText()) << c.capacity << " " << c.text;
        EXPECT_EQ((int)strlen(c.stored), icon.GetTextLength());
        EXPECT_EQ(4 * (int)strlen(c.stored), icon.GetPlatformIcon()->GetSurface().m_VertexCount);
    }
}

// Past the assert a capacity of 0 would leave no room for the terminator.
TEST_F(TextIconTest, ANonPositiveCapacityIsReportedAndHoldsOnlyTheTerminator)
{
    const int capacities[] = {0, -3};
    for (int capacity : capacities)
    {
        DebugTesting::AssertCapture capture;
        TextIcon icon;
        Make(&icon, capacity, "AB");
        // At least one, since more asserts may follow the first. It is fatal because the next line
        // reads report 0.
        ASSERT_LE(1u, capture.GetCount()) << capacity;
        EXPECT_EQ("maxTextLength must be > 0", capture.GetReports()[0].message);
        EXPECT_STREQ("", icon.GetText());
        EXPECT_EQ(0, icon.GetPlatformIcon()->GetSurface().m_VertexCount);
    }
}

TEST_F(TextIconTest, CharactersTheFontLacksBecomeSpaces)
{
    TextIcon icon;
    // The literal is split because a hex escape takes in all the hex digits after it: "\x01C"
    // would be the single character 0x1C.
    Make(&icon, 16, "AxB\x01" "C");
    EXPECT_STREQ("A B C", icon.GetText());
    // Both replaced characters count as spaces 4 wide, which makes 38 in all.
    EXPECT_FLOAT_EQ(10 + 1 + 4 + 1 + 10 + 1 + 4 + 1 + 6, icon.GetWidth());
}

TEST_F(TextIconTest, OneLineIsCentredAndItsQuadsFollowTheAdvances)
{
    TextIcon icon;
    Make(&icon, 16, "ABC");
    // Width of the line: 10 + 1 + 10 + 1 + 6 = 28; it starts at -14, one line of 12 pixels high.
    EXPECT_FLOAT_EQ(28.0f, icon.GetWidth());
    EXPECT_FLOAT_EQ(12.0f, icon.GetHeight());
    // Each quad starts one unit after the previous one ends: A from -14 to -4, B from -3 to 7, C
    // from 8 to 14. The height of 12 is split into -6 and 6.
    const Quad expected[] = {{-14, -6, -4, 6}, {-3, -6, 7, 6}, {8, -6, 14, 6}};
    for (int i = 0; i < 3; ++i)
    {
        Quad q = QuadOf(icon, i);
        EXPECT_FLOAT_EQ(expected[i].left, q.left) << i;
        EXPECT_FLOAT_EQ(expected[i].top, q.top) << i;
        EXPECT_FLOAT_EQ(expected[i].right, q.right) << i;
        EXPECT_FLOAT_EQ(expected[i].bottom, q.bottom) << i;
    }
    // Texture coordinates of the B cell: vertices (left,bottom), (left,top), (right,top), (right,bottom).
    const Vector* pB = icon.GetPlatformIcon()->GetSurface().m_pVertices + 4;
    // A vertex keeps its position in X and Y and its texture coordinates in Z and W. The B cell
    // runs from 0.25 to 0.5 across and from 0 at the top to 0.5 at the bottom.
    EXPECT_FLOAT_EQ(0.25f, pB[0].GetZ());
    EXPECT_FLOAT_EQ(0.5f, pB[0].GetW());
    EXPECT_FLOAT_EQ(0.0f, pB[1].GetW());
    EXPECT_FLOAT_EQ(0.5f, pB[2].GetZ());
}

TEST_F(TextIconTest, KerningSpacingWidensEveryAdvanceButTheFirstLineStartsWhereItWould)
{
    TextIcon icon;
    Make(&icon, 16, "AB", 3.0f);
    // The start is still half of the unspaced width of 21. B then begins 10 + 1 + 3 = 14 further
    // on, at 3.5, and the measured width grows by 3 to 24.
    EXPECT_FLOAT_EQ(-10.5f, QuadOf(icon, 0).left);
    EXPECT_FLOAT_EQ(-10.5f + 10 + 1 + 3, QuadOf(icon, 1).left);
    EXPECT_FLOAT_EQ(24.0f, icon.GetWidth());
}

TEST_F(TextIconTest, TwoLinesAreEachCentredAndTheSecondIsTheLineFeedsHeightLower)
{
    TextIcon icon;
    Make(&icon, 16, "AB\nAC");
    EXPECT_EQ(2.0f, icon.GetNumberOfLines());
    EXPECT_FLOAT_EQ(2 * 12.0f, icon.GetHeight());
    // The line feed is character 2, so the second line's A and C are characters 3 and 4.
    Quad a1 = QuadOf(icon, 0);
    Quad a2 = QuadOf(icon, 3);
    Quad c2 = QuadOf(icon, 4);
    // "AB" is 21 wide, "AC" 17: each starts at minus half its width.
    EXPECT_FLOAT_EQ(-10.5f, a1.left);
    EXPECT_FLOAT_EQ(-8.5f, a2.left);
    EXPECT_FLOAT_EQ(8.5f, c2.right);
    // Half of the total height of 24 above the centre. The second line begins just 8 lower, at -4,
    // although a line measures 12.
    EXPECT_FLOAT_EQ(-12.0f, a1.top);
    EXPECT_FLOAT_EQ(-12.0f + 8.0f, a2.top) << "the line feed's glyph height when no line spacing is set";
    // The line feed's own quad sits where the first line ended, before the break.
    Quad feed = QuadOf(icon, 2);
    EXPECT_FLOAT_EQ(-12.0f, feed.top);
    EXPECT_FLOAT_EQ(-10.5f + 21 + 1, feed.left);
}

TEST_F(TextIconTest, AnEmptyTextDrawsNothingAndMeasuresOneLine)
{
    TextIcon icon;
    // Starts with a text that has quads, so the test also shows that the old vertices are dropped.
    Make(&icon, 8, "AB");
    icon.SetText("");
    icon.Update();
    EXPECT_EQ(0, icon.GetPlatformIcon()->GetSurface().m_VertexCount);
    EXPECT_EQ(0.0f, icon.GetWidth());
    EXPECT_FLOAT_EQ(12.0f, icon.GetHeight());
}

// Callers set their text every frame: the same text, lacking characters included, lays nothing out again.
TEST_F(TextIconTest, SettingTheShownTextAgainLaysNothingOut)
{
    TextIcon icon;
    Make(&icon, 16, "AxB");
    // The font has neither x nor y, so all three are stored as "A B", the text already shown.
    const char* texts[] = {"AxB", "A B", "AyB"};
    for (const char* pText : texts)
    {
        icon.SetText(pText);
        // Tests the geometry bit alone; other update flags are not this test's concern.
        EXPECT_EQ(0, icon.GetUpdateFlags() & Icon::UpdateFlag_Geometry) << pText;
    }
    struct Case
    {
        const char* text;
        int         quads;
    };
    // Each text differs from the one before it, through a changed letter, growth, shrinking and
    // emptying. "AxC" comes twice to show that the comparison is with the current text, not an
    // earlier one.
    const Case changes[] = {{"AxC", 3}, {"AxCA", 4}, {"AxC", 3}, {"", 0}};
    for (const Case& c : changes)
    {
        icon.SetText(c.text);
        EXPECT_NE(0, icon.GetUpdateFlags() & Icon::UpdateFlag_Geometry) << c.text;
        // Clears the geometry flag too, so the next round starts from a clean state.
        icon.Update();
        EXPECT_EQ(4 * c.quads, icon.GetPlatformIcon()->GetSurface().m_VertexCount) << c.text;
    }
}

TEST_F(TextIconTest, PositionIsTheTopLeftOfTheLaidOutText)
{
    TextIcon icon;
    Make(&icon, 16, "ABC");
    icon.SetPosition(44.0f, 48.0f);
    icon.Update();
    const Mtx& m = icon.GetPlatformIcon()->GetTransform().matrix;
    Quad first = QuadOf(icon, 0);
    // The quads are centred on the icon, so the matrix has to make up for half the size: -14 + 58
    // = 44 across and -6 + 54 = 48 down.
    EXPECT_FLOAT_EQ(44.0f, first.left + m[0][3]);
    EXPECT_FLOAT_EQ(48.0f, first.top + m[1][3]);
}

// A missing font is reported; the icon then measures and draws nothing instead of following a null font.
TEST(TextIconNoFontTest, AMissingFontIsReportedAndTheIconStaysEmpty)
{
    Thread::SetMainThreadId(Thread::GetCurrentThreadId());
    IconTesting::RegisterIconAssetTypes();
    Database* pSaved = Core::GetDatabase();
    Database  database;
    Core::SetDatabase(&database);
    // A material with no font of the same name beside it, so the lookup in Create finds nothing.
    database.AddDynamicAsset("Lonely", new MaterialAsset());
    database.Tick();
    AssetHandle* pMaterial = database.GetAssetHandle("Lonely", MaterialAsset::Type.Id, 0);
    ASSERT_NE(nullptr, pMaterial);
    {
        // The inner scope destroys the icon before the material it refers to is unloaded and the
        // earlier database is put back.
        DebugTesting::AssertCapture capture;
        TextIcon icon;
        icon.Create(pMaterial, 10, 0.0f);
        bool reported = false;
        // The report has to name the material, or nobody could tell which font is missing.
        for (const DebugTesting::CapturedAssert& report : capture.GetReports())
            reported = reported || report.message.find("Lonely") != std::string::npos;
        EXPECT_TRUE(reported);
        icon.SetText("AB");
        icon.Update();
        EXPECT_EQ(0, icon.GetPlatformIcon()->GetSurface().m_VertexCount);
        EXPECT_EQ(0.0f, icon.GetWidth());
    }
    database.UnloadDynamicAsset(pMaterial);
    Core::SetDatabase(pSaved);
}

TEST_F(TextIconTest, AShownIconUpdatesAndJoinsTheInterfaceStageByItsRenderOrder)
{
    HeadlessRenderer renderer;
    Renderer*        pRenderer = renderer.Use();
    // Starts from empty lists, so that the counts below concern this test's icons alone.
    pRenderer->ClearRenderLists();
    const ContainerList<Renderer::RenderEventDesc>& list = pRenderer->GetRenderList(Renderer::RenderStage_UI);

    TextIcon shown;
    Make(&shown, 8, "AB");
    shown.SetRenderOrder(7);
    // Make has already updated the icon, so this change is pending. SetupRenderEvent must apply it
    // before queueing, or the icon would be drawn at its old place.
    shown.SetPosition(100.0f, 50.0f);
    shown.SetupRenderEvent();
    ASSERT_EQ(1, (int)list.GetSize());
    EXPECT_EQ(&shown, list[0].pRenderable);
    EXPECT_EQ(nullptr, list[0].pMaterial);
    // The render order 7 becomes the event's depth.
    EXPECT_EQ(7.0f, list[0].depth);
    EXPECT_EQ(0, shown.GetUpdateFlags()) << "updated before it was queued";
    // "AB" is 21 wide, so its centre lies 10.5 to the right of the position set.
    EXPECT_FLOAT_EQ(100.0f + 10.5f, shown.GetPlatformIcon()->GetTransform().matrix[0][3]);

    TextIcon empty;
    Make(&empty, 8, "");
    empty.SetupRenderEvent();
    EXPECT_EQ(1, (int)list.GetSize()) << "an empty text is not drawn";
    // The list holds plain pointers to icons that are about to go out of scope.
    pRenderer->ClearRenderLists();
}
