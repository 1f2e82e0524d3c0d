/*
 * Builds a small scene of two fixed cameras, two camera regions and a focus marker, then checks
 * which region a RegionCamera uses and how far along a region a point lies. The fixture registers
 * each entity with SceneAsset and SceneManager, and gives the marker to the region camera as its
 * model entity. One test moves the marker and ticks the camera in one step, then compares the
 * current region and the camera's x; the other asks for placement values directly. Both must
 * switch the camera on first. The fixture's entity list owns what was created and drives the
 * teardown.
 */
#include "Engine/Cameras/Camera.h"
#include "Engine/Cameras/CameraEntity.h"
#include "Engine/Cameras/CameraRegionEntity.h"
#include "Engine/Cameras/RegionCamera.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/MarkerEntity.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Events/EventSystem.h"
#include "Engine/Math/VXMath.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <vector>

namespace
{
// Two camera regions along x that overlap between x = 40 and x = 60, each with a fixed camera
// entity, and a focal marker the test moves.
class RegionCameraTest : public testing::Test
{
protected:
    void SetUp() override
    {
        CameraEntity::Register();
        CameraRegionEntity::Register();
        MarkerEntity::Register();
        // The cameras come before the regions because a region's descriptor stores the entity ID
        // of its camera.
        EntityHandle* pCamA = AddCamera("RegionCamA", Vector(0.0f, 50.0f, -100.0f));
        EntityHandle* pCamB = AddCamera("RegionCamB", Vector(100.0f, 50.0f, -100.0f));
        // Both regions are 120 wide, so A covers x from -60 to 60 and B from 40 to 160. A is added
        // first; the placement test counts on that when it uses index 0 for A and 1 for B.
        m_pRegionA = AddRegion(Vector(0.0f, 0.0f, 0.0f), pCamA, RegionAlignment_Width);
        m_pRegionB = AddRegion(Vector(100.0f, 0.0f, 0.0f), pCamB, RegionAlignment_NegativeWidth);
        EntityDesc desc;
        desc.m_EntityID = EntityID::Create();
        desc.m_WorldMatrix = Math::IdentityMatrix;
        m_pFocus = new MarkerEntity;
        m_pFocus->Initialize(&desc);
        m_pFocus->Update();
        m_pFocusHandle = SceneAsset::AddEntity(m_pFocus);
        SceneManager::Instance()->AddEntity(m_pFocusHandle);
        m_Entities.push_back(m_pFocus);
        m_Region.Initialize(&m_Camera);
        m_Region.SetModelEntity(m_pFocusHandle);
    }
    void TearDown() override
    {
        // The region camera goes first, while the focus and the regions it works with still exist.
        m_Region.UnInitialize();
        for (Entity* pEntity : m_Entities)
        {
            // The handle is looked up by entity ID, so the entity must still be in SceneAsset and
            // initialized at this point. Deleting comes last.
            SceneManager::Instance()->RemoveEntity(SceneAsset::GetEntityHandle(pEntity->GetEntityID()));
            pEntity->UnInitialize();
            SceneAsset::RemoveEntity(pEntity);
            delete pEntity;
        }
        EventSystem::Instance()->Flush();
    }
    EntityHandle* AddCamera(const char* pName, const Vector& at)
    {
        CameraEntityDesc desc;
        desc.m_EntityID = EntityID::Create();
        snprintf(desc.m_Name, sizeof(desc.m_Name), "%s", pName);
        desc.m_WorldMatrix = Math::IdentityMatrix;
        desc.m_WorldMatrix.SetTranslation(at);
        desc.m_MaxFOV = desc.m_MinFOV = 1.0f;
        CameraEntity* pEntity = new CameraEntity;
        pEntity->Initialize(&desc);
        EntityHandle* pHandle = SceneAsset::AddEntity(pEntity);
        SceneManager::Instance()->AddEntity(pHandle);
        m_Entities.push_back(pEntity);
        return pHandle;
    }
    CameraRegionEntity* AddRegion(const Vector& at, EntityHandle* pCamera, int alignment)
    {
        CameraRegionEntityDesc desc;
        desc.m_EntityID = EntityID::Create();
        // The list already holds the two cameras, so the regions are named Region2 and Region3.
        snprintf(desc.m_Name, sizeof(desc.m_Name), "Region%d", (int)m_Entities.size());
        desc.m_WorldMatrix = Math::IdentityMatrix;
        desc.m_WorldMatrix.SetTranslation(at);
        desc.m_Width = 120.0f;
        desc.m_Height = 100.0f;
        desc.m_Length = 100.0f;
        desc.m_PrimaryAlignment = alignment;
        desc.m_CameraEntityId = pCamera->GetEntityID();
        CameraRegionEntity* pRegion = new CameraRegionEntity;
        pRegion->Initialize(&desc);
        SceneManager::Instance()->AddEntity(SceneAsset::AddEntity(pRegion));
        // Runs once the region is in the scene, and reads the same descriptor again, so the
        // descriptor has to live until here.
        pRegion->PostInitialize(&desc);
        m_Entities.push_back(pRegion);
        return pRegion;
    }
    // The proposed matrix is followed by Update and only then by the camera's Tick, so that the
    // region is chosen from the new position and not from the previous one.
    void MoveFocus(float x)
    {
        Matrix m = Math::IdentityMatrix;
        m.SetTranslation(Vector(x, 0.0f, 0.0f, 1.0f));
        m_pFocus->SetProposedWorldMatrix(&m);
        m_pFocus->Update();
        m_Region.Tick(1.0f / 30.0f);
    }
    EntityHandle* RegionHandle(CameraRegionEntity* pRegion) const
    {
        return SceneAsset::GetEntityHandle(pRegion->GetEntityID());
    }
    // The fixed cameras stand at x = 0 and x = 100, so this value alone tells which of them the
    // view follows.
    float CameraX() const
    {
        Vector p;
        m_Camera.GetPosition(&p);
        return p.GetX();
    }

