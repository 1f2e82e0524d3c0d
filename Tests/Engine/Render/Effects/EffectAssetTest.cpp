/*
 * Checks what EffectAsset makes of effect documents: pool sizes, defaults, frame durations, copies
 * and damaged input. Most tests describe an effect in a short text, have LoadEffect turn it into a
 * loaded asset and read the computed fields back from its elements and frame sets. An element that
 * cannot be used keeps its slot in the list as a null pointer, so the count and the indices still
 * match the document and users of the list must test for null.
 */
#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Tests/Engine/Render/Effects/EffectTestSupport.h"
#include "Tools/assetconv/ObjectDocument.h"

#include "Engine/Data/XMLBuilder.h"
#include "Engine/Render/Effects/EffectAsset.h"
#include "Engine/Render/Effects/ElementData.h"

#include <gtest/gtest.h>

using namespace EffectTesting;
using Effects::EffectAsset;
using Effects::ElementType;
using Effects::ParticleSystem2DElementData;

// The limit is cut down to a whole number and then competes with max. Endless emission counts rate
// × life + 1.1, so 10 × 1 + 1.1 = 11.1 gives 11. Emission shorter than the life counts 1.1 × rate
// × duration, so 1.1 × 10 × 0.5 = 5.5 gives 5.
TEST(EffectAssetTest, ThePoolIsCappedByWhatTheElementCanEmit)
{
    const struct
    {
        const char* pKeys;
        int         pool;
    } kCases[] = {
        {"rate 10 10\nlife 1 1\nduration -1 -1\nmax 100\n", 11},   // rate × life + 1.1
        {"rate 10 10\nlife 2 2\nduration 0.5 0.5\nmax 100\n", 5},  // 1.1 × rate × duration
        {"rate 0.5 0.5\nlife 1 1\nduration 2 2\nmax 100\n", 1},    // duration beyond the life: rate × life + 1.1
        {"rate 10 10\nlife 1 1\nduration -1 -1\nmax 4\n", 4},      // only ever lowered
        {"rate 10 10\nlife 1 1\nduration -1 5\nmax 100\n", 11},    // one bound of -1 is enough
    };
    for (const auto& c : kCases)
    {
        auto pAsset = LoadEffect(Effect2D(c.pKeys));
        ASSERT_EQ(1, pAsset->GetElementCount()) << c.pKeys;
        // static_cast checks nothing at run time and relies on Effect2D describing a 2D element.
        // Null stays null through the cast, so the next line still catches a refused record.
        auto* pData = static_cast<ParticleSystem2DElementData*>(pAsset->GetElement(0));
        ASSERT_NE(nullptr, pData) << c.pKeys;
        EXPECT_EQ(c.pool, pData->m_MaxParticles) << c.pKeys;
    }
}

// A duration equal to the life follows the product rule: 1.1 × 0 × 1 = 0 particles refuses the
// record, where rate × life + 1.1 would have left one. At the other end, 5000 × 1 + 1.1 gives
// 5001, which is under max but is cut to 2047.
TEST(EffectAssetTest, RecordsNoPoolCanBeMadeFromAreRefusedAndHugePoolsKeptToTheVertexLimit)
{
    const struct
    {
        const char* pKeys;
        bool        refused;
        // Not read for refused rows, since the loop moves on before the comparison.
        int         pool;
    } kCases[] = {
        {"max 0\n", true, 0},
        {"max -5\n", true, 0},
        {"life 0 0\nmax 10\n", true, 0},
        {"life -1 1\nmax 10\n", true, 0},
        {"rate 0 0\nlife 1 1\nduration 1 1\n", true, 0},   // the cap comes to 0
        {"rate 5000 5000\nlife 1 1\nduration -1 -1\nmax 100000\n", false, 2047},
    };
    for (const auto& c : kCases)
    {
        auto pAsset = LoadEffect(Effect2D(c.pKeys));
        // The count is 1 for refused records too, because the slot stays.
        ASSERT_EQ(1, pAsset->GetElementCount()) << c.pKeys;
        if (c.refused)
        {
            EXPECT_EQ(nullptr, pAsset->GetElement(0)) << c.pKeys;
            continue;
        }
        ASSERT_NE(nullptr, pAsset->GetElement(0)) << c.pKeys;
        EXPECT_EQ(c.pool, static_cast<ParticleSystem2DElementData*>(pAsset->GetElement(0))->m_MaxParticles);
    }
}

