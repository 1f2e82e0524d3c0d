/*
 * Runs the HOME menu library on file blocks held in memory and checks what it answers, which
 * sounds it queues and what it draws. Files owns the blocks, hands them over in Create and shuts
 * the library down before they are freed. Between those two points Calc feeds one frame of remote
 * input and TakeSounds empties the queue of played sounds. The sound queue and the speaker volume
 * outlive a single menu, so tests that depend on them clear or set them first. The picture tests
 * add a projection and compare the drawn menu with a named picture.
 */
#include "Host/WiiSDK/HBM/HBM.h"
#include "Host/WiiSDK/OSFont.h"
#include "Tests/Host/WiiSDK/GXPictureTest.h"

#include <gtest/gtest.h>

#include <string.h>
#include <string>
#include <vector>

namespace
{
// The tests spoil copies of these texts, so their expectations rest on the contents: "Close" is
// how a test tells that the menu came up, and the message columns after the key belong to regions
// 0 to 3 in that order.
const char kLayout[] = "QMHBM LAYOUT 1\ntitle=HOME Menu\nbtn1=Wii Menu\nbtn2=Reset\nclose=Close\n";
const char kMessages[] = "QMHBM MESSAGES 1\nhint,zero,one,two,three\n";
const char kConfig[] = "backColor=24 28 44\naccentColor=70 110 190\n";

// Input for one entry of MakeSoundArchive. The count is in 16-bit samples, so a sound takes twice
// that many bytes in the archive.
struct SoundSpec
{
    const char* pName;
    uint32_t    rate;
    uint32_t    count;
};

// Writes the value big-endian over four bytes that must already exist, as the vector is not grown:
// 17 becomes 00 00 00 11.
void PutU32(std::vector<char>* pOut, size_t at, uint32_t v)
{
    (*pOut)[at] = (char)(v >> 24);
    (*pOut)[at + 1] = (char)(v >> 16);
    (*pOut)[at + 2] = (char)(v >> 8);
    (*pOut)[at + 3] = (char)v;
}

// A sound archive as hbmsound writes it: header, count, table of 28-byte entries, samples.
std::vector<char> MakeSoundArchive(const std::vector<SoundSpec>& sounds)
{
    // sizeof counts the terminating NUL, which the archive does not have, so 14 bytes are copied.
    // The count then sits at offset 14 and the table starts at 18.
    const char kHeader[] = "QMHBM SOUND 1\n";
    std::vector<char> out(kHeader, kHeader + sizeof(kHeader) - 1);
    size_t table = out.size() + 4;
    // The new bytes are zero, and the names rely on it: strncpy below writes at most 15 of a
    // name's 16 bytes, so the last one stays 0 and ends the name.
    out.resize(table + 28 * sounds.size());
    PutU32(&out, table - 4, (uint32_t)sounds.size());
    for (size_t i = 0; i < sounds.size(); ++i)
    {
        size_t at = table + 28 * i;
        strncpy(&out[at], sounds[i].pName, 15);
        PutU32(&out, at + 16, sounds[i].rate);
        // Samples are appended as the entries are filled in, so the present size is where this
        // sound's samples begin. With four entries the table ends at 18 + 4 * 28 = 130: the first
        // sound starts there and, if it has 200 samples, the second starts at 530.
        PutU32(&out, at + 20, (uint32_t)out.size());
        PutU32(&out, at + 24, sounds[i].count);
        for (uint32_t n = 0; n < sounds[i].count; ++n)
        {
            // High byte first. The mask keeps the sign bit clear, so no sample is negative: sample
            // 200 is stored as 48 C8.
            out.push_back((char)(n & 0x7F));
            out.push_back((char)n);
        }
    }
    return out;
}

// The tests that spoil an archive address these entries by index, so the order matters. The four
// sounds hold 750 samples, which makes the archive 130 + 1500 = 1630 bytes long.
const std::vector<SoundSpec> kMenuSounds = {
    {"open", 22050, 200}, {"close", 22050, 200}, {"focus", 22050, 50}, {"select", 22050, 300}};

// The offset of a field of an archive's entry.
size_t EntryField(int entry, int field)
{
    // 14 bytes of header and 4 of count come before the table. Within an entry the name is at 0,
    // the rate at 16, the sample offset at 20 and the sample count at 24, so EntryField(2, 16) is
    // 18 + 56 + 16 = 90, the rate of "focus".
    return 14 + 4 + 28 * (size_t)entry + (size_t)field;
}

// Empties the queue, so that the next call returns just what was played since this one. Gains are
// appended in the same order as the names, which lets a caller match them by index.
std::vector<std::string> TakeSounds(std::vector<float>* pGains = nullptr)
{
    std::vector<std::string> names;
    HBMHostSoundPlay play;
    while (HBMHostPopSound(&play))
    {
        names.push_back(play.name);
        EXPECT_EQ(1, play.reachedOutput) << play.name;
        if (pGains != nullptr)
            pGains->push_back(play.gain);
    }
    return names;
}

using Names = std::vector<std::string>;

// The files as the engine hands them over: each in a block of its own, sized exactly.
struct Files
{
    std::string          layout = kLayout;
    std::string          messages = kMessages;
    std::string          config = kConfig;
    std::vector<char>    speaker = MakeSoundArchive({{"volume", 16000, 400}});
    std::vector<char>    menuSounds = MakeSoundArchive(kMenuSounds);
    // 0x24700 bytes are 149248, room for 74624 samples of 16 bits; the case with one sample too
    // many is computed from this size and must change with it.
    std::vector<uint8_t> soundBuf = std::vector<uint8_t>(0x24700);
    std::vector<uint8_t> mem = std::vector<uint8_t>(0x80000);
    int                  region = 1;
    float                adjustX = 1.0f;

