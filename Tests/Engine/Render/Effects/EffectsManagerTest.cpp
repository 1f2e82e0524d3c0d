/*
 * Plays effects through an EffectsManager without drawing them and checks what its calls do to the
 * ids it hands out. The fixture puts its own Database and manager into Core; tests describe
 * effects as text, attach the loaded assets to named handles and play those handles. Time moves
 * only when a test calls Tick. An effect that ends there stops counting as playing at once, but
 * its object waits in a queue until RenderSafeUpdate, so the fixture calls the two in that order
 * for each step it plays out.
 */
#include "Tests/Engine/Render/Effects/EffectTestSupport.h"

#include "Engine/Core/Core.h"
#include "Engine/Data/AssetHandle.h"
#include "Engine/Data/Database.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Render/Effects/Effect.h"
#include "Engine/Render/Effects/EffectAsset.h"
#include "Engine/Render/Effects/EffectReferenceElement.h"
#include "Engine/Render/Effects/EffectsManager.h"
#include "Engine/Render/Effects/ParticleSystemElement.h"

#include <gtest/gtest.h>

using namespace EffectTesting;

namespace
{
const float kStep = 1.0f / 30.0f;

const char* const kSparks = "frameset F m\nelement 2d\n  frameset F\n  rate 30 30\n  life 0.5 0.5\n  duration 1 1\n";

class EffectsManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EffectTesting::RegisterEffectAssetTypes();
        m_pPreviousDatabase = Core::GetDatabase();
        m_pPreviousManager = Core::GetEffectsManager();
        Core::SetDatabase(&m_Database);
        Core::SetEffectsManager(&m_Manager);
        m_Manager.Initialize();
        // The generator is shared by the whole program; a fixed seed gives each test the same
        // particles whatever ran before it.
        Math::VXRand.seed(11);
    }
    void TearDown() override
    {
        // Cleared here as well because the flag is global: a test that sets it would otherwise
        // leave effects disabled for later suites.
        g_DisableEffects = false;
        // The manager lets go of its effects before the assets they play from are unloaded, and
        // the assets are unloaded while m_Database is still the current one.
        m_Manager.Uninitialize();
        Core::SetEffectsManager(m_pPreviousManager);
        for (auto& pAsset : m_Assets)
            pAsset->Unload();
        Core::SetDatabase(m_pPreviousDatabase);
    }

    AssetHandle* Handle(const char* pName) { return m_Database.GetAssetHandle(pName, Effects::EffectAsset::Type.Id, 0); }

    // Loads the description as the named effect asset; its references find their handles by name.
    AssetHandle* Add(const char* pName, const std::string& text)
    {
        // The handle is taken before the text is loaded, so a description that refers to its own
        // name, as "loop" does, finds this same handle.
        AssetHandle* pHandle = Handle(pName);
        m_Assets.push_back(LoadEffect(text, pName));
        // m_Assets stays the owner. Growing the vector moves the unique_ptrs but not the assets,
        // so pointers given to earlier handles remain valid.
        pHandle->SetAsset(m_Assets.back().get());
        return pHandle;
    }

    // Ticks until the effect ends or the time runs out; the seconds it played.
    float PlayOut(unsigned int id, float limit)
    {
        float t = 0.0f;
        // The limit is tested before each step, so the result is a whole number of steps and can
        // pass the limit by up to one step. Callers that need to know whether the effect ended ask
        // IsPlaying or compare with the limit.
        while (m_Manager.IsPlaying(id) && t < limit)
        {
            m_Manager.Tick(kStep);
            m_Manager.RenderSafeUpdate();
            t += kStep;
        }
        return t;
    }

    Database                                          m_Database;
    Database*                                         m_pPreviousDatabase = nullptr;
    Effects::EffectsManager*                          m_pPreviousManager = nullptr;
    Effects::EffectsManager                           m_Manager;
    std::vector<std::unique_ptr<Effects::EffectAsset>> m_Assets;
};
} // namespace

TEST_F(EffectsManagerTest, DisableEffectsRefusesPlaysAndStopsPlayingEffectsAtTheNextTick)
{
    AssetHandle* pSparks = Add("sparks", kSparks);
    unsigned int id = m_Manager.Play(pSparks, &Math::IdentityMatrix);
    ASSERT_NE(0u, id);
    g_DisableEffects = true;
    EXPECT_EQ(0u, m_Manager.Play(pSparks, &Math::IdentityMatrix));
    EXPECT_EQ(0u, m_Manager.PlayCameraEffect(pSparks));
    // The flag alone does not touch an effect that is already playing; the next Tick ends it.
    EXPECT_EQ(1, m_Manager.IsPlaying(id));
    m_Manager.Tick(kStep);
    EXPECT_EQ(0, m_Manager.IsPlaying(id));
    EXPECT_EQ(1, m_Manager.GetNumQueuedForDelete());
    m_Manager.RenderSafeUpdate();
    EXPECT_EQ(0, m_Manager.GetNumQueuedForDelete());
}

