// The video kit stand-in on the fixture movie: sizes, every frame into registered buffers, pacing,
// looping, the sound track on the loopback device, and files it must refuse.
#include "Tests/Host/Bink/BinkTestDisc.h"

#include "Host/Bink/Bink.h"
#include "Host/FMOD/Fmod.h"

#include <cmath>
#include <cstring>
#include <vector>

using namespace BinkTest;

namespace
{
// Buffers laid out as the kit describes them, in plain host memory.
struct Buffers
{
    // The tests read FrameNum from this record after each decode, so the object has to stay alive
    // as long as the movie decodes into it.
    BINKFRAMEBUFFERS         info;
    // Owns the pixels, indexed by frame and then by plane in the order Y, cR, cB, alpha. The
    // record above only points into these vectors.
    std::vector<uint8_t>     memory[BINKMAXFRAMEBUFFERS][4];

    explicit Buffers(HBINK bink)
    {
        BinkGetFrameBuffersInfo(bink, &info);
        for (int f = 0; f < info.TotalFrames; ++f)
        {
            BINKPLANE* planes[4] = {&info.Frames[f].YPlane, &info.Frames[f].cRPlane, &info.Frames[f].cBPlane,
                                    &info.Frames[f].APlane};
            for (int p = 0; p < 4; ++p)
            {
                // A plane the movie does not have keeps an empty vector, as the alpha plane does
                // for the fixture.
                if (!planes[p]->Allocate)
                    continue;
                // Planes 0 and 3 have the full size and planes 1 and 2 the colour size. For the
                // fixture that is 512 x 384 = 196608 bytes against 256 x 192 = 49152.
                unsigned w = p == 0 || p == 3 ? info.YABufferWidth : info.cRcBBufferWidth;
                unsigned h = p == 0 || p == 3 ? info.YABufferHeight : info.cRcBBufferHeight;
                memory[f][p].assign((size_t)w * h, 0);
                planes[p]->Buffer = memory[f][p].data();
                // Rows follow one another without padding, so the pitch equals the width and Sum
                // sees nothing but pixels.
                planes[p]->BufferPitch = w;
            }
        }
        // Registered last, once each allocated plane has its pointer and pitch.
        BinkRegisterFrameBuffers(bink, &info);
    }
};

// A hash that depends on order as well as content: bytes 1, 2 give 33 and bytes 2, 1 give 63. It
// wraps at 64 bits, which does no harm for comparing, and a buffer of zeros gives 0.
unsigned long long Sum(const std::vector<uint8_t>& bytes)
{
    unsigned long long sum = 0;
    for (uint8_t b : bytes)
        sum = sum * 31 + b;
    return sum;
}

class BinkTestFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        // The skip returns from SetUp at once and the test body does not run, but TearDown still
        // does.
        if (!m_Disc.HasFixture())
            GTEST_SKIP() << "the fixture movie is not on this machine";
        BinkHostSetClock(&FakeClock::Now);
        // The rate override and the sound track choice are set outside any movie handle, so values
        // left by an earlier test are cleared here.
        BinkSetFrameRate(0, 1);
        BinkSetSoundTrack(0, nullptr);
    }
    void TearDown() override { BinkHostSetClock(nullptr); }

    // Built anew for each test and destroyed after TearDown, so files a test adds do not reach the
    // next one.
    Disc m_Disc;
};
} // namespace

