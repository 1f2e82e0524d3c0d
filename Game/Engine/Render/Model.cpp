/*
 * Queues a model's surfaces for the renderer and draws them when the renderer calls back.
 * SetModelAssetHandle builds the skeletons and one renderable per surface; each frame a Setup
 * method copies the animated pose to the render skeleton and inserts one event per surface with a
 * material and a sort key. PerformRenderEvent later binds the model, material, lights and matrices
 * and draws that surface. A reload of the model asset rebuilds the per-instance data, while the
 * modulated colour is guarded by a lock and may be changed in between.
 */
#include "Engine/Render/Model.h"

#include "Engine/Cameras/Camera.h"
#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Data/AssetHandle.h"
#include "Engine/Data/Database.h"
#include "Engine/Framework/Engine.h"
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Render/FogComponent.h"
#include "Engine/Render/MaterialAsset.h"
#include "Engine/Render/ModelAsset.h"
#include "Engine/Render/Renderer.h"
#include "Engine/Render/Skeleton.h"
#include "Engine/Render/WiiVertexManager.h"
#include "Host/WiiSDK/OS.h"

#include <math.h>
#include <string.h>

// Shared by all models; while it is null, the end of a fade is reported to nobody.
Model::FadeFinishedCallback Model::s_pFadeFinished = nullptr;

// Seconds from the engine, or from the system clock if there is no engine. The tick count is
// divided as a double, so precision is lost only in the final float. Fade start times must come
// from the same clock.
float Model::GetTimeStamp()
{
    Engine* pEngine = Core::GetEngine();
    if (pEngine != nullptr)
        return pEngine->GetTimestamp();
    return (float)((double)OSGetTime() / (double)OS_TIMER_CLOCK);
}

const Matrix* SurfaceRenderable::GetWorldMatrix()
{
    return m_pModel->GetWorldMatrix();
}

float SurfaceRenderable::GetBoundingBox(const Vector** ppCenter, const Vector** ppHalf)
{
    return m_pModel->GetBoundingBox(ppCenter, ppHalf);
}

void SurfaceRenderable::PerformRenderEvent(AssetHandle* pMaterialHandle)
{
    ModelAsset* pAsset = m_pModel->GetModelAsset();
    // These checks come before the fog is pushed, so no early return can leave a push without its
    // pop.
    if (pMaterialHandle == nullptr || pMaterialHandle->GetType() != MaterialAsset::Type.Id || pAsset == nullptr ||
        m_SurfaceIndex >= pAsset->GetNumSurfaces())
        return;
    MaterialAsset* pMaterial = static_cast<MaterialAsset*>(pMaterialHandle->GetAssetPointer());
    if (pMaterial == nullptr)
        return;
    // A model with a fog of its own draws in it, and in its far clip, instead of the scene's.
    Renderer* pFogRenderer = m_pModel->GetOverrideFog() != nullptr ? Renderer::GetCoreRenderer() : nullptr;
    if (pFogRenderer != nullptr)
        pFogRenderer->PushFog(m_pModel->GetOverrideFog());
    m_pModel->SetStates(pMaterialHandle, m_SurfaceIndex);
    const Matrix* pRender = m_pModel->GetRenderMatrix();
    pMaterial->SetStates(m_pModel->GetModelAssetHandle(), pMaterialHandle);
    pMaterial->SetLights(m_pModel->GetLightContainer(), pRender);
    pMaterial->SetMatrices(pRender);
    Vector colour;
    if (m_pModel->EvaluateModulatedColor(Model::GetTimeStamp(), &colour))
        pMaterial->SetParameter("g_ModColor", &colour, sizeof(Vector));
    // Sub-surface culling is requested only for static models.
    pMaterial->Draw(pAsset->GetSurface(m_SurfaceIndex), m_pModel->GetRenderType() == RenderType_Static ? 1 : 0);
    // The material can be used by other surfaces, so the skin is taken off again before the next
    // draw with it.
    pMaterial->SetSkinning(nullptr);
    if (pFogRenderer != nullptr)
        pFogRenderer->PopFog();
}

