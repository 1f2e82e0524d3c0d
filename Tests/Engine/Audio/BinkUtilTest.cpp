// The movie player: frame-buffer layout, offset textures, the whole fixture movie through the player,
// its language track, volume, pausing and re-opening, and one frame drawn through the TEV program.
#include "Tests/Engine/Entities/TestGameEntity.h"
#include "Tests/Host/Bink/BinkTestDisc.h"
#include "Tests/Host/WiiSDK/GXPictureTest.h"

#include "Engine/Audio/BinkUtil.h"
#include "Engine/Audio/WiiBinkUtil.h"
#include "Engine/Render/WiiVertexManager.h"
#include "Engine/Core/ShortRect.h"
#include "Engine/Data/Registry.h"
#include "Engine/Memory/MemoryManager.h"

#include <cmath>
#include <cstring>

using namespace BinkTest;

namespace
{
// "\Renderer\TVisPAL" for the length of a test.
class PalSetting
{
public:
    explicit PalSetting(bool pal) : m_pHandle(Registry::Instance()->AllocHandle("Renderer", "TVisPAL"))
    {
        m_pHandle->SetValue(pal);
    }
    // Leaves the setting at false, not at the value found before, so later tests start from the
    // non-PAL rate and two of these should not be nested.
    ~PalSetting()
    {
        m_pHandle->SetValue(false);
        Registry::Instance()->FreeHandle(m_pHandle);
    }

private:
    RegistryHandle* m_pHandle;
};

// The name is given without a folder, since the player puts Videos/ in front of it. With dynamic
// set, the movie opens at Play; without it, already at Initialize.
BinkUtil::BinkUtilConfig Config(const char* pName, int dynamic = 1, int looping = 0, int languageTracks = 0)
{
    BinkUtil::BinkUtilConfig config;
    strcpy(config.m_Path, pName);
    config.m_DynamicPlayback = dynamic;
    config.m_Looping = looping;
    config.m_LanguageSoundtracks = languageTracks;
    return config;
}

// The fixture movie's decode buffers take 4 MiB: in the roomy debug heap they do not depend on what
// earlier tests of the process left in the engine heap.
class MovieHeap
{
public:
    MovieHeap() { MemoryManager::Instance()->PushHeap(MemoryManager::Instance()->GetHeap("Debug")); }
    ~MovieHeap() { MemoryManager::Instance()->PopHeap(); }
};

class BinkUtilTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Skipping here also skips the test body, but TearDown still runs and puts the clock back.
        if (!m_Disc.HasFixture())
            GTEST_SKIP() << "the fixture movie is not on this machine";
        // The player's time comes from a clock the tests move by hand, so frame counts do not
        // depend on how fast the machine is.
        BinkHostSetClock(&FakeClock::Now);
    }
    void TearDown() override { BinkHostSetClock(nullptr); }

    // Declared before the disc and built before SetUp, so the heap is in place for the whole test
    // and is popped after the disc is gone.
    MovieHeap m_Heap;

    // Advances like the entity: one call per game frame of 1/60 s, until the movie ends.
    static unsigned PlayToEnd(BinkUtil& player, unsigned maxCalls = 100000)
    {
        // Counts the calls that reported a running movie; the one that reports the end is left
        // out. The limit is what stops a looping movie.
        unsigned calls = 0;
        while (calls < maxCalls && player.BinkAdvanceFrame())
        {
            FakeClock::Time() += 1.0 / 60.0;
            ++calls;
        }
        return calls;
    }

    Disc m_Disc;
};
} // namespace

