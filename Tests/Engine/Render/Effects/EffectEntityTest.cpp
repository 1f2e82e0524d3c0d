/*
 * Runs EffectEntity against a real EffectsManager and Database, which the fixture installs in Core
 * for one test and then swaps back. Entities are built from a descriptor that names a shared puff
 * effect, and the tests follow them through the effect ids the manager hands out. An emitter
 * spawns from its own Tick, while a point effect starts as soon as an enabled entity is
 * initialized.
 */
#include "Tests/Engine/Render/Effects/EffectTestSupport.h"

#include "Engine/Core/Core.h"
#include "Engine/Data/AssetHandle.h"
#include "Engine/Data/Database.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Render/Effects/EffectEntity.h"
#include "Engine/Render/Effects/EffectsManager.h"

#include <gtest/gtest.h>

#include <string.h>

using namespace EffectTesting;

namespace
{
// A short effect: it emits for 0.2 s and its particles live 0.2 s, so one puff is over within a
// single half-second update.
const char* const kPuff = "frameset F m\nlod 500\nelement 2d\n  frameset F\n  rate 30 30\n  life 0.2 0.2\n  duration 0.2 0.2\n";

class EffectEntityTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EffectTesting::RegisterEffectAssetTypes();
        m_pPreviousDatabase = Core::GetDatabase();
        m_pPreviousManager = Core::GetEffectsManager();
        // Both globals are set before the effect is loaded and before any entity exists. The old
        // pointers are kept because Core outlives the fixture.
        Core::SetDatabase(&m_Database);
        Core::SetEffectsManager(&m_Manager);
        m_Manager.Initialize();
        m_pAsset = LoadEffect(kPuff, "puff");
        m_pHandle = m_Database.GetAssetHandle("puff", Effects::EffectAsset::Type.Id, 0);
        // The handle gets a raw pointer while m_pAsset keeps ownership, so the asset has to stay
        // alive as long as entities use the handle.
        m_pHandle->SetAsset(m_pAsset.get());
        // A fixed seed makes whatever draws on VXRand repeat from run to run.
        Math::VXRand.seed(2);
    }
    void TearDown() override
    {
        // The manager shuts down first, while the asset its effects play from is still loaded.
        m_Manager.Uninitialize();
        Core::SetEffectsManager(m_pPreviousManager);
        m_pAsset->Unload();
        Core::SetDatabase(m_pPreviousDatabase);
    }

    EffectEntityDesc Desc(const char* pMode, int loops, const Vector& at)
    {
        EffectEntityDesc desc;
        desc.m_EntityID = EntityID::Create();
        desc.m_Enabled = 1;
        desc.m_WorldMatrix = Math::IdentityMatrix;
        desc.m_WorldMatrix.SetTranslation(at);
        strcpy(desc.m_Name, "Puffs");
        desc.m_pEffectAsset = m_pHandle;
        strcpy(desc.m_EffectMode, pMode);
        desc.m_LoopCount = loops;
        // Equal bounds leave nothing to chance: the delay is exactly 1 s, or two updates of half a
        // second.
        desc.m_DelayMin = desc.m_DelayMax = 1.0f;
        desc.m_Volume.SetDimensions(Vector(10.0f, 10.0f, 10.0f));
        return desc;
    }

    Database                              m_Database;
    Database*                             m_pPreviousDatabase = nullptr;
    Effects::EffectsManager*              m_pPreviousManager = nullptr;
    Effects::EffectsManager               m_Manager;
    std::unique_ptr<Effects::EffectAsset> m_pAsset;
    AssetHandle*                          m_pHandle = nullptr;
};
} // namespace

// With a delay of 1 s, spawns fall on updates 1, 3, 5, 7 and 9, which makes five in ten updates. A
// loop count of 3 stops after update 5 and disables the emitter; a count of 0 means no limit. At
// 2000 from the origin, well beyond the effect's lod of 500, nothing spawns and the emitter still
// ends up disabled.
TEST_F(EffectEntityTest, AnEmitterSpawnsAtItsFirstUpdateAndThenEverySecondUntilItsLoopCount)
{
    const struct
    {
        const char* pName;
        int         loops;
        Vector      at;
        int         spawned;   // in 5 s of half-second updates
        int         enabled;
    } kCases[] = {
        {"three loops", 3, Vector(0, 0, 0), 3, 0},
        {"without end", 0, Vector(0, 0, 0), 5, 1},
        {"out of its radius from the camera", 3, Vector(2000, 0, 0), 0, 0},
    };
    for (const auto& c : kCases)
    {
        EffectEntity     emitter;
        EffectEntityDesc desc = Desc("EffectEmitter", c.loops, c.at);
        emitter.Initialize(&desc);
        ASSERT_EQ(EffectEntity::EffectEmitter, emitter.GetMode()) << c.pName;
        int spawned = 0;
        for (int i = 0; i < 10 && emitter.IsEnabled(); ++i)
        {
            unsigned int before = m_Manager.GetNextID();
            emitter.Tick(0.5f);
            // Asking for an id uses one up. If before is 7 and one effect spawns, it takes 8 and
            // the second call returns 9, so 9 - 7 - 1 = 1.
            spawned += (int)(m_Manager.GetNextID() - before - 1);
            m_Manager.Tick(0.5f);
            m_Manager.RenderSafeUpdate();
        }
        EXPECT_EQ(c.spawned, spawned) << c.pName;
        EXPECT_EQ(c.enabled, emitter.IsEnabled()) << c.pName;
        emitter.UnInitialize();
    }
}

TEST_F(EffectEntityTest, APointEffectPlaysOnceWhileItPlaysAndTurningItOffLetsItsParticlesDie)
{
    EffectEntity     point;
    EffectEntityDesc desc = Desc("Point", 0, Vector(0, 0, 0));
    point.Initialize(&desc);
    // An id of 0 stands for no effect. Here it is already set without a call to Start, which then
    // must keep the running effect and not add a second.
    unsigned int id = point.GetEffectID();
    ASSERT_NE(0u, id);
    point.Start();
    EXPECT_EQ(id, point.GetEffectID());
    EXPECT_EQ(1, m_Manager.GetNumEffects());
    point.TurnOff(5.0f);
    EXPECT_EQ(0u, point.GetEffectID());
    EXPECT_EQ(0, point.IsEnabled());
    EXPECT_EQ(1, m_Manager.IsPlaying(id));   // its live particles carry on
    EXPECT_FLOAT_EQ(0.2f, m_Manager.GetDuration(id));   // no emitting time left, only the life
    point.Enable(1);
    // Enabling starts a fresh effect with a new id; the one that was turned off is not taken up
    // again.
    EXPECT_NE(id, point.GetEffectID());
    point.UnInitialize();
    EXPECT_EQ(0, m_Manager.IsPlaying(point.GetEffectID()));
}