Model::CameraFace Model::CameraFaceFromString(const char* pText)
{
    // The index found is cast to CameraFace, so the names must stay in the order of the enum:
    // "RotateOnYOnly" gives 2. Unknown or null text asserts and falls back to no facing.
    static const char* const kNames[] = {"None", "RotateOnXYZ", "RotateOnYOnly", "RotateOnXOnly"};
    for (int i = 0; i < 4; ++i)
        if (pText != nullptr && strcmp(pText, kNames[i]) == 0)
            return (CameraFace)i;
    VX_ASSERT(0, "Unknown camera facing type %s", pText != nullptr ? pText : "(null)");
    return CameraFace_None;
}

Model::Model()
    : m_BoundingBoxCenter(0.0f, 0.0f, 0.0f), m_BoundingBoxHalf(0.0f, 0.0f, 0.0f),
      m_CameraFace(CameraFace_None), m_pSkeleton(nullptr), m_pRenderSkeleton(nullptr),
      m_pSurfaceRenderables(nullptr), m_pOverrideFog(nullptr), m_pModelAssetHandle(nullptr), m_NumMaterials(0),
      m_BoundingRadius(0.0f), m_ModulatedColorGeneration(0)
{
    m_WorldMatrix.SetIdentity();
    m_RenderMatrix.SetIdentity();
    memset(m_pMaterialAssetHandle, 0, sizeof(m_pMaterialAssetHandle));
    // Zeroes the enable field too, so EvaluateModulatedColor reports no colour until one is set.
    memset((void*)&m_ModulatedColor, 0, sizeof(m_ModulatedColor));
    Database* pDatabase = Core::GetDatabase();
    if (pDatabase != nullptr && pDatabase->GetChannel() != nullptr)
    {
        pDatabase->GetChannel()->AddHandler("PostAssetReloaded", this, &Model::OnPostAssetReloaded);
        // Remembered so that the destructor removes the handler only from the database it was
        // added to.
        m_pReloadDatabase = pDatabase;
    }
}

Model::~Model()
{
    // Only from the database it listens to, and only while that database is still the engine's.
    Database* pDatabase = Core::GetDatabase();
    if (m_pReloadDatabase != nullptr && pDatabase == m_pReloadDatabase && pDatabase->GetChannel() != nullptr)
        pDatabase->GetChannel()->RemoveHandler("PostAssetReloaded", this, &Model::OnPostAssetReloaded);
    ReleaseInstanceData();
    delete m_pOverrideFog;
}

// Copies the fog into one owned by the model, so the caller keeps its own. Null leaves an earlier
// override in place, and later calls reuse the first allocation.
void Model::SetOverrideFog(const FogComponent* pFog)
{
    if (pFog == nullptr)
        return;
    if (m_pOverrideFog == nullptr)
    {
        AllocationScope scope((void*)this);
        VXSetMemoryInfo(__FILE__, __LINE__);
        m_pOverrideFog = new FogComponent;
    }
    *m_pOverrideFog = *pFog;
    // Nothing beyond the fog's end can be seen through it.
    SetCustomFarClip(pFog->GetDesc().endDistance);
}

// Frees what SetModelAssetHandle allocates and nulls the pointers, so it can run again before the
// next build or in the destructor. Material handles and the bounding box are kept.
void Model::ReleaseInstanceData()
{
    delete m_pSkeleton;
    delete m_pRenderSkeleton;
    delete[] m_pSurfaceRenderables;
    m_pSkeleton = nullptr;
    m_pRenderSkeleton = nullptr;
    m_pSurfaceRenderables = nullptr;
}

