/*
 * Checks the recognition of direction patterns and of swings of the remote from time-stamped
 * histories. The first tests turn text tokens into directions and match comma-separated patterns
 * against a ring of directions; the later ones feed acceleration samples to GetImpulses() and
 * expect a swing's direction. InputClock fixes the engine time at kNow, so a history's stamps
 * decide what lies in the window. The swing settings live in the shared Registry, and
 * GetImpulses() keeps its curve starts between calls, so the fixture sets the former and resets
 * the latter before a test.
 */
#include "Engine/Input/Gestures.h"
#include "Engine/Data/Registry.h"
#include "Engine/Data/RegistryHandle.h"
#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Tests/Engine/Input/InputClock.h"

#include "Host/WiiSDK/DVDHost.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
const float kNow = 10.0f;

// A direction history whose items are all inside the window, oldest first.
class DirectionHistory
{
public:
    // Stamps run 9.5, 9.51, 9.52 and so on, in the order given, so the last direction is the
    // newest item.
    explicit DirectionHistory(const std::vector<VIDirection>& directions, float firstStamp = kNow - 0.5f)
        : m_Ring(16)
    {
        float stamp = firstStamp;
        for (VIDirection direction : directions)
            Push(direction, stamp), stamp += 0.01f;
    }
    void Push(VIDirection direction, float stamp)
    {
        VIDirectionRingBufferItem item;
        item.m_Value = direction;
        item.m_Timestamp = stamp;
        m_Ring.Push(item);
    }
    ContainerRingBuffer<VIDirectionRingBufferItem>* Ring() { return &m_Ring; }

private:
    ContainerRingBuffer<VIDirectionRingBufferItem> m_Ring;
};

int Recognize(DirectionHistory& history, const char* pPattern, int exactMatch, int matchQualifier)
{
    char pattern[64];
    // RecognizePattern() gets a writable copy of the pattern; one longer than 63 characters would
    // be cut.
    snprintf(pattern, sizeof(pattern), "%s", pPattern);
    return RecognizePattern(history.Ring(), pattern, 1.0f, exactMatch, matchQualifier);
}
} // namespace

TEST(GesturesTest, EveryTokenNamesItsDirectionBothWays)
{
    struct Case { const char* pToken; VIDirection direction; };
    const Case kCases[] = {
        {"C", VIDirection_Center},        {"U", VIDirection_Up},             {"L", VIDirection_Left},
        {"R", VIDirection_Right},         {"D", VIDirection_Down},           {"I", VIDirection_In},
        {"O", VIDirection_Out},           {"UL", VIDirection_UpLeft},        {"UR", VIDirection_UpRight},
        {"DL", VIDirection_DownLeft},     {"DR", VIDirection_DownRight},     {"IU", VIDirection_InUp},
        {"ID", VIDirection_InDown},       {"IL", VIDirection_InLeft},        {"IR", VIDirection_InRight},
        {"OU", VIDirection_OutUp},        {"OD", VIDirection_OutDown},       {"OL", VIDirection_OutLeft},
        {"OR", VIDirection_OutRight},     {"IUL", VIDirection_InUpLeft},     {"IUR", VIDirection_InUpRight},
        {"IDL", VIDirection_InDownLeft},  {"IDR", VIDirection_InDownRight},  {"OUL", VIDirection_OutUpLeft},
        {"OUR", VIDirection_OutUpRight},  {"ODL", VIDirection_OutDownLeft},  {"ODR", VIDirection_OutDownRight},
    };
    for (const Case& c : kCases)
    {
        EXPECT_EQ(c.direction, StringToDirection(c.pToken)) << c.pToken;
        std::string lower(c.pToken);
        for (char& ch : lower)
            ch = (char)tolower(ch);
        EXPECT_EQ(c.direction, StringToDirection(lower.c_str())) << lower;
        char text[4] = "";
        DirectionToString(c.direction, text);
        EXPECT_STREQ(c.pToken, text);
    }
    const char* kNotTokens[] = {"", "X", "LU", " L", "LEFT", "UDL"};
    for (const char* pText : kNotTokens)
        EXPECT_EQ(VIDirection_Invalid, StringToDirection(pText)) << pText;
    char text[4] = "";
    DirectionToString((VIDirection)3, text);
    EXPECT_STREQ("INV", text);
    DirectionToString(VIDirection_Invalid, text);
    EXPECT_STREQ("INV", text);
}

