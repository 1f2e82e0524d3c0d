/*
 * Checks the render model without a renderer: material slots, camera face names, colour fades, and
 * skinning from an asset's bones to the matrices given to the GPU. A skinned pose passes through
 * fixed steps: bones are written to the model's skeleton, SetupRenderEvent copies them for
 * rendering, CalculatePostTransformMatrices works on that copy, and CalculateGpuSkin then fills
 * one surface's matrices. Skipping the copy would leave the old pose in use. The fade tests share
 * a static callback on Model, so they set it back to null at the end.
 */
#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Tests/Engine/Render/MaterialFileWriter.h"
#include "Tools/assetconv/ModelWriter.h"

#include "Engine/Core/Core.h"
#include "Engine/Data/AssetHandle.h"
#include "Engine/Data/AssetTypeRegistrar.h"
#include "Engine/Data/Database.h"
#include "Engine/Events/EventSystem.h"
#include "Engine/Render/ModelAsset.h"
#include "Engine/Render/Skeleton.h"
#include "Engine/Render/WiiModel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Two surfaces, each a triangle: the first weighted to the root, the second to the last bone of a chain.
struct SkinnedAsset
{
    // Needs at least one bone. With six the names are root, joint1 to joint4 and tip, each the
    // child of the one before.
    explicit SkinnedAsset(int numBones = 2)
    {
        ModelWriter::Model model;
        model.bones.resize((size_t)numBones);
        model.bones[0].name = "root";
        for (int b = 1; b < numBones; ++b)
        {
            model.bones[(size_t)b].name = b == numBones - 1 ? "tip" : "joint" + std::to_string(b);
            model.bones[(size_t)b].parent = b - 1;
        }
        for (int s = 0; s < 2; ++s)
        {
            ModelWriter::Surface surface;
            for (int k = 0; k < 3; ++k)
            {
                ModelWriter::Vertex v;
                v.position[0] = (float)(k == 1);
                v.position[1] = (float)(k == 2);
                // Full weight on a single bone, so each surface needs one matrix and a moved tip
                // must show in the second surface only.
                v.bones[0] = s == 0 ? 0 : numBones - 1;
                v.weights[0] = 1.0f;
                surface.vertices.push_back(v);
                surface.indices.push_back((uint32_t)k);
            }
            model.surfaces.push_back(surface);
        }
        std::string file, error;
        EXPECT_EQ(1, ModelWriter::Write(model, &file, &error)) << error;
        EXPECT_EQ(1, MaterialFiles::LoadAsset(asset, std::vector<uint8_t>(file.begin(), file.end()), "skinned"));
        // This handle does not come from a database, so its type is set by hand. It points at the
        // member asset, so this object must outlive a model that uses it.
        handle.SetType(ModelAsset::Type.Id);
        handle.SetAsset(&asset);
    }
    ModelAsset  asset;
    AssetHandle handle;
};

std::vector<EntityHandle*> g_Finished;
void OnFinished(EntityHandle* pParent)
{
    g_Finished.push_back(pParent);
}
} // namespace

TEST(ModelTest, MaterialSlotsStopAtTwentyFour)
{
    Model model;
    AssetHandle a, b;
    // Slot 23 is the last valid one. Writes to 24 and -1 are ignored, and reads there give null.
    model.SetMaterialAssetHandle(23, &a);
    model.SetMaterialAssetHandle(24, &b);
    model.SetMaterialAssetHandle(-1, &b);
    EXPECT_EQ(&a, model.GetMaterialAssetHandle(23));
    EXPECT_EQ(nullptr, model.GetMaterialAssetHandle(24));
    EXPECT_EQ(nullptr, model.GetMaterialAssetHandle(-1));
}

TEST(ModelTest, CameraFaceNamesAreCaseSensitive)
{
    DebugTesting::AssertCapture capture;
    EXPECT_EQ(Model::CameraFace_RotateOnYOnly, Model::CameraFaceFromString("RotateOnYOnly"));
    EXPECT_EQ(0u, capture.GetCount());
    // A name in the wrong case is not matched: it gives None and raises one assert.
    EXPECT_EQ(Model::CameraFace_None, Model::CameraFaceFromString("rotateonyonly"));
    EXPECT_EQ(1u, capture.GetCount());
}