TEST(EffectAssetTest, MissingMembersTakeTheirDefaultsAndAlphasOverrideTheColours)
{
    auto pAsset = LoadEffect(Effect2D("color1 1 0 0\nalpha1 0.5\n"));
    EXPECT_FLOAT_EQ(EffectAsset::MaxLODDistance, pAsset->GetLODDistace());
    EXPECT_FLOAT_EQ(EffectAsset::MaxLODDistance * EffectAsset::MaxLODDistance, pAsset->GetLODDistaceSqr());
    EXPECT_FLOAT_EQ(0.0f, pAsset->GetMinDistaceSqr());
    ASSERT_EQ(1, pAsset->GetFrameSetCount());
    EXPECT_FLOAT_EQ(100000.0f, pAsset->GetFrameSet(0)->GetFrameDuration());
    EXPECT_EQ(1, pAsset->GetFrameSet(0)->GetFrameCount());
    auto* pData = static_cast<ParticleSystem2DElementData*>(pAsset->GetElement(0));
    ASSERT_NE(nullptr, pData);
    EXPECT_EQ(ElementType::Particle2D, pData->GetElementType());
    EXPECT_FLOAT_EQ(1.0f, pData->m_Color1.vector.x);
    EXPECT_FLOAT_EQ(0.5f, pData->m_Color1.constant);   // the colour's own alpha byte is 255
    // Without alpha keys of their own, the second colour defaults to opaque and the fourth to
    // fully transparent.
    EXPECT_FLOAT_EQ(1.0f, pData->m_Color2.constant);
    EXPECT_FLOAT_EQ(0.0f, pData->m_Color4.constant);
    EXPECT_EQ(1, pData->m_FaceCamera);
    EXPECT_EQ(1, pData->m_RotationInitialize);
    EXPECT_FLOAT_EQ(0.5f, pData->m_EmissionCone);
    EXPECT_EQ(1, pAsset->IsElementEnabled(0));
    // Index 1 lies past the only element and -1 before the first frame set. The accessors answer 0
    // or null for such indices, so a caller can probe without checking the count.
    EXPECT_EQ(0, pAsset->IsElementEnabled(1));
    EXPECT_EQ(nullptr, pAsset->GetElement(1));
    EXPECT_EQ(nullptr, pAsset->GetFrameSet(-1));
}

// A frame normally lasts 1 / rate, so a rate of 4 gives 0.25 s. Under 0.01 the fixed duration
// takes over: 0.005 would otherwise give 200 s, and 0 has no reciprocal.
TEST(EffectAssetTest, FrameRatesBelowAHundredthHoldAFrameForAHundredThousandSeconds)
{
    const struct
    {
        const char* pRate;
        float       duration;
    } kCases[] = {{"0", 100000.0f}, {"0.005", 100000.0f}, {"4", 0.25f}};
    for (const auto& c : kCases)
    {
        auto pAsset = LoadEffect(std::string("frameset F m rate ") + c.pRate + " atlas 2 2\n");
        ASSERT_EQ(1, pAsset->GetFrameSetCount());
        EXPECT_FLOAT_EQ(c.duration, pAsset->GetFrameSet(0)->GetFrameDuration()) << c.pRate;
        ASSERT_EQ(4, pAsset->GetFrameSet(0)->GetFrameCount());
        // The 2 × 2 atlas yields frames 0 to 3. The last one is in the right-hand column, which
        // starts at 1 / 2.
        EXPECT_FLOAT_EQ(0.5f, pAsset->GetFrameSet(0)->GetFrame(3)->m_U0);
        EXPECT_EQ(nullptr, pAsset->GetFrameSet(0)->GetFrame(4));
    }
}

