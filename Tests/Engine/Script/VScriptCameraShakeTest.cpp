// The visual scripts' camera shake on the main camera: three parameters scale the default shake,
// any other count shakes with the defaults.
#include "Engine/Cameras/Camera.h"
#include "Engine/Cameras/CameraBehaviorEntity.h"
#include "Engine/Cameras/ScreenCameraShake.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Script/VScript.h"

#include "../../../Tools/bxml/VScriptText.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>

#include <string>
#include <vector>

namespace
{
class VScriptCameraShakeTest : public testing::Test
{
protected:
    void SetUp() override
    {
        VScript::VScript::InitializeSystem();
        CameraBehaviorEntity::Register();
        CameraBehaviorEntityDesc desc;
        desc.m_EntityID = EntityID::Create();
        snprintf(desc.m_Name, sizeof(desc.m_Name), "MainCamera");
        desc.m_AddNameToLookup = 1;
        desc.m_pCamera = &m_Camera;
        m_pMain = new CameraBehaviorEntity;
        m_pMain->Initialize(&desc);
        // Registered as the game root registers it, where the scripts look it up by name.
        SceneManager::Instance()->AddEntity(SceneAsset::AddEntity(m_pMain));
        m_Camera.SetFarClipPlane(1000.0f);
    }
    void TearDown() override
    {
        m_Script.UnInitialize();
        SceneManager::Instance()->RemoveEntity(SceneAsset::GetEntityHandle(m_pMain->GetEntityID()));
        m_pMain->UnInitialize();
        SceneAsset::RemoveEntity(m_pMain);
        delete m_pMain;
        VScript::VScript::UnInitializeSystem();
    }

    void Shake(const std::string& vars)
    {
        std::vector<unsigned char> blob;
        std::string                error;
        ASSERT_TRUE(vscripttext::Compile("global 1 CameraShake\n" + vars, &blob, &error)) << error;
        ASSERT_EQ(1, m_Script.Initialize(blob.data(), blob.size()));
        m_Script.GetElement(1)->Execute();
        m_Script.UnInitialize();
    }

    ScreenCameraShake* Screen() { return static_cast<ScreenCameraShake*>(m_pMain->GetCameraModifier(1)); }

    Camera                m_Camera;
    CameraBehaviorEntity* m_pMain = nullptr;
    VScript::VScript      m_Script;
};

TEST_F(VScriptCameraShakeTest, ThreeParametersScaleTheShakeOtherCountsUseTheDefaults)
{
    ASSERT_NE(nullptr, Screen());
    struct Case
    {
        const char* pVars;
        float       scale;   // of the (2, 2, 2) default
    };
    const Case kCases[] = {
        {"var 1 float local 5\nvar 2 float local 1\nvar 3 float local 0.5\n", 5.0f},
        {"var 1 float local 5\nvar 2 float local 1\n", 1.0f},
        {"", 1.0f},
    };
    for (const Case& c : kCases)
    {
        m_pMain->Reset();
        Shake(c.pVars);
        EXPECT_EQ(1, Screen()->IsShaking()) << c.pVars;
        // The pitch of the first step: the scale seen from the far plane.
        EXPECT_FLOAT_EQ(tanf(2.0f * c.scale / 1000.0f), Screen()->GetShakeAnglePitch()) << c.pVars;
    }
}
} // namespace
