// Models drawn lit through the default shader onto the headless frame buffer.
#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Tests/Engine/Render/MaterialFileWriter.h"
#include "Tests/Host/WiiSDK/GXPictureTest.h"
#include "Tools/assetconv/MaterialWriter.h"
#include "Tools/assetconv/ModelWriter.h"

#include "Engine/Core/Core.h"
#include "Engine/Data/AssetHandle.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Cameras/Camera.h"
#include "Engine/Render/DirectionalLight.h"
#include "Engine/Render/FogComponent.h"
#include "Engine/Render/PointLight.h"
#include "Engine/Render/Renderer.h"
#include "Engine/Render/SpotLight.h"
#include "Engine/Render/LightContainer.h"
#include "Engine/Render/MaterialAsset.h"
#include "Engine/Render/ModelAsset.h"
#include "Engine/Render/ShaderAsset.h"
#include "Engine/Render/Skeleton.h"
#include "Engine/Render/WiiDefaultShader.h"
#include "Engine/Render/WiiModel.h"
#include "Engine/Render/WiiVertexManager.h"
#include "Host/WiiSDK/GX/GXState.h"

#include <math.h>

namespace
{
// The first blend stage passes the lit vertex colour on and the second multiplies it by kColor0,
// so a fully lit face shows (255, 140, 40) and one at a quarter light about (63, 35, 10). Culling
// is off, so the winding of the cube's faces does not matter. Blending is off too, so the fade
// test has to get its blending from the model's modulated colour.
const char* const kLitOrange =
    "shader Default\n"
    "material needLights=1 requiredNormal=GX_VA_NRM rimLightColorIndex=4 rimLightAttr=GX_VA_TEX0MTXIDX kColor0=255,140,40,255\n"
    "renderStates alphaBlend=GX_BM_NONE alphaTest=GX_ALWAYS cullMode=GX_CULL_NONE zEnable=1 zWriteEnable=1 zFunction=GX_LEQUAL\n"
    "channel channel=GX_COLOR0 inputReg=GX_SRC_REG,GX_SRC_VTX enable=1\n"
    "alphaChannel channel=GX_ALPHA0 inputReg=GX_SRC_REG,GX_SRC_VTX enable=0\n"
    "blend texCoord=GX_TEXCOORD_NULL texMap=GX_TEXMAP_NULL channel=GX_COLOR0A0 "
    "color=GX_CC_ZERO,GX_CC_ZERO,GX_CC_ZERO,GX_CC_RASC alpha=GX_CA_ZERO,GX_CA_ZERO,GX_CA_ZERO,GX_CA_RASA\n"
    "blend texCoord=GX_TEXCOORD_NULL texMap=GX_TEXMAP_NULL channel=GX_COLOR_NULL kColor=GX_TEV_KCSEL_K0 "
    "color=GX_CC_ZERO,GX_CC_CPREV,GX_CC_KONST,GX_CC_ZERO alpha=GX_CA_ZERO,GX_CA_ZERO,GX_CA_ZERO,GX_CA_APREV\n";

// A unit cube (half size 1) with face normals; skinned, its upper half follows bone 1.
ModelWriter::Model Cube(int skinned)
{
    ModelWriter::Model model;
    ModelWriter::Surface s;
    for (int axis = 0; axis < 3; ++axis)
        for (int sign = -1; sign <= 1; sign += 2)
        {
            int u = (axis + 1) % 3, v = (axis + 2) % 3;
            // Faces do not share vertices, since a corner needs another normal on each of its
            // three faces: six faces of four make 24 vertices, and base moves the indices 0 to 3
            // to the current face.
            uint32_t base = (uint32_t)s.vertices.size();
            const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            for (const auto& c : corners)
            {
                ModelWriter::Vertex vertex;
                vertex.position[axis] = (float)sign;
                vertex.position[u] = c[0];
                vertex.position[v] = c[1];
                vertex.normal[0] = vertex.normal[1] = vertex.normal[2] = 0.0f;
                vertex.normal[axis] = (float)sign;
                // The split is by height, so each side face has two corners on either bone and
                // stretches when the bones move apart.
                vertex.bones[0] = vertex.position[1] > 0.0f ? 1 : 0;
                vertex.weights[0] = 1.0f;
                s.vertices.push_back(vertex);
            }
            for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u})
                s.indices.push_back(base + i);
        }
    model.surfaces.push_back(s);
    if (skinned)
    {
        model.bones.resize(2);
        model.bones[0].name = "base";
        model.bones[1].name = "top";
        model.bones[1].parent = 0;
    }
    return model;
}