TEST_F(EffectsManagerTest, AnEffectWhoseAssetIsNotLoadedGetsAnIdAndIsGoneAfterItsFirstTick)
{
    AssetHandle* pMissing = Handle("missing");
    // A handle without an asset is accepted and gets an id, unlike the null handle at the end of
    // this test, which is refused with 0.
    unsigned int id = m_Manager.Play(pMissing, &Math::IdentityMatrix);
    ASSERT_NE(0u, id);
    ContainerList<Renderable*> renderables(4, 4, 64);
    m_Manager.GetRenderables(&renderables);
    EXPECT_EQ(0, renderables.GetSize());
    EXPECT_EQ(1, m_Manager.IsPlaying(id));
    m_Manager.Tick(kStep);
    EXPECT_EQ(0, m_Manager.IsPlaying(id));
    EXPECT_EQ(0u, m_Manager.Play(nullptr, &Math::IdentityMatrix));
}

TEST_F(EffectsManagerTest, UnknownAndFinishedIdsChangeNothing)
{
    unsigned int id = m_Manager.Play(Add("sparks", kSparks), &Math::IdentityMatrix);
    Matrix       moved = Math::IdentityMatrix;
    const struct
    {
        // This manager has handed out a single id, so one a hundred further on is unknown to it.
        const char*  pName;
        unsigned int id;
    } kCases[] = {{"never handed out", id + 100}, {"none", Effects::EffectsManager::INVALID_HANDLE}};
    for (const auto& c : kCases)
    {
        EXPECT_EQ(0, m_Manager.Stop(c.id)) << c.pName;
        EXPECT_EQ(0, m_Manager.TurnOff(c.id, 1.0f)) << c.pName;
        EXPECT_EQ(0, m_Manager.UpdateMatrix(c.id, &moved)) << c.pName;
        EXPECT_FLOAT_EQ(-1.0f, m_Manager.GetDuration(c.id)) << c.pName;
    }
    EXPECT_EQ(1, m_Manager.Stop(id));
    // The first Stop has already retired the id, so repeating it reports 0 like an id that never
    // existed.
    EXPECT_EQ(0, m_Manager.Stop(id));
    EXPECT_FLOAT_EQ(-1.0f, m_Manager.GetDuration(id));
}

TEST_F(EffectsManagerTest, FindEffectHandsOutOneListAndFindsCameraEffectsWithoutAnEntity)
{
    AssetHandle* pSparks = Add("sparks", kSparks);
    AssetHandle* pOther = Add("other", kSparks);
    unsigned int camera = m_Manager.PlayCameraEffect(pSparks);
    unsigned int placed = m_Manager.Play(pSparks, &Math::IdentityMatrix);
    unsigned int other = m_Manager.PlayCameraEffect(pOther);
    ASSERT_NE(0u, camera);
    ASSERT_NE(0u, placed);
    ContainerList<unsigned int>* pFirst = m_Manager.FindEffect(pSparks, nullptr, nullptr, 0, 0);
    // The free-standing effect has no tracking entity, no flags and no name: it matches too.
    ASSERT_EQ(2, pFirst->GetSize());
    EXPECT_EQ(camera, (*pFirst)[0]);
    EXPECT_EQ(placed, (*pFirst)[1]);
    ContainerList<unsigned int>* pSecond = m_Manager.FindEffect(pOther, nullptr, "", 0, 0);
    // Both calls return the same list object, so the second search overwrites the first result.
    // The contents of pFirst have to be read before FindEffect is called again.
    EXPECT_EQ(pFirst, pSecond);
    ASSERT_EQ(1, pSecond->GetSize());
    EXPECT_EQ(other, (*pSecond)[0]);
    // Another bone name rules out the free-standing effect; a camera effect still matches no entity.
    ContainerList<unsigned int>* pNamed = m_Manager.FindEffect(pSparks, nullptr, "Hand", 0, 0);
    ASSERT_EQ(1, pNamed->GetSize());
    EXPECT_EQ(camera, (*pNamed)[0]);
}

TEST_F(EffectsManagerTest, AStartDelayKeepsTheEffectAliveWithoutParticles)
{
    // kSparks ends inside its element, so the appended key belongs to that particle system.
    unsigned int id = m_Manager.Play(Add("late", std::string(kSparks) + "  start 2 2\n"), &Math::IdentityMatrix);
    float        played = PlayOut(id, 1.9f);
    EXPECT_GE(played, 1.9f);
    EXPECT_EQ(1, m_Manager.IsPlaying(id));
    // The cast is unchecked; it holds because the only effect playing has a 2D particle system as
    // its first element.
    auto* pSystem = static_cast<Effects::ParticleSystemElement*>(m_Manager.GetEffect(0)->GetElement(0));
    EXPECT_EQ(0, pSystem->GetParticleCount());
    // Two seconds of delay, one of emission and half a second of life.
    EXPECT_NEAR(3.5f, played + PlayOut(id, 10.0f), 0.1f);
}