// Looks the asset up through the handle on each call, so a reload is noticed. Callers must expect
// null for a missing handle, a handle of another type or an asset that is not loaded.
ModelAsset* Model::GetModelAsset() const
{
    if (m_pModelAssetHandle == nullptr || m_pModelAssetHandle->GetType() != ModelAsset::Type.Id)
        return nullptr;
    return static_cast<ModelAsset*>(m_pModelAssetHandle->GetAssetPointer());
}

// Hands out pointers to the members, not copies: they are valid as long as the model and show
// later changes to the box.
float Model::GetBoundingBox(const Vector** ppCenter, const Vector** ppHalf)
{
    *ppCenter = &m_BoundingBoxCenter;
    *ppHalf = &m_BoundingBoxHalf;
    return m_BoundingRadius;
}

void Model::SetBoundingBox(Vector& center, Vector& half)
{
    m_BoundingBoxCenter = center;
    m_BoundingBoxHalf = half;
    // The length of the half extents reaches the box's corners: half extents of (1, 2, 2) give a
    // radius of 3.
    m_BoundingRadius = Math::Magnitude(half);
}

// Allocates new instance data without freeing the old, so a model that already has some must go
// through ReleaseInstanceData first, as OnPostAssetReloaded does.
void Model::SetModelAssetHandle(AssetHandle* pHandle)
{
    // Stored even if the asset is not loaded, since OnPostAssetReloaded recognises the model's
    // asset by this handle.
    m_pModelAssetHandle = pHandle;
    ModelAsset* pAsset = GetModelAsset();
    m_NumMaterials = pAsset != nullptr ? pAsset->GetNumSurfaces() : 0;
    if (pAsset == nullptr)
        return;
    uint16_t numBones = pAsset->GetRig().GetNumBones();
    if (numBones != 0)
    {
        m_pSkeleton = new Skeleton(numBones);
        m_pRenderSkeleton = new Skeleton(numBones);
        // Only the animated skeleton needs a starting pose; the render skeleton is overwritten by
        // CopyRenderSkeleton before surfaces are queued.
        for (uint16_t b = 0; b < numBones; ++b)
            m_pSkeleton->WriteBones()[b].SetIdentity();
    }
    if (m_NumMaterials != 0)
    {
        m_pSurfaceRenderables = new SurfaceRenderable[m_NumMaterials];
        for (uint32_t i = 0; i < m_NumMaterials; ++i)
        {
            m_pSurfaceRenderables[i].m_pModel = this;
            m_pSurfaceRenderables[i].m_SurfaceIndex = (uint16_t)i;
        }
    }
    m_BoundingBoxCenter = pAsset->GetBoundingBoxCenter();
    m_BoundingBoxHalf = pAsset->GetBoundingBoxHalf();
    m_BoundingRadius = pAsset->GetBoundingRadius();
}

AssetHandle* Model::GetMaterialAssetHandle(int i) const
{
    // The cast folds both range checks into one: -1 becomes a huge unsigned number and fails the
    // test.
    return (unsigned int)i < MAX_MATERIALS ? m_pMaterialAssetHandle[i] : nullptr;
}

void Model::SetMaterialAssetHandle(int i, AssetHandle* pHandle)
{
    if ((unsigned int)i < MAX_MATERIALS)
        m_pMaterialAssetHandle[i] = pHandle;
}

void Model::SetModulatedColor(const ModulatedColor& color)
{
    ScopeLock lock(m_ModulatedColorLock);
    m_ModulatedColor = color;
    // Tells EvaluateModulatedColor that a new fade has replaced the one it copied.
    ++m_ModulatedColorGeneration;
}

Model::ModulatedColor Model::GetModulatedColor() const
{
    ScopeLock lock(m_ModulatedColorLock);
    return m_ModulatedColor;
}