// SetUp leaves a background, the orange material, a sun and a quarter ambient ready, so a test
// states only what it changes. It adjusts lights and camera first if it needs to, then calls
// LoadModel and Draw and checks the frame buffer. A pose, a fade or a fog of the model's own is
// set between LoadModel and Draw.
class ModelDrawTest : public GXPictureTest
{
protected:
    void SetUp() override
    {
        GXPictureTest::SetUp();
        Quad(0, 0, 640, 456, GXColor{20, 30, 60, 255});
        m_pManager->InvalidateVertexFormats();
        SetCamera(100.0f);

        std::string file, error;
        ASSERT_EQ(1, MaterialWriter::Write(kLitOrange, "orange", &file, &error)) << error;
        {
            DebugTesting::AssertCapture capture;   // no database
            ASSERT_EQ(1, MaterialFiles::LoadAsset(m_Material, std::vector<uint8_t>(file.begin(), file.end()), "orange"));
        }
        m_MaterialHandle.SetType(MaterialAsset::Type.Id);
        m_MaterialHandle.SetAsset(&m_Material);

        m_Sun.Initialize("sun", 0);
        m_Sun.SetColor(Vector(1.0f, 1.0f, 1.0f));
        Vector direction(-0.5f, -0.7f, 1.0f);
        Math::Normalize(&direction, direction);
        m_Sun.GetCamera()->SetOrientation(direction, Vector(0.0f, 1.0f, 0.0f));
        m_Sun.Prepare(nullptr, nullptr);
        m_Lights.GetLightList().AddLight(&m_Sun);
        // The ambient colour is a static shared beyond this fixture, so it is kept here and put
        // back in TearDown; otherwise later tests would draw with this one.
        m_SavedAmbient = ShaderAsset::m_sGlobalConstants.m_AmbientColor;
        ShaderAsset::m_sGlobalConstants.m_AmbientColor = Vector(0.25f, 0.25f, 0.25f, 1.0f);
    }

    // The camera 6 units in front of the origin, looking at it along +z, seeing up to farClip.
    void SetCamera(float farClip)
    {
        Matrix camera;
        camera.SetIdentity();
        camera.SetTranslation(Vector(0.0f, 0.0f, -6.0f));
        Matrix4x4 projection;
        memset(projection.matrix, 0, sizeof(projection.matrix));
        const float n = 1.0f, f = farClip;
        projection.matrix[0][0] = 456.0f / 640.0f;
        projection.matrix[1][1] = 1.0f;
        // Depth runs from -1 at the near plane to 0 at the far plane, the range GX clips to. With
        // farClip 8 the terms are -1/7 and -8/7: a point 1 unit ahead gets 1/7 - 8/7 = -1, and one
        // 8 units ahead gets 8/7 - 8/7 = 0.
        projection.matrix[2][2] = -n / (f - n);
        projection.matrix[2][3] = -(f * n) / (f - n);
        projection.matrix[3][2] = -1.0f;
        m_pManager->SetFrameCamera(camera, projection, GX_PERSPECTIVE);
    }

    // The only light of the model: its render description refreshed as a frame's set-up does.
    void LightOnly(Light* pLight)
    {
        // Colour, position and aim must be set before this call, and the light must live until
        // Draw is done, because it is handed over by address.
        pLight->Prepare(nullptr, nullptr);
        m_Lights.ClearAll();
        m_Lights.GetLightList().AddLight(pLight);
    }

    void TearDown() override
    {
        m_Sun.UnInitialize();
        ShaderAsset::m_sGlobalConstants.m_AmbientColor = m_SavedAmbient;
        m_pManager->Done();
        m_pManager->InvalidateVertexFormats();
        m_Material.Unload();
    }