// Spaces are not skipped, and a long token stays inside the four-character buffer.
TEST(GesturesTest, TokensRunToTheNextCommaAndStayInTheirBuffer)
{
    char pattern[] = "L, R,LEFTRIGHT,";
    char token[8];
    // The fill shows whether anything is written past the four characters: token[4] must still
    // hold '#' after LEFTRIGHT is cut to LEF.
    memset(token, '#', sizeof(token));
    char* pNext = GetNextToken(pattern, token);
    EXPECT_STREQ("L", token);
    pNext = GetNextToken(pNext, token);
    EXPECT_STREQ(" R", token);
    pNext = GetNextToken(pNext, token);
    EXPECT_STREQ("LEF", token);
    EXPECT_EQ('#', token[4]);
    // The comma after the last token is skipped too, which leaves the terminator. Asking again
    // there gives an empty token.
    EXPECT_EQ('\0', *pNext);
    pNext = GetNextToken(pNext, token);
    EXPECT_STREQ("", token);
}

TEST(GesturesTest, PatternsMatchInOrderInsideTheWindowButNeverOnTheNewestItem)
{
    InputClock clock(kNow);
    const VIDirection C = VIDirection_Center, L = VIDirection_Left, R = VIDirection_Right,
                      UL = VIDirection_UpLeft;
    // exact asks for the same direction rather than one that contains the token's; qualifier is
    // how many matching items in a row a token needs.
    struct Case { std::vector<VIDirection> history; const char* pPattern; int exact, qualifier, expected; };
    // In the first case the newest C is left out and L, then R, are met in order. R,C,R,R fails a
    // run of three because C breaks it, while R,R,R passes. An empty pattern matches when there is
    // a history, but not on an empty ring, as checked below.
    const Case kCases[] = {
        {{C, L, R, C}, "L,R", 1, 1, 1},
        {{C, R, L, C}, "L,R", 1, 1, 0},
        // One item may satisfy two tokens in turn.
        {{C, UL, C}, "U,L", 0, 1, 1},
        {{C, UL, C}, "U,L", 1, 1, 0},
        {{C, UL, C}, "ul", 1, 1, 1},
        {{C, C, R}, "R", 1, 1, 0},
        {{R, C, R, R, C}, "R", 1, 3, 0},
        {{R, R, R, C}, "R", 1, 3, 1},
        {{C, L, C}, "", 1, 1, 1},
        {{C, L, R, C}, "L, R", 1, 1, 0},
    };
    for (const Case& c : kCases)
    {
        // The last case has a token with a leading space, which is no direction and raises an
        // assertion; the capture takes it.
        AssertCapture capture;
        DirectionHistory history(c.history);
        EXPECT_EQ(c.expected, Recognize(history, c.pPattern, c.exact, c.qualifier)) << c.pPattern << " case "
                                                                                      << (&c - kCases);
    }

    DirectionHistory empty({});
    EXPECT_EQ(0, Recognize(empty, "", 1, 1));

    // An item older than the window no longer counts.
    DirectionHistory stale({});
    // With the window starting at 9.0, R at 8.0 is too old. C at 9.9 counts, and C at 10.0 is the
    // newest item, which is not matched.
    stale.Push(R, kNow - 2.0f);
    stale.Push(C, kNow - 0.1f);
    stale.Push(C, kNow);
    EXPECT_EQ(0, Recognize(stale, "R", 1, 1));
    EXPECT_EQ(1, Recognize(stale, "C", 1, 1));
}

TEST(GesturesTest, AnUnknownTokenIsReportedAndMatchesNothing)
{
    InputClock clock(kNow);
    AssertCapture capture;
    DirectionHistory history({VIDirection_Left, VIDirection_Left, VIDirection_Center});
    EXPECT_EQ(0, Recognize(history, "X", 1, 1));
    ASSERT_EQ(1u, capture.GetCount());
    EXPECT_EQ("dir != VIDirection_Invalid", capture.GetReports()[0].condition);
    EXPECT_EQ("Invalid direction string passed into RecognizePattern() - X", capture.GetReports()[0].message);

    // A long token cut to three characters does not pass for the token it starts with.
    EXPECT_EQ(0, Recognize(history, "LXXX", 0, 1));
    // With no run required, even an unknown token is met.
    EXPECT_EQ(1, Recognize(history, "X", 1, 0));
}

namespace
{
// The swing threshold is min + sensitivity * (max - min) = 1 + 2 * sensitivity.
class GestureSwingTest : public ::testing::Test
{
protected:
    // Sensitivity 0.5 thus gives a threshold of 2. The curve starts are reset because those fixed
    // by an earlier test's first GetImpulses() call would otherwise still apply.
    void SetUp() override
    {
        m_pMin = Registry::Instance()->AllocHandle("Input\\MotionSensor", "ImpulseSensitivityMin");
        m_pMax = Registry::Instance()->AllocHandle("Input\\MotionSensor", "ImpulseSensitivityMax");
        m_pMin->SetValue(1.0f);
        m_pMax->SetValue(3.0f);
        ResetImpulseCurveStarts();
    }
    void TearDown() override
    {
        Registry::Instance()->FreeHandle(m_pMin);
        Registry::Instance()->FreeHandle(m_pMax);
    }