TEST(WiiBinkUtilTest, LayoutsPutThePlanesOneAfterAnotherOn128ByteBoundaries)
{
    struct Case
    {
        unsigned width, height, alpha;
        unsigned cRoffset, cBoffset, Aoffset, framesize, swizzlesize, YApitch, cRcBpitch;
    };
    // With 640 x 480 and no alpha, Y takes 307200 bytes and each chroma plane 320 * 240 = 76800,
    // so cB starts at 384000 and the frame ends at 460800. Alpha slips in between Y and cR and
    // moves both chroma planes back by 307200. The 200 x 100 row shows the rounding: 20000 becomes
    // 20096 and 5000 becomes 5120, while the pitches stay unrounded.
    const Case kCases[] = {
        {640, 480, 0, 307200, 384000, 307200, 460800, 1536, 640, 320},
        {640, 480, 1, 614400, 691200, 307200, 768000, 1536, 640, 320},
        {512, 384, 0, 196608, 245760, 196608, 294912, 768, 512, 256},
        {200, 100, 0, 20096, 25216, 20096, 30336, 384, 200, 100},
    };
    for (const Case& c : kCases)
    {
        BINKFRAMEBUFFERS buffers = {};
        buffers.TotalFrames = 2;
        buffers.YABufferWidth = c.width;
        buffers.YABufferHeight = c.height;
        buffers.cRcBBufferWidth = c.width / 2;
        buffers.cRcBBufferHeight = c.height / 2;
        // The first frame's flags say which planes exist; alpha is the one that varies between the
        // cases.
        buffers.Frames[0].YPlane.Allocate = 1;
        buffers.Frames[0].cRPlane.Allocate = 1;
        buffers.Frames[0].cBPlane.Allocate = 1;
        buffers.Frames[0].APlane.Allocate = (int)c.alpha;
        WiiBinkUtil::Layout layout;
        WiiBinkUtil::calc_layout(buffers, &layout);
        EXPECT_EQ(layout.cRoffset, c.cRoffset) << c.width;
        EXPECT_EQ(layout.cBoffset, c.cBoffset) << c.width;
        EXPECT_EQ(layout.Aoffset, c.Aoffset) << c.width;
        EXPECT_EQ(layout.framesize, c.framesize) << c.width;
        EXPECT_EQ(layout.swizzlesize, c.swizzlesize) << c.width;
        EXPECT_EQ(layout.YApitch, c.YApitch) << c.width;
        EXPECT_EQ(layout.cRcBpitch, c.cRcBpitch) << c.width;
        // Room for the swizzle part and both frames, plus 127 spare bytes so that the start can be
        // moved up to a 128-byte boundary wherever the block lies.
        EXPECT_EQ(layout.dataSize, c.swizzlesize + 2 * c.framesize + 127) << c.width;
    }
    // The expected values fit one rule: the smallest power of two, from 4 up, that goes into the
    // width at most eight times. 320 / 32 = 10 is too many, so 320 gives 64; 256 / 32 = 8 is just
    // allowed. A width of zero gives the minimum, 4.
    const unsigned kSwizz[][2] = {{320, 64}, {640, 128}, {256, 32}, {100, 16}, {8, 4}, {0, 4}};
    for (const auto& s : kSwizz)
        EXPECT_EQ(WiiBinkUtil::swizz_div(s[0]), s[1]) << s[0];
}

TEST(WiiBinkUtilTest, OffsetTextureEntriesSitInSixteenBitTiles)
{
    // 64 bytes hold 32 entries of two bytes, that is two tiles of 4 x 4 texels with 32 bytes each.
    // The offsets are stored around 128, so 127 means one step back.
    unsigned char buffer[8 * 8] = {};
    WiiBinkUtil::fill_offset_buffer(buffer, 64); // 8 columns: one 8 x 4 texture, two tiles
    // Entry (x 5, y 2): n = 2 * 8 + 5 = 21, s = 128 + 21 / 4 - 5, t = 128 + 21 % 4 - 2; tile 1, texel 9.
    EXPECT_EQ(buffer[32 + 9 * 2], 128);
    EXPECT_EQ(buffer[32 + 9 * 2 + 1], 127);
    // Entry (0, 3): n = 24, s = 134, t = 125; tile 0, texel 12.
    EXPECT_EQ(buffer[12 * 2], 134);
    EXPECT_EQ(buffer[12 * 2 + 1], 125);
}