TEST_F(EffectsManagerTest, AReferenceWithItsOwnDurationRestartsItsEffectThenTurnsItOff)
{
    Add("puff", "frameset F m\nelement 2d\n  frameset F\n  rate 30 30\n  life 0.2 0.2\n  duration 0.3 0.3\n");
    AssetHandle* pOwn = Add("own", "element ref\n  effect puff\n  duration 3 3\n  ownduration 0\n");
    AssetHandle* pTheirs = Add("theirs", "element ref\n  effect puff\n  duration 3 3\n");
    const struct
    {
        AssetHandle* pAsset;
        // One run of puff takes 0.3 + 0.2 = 0.5 seconds. With "ownduration 0" the reference's 3
        // seconds count: puff is restarted until then, and the last particles need up to 0.2
        // seconds more, about 3.2 in all. Without that key puff runs once and the 3 seconds are
        // ignored.
        float        from, to;
    } kCases[] = {{pOwn, 3.0f, 3.4f}, {pTheirs, 0.45f, 0.7f}};
    for (const auto& c : kCases)
    {
        unsigned int id = m_Manager.Play(c.pAsset, &Math::IdentityMatrix);
        ASSERT_NE(0u, id);
        float played = PlayOut(id, 20.0f);
        EXPECT_GE(played, c.from) << c.pAsset->GetName();
        EXPECT_LE(played, c.to) << c.pAsset->GetName();
    }
}

TEST_F(EffectsManagerTest, AReferenceCycleIsCutAtTheNestingLimit)
{
    Add("loop", "element ref\n  effect loop\n  duration 1 1\n  ownduration 0\n");
    unsigned int id = m_Manager.Play(Handle("loop"), &Math::IdentityMatrix);
    ASSERT_NE(0u, id);
    int           depth = 0;
    Effects::Effect* pEffect = m_Manager.GetEffect(0);
    // Each level holds one reference element, so following element 0 counts the nesting. The walk
    // ends at a missing effect or at one that was given no elements.
    while (pEffect != nullptr && pEffect->GetElementCount() > 0)
    {
        ++depth;
        pEffect = static_cast<Effects::EffectReferenceElement*>(pEffect->GetElement(0))->GetReferencedEffect();
    }
    EXPECT_EQ((int)Effects::Effect::MAX_REFERENCE_DEPTH, depth);
    // A result below the limit shows that the nested effects end by themselves instead of
    // restarting one another forever.
    EXPECT_LT(PlayOut(id, 20.0f), 20.0f);
}

TEST_F(EffectsManagerTest, AReloadedAssetRestartsItsPlayingEffectsAndAnUnloadedOneEndsThem)
{
    AssetHandle* pSparks = Add("sparks", kSparks);
    unsigned int id = m_Manager.Play(pSparks, &Math::IdentityMatrix);
    unsigned int kept = m_Manager.Play(Add("kept", kSparks), &Math::IdentityMatrix);
    // 0.3 seconds is well within the 1.5 seconds of play, so particles exist that the restart has
    // to discard.
    PlayOut(id, 0.3f);
    ASSERT_EQ(1, m_Manager.GetEffect(0)->GetElementCount());

    // The new version has a second element, which makes it distinguishable from the old one. The
    // old asset stays in m_Assets, so it is still alive while the manager switches over.
    m_Assets.push_back(LoadEffect(std::string(kSparks) + "element 2d\n  frameset F\n", "sparks"));
    pSparks->SetAsset(m_Assets.back().get());
    m_Manager.OnAssetReloaded(pSparks);
    EXPECT_EQ(1, m_Manager.IsPlaying(id));
    // The effect is looked up by id because its position in the manager's list may differ after
    // the restart.
    Effects::Effect* pEffect = m_Manager.GetEffect(0)->GetEffectID() == id ? m_Manager.GetEffect(0) : m_Manager.GetEffect(1);
    EXPECT_EQ(2, pEffect->GetElementCount());
    auto* pSystem = static_cast<Effects::ParticleSystemElement*>(pEffect->GetElement(0));
    EXPECT_EQ(0, pSystem->GetParticleCount());   // started again from the beginning

    // Emptying the handle stands for the unload. The effect playing from it ends, while "kept",
    // whose handle still has its asset, plays on.
    pSparks->SetAsset(nullptr);
    m_Manager.OnPackageUnloaded(7);
    EXPECT_EQ(0, m_Manager.IsPlaying(id));
    EXPECT_EQ(1, m_Manager.IsPlaying(kept));
    m_Manager.RenderSafeUpdate();
}