    Files() = default;
    // A copy's destructor would shut the library down while the first object still counts on it,
    // and its blocks would not be the ones the library was given.
    Files(const Files&) = delete;
    Files& operator=(const Files&) = delete;
    // The library is the process's: it must not keep reading these blocks once they are gone.
    ~Files()
    {
        // A destructor's body runs before the members are destroyed, so the blocks still exist
        // while the library lets go of them.
        HBMDeleteSound();
        HBMDelete();
    }

    // Call this after changing the fields, since they are read only here. It creates the menu,
    // then its sounds, then opens it with HBMInit, so with good files the "open" sound is already
    // queued on return.
    void Create()
    {
        // Copies without a terminating NUL, so that a read past the size shows under the sanitizer.
        m_Layout.assign(layout.begin(), layout.end());
        m_Messages.assign(messages.begin(), messages.end());
        m_Config.assign(config.begin(), config.end());
        HBMDataInfo info = {};
        // An emptied file goes over as a null pointer with size 0, which is how a test says that
        // the file is missing.
        info.layoutBuf = m_Layout.empty() ? nullptr : m_Layout.data();
        info.layoutBufSize = (uint32_t)m_Layout.size();
        info.msgBuf = m_Messages.empty() ? nullptr : m_Messages.data();
        info.msgBufSize = (uint32_t)m_Messages.size();
        info.configBuf = m_Config.empty() ? nullptr : m_Config.data();
        info.configBufSize = (uint32_t)m_Config.size();
        info.spkSeBuf = speaker.empty() ? nullptr : speaker.data();
        info.spkSeBufSize = (uint32_t)speaker.size();
        info.mem = mem.empty() ? nullptr : mem.data();
        info.memSize = (uint32_t)mem.size();
        info.region = region;
        info.adjust.x = adjustX;
        info.adjust.y = 1.0f;
        HBMCreate(&info);
        HBMCreateSound(menuSounds.empty() ? nullptr : menuSounds.data(), soundBuf.data(), (uint32_t)soundBuf.size(),
                       (uint32_t)menuSounds.size());
        HBMInit();
    }