TEST_F(BinkTestFixture, OpensTheMovieWithItsSizeFrameCountRateAndTrack)
{
    HBINK bink = BinkOpen("Videos/Sample.bik", BINKNOFRAMEBUFFERS);
    ASSERT_NE(bink, nullptr) << BinkGetError();
    EXPECT_EQ(bink->Width, kWidth);
    EXPECT_EQ(bink->Height, kHeight);
    EXPECT_EQ(bink->Frames, kFrames);
    EXPECT_EQ(bink->FrameNum, 1u);
    EXPECT_EQ(bink->NumTracks, 1u);
    EXPECT_EQ(bink->FrameRate, 25u);
    EXPECT_EQ(bink->FrameRateDiv, 1u);
    BINKFRAMEBUFFERS info;
    BinkGetFrameBuffersInfo(bink, &info);
    EXPECT_EQ(info.YABufferWidth, 512u);
    EXPECT_EQ(info.YABufferHeight, 384u);
    // The colour planes are half the luma size each way: 512 / 2 = 256 and 384 / 2 = 192.
    EXPECT_EQ(info.cRcBBufferWidth, 256u);
    EXPECT_EQ(info.cRcBBufferHeight, 192u);
    EXPECT_EQ(info.Frames[0].APlane.Allocate, 0); // the movie has no alpha plane
    BinkClose(bink);

    // The override applies to the next open made with its flag.
    BinkSetFrameRate(30000, 1001);
    bink = BinkOpen("Videos/Sample.bik", BINKNOFRAMEBUFFERS | BINKFRAMERATE);
    ASSERT_NE(bink, nullptr);
    // The rate stays a fraction, here about 29.97 frames a second, so both of its parts are
    // compared.
    EXPECT_EQ(bink->FrameRate, 30000u);
    EXPECT_EQ(bink->FrameRateDiv, 1001u);
    BinkClose(bink);
}

TEST_F(BinkTestFixture, DecodesEveryFrameIntoTheRegisteredBuffersInTurn)
{
    HBINK bink = BinkOpen("Videos/Sample.bik", BINKNOFRAMEBUFFERS);
    ASSERT_NE(bink, nullptr);
    Buffers buffers(bink);
    unsigned                        decoded = 0;
    std::vector<unsigned long long> sums;
    for (;;)
    {
        ASSERT_EQ(BinkDoFrame(bink), 1) << "frame " << bink->FrameNum << ": " << BinkGetError();
        ++decoded;
        // The registered record says which buffer holds the frame: they alternate.
        EXPECT_EQ(buffers.info.FrameNum, decoded % 2);
        // Only the luma plane is summed. Frames 1 and 3 both land in buffer 1, so their sums must
        // be taken now, before later frames overwrite it.
        if (decoded <= 3)
            sums.push_back(Sum(buffers.memory[buffers.info.FrameNum][0]));
        // Leaves before BinkNextFrame on the last frame, so that the step back to frame 1 is
        // checked on its own below.
        if (bink->FrameNum == bink->Frames)
            break;
        BinkNextFrame(bink);
        // The call's result is not used here, so a failure to move on is looked for in the error
        // text.
        ASSERT_STREQ(BinkGetError(), "");
    }
    EXPECT_EQ(decoded, kFrames);
    // Pictures change from frame to frame and are not blank.
    ASSERT_EQ(sums.size(), 3u);
    EXPECT_NE(sums[0], Sum(std::vector<uint8_t>(buffers.memory[0][0].size(), 0)));
    // Both sums come from buffer 1, so a difference shows that frame 3 really replaced frame 1
    // there.
    EXPECT_NE(sums[0], sums[2]);

    // After the last frame the movie starts again and frame 1 comes out as before.
    BinkNextFrame(bink);
    EXPECT_EQ(bink->FrameNum, 1u);
    ASSERT_EQ(BinkDoFrame(bink), 1) << BinkGetError();
    BinkClose(bink);

    HBINK fresh = BinkOpen("Videos/Sample.bik", BINKNOFRAMEBUFFERS);
    ASSERT_NE(fresh, nullptr);
    Buffers first(fresh);
    ASSERT_EQ(BinkDoFrame(fresh), 1);
    // The first decode after an open goes to buffer 1, so that is the buffer to compare with the
    // first sum of the full run.
    EXPECT_EQ(Sum(first.memory[1][0]), sums[0]);
    BinkClose(fresh);
}

