/*
 * Holds the SIMD transform functions to the plain ones: both get the same pseudo-random
 * transforms, and the results must agree in every bit. Random supplies the input from a fixed
 * seed, so a failure repeats on the next run, and SameBits does the comparing. Products and
 * weighted mixes are checked directly, and hkaPose is then checked against plain products for
 * whole poses and single bones. Floating-point results depend on the order of operations, so
 * reordering a sum or product on one side alone can make these tests fail.
 */
#include "Host/Havok/Animation/hkQsTransformOps.h"
#include "Host/Havok/Animation/hkQsTransformSimd.h"
#include "Host/Havok/Animation/hkaPose.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <vector>

namespace
{
class Random
{
public:
    explicit Random(uint32_t seed) : m_State(seed) {}
    // Uniform in [lo, hi).
    float Next(float lo, float hi)
    {
        // Unsigned arithmetic wraps at 32 bits, which the generator relies on. Only the top 24
        // bits are used, as a float holds them exactly, so the largest fraction is 16777215 /
        // 16777216.
        m_State = m_State * 1664525u + 1013904223u;
        return lo + (hi - lo) * (float)(m_State >> 8) / 16777216.0f;
    }
    hkQsTransform Transform()
    {
        hkQsTransform t;
        t.m_translation.set(Next(-10.0f, 10.0f), Next(-10.0f, 10.0f), Next(-10.0f, 10.0f), 0.0f);
        // Not unit length and either hemisphere: the sums a mix makes are neither.
        t.m_rotation.m_vec.set(Next(-1.0f, 1.0f), Next(-1.0f, 1.0f), Next(-1.0f, 1.0f), Next(-1.0f, 1.0f));
        // About one transform in five gets a negative z scale, which mirrors it.
        float mirror = Next(0.0f, 1.0f) < 0.2f ? -1.0f : 1.0f;
        t.m_scale.set(Next(0.25f, 2.0f), Next(0.25f, 2.0f), mirror * Next(0.25f, 2.0f), 0.0f);
        return t;
    }

private:
    uint32_t m_State;
};

// Bit for bit: the fast forms round every lane as the plain ones do.
::testing::AssertionResult SameBits(const hkQsTransform& expected, const hkQsTransform& actual)
{
    // Stricter than comparing floats: 0 and -0 count as different, while two NaNs with the same
    // bits count as equal.
    if (memcmp(&expected, &actual, sizeof(hkQsTransform)) == 0)
        return ::testing::AssertionSuccess();
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    const float* e = expected.m_translation.m_quad;
    const float* a = actual.m_translation.m_quad;
    for (int i = 0; i < 12; ++i)
        failure << "[" << i << "] " << e[i] << " / " << a[i] << "  ";
    return failure;
}
} // namespace

TEST(hkQsTransformSimdTest, ComposingEqualsThePlainProduct)
{
    Random random(7u);
    for (int i = 0; i < 500; ++i)
    {
        hkQsTransform a = random.Transform(), b = random.Transform();
        // Every fifth pair has an unturned left side, so that exact case is compared too.
        if (i % 5 == 0)
            a.m_rotation.m_vec.set(0.0f, 0.0f, 0.0f, 1.0f);
        hkQsTransform plain, fast;
        hkQsTransformOps::setMul(plain, a, b);
        hkQsTransformSimd::store(fast, hkQsTransformSimd::mul(hkQsTransformSimd::load(a), hkQsTransformSimd::load(b)));
        ASSERT_TRUE(SameBits(plain, fast)) << "pair " << i;
    }
}