    std::vector<char> m_Layout, m_Messages, m_Config;
};

// One frame of the menu with the remote on channel 0 pressing the buttons newly down.
HBMSelectBtnNum Calc(uint32_t trig, int pointerValid = 0, float x = 0.0f, float y = 0.0f)
{
    // Static, so the address handed to HBMCalc stays valid after this function returns, and
    // cleared on each call, so that no button or position carries over from the frame before.
    static KPADStatus s_Sample;
    memset(&s_Sample, 0, sizeof(s_Sample));
    s_Sample.trig = trig;
    s_Sample.hold = trig;
    s_Sample.dpd_valid_fg = (int8_t)pointerValid;
    s_Sample.pos.x = x;
    s_Sample.pos.y = y;
    HBMControllerData data = {};
    // The position goes in twice, in the sample and beside it, and both must agree. The sample
    // alone says whether the pointer is valid.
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
    // Each case spoils one file and leaves the others good. 4294967297 is 2^32 + 1, which cut to
    // 32 bits would be 1 and pass for a valid channel. Dropping the last newline is no fault: the
    // final line still counts. The work block that is one byte short of the font's size marks the
    // exact limit.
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
        {"colour past an int's range", [](Files* f) { f->config = "backColor=4294967297 0 0\n"; }, 0},
        {"colour cut inside a channel", [](Files* f) { f->config = "backColor=24 28 44\naccentColor=70 1"; }, 0},
        {"colour of no digits", [](Files* f) { f->config = "accentColor=- - -\n"; }, 0},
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
        // The default layout's close text serves as the sign that the menu was created, so a case
        // expected to succeed must leave that text alone.
        EXPECT_EQ(c.created, strcmp(HBMHostGetText("close"), "Close") == 0);
        // A menu that cannot show itself lets the game go on at once.
        EXPECT_EQ(c.created ? HBM_SELECT_NULL : HBM_SELECT_HOMEBTN, Calc(0));
    }
    // Each refusal was printed above, once: a caller that creates the menu again and again (a fuzzer
    // does) does not repeat it.
    testing::internal::CaptureStderr();
    // The "no layout" case above has already had this refusal printed in the same process, so
    // three more of the same kind must print nothing.
    for (int i = 0; i < 3; ++i)
    {
        Files files;
        files.layout.clear();
        files.Create();
    }
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
}

TEST(HBMTest, LongTextsAreCutAndTheHintFollowsTheRegion)
{
    struct Case
    {
        int         region;
        const char* pHint;
    };
    // The region picks the column: 2 gives "two". A region with no column of its own, 7 or -1
    // here, falls back to the first one.
    const Case kCases[] = {{0, "zero"}, {2, "two"}, {3, "three"}, {7, "zero"}, {-1, "zero"}};
    for (const Case& c : kCases)
    {
        Files files;
        files.region = c.region;
        files.Create();
        EXPECT_STREQ(c.pHint, HBMHostGetText("hint")) << c.region;
    }

    Files files;
    // The title is cut to 95 characters, and the rest of its line must be skipped for btn1 to be
    // found after it. The layout also mixes line ends and has no newline after the last entry.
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
        // The entry expected under focus after the step: 0 is close, 1 the system menu, 2 reset,
        // and -1 means none.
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
        // One menu serves all the cases. Opening it again drops the focus the last case left, and
        // the "B closes" case, which expects -1 after a case that ended on 2, depends on that.
        HBMInit();
        for (const Step& step : c.steps)
        {
            EXPECT_EQ(step.result, Calc(step.trig));
            EXPECT_EQ(step.focus, HBMHostGetFocus());
        }
    }
}

// A pointer x times the half width gives the menu position. On the normal screen 0.65 is 197.6,
// inside the reset entry; on the wide one it is 270.4, past the edge at 260, while 0.5 is 208 and
// still inside. At 0.04 the wide screen gives 16.64, just short of the entry's start at 20.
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
        // The press comes in the same frame as the pointer, so the result also shows that the
        // focus is moved before the button is judged.
        EXPECT_EQ(c.result, Calc(KPAD_BUTTON_A, 1, c.x, c.y));
    }
}

