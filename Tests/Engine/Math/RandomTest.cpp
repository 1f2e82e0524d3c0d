/*
 * Pins the exact output of the pseudo-random generator and of the noise built on it. Local
 * generators are seeded and drawn from directly, while bounded draws and the noise tables are
 * watched through the shared Math::VXRand. Its draw counter and state show how many numbers a call
 * consumed.
 */
#include "Engine/Math/PerlinNoise.h"
#include "Tests/Engine/Math/MathTestUtil.h"

// Must stay the first noise test in this file: the tables are built once per process.
TEST(RandomTest, FirstNoiseCallDraws1791Numbers)
{
    // A copy taken before the tables are built can replay the same draws; ending on the same state
    // shows that the tables took exactly those numbers.
    Random before = Math::VXRand;
    unsigned int calledBefore = Math::VXRand.GetTimesCalled();
    noise1(0.5f);
    unsigned int drawn = Math::VXRand.GetTimesCalled() - calledBefore;
    if (drawn == 0)
        GTEST_SKIP() << "the noise tables were built by an earlier test in this process";
    EXPECT_EQ(1791u, drawn);
    for (int i = 0; i < 1791; ++i)
        before.rand();
    EXPECT_EQ(before.GetSeed(), Math::VXRand.GetSeed());

    noise1(3.7f);
    EXPECT_EQ(calledBefore + 1791u, Math::VXRand.GetTimesCalled());
}

TEST(RandomTest, FirstDrawsFromStateOne)
{
    Random generator;
    const int expected[] = {16838, 5758, 10113};
    for (int value : expected)
        EXPECT_EQ(value, generator.rand());
    EXPECT_EQ(3u, generator.GetTimesCalled());

    // From state 0 one step leaves just 12345 in the state; its bits 16 to 30 are zero, so the
    // draw is 0.
    generator.seed(0);
    EXPECT_EQ(0u, generator.GetTimesCalled());
    EXPECT_EQ(0, generator());
    EXPECT_EQ(12345u, generator.GetSeed());
}

TEST(RandomTest, ResultsStayIn15Bits)
{
    Random generator;
    generator.seed(0xDEADBEEF);
    for (int i = 0; i < 10000; ++i)
    {
        int value = generator.rand();
        ASSERT_GE(value, 0);
        ASSERT_LE(value, 32767);
    }
}

TEST(RandomTest, FrandIsDrawOver32768)
{
    // Find the state whose next draw is 16384: the state's bits 16 to 30 hold the draw.
    Random generator;
    generator.seed(0);
    // The probe stays one draw ahead. When it returns 16384 the generator has not yet made that
    // draw, so its frand() gives 16384 / 32768 = 0.5.
    Random probe = generator;
    int draws = 0;
    while (probe.rand() != 16384)
    {
        generator.rand();
        ++draws;
        ASSERT_LT(draws, 1000000);
    }
    EXPECT_EQ(0.5f, generator.frand());

    Random fresh;
    EXPECT_EQ(16838.0f / 32768.0f, fresh.frand());
}

TEST(RandomTest, GetRandomNumberIsExclusiveOfMax)
{
    for (int i = 0; i < 300; ++i)
    {
        int value = Math::GetRandomNumber(0, 3);
        EXPECT_TRUE(value >= 0 && value <= 2) << value;
        EXPECT_EQ(5, Math::GetRandomNumber(5, 6));
    }
}

TEST(RandomTest, GetRandomNumberWithAnEmptyRangeGivesMin)
{
    unsigned int calledBefore = Math::VXRand.GetTimesCalled();
    EXPECT_EQ(7, Math::GetRandomNumber(7, 7));
    EXPECT_EQ(-3, Math::GetRandomNumber(-3, -3));
    EXPECT_EQ(calledBefore, Math::VXRand.GetTimesCalled());

    // The full int range does not overflow.
    int value = Math::GetRandomNumber(-2147483647 - 1, 2147483647);
    // A draw is at most 32767, so a wider range is reached only in its lowest 32768 values.
    EXPECT_LE(value, -2147483647 - 1 + 32767);
}

TEST(RandomTest, NoiseIsZeroAtWholeNumbersAndRepeatsEvery256)
{
    const float wholes[] = {0.0f, 1.0f, -7.0f, 300.0f};
    for (float x : wholes)
        EXPECT_EQ(0.0f, noise1(x)) << x;
    EXPECT_EQ(noise1(0.25f), noise1(256.25f));

    float largest = 0.0f;
    // The steps of 1/16 run from 0.03 to 255.9675, one full period, and never hit a whole number,
    // where the noise would be 0.
    for (int i = 0; i < 4096; ++i)
    {
        float value = noise1(i * 0.0625f + 0.03f);
        EXPECT_FALSE(value != value);
        largest = fmaxf(largest, fabsf(value));
    }
    EXPECT_LE(largest, 0.5f);
    EXPECT_GT(largest, 0.0f);

    // Below -4096 the integer part truncates toward zero; the formula still gives a finite value.
    float far = noise1(-5000.3f);
    EXPECT_FALSE(far != far);
    EXPECT_FALSE(noise1(1e30f) != noise1(1e30f));
}

TEST(RandomTest, NormalizeGradients)
{
    float v2[2] = {3, 4};
    normalize2(v2);
    EXPECT_FLOAT_EQ(0.6f, v2[0]);
    EXPECT_FLOAT_EQ(0.8f, v2[1]);
    float v3[3] = {0, 3, 4};
    normalize3(v3);
    EXPECT_FLOAT_EQ(0.0f, v3[0]);
    EXPECT_FLOAT_EQ(0.8f, v3[2]);
}
