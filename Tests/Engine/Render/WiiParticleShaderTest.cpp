#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Tests/Engine/Render/MaterialFileWriter.h"
#include "Tests/Engine/Render/ShaderTestSurface.h"

#include "Engine/Data/AssetHandle.h"
#include "Engine/IO/MemoryInputStream.h"
#include "Engine/Render/ShaderAsset.h"
#include "Engine/Render/ShaderSurface.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Render/WiiParticleShader.h"
#include "Engine/Render/WiiVertexManager.h"
#include "Host/WiiSDK/GX/GXState.h"

#include <gtest/gtest.h>

using namespace MaterialFiles;

namespace
{
typedef WiiParticleShader::LightSample LightSample;

LightSample MakeSample(WiiParticleShader::LightType type, const Vector& position, const Vector& direction, float radius)
{
    return LightSample{type, Vector(1.0f, 0.5f, 0.25f, 1.0f), position, direction, radius};
}

class WiiParticleShaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Ambient = ShaderAsset::m_sGlobalConstants.m_AmbientColor;
        ShaderAsset::m_sGlobalConstants.m_AmbientColor = Vector(0.0f, 0.0f, 0.0f, 1.0f);
    }
    void TearDown() override
    {
        ShaderAsset::m_sGlobalConstants.m_AmbientColor = m_Ambient;
        m_pShader->SetLightSamples(nullptr, 0);
        WiiVertexManager::Instance()->Done();
        WiiVertexManager::Instance()->InvalidateVertexFormats();
    }

    // The share of red the system at the origin takes from one light.
    float RedAtOrigin(const LightSample& light)
    {
        Matrix world;
        world.SetIdentity();
        m_pShader->SetMatrices(&world);
        m_pShader->SetLightSamples(&light, 1);
        Vector colour;
        m_pShader->CalculateLights(&colour);
        return colour.vector.x;
    }

    WiiParticleShader* m_pShader = WiiParticleShader::Instance();
    Vector             m_Ambient;
};
} // namespace

TEST_F(WiiParticleShaderTest, EachLightKindAddsItsShareAtTheSystemsPosition)
{
    const Vector kDown(0.0f, -1.0f, 0.0f);
    const struct
    {
        const char* pName;
        LightSample light;
        float       red;
    } kCases[] = {
        {"point on the system", MakeSample(WiiParticleShader::LightType_Point, Vector(0, 0, 0), kDown, 100.0f), 1.0f},
        {"point halfway", MakeSample(WiiParticleShader::LightType_Point, Vector(50, 0, 0), kDown, 100.0f), sqrtf(0.75f)},
        {"point at its radius", MakeSample(WiiParticleShader::LightType_Point, Vector(0, 100, 0), kDown, 100.0f), 0.0f},
        {"point beyond", MakeSample(WiiParticleShader::LightType_Point, Vector(0, 300, 0), kDown, 100.0f), 0.0f},
        {"directional", MakeSample(WiiParticleShader::LightType_Directional, Vector(0, 300, 0), kDown, 0.0f), 1.0f},
        {"spot straight above", MakeSample(WiiParticleShader::LightType_Spot, Vector(0, 300, 0), kDown, 0.0f), 1.0f},
        {"spot at 60 degrees", MakeSample(WiiParticleShader::LightType_Spot, Vector(0, 100, 0),
                                     Vector(0.0f, -0.5f, sqrtf(0.75f)), 0.0f), 0.5f},
        {"spot behind", MakeSample(WiiParticleShader::LightType_Spot, Vector(0, -100, 0), kDown, 0.0f), 0.0f},
        {"rim", MakeSample(WiiParticleShader::LightType_Rim, Vector(0, 0, 0), kDown, 100.0f), 0.0f},
    };
    for (const auto& c : kCases)
        EXPECT_NEAR(c.red, RedAtOrigin(c.light), 1e-6f) << c.pName;
}

TEST_F(WiiParticleShaderTest, LightsAddToTheAmbientColour)
{
    ShaderAsset::m_sGlobalConstants.m_AmbientColor = Vector(0.25f, 0.25f, 0.25f, 1.0f);
    LightSample lights[2] = {MakeSample(WiiParticleShader::LightType_Directional, Vector(0, 0, 0), Vector(0, -1, 0), 0),
                             MakeSample(WiiParticleShader::LightType_Directional, Vector(0, 0, 0), Vector(0, -1, 0), 0)};
    m_pShader->SetLightSamples(lights, 2);
    Vector colour;
    m_pShader->CalculateLights(&colour);
    EXPECT_FLOAT_EQ(2.25f, colour.vector.x);
    EXPECT_FLOAT_EQ(1.25f, colour.vector.y);
    EXPECT_FLOAT_EQ(0.75f, colour.vector.z);
}


TEST_F(WiiParticleShaderTest, LitMaterialsGainALightStageOnlyWhileAStageIsFree)
{
    // Clamped to 1 per channel before it becomes the konstant colour.
    LightSample light = MakeSample(WiiParticleShader::LightType_Directional, Vector(0, 0, 0), Vector(0, -1, 0), 0);
    light.color = Vector(2.0f, 0.5f, 0.0f, 1.0f);
    const struct
    {
        int numBlends;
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
        m_pShader->SetLightSamples(&light, 1);
        material.Draw(&surface, 1);
        EXPECT_EQ(c.stages, g_GXState.numTevStages) << c.numBlends;
        if (c.stages > c.numBlends)
        {
            EXPECT_EQ(255, g_GXState.kColors[3].r);
            EXPECT_EQ(127, g_GXState.kColors[3].g);
            EXPECT_EQ(GX_TEV_KCSEL_K3, g_GXState.tev[c.numBlends].kcsel);
            EXPECT_EQ(GX_CC_KONST, g_GXState.tev[c.numBlends].color.in[1]);
            EXPECT_EQ(GX_CA_APREV, g_GXState.tev[c.numBlends].alpha.in[3]);
        }
        // The channels are forced off whatever the material says.
        EXPECT_EQ(0, g_GXState.chans[0].enable);
        material.Unload();
    }
}