TEST(HBMTest, TheMenuSoundsItsOpeningFocusSelectionAndClosing)
{
    struct Step
    {
        uint32_t        trig;
        int             pointer;
        float           x, y;
        HBMSelectBtnNum result;
        Names           sounds;
    };
    struct Case
    {
        const char*       pName;
        std::vector<Step> steps;
    };
    const Case kCases[] = {
        {"left, A: over the system menu, then chosen",
         {{KPAD_BUTTON_LEFT, 0, 0, 0, HBM_SELECT_NULL, {"focus"}}, {KPAD_BUTTON_A, 0, 0, 0, HBM_SELECT_BTN1, {"select"}}}},
        {"a move to the entry already focused is silent",
         {{KPAD_BUTTON_RIGHT, 0, 0, 0, HBM_SELECT_NULL, {"focus"}}, {KPAD_BUTTON_RIGHT, 0, 0, 0, HBM_SELECT_NULL, {}},
          {KPAD_BUTTON_LEFT, 0, 0, 0, HBM_SELECT_NULL, {"focus"}}}},
        {"up, A: the close entry closes",
         {{KPAD_BUTTON_UP, 0, 0, 0, HBM_SELECT_NULL, {"focus"}}, {KPAD_BUTTON_A, 0, 0, 0, HBM_SELECT_HOMEBTN, {"close"}}}},
        {"HOME closes", {{KPAD_BUTTON_HOME, 0, 0, 0, HBM_SELECT_HOMEBTN, {"close"}}}},
        {"B closes", {{KPAD_BUTTON_B, 0, 0, 0, HBM_SELECT_HOMEBTN, {"close"}}}},
        {"A over nothing is silent", {{KPAD_BUTTON_A, 0, 0, 0, HBM_SELECT_NULL, {}}}},
        {"the pointer sounds once per entry it moves onto",
         {{0, 1, 0.45f, 0.0f, HBM_SELECT_NULL, {"focus"}},
          {0, 1, 0.5f, 0.1f, HBM_SELECT_NULL, {}},
          {0, 1, 0.0f, 0.0f, HBM_SELECT_NULL, {}},
          {0, 1, -0.45f, 0.0f, HBM_SELECT_NULL, {"focus"}},
          {KPAD_BUTTON_A, 1, -0.45f, 0.0f, HBM_SELECT_BTN1, {"select"}}}},
    };
    // Sounds left in the queue by an earlier test would otherwise turn up in the first exact
    // comparison below.
    HBMHostClearSounds();
    Files files;
    files.Create();
    EXPECT_EQ(Names{"open"}, TakeSounds());
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.pName);
        HBMInit();
        // Each opening sounds again. Taking "open" here keeps it out of the first step's list.
        EXPECT_EQ(Names{"open"}, TakeSounds());
        for (const Step& step : c.steps)
        {
            EXPECT_EQ(step.result, Calc(step.trig, step.pointer, step.x, step.y));
            HBMUpdateSound();
            // The lists are compared whole, so an extra sound fails as well as a missing one.
            // Moving the pointer off every entry is silent but drops the focus, so the next entry
            // it reaches sounds again.
            EXPECT_EQ(step.sounds, TakeSounds());
        }
    }
}

// The expected gain is the volume divided by 5, so volume 4 plays at 0.8. Plus at the top still
// sounds, while at volume 0 nothing is played at all.
TEST(HBMTest, PlusAndMinusSetTheSpeakerVolumeAndSoundIt)
{
    struct Step
    {
        uint32_t trig;
        int      volume;
        Names    sounds;
        float    gain;
    };
    // From 3: up to the top, where it stays, then down to silence.
    const Step kSteps[] = {{KPAD_BUTTON_PLUS, 4, {"volume"}, 0.8f},  {KPAD_BUTTON_PLUS, 5, {"volume"}, 1.0f},
                           {KPAD_BUTTON_PLUS, 5, {"volume"}, 1.0f},  {KPAD_BUTTON_MINUS, 4, {"volume"}, 0.8f},
                           {KPAD_BUTTON_MINUS, 3, {"volume"}, 0.6f}, {KPAD_BUTTON_MINUS, 2, {"volume"}, 0.4f},
                           {KPAD_BUTTON_MINUS, 1, {"volume"}, 0.2f}, {KPAD_BUTTON_MINUS, 0, {}, 0.0f},
                           {KPAD_BUTTON_MINUS, 0, {}, 0.0f}};
    HBMHostSetSpeakerVolume(3);
    Files files;
    files.Create();
    // Create has already queued the opening sound, which must not be counted with the first
    // step's.
    HBMHostClearSounds();
    for (const Step& step : kSteps)
    {
        EXPECT_EQ(HBM_SELECT_NULL, Calc(step.trig));
        std::vector<float> gains;
        EXPECT_EQ(step.sounds, TakeSounds(&gains));
        EXPECT_EQ(step.volume, HBMHostGetSpeakerVolume());
        // At volume 0 no sound is taken and there is no gain to look at.
        if (!gains.empty())
        {
            EXPECT_FLOAT_EQ(step.gain, gains[0]);
        }
    }
    // The volume is the console's setting: a new opening keeps it.
    HBMInit();
    EXPECT_EQ(0, HBMHostGetSpeakerVolume());
    // The setting outlives the menu, so it is put back to the value the test began with rather
    // than left silent.
    HBMHostSetSpeakerVolume(3);
}