TEST_F(BinkTestFixture, FramesComeDueAtTheMovieRateAndPausingStopsTheClock)
{
    // Set before the open so that the schedule starts at 50.0. At 25 frames a second each frame
    // lasts 0.04 seconds.
    FakeClock::Time() = 50.0;
    HBINK bink = BinkOpen("Videos/Sample.bik", BINKNOFRAMEBUFFERS);
    ASSERT_NE(bink, nullptr);
    EXPECT_EQ(BinkWait(bink), 0); // frame 1 is due at once
    // Frame 2 is now the current one and comes due at 50.04. The next two clock steps reach
    // 50.039, just before it, and 50.041, just after.
    BinkNextFrame(bink);
    EXPECT_EQ(BinkWait(bink), 1);
    FakeClock::Time() += 0.039;
    EXPECT_EQ(BinkWait(bink), 1);
    FakeClock::Time() += 0.002;
    EXPECT_EQ(BinkWait(bink), 0);
    EXPECT_EQ(BinkShouldSkip(bink), 0);
    FakeClock::Time() += 0.04; // frame 3 is due: frame 2 is late, by less than a frame
    EXPECT_EQ(BinkShouldSkip(bink), 0);
    FakeClock::Time() += 0.04; // frame 4 is due too: frame 2 is more than a frame behind
    EXPECT_EQ(BinkShouldSkip(bink), 1);

    BinkPause(bink, 1);
    // Frame 2 is long overdue at 50.121, yet a paused movie must still say wait.
    EXPECT_EQ(BinkWait(bink), 1);
    FakeClock::Time() += 10.0;
    BinkPause(bink, 0);
    EXPECT_EQ(BinkShouldSkip(bink), 1); // the paused ten seconds do not count
    // Frame 3 was due at 50.08, so at movie time 50.121 it is 0.041 late. That is the same
    // lateness at which frame 2 was not to be skipped above.
    BinkNextFrame(bink);
    EXPECT_EQ(BinkShouldSkip(bink), 0);
    BinkClose(bink);
}

TEST_F(BinkTestFixture, TheSoundTrackPlaysOnTheSoundKitsDeviceAtItsVolume)
{
    // The loopback device is chosen before the system is created, and the system is running before
    // the first movie opens, so the movie's sound has a device to play on.
    FMOD::System::Host_UseLoopback(48000);
    FMOD::System* pSystem = nullptr;
    ASSERT_EQ(FMOD::System_Create(&pSystem), FMOD_OK);
    ASSERT_EQ(pSystem->init(32, 0, nullptr), FMOD_OK);

    struct Case
    {
        uint32_t flags;
        uint32_t track;
        int      volume;
        bool     audible;
    };
    // A volume of 32768 is a gain of 1.0. Volume 0 and a track number the movie lacks must both
    // end in silence, while the frames still decode.
    const Case kCases[] = {
        {BINKNOFRAMEBUFFERS, 0, 32768, true},
        {BINKNOFRAMEBUFFERS | BINKSNDTRACK, 0, 32768, true},
        {BINKNOFRAMEBUFFERS, 0, 0, false},
        {BINKNOFRAMEBUFFERS | BINKSNDTRACK, 3, 32768, false}, // no fourth track in this movie
    };
    for (const Case& c : kCases)
    {
        // Set before the open, since the flag passed to BinkOpen decides whether this choice is
        // used.
        BinkSetSoundTrack(1, &c.track);
        HBINK bink = BinkOpen("Videos/Sample.bik", c.flags);
        ASSERT_NE(bink, nullptr);
        BinkSetVolume(bink, c.track, c.volume);
        EXPECT_FLOAT_EQ(BinkHostGetSoundGain(bink), c.volume / 32768.0f);
        Buffers buffers(bink);
        // Fifty frames are two seconds of movie, more than the one second of sound rendered below.
        // They are decoded without waiting for the clock.
        for (int i = 0; i < 50; ++i)
        {
            ASSERT_EQ(BinkDoFrame(bink), 1);
            BinkNextFrame(bink);
        }
        // One second at 48000 frames, with two interleaved samples a frame.
        std::vector<float> mix(48000 * 2);
        pSystem->Host_Render(mix.data(), 48000);
        double sum = 0.0;
        for (float s : mix)
            sum += (double)s * s;
        float rms = (float)std::sqrt(sum / (double)mix.size());
        if (c.audible)
        {
            EXPECT_GT(BinkHostGetQueuedSoundFrames(bink), 44100u);
            EXPECT_GT(rms, 0.005f) << "track " << c.track;
        }
        else
            EXPECT_LT(rms, 0.0005f) << "track " << c.track << " volume " << c.volume;
        BinkClose(bink);
    }
    pSystem->release();
    // The device choice outlives the system, so it is undone for the tests that follow.
    FMOD::System::Host_UseLoopback(0);
}

