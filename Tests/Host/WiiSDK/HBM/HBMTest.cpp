#include "Host/WiiSDK/HBM/HBM.h"
#include "Host/WiiSDK/OSFont.h"
#include "Tests/Host/WiiSDK/GXPictureTest.h"

#include <gtest/gtest.h>

#include <string.h>
#include <string>
#include <vector>

namespace
{
const char kLayout[] = "QMHBM LAYOUT 1\ntitle=HOME Menu\nbtn1=Wii Menu\nbtn2=Reset\nclose=Close\n";
const char kMessages[] = "QMHBM MESSAGES 1\nhint,zero,one,two,three\n";
const char kConfig[] = "backColor=24 28 44\naccentColor=70 110 190\n";

// The files as the engine hands them over: each in a block of its own, sized exactly.
struct Files
{
    std::string          layout = kLayout;
    std::string          messages = kMessages;
    std::string          config = kConfig;
    std::vector<uint8_t> mem = std::vector<uint8_t>(0x80000);
    int                  region = 1;
    float                adjustX = 1.0f;

    void Create()
    {
        // Copies without a terminating NUL, so that a read past the size shows under the sanitizer.
        m_Layout.assign(layout.begin(), layout.end());
        m_Messages.assign(messages.begin(), messages.end());
        m_Config.assign(config.begin(), config.end());
        HBMDataInfo info = {};
        info.layoutBuf = m_Layout.empty() ? nullptr : m_Layout.data();
        info.layoutBufSize = (uint32_t)m_Layout.size();
        info.msgBuf = m_Messages.empty() ? nullptr : m_Messages.data();
        info.msgBufSize = (uint32_t)m_Messages.size();
        info.configBuf = m_Config.empty() ? nullptr : m_Config.data();
        info.configBufSize = (uint32_t)m_Config.size();
        info.mem = mem.empty() ? nullptr : mem.data();
        info.memSize = (uint32_t)mem.size();
        info.region = region;
        info.adjust.x = adjustX;
        info.adjust.y = 1.0f;
        HBMCreate(&info);
        HBMInit();
    }

    std::vector<char> m_Layout, m_Messages, m_Config;
};

// One frame of the menu with the remote on channel 0 pressing the buttons newly down.
HBMSelectBtnNum Calc(uint32_t trig, int pointerValid = 0, float x = 0.0f, float y = 0.0f)
{
    static KPADStatus s_Sample;
    memset(&s_Sample, 0, sizeof(s_Sample));
    s_Sample.trig = trig;
    s_Sample.hold = trig;
    s_Sample.dpd_valid_fg = (int8_t)pointerValid;
    s_Sample.pos.x = x;
    s_Sample.pos.y = y;
    HBMControllerData data = {};
    data.wiiCon[0].kpad = &s_Sample;
    data.wiiCon[0].pos.x = x;
    data.wiiCon[0].pos.y = y;
    return HBMCalc(&data);
}
} // namespace

TEST(HBMTest, MissingOrMalformedFilesLeaveTheMenuClosed)
{
    struct Case
    {
        const char* pName;
        void (*spoil)(Files*);
        int created;
    };
    const Case kCases[] = {
        {"all files good", [](Files*) {}, 1},
        {"no layout", [](Files* f) { f->layout.clear(); }, 0},
        {"layout cut inside its header", [](Files* f) { f->layout = "QMHBM LAY"; }, 0},
        {"layout of another kind", [](Files* f) { f->layout = "QMHBM LAYOUT 2\ntitle=a\nbtn1=b\nbtn2=c\nclose=d\n"; }, 0},
        {"layout without the close entry", [](Files* f) { f->layout = "QMHBM LAYOUT 1\ntitle=a\nbtn1=b\nbtn2=c\n"; }, 0},
        {"layout cut before the last line's end", [](Files* f) { f->layout.pop_back(); }, 1},
        {"layout with a NUL inside", [](Files* f) { f->layout[20] = '\0'; }, 0},
        {"no message table", [](Files* f) { f->messages.clear(); }, 0},
        {"message table of another kind", [](Files* f) { f->messages = "hint,a\n"; }, 0},
        {"colour out of range", [](Files* f) { f->config = "backColor=300 0 0\n"; }, 0},
        {"colour missing a channel", [](Files* f) { f->config = "accentColor=1 2\n"; }, 0},
        {"no configuration", [](Files* f) { f->config.clear(); }, 0},
        {"work block too small for the font", [](Files* f) { f->mem.resize(OS_FONT_SIZE_ANSI - 1); }, 0},
        {"no work block", [](Files* f) { f->mem.clear(); }, 0},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.pName);
        Files files;
        c.spoil(&files);
        files.Create();
        EXPECT_EQ(c.created, strcmp(HBMHostGetText("close"), "Close") == 0);
        // A menu that cannot show itself lets the game go on at once.
        EXPECT_EQ(c.created ? HBM_SELECT_NULL : HBM_SELECT_HOMEBTN, Calc(0));
    }
}