TEST(ModelTest, FadeInterpolatesAndNotifiesItsParentOnce)
{
    Model model;
    Model::SetFadeFinishedCallback(&OnFinished);
    g_Finished.clear();
    // Only an address to compare; the callback stores it and nothing here uses it as a real
    // handle.
    EntityHandle* pParent = reinterpret_cast<EntityHandle*>(&model);
    // Runs from time 10 to 12. At 10.5 a quarter has passed, so a component going from 1 to 0
    // reads 0.75.
    Model::ModulatedColor fade = {Vector(1.0f, 1.0f, 1.0f, 1.0f), Vector(0.0f, 0.0f, 1.0f, 0.0f), pParent, 2.0f, 10.0f, 1};
    model.SetModulatedColor(fade);
    Vector colour;
    ASSERT_EQ(1, model.EvaluateModulatedColor(10.5f, &colour));
    EXPECT_FLOAT_EQ(0.75f, colour.vector.x);
    EXPECT_FLOAT_EQ(0.75f, colour.constant);
    EXPECT_TRUE(g_Finished.empty());
    model.EvaluateModulatedColor(12.5f, &colour);
    model.EvaluateModulatedColor(13.0f, &colour);
    ASSERT_EQ(1u, g_Finished.size());
    EXPECT_EQ(pParent, g_Finished[0]);
    EXPECT_FLOAT_EQ(0.0f, colour.vector.x);   // the tint stays at its end
    EXPECT_FLOAT_EQ(1.0f, colour.vector.z);
    // The parent is dropped when the end is reported, so the later evaluation at 13 has nobody to
    // notify.
    EXPECT_EQ(nullptr, model.GetModulatedColor().pParentHandle);
    Model::SetFadeFinishedCallback(nullptr);
}

TEST(ModelTest, FadeSetWhileTheOldOneEndsIsKept)
{
    // The main thread starts a new fade between the render thread's read of the old one and its end.
    Model model;
    EntityHandle* pParent = reinterpret_cast<EntityHandle*>(&model);
    // A length of 0 from time 0 means the evaluation at 1 finds the fade already over.
    Model::ModulatedColor old = {Vector(1, 1, 1, 1), Vector(0, 0, 0, 1), pParent, 0.0f, 0.0f, 1};
    model.SetModulatedColor(old);
    // Static because a lambda that becomes a plain function pointer cannot capture locals.
    static Model* s_pModel;
    static EntityHandle* s_pParent;
    s_pModel = &model;
    s_pParent = pParent;
    // Runs inside EvaluateModulatedColor, so the new fade arrives exactly while the old one is
    // ending. Closing the old fade must not clear the new one's parent.
    Model::SetFadeFinishedCallback([](EntityHandle*) {
        Model::ModulatedColor next = {Vector(0, 1, 0, 1), Vector(1, 0, 0, 1), s_pParent, 5.0f, 100.0f, 1};
        s_pModel->SetModulatedColor(next);
    });
    Vector colour;
    model.EvaluateModulatedColor(1.0f, &colour);
    Model::SetFadeFinishedCallback(nullptr);
    Model::ModulatedColor now = model.GetModulatedColor();
    EXPECT_EQ(pParent, now.pParentHandle);
    EXPECT_FLOAT_EQ(5.0f, now.interpolateTime);
}

