#include "Engine/Cameras/FollowCamera3DTuningEntity.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Events/EventSystem.h"
#include "Tests/Engine/Core/DebugAssertCapture.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <vector>

using DebugTesting::AssertCapture;

namespace
{
// Follow tunings in the scene, each with its own far field of view, referring to one another.
class FollowTuningTest : public testing::Test
{
protected:
    void TearDown() override
    {
        for (FollowCamera3DTuningEntity* pEntity : m_Entities)
        {
            EntityHandle* pHandle = SceneAsset::GetEntityHandle(pEntity->GetEntityID());
            SceneManager::Instance()->RemoveEntity(pHandle);
            pEntity->UnInitialize();
            SceneAsset::RemoveEntity(pEntity);
            delete pEntity;
        }
        EventSystem::Instance()->Flush();
    }
    // nearRef/farRef: indexes of entities made earlier, -1 none, -2 the entity itself.
    FollowCamera3DTuningEntity* Add(float farFOV, float nearFOV, int nearRef, int farRef)
    {
        FollowCamera3DTuningEntityDesc desc;
        desc.m_EntityID = EntityID::Create();
        snprintf(desc.m_Name, sizeof(desc.m_Name), "Tuning%d", (int)m_Entities.size());
        desc.m_Far.m_FOV = farFOV;
        desc.m_Near.m_FOV = nearFOV;
        if (nearRef >= 0)
            desc.m_NearRefId = m_Entities[(size_t)nearRef]->GetEntityID();
        else if (nearRef == -2)
            desc.m_NearRefId = desc.m_EntityID;
        if (farRef >= 0)
            desc.m_FarRefId = m_Entities[(size_t)farRef]->GetEntityID();
        else if (farRef == -2)
            desc.m_FarRefId = desc.m_EntityID;
        FollowCamera3DTuningEntity* pEntity = new FollowCamera3DTuningEntity;
        pEntity->Initialize(&desc);
        SceneManager::Instance()->AddEntity(SceneAsset::AddEntity(pEntity));
        m_Entities.push_back(pEntity);
        return pEntity;
    }

    std::vector<FollowCamera3DTuningEntity*> m_Entities;
};
} // namespace

// A block borrowed through a reference follows the chain; references to itself assert when loaded
// and are skipped; a cycle is refused once it runs too deep, without endless recursion.
TEST_F(FollowTuningTest, ReferencesAreFollowedAndCyclesRefused)
{
    FollowCamera3DTuningEntity* pA = Add(10.0f, 11.0f, -1, -1);
    FollowCamera3DTuningEntity* pB = Add(20.0f, 21.0f, 0, -1);   // borrows A's near block
    FollowCamera3DTuningEntity* pC = Add(30.0f, 31.0f, 1, 1);    // B's near (which is A's) and B's far
    EXPECT_FLOAT_EQ(11.0f, pC->GetFollowTunings()->m_Near.m_FOV);
    EXPECT_FLOAT_EQ(20.0f, pC->GetFollowTunings()->m_Far.m_FOV);
    EXPECT_FLOAT_EQ(10.0f, pA->GetFollowTunings()->m_Far.m_FOV);
    (void)pB;

    {
        AssertCapture               capture;
        FollowCamera3DTuningEntity* pSelf = Add(40.0f, 41.0f, -2, -2);
        EXPECT_EQ(2u, capture.GetCount()) << "both self references are reported";
        EXPECT_FLOAT_EQ(41.0f, pSelf->GetFollowTunings()->m_Near.m_FOV);
        EXPECT_FLOAT_EQ(40.0f, pSelf->GetFollowTunings()->m_Far.m_FOV);
    }
    {
        // D refers to E, made after it with a reference back to D.
        FollowCamera3DTuningEntity* pD = Add(50.0f, 51.0f, -1, -1);
        FollowCamera3DTuningEntityDesc desc;
        desc.m_EntityID = EntityID::Create();
        desc.m_NearRefId = pD->GetEntityID();
        desc.m_Near.m_FOV = 61.0f;
        FollowCamera3DTuningEntity* pE = new FollowCamera3DTuningEntity;
        pE->Initialize(&desc);
        SceneManager::Instance()->AddEntity(SceneAsset::AddEntity(pE));
        m_Entities.push_back(pE);
        FollowCamera3DTuningEntityDesc cyclic;
        cyclic.m_EntityID = EntityID::Create();
        cyclic.m_NearRefId = pE->GetEntityID();
        FollowCamera3DTuningEntity* pF = new FollowCamera3DTuningEntity;
        pF->Initialize(&cyclic);
        SceneManager::Instance()->AddEntity(SceneAsset::AddEntity(pF));
        m_Entities.push_back(pF);
        // Close the loop: D now borrows from F.
        const_cast<FollowCamera3DTuningEntityDesc*>(pD->GetFollowTunings())->m_NearRefId = pF->GetEntityID();
        AssertCapture capture;
        pD->GetFollowTunings();
        EXPECT_EQ(1u, capture.GetCount());
    }
}

// "Interpolate" eases the far field of view and ends exactly on the value asked for, also when it
// is given no time at all.
TEST_F(FollowTuningTest, InterpolateEndsOnItsValue)
{
    const struct
    {
        float time;
        int   ticks;
    } kCases[] = {{1.0f, 40}, {0.0f, 1}, {0.25f, 3}};
    for (const auto& c : kCases)
    {
        FollowCamera3DTuningEntity* pTuning = Add(60.0f, 50.0f, -1, -1);
        pTuning->Interpolate(c.time, 90.0f, nullptr);
        float previous = 60.0f;
        for (int i = 0; i < c.ticks; ++i)
        {
            pTuning->Tick(0.1f);
            float now = pTuning->GetFollowTunings()->m_Far.m_FOV;
            EXPECT_GE(now, previous) << c.time;
            previous = now;
        }
        pTuning->Tick(0.1f);
        pTuning->Tick(0.1f);
        EXPECT_FLOAT_EQ(90.0f, pTuning->GetFollowTunings()->m_Far.m_FOV) << c.time;
        EXPECT_FLOAT_EQ(50.0f, pTuning->GetFollowTunings()->m_Near.m_FOV) << c.time;
    }
}