    void LoadModel(int skinned)
    {
        std::string file, error;
        ASSERT_EQ(1, ModelWriter::Write(Cube(skinned), &file, &error)) << error;
        ASSERT_EQ(1, MaterialFiles::LoadAsset(m_Asset, std::vector<uint8_t>(file.begin(), file.end()), "cube"));
        m_ModelHandle.SetType(ModelAsset::Type.Id);
        m_ModelHandle.SetAsset(&m_Asset);
        m_Model.SetModelAssetHandle(&m_ModelHandle);
        m_Model.SetMaterialAssetHandle(0, &m_MaterialHandle);
        // Turned so that three faces show.
        Matrix yaw, pitch, world;
        yaw.SetIdentity();
        pitch.SetIdentity();
        // About 34 degrees of yaw and 26 of pitch. Both turn about the origin, so the cube's
        // centre stays six units from the camera.
        const float a = 0.6f, b = 0.45f;
        yaw.matrix[0][0] = cosf(a), yaw.matrix[0][2] = sinf(a), yaw.matrix[2][0] = -sinf(a), yaw.matrix[2][2] = cosf(a);
        pitch.matrix[1][1] = cosf(b), pitch.matrix[1][2] = -sinf(b), pitch.matrix[2][1] = sinf(b), pitch.matrix[2][2] = cosf(b);
        Math::Multiply(&world, yaw, pitch);
        m_Model.SetWorldMatrix(world);
    }

    // The model draws with its own lights, as the frame's light search leaves them.
    void Draw()
    {
        *m_Model.GetLightContainer() = m_Lights;
        m_Model.CopyToRenderMatrix();
        m_Model.SetupRenderEvent();
        m_Model.GetSurfaceRenderable(0)->PerformRenderEvent(&m_MaterialHandle);
        // Waits until GX has finished, so that the frame buffer holds the whole model when a test
        // reads it.
        GXDrawDone();
    }

    WiiVertexManager* m_pManager = WiiVertexManager::Instance();
    MaterialAsset     m_Material;
    AssetHandle       m_MaterialHandle;
    ModelAsset        m_Asset;
    AssetHandle       m_ModelHandle;
    WiiModel          m_Model;
    DirectionalLight  m_Sun;
    LightContainer    m_Lights;
    Vector            m_SavedAmbient;
};
} // namespace

TEST_F(ModelDrawTest, RigidModelIsLitByTheSunAndTheAmbientColour)
{
    LoadModel(0);
    Draw();
    ExpectPicture("ModelLitRigid");
}

TEST_F(ModelDrawTest, SkinnedModelInBindPoseDrawsAsTheRigidOne)
{
    LoadModel(1);
    Draw();
    // The same picture as for the rigid cube: in the bind pose the skin matrices must leave
    // vertices and normals where they are.
    ExpectPicture("ModelLitRigid");
}

TEST_F(ModelDrawTest, PosedSkinnedModelMovesItsUpperHalf)
{
    LoadModel(1);
    // Bone 1 carries the corners with y = 1, so they rise while the lower ones stay and the side
    // faces grow taller.
    m_Model.WriteSkeleton()->WriteBones()[1].SetTranslation(Vector(0.0f, 1.0f, 0.0f));
    Draw();
    ExpectPicture("ModelLitSkinnedPosed");
}

TEST_F(ModelDrawTest, FadedOpaqueModelBlendsOverTheBackground)
{
    LoadModel(0);
    Model::ModulatedColor fade = {Vector(1, 1, 1, 1), Vector(1.0f, 1.0f, 1.0f, 0.5f), nullptr, 0.0f, 0.0f, 1};
    m_Model.SetModulatedColor(fade);
    Draw();
    ExpectPicture("ModelLitFaded");
}

TEST_F(ModelDrawTest, NoLightsLeaveTheAmbientColourTimesTheMaterial)
{
    m_Lights.ClearAll();
    LoadModel(0);
    Draw();
    ReadEfb();
    // 0.25 ambient times (255, 140, 40) on every face.
    ExpectPixel(320, 228, 63, 35, 10, 3);
}