TEST(WiiBinkUtilTest, OpacitySnapsAtTheEnds)
{
    // Both limits belong to the snapped ends: 0.99 already gives 255 and 0.01 already gives 0.
    // Between them the level is scaled, as 0.5 to 128.
    const float kAlpha[][2] = {{0.995f, 255}, {0.99f, 255}, {0.005f, 0}, {0.01f, 0}, {0.5f, 128}, {0.25f, 64}};
    for (const auto& a : kAlpha)
        EXPECT_EQ(WiiBinkUtil::AlphaLevel(a[0]), (int)a[1]) << a[0];
}

TEST(WiiBinkUtilTest, LanguagesPickTheirTracks)
{
    // Dutch and no language share track 0 with English; the other four have a track of their own.
    const int kTracks[][2] = {{Language_English, 0}, {Language_French, 1}, {Language_Italian, 2}, {Language_German, 3},
                              {Language_Spanish, 4}, {Language_Dutch, 0}, {Language_None, 0}};
    for (const auto& t : kTracks)
        EXPECT_EQ(BinkUtil::SoundtrackForLanguage(t[0]), (unsigned)t[1]) << t[0];
}

TEST_F(BinkUtilTest, PlaysEveryFrameOfTheMovieAtTheConsolesRateAndEnds)
{
    const struct
    {
        bool     pal;
        uint32_t rate, div;
    } kModes[] = {{true, 25, 1}, {false, 30000, 1001}};
    for (const auto& mode : kModes)
    {
        // Must be set before the movie opens, because the frame rate checked below follows from
        // it.
        PalSetting               pal(mode.pal);
        BinkUtil                 player;
        BinkUtil::BinkUtilConfig config = Config("Sample.bik");
        player.Initialize(&config);
        EXPECT_EQ(player.IsMovieOpened(), 0); // dynamic: nothing opens before Play
        ASSERT_EQ(player.Play(&config), 1);
        EXPECT_STREQ(player.GetConfig().m_Path, "Videos/Sample.bik");
        ASSERT_NE(player.GetBink(), nullptr);
        EXPECT_EQ(player.GetBink()->FrameRate, mode.rate);
        EXPECT_EQ(player.GetBink()->FrameRateDiv, mode.div);
        EXPECT_EQ(player.GetBink()->Width, kWidth);
        EXPECT_EQ(player.GetBink()->Height, kHeight);
        EXPECT_EQ(player.CanRender(), 0);
        unsigned calls = PlayToEnd(player);
        // The last frame is decoded by the call that reports the end.
        EXPECT_EQ(player.GetNumFramesDecompressed() + 1, kFrames);
        EXPECT_EQ(player.CanRender(), 1);
        // About 60 calls a second for 280 frames at the movie's pace.
        double seconds = (double)kFrames * mode.div / mode.rate;
        // With 280 frames, PAL lasts 280 / 25 = 11.2 s or 672 calls; the other mode lasts 280 *
        // 1001 / 30000 = 9.34 s or about 561 calls.
        EXPECT_NEAR((double)calls, seconds * 60.0, 3.0);
        player.Stop();
        EXPECT_EQ(player.IsMovieOpened(), 0);
    }
}

TEST_F(BinkUtilTest, ALoopingMovieKeepsGoingPastItsLastFrame)
{
    BinkUtil                 player;
    BinkUtil::BinkUtilConfig config = Config("Sample.bik", 0, 1);
    player.Initialize(&config);
    ASSERT_EQ(player.IsMovieOpened(), 1); // opened at once
    // 840 calls make 14 s, longer than the movie at either console rate, so it must have wrapped
    // round by then.
    unsigned calls = PlayToEnd(player, 60 * 14);
    EXPECT_EQ(calls, 60u * 14u);
    EXPECT_GT(player.GetNumFramesDecompressed(), kFrames);
    player.UnInitialize();
}