// Works on a copy taken under the lock and returns 0 if modulation is off, leaving the output
// untouched. Otherwise it writes the colour for the given time and returns 1.
int Model::EvaluateModulatedColor(float timeStamp, Vector* pColour)
{
    ModulatedColor color;
    uint32_t generation;
    {
        ScopeLock lock(m_ModulatedColorLock);
        color = m_ModulatedColor;
        generation = m_ModulatedColorGeneration;
    }
    if (!color.enable)
        return 0;
    // With a start of 10, a duration of 2 and a time of 10.5, f is 0.25. A duration of 0 goes
    // straight to the end colour and avoids dividing by zero.
    float f = color.interpolateTime == 0.0f ? 1.0f : (timeStamp - color.startTime) / color.interpolateTime;
    if (f >= 1.0f)
    {
        f = 1.0f;
        if (color.pParentHandle != nullptr)
        {
            // The parent hears of the end once, and only of the fade that was evaluated.
            int notify = 0;
            {
                ScopeLock lock(m_ModulatedColorLock);
                // The lock was released after the copy, so a new fade may have been set meanwhile;
                // its generation differs and its parent handle must survive. Clearing the handle
                // makes a second evaluation of the same fade find null and stay silent.
                if (generation == m_ModulatedColorGeneration && m_ModulatedColor.pParentHandle != nullptr)
                {
                    m_ModulatedColor.pParentHandle = nullptr;
                    notify = 1;
                }
            }
            // Called with the lock released, so the callback may itself set or read this model's
            // colour.
            if (notify && s_pFadeFinished != nullptr)
                s_pFadeFinished(color.pParentHandle);
        }
    }
    // A fade whose start time lies ahead shows its start colour until then.
    if (f < 0.0f)
        f = 0.0f;
    Math::Lerp(pColour, color.start, color.end, f);
    pColour->constant = color.start.constant + f * (color.end.constant - color.start.constant);
    return 1;
}

namespace
{
// The camera of the frame being set up: the render thread's copy is a frame behind.
const Matrix& FrameCameraWorldOfModels()
{
    Renderer* pRenderer = Core::GetRenderer();
    Camera*   pCamera = pRenderer != nullptr ? pRenderer->GetFrameCamera() : nullptr;
    // Without a camera the identity matrix stands in, which puts the viewer at the origin.
    return pCamera != nullptr ? pCamera->GetWorldMatrix() : Math::IdentityMatrix;
}
} // namespace

// Gives drawing its own copy of the pose. Both skeletons are null for a model without bones, and
// then there is nothing to copy.
void Model::CopyRenderSkeleton()
{
    if (m_pSkeleton != nullptr && m_pRenderSkeleton != nullptr)
        m_pRenderSkeleton->Copy(m_pSkeleton);
}

void Model::SetupRenderEvent()
{
    const Matrix& camera = FrameCameraWorldOfModels();
    Vector position, direction;
    camera.GetTranslation(&position);
    camera.GetLook(&direction);
    if (m_CameraFace != CameraFace_None)
    {
        // The facing turn is kept only in the render matrix. The world matrix is restored,
        // otherwise each frame's turn would be applied on top of the last one.
        Matrix kept = m_WorldMatrix;
        DoCameraFacing(&m_WorldMatrix, kept);
        m_RenderMatrix = m_WorldMatrix;
        m_WorldMatrix = kept;
    }
    CopyRenderSkeleton();
    Renderer* pRenderer = Core::GetRenderer();
    ModelAsset* pAsset = GetModelAsset();
    if (pRenderer == nullptr || pAsset == nullptr)
        return;
    // Surfaces past the material array have no material and are not drawn.
    uint32_t count = m_NumMaterials < MAX_MATERIALS ? m_NumMaterials : MAX_MATERIALS;
    for (uint32_t i = 0; i < count; ++i)
    {
        AssetHandle* pHandle = m_pMaterialAssetHandle[i];
        if (pHandle == nullptr || pHandle->GetType() != MaterialAsset::Type.Id)
            continue;
        MaterialAsset* pMaterial = static_cast<MaterialAsset*>(pHandle->GetAssetPointer());
        if (pMaterial == nullptr)
            continue;
        Renderer::RenderStage stage = pMaterial->GetRenderStage();
        float key;
        // These two stages sort by the signed depth of the surface's box centre along the camera's
        // look direction. With the camera at the origin looking along (0, 0, 1), a centre at (3,
        // 0, 10) gets key 10; one behind the camera gets a negative key. Other stages use the
        // position set on the material, such as its place in the level's list.
        if (stage == Renderer::RenderStage_Opaque || stage == Renderer::RenderStage_Transparency)
        {
            const Vector* pCenter;
            const Vector* pHalf;
            pAsset->GetSurface((int)i)->GetBoundingBox(&pCenter, &pHalf);
            Vector world, offset;
            Math::Transform(&world, *pCenter, *GetWorldMatrix());
            Math::Subtract(&offset, world, position);
            key = Math::DotProduct(offset, direction);
        }
        else
            key = pMaterial->GetRenderPosition();
        // The event refers to an element of the renderable array, which stays in place until
        // ReleaseInstanceData.
        if (stage >= 0 && stage < Renderer::RenderStage_Count)
            pRenderer->Insert(stage, Renderer::RenderEventDesc(&m_pSurfaceRenderables[i], pHandle, key));
    }
}

