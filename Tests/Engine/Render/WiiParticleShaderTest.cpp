/*
 * Checks the colour a particle system takes from point and spot lights, and the extra TEV stage
 * that brings this colour into a lit material. The first three tests fill a light container, hand
 * it to the shared WiiParticleShader with a world matrix and read the sum back from
 * CalculateLights. The last one goes through a loaded material and a draw, then reads the recorded
 * GX state. Shader, vertex manager and global constants outlive a test, so the fixture resets
 * them.
 */
#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Tests/Engine/Render/MaterialFileWriter.h"
#include "Tests/Engine/Render/ShaderTestSurface.h"

#include "Engine/Data/AssetHandle.h"
#include "Engine/IO/MemoryInputStream.h"
#include "Engine/Render/ShaderAsset.h"
#include "Engine/Render/ShaderSurface.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Render/LightContainer.h"
#include "Engine/Render/PointLight.h"
#include "Engine/Render/SpotLight.h"
#include "Engine/Cameras/Camera.h"
#include "Engine/Render/WiiParticleShader.h"
#include "Engine/Render/WiiVertexManager.h"
#include "Host/WiiSDK/GX/GXState.h"

#include <gtest/gtest.h>

using namespace MaterialFiles;

namespace
{
class WiiParticleShaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The ambient colour is global, so it is kept here for TearDown. Black leaves the lights
        // as the sole source of red, green and blue.
        m_Ambient = ShaderAsset::m_sGlobalConstants.m_AmbientColor;
        ShaderAsset::m_sGlobalConstants.m_AmbientColor = Vector(0.0f, 0.0f, 0.0f, 1.0f);
    }
    void TearDown() override
    {
        ShaderAsset::m_sGlobalConstants.m_AmbientColor = m_Ambient;
        // The shared shader was last given addresses of a container and a matrix local to the
        // test; they are dropped before another test can use it.
        m_pShader->SetLights(nullptr, nullptr);
        WiiVertexManager::Instance()->Done();
        WiiVertexManager::Instance()->InvalidateVertexFormats();
    }

    // The colour a system at the origin takes from the lights listed in its container.
    Vector ColourAtOrigin(std::initializer_list<Light*> lights)
    {
        LightContainer container;
        for (Light* pLight : lights)
            container.GetLightList().AddLight(pLight);
        Matrix world;
        // With the system at the origin, a light's position is also its offset from the system.
        world.SetIdentity();
        m_pShader->SetMatrices(&world);
        m_pShader->SetLights(&container, &world);
        Vector colour;
        m_pShader->CalculateLights(&colour);
        return colour;
    }

    static void PreparePoint(PointLight* pLight, const Vector& position, float radius)
    {
        pLight->SetPosition(position);
        pLight->SetRadius(radius);
        pLight->SetColor(Vector(1.0f, 0.5f, 0.25f));
        pLight->Prepare(nullptr, nullptr);
    }

    WiiParticleShader* m_pShader = WiiParticleShader::Instance();
    Vector             m_Ambient;
};
} // namespace

TEST_F(WiiParticleShaderTest, APointLightAddsItsShareByDistance)
{
    const struct
    {
        const char* pName;
        Vector      position;
        // The share is the square root of 1 - (distance / radius)^2. At 50 of 100 that is sqrt(1 -
        // 0.25), about 0.866; it falls to 0 at the radius and stays there beyond it.
        float       red;
    } kCases[] = {
        {"on the system", Vector(0, 0, 0), 1.0f},
        {"halfway", Vector(50, 0, 0), sqrtf(0.75f)},
        {"at its radius", Vector(0, 100, 0), 0.0f},
        {"beyond", Vector(0, 300, 0), 0.0f},
    };
    for (const auto& c : kCases)
    {
        PointLight light;
        PreparePoint(&light, c.position, 100.0f);
        Vector colour = ColourAtOrigin({&light});
        EXPECT_NEAR(c.red, colour.vector.x, 1e-6f) << c.pName;
        EXPECT_NEAR(c.red * 0.5f, colour.vector.y, 1e-6f) << c.pName;
    }
}

