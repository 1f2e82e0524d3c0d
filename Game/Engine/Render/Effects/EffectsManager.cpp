/*
 * Owns the playing effects and gives callers plain IDs in place of pointers. Each Play variant
 * creates an Effect, initializes it, registers an ID and appends it to m_Effects, which Tick
 * advances. Removal has two stages: the effect leaves the scene and the list at once, but is only
 * queued, and RenderSafeUpdate deletes it later. All renderables are entered in the scene under
 * the manager's own entity handle, with m_RenderableList as a shared scratch list, so Initialize
 * has to run before any effect can become visible.
 */
#include "Engine/Render/Effects/EffectsManager.h"

#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Data/AssetHandle.h"
#include "Engine/Data/Database.h"
#include "Engine/Entities/EntityChannel.h"
#include "Engine/Entities/EntityDesc.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Math/Volume.h"
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Render/Effects/Effect.h"
#include "Engine/Render/Effects/EffectAsset.h"
#include "Engine/Render/Effects/EffectReferenceElement.h"
#include "Engine/Render/Effects/ParticleSystemElement2D.h"
#include "Engine/Render/Effects/ParticleSystemElement3D.h"

#include <string.h>

#include <new>

// While set, the Play methods return 0 and Tick stops whatever is still playing.
RegistryBool g_DisableEffects("Effects", "Disable Effects", false);
RegistryBool g_DisplayEffects("Effects", "List Effects", false);
// Works as a one-shot: Tick prints the list and sets it back to false.
RegistryBool g_DisplayEffectsOnce("Effects", "List Effects Once", false);
RegistryBool g_RenderEffectMatricies("Effects", "RenderMatricies", false);
RegistryBool g_RenderEffectParticles("Effects", "RenderParticles", true);
RegistryBool g_RenderEffectEmitterVolumes("Effects", "RenderEmitterVolumes", false);
RegistryBool g_RenderEffectLODRadiuses("Effects", "RenderEffectLODRadiuses", false);
RegistryBool g_RenderEffectParticleBoundingBox("Effects", "RenderParticleBoundingBox", false);