TEST(HBMTest, LongTextsAreCutAndTheHintFollowsTheRegion)
{
    struct Case
    {
        int         region;
        const char* pHint;
    };
    const Case kCases[] = {{0, "zero"}, {2, "two"}, {3, "three"}, {7, "zero"}, {-1, "zero"}};
    for (const Case& c : kCases)
    {
        Files files;
        files.region = c.region;
        files.Create();
        EXPECT_STREQ(c.pHint, HBMHostGetText("hint")) << c.region;
    }

    Files files;
    files.layout = "QMHBM LAYOUT 1\ntitle=" + std::string(500, 'x') + "\r\nbtn1=a\nbtn2=b\nclose=c";
    files.Create();
    EXPECT_EQ(95u, strlen(HBMHostGetText("title")));
    EXPECT_STREQ("a", HBMHostGetText("btn1"));
    EXPECT_STREQ("c", HBMHostGetText("close"));
}

TEST(HBMTest, TheRemoteMovesTheFocusAndChoosesAnEntry)
{
    struct Step
    {
        uint32_t        trig;
        HBMSelectBtnNum result;
        int             focus;
    };
    struct Case
    {
        const char*       pName;
        std::vector<Step> steps;
    };
    const Case kCases[] = {
        {"A with nothing under focus", {{KPAD_BUTTON_A, HBM_SELECT_NULL, -1}}},
        {"left, A: the system menu", {{KPAD_BUTTON_LEFT, HBM_SELECT_NULL, 1}, {KPAD_BUTTON_A, HBM_SELECT_BTN1, 1}}},
        {"right, A: reset", {{KPAD_BUTTON_RIGHT, HBM_SELECT_NULL, 2}, {KPAD_BUTTON_A, HBM_SELECT_BTN2, 2}}},
        {"up, A: close", {{KPAD_BUTTON_UP, HBM_SELECT_NULL, 0}, {KPAD_BUTTON_A, HBM_SELECT_HOMEBTN, 0}}},
        {"up, down: back to the system menu entry", {{KPAD_BUTTON_UP, HBM_SELECT_NULL, 0}, {KPAD_BUTTON_DOWN, HBM_SELECT_NULL, 1}}},
        {"HOME closes", {{KPAD_BUTTON_RIGHT, HBM_SELECT_NULL, 2}, {KPAD_BUTTON_HOME, HBM_SELECT_HOMEBTN, 2}}},
        {"B closes", {{KPAD_BUTTON_B, HBM_SELECT_HOMEBTN, -1}}},
        {"a held button is not a press", {{0, HBM_SELECT_NULL, -1}}},
    };
    Files files;
    files.Create();
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.pName);
        HBMInit();
        for (const Step& step : c.steps)
        {
            EXPECT_EQ(step.result, Calc(step.trig));
            EXPECT_EQ(step.focus, HBMHostGetFocus());
        }
    }
}

TEST(HBMTest, ThePointerFocusesWhatItIsOverOnBothScreens)
{
    struct Case
    {
        float           adjustX;
        float           x, y;
        HBMSelectBtnNum result;
    };
    // The reset entry spans 20..260 of the screen's half width of 304; the wide screen is 416 wide
    // (the adjust) and keeps the entries where they were.
    const Case kCases[] = {
        {1.0f, 0.45f, 0.0f, HBM_SELECT_BTN2},     {1.0f, -0.45f, 0.1f, HBM_SELECT_BTN1},
        {1.0f, 0.0f, 0.0f, HBM_SELECT_NULL},      {1.0f, 0.8f, 0.9f, HBM_SELECT_NULL},
        {1.0f, 0.8f, -0.8f, HBM_SELECT_HOMEBTN},  {1.0f, 0.65f, 0.0f, HBM_SELECT_BTN2},
        {1.3684211f, 0.5f, 0.0f, HBM_SELECT_BTN2}, {1.3684211f, 0.65f, 0.0f, HBM_SELECT_NULL},
        {1.3684211f, 0.04f, 0.0f, HBM_SELECT_NULL},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(testing::Message() << c.adjustX << " " << c.x << "," << c.y);
        Files files;
        files.adjustX = c.adjustX;
        files.Create();
        HBMSetAdjustFlag(1);
        EXPECT_EQ(c.result, Calc(KPAD_BUTTON_A, 1, c.x, c.y));
    }
}

class HBMPictureTest : public GXPictureTest
{
protected:
    // The projection the renderer sets for the menu: y upward, x ±304 (or ±416 on a wide screen).
    void SetUpMenuView(float halfWidth)
    {
        Mtx44 ortho = {};
        ortho[0][0] = 1.0f / halfWidth;
        ortho[1][1] = 1.0f / 228.0f;
        ortho[2][2] = 1.0f / 500.0f;
        ortho[2][3] = -0.5f;
        ortho[3][3] = 1.0f;
        GXSetProjection(ortho, GX_ORTHOGRAPHIC);
    }
};

TEST_F(HBMPictureTest, TheMenuWithTheResetEntryUnderThePointer)
{
    Files files;
    files.Create();
    HBMSetAdjustFlag(1);
    SetUpMenuView(304.0f);
    EXPECT_EQ(HBM_SELECT_NULL, Calc(0, 1, 0.5f, 0.1f));
    HBMDraw();
    ExpectPicture("HBMMenu");
}

TEST_F(HBMPictureTest, TheWideMenuIsStretchedByTheAdjust)
{
    Files files;
    files.adjustX = 1.3684211f;
    files.Create();
    HBMSetAdjustFlag(1);
    SetUpMenuView(416.0f);
    EXPECT_EQ(HBM_SELECT_NULL, Calc(KPAD_BUTTON_LEFT));
    HBMDraw();
    ExpectPicture("HBMMenuWide");
}