TEST_F(ModelDrawTest, APointLightLightsTheFacesTurnedToIt)
{
    PointLight lamp;
    lamp.SetColor(Vector(0.4f, 0.8f, 1.0f));
    lamp.SetPosition(Vector(-3.0f, 2.5f, -3.0f, 1.0f));
    lamp.SetRadius(20.0f);
    LightOnly(&lamp);
    LoadModel(0);
    Draw();
    ExpectPicture("ModelLitPoint");
}

TEST_F(ModelDrawTest, ASpotLightLightsItsConeFadingFromTheHotspot)
{
    SpotLight spot;
    spot.Initialize("ModelDrawSpot", 0);
    spot.SetColor(Vector(1.0f, 0.9f, 0.6f));
    // The cosine falls as the angle grows, so the hotspot's must be the larger: 0.989 against
    // 0.955. At the cube's centre, about 5.2 units away, the hotspot has a radius of some 0.8
    // units and the whole cone 1.6, so the fade falls across the cube.
    spot.SetHotspotCosine(cosf(0.15f));
    spot.SetFalloffCosine(cosf(0.3f));
    Camera* pCamera = spot.GetCamera();
    pCamera->SetPosition(Vector(-1.5f, 3.0f, -4.0f));
    // The negated position, so the light looks straight at the origin.
    Vector look(1.5f, -3.0f, 4.0f);
    Math::Normalize(&look, look);
    pCamera->SetOrientation(look, Vector(0.0f, 1.0f, 0.0f));
    pCamera->SetNearClipPlane(0.1f);
    pCamera->SetFarClipPlane(20.0f);
    LightOnly(&spot);
    LoadModel(0);
    Draw();
    ExpectPicture("ModelLitSpot");
    spot.UnInitialize();
}

TEST_F(ModelDrawTest, TheFogStackFadesTheModelIntoTheFogColour)
{
    // The fog's end is the camera's far clip, as the frame set-up makes it.
    SetCamera(8.0f);
    Renderer     renderer;
    FogComponent::Desc desc = {Vector(0.55f, 0.6f, 0.7f, 1.0f), FogComponent::Type_Linear, 4.0f, 8.0f};
    // The cube lies about 4.3 to 7.7 units from the camera, all within the ramp from 4 to 8; at
    // its centre the fog is (6 - 4) / (8 - 4), or half.
    FogComponent fog(desc);
    renderer.PushFog(&fog);
    LoadModel(0);
    Draw();
    ExpectPicture("ModelFogged");
    // The fog setting belongs to GX and would outlast the test, so it is turned off here.
    GXSetFog(GX_FOG_NONE, 0.0f, 1.0f, 0.0f, 1.0f, GXColor{0, 0, 0, 0});
}

// A model with a fog of its own draws in it over an unfogged scene, then gives the scene's fog back.
TEST_F(ModelDrawTest, AModelsOwnFogWrapsItsDrawOnly)
{
    SetCamera(8.0f);
    Renderer renderer;
    // The model reaches the renderer through Core to put its own fog on and take it off. The
    // pointer is cleared again below, before the local renderer goes away.
    Core::SetRenderer(&renderer);
    const Renderer::GXFogDesc none = {GX_FOG_NONE, {0, 0, 0, 0}, 0.0f, 8.0f};
    renderer.PushFog(none);
    FogComponent::Desc desc = {Vector(0.55f, 0.6f, 0.7f, 1.0f), FogComponent::Type_Linear, 4.0f, 8.0f};
    FogComponent fog(desc);
    LoadModel(0);
    m_Model.SetOverrideFog(&fog);
    EXPECT_FLOAT_EQ(8.0f, m_Model.GetCustomFarClip());
    Draw();
    Core::SetRenderer(nullptr);
    ExpectPicture("ModelFogged");
    // Just the scene's entry is left, so the model has taken its own fog off the stack; the next
    // check shows that GX was set back too.
    EXPECT_EQ(1, renderer.GetFogStack().GetSize());
    EXPECT_EQ(GX_FOG_NONE, g_GXState.fogType);
}