TEST_F(BinkUtilTest, TheLanguageTrackAndTheVolumeReachTheMovie)
{
    // German stands in the game before the movie opens, and by the table tested above it must lead
    // to track 3.
    LanguageGameEntity       german(Language_German);
    BinkUtil                 player;
    BinkUtil::BinkUtilConfig config = Config("Sample.bik", 1, 0, 1);
    // Set while no movie is open, so the player has to remember the volume and hand it over when
    // Play opens one. SetAllVolumes below covers the other case, a movie already open.
    player.SetVolume(0.5f);
    player.Initialize(&config);
    ASSERT_EQ(player.Play(&config), 1);
    EXPECT_EQ(player.GetSoundtrackID(), 3u);
    EXPECT_FLOAT_EQ(BinkHostGetSoundGain(player.GetBink()), 16384.0f / 32768.0f);
    BinkUtil::SetAllVolumes(0.25f);
    EXPECT_FLOAT_EQ(BinkHostGetSoundGain(player.GetBink()), 0.25f);
    player.UnInitialize();
}

TEST_F(BinkUtilTest, PauseAllReachesOnlyPlayersThatShowAFrame)
{
    BinkUtil                 first, second;
    BinkUtil::BinkUtilConfig config = Config("Sample.bik", 0);
    first.Initialize(&config);
    second.Initialize(&config);
    EXPECT_EQ(BinkUtil::GetNumPlayers(), 2);
    // Just the first player advances; the second is open but has no frame to show, and PauseAll
    // must pass it by.
    ASSERT_EQ(first.BinkAdvanceFrame(), 1);
    BinkUtil::PauseAll(1);
    EXPECT_EQ(first.GetBink()->Paused, 1u);
    EXPECT_EQ(second.GetBink()->Paused, 0u);
    BinkUtil::PauseAll(0);
    EXPECT_EQ(first.GetBink()->Paused, 0u);
    first.UnInitialize();
    second.UnInitialize();
    EXPECT_EQ(BinkUtil::GetNumPlayers(), 0);
}

TEST_F(BinkUtilTest, AResetReopensAtTheSameFrameWithTheVolumeAndPauseItHad)
{
    BinkUtil                 player;
    BinkUtil::BinkUtilConfig config = Config("Sample.bik", 0);
    player.Initialize(&config);
    for (int i = 0; i < 12; ++i)
    {
        player.BinkAdvanceFrame();
        FakeClock::Time() += 0.04;
    }
    // Frame, volume and pause are noted or changed before the reset, so a movie reopened from its
    // configuration alone would fail the checks below.
    unsigned frame = player.GetBink()->FrameNum;
    player.SetVolume(0.25f);
    player.Pause(1);
    BinkUtil::ResetAll();
    ASSERT_EQ(player.IsMovieOpened(), 1);
    EXPECT_EQ(player.GetBink()->FrameNum, frame);
    EXPECT_EQ(player.GetBink()->Paused, 1u);
    EXPECT_FLOAT_EQ(BinkHostGetSoundGain(player.GetBink()), 0.25f);
    player.Pause(0);
    // 0.04 s is at least one frame at both console rates (0.04 s and about 0.033 s), so the next
    // call has a frame due and moves on by one.
    FakeClock::Time() += 0.04;
    EXPECT_EQ(player.BinkAdvanceFrame(), 1);
    EXPECT_EQ(player.GetBink()->FrameNum, frame + 1);
    player.UnInitialize();
}

TEST_F(BinkUtilTest, AMissingOrBrokenMovieFailsAtOnce)
{
    // 64 equal bytes hold no valid movie header, so this file can be found but not opened, unlike
    // the missing one.
    m_Disc.Add("Broken.bik", std::vector<unsigned char>(64, 'x'));
    for (const char* pName : {"Missing.bik", "Broken.bik"})
    {
        BinkUtil                 player;
        BinkUtil::BinkUtilConfig config = Config(pName);
        player.Initialize(&config);
        EXPECT_EQ(player.Play(&config), 0) << pName;
        EXPECT_EQ(player.IsMovieOpened(), 0);
        EXPECT_EQ(player.BinkAdvanceFrame(), 0);
        player.Pause(1); // nothing to pause
        player.UnInitialize();
    }
}

class BinkDrawTest : public GXPictureTest
{
protected:
    void SetUp() override
    {
        GXPictureTest::SetUp();
        // The picture's GX is new: formats an earlier test set are not on it.
        WiiVertexManager::Instance()->InvalidateVertexFormats();
    }

    MovieHeap m_Heap;
};