TEST_F(BinkTestFixture, FilesThatAreNoUsableMovieAreRefusedWithAText)
{
    const std::vector<unsigned char>& movie = FixtureBytes();
    // Changes one 32-bit word in a copy, because the fixture's bytes are shared by the whole
    // process.
    auto patched = [&](size_t offset, uint32_t value) {
        std::vector<unsigned char> bytes = movie;
        memcpy(&bytes[offset], &value, 4); // the container's words are little-endian
        return bytes;
    };
    struct Case
    {
        const char*                name;
        std::vector<unsigned char> bytes;
    };
    // The test's copies of the movie are its own, off the engine's heaps.
    std::vector<Case> cases;
    {
        AllocationScope host(MemoryManager::Instance()->GetHostHeap());
        cases = {
            {"Empty.bik", {}},
            {"Text.bik", {'h', 'e', 'l', 'l', 'o'}},
            {"Header.bik", std::vector<unsigned char>(movie.begin(), movie.begin() + 20)},
            {"NoFrames.bik", patched(8, 0)},
            {"Wide.bik", patched(20, 100000)},
            {"Tall.bik", patched(24, 0x7FFFFFFF)},
        };
    }
    for (const Case& c : cases)
    {
        m_Disc.Add(c.name, c.bytes);
        std::string path = std::string("Videos/") + c.name;
        HBINK       bink = BinkOpen(path.c_str(), BINKNOFRAMEBUFFERS);
        EXPECT_EQ(bink, nullptr) << c.name;
        EXPECT_STRNE(BinkGetError(), "") << c.name;
        // Reached with a null handle when the open was refused as expected, so closing one is
        // exercised as well.
        BinkClose(bink);
    }
    EXPECT_EQ(BinkOpen("Videos/Missing.bik", 0), nullptr);
    EXPECT_STRNE(BinkGetError(), "");
    EXPECT_EQ(BinkOpen("../Videos/Sample.bik", 0), nullptr); // nothing outside the disc
}

TEST_F(BinkTestFixture, ACutMovieEndsItsFramesWithoutReadingPastTheFile)
{
    const std::vector<unsigned char>& movie = FixtureBytes();
    for (size_t cut : {size_t(4096), movie.size() / 3, movie.size() - 1})
    {
        {
            AllocationScope host(MemoryManager::Instance()->GetHostHeap());
            // Each round overwrites the same file with the next cut.
            m_Disc.Add("Cut.bik", std::vector<unsigned char>(movie.begin(), movie.begin() + (long)cut));
        }
        HBINK bink = BinkOpen("Videos/Cut.bik", BINKNOFRAMEBUFFERS);
        // Refusing a cut movie at the open is as good an outcome as running out of frames later.
        if (bink == nullptr)
            continue;
        Buffers  buffers(bink);
        unsigned good = 0;
        for (unsigned i = 0; i < kFrames; ++i)
        {
            if (!BinkDoFrame(bink))
                break;
            ++good;
            BinkNextFrame(bink);
        }
        EXPECT_LE(good, kFrames) << cut;
        // A file one byte short may still give all its frames, so only the shorter cuts must lose
        // some.
        if (cut < movie.size() / 2)
            EXPECT_LT(good, kFrames) << cut;
        BinkClose(bink);
    }
}

TEST_F(BinkTestFixture, AFailedDiscReadIsReportedAsReadError)
{
    HBINK bink = BinkOpen("Videos/Sample.bik", BINKNOFRAMEBUFFERS);
    ASSERT_NE(bink, nullptr);
    Buffers buffers(bink);
    // Switched on after the open has succeeded, so the failure has to come from reading frames.
    DVDHostFailReads(1000000, -1);
    bool failed = false;
    for (unsigned i = 0; i < kFrames && !failed; ++i)
    {
        failed = BinkDoFrame(bink) == 0;
        BinkNextFrame(bink);
    }
    // Switched off before the checks, so a failed one cannot leave the disc failing for later
    // tests.
    DVDHostFailReads(0, 0);
    EXPECT_TRUE(failed);
    // The loop calls BinkNextFrame once more after the failed decode, so this also shows that the
    // text survives that call.
    EXPECT_STREQ(BinkGetError(), "ReadError");
    BinkClose(bink);
    // A new open reads again.
    bink = BinkOpen("Videos/Sample.bik", BINKNOFRAMEBUFFERS);
    ASSERT_NE(bink, nullptr);
    // The text of the earlier failure must not carry over into a new open.
    EXPECT_STREQ(BinkGetError(), "");
    BinkClose(bink);
}