    RegistryHandle* m_pMin;
    RegistryHandle* m_pMax;
};

// Samples in units of gravity, oldest first; one sample from before the window leads them.
class SampleHistory
{
public:
    // The lead sample at 5.0 lies before a one-second window, which shows GetImpulses() that the
    // history covers it. Added samples start at 9.4 and lie 0.01 apart.
    SampleHistory() : m_Ring(2048), m_Stamp(kNow - 0.6f) { Push(0.0f, -1.0f, 0.0f, kNow - 5.0f); }
    void Push(float x, float y, float z, float stamp)
    {
        VIMotionSensorDataRingBufferItem item;
        item.m_Value.m_AccVectorX = x;
        item.m_Value.m_AccVectorY = y;
        item.m_Value.m_AccVectorZ = z;
        item.m_Value.m_Magnitude = 1.0f;
        item.m_Timestamp = stamp;
        m_Ring.Push(item);
    }
    void Add(float x, float y, float z) { Push(x, y, z, m_Stamp), m_Stamp += 0.01f; }
    ContainerRingBuffer<VIMotionSensorDataRingBufferItem>* Ring() { return &m_Ring; }

private:
    ContainerRingBuffer<VIMotionSensorDataRingBufferItem> m_Ring;
    float m_Stamp;
};

// The axes at rest (y under gravity) with a small wiggle that settles their extremes, and one axis
// swung by +-amplitude about its rest value, towards its positive side first when sign is 1.
void AddSwing(SampleHistory* pHistory, int axis, float sign, float amplitude, int restAfter)
{
    const float kRest[3] = {0.0f, -1.0f, 0.0f};
    const float kWiggle[2] = {0.05f, 0.0f};
    // Offsets of the swinging axis: a small bump and back, the full swing to one side, then to the
    // other, then rest. With sign 1 and amplitude 1.5, axis 1 runs -0.9, -1, 0.5, -2.5, -1.
    const float kSwing[5] = {0.1f, 0.0f, amplitude, -amplitude, 0.0f};
    for (int i = 0; i < 5 + restAfter; ++i)
    {
        float v[3];
        for (int a = 0; a < 3; ++a)
        {
            if (a == axis)
                v[a] = kRest[a] + sign * (i < 5 ? kSwing[i] : 0.0f);
            else if (a == 1)
                v[a] = i == 1 ? -0.95f : -1.0f;
            else
                v[a] = i < 2 ? kWiggle[i] : 0.0f;
        }
        pHistory->Add(v[0], v[1], v[2]);
    }
}
} // namespace

TEST_F(GestureSwingTest, ASwingOnOneAxisGivesItsDirection)
{
    InputClock clock(kNow);
    struct Case { int axis; float sign; VIDirection expected; };
    // What counts is the distance between the two extremes, 1.5 to -1.5, so 3 against a threshold
    // of 2. The side reached first gives the direction; on y the positive side is Down.
    const Case kCases[] = {
        {0, 1.0f, VIDirection_Right}, {0, -1.0f, VIDirection_Left}, {1, 1.0f, VIDirection_Down},
        {1, -1.0f, VIDirection_Up},   {2, 1.0f, VIDirection_Out},   {2, -1.0f, VIDirection_In},
    };
    for (const Case& c : kCases)
    {
        SampleHistory history;
        AddSwing(&history, c.axis, c.sign, 1.5f, 3);
        VIImpulseData result = GetImpulses(history.Ring(), 1.0f, 0.5f, 0, 0, 0);
        EXPECT_EQ(1, result.m_ImpulseDetected) << "axis " << c.axis << " sign " << c.sign;
        EXPECT_EQ(c.expected, result.m_ImpulseDirection) << "axis " << c.axis << " sign " << c.sign;
    }
}

TEST_F(GestureSwingTest, SmallIgnoredOrOutOfWindowSwingsAreNotReported)
{
    InputClock clock(kNow);
    SampleHistory weak;
    // From 0.9 to -0.9 is 1.8, just under the threshold of 2.
    AddSwing(&weak, 0, 1.0f, 0.9f, 3);
    VIImpulseData result = GetImpulses(weak.Ring(), 1.0f, 0.5f, 0, 0, 0);
    EXPECT_EQ(0, result.m_ImpulseDetected);

    SampleHistory ignored;
    AddSwing(&ignored, 0, 1.0f, 1.5f, 3);
    // The first of the three flags leaves axis 0 out of the search.
    result = GetImpulses(ignored.Ring(), 1.0f, 0.5f, 1, 0, 0);
    EXPECT_EQ(0, result.m_ImpulseDetected);
    EXPECT_EQ(VIDirection_Center, result.m_ImpulseDirection);

    // Without a sample from before the window, the history does not cover it.
    SampleHistory young;
    AddSwing(&young, 0, 1.0f, 1.5f, 3);
    // A ten-second window reaches back to 0.0, so even the lead sample at 5.0 is inside it.
    result = GetImpulses(young.Ring(), 10.0f, 0.5f, 0, 0, 0);
    EXPECT_EQ(0, result.m_ImpulseDetected);

    ContainerRingBuffer<VIMotionSensorDataRingBufferItem> empty(16);
    EXPECT_EQ(0, GetImpulses(&empty, 1.0f, 0.5f, 0, 0, 0).m_ImpulseDetected);
}

