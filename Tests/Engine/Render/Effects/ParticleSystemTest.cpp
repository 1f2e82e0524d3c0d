#include "Tests/Engine/Render/Effects/EffectTestSupport.h"

#include "Engine/Math/VXMath.h"
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Render/Effects/ElementData.h"
#include "Engine/Render/Effects/ParticleSystem2DRenderer.h"
#include "Engine/Render/Effects/ParticleSystemElement2D.h"

#include <gtest/gtest.h>

#include <vector>

using namespace EffectTesting;

namespace
{
const float kStep = 1.0f / 30.0f;

// A 2D system on its own, run without an effect around it.
struct LoneSystem
{
    // pool: a pool size to run with in place of the record's (systems that emit nothing of their
    // own have a pool of one).
    explicit LoneSystem(const std::string& keys, int pool = 0) : pAsset(LoadEffect(Effect2D(keys)))
    {
        Math::VXRand.seed(3);
        pData = pAsset->GetElement(0);
        EXPECT_NE(nullptr, pData);
        if (pData != nullptr && pool > 0)
            static_cast<Effects::ParticleSystemElementData*>(pData)->m_MaxParticles = pool;
        if (pData != nullptr)
            EXPECT_EQ(1, system.Initialize(pData));
        system.SetMatrix(&Math::IdentityMatrix);
        system.SetMatrix(&Math::IdentityMatrix);
    }
    ~LoneSystem() { system.Uninitialize(); }

    std::unique_ptr<Effects::EffectAsset> pAsset;
    Effects::ElementData*                 pData = nullptr;
    Effects::ParticleSystemElement2D      system;
};
} // namespace

TEST(ParticleSystemTest, TheAccumulatorEmitsWhileAboveOneAndKeepsTheRest)
{
    const struct
    {
        float owed;
        int   emitted;
        float left;
    } kCases[] = {{1.0f, 0, 1.0f}, {1.5f, 1, 0.5f}, {3.25f, 3, 0.25f}, {0.5f, 0, 0.5f}};
    for (const auto& c : kCases)
    {
        LoneSystem s("rate 0 0\nlife 5 5\nduration 10 10\n", 20);
        s.system.SetParticleEmitCount(c.owed);
        EXPECT_EQ(1, s.system.Tick(kStep));
        EXPECT_EQ(c.emitted, s.system.GetParticleCount()) << c.owed;
        EXPECT_FLOAT_EQ(c.left, s.system.GetParticleEmitCount()) << c.owed;
    }
}

TEST(ParticleSystemTest, AFullPoolLetsTheBacklogGrowAndRefillsInOneUpdate)
{
    // 60 a second over a life of 1/10 s gives a pool of 7.
    LoneSystem s("rate 60 60\nlife 0.1 0.1\nduration -1 -1\nmax 100\n");
    ASSERT_EQ(7, s.system.GetMaxParticles());
    s.system.SetParticleEmitCount(20.0f);
    s.system.Tick(kStep);
    EXPECT_EQ(7, s.system.GetParticleCount());
    // One unit is spent on the refused emission; the rest stays owed.
    EXPECT_FLOAT_EQ(20.0f + 2.0f - 8.0f, s.system.GetParticleEmitCount());
    for (int i = 0; i < 4; ++i)
        s.system.Tick(kStep);
    EXPECT_EQ(7, s.system.GetParticleCount());   // all the first ones have died and been replaced
}

TEST(ParticleSystemTest, AParticleLivesUntilItsLifeFallsBelowZero)
{
    LoneSystem s("rate 0 0\nlife 0.5 0.5\nduration 10 10\n", 4);
    s.system.SetParticleEmitCount(1.5f);
    s.system.Tick(0.25f);   // emitted and pre-moved within the update, its life untouched
    ASSERT_EQ(1, s.system.GetParticleCount());
    s.system.Tick(0.25f);
    s.system.Tick(0.25f);   // exactly 0 left: it lives on
    EXPECT_EQ(1, s.system.GetParticleCount());
    EXPECT_FLOAT_EQ(0.0f, s.system.GetParticle(0)->m_CurrentLife);
    s.system.Tick(0.25f);
    EXPECT_EQ(0, s.system.GetParticleCount());
}