TEST(ModelTest, SkinnedModelStartsInBindPoseAndComputesPostTransformsOncePerFrameAndCamera)
{
    SkinnedAsset data;
    WiiModel model;
    model.SetModelAssetHandle(&data.handle);
    EXPECT_EQ(2u, model.GetNumMaterials());
    ASSERT_NE(nullptr, model.GetSkeleton());
    EXPECT_FLOAT_EQ(1.0f, model.GetSkeleton()->GetBones()[1].matrix[1][1]);
    GpuSurfaceSkin* pSkin = model.GetSurfaceSkin(1);
    ASSERT_NE(nullptr, pSkin);
    // The GPU matrices are numbered per surface: entry 0 here belongs to bone 1, the only bone
    // this surface uses.
    EXPECT_EQ(1, pSkin->numGpuBones);
    EXPECT_FLOAT_EQ(1.0f, pSkin->pGpuPosMatrices[0].matrix[0][0]);

    model.WriteSkeleton()->WriteBones()[1].SetTranslation(Vector(0.0f, 3.0f, 0.0f));
    model.SetupRenderEvent();   // no renderer: copies the render skeleton only
    Matrix camera, view;
    camera.SetIdentity();
    view.SetIdentity();
    model.CalculatePostTransformMatrices(camera, view, 7);
    model.CalculatePostTransformMatrices(camera, view, 7);
    // The second call has the same camera and frame number and must reuse the result.
    EXPECT_EQ(1u, model.GetPostTransformCount());
    model.CalculateGpuSkin(1, 1.0f);
    EXPECT_FLOAT_EQ(3.0f, pSkin->pGpuPosMatrices[0].matrix[1][3]);
    model.CalculateGpuSkin(0, 1.0f);
    EXPECT_FLOAT_EQ(0.0f, model.GetSurfaceSkin(0)->pGpuPosMatrices[0].matrix[1][3]);
    // A moved camera within frame 7 forces a second calculation, and frame 8 with the same camera
    // a third.
    camera.SetTranslation(Vector(1.0f, 0.0f, 0.0f));
    model.CalculatePostTransformMatrices(camera, view, 7);
    model.CalculatePostTransformMatrices(camera, view, 8);
    EXPECT_EQ(3u, model.GetPostTransformCount());
}

// A model follows the database's reloads: an asset that comes back with more bones gets a skeleton and
// skin arrays of its own size before anything writes to them.
TEST(ModelTest, AReloadedAssetWithMoreBonesResizesTheSkinBeforeItIsWritten)
{
    if (!g_AssetTypeRegistrar.IsRegistered(ModelAsset::Type.Id))
        ModelAsset::Type.Register();
    Database* pPrevious = Core::GetDatabase();
    Database  database;
    Core::SetDatabase(&database);
    {
        // The inner scope destroys the model and both assets before the previous database is put
        // back and this one goes away.
        SkinnedAsset small(2), large(6);
        AssetHandle* pHandle = database.GetAssetHandle("skinned", ModelAsset::Type.Id, 0);
        ASSERT_NE(nullptr, pHandle);
        pHandle->SetAsset(&small.asset);
        WiiModel model;
        model.SetModelAssetHandle(pHandle);
        ASSERT_EQ(2u, model.GetSkeleton()->GetNumBones());

        pHandle->SetAsset(&large.asset);
        // Swapping the asset alone does not tell the model; this message makes it rebuild its
        // skeleton and skin arrays from two bones to six.
        database.GetChannel()->Send<AssetHandle*>("PostAssetReloaded", pHandle);
        ASSERT_NE(nullptr, model.GetSkeleton());
        EXPECT_EQ(6u, model.GetSkeleton()->GetNumBones());
        // Bone 5 exists only in the larger asset, so this write would run past a skeleton still
        // sized for two.
        model.WriteSkeleton()->WriteBones()[5].SetTranslation(Vector(0.0f, 4.0f, 0.0f));
        model.SetupRenderEvent();
        Matrix camera, view;
        camera.SetIdentity();
        view.SetIdentity();
        model.CalculatePostTransformMatrices(camera, view, 1);
        model.CalculateGpuSkin(1, 1.0f);
        ASSERT_NE(nullptr, model.GetSurfaceSkin(1));
        EXPECT_FLOAT_EQ(4.0f, model.GetSurfaceSkin(1)->pGpuPosMatrices[0].matrix[1][3]);
        pHandle->SetAsset(nullptr);
    }
    Core::SetDatabase(pPrevious);
}

TEST(ModelTest, SkeletonCopyOfAnotherBoneCountAssertsAndStaysInside)
{
    DebugTesting::AssertCapture capture;
    Skeleton small(1), large(3);
    for (int b = 0; b < 3; ++b)
        large.WriteBones()[b].SetIdentity();
    // The target has room for one bone and the source has three. The mismatch must be reported
    // once, without writing past that one bone.
    small.Copy(&large);
    ASSERT_EQ(1u, capture.GetCount());
    EXPECT_EQ("Cannot copy a skeleton if the destination has  a different bone count than the source",
              capture.GetReports()[0].message);
}