// The TEV program turns the decoded planes into the colours of the BT.601 video-level conversion.
TEST_F(BinkDrawTest, AFrameDrawnThroughTheTevMatchesTheColourConversion)
{
    Disc disc;
    if (!disc.HasFixture())
        GTEST_SKIP() << "the fixture movie is not on this machine";
    // This fixture does not install the fake clock as BinkUtilTest does, so the test sets it here
    // and takes it away at its end.
    BinkHostSetClock(&FakeClock::Now);
    BinkUtil                 player;
    BinkUtil::BinkUtilConfig config = Config("Sample.bik", 0);
    player.Initialize(&config);
    for (int i = 0; i < 40; ++i) // a frame well into the movie
    {
        player.BinkAdvanceFrame();
        FakeClock::Time() += 0.04;
    }
    BINKTEXTURESET*         pSet = player.GetTextureSet();
    const BINKFRAMEBUFFERS& b = pSet->bink_buffers;
    // The buffers rotate, so FrameNum picks the set that holds the frame about to be drawn; the
    // expected colours are worked out from the same planes.
    const BINKFRAMEPLANESET& planes = b.Frames[b.FrameNum];

    Quad(0, 0, 640, 456, GXColor{0, 0, 0, 255});
    // Drops cached texels, so that the planes are read from memory as the decoder left them.
    GXInvalidateTexAll();
    ShortRect rect = {0, 456, 0, 640};
    // Drawn at the origin and at full scale, so movie pixel (x, y) lands on picture pixel (x, y)
    // and the two can be compared directly.
    WiiBinkUtil::Draw_Bink_textures(pSet, kWidth, kHeight, 0, 0, 1.0f, 1.0f, 1.0f, 1, rect);
    ReadEfb();

    const uint8_t* pY = static_cast<const uint8_t*>(planes.YPlane.Buffer);
    const uint8_t* pCr = static_cast<const uint8_t*>(planes.cRPlane.Buffer);
    const uint8_t* pCb = static_cast<const uint8_t*>(planes.cBPlane.Buffer);
    int    worst = 0;
    double total = 0.0;
    long   count = 0;
    // A step of three visits odd and even positions alike, so pixels on both sides of the shared
    // chroma samples are checked without reading the whole frame.
    for (unsigned y = 0; y < kHeight; y += 3)
        for (unsigned x = 0; x < kWidth; x += 3)
        {
            double Y = pY[y * planes.YPlane.BufferPitch + x];
            // Chroma has half the size both ways: one sample serves a block of 2 x 2 pixels, hence
            // the halved coordinates.
            double Cr = pCr[(y / 2) * planes.cRPlane.BufferPitch + x / 2];
            double Cb = pCb[(y / 2) * planes.cBPlane.BufferPitch + x / 2];
            // The constants fold in the offsets of 16 for luma and 128 for chroma. Black (16, 128,
            // 128) gives about 0.9, 0.5 and 0.9; white (235, 128, 128) gives a little over 255 in
            // all three, which the clamp below cuts off.
            double rgb[3] = {1.164 * Y + 1.596 * Cr - 222.0, 1.164 * Y - 0.813 * Cr - 0.391 * Cb + 136.0,
                             1.164 * Y + 2.018 * Cb - 276.0};
            const uint8_t* p = Pixel((int)x, (int)y);
            for (int c = 0; c < 3; ++c)
            {
                int expected = (int)std::lround(rgb[c] < 0 ? 0 : (rgb[c] > 255 ? 255 : rgb[c]));
                int diff = std::abs((int)p[c] - expected);
                worst = diff > worst ? diff : worst;
                total += diff;
                ++count;
            }
        }
    // Two limits work together: one channel of one pixel may be off by up to 6, but the mean below
    // 1.5 catches a small shift over the whole picture.
    EXPECT_LE(worst, 6);
    EXPECT_LT(total / (double)count, 1.5);
    // Outside the movie the frame keeps what was there.
    ExpectPixel(600, 420, 0, 0, 0);
    player.UnInitialize();
    BinkHostSetClock(nullptr);
}
