/*
 * Runs one effect: a private copy of its asset and the elements built from it, placed by a matrix,
 * a tracked entity or the camera. Unless it is a reference effect, its elements are built only
 * with the camera inside the asset's LOD distance. Tick rebuilds them from m_EffectDesc when the
 * camera comes back, and asks for their removal through m_WantsRenderSafeUninitialize when it
 * leaves; RenderSafeUninitialize then does the work. m_Duration counts down in both states, so an
 * effect can run out while it has no elements.
 */
#include "Engine/Render/Effects/Effect.h"

#include "Engine/Animation/AnimatedModelEntity.h"
#include "Engine/Cameras/Camera.h"
#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Data/AssetHandle.h"
#include "Engine/DevTools/DebugGraphics.h"
#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Physics/CharacterEntity.h"
#include "Engine/Render/Effects/EffectAsset.h"
#include "Engine/Render/Effects/EffectReferenceElement.h"
#include "Engine/Render/Effects/EffectsManager.h"
#include "Engine/Render/Effects/Element.h"
#include "Engine/Render/Effects/ParticleSystemElement.h"
#include "Engine/Render/IViewport.h"

#include <string.h>

#include <new>

namespace Effects
{
// Shared by all effects: how many Initialize calls are inside their element loop right now. It
// stops an effect that reaches itself through its references from nesting without end.
int Effect::s_ReferenceDepth = 0;

namespace
{
// Null covers a missing handle, a handle of another asset type and a null asset pointer, so
// callers need one test. The type check is what makes the cast valid.
EffectAsset* LoadedEffectAsset(AssetHandle* pHandle)
{
    if (pHandle == nullptr || pHandle->GetType() != EffectAsset::Type.Id)
        return nullptr;
    return static_cast<EffectAsset*>(pHandle->GetAssetPointer());
}

Vector TranslationOf(const Matrix& matrix)
{
    Vector t;
    matrix.GetTranslation(&t);
    return t;
}

float DistanceSquared(const Vector& a, const Vector& b)
{
    Vector d;
    Math::Subtract(&d, a, b);
    return Math::MagnitudeSquared(d);
}
} // namespace

void EffectDescription::Initialize()
{
    m_pHandle = nullptr;
    m_EffectID = 0;
    m_Matrix = Math::IdentityMatrix;
    m_Dims = Vector(0.0f, 0.0f, 0.0f, 0.0f);
    m_UseDims = 0;
    m_pTrackingEntityHandle = nullptr;
    memset(m_SubpartName, 0, sizeof(m_SubpartName));
    m_UseSubpart = m_TrackPos = m_TrackRot = m_IsReferenceEffect = m_CameraEffect = 0;
}

// Compares squares, which saves a square root. The test is strict: with a squared LOD distance of
// 100, a point exactly 10 away fails. Without a loaded asset the answer is 0, which Tick treats as
// out of range.
int EffectDescription::TestLODSuccess(const Vector& pos) const
{
    EffectAsset* pAsset = LoadedEffectAsset(m_pHandle);
    return pAsset != nullptr && DistanceSquared(TranslationOf(m_Matrix), pos) < pAsset->GetLODDistaceSqr() ? 1 : 0;
}

// Here 1 means that the point is nearer than the minimum distance, and Tick pauses the effect on
// it.
int EffectDescription::TestMinDistSuccess(const Vector& pos) const
{
    EffectAsset* pAsset = LoadedEffectAsset(m_pHandle);
    return pAsset != nullptr && DistanceSquared(TranslationOf(m_Matrix), pos) < pAsset->GetMinDistaceSqr() ? 1 : 0;
}

Effect::Effect()
    : m_Elements(nullptr), m_ElementCount(0), m_pEffectAssetCopy(nullptr), m_Initialized(0),
      m_WantsRenderSafeUninitialize(0), m_MinPaused(0), m_Duration(0.0f)
{
}

Effect::~Effect()
{
    Uninitialize();
}

const char* Effect::GetName() const
{
    return m_EffectDesc.m_pHandle != nullptr ? m_EffectDesc.m_pHandle->GetName() : "";
}

// Looks at the first viewport only. Without a camera the result is the identity, so distance tests
// then measure from the world origin.
void Effect::GetCameraMatrix(Matrix* pOut)
{
    *pOut = Math::IdentityMatrix;
    SceneManager* pScene = SceneManager::Instance();
    IViewport*    pViewport = pScene->GetNumViewports() > 0 ? pScene->GetIViewport(0u) : nullptr;
    Camera*    pCamera = pViewport != nullptr ? pViewport->GetCamera() : nullptr;
    if (pCamera != nullptr)
        pCamera->GetWorldMatrix(pOut);
}

// A result of 1 does not prove that elements exist: out of range, or with no loaded asset, it
// returns 1 and builds nothing. m_Initialized tells the two cases apart. 0 means that building
// failed or that references nest too deep.
int Effect::Initialize(AssetHandle* pEffectAssetHandle, int isReferenceEffect)
{
    m_EffectDesc.m_pHandle = pEffectAssetHandle;
    m_EffectDesc.m_IsReferenceEffect = isReferenceEffect;
    if (!isReferenceEffect && !InLOD())
    {
        // With no elements built, this is the asset's duration, which Tick counts down until the
        // camera comes near.
        m_Duration = GetDuration();
        return 1;
    }
    // Uninitialize clears the description along with the old elements, so it is saved across the
    // call.
    EffectDescription kept = m_EffectDesc;
    Uninitialize();
    m_EffectDesc = kept;
    m_EffectDesc.m_pHandle = pEffectAssetHandle;
    m_EffectDesc.m_IsReferenceEffect = isReferenceEffect;
    EffectAsset* pAsset = LoadedEffectAsset(pEffectAssetHandle);
    if (pAsset == nullptr)
        return 1;
    // Tested before anything is allocated, so refusing needs no clean-up.
    if (s_ReferenceDepth >= MAX_REFERENCE_DEPTH)
    {
        StatusPrintf(SU_Engine, SI_Warning, "Effect: %s nests references more than %d deep: refused\n", GetName(),
                     (int)MAX_REFERENCE_DEPTH);
        return 0;
    }

    // The elements are initialised with data from this copy, so it has to outlive them;
    // Uninitialize deletes in that order.
    m_pEffectAssetCopy = new (std::nothrow) EffectAsset();
    if (m_pEffectAssetCopy == nullptr)
        return 0;
    pAsset->CopyTo(m_pEffectAssetCopy);

    EffectsManager* pManager = Core::GetEffectsManager();
    // The array is sized once, for enabled elements only: enabled, disabled, enabled gives 2. An
    // enabled element of an unknown type is counted but skipped later, which leaves a slot unused.
    // A count of 0 is no failure and needs no array.
    int             count = 0;
    for (int i = 0; i < m_pEffectAssetCopy->GetElementCount(); ++i)
        count += m_pEffectAssetCopy->IsElementEnabled(i) ? 1 : 0;
    if (pManager == nullptr || (count > 0 && !pManager->CreateElementArray(count, m_Elements)))
    {
        Uninitialize();
        return 0;
    }
    // Raised for the loop only. Failures inside leave by break and not by return, so the decrement
    // after the loop is reached in each case.
    ++s_ReferenceDepth;
    int failed = 0;
    for (int i = 0; i < m_pEffectAssetCopy->GetElementCount() && m_ElementCount < count; ++i)
    {
        ElementData* pData = m_pEffectAssetCopy->GetElement(i);
        if (pData == nullptr)
            break;
        if (!m_pEffectAssetCopy->IsElementEnabled(i))
            continue;
        Element::Type type;
        switch (pData->GetElementType())
        {
        case ElementType::Particle2D: type = Element::eParticle2D; break;
        case ElementType::Particle3D: type = Element::eParticle3D; break;
        case ElementType::Reference: type = Element::eReference; break;
        // Here continue acts on the for loop and skips the element, while break would only leave
        // the switch.
        default: continue;
        }
        Element* pElement = nullptr;
        if (!pManager->CreateElement(type, pElement))
        {
            failed = 1;
            break;
        }
        if (!pElement->Initialize(pData))
        {
            // Not yet in the array, so it is deleted here; Uninitialize below frees those added
            // before it.
            delete pElement;
            failed = 1;
            break;
        }
        AddElement(pElement);
    }
    --s_ReferenceDepth;
    if (failed)
    {
        Uninitialize();
        return 0;
    }
    // Walks backwards because a refused element's slot is filled with the last one, which has
    // already had its turn. With three elements and index 1 refused, element 2 moves to slot 1 and
    // the count drops to 2. The order of elements is not kept.
    for (int i = m_ElementCount - 1; i >= 0; --i)
    {
        if (m_Elements[i]->PostInitialize(this))
            continue;
        m_Elements[i]->Uninitialize();
        delete m_Elements[i];
        m_Elements[i] = m_Elements[--m_ElementCount];
    }
    m_Initialized = 1;
    m_MinPaused = 0;
    m_Duration = GetDuration();
    return 1;
}

// Taken by value, so Tick and ReloadAsset can pass m_EffectDesc itself although the other overload
// clears and refills it on the way.
int Effect::Initialize(EffectDescription effectDescription)
{
    if (!Initialize(effectDescription.m_pHandle, 0))
        return 0;
    SetMatrix(&effectDescription.m_Matrix, 1);
    // The other overload set only the handle and the reference flag; tracking, ID and dimensions
    // arrive here. The emitter dimensions come after it because they are pushed into elements that
    // must already exist.
    m_EffectDesc = effectDescription;
    if (m_EffectDesc.m_UseDims)
        SetEmitterDims(m_EffectDesc.m_Dims);
    if (Core::GetEffectsManager() != nullptr)
        Core::GetEffectsManager()->AddEffectToScene(this);
    return 1;
}

// Deletes the elements before the asset copy they were built from, and clears pointers and count
// so that a second call, such as the destructor's, finds nothing to free. The description is reset
// too, so a caller that means to rebuild saves it first. m_Duration is left alone and its
// countdown goes on.
void Effect::Uninitialize()
{
    for (int i = 0; i < m_ElementCount; ++i)
    {
        m_Elements[i]->Uninitialize();
        delete m_Elements[i];
    }
    delete[] m_Elements;
    m_Elements = nullptr;
    m_ElementCount = 0;
    m_Initialized = 0;
    m_EffectDesc.Initialize();
    if (m_pEffectAssetCopy != nullptr)
    {
        m_pEffectAssetCopy->Unload();
        delete m_pEffectAssetCopy;
        m_pEffectAssetCopy = nullptr;
    }
}

// Leaves the scene before its elements are deleted. The description survives, so Tick can build
// the effect again, and the request raised by Tick is cleared.
void Effect::RenderSafeUninitialize()
{
    EffectDescription kept = m_EffectDesc;
    if (Core::GetEffectsManager() != nullptr)
        Core::GetEffectsManager()->RemoveEffectFromScene(this);
    Uninitialize();
    m_EffectDesc = kept;
    m_WantsRenderSafeUninitialize = 0;
}

// Drops the elements and keeps the description, but neither leaves the scene nor clears the
// removal request.
void Effect::LODEffect()
{
    EffectDescription kept = m_EffectDesc;
    Uninitialize();
    m_EffectDesc = kept;
}

void Effect::RegisterForID()
{
    if (Core::GetEffectsManager() != nullptr)
        m_EffectDesc.m_EffectID = Core::GetEffectsManager()->GetNextID();
}

int Effect::InLOD()
{
    Matrix camera;
    GetCameraMatrix(&camera);
    return m_EffectDesc.TestLODSuccess(TranslationOf(camera));
}

// Returns 0 once the effect has run out or could not be rebuilt, and nonzero while it has to go
// on. The order matters: the position is refreshed before the range test, and the range test comes
// before any use of the elements.
int Effect::Tick(float deltaSeconds)
{
    EffectAsset* pAsset = LoadedEffectAsset(m_EffectDesc.m_pHandle);
    if (g_RenderEffectLODRadiuses && pAsset != nullptr && Core::GetDebugGraphics() != nullptr)
    {
        DebugGraphics* pDebug = Core::GetDebugGraphics();
        Vector         position = TranslationOf(m_EffectDesc.m_Matrix);
        pDebug->SetColor(0x00FF00FFu);
        pDebug->RenderSphere(&position, pAsset->GetLODDistace(), 10);
        pDebug->SetColor(0x0000FFFFu);
        pDebug->RenderSphere(&position, pAsset->GetMinDistace(), 10);
    }
    Matrix camera;
    GetCameraMatrix(&camera);
    Vector cameraPosition = TranslationOf(camera);

    // Without elements the tick never gets as far as UpdateMatrix, so the entity's position is
    // fetched here. Otherwise the range test would use an old place and miss an entity that
    // carries the effect back towards the camera.
    if (!m_Initialized && m_EffectDesc.m_pTrackingEntityHandle != nullptr)
    {
        Entity* pEntity = m_EffectDesc.m_pTrackingEntityHandle->GetEntity();
        if (pEntity != nullptr && pEntity->IsEnabled())
            pEntity->GetWorldMatrix(&m_EffectDesc.m_Matrix);
    }
    // Runs with or without elements: an effect with 5 seconds left that spends 6 out of range ends
    // there.
    m_Duration -= deltaSeconds;
    if (!m_EffectDesc.m_IsReferenceEffect && !m_EffectDesc.TestLODSuccess(cameraPosition))
    {
        // The elements are not deleted here, only marked for RenderSafeUninitialize. Until the
        // duration is used up the effect stays alive without being drawn anew.
        if (m_Initialized)
            m_WantsRenderSafeUninitialize = 1;
        return m_Duration <= 0.0f ? 0 : 1;
    }
    // Time is up during a distance pause, so the elements are turned off and released. m_MinPaused
    // stays set, which keeps the check below from pausing them again while the camera is still
    // near.
    if (m_MinPaused && m_Duration <= 0.0f)
    {
        TurnOff(0.0f);
        Pause(0);
    }
    // Back in range without elements: rebuild from the kept description, unless the time ran out
    // meanwhile.
    if (!m_EffectDesc.m_IsReferenceEffect && !m_Initialized)
    {
        if (m_Duration <= 0.0f)
            return 0;
        return Initialize(m_EffectDesc);
    }
    if ((m_EffectDesc.m_pTrackingEntityHandle != nullptr && m_EffectDesc.m_pTrackingEntityHandle->GetEntity() != nullptr) ||
        m_EffectDesc.m_CameraEffect)
        UpdateMatrix();
    int minDistance = m_EffectDesc.TestMinDistSuccess(cameraPosition);
    // Acts only when the camera crosses the minimum distance, so elements are not sent Pause on
    // each tick.
    if (!m_MinPaused && minDistance)
    {
        Pause(1);
        m_MinPaused = 1;
    }
    else if (m_MinPaused && !minDistance)
    {
        Pause(0);
        m_MinPaused = 0;
    }
    // Each element is ticked even after an earlier one reported busy; a short-circuiting test
    // would leave the rest standing still. With no elements the result is 0.
    int busy = 0;
    for (int i = 0; i < m_ElementCount; ++i)
        busy |= m_Elements[i]->Tick(deltaSeconds) != 0 ? 1 : 0;
    return busy;
}

void Effect::SetMatrix(const Matrix* pMatrix, int init)
{
    m_EffectDesc.m_Matrix = *pMatrix;
    for (int i = 0; i < m_ElementCount; ++i)
        m_Elements[i]->SetMatrix(&m_EffectDesc.m_Matrix);
    // With init set, each element gets the same matrix twice running, so one that compares it with
    // the matrix before sees no movement.
    if (init)
        for (int i = 0; i < m_ElementCount; ++i)
            m_Elements[i]->SetMatrix(&m_EffectDesc.m_Matrix);
}

void Effect::SetCameraTracking()
{
    Matrix camera;
    GetCameraMatrix(&camera);
    SetMatrix(&camera, 0);
    // From now on UpdateMatrix follows the camera, ahead of any tracked entity.
    m_EffectDesc.m_CameraEffect = 1;
}

// Characters and animated models both carry bones; a character's are read without a tree name.
static int EffectBoneMatrixOf(Entity* pEntity, const char* pBoneName, Matrix* pOut)
{
    // Tested first, so an entity that answers to both types is read as a character. A null pOut
    // makes this a plain test for the bone, which is how SetTrackingData uses it.
    if (pEntity->IsTypeOf(CharacterEntity::Type.Id))
    {
        CharacterEntity* pCharacter = static_cast<CharacterEntity*>(pEntity);
        if (!pCharacter->HasBone(pBoneName))
            return 0;
        if (pOut != nullptr)
            *pOut = pCharacter->GetBoneMatrix(pBoneName, nullptr);
        return 1;
    }
    if (!pEntity->IsTypeOf(AnimatedModelEntity::Type.Id))
        return 0;
    AnimatedModelEntity* pAnimated = static_cast<AnimatedModelEntity*>(pEntity);
    if (!pAnimated->HasBone(pBoneName))
        return 0;
    if (pOut != nullptr)
        *pOut = pAnimated->GetBoneMatrix(pBoneName);
    return 1;
}

// Builds the placement from the tracked entity and the two tracking flags. Returns 0 with
// *pPlacement untouched when the entity is gone or the bone is unknown. *pPlacement is also an
// input: without a bone, the parts that are not tracked keep what the caller put there, which is
// the identity for both callers.
int Effect::TrackingPlacement(Matrix* pPlacement, int startFromEntity)
{
    EntityHandle* pHandle = m_EffectDesc.m_pTrackingEntityHandle;
    Entity*       pEntity = pHandle != nullptr ? pHandle->GetEntity() : nullptr;
    if (pEntity == nullptr)
        return 0;
    Matrix world;
    pEntity->GetWorldMatrix(&world);
    const int pos = m_EffectDesc.m_TrackPos;
    const int rot = m_EffectDesc.m_TrackRot;
    // With a bone, the untracked half comes from the entity: position alone gives the bone's place
    // with the entity's orientation, rotation alone the bone's orientation at the entity's place.
    if (m_EffectDesc.m_UseSubpart)
    {
        Matrix bone;
        if (!EffectBoneMatrixOf(pEntity, m_EffectDesc.m_SubpartName, &bone))
            return 0;
        if (pos && rot)
            *pPlacement = bone;
        else if (pos)
        {
            *pPlacement = world;
            pPlacement->SetTranslation(TranslationOf(bone));
        }
        else if (rot)
        {
            *pPlacement = bone;
            pPlacement->SetTranslation(TranslationOf(world));
        }
        else
            *pPlacement = world;
        return 1;
    }
    // Matters when position alone or nothing is tracked: the entity's orientation then takes the
    // place of the caller's identity.
    if (startFromEntity)
        *pPlacement = world;
    if (pos && rot)
        *pPlacement = world;
    else if (pos)
        pPlacement->SetTranslation(TranslationOf(world));
    else if (rot)
    {
        *pPlacement = world;
        // Rotation alone, without a bone, drops the entity's place: the effect turns with it at
        // the world origin.
        pPlacement->SetTranslation(Vector(0.0f, 0.0f, 0.0f, 1.0f));
    }
    return 1;
}

// Places the effect at the entity once and, with trackingOn and at least one of the two flags,
// lets it follow from then on. With trackingOn 0 the stored flags keep their old values.
void Effect::SetTrackingData(EntityHandle* pEntityHandle, const char* pSubpartName, int trackPos, int trackRot,
                             int trackingOn)
{
    if (trackingOn)
    {
        m_EffectDesc.m_TrackPos = trackPos;
        m_EffectDesc.m_TrackRot = trackRot;
    }
    m_EffectDesc.m_pTrackingEntityHandle = nullptr;
    Matrix placement = Math::IdentityMatrix;
    // An entity that is not loaded puts the effect at the identity and leaves it following
    // nothing.
    if (!EntityHandle::IsEntityLoaded(pEntityHandle, __FILE__, __LINE__))
    {
        SetMatrix(&Math::IdentityMatrix, 0);
        return;
    }
    Entity* pEntity = pEntityHandle->GetEntity();
    int     startFromEntity = 0;
    m_EffectDesc.m_UseSubpart = 0;
    if (pSubpartName != nullptr && pSubpartName[0] != '\0')
    {
        if (pEntity->IsTypeOf(AnimatedModelEntity::Type.Id) || pEntity->IsTypeOf(CharacterEntity::Type.Id))
        {
            if (EffectBoneMatrixOf(pEntity, pSubpartName, nullptr))
                m_EffectDesc.m_UseSubpart = 1;
            else
            {
                VX_ASSERT(FALSE, "Effect:SetTrackingData: Unknown Sub part name:  %s  Using base matrix", pSubpartName);
                startFromEntity = 1;
            }
        }
        // strncpy writes no terminator when the name fills the space, hence the last byte set by
        // hand. The name is stored even if the bone is unknown, so Matches still compares with
        // what was asked for.
        strncpy(m_EffectDesc.m_SubpartName, pSubpartName, EffectDescription::SUBPART_NAME_LENGTH - 1);
        m_EffectDesc.m_SubpartName[EffectDescription::SUBPART_NAME_LENGTH - 1] = '\0';
    }
    // The placement is combined from the handle's entity even when it is not followed.
    EffectDescription kept = m_EffectDesc;
    // TrackingPlacement takes its input from m_EffectDesc, so the handle and flags are put there
    // for this one call and then undone from the saved copy.
    m_EffectDesc.m_pTrackingEntityHandle = pEntityHandle;
    m_EffectDesc.m_TrackPos = trackPos;
    m_EffectDesc.m_TrackRot = trackRot;
    TrackingPlacement(&placement, startFromEntity);
    m_EffectDesc = kept;
    if ((trackPos || trackRot) && trackingOn)
        m_EffectDesc.m_pTrackingEntityHandle = pEntityHandle;
    SetMatrix(&placement, 0);
}

// When the tracked entity or its bone is gone, the early return leaves the last placement
// standing.
void Effect::UpdateMatrix()
{
    Matrix placement = Math::IdentityMatrix;
    if (m_EffectDesc.m_CameraEffect)
        GetCameraMatrix(&placement);
    else if (!TrackingPlacement(&placement, 0))
        return;
    SetMatrix(&placement, 0);
}

void Effect::SetViewAlways()
{
    for (int i = 0; i < m_ElementCount; ++i)
        m_Elements[i]->SetViewAlways();
}

void Effect::SetEmitterDims(Vector dims)
{
    // Kept in the description, so a rebuild after the effect was out of range applies the
    // dimensions again.
    m_EffectDesc.m_UseDims = 1;
    m_EffectDesc.m_Dims = dims;
    for (int i = 0; i < m_ElementCount; ++i)
        if (m_Elements[i]->GetType() != Element::eReference)
            static_cast<ParticleSystemElement*>(m_Elements[i])->OverrideEmitterDims(dims);
}

void Effect::TurnOff(float delay)
{
    for (int i = 0; i < m_ElementCount; ++i)
        m_Elements[i]->TurnOff(delay);
    // Without the handle the effect stops following its entity. The zero duration keeps Tick from
    // rebuilding it once its elements are gone.
    m_EffectDesc.m_pTrackingEntityHandle = nullptr;
    m_Duration = 0.0f;
}

void Effect::Pause(int pause)
{
    for (int i = 0; i < m_ElementCount; ++i)
        m_Elements[i]->Pause(pause);
}

void Effect::Reset()
{
    for (int i = 0; i < m_ElementCount; ++i)
        m_Elements[i]->Reset();
}

void Effect::GetRenderables(ContainerList<Renderable*>* pList)
{
    for (int i = 0; i < m_ElementCount; ++i)
        m_Elements[i]->GetRenderables(pList);
}

// The longest element decides: 2 and 5 seconds give 5. With no elements the asset answers instead.
float Effect::GetDuration()
{
    if (m_ElementCount == 0)
        return GetAssetDuration();
    float longest = 0.0f;
    for (int i = 0; i < m_ElementCount; ++i)
        longest = Math::Max(longest, m_Elements[i]->GetDuration());
    return longest;
}

// Reads the asset behind the handle, because no private copy exists while the effect is out of
// range. It does not ask whether an element is enabled, so the result can exceed that of the built
// elements.
float Effect::GetAssetDuration()
{
    EffectAsset* pAsset = LoadedEffectAsset(m_EffectDesc.m_pHandle);
    if (pAsset == nullptr)
        return 0.0f;
    float longest = 0.0f;
    for (int i = 0; i < pAsset->GetElementCount(); ++i)
        if (pAsset->GetElement(i) != nullptr)
            longest = Math::Max(longest, pAsset->GetElement(i)->GetFullDuration());
    return longest;
}

int Effect::Validate()
{
    // Losing the tracked entity is not a failure: the link is dropped and the effect stays where
    // it is. Only a missing asset or an invalid element returns 0.
    if (m_EffectDesc.m_pTrackingEntityHandle != nullptr && m_EffectDesc.m_pTrackingEntityHandle->GetEntity() == nullptr)
    {
        m_EffectDesc.m_pTrackingEntityHandle = nullptr;
        m_EffectDesc.m_UseSubpart = 0;
    }
    if (LoadedEffectAsset(m_EffectDesc.m_pHandle) == nullptr)
        return 0;
    for (int i = 0; i < m_ElementCount; ++i)
        if (!m_Elements[i]->Validate())
            return 0;
    return 1;
}

int Effect::UsesAsset(AssetHandle* pAssetHandle)
{
    if (m_EffectDesc.m_pHandle == pAssetHandle)
        return 1;
    for (int i = 0; i < m_ElementCount; ++i)
        if (m_Elements[i]->GetType() == Element::eReference &&
            static_cast<EffectReferenceElement*>(m_Elements[i])->UsesAsset(pAssetHandle))
            return 1;
    return 0;
}

int Effect::ReloadAsset(AssetHandle* pAssetHandle, int isReferenceEffect)
{
    if (!UsesAsset(pAssetHandle))
        return 0;
    EffectsManager* pManager = Core::GetEffectsManager();
    if (!isReferenceEffect && pManager != nullptr)
        pManager->RemoveEffectFromScene(this);
    // The effect's own asset changed, so all of it is rebuilt. RenderSafeUninitialize keeps the
    // description that Initialize then starts from.
    if (m_EffectDesc.m_pHandle == pAssetHandle)
    {
        RenderSafeUninitialize();
        int result = Initialize(m_EffectDesc);
        if (!isReferenceEffect && pManager != nullptr)
            pManager->AddEffectToScene(this);
        return result;
    }
    // The asset is used only through references: the effect's own elements stay, and each
    // reference element is asked to reload.
    int any = 0;
    for (int i = 0; i < m_ElementCount; ++i)
        if (m_Elements[i]->GetType() == Element::eReference)
            any |= static_cast<EffectReferenceElement*>(m_Elements[i])->ReloadAsset(pAssetHandle);
    if (any && !isReferenceEffect && pManager != nullptr)
        pManager->AddEffectToScene(this);
    return any;
}

int Effect::Matches(AssetHandle* pEffectAsset, EntityHandle* pEntityHandle, const char* pSubpartName, int trackPos,
                    int trackRot)
{
    if (pEffectAsset != m_EffectDesc.m_pHandle)
        return 0;
    // With no entity given, a camera effect matches on its asset alone; flags and name are not
    // compared.
    if (pEntityHandle == nullptr && m_EffectDesc.m_CameraEffect)
        return 1;
    const char* pName = pSubpartName != nullptr ? pSubpartName : "";
    return pEntityHandle == m_EffectDesc.m_pTrackingEntityHandle && trackPos == m_EffectDesc.m_TrackPos &&
                   trackRot == m_EffectDesc.m_TrackRot &&
                   strncmp(pName, m_EffectDesc.m_SubpartName, EffectDescription::SUBPART_NAME_LENGTH) == 0
               ? 1
               : 0;
}

// Searches the private copy, so it finds nothing while the effect has none. The result is borrowed
// and dies with the copy in Uninitialize.
FrameSetData* Effect::FindFrameSet(const EntityID& id)
{
    for (int i = 0; m_pEffectAssetCopy != nullptr && i < m_pEffectAssetCopy->GetFrameSetCount(); ++i)
        if (m_pEffectAssetCopy->GetFrameSet(i)->GetFrameSetID() == id)
            return m_pEffectAssetCopy->GetFrameSet(i);
    return nullptr;
}

// The result is borrowed from the private copy, under the same limits as in FindFrameSet.
ModelSetData* Effect::FindModelSet(const EntityID& id)
{
    for (int i = 0; m_pEffectAssetCopy != nullptr && i < m_pEffectAssetCopy->GetModelSetCount(); ++i)
        if (m_pEffectAssetCopy->GetModelSet(i)->GetModelSetID() == id)
            return m_pEffectAssetCopy->GetModelSet(i);
    return nullptr;
}
} // namespace Effects