TEST_F(WiiParticleShaderTest, ASpotLightAddsTheCosineTowardsTheSystemAndNothingBehindIt)
{
    const struct
    {
        const char* pName;
        Vector      position;
        // The light looks along (0, -1, 0). From y = 300 the origin lies in that direction, cosine
        // 1; from y = -100 it lies the opposite way, cosine -1, which has to end as 0 and not
        // darken the sum.
        float       red;
    } kCases[] = {{"straight above", Vector(0, 300, 0), 1.0f}, {"below, looking down", Vector(0, -100, 0), 0.0f}};
    for (const auto& c : kCases)
    {
        SpotLight light;
        light.Initialize("ParticleShaderSpot", 0);
        light.SetColor(Vector(1.0f, 0.5f, 0.25f));
        light.GetCamera()->SetOrientation(Vector(0.0f, -1.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f));
        light.GetCamera()->SetPosition(c.position);
        light.Prepare(nullptr, nullptr);
        EXPECT_NEAR(c.red, ColourAtOrigin({&light}).vector.x, 1e-5f) << c.pName;
        light.UnInitialize();
    }
}

TEST_F(WiiParticleShaderTest, LightsAddToTheAmbientColourAndAnEmptyListLeavesIt)
{
    ShaderAsset::m_sGlobalConstants.m_AmbientColor = Vector(0.25f, 0.25f, 0.25f, 1.0f);
    PointLight a, b;
    PreparePoint(&a, Vector(0, 0, 0), 100.0f);
    PreparePoint(&b, Vector(0, 0, 0), 100.0f);
    Vector colour = ColourAtOrigin({&a, &b});
    // Both lights sit on the system and give their full colour: red is 0.25 + 1 + 1, green 0.25 +
    // 0.5 + 0.5. A sum above 1 shows that CalculateLights does not clamp.
    EXPECT_FLOAT_EQ(2.25f, colour.vector.x);
    EXPECT_FLOAT_EQ(1.25f, colour.vector.y);
    EXPECT_FLOAT_EQ(0.75f, colour.vector.z);
    EXPECT_FLOAT_EQ(0.25f, ColourAtOrigin({}).vector.x);
}

TEST_F(WiiParticleShaderTest, LitMaterialsGainALightStageOnlyWhileAStageIsFree)
{
    // Clamped to 1 per channel before it becomes the konstant colour.
    PointLight light;
    light.SetPosition(Vector(0.0f, 0.0f, 0.0f));
    light.SetRadius(100.0f);
    light.SetColor(Vector(2.0f, 0.5f, 0.0f));
    light.Prepare(nullptr, nullptr);
    LightContainer lights;
    lights.GetLightList().AddLight(&light);
    const struct
    {
        int numBlends;
        // The hardware has 16 stages: 3 blends become 4, 15 fill the last one, and 16 leave no
        // room for the light.
        int stages;
    } kCases[] = {{3, 4}, {15, 16}, {16, 16}};
    for (const auto& c : kCases)
    {
        GXStateSetDefaults(&g_GXState);
        MaterialFile file;
        file.shader = "Particle";
        file.blend.needLights = 1;
        for (int i = 0; i < c.numBlends; ++i)
            file.AddPassColorStage();
        MaterialAsset material;
        ASSERT_EQ(1, LoadAsset(material, Write(file), "sparks"));
        AssetHandle handle;
        handle.SetType(MaterialAsset::Type.Id);
        handle.SetAsset(&material);

        Matrix world;
        world.SetIdentity();
        ShaderTestSurface surface(0, GX_DIRECT, 0);
        material.SetStates(nullptr, &handle);
        material.SetMatrices(&world);
        m_pShader->SetLights(&lights, &world);
        material.Draw(&surface, 1);
        EXPECT_EQ(c.stages, g_GXState.numTevStages) << c.numBlends;
        if (c.stages > c.numBlends)
        {
            // Red 2.0 is clamped to 1 and gives 255; green is 0.5 * 255 = 127.5, cut down to 127.
            EXPECT_EQ(255, g_GXState.kColors[3].r);
            EXPECT_EQ(127, g_GXState.kColors[3].g);
            // Stages count from 0, so the added one has index numBlends. It reads konstant colour
            // 3 and passes on the previous stage's alpha, which keeps the material's transparency.
            EXPECT_EQ(GX_TEV_KCSEL_K3, g_GXState.tev[c.numBlends].kcsel);
            EXPECT_EQ(GX_CC_KONST, g_GXState.tev[c.numBlends].color.in[1]);
            EXPECT_EQ(GX_CA_APREV, g_GXState.tev[c.numBlends].alpha.in[3]);
        }
        // The channels are forced off whatever the material says.
        EXPECT_EQ(0, g_GXState.chans[0].enable);
        material.Unload();
    }
}