namespace Effects
{
DEFINE_ENTITY_TYPE(EffectsManager, "Effects::EffectsManager", Entity, "EffectsManager")

EffectsManagerChannel::EffectsManagerChannel()
    : TEntityTypeChannel<EffectsManagerChannel>(TEntityTypeChannel<EntityChannel>::Instance())
{
}

void EffectsManager::Register()
{
    Type.Register();
    TEntityTypeChannel<EffectsManagerChannel>::Instance();
}

EntityTypeChannel* EffectsManager::GetEntityTypeChannel()
{
    return TEntityTypeChannel<EffectsManagerChannel>::Instance();
}

EffectsManager::EffectsManager()
    : m_pEntityHandle(nullptr), m_NextID(1), m_Effects(200, 100, 2147483647),
      m_EffectsQueuedForDelete(200, 100, 2147483647), m_FoundEffects(50, 50, 2147483647), m_NeedsUpdate(0),
      m_CameraDependent(0), m_Listening(0)
{
}

EffectsManager::~EffectsManager()
{
}

int EffectsManager::Initialize()
{
    EntityDesc desc;
    desc.m_EntityID = EntityID::Create();
    strncpy(desc.m_Name, "EffectsManager", sizeof(desc.m_Name) - 1);
    // strncpy writes no terminator when the source fills the space, so the last byte is set by
    // hand.
    desc.m_Name[sizeof(desc.m_Name) - 1] = '\0';
    Entity::Initialize(&desc);
    // Looked up by the entity ID, so it has to follow Entity::Initialize. While the handle is
    // null, the scene methods below do nothing.
    m_pEntityHandle = SceneAsset::GetEntityHandle(GetEntityID());
    SetCanTick(1);
    SetTickOrder(1000.0f);
    if (m_RenderableList.m_Capacity == 0)
        m_RenderableList.Init(64, -1, 2147483647);
    Database* pDatabase = Core::GetDatabase();
    // The flag prevents a second registration when Initialize runs again, and tells Uninitialize
    // whether there are handlers to remove.
    if (pDatabase != nullptr && pDatabase->GetChannel() != nullptr && !m_Listening)
    {
        pDatabase->GetChannel()->AddHandler("AssetReloaded", this, &EffectsManager::OnAssetReloaded);
        pDatabase->GetChannel()->AddHandler("PackageUnloaded", this, &EffectsManager::OnPackageUnloaded);
        m_Listening = 1;
    }
    return 1;
}

// The order matters: Remove needs the scratch list to take renderables out of the scene, and the
// queue is emptied before that list is released. Effects are deleted within this call, so
// rendering must not be using them any more.
void EffectsManager::Uninitialize()
{
    for (int i = m_Effects.GetSize() - 1; i >= 0; --i)
        Remove(m_Effects[i]);
    RenderSafeUpdate();
    m_RenderableList.UnInit();
    Database* pDatabase = Core::GetDatabase();
    if (m_Listening && pDatabase != nullptr && pDatabase->GetChannel() != nullptr)
    {
        pDatabase->GetChannel()->RemoveHandler("AssetReloaded", this, &EffectsManager::OnAssetReloaded);
        pDatabase->GetChannel()->RemoveHandler("PackageUnloaded", this, &EffectsManager::OnPackageUnloaded);
    }
    m_Listening = 0;
    if (m_RequiresUnInitialize)
        Entity::UnInitialize();
}

// The format has to contain exactly one string placeholder, for pName.
void EffectsManager::ListIfAsked(const char* pFormat, const char* pName)
{
    if (!g_DisplayEffects)
        return;
    StatusPrintf(SU_Engine, SI_Info, pFormat, pName);
    ListEffects(nullptr);
}

void EffectsManager::ListEffects(char*)
{
    for (int i = 0; i < m_Effects.GetSize(); ++i)
    {
        Effect* pEffect = m_Effects[i];
        StatusPrintf(SU_Engine, SI_Info, pEffect->GetInitialized() ? "EMList %i)(ACTIVE): %s\n" : "EMList %i)(LOD   ): %s\n",
                     i, pEffect->GetName());
    }
}

// Returns 0 when effects are disabled, an argument is null, or creation or initialization fails; a
// failed effect is deleted before it reaches the list or gets an ID.
unsigned int EffectsManager::Play(AssetHandle* pEffectAsset, const Matrix* pMatrix)
{
    if (g_DisableEffects)
        return 0;
    AllocationScope scope("Effects");
    if (pEffectAsset == nullptr || pMatrix == nullptr)
        return 0;
    Effect* pEffect = new (std::nothrow) Effect();
    if (pEffect == nullptr)
        return 0;
    // The matrix is set before Initialize, so that it is in place while the effect sets itself up,
    // and once more afterwards for the elements that now exist.
    pEffect->SetMatrix(pMatrix, 0);
    if (!pEffect->Initialize(pEffectAsset, 0))
    {
        delete pEffect;
        return 0;
    }
    pEffect->SetMatrix(pMatrix, 1);
    pEffect->RegisterForID();
    m_Effects.Add(pEffect);
    // An effect out of LOD range stays out of the scene but is still listed and has an ID, so
    // IsPlaying reports it and Tick goes on advancing it.
    if (pEffect->InLOD())
        AddEffectToScene(pEffect);
    else
        pEffect->LODEffect();
    ListIfAsked("Play Effect:%s\n", pEffect->GetName());
    return pEffect->GetEffectID();
}

// Places the effect by tracking data instead of a fixed matrix; otherwise the steps and the 0 on
// failure are those of the matrix variant. The entity handle is not checked here.
unsigned int EffectsManager::Play(AssetHandle* pEffectAsset, EntityHandle* pEntityHandle, const char* pSubpartName,
                                  int trackPos, int trackRot, int trackingOn)
{
    if (g_DisableEffects)
        return 0;
    AllocationScope scope("Effects");
    if (pEffectAsset == nullptr)
        return 0;
    Effect* pEffect = new (std::nothrow) Effect();
    if (pEffect == nullptr)
        return 0;
    pEffect->SetTrackingData(pEntityHandle, pSubpartName, trackPos, trackRot, trackingOn);
    if (!pEffect->Initialize(pEffectAsset, 0))
    {
        delete pEffect;
        return 0;
    }
    pEffect->SetTrackingData(pEntityHandle, pSubpartName, trackPos, trackRot, trackingOn);
    pEffect->TouchMatrix();
    pEffect->RegisterForID();
    m_Effects.Add(pEffect);
    if (pEffect->InLOD())
        AddEffectToScene(pEffect);
    else
        pEffect->LODEffect();
    ListIfAsked("Play Effect:%s\n", pEffect->GetName());
    return pEffect->GetEffectID();
}

unsigned int EffectsManager::PlayCameraEffect(AssetHandle* pEffectAsset)
{
    if (g_DisableEffects)
        return 0;
    AllocationScope scope("Effects");
    if (pEffectAsset == nullptr)
        return 0;
    // The dependency on the camera is created once. If no MainCamera is found the flag stays 0,
    // and the next camera effect tries again.
    if (!m_CameraDependent)
    {
        EntityHandle* pCamera = SceneManager::Instance()->GetEntityFromLookup("MainCamera");
        if (pCamera != nullptr && m_pEntityHandle != nullptr)
        {
            SceneManager::Instance()->CreateDependency(pCamera, m_pEntityHandle);
            m_CameraDependent = 1;
        }
    }
    Effect* pEffect = new (std::nothrow) Effect();
    if (pEffect == nullptr)
        return 0;
    pEffect->SetCameraTracking();
    if (!pEffect->Initialize(pEffectAsset, 0))
    {
        delete pEffect;
        return 0;
    }
    pEffect->SetViewAlways();
    pEffect->SetCameraTracking();
    pEffect->TouchMatrix();
    pEffect->RegisterForID();
    m_Effects.Add(pEffect);
    // Added without the LOD test of the other Play methods, as a camera effect moves with the
    // viewer.
    AddEffectToScene(pEffect);
    ListIfAsked("PlayCam Effect:%s\n", pEffect->GetName());
    return pEffect->GetEffectID();
}

// Linear search. pIndex may be null and is written only on a hit; the index holds only until the
// list next changes.
Effect* EffectsManager::FindByID(unsigned int effectID, int* pIndex)
{
    for (int i = 0; i < m_Effects.GetSize(); ++i)
        if (m_Effects[i]->GetEffectID() == effectID)
        {
            if (pIndex != nullptr)
                *pIndex = i;
            return m_Effects[i];
        }
    return nullptr;
}

// Needs a valid index. Positions from index onward may change, which is why the loops that call
// this run from the end to the start.
void EffectsManager::TakeOut(int index)
{
    Effect* pEffect = m_Effects[index];
    RemoveEffectFromScene(pEffect);
    m_Effects.Remove(index);
    QueueEffectForDelete(pEffect);
}

int EffectsManager::Stop(unsigned int effectID)
{
    int index = -1;
    if (effectID == INVALID_HANDLE || FindByID(effectID, &index) == nullptr)
        return 0;
    const char* pName = m_Effects[index]->GetName();
    // The name stays readable after this call because the effect is only queued, not yet deleted.
    TakeOut(index);
    ListIfAsked("Stop Effect:%s\n", pName);
    return 1;
}

void EffectsManager::StopAll()
{
    for (int i = m_Effects.GetSize() - 1; i >= 0; --i)
    {
        TakeOut(i);
        // The format needs a string argument, so an empty one is passed for the message without a
        // name.
        ListIfAsked("Stop All Effects\n%s", "");
    }
}

// Leaves the effect in the list, so its ID stays valid while it fades; Tick takes it out once its
// own Tick returns 0.
int EffectsManager::TurnOff(unsigned int effectID, float delay)
{
    Effect* pEffect = effectID != INVALID_HANDLE ? FindByID(effectID, nullptr) : nullptr;
    if (pEffect == nullptr)
        return 0;
    pEffect->TurnOff(delay);
    return 1;
}

int EffectsManager::UpdateMatrix(unsigned int effectID, Matrix* pMatrix)
{
    Effect* pEffect = effectID != INVALID_HANDLE ? FindByID(effectID, nullptr) : nullptr;
    if (pEffect == nullptr || pMatrix == nullptr)
        return 0;
    pEffect->SetMatrix(pMatrix, 0);
    return 1;
}

void EffectsManager::SetEmitterVolume(unsigned int effectID, Volume volume)
{
    for (int i = m_Effects.GetSize() - 1; i >= 0; --i)
    {
        Effect* pEffect = m_Effects[i];
        if (pEffect->GetEffectID() != effectID || effectID == INVALID_HANDLE)
            continue;
        // The renderables are taken out before the dimensions change and entered again after, so
        // that the scene does not keep entries made for the old size.
        RemoveEffectFromScene(pEffect);
        pEffect->SetEmitterDims(volume.GetDimensions());
        AddEffectToScene(pEffect);
    }
}

// Returns -1 for an unknown or finished effect, which callers can tell from a real duration.
float EffectsManager::GetDuration(unsigned int effectID)
{
    Effect* pEffect = effectID != INVALID_HANDLE ? FindByID(effectID, nullptr) : nullptr;
    return pEffect != nullptr ? pEffect->GetDuration() : -1.0f;
}

int EffectsManager::IsPlaying(unsigned int effectHandle)
{
    return effectHandle != INVALID_HANDLE && FindByID(effectHandle, nullptr) != nullptr ? 1 : 0;
}

// The returned list belongs to the manager and is overwritten by the next call, so copy what has
// to last. Note the parameter order: rotation comes before position, the reverse of Play.
ContainerList<unsigned int>* EffectsManager::FindEffect(AssetHandle* pEffectAsset, EntityHandle* pEntityHandle,
                                                       const char* pSubpartName, int trackRot, int trackPos)
{
    m_FoundEffects.Clear();
    for (int i = 0; i < m_Effects.GetSize(); ++i)
        if (m_Effects[i]->Matches(pEffectAsset, pEntityHandle, pSubpartName, trackPos, trackRot))
            m_FoundEffects.Add(m_Effects[i]->GetEffectID());
    return &m_FoundEffects;
}

void EffectsManager::AddEffectToScene(Effect* pEffect)
{
    // A capacity of 0 means that the scratch list has not been set up.
    if (m_pEntityHandle == nullptr || m_RenderableList.m_Capacity == 0)
        return;
    // The list is shared by the four scene methods, so it is emptied before each use; leftovers
    // would enter or remove another effect's renderables.
    m_RenderableList.Clear();
    pEffect->GetRenderables(&m_RenderableList);
    SceneManager::Instance()->AddRenderablesToRenderList(m_pEntityHandle, &m_RenderableList);
    SceneManager::Instance()->AddRenderablesToLightList(m_pEntityHandle, &m_RenderableList);
}

void EffectsManager::RemoveEffectFromScene(Effect* pEffect)
{
    if (m_pEntityHandle == nullptr || m_RenderableList.m_Capacity == 0)
        return;
    m_RenderableList.Clear();
    // The renderables are collected afresh, so the effect has to be still initialized and hold the
    // same ones that were added.
    pEffect->GetRenderables(&m_RenderableList);
    SceneManager::Instance()->RemoveRenderablesFromRenderList(m_pEntityHandle, &m_RenderableList);
    SceneManager::Instance()->RemoveRenderablesFromLightList(m_pEntityHandle, &m_RenderableList);
}

void EffectsManager::AddRenderableToScene(Renderable* pRenderable)
{
    if (m_pEntityHandle == nullptr || m_RenderableList.m_Capacity == 0)
        return;
    m_RenderableList.Clear();
    m_RenderableList.Add(pRenderable);
    SceneManager::Instance()->AddRenderablesToRenderList(m_pEntityHandle, &m_RenderableList);
    SceneManager::Instance()->AddRenderablesToLightList(m_pEntityHandle, &m_RenderableList);
}

void EffectsManager::RemoveRenderableFromScene(Renderable* pRenderable)
{
    if (m_pEntityHandle == nullptr || m_RenderableList.m_Capacity == 0)
        return;
    m_RenderableList.Clear();
    m_RenderableList.Add(pRenderable);
    SceneManager::Instance()->RemoveRenderablesFromRenderList(m_pEntityHandle, &m_RenderableList);
    SceneManager::Instance()->RemoveRenderablesFromLightList(m_pEntityHandle, &m_RenderableList);
}

// Makes no check for duplicates. Each entry is deleted once by RenderSafeUpdate, so an effect may
// be queued only once and has to be out of m_Effects.
void EffectsManager::QueueEffectForDelete(Effect* pEffect)
{
    m_EffectsQueuedForDelete.Add(pEffect);
}

// Does the work of TakeOut for a caller that has the pointer and not the index. The effect must
// not have been queued already.
void EffectsManager::Remove(Effect* pEffect)
{
    if (pEffect == nullptr)
        return;
    m_Effects.RemoveItem(pEffect);
    RemoveEffectFromScene(pEffect);
    QueueEffectForDelete(pEffect);
}

// Allocates only the pointers and leaves them unset, so the caller has to fill them before
// reading. A count of 0 or less gives null and returns 0.
int EffectsManager::CreateElementArray(int count, Element**& pElementArray)
{
    pElementArray = count > 0 ? new (std::nothrow) Element*[count] : nullptr;
    return pElementArray != nullptr ? 1 : 0;
}

// Creates the object but does not call its Initialize. Returns 0 with a null pointer both for an
// unlisted type and when memory runs out.
int EffectsManager::CreateElement(Element::Type elementType, Element*& pElement)
{
    switch (elementType)
    {
    case Element::eParticle2D: pElement = new (std::nothrow) ParticleSystemElement2D(); break;
    case Element::eParticle3D: pElement = new (std::nothrow) ParticleSystemElement3D(); break;
    case Element::eReference: pElement = new (std::nothrow) EffectReferenceElement(); break;
    default: pElement = nullptr; return 0;
    }
    return pElement != nullptr ? 1 : 0;
}

void EffectsManager::Tick(float deltaSeconds)
{
    if (g_DisableEffects)
    {
        if (m_Effects.GetSize() > 0)
            StopAll();
        return;
    }
    AllocationScope scope("Effects");
    // Runs backwards, so taking out a finished effect does not disturb the indices still to be
    // visited.
    for (int i = m_Effects.GetSize() - 1; i >= 0; --i)
    {
        Effect* pEffect = m_Effects[i];
        if (pEffect->Tick(deltaSeconds))
            continue;
        const char* pName = pEffect->GetName();
        TakeOut(i);
        ListIfAsked("Remove:%s\n", pName);
    }
    if (g_DisplayEffectsOnce)
    {
        StatusPrintf(SU_Engine, SI_Info, "ListOnce:\n");
        ListEffects(nullptr);
        g_DisplayEffectsOnce = false;
    }
}

void EffectsManager::GetRenderables(ContainerList<Renderable*>* pList)
{
    for (int i = 0; i < m_Effects.GetSize(); ++i)
        m_Effects[i]->GetRenderables(pList);
}

// The one place where effects that have played are deleted. It has to be called regularly at a
// moment when rendering does not use them; until then the queue only grows.
void EffectsManager::RenderSafeUpdate()
{
    AllocationScope scope("Effects");
    for (int i = 0; i < m_EffectsQueuedForDelete.GetSize(); ++i)
    {
        Effect* pEffect = m_EffectsQueuedForDelete[i];
        pEffect->Uninitialize();
        delete pEffect;
    }
    m_EffectsQueuedForDelete.Clear();
    // These effects stay in the list and keep their IDs; they only release what they asked to
    // release at this point.
    for (int i = m_Effects.GetSize() - 1; i >= 0; --i)
        if (m_Effects[i]->WantsRenderSafeUninitialize())
            m_Effects[i]->RenderSafeUninitialize();
}

void EffectsManager::OnAssetReloaded(AssetHandle* pAssetHandle)
{
    // The type is checked first, as reloads of other kinds of asset arrive through the same event.
    if (pAssetHandle == nullptr || pAssetHandle->GetType() != EffectAsset::Type.Id)
        return;
    AllocationScope scope("Effects");
    // The manager is hidden while its effects rebuild their content and shown again once all have
    // been asked.
    Show(0);
    for (int i = m_Effects.GetSize() - 1; i >= 0; --i)
        m_Effects[i]->ReloadAsset(pAssetHandle, 0);
    Show(1);
}

// Ignores which package went away and asks every effect whether it is still valid; those that
// answer 0 are taken out and wait in the delete queue.
void EffectsManager::OnPackageUnloaded(unsigned int)
{
    for (int i = m_Effects.GetSize() - 1; i >= 0; --i)
        if (!m_Effects[i]->Validate())
            TakeOut(i);
}
} // namespace Effects