    Camera               m_Camera;
    RegionCamera         m_Region;
    MarkerEntity*        m_pFocus = nullptr;
    EntityHandle*        m_pFocusHandle = nullptr;
    CameraRegionEntity*  m_pRegionA = nullptr;
    CameraRegionEntity*  m_pRegionB = nullptr;
    // Owns the entities made with new, in creation order: two cameras, two regions, then the focus
    // marker.
    std::vector<Entity*> m_Entities;
};
} // namespace

// The region in use is kept while the focus stays inside it, also through the overlap and outside
// every region; only leaving it for another region changes it.
TEST_F(RegionCameraTest, TheRegionInUseIsKeptUntilTheFocusLeavesIt)
{
    // With no blend the camera arrives within the tick that changes the region, so its x can be
    // compared with 0 or 100 directly.
    m_Region.SwitchOn(1, BlendType_None, 0.0f);
    ASSERT_EQ(2, m_Region.GetNumRegions());
    // The order matters. At 50 both regions hold the focus, so the answer depends on the step
    // before: A after 0, but B after 80. At 500 neither holds it and B stays; at -20 only A does.
    const struct
    {
        float x;
        int   inB;
    } kSteps[] = {{0.0f, 0}, {50.0f, 0}, {80.0f, 1}, {50.0f, 1}, {500.0f, 1}, {-20.0f, 0}};
    for (const auto& s : kSteps)
    {
        MoveFocus(s.x);
        EXPECT_EQ(s.inB ? RegionHandle(m_pRegionB) : RegionHandle(m_pRegionA), m_Region.GetCurrentRegion()) << s.x;
        EXPECT_FLOAT_EQ(s.inB ? 100.0f : 0.0f, CameraX()) << s.x;
    }
}

// Progress along the primary axis: the faces still interpolate, beyond them the ends are taken, and
// a negative alignment runs backwards.
TEST_F(RegionCameraTest, PercentAlongTheAxisIsClampedAndReversed)
{
    m_Region.SwitchOn(1, BlendType_None, 0.0f);
    // Progress is the distance from the left face divided by 120: in A, x = 0 gives 60 / 120 =
    // 0.5. B runs backwards, so x = 130, which is 90 past its left face at 40, gives 1 - 90 / 120
    // = 0.25, and a point far to the right gives 0.
    const struct
    {
        int   region;
        float x;
        int   interpolates;
        float percent;
    } kCases[] = {{0, -60.0f, 1, 0.0f}, {0, 60.0f, 1, 1.0f}, {0, 0.0f, 1, 0.5f}, {0, 90.0f, 0, 1.0f},
                  {0, -90.0f, 0, 0.0f}, {1, 40.0f, 1, 1.0f}, {1, 130.0f, 1, 0.25f}, {1, 500.0f, 0, 0.0f}};
    for (const auto& c : kCases)
    {
        // The percent starts outside the range 0 to 1, so an output that was never written cannot
        // pass.
        int   interpolates = 0, frame = -1;
        float percent = -1.0f;
        m_Region.GetRegionPlacementInfo(c.region, c.region == 0 ? RegionAlignment_Width : RegionAlignment_NegativeWidth,
                                        Vector(c.x, 0.0f, 0.0f, 1.0f), &interpolates, &percent, &frame);
        EXPECT_EQ(c.interpolates, interpolates) << c.region << " " << c.x;
        EXPECT_FLOAT_EQ(c.percent, percent) << c.region << " " << c.x;
    }
}