// A truncated or hostile sound archive is refused whole with a line: the menu works silently.
TEST(HBMTest, AHostileSoundArchiveIsRefusedAndTheMenuStaysSilent)
{
    struct Case
    {
        const char* pName;
        void (*spoil)(Files*);
        int menuSounds;       // the menu's own sounds play
        int speakerSounds;
    };
    // The count 0x09249250 times 28 is 2^32 + 192, so in 32 bits the table would seem to need 192
    // bytes and fit. Likewise 0x80000001 samples of two bytes wrap to 2. A table of 17 entries
    // would end at byte 494, inside the 1630-byte archive, so a size check alone cannot refuse it.
    // The oversized speaker sound takes 524088 of the work block's 524288 bytes, which leaves 200
    // for everything else, the font included.
    const Case kCases[] = {
        {"both archives good", [](Files*) {}, 1, 1},
        {"no archive", [](Files* f) { f->menuSounds.clear(); }, 0, 1},
        {"the old archive without entries", [](Files* f) { f->menuSounds.resize(14); }, 0, 1},
        {"no entries at all", [](Files* f) { f->menuSounds = MakeSoundArchive({}); }, 0, 1},
        {"another kind of archive", [](Files* f) { f->menuSounds[12] = '2'; }, 0, 1},
        {"more entries than there can be", [](Files* f) { PutU32(&f->menuSounds, 14, 17); }, 0, 1},
        {"a count that wraps the table's size", [](Files* f) { PutU32(&f->menuSounds, 14, 0x09249250); }, 0, 1},
        {"cut inside the table", [](Files* f) { f->menuSounds.resize(EntryField(3, 10)); }, 0, 1},
        {"cut inside the last samples", [](Files* f) { f->menuSounds.pop_back(); }, 0, 1},
        {"a name without its end", [](Files* f) { memset(&f->menuSounds[EntryField(1, 0)], 'x', 16); }, 0, 1},
        {"an empty name", [](Files* f) { f->menuSounds[EntryField(0, 0)] = '\0'; }, 0, 1},
        {"a sample rate of 0", [](Files* f) { PutU32(&f->menuSounds, EntryField(2, 16), 0); }, 0, 1},
        {"a sample rate too high", [](Files* f) { PutU32(&f->menuSounds, EntryField(2, 16), 48001); }, 0, 1},
        {"samples over the table", [](Files* f) { PutU32(&f->menuSounds, EntryField(0, 20), 20); }, 0, 1},
        {"samples past the end", [](Files* f) { PutU32(&f->menuSounds, EntryField(0, 20), 0xFFFFFFF0u); }, 0, 1},
        {"a count that wraps the end", [](Files* f) { PutU32(&f->menuSounds, EntryField(0, 24), 0x80000001u); }, 0, 1},
        {"no samples", [](Files* f) { PutU32(&f->menuSounds, EntryField(0, 24), 0); }, 0, 1},
        {"more samples than the sound buffer holds",
         [](Files* f) { f->menuSounds = MakeSoundArchive({{"open", 22050, 0x24700 / 2 + 1}}); }, 0, 1},
        {"no sound buffer", [](Files* f) { f->soundBuf.clear(); }, 0, 1},
        {"no speaker archive", [](Files* f) { f->speaker.clear(); }, 1, 0},
        {"a speaker archive cut inside its samples", [](Files* f) { f->speaker.resize(f->speaker.size() - 3); }, 1, 0},
        {"speaker sounds larger than the work block's room",
         [](Files* f) { f->speaker = MakeSoundArchive({{"volume", 16000, 0x40000 - 100}}); }, 1, 0},
    };
    HBMHostSetSpeakerVolume(3);
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.pName);
        HBMHostClearSounds();
        Files files;
        c.spoil(&files);
        files.Create();
        // The menu itself comes up whatever its sounds.
        EXPECT_STREQ("Close", HBMHostGetText("close"));
        // The two archives are judged apart: a bad menu archive silences "open" and "close" but
        // not the speaker's "volume", and the other way round.
        EXPECT_EQ(c.menuSounds ? Names{"open"} : Names{}, TakeSounds());
        EXPECT_EQ(HBM_SELECT_NULL, Calc(KPAD_BUTTON_PLUS));
        EXPECT_EQ(c.speakerSounds ? Names{"volume"} : Names{}, TakeSounds());
        // Takes the volume back from 4 to 3, so each case starts at the same setting. Its sound is
        // thrown away to leave only the closing sound for the last check.
        EXPECT_EQ(HBM_SELECT_NULL, Calc(KPAD_BUTTON_MINUS));
        TakeSounds();
        EXPECT_EQ(HBM_SELECT_HOMEBTN, Calc(KPAD_BUTTON_B));
        EXPECT_EQ(c.menuSounds ? Names{"close"} : Names{}, TakeSounds());
    }
}