TEST(ParticleSystemTest, TheBoxIsGrownByHalfAgainAndNotRecheckedOnceItSufficesFiveTimes)
{
    LoneSystem s("rate 30 30\nlife 10 10\nduration -1 -1\nmax 400\nspeed 100 100\ngravity 0 0 0\ndrag 0\n"
                 "volume 40 0 40\ncone 0.5\n");
    s.system.SetParticleEmitCount(10.5f);
    s.system.Tick(kStep);   // the first update checks
    const Vector firstHalf = s.system.GetBoundingHalfExtent();
    // The particles' extent, grown by 1.5.
    Vector low(1e9f, 1e9f, 1e9f), high(-1e9f, -1e9f, -1e9f);
    for (int i = 0; i < s.system.GetParticleCount(); ++i)
    {
        Math::Min(&low, low, s.system.GetParticle(i)->m_WorldPos);
        Math::Max(&high, high, s.system.GetParticle(i)->m_WorldPos);
    }
    EXPECT_NEAR((high.vector.x - low.vector.x) * 0.75f, firstHalf.vector.x, 1e-3f);
    EXPECT_NEAR((high.vector.y + low.vector.y) * 0.5f, s.system.GetBoundingCenter().vector.y, 1e-3f);

    // Five updates later the box is checked again; it keeps growing while the particles outrun it.
    for (int i = 0; i < 6; ++i)
        s.system.Tick(kStep);
    EXPECT_GT(s.system.GetBoundingHalfExtent().vector.y, firstHalf.vector.y);

    // A still system whose box suffices stops checking after five checks in a row: the box no
    // longer follows even when its particles move far away.
    LoneSystem still("rate 0 0\nlife 100 100\nduration -1 -1\nspeed 0 0\ngravity 0 0 0\nvolume 0 0 0\n", 4);
    still.system.SetParticleEmitCount(2.5f);
    for (int i = 0; i < 6 * 7; ++i)
        still.system.Tick(kStep);
    const Vector kept = still.system.GetBoundingCenter();
    for (int i = 0; i < still.system.GetParticleCount(); ++i)
        still.system.GetParticle(i)->m_WorldPos = Vector(500.0f, 0.0f, 0.0f);
    for (int i = 0; i < 12; ++i)
        still.system.Tick(kStep);
    EXPECT_FLOAT_EQ(kept.vector.x, still.system.GetBoundingCenter().vector.x);
    // A move resets the count and the box follows again.
    still.system.SetMatrix(&Math::IdentityMatrix);
    for (int i = 0; i < 7; ++i)
        still.system.Tick(kStep);
    EXPECT_FLOAT_EQ(500.0f, still.system.GetBoundingCenter().vector.x);
}

TEST(ParticleSystemTest, APausedSystemMovesAndRetiresItsParticlesButEmitsNothing)
{
    LoneSystem s("rate 30 30\nlife 0.2 0.2\nduration 1 1\nmax 50\n");
    for (int i = 0; i < 5; ++i)
        s.system.Tick(kStep);
    ASSERT_GT(s.system.GetParticleCount(), 0);
    s.system.Pause(1);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(1, s.system.Tick(kStep));
    EXPECT_EQ(0, s.system.GetParticleCount());
}

TEST(ParticleSystemTest, SteadyEmissionRetirementAndVertexBuildingAllocateNothing)
{
    AllocationScope scope("Effects");
    LoneSystem      s("rate 300 300\nlife 0.5 0.5\nduration -1 -1\nmax 200\ncolor2 1 1 1\n");
    Effects::ParticleSystem2DRenderer renderer;
    ASSERT_EQ(1, renderer.Create(s.system.GetMaxParticles(), s.system.GetLightContainer()));
    Matrix camera = Math::IdentityMatrix;
    std::vector<Effects::Particle*> live(s.system.GetMaxParticles());
    auto frame = [&] {
        s.system.Tick(kStep);
        for (int i = 0; i < s.system.GetParticleCount(); ++i)
            live[i] = s.system.GetParticle(i);
        Vector centre = s.system.GetBoundingCenter(), half = s.system.GetBoundingHalfExtent();
        renderer.UpdateParticles(s.system.GetParticleCount(), live.data(), &camera, centre, half);
    };
    for (int i = 0; i < 30; ++i)
        frame();
    MemoryManager* pManager = MemoryManager::Instance();
    const unsigned int mallocs = pManager->Counter_GetMallocCount();
    const unsigned int frees = pManager->Counter_GetFreeCount();
    for (int i = 0; i < 120; ++i)
        frame();
    EXPECT_GT(s.system.GetParticleCount(), 100);
    EXPECT_EQ(mallocs, pManager->Counter_GetMallocCount());
    EXPECT_EQ(frees, pManager->Counter_GetFreeCount());
}

