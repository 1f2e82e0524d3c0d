// What the four light entities share: the scene's light list follows the entity, the proposed
// matrix places the light, and the directional and rim lights fade on "Interpolate".
#include "Engine/Cameras/Camera.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Entities/SceneRenderLists.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Render/DirectionalLightEntity.h"
#include "Engine/Render/PointLightEntity.h"
#include "Engine/Render/RimLightEntity.h"
#include "Engine/Render/SpotLightEntity.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// The render lists exist from SetUp to TearDown. Entities made as locals of a test body are
// destroyed before TearDown runs, so none of them outlives the lists.
class LightEntityTest : public testing::Test
{
protected:
    void SetUp() override { SceneRenderLists::Instance()->Create(); }
    void TearDown() override { SceneRenderLists::Instance()->Destroy(); }

    // Looks for the light by address in the scene's list and gives 1 or 0, without saying how
    // often it is listed.
    static int Listed(Light* pLight)
    {
        SceneManager* pScene = SceneManager::Instance();
        for (int i = 0; i < pScene->GetNumLights(); ++i)
            if (pScene->GetLight(i) == pLight)
                return 1;
        return 0;
    }
};

// An entity brought up from a default description with a new id and an identity matrix. The
// description is declared first, so it is still there when the entity is destroyed. Nothing here
// calls UnInitialize; the test has to do that itself before the object goes.
template <class TEntity, class TDesc>
struct Made
{
    Made()
    {
        desc.m_EntityID = EntityID::Create();
        desc.m_WorldMatrix.SetIdentity();
        entity.Initialize(&desc);
        entity.PostInitialize(&desc);
    }
    TDesc   desc;
    TEntity entity;
};
} // namespace

// Goes through the entity's life in order: listed after initialisation, unlisted by Enable(0),
// listed again by Enable(1), and unlisted for good by UnInitialize. The four kinds share the one
// loop through their Entity and Light base pointers.
TEST_F(LightEntityTest, TheLightFollowsTheEntityIntoAndOutOfTheScene)
{
    Made<DirectionalLightEntity, DirectionalLightEntityDesc> sun;
    Made<SpotLightEntity, SpotLightEntityDesc>               lantern;
    Made<PointLightEntity, PointLightEntityDesc>             glow;
    Made<RimLightEntity, RimLightEntityDesc>                 rim;
    struct Case
    {
        Entity*     pEntity;
        Light*      pLight;
        const char* what;
    } kCases[] = {{&sun.entity, sun.entity.GetLight(), "directional"},
                  {&lantern.entity, lantern.entity.GetLight(), "spot"},
                  {&glow.entity, glow.entity.GetLight(), "point"},
                  {&rim.entity, rim.entity.GetLight(), "rim"}};
    for (const Case& c : kCases)
    {
        EXPECT_EQ(1, Listed(c.pLight)) << c.what;
        c.pEntity->Enable(0);
        EXPECT_EQ(0, Listed(c.pLight)) << c.what;
        c.pEntity->Enable(1);
        EXPECT_EQ(1, Listed(c.pLight)) << c.what;

        Matrix moved = Math::IdentityMatrix;
        moved.SetTranslation(Vector(10.0f, 20.0f, 30.0f));
        c.pEntity->SetProposedWorldMatrix(&moved);
        // The entity's own matrix is read after Update, the step that takes over the proposed one.
        // It started as the identity, so a y of 20 can only come from the proposal.
        c.pEntity->Update();
        Vector position;
        c.pEntity->GetWorldMatrix()->GetTranslation(&position);
        EXPECT_EQ(20.0f, position.GetY()) << c.what << ": the proposed matrix places the light";

        c.pEntity->UnInitialize();
        EXPECT_EQ(0, Listed(c.pLight)) << c.what;
    }
}

// The fade is started by a message instead of a direct call, so the entity types are registered
// first and both entities are added to the scene for the handles that Send needs.
TEST_F(LightEntityTest, InterpolateFadesTheDirectionalAndRimLights)
{
    DirectionalLightEntity::Register();
    RimLightEntity::Register();
    Made<DirectionalLightEntity, DirectionalLightEntityDesc> sun;
    Made<RimLightEntity, RimLightEntityDesc>                 rim;
    EntityHandle* pSun = SceneAsset::AddEntity(&sun.entity);
    EntityHandle* pRim = SceneAsset::AddEntity(&rim.entity);
    const struct
    {
        Entity*       pEntity;
        EntityHandle* pHandle;
        Light*        pLight;
    } kCases[] = {{&sun.entity, pSun, sun.entity.GetLight()}, {&rim.entity, pRim, rim.entity.GetLight()}};
    for (const auto& c : kCases)
    {
        // The arguments are the length in seconds and then red, green and blue from 0 to 255.
        ASSERT_EQ(1, c.pEntity->GetChannel()->Send("Interpolate", c.pHandle, 2.0f, 255, 0, 0));
        c.pEntity->Tick(1.0f);
        // A tick shows the colour reached before its own time is added. The first tick therefore
        // still shows the start, and this one of zero length brings out the state after one
        // second.
        c.pEntity->Tick(0.0f);
        Vector color;
        c.pLight->GetColorAndIntensity(&color);
        EXPECT_NEAR(0.5f, color.GetX(), 1e-5f) << "half way to red after a second of two";
    }
    // The entities are locals, so they are shut down and taken out of the scene before they go out
    // of scope.
    sun.entity.UnInitialize();
    rim.entity.UnInitialize();
    SceneAsset::RemoveEntity(&sun.entity);
    SceneAsset::RemoveEntity(&rim.entity);
}