class HBMPictureTest : public GXPictureTest
{
protected:
    // The projection the renderer sets for the menu: y upward, x ±304 (or ±416 on a wide screen).
    void SetUpMenuView(float halfWidth)
    {
        // Depth becomes z / 500 - 0.5, so the menu's z of 0 lands at -0.5, in the middle of the -1
        // to 0 range that GX keeps. Vertically the view reaches from -228 to 228.
        Mtx44 ortho = {};
        ortho[0][0] = 1.0f / halfWidth;
        ortho[1][1] = 1.0f / 228.0f;
        ortho[2][2] = 1.0f / 500.0f;
        ortho[2][3] = -0.5f;
        ortho[3][3] = 1.0f;
        GXSetProjection(ortho, GX_ORTHOGRAPHIC);
    }
    // The menu as "HBMMenu" shows it: the reset entry under the pointer.
    void OpenWithResetUnderThePointer(Files* pFiles)
    {
        // The volume carries over from whatever ran before, so it is fixed here, before the menu
        // opens, to give the same menu each time.
        HBMHostSetSpeakerVolume(3);
        pFiles->Create();
        HBMSetAdjustFlag(1);
        SetUpMenuView(304.0f);
        // One frame without a press moves the focus and chooses nothing. At half width 304 the
        // pointer's 0.5 is 152, well inside the reset entry.
        EXPECT_EQ(HBM_SELECT_NULL, Calc(0, 1, 0.5f, 0.1f));
    }
};

TEST_F(HBMPictureTest, TheMenuWithTheResetEntryUnderThePointer)
{
    Files files;
    OpenWithResetUnderThePointer(&files);
    HBMDraw();
    ExpectPicture("HBMMenu");
}

// Another user's font, made current and then freed, is not the one the menu draws with.
TEST_F(HBMPictureTest, TheMenuDrawsWithItsOwnFontWhateverFontIsCurrent)
{
    Files files;
    OpenWithResetUnderThePointer(&files);
    {
        // The block around this font frees it before HBMDraw runs, so a menu that drew with the
        // current font would read freed memory. The picture must be the same as in the plain test.
        std::vector<uint8_t> other(OS_FONT_SIZE_ANSI);
        ASSERT_EQ(1, OSInitFont(other.data()));
    }
    HBMDraw();
    ExpectPicture("HBMMenu");
    // Whoever draws text next finds a current font that is still there.
    static std::vector<uint8_t> s_Font(OS_FONT_SIZE_ANSI);
    OSInitFont(s_Font.data());
}

// The game's last frame may leave its stage reading the colour through another swap table (a depth
// or shadow pass reads one channel): the menu still draws in its own colours.
TEST_F(HBMPictureTest, TheMenuSetsTheTevStateItDrawsWith)
{
    Files files;
    OpenWithResetUnderThePointer(&files);
    // Both tables are spoiled, and the stage is pointed at the second. A menu that only switched
    // the stage back to the first table would still draw every channel from green, so it has to
    // load the table as well.
    GXSetTevSwapModeTable(GX_TEV_SWAP1, GX_CH_RED, GX_CH_RED, GX_CH_RED, GX_CH_RED);
    GXSetTevSwapModeTable(GX_TEV_SWAP0, GX_CH_GREEN, GX_CH_GREEN, GX_CH_GREEN, GX_CH_GREEN);
    GXSetTevSwapMode(GX_TEVSTAGE0, GX_TEV_SWAP1, GX_TEV_SWAP1);
    HBMDraw();
    ExpectPicture("HBMMenu");
    // Puts back the straight channel order and the stage's first table, so that the tests after
    // this one do not inherit the spoiled state.
    GXSetTevSwapModeTable(GX_TEV_SWAP0, GX_CH_RED, GX_CH_GREEN, GX_CH_BLUE, GX_CH_ALPHA);
    GXSetTevSwapMode(GX_TEVSTAGE0, GX_TEV_SWAP0, GX_TEV_SWAP0);
}

TEST_F(HBMPictureTest, TheWideMenuIsStretchedByTheAdjust)
{
    HBMHostSetSpeakerVolume(3);
    Files files;
    // The factor is 416 / 304, and the view below uses the matching half width of 416.
    files.adjustX = 1.3684211f;
    files.Create();
    HBMSetAdjustFlag(1);
    SetUpMenuView(416.0f);
    // Left puts the focus on the system menu entry, so this picture needs no pointer position.
    EXPECT_EQ(HBM_SELECT_NULL, Calc(KPAD_BUTTON_LEFT));
    HBMDraw();
    ExpectPicture("HBMMenuWide");
}