TEST(EffectAssetTest, TheFullDurationCountsAnEndlessElementAsAHundredThousandSeconds)
{
    auto pAsset = LoadEffect(Effect2D("duration -1 -1\nstart 1 2\nlife 3 3\n") + "element ref\n  duration 2 4\n");
    ASSERT_EQ(2, pAsset->GetElementCount());
    // The upper bounds add up: 100000 for the endless duration, 2 for the latest start and 3 for
    // the life. The reference's range of 2 to 4 counts as 4.
    EXPECT_FLOAT_EQ(100000.0f + 2.0f + 3.0f, pAsset->GetElement(0)->GetFullDuration());
    EXPECT_FLOAT_EQ(4.0f, pAsset->GetElement(1)->GetFullDuration());
    EXPECT_EQ(ElementType::Reference, pAsset->GetElement(1)->GetElementType());
}

TEST(EffectAssetTest, CopiesAreIndependentOfTheAssetAndOfEachOther)
{
    // The emission limit would be 40 × 2 + 1.1, or 81, so max 40 stands. That is the value the
    // asset and the untouched copy must still show at the end.
    auto        pAsset = LoadEffect(Effect2D("rate 40 40\nlife 2 2\nduration -1 -1\nmax 40\n") + "element 2d off\n  frameset F\n");
    EffectAsset a, b;
    pAsset->CopyTo(&a);
    pAsset->CopyTo(&b);
    ASSERT_EQ(2, a.GetElementCount());
    EXPECT_NE(pAsset->GetElement(0), a.GetElement(0));
    EXPECT_NE(a.GetElement(0), b.GetElement(0));
    EXPECT_EQ(0, a.IsElementEnabled(1));
    // Alters copy a in two places that a shallow copy would share, an element record and a frame
    // inside a frame set.
    static_cast<ParticleSystem2DElementData*>(a.GetElement(0))->m_MaxParticles = 3;
    a.GetFrameSet(0)->GetFrame(0)->m_U1 = 0.25f;
    EXPECT_EQ(40, static_cast<ParticleSystem2DElementData*>(b.GetElement(0))->m_MaxParticles);
    EXPECT_EQ(40, static_cast<ParticleSystem2DElementData*>(pAsset->GetElement(0))->m_MaxParticles);
    EXPECT_FLOAT_EQ(1.0f, b.GetFrameSet(0)->GetFrame(0)->m_U1);
}

TEST(EffectAssetTest, AnElementOfUnknownTypeAssertsAndLeavesANullRecord)
{
    DebugTesting::AssertCapture capture;
    XMLBuilder                  doc;
    void*                       hRoot = doc.AddTag(nullptr, "Effect");
    void*                       hList = ObjectDocument::AddList(doc, hRoot, "Elements");
    ObjectDocument::AddMember(doc, hList, "Element", "VX.Data.Asset.Effect.SparkleElementData");
    std::string bytes = ObjectDocument::Write(doc);
    EffectAsset asset;
    // The load as a whole still succeeds; only the element of unknown type is lost.
    ASSERT_EQ(1, MaterialFiles::LoadAsset(asset, std::vector<uint8_t>(bytes.begin(), bytes.end()), "odd"));
    ASSERT_EQ(1, asset.GetElementCount());
    EXPECT_EQ(nullptr, asset.GetElement(0));
    EXPECT_EQ(0, asset.IsElementEnabled(0));   // no "ElementEnabled" entry
    ASSERT_EQ(1u, capture.GetCount());
    EXPECT_NE(std::string::npos, capture.GetReports()[0].message.find("Unknown Element Type:  VX.Data.Asset.Effect.SparkleElementData"));
}

TEST(EffectAssetTest, TruncatedDocumentsAreRefusedWithoutReadingPastTheirEnd)
{
    std::string bytes = EffectBytes(Effect2D("max 20\n") + "element ref\n");
    // The cuts run from an empty document to one that lacks just its last byte, and even that one
    // must be refused with no elements left behind.
    for (size_t keep : {size_t(0), size_t(3), bytes.size() / 3, bytes.size() / 2, bytes.size() - 1})
    {
        EffectAsset asset;
        // The vector holds just the kept bytes, so a read past the cut would leave its storage
        // instead of finding the rest of the document.
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + keep);
        // Made anew for each length, so every cut has to raise a report of its own.
        AssertCapture capture;
        EXPECT_EQ(0, MaterialFiles::LoadAsset(asset, cut, "cut")) << keep;
        EXPECT_EQ(0, asset.GetElementCount()) << keep;
        EXPECT_GT(capture.GetCount(), 0u) << keep;
    }
}
