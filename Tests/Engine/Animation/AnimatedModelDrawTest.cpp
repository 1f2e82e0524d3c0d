// The demo creature drawn skinned while its converted run clip plays through an anim tree and the
// mix of trees: pictures at two times of the clip.
#include "Tests/Engine/Animation/AnimTreeTestSupport.h"
#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Tests/Engine/Render/MaterialFileWriter.h"
#include "Tests/Host/WiiSDK/GXPictureTest.h"

#include "Engine/Animation/AnimTree.h"
#include "Engine/Animation/AnimTreeComposite.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Cameras/Camera.h"
#include "Engine/Render/DirectionalLight.h"
#include "Engine/Render/LightContainer.h"
#include "Engine/Render/MaterialAsset.h"
#include "Engine/Render/ModelAsset.h"
#include "Engine/Render/ShaderAsset.h"
#include "Engine/Render/WiiDefaultShader.h"
#include "Engine/Render/WiiModel.h"
#include "Engine/Render/WiiVertexManager.h"

#include <math.h>

using namespace treetest;

namespace
{
// The disc build's converted files, before they are packed.
std::vector<uint8_t> Converted(const char* pFile)
{
    // An unreadable file is reported with its name but does not stop the caller: it gets an empty
    // vector back, and the load that takes the bytes then has to fail by itself.
    XMLTesting::Bytes bytes = XMLTesting::ReadFile(std::string(QM_DISC_DIR) + "/../data/Data/Database/" + pFile);
    EXPECT_FALSE(bytes.empty()) << pFile;
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Holds the whole draw chain without a scene: hand-filled asset handles feed the model, the tree
// and the composite, and DrawAt carries a pose from the clip to the picture. SetUp leaves the tree
// at its start, so a test calls DrawAt once with the time it wants.
class AnimatedModelDrawTest : public GXPictureTest
{
protected:
    void SetUp() override
    {
        GXPictureTest::SetUp();
        m_Trees.SetUpTrees();
        Quad(0, 0, 640, 456, GXColor{20, 30, 60, 255});
        // The vertex manager is a singleton that outlives a test, so what it remembers of formats
        // set on an earlier test's GX must be dropped before the model draws on this one.
        m_pManager->InvalidateVertexFormats();

        {
            DebugTesting::AssertCapture capture;   // the material's shader is not in this database
            ASSERT_EQ(1, MaterialFiles::LoadAsset(m_Material, Converted("Wuson_0.material"), "Wuson_0"));
        }
        m_MaterialHandle.SetType(MaterialAsset::Type.Id);
        m_MaterialHandle.SetAsset(&m_Material);
        ASSERT_EQ(1, MaterialFiles::LoadAsset(m_Asset, Converted("Wuson.model"), "Wuson"));
        m_ModelHandle.SetName("Wuson");
        m_ModelHandle.SetType(ModelAsset::Type.Id);
        m_ModelHandle.SetAsset(&m_Asset);
        m_Model.SetModelAssetHandle(&m_ModelHandle);
        m_Model.SetMaterialAssetHandle(0, &m_MaterialHandle);

        // The model turned a quarter round to show its side to a camera in front of its box, far enough
        // back to see all of it.
        Matrix side;
        side.SetIdentity();
        // The X and Z rows trade places with one sign changed. The determinant stays 1, so this is
        // a turn about Y and not a mirroring, which would flip the triangles' winding.
        side.matrix[0][0] = 0.0f, side.matrix[0][2] = 1.0f, side.matrix[2][0] = -1.0f, side.matrix[2][2] = 0.0f;
        m_Model.SetWorldMatrix(side);
        const Vector& center = m_Asset.GetBoundingBoxCenter();
        float         radius = m_Asset.GetBoundingRadius();
        Matrix        camera;
        camera.SetIdentity();
        camera.SetTranslation(Vector(center.vector.x, center.vector.y, center.vector.z - 1.5f * radius, 1.0f));
        Matrix4x4 projection;
        memset(projection.matrix, 0, sizeof(projection.matrix));
        const float n = radius * 0.05f, f = radius * 10.0f;
        // Scaling x by 456/640 = 0.7125 makes up for the picture being wider than high, so the
        // creature is not stretched.
        projection.matrix[0][0] = 456.0f / 640.0f;
        projection.matrix[1][1] = 1.0f;
        // These two terms map the near plane to depth -1 and the far plane to 0, the range GX
        // clips to. With radius 1, n = 0.05 and f = 10: a point at z = -0.05 gives -0.05 / 0.05 =
        // -1, and one at z = -10 gives 0.
        projection.matrix[2][2] = -n / (f - n);
        projection.matrix[2][3] = -(f * n) / (f - n);
        projection.matrix[3][2] = -1.0f;
        m_pManager->SetFrameCamera(camera, projection, GX_PERSPECTIVE);

        m_Sun.Initialize("sun", 0);
        m_Sun.SetColor(Vector(1.0f, 1.0f, 1.0f));
        Vector direction(0.6f, -0.7f, 0.4f);
        // The literal direction has a length of about 1.005, so it is brought to unit length
        // before it orients the light.
        Math::Normalize(&direction, direction);
        m_Sun.GetCamera()->SetOrientation(direction, Vector(0.0f, 1.0f, 0.0f));
        m_Sun.Prepare(nullptr, nullptr);
        m_Lights.GetLightList().AddLight(&m_Sun);
        // The shader constants are static and shared with other tests, so the old ambient colour
        // is kept here for TearDown to put back.
        m_SavedAmbient = ShaderAsset::m_sGlobalConstants.m_AmbientColor;
        ShaderAsset::m_sGlobalConstants.m_AmbientColor = Vector(0.3f, 0.3f, 0.3f, 1.0f);

        m_Trees.AddClip("Wuson_Run", Converted("Wuson_Run.anim"));
        ASSERT_TRUE(m_Trees.LoadTree(m_TreeAsset, Output(1) + Record("AnimNodeData", Clip("Animation", "Wuson_Run") +
                                                                                        Int("LoopCount", 0))));
        m_pTreeHandle = m_Trees.GetDatabase()->GetAssetHandle("WusonRun", AnimTreeAsset::Type.Id, 0);
        m_pTreeHandle->SetAsset(&m_TreeAsset);
        // The tree is built from the model's world matrix and the tree handle, so both must be
        // filled in before this point.
        AnimTree::InitializeDesc desc = {m_Model.GetWorldMatrix(), nullptr, 0, m_pTreeHandle, nullptr, nullptr};
        ASSERT_EQ(1, m_Tree.Initialize(&desc));
        m_Tree.SetAdditiveBlendAmount(1.0f);
        ASSERT_EQ(1, m_Composite.Initialize(&m_ModelHandle));
    }

    void TearDown() override
    {
        // The tree and the composite let go before the handle loses its asset, and the tree
        // fixture goes last because its database owns that handle.
        m_Tree.Uninitialize();
        m_Composite.Uninitialize();
        m_pTreeHandle->SetAsset(nullptr);
        m_Sun.UnInitialize();
        ShaderAsset::m_sGlobalConstants.m_AmbientColor = m_SavedAmbient;
        m_pManager->Done();
        m_pManager->InvalidateVertexFormats();
        m_Material.Unload();
        m_Trees.TearDownTrees();
    }

    // The clip played to the time, its pose accepted and written to the skeleton, the model drawn.
    void DrawAt(float seconds)
    {
        int looped = 0;
        m_Tree.Tick(seconds, &looped);
        // The composite keeps its list between calls, so it is emptied before the tree is added.
        // SwapPoses must stand between Process and Apply: it accepts the freshly mixed pose that
        // Apply then writes to the skeleton.
        m_Composite.ClearAdditiveTrees();
        m_Composite.AddAdditiveTree(&m_Tree);
        m_Composite.Process();
        m_Composite.SwapPoses();
        m_Composite.Apply(m_Model.WriteSkeleton());
        *m_Model.GetLightContainer() = m_Lights;
        m_Model.CopyToRenderMatrix();
        m_Model.SetupRenderEvent();
        m_Model.GetSurfaceRenderable(0)->PerformRenderEvent(&m_MaterialHandle);
        // Waits until the graphics processor has finished, so that the picture is compared with
        // the model already in it.
        GXDrawDone();
    }

    // The tree fixture's database and clips, driven by hand.
    class Trees : public TreeFixture
    {
    public:
        void      SetUpTrees() { SetUp(); }
        void      TearDownTrees() { TearDown(); }
        void      AddClip(const char* pName, const std::vector<uint8_t>& bytes) { TreeFixture::AddClip(pName, bytes); }
        int       LoadTree(AnimTreeAsset& asset, const std::string& records) { return TreeFixture::LoadTree(asset, records); }
        ::Database* GetDatabase() { return m_pDatabase; }
        // The base class leaves the test body pure virtual; without an empty one this helper could
        // not be a plain member.
        void      TestBody() override {}
    };

    // Declared first and so destroyed last, after the members that use its database and clips.
    Trees             m_Trees;
    WiiVertexManager* m_pManager = WiiVertexManager::Instance();
    MaterialAsset     m_Material;
    AssetHandle       m_MaterialHandle;
    ModelAsset        m_Asset;
    AssetHandle       m_ModelHandle;
    WiiModel          m_Model;
    DirectionalLight  m_Sun;
    LightContainer    m_Lights;
    Vector            m_SavedAmbient;
    AnimTreeAsset     m_TreeAsset;
    AssetHandle*      m_pTreeHandle = nullptr;
    AnimTree          m_Tree;
    AnimTreeComposite m_Composite;
};
} // namespace

TEST_F(AnimatedModelDrawTest, TheRunningCreatureIsDrawnInItsPoseEarlyInTheClip)
{
    DrawAt(0.1f);
    ExpectPicture("AnimatedWusonRunEarly");
}

// A second time in the same clip: a pose stuck at one frame could not match both pictures.
TEST_F(AnimatedModelDrawTest, TheRunningCreatureIsDrawnInItsPoseLaterInTheClip)
{
    DrawAt(0.3f);
    ExpectPicture("AnimatedWusonRunLater");
}