// Queues the surfaces with the renderer's shadow caster material in place of their own, all with
// key 0. A model without an asset has a count of 0, so the missing renderable array is never
// touched.
void Model::SetupShadowMapRenderEvent()
{
    Renderer* pRenderer = Core::GetRenderer();
    if (pRenderer == nullptr)
        return;
    CopyRenderSkeleton();
    uint32_t count = m_NumMaterials < MAX_MATERIALS ? m_NumMaterials : MAX_MATERIALS;
    for (uint32_t i = 0; i < count; ++i)
        pRenderer->Insert(Renderer::RenderStage_Custom1,
                          Renderer::RenderEventDesc(&m_pSurfaceRenderables[i], pRenderer->GetShadowCasterMaterial(), 0.0f));
}

void Model::SetupShadowReceiverRenderEvent()
{
    Renderer* pRenderer = Core::GetRenderer();
    if (pRenderer == nullptr)
        return;
    const Matrix& camera = FrameCameraWorldOfModels();
    Vector position, direction, translation, offset;
    camera.GetTranslation(&position);
    camera.GetLook(&direction);
    m_WorldMatrix.GetTranslation(&translation);
    Math::Subtract(&offset, translation, position);
    // One depth, taken from the model's position, serves all its surfaces, unlike the key per
    // surface in SetupRenderEvent.
    float key = Math::DotProduct(offset, direction);
    CopyRenderSkeleton();
    uint32_t count = m_NumMaterials < MAX_MATERIALS ? m_NumMaterials : MAX_MATERIALS;
    for (uint32_t i = 0; i < count; ++i)
        pRenderer->Insert(Renderer::RenderStage_ShadowReceiver,
                          Renderer::RenderEventDesc(&m_pSurfaceRenderables[i], pRenderer->GetShadowReceiverMaterial(), key));
}

void Model::OnPostAssetReloaded(AssetHandle* pHandle)
{
    if (pHandle != m_pModelAssetHandle)
        return;
    // Read before the rebuild changes it. If a model grows from 3 to 5 surfaces, slots 3 and 4 get
    // the default material and slots 0 to 2 keep theirs; if it shrinks, the loop does nothing.
    uint32_t oldCount = m_NumMaterials;
    ReleaseInstanceData();
    SetModelAssetHandle(pHandle);
    Database* pDatabase = Core::GetDatabase();
    for (uint32_t i = oldCount; i < m_NumMaterials && i < MAX_MATERIALS; ++i)
        m_pMaterialAssetHandle[i] =
            pDatabase != nullptr ? pDatabase->GetAssetHandle("Default", MaterialAsset::Type.Id, 1) : nullptr;
}