TEST(ParticleSystemTest, QuadsTurnWithTheirAngleAndColoursTruncateToBytes)
{
    LoneSystem s("rate 0 0\nlife 5 5\nduration -1 -1\nsize 2 2\naspect 1\nspin 0 0\n", 4);
    s.system.SetParticleEmitCount(1.5f);
    s.system.Tick(kStep);
    ASSERT_EQ(1, s.system.GetParticleCount());
    auto* p = static_cast<Effects::Particle2D*>(s.system.GetParticle(0));
    p->m_WorldPos = Vector(0.0f, 0.0f, 0.0f);
    p->m_SizeX = 2.0f;
    p->m_SizeY = 1.0f;
    p->m_RotationAngle = 1.5707964f;
    p->m_Color = Vector(1.0f, 0.999f, 0.5f, 0.0f);
    Effects::ParticleSystem2DRenderer renderer;
    ASSERT_EQ(1, renderer.Create(4, nullptr));
    Matrix           camera = Math::IdentityMatrix;
    Effects::Particle* pList[1] = {p};
    Vector centre(0, 0, 0), half(1, 1, 1);
    renderer.UpdateParticles(1, pList, &camera, centre, half);
    const auto& surface = renderer.GetSurface();
    EXPECT_EQ(4, surface.m_VertexCount);
    // The buffers hold what the graphics processor reads: big-endian floats.
    auto host = [](float stored) {
        uint32_t bits;
        memcpy(&bits, &stored, 4);
        bits = __builtin_bswap32(bits);
        float value;
        memcpy(&value, &bits, 4);
        return value;
    };
    // At a quarter turn the quad's right axis lies along the camera's up axis: the first corner
    // (up × Y − right × X) is at (−Y, −X) in the camera's right and up.
    EXPECT_NEAR(-1.0f, host(surface.m_pPosVertices[0].vector.x), 1e-5f);
    EXPECT_NEAR(-2.0f, host(surface.m_pPosVertices[0].vector.y), 1e-5f);
    EXPECT_EQ(255, surface.m_pColors[0].r);
    EXPECT_EQ(254, surface.m_pColors[0].g);
    EXPECT_EQ(127, surface.m_pColors[0].b);
    const uint8_t* pList8 = static_cast<const uint8_t*>(surface.GetSubSurface(0)->m_pDisplayList);
    EXPECT_EQ(GX_QUADS, pList8[0] & 0xF8);
    EXPECT_EQ(4, (pList8[1] << 8) | pList8[2]);
    EXPECT_EQ(0u, surface.GetSubSurface(0)->m_DisplayListSize % 32);

    // No live particle: a command of count 0 and nothing to draw.
    renderer.UpdateParticles(0, pList, &camera, centre, half);
    EXPECT_EQ(0, surface.m_VertexCount);
    EXPECT_EQ(0, (pList8[1] << 8) | pList8[2]);
}

// Whatever counts came before, the display list holds one entry a vertex (its position, its quad's
// colour and its texture coordinates) and zeros after the last up to its size, as if built anew.
TEST(ParticleSystemTest, TheDisplayListMatchesItsCountAfterGrowingAndShrinking)
{
    const int kCounts[] = {3, 10, 1, 0, 7, 16, 2};
    std::vector<Effects::Particle2D> particles(16);
    std::vector<Effects::Particle*>  pointers;
    for (Effects::Particle2D& p : particles)
    {
        p = Effects::Particle2D();
        pointers.push_back(&p);
    }
    Effects::ParticleSystem2DRenderer renderer;
    ASSERT_EQ(1, renderer.Create(16, nullptr));
    Matrix camera = Math::IdentityMatrix;
    Vector centre(0, 0, 0), half(1, 1, 1);
    const auto& surface = renderer.GetSurface();
    for (int count : kCounts)
    {
        SCOPED_TRACE(count);
        renderer.UpdateParticles(count, pointers.data(), &camera, centre, half);
        const uint8_t* pList = static_cast<const uint8_t*>(surface.GetSubSurface(0)->m_pDisplayList);
        const uint32_t size = surface.GetSubSurface(0)->m_DisplayListSize;
        const int      vertices = 4 * count;
        ASSERT_EQ(((uint32_t)vertices * 8u + 3u + 31u) & ~31u, size);
        EXPECT_EQ(vertices, (pList[1] << 8) | pList[2]);
        for (int i = 0; i < vertices; ++i)
        {
            const uint8_t* e = pList + 3 + 6 * i;
            EXPECT_EQ(i, (e[0] << 8) | e[1]) << i;
            EXPECT_EQ(i / 4, (e[2] << 8) | e[3]) << i;
            EXPECT_EQ(i, (e[4] << 8) | e[5]) << i;
        }
        int stray = 0;
        for (uint32_t at = 3u + 6u * (uint32_t)vertices; at < size; ++at)
            stray += pList[at] != 0;
        EXPECT_EQ(0, stray);
    }
}