// Another axis moving at three quarters of the threshold makes a weak swing wait for eight samples.
TEST_F(GestureSwingTest, AWeakSwingBesideAnotherMovingAxisWaitsForEightSamples)
{
    InputClock clock(kNow);
    // The loop tries one value on either side of eight: with 2 rest samples nothing is reported
    // yet, with 10 the swing is.
    for (int restAfter : {2, 10})
    {
        SampleHistory history;
        const float kX[] = {0.1f, 0.0f, 1.5f, -1.5f, 0.0f};
        // The third axis moves from 0 to 1.6 and stays. That is under the threshold of 2 but over
        // three quarters of it, 1.5.
        const float kZ[] = {0.05f, 0.0f, 1.6f, 1.6f, 1.6f};
        for (int i = 0; i < 5 + restAfter; ++i)
            history.Add(i < 5 ? kX[i] : 0.0f, i == 1 ? -0.95f : -1.0f, i < 5 ? kZ[i] : 1.6f);
        VIImpulseData result = GetImpulses(history.Ring(), 1.0f, 0.5f, 0, 0, 0);
        EXPECT_EQ(restAfter >= 8 ? 1 : 0, result.m_ImpulseDetected) << restAfter;
        EXPECT_EQ(restAfter >= 8 ? VIDirection_Right : VIDirection_Center, result.m_ImpulseDirection) << restAfter;
    }
}

TEST_F(GestureSwingTest, TheFirstCallFixesTheCurveStartsForTheRun)
{
    InputClock clock(kNow);
    // A swing of +-1: threshold 1 at sensitivity 0; it starts 1 from rest.
    SampleHistory history;
    AddSwing(&history, 0, 1.0f, 1.0f, 3);

    // Fixed at 0.35 of threshold 3 by a first call at full sensitivity: 1.05 is too far for it.
    GetImpulses(history.Ring(), 1.0f, 1.0f, 0, 0, 0);
    EXPECT_EQ(0, GetImpulses(history.Ring(), 1.0f, 0.0f, 0, 0, 0).m_ImpulseDetected);

    // After the reset the next call fixes the start at 0.35 of threshold 1, and a swing that
    // begins 1 from rest is past it.
    ResetImpulseCurveStarts();
    VIImpulseData result = GetImpulses(history.Ring(), 1.0f, 0.0f, 0, 0, 0);
    EXPECT_EQ(1, result.m_ImpulseDetected);
    EXPECT_EQ(VIDirection_Right, result.m_ImpulseDirection);
    EXPECT_FLOAT_EQ(2.0f, GetImpulseSensitivity(0.5f));
}

TEST(GesturesTest, WithoutTheSwingSettingsNothingIsDetected)
{
    // The registry is shared by the whole run, and TheDiscSettingsGiveTheSwingThreshold loads
    // settings into it, so in another test order they may already be there.
    if (Registry::Instance()->GetHandle("Input\\MotionSensor", "ImpulseSensitivityMin", 0) != nullptr)
        GTEST_SKIP() << "the settings document of this run holds the swing settings";
    InputClock clock(kNow);
    AssertCapture capture;
    SampleHistory history;
    AddSwing(&history, 0, 1.0f, 1.5f, 3);
    EXPECT_EQ(0, GetImpulses(history.Ring(), 1.0f, 0.5f, 0, 0, 0).m_ImpulseDetected);
    EXPECT_GE(capture.GetCount(), 1u);
}

// The disc's settings document holds both swing settings.
TEST(GesturesTest, TheDiscSettingsGiveTheSwingThreshold)
{
    DVDHostSetRoot(QM_DISC_DIR);
    Registry::Instance()->Load("Engine");
    DVDHostSetRoot(nullptr);
    AssertCapture capture;
    // At 0.5 the threshold is halfway between the two settings, so this result fixes their sum at
    // 4 and not each value.
    EXPECT_FLOAT_EQ(2.0f, GetImpulseSensitivity(0.5f));
    EXPECT_EQ(0u, capture.GetCount());
}