// Writes the source matrix, turned towards the camera as m_CameraFace asks. Where no direction can
// be worked out, the result is the plain copy made first.
void Model::DoCameraFacing(Matrix* pDestination, const Matrix& source)
{
    *pDestination = source;
    const Matrix& camera = FrameCameraWorldOfModels();
    Vector t, c, v;
    source.GetTranslation(&t);
    camera.GetTranslation(&c);
    Math::Subtract(&v, c, t);
    // A camera exactly at the model's position gives no direction, and normalizing would divide by
    // zero.
    if (Math::Magnitude(v) == 0.0f)
        return;
    Math::Normalize(&v, v);
    if (m_CameraFace == CameraFace_RotateOnXYZ)
    {
        // Builds a basis whose third row is the direction to the camera. For a direction of (0, 0,
        // 1) and a camera first row of (-1, 0, 0), r is (1, 0, 0), up is (0, 1, 0) and right is
        // (1, 0, 0), so the model is not turned at all.
        Vector r, up, right;
        camera.GetRow(0, &r);
        r.vector.x = -r.vector.x;
        r.vector.z = -r.vector.z;
        Math::CrossProduct(&up, v, r);
        Math::Normalize(&up, up);
        Math::CrossProduct(&right, up, v);
        Math::Normalize(&right, right);
        Matrix facing(right, up, v, Vector(0.0f, 0.0f, 0.0f));
        Matrix rotation = *pDestination;
        // The translation is taken out before the product and put back after it, so the model
        // turns in place instead of swinging around the origin.
        rotation.SetTranslation(Vector(0.0f, 0.0f, 0.0f));
        Math::Multiply(pDestination, rotation, facing);
        pDestination->SetTranslation(t);
        return;
    }
    // Turning about one axis: the camera direction and the model's look axis in model space,
    // flattened onto the plane of that axis.
    Matrix inverse;
    Math::Inverse(&inverse, *pDestination);
    Vector a, b, z(0.0f, 0.0f, 1.0f), back;
    Math::Rotate(&a, v, inverse);
    Math::Rotate(&b, z, inverse);
    int aboutX = m_CameraFace == CameraFace_RotateOnXOnly;
    if (aboutX)
        a.vector.x = b.vector.x = 0.0f;
    else
        a.vector.y = b.vector.y = 0.0f;
    // Happens when the camera lies on the turning axis, for instance straight above an upright
    // model that turns about Y: flattening leaves a zero vector and no angle to find.
    if (Math::Magnitude(a) == 0.0f || Math::Magnitude(b) == 0.0f)
        return;
    Math::Normalize(&a, a);
    Math::Normalize(&b, b);
    float d = Math::DotProduct(a, b);
    // Rounding can push the dot product of two unit vectors slightly past 1, where acosf returns
    // NaN.
    float angle = acosf(d > 1.0f ? 1.0f : (d < -1.0f ? -1.0f : d));
    Math::Rotate(&back, a, *pDestination);
    // acosf gives only 0 to pi, without a side, so the sign comes from the flattened direction
    // rotated back by the model's matrix. For an unrotated model turning about Y with the camera
    // along +x, the dot product is 0 and the angle a positive quarter turn; along -x it becomes
    // negative.
    if (aboutX ? back.vector.y > 0.0f : back.vector.x < 0.0f)
        angle = -angle;
    Matrix turn;
    turn.SetIdentity();
    float s = sinf(angle), co = cosf(angle);
    if (aboutX)
    {
        turn.matrix[1][1] = co, turn.matrix[1][2] = -s;
        turn.matrix[2][1] = s, turn.matrix[2][2] = co;
    }
    else
    {
        turn.matrix[0][0] = co, turn.matrix[0][2] = s;
        turn.matrix[2][0] = -s, turn.matrix[2][2] = co;
    }
    Matrix result;
    // Here the turn is the first factor and the model's matrix the second, because the angle was
    // measured in model space. The product goes to a local since the destination is also an input.
    Math::Multiply(&result, turn, *pDestination);
    *pDestination = result;
}