TEST(hkQsTransformSimdTest, MixingEqualsThePlainWeightedSum)
{
    struct MixCase
    {
        const char* what;
        int         sources;
        // Each source's weight is drawn from this range; with both ends at 0 it is exactly 0.
        float       lowWeight, highWeight;
        bool        zeroRotations; // every source without a rotation: the mix takes the identity
        bool        flipHalf;      // every other source on the far hemisphere
    };
    const MixCase kCases[] = {
        {"one source", 1, 0.5f, 1.0f, false, false},
        {"four sources, shares", 4, 0.0f, 0.5f, false, false},
        {"sixteen sources", 16, 0.0f, 0.2f, false, false},
        {"sources on both hemispheres", 6, 0.1f, 0.4f, false, true},
        {"weights over one", 3, 0.5f, 2.0f, false, false},
        {"no weight at all", 3, 0.0f, 0.0f, false, false},
        {"zero rotations", 3, 0.2f, 0.5f, true, false},
    };
    Random random(99u);
    for (const MixCase& c : kCases)
        for (int round = 0; round < 50; ++round)
        {
            hkQsTransform plain;
            // Both sums start from zero, rotation included, since an identity would count as an
            // extra source.
            hkQsTransformOps::setZero(plain);
            hkQsTransformSimd::Transform fast = hkQsTransformSimd::zero();
            for (int s = 0; s < c.sources; ++s)
            {
                hkQsTransform source = random.Transform();
                source.m_translation.m_quad[3] = random.Next(-1.0f, 1.0f); // left out of the mix either way
                if (c.zeroRotations)
                    source.m_rotation.m_vec.setZero4();
                if (c.flipHalf && s % 2 == 1)
                    for (float& q : source.m_rotation.m_vec.m_quad)
                        q = -q;
                float w = random.Next(c.lowWeight, c.highWeight);
                hkQsTransformOps::blendAddMul(plain, source, w);
                hkQsTransformSimd::blendAddMul(fast, hkQsTransformSimd::load(source), w);
            }
            // The SIMD form takes no weight, so the plain one is given 1 whatever the weights add
            // up to.
            hkQsTransformOps::fastRenormalize(plain, 1.0f);
            hkQsTransformSimd::renormalizeRotation(fast);
            hkQsTransform stored;
            hkQsTransformSimd::store(stored, fast);
            ASSERT_TRUE(SameBits(plain, stored)) << c.what << ", round " << round;
        }
}

// A branched skeleton: chains, bones hanging off earlier bones, and a second root.
TEST(hkQsTransformSimdTest, APoseBuildsModelSpaceAsThePlainProductsDo)
{
    // Each parent comes before its children, which the loop below needs: it multiplies by
    // plain[parent], so that has to be done already.
    const short kParents[] = {-1, 0, 1, 2, 1, 4, 5, 0, 7, -1, 9, 3, 11, 11, 6, 14};
    const int   numBones = (int)(sizeof(kParents) / sizeof(kParents[0]));
    hkaSkeleton skeleton;
    skeleton.setNumBones(numBones);
    for (int b = 0; b < numBones; ++b)
        skeleton.m_parentIndices[b] = kParents[b];
    Random random(2024u);
    for (int round = 0; round < 20; ++round)
    {
        std::vector<hkQsTransform> local(numBones), plain(numBones);
        for (int b = 0; b < numBones; ++b)
        {
            local[b] = random.Transform();
            if (kParents[b] < 0)
                plain[b] = local[b];
            else
                hkQsTransformOps::setMul(plain[b], plain[kParents[b]], local[b]);
        }
        std::vector<unsigned char> memory(hkaPose::getRequiredMemorySize(&skeleton));
        hkaPose whole(&skeleton, memory.data());
        // The local pose has to be written in full before model space is asked for, as that is
        // built from it.
        memcpy(static_cast<void*>(whole.writeAccessPoseLocalSpace()), local.data(), sizeof(hkQsTransform) * numBones);
        const hkQsTransform* pModel = whole.getPoseModelSpace();
        for (int b = 0; b < numBones; ++b)
            ASSERT_TRUE(SameBits(plain[b], pModel[b])) << "round " << round << ", bone " << b;

        // One bone asked for alone makes its ancestors on the way.
        std::vector<unsigned char> memory2(hkaPose::getRequiredMemorySize(&skeleton));
        hkaPose single(&skeleton, memory2.data());
        memcpy(static_cast<void*>(single.writeAccessPoseLocalSpace()), local.data(), sizeof(hkQsTransform) * numBones);
        // Bone 15 ends the chain 0, 1, 4, 5, 6, 14, 15, so this one question needs seven bones.
        // Bone 6 lies on that path and has to be right when read afterwards.
        ASSERT_TRUE(SameBits(plain[15], single.getBoneModelSpace(15))) << "round " << round;
        ASSERT_TRUE(SameBits(plain[6], single.getBoneModelSpace(6))) << "round " << round;
    }
}
