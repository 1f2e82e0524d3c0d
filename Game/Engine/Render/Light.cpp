/*
 * Decides which renderables a light shines on, which cast its shadows and which receive them. Each
 * of these roles has a filter. AddRenderables matches entities against the filters that don't use
 * the scene's entities and fills one list per role; for the others the shadow pass queries the
 * scene's search. CalculateProjectedShadowPass reports casters and receivers to the caller's
 * result objects. Further helpers create and release the cameras and shadow map a light owns.
 * UnInitialize has to run before a filter with IDs is replaced or the light is destroyed, as both
 * assert otherwise.
 */
#include "Engine/Render/Light.h"

#include "Engine/Cameras/Camera.h"
#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Core/Profiler.h"
#include "Engine/Core/StringUtil.h"
#include "Engine/Data/AssetHandle.h"
#include "Engine/Data/Database.h"
#include "Engine/Render/TextureAsset.h"
#include "Engine/Data/RegistryBool.h"
#include "Engine/DevTools/DebugGraphics.h"
#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Entities/SceneRenderLists.h"
#include "Engine/Render/LightContainer.h"
#include "Engine/Render/RenderTarget.h"
#include "Engine/Render/Renderable.h"
#include "Engine/Render/RenderableSearch.h"
#include "Engine/Render/Renderer.h"

#include <string.h>

// When set, the shadow pass also draws the light's shadow map in a corner of the screen for
// debugging.
RegistryBool g_Renderer_ShadowTexture("Renderer", "ShadowTexture", false);

namespace
{
const int kNoMaximum = 2147483647;

// The kinds a filter tests by name: their classes may not be linked into every program.
unsigned int TypeId(const char* pClassName)
{
    return EntityTypeDefinitionBase::GetListedId(pClassName);
}
} // namespace

// ---- Filters

Light::LightEntityList::LightEntityList()
    : pIncludeList(nullptr), numEntities(0), affectsParticles(1), searchType(EntityIDList::SearchIncludeOnly),
      searchFilter(SearchFilter_None)
{
}

// Leaves numEntities as it was, which is why IsAllowed tests the pointer as well as the count.
// Calling it twice does no harm.
void Light::LightEntityList::Empty()
{
    delete[] pIncludeList;
    pIncludeList = nullptr;
}

// Decides in a fixed order: visibility, IDs listed as additional, the effects manager, the class
// filter and last the ID list. With ModelsOnly and SearchIncludeOnly an entity must be a plain
// model and also be listed; with ModelsOnly and SearchIncludeAdditional a listed character gets in
// although the class filter would refuse it.
int Light::LightEntityList::IsAllowed(EntityHandle* pEntityHandle) const
{
    Entity* pEntity = pEntityHandle != nullptr ? pEntityHandle->GetEntity() : nullptr;
    if (pEntity == nullptr || !pEntity->IsVisible())
        return 0;
    const EntityID& id = pEntity->GetEntityIDRef();
    int             listed = 0;
    for (uint32_t i = 0; i < numEntities && pIncludeList != nullptr; ++i)
        if (pIncludeList[i] == id)
        {
            listed = 1;
            break;
        }

    // SearchFilter_All skips this whole block, affectsParticles included, so the effects manager
    // is then judged by the ID list like any other entity.
    if (searchFilter != SearchFilter_All)
    {
        if (searchType == EntityIDList::SearchIncludeAdditional && listed)
            return 1;
        // Comes before the switch so that affectsParticles alone decides for particles, even under
        // SearchFilter_None.
        if (pEntity->IsTypeOf(TypeId("Effects::EffectsManager")))
            return affectsParticles != 0;
        switch (searchFilter)
        {
        case SearchFilter_ModelsOnly:
            // A character or animated model may count as a ModelEntity too, so both are ruled out
            // by name.
            if (!pEntity->IsTypeOf(TypeId("ModelEntity")) || pEntity->IsTypeOf(TypeId("CharacterEntity")) ||
                pEntity->IsTypeOf(TypeId("AnimatedModelEntity")))
                return 0;
            break;
        case SearchFilter_CharactersOnly:
            if (!pEntity->IsTypeOf(TypeId("CharacterEntity")))
                return 0;
            break;
        case SearchFilter_DynamicObjectsOnly:
            if (!pEntity->IsTypeOf(TypeId("AnimatedModelEntity")))
                return 0;
            break;
        // None refuses whatever is left; additional IDs and the effects manager were settled
        // above.
        case SearchFilter_None: return 0;
        default: VX_ASSERT(FALSE, "Unrecognized light search filter %d", (int)searchFilter); return 0;
        }
    }
    switch (searchType)
    {
    case EntityIDList::SearchIncludeOnly: return listed;
    case EntityIDList::SearchIncludeAll:
    case EntityIDList::SearchIncludeAdditional: return 1;
    default: VX_ASSERT(FALSE, "light entity search list type %d is not recognized", (int)searchType); return 0;
    }
}

Light::SearchFilter Light::SearchFilterFromString(const char* pText)
{
    static const char* const kNames[] = {"None", "ModelsOnly", "CharactersOnly", "DynamicObjectsOnly", "All"};
    // The index is cast to SearchFilter, so the names must follow the order of the enum's values.
    // A null text matches nothing and ends in the assert.
    for (int i = 0; i < 5; ++i)
        if (pText != nullptr && strcmp(pText, kNames[i]) == 0)
            return (SearchFilter)i;
    VX_ASSERT(FALSE, "Unrecognized light search filter %s", pText != nullptr ? pText : "(null)");
    return SearchFilter_None;
}

void Light::ParseSearchList(LightEntityList* pList, int affectsParticles, SearchFilter searchFilter,
                            EntityIDList::SearchType searchType, const EntityIDList* pEntityIDList)
{
    pList->searchFilter = searchFilter;
    pList->searchType = searchType;
    pList->affectsParticles = affectsParticles;
    pList->numEntities = 0;
    // The old array is freed before a new one can take its place, or it would leak.
    if (pList->pIncludeList != nullptr)
    {
        pList->Empty();
        VX_ASSERT(FALSE, "UnInitialize should have been called on this light");
    }
    // The question takes no arguments, so the fields are stored before it is asked. A filter that
    // uses the scene's entities keeps no IDs.
    if (pList->UseSceneEntities())
        return;
    int count = pEntityIDList != nullptr ? pEntityIDList->GetSize() : 0;
    // The unsigned cast catches negative values with the same comparison: -1 becomes 4294967295. A
    // bad type leaves the list without IDs.
    if ((unsigned int)searchType > (unsigned int)EntityIDList::SearchIncludeAdditional)
    {
        VX_ASSERT(FALSE, "light entity search list type %d is not recognized", (int)searchType);
        return;
    }
    pList->numEntities = (uint32_t)count;
    if (count == 0)
        return;
    // The IDs are written into an array the light owns, which lives until Empty frees it.
    pList->pIncludeList = new EntityID[count];
    for (int i = 0; i < count; ++i)
        pEntityIDList->Get(i, &pList->pIncludeList[i]);
}

// ---- Receiver results

void Light::FilteredLightReceiverSearch::ProcessResult(Renderable* pRenderable, int)
{
    // Tests nothing, so it must be given only renderables that already passed the checks in
    // AddRenderables; one without a light container would be a null dereference.
    pRenderable->GetLightContainer()->GetLightList().AddLight(m_pLight);
}

void Light::UnfilteredLightReceiverSearch::ProcessResult(Renderable* pRenderable, int)
{
    LightContainer* pContainer = pRenderable->GetLightContainer();
    // These renderables come unscreened, so the checks AddRenderables would have made are done
    // here.
    if (pRenderable->ReceiveLight() && pContainer != nullptr)
        pContainer->GetLightList().AddLight(m_pLight);
}

// ---- The light

Light::Light()
    : m_LightReceiverList(16, 16, kNoMaximum), m_ShadowReceiverList(16, 16, kNoMaximum),
      m_ShadowCasterList(16, 16, kNoMaximum), m_ColorAndIntensity(1.0f, 1.0f, 1.0f, 1.0f)
{
    m_ShadowDesc.pRenderTarget = nullptr;
    m_ShadowDesc.pCamera = nullptr;
    m_ShadowDesc.minimumShadowDepth = 0.0f;
    m_ShadowDesc.shadowIntensity = 0.0f;
}

Light::~Light()
{
    // Catches a light destroyed without UnInitialize: it is reported, and the ID arrays are still
    // freed.
    if (m_LightReceiverIdList.pIncludeList != nullptr || m_ShadowCasterIdList.pIncludeList != nullptr ||
        m_ShadowReceiverIdList.pIncludeList != nullptr)
    {
        VX_ASSERT(FALSE, "UnInitialize should have been called on this light");
        m_LightReceiverIdList.Empty();
        m_ShadowCasterIdList.Empty();
        m_ShadowReceiverIdList.Empty();
    }
}

void Light::UnInitialize()
{
    m_LightReceiverIdList.Empty();
    m_ShadowReceiverIdList.Empty();
    m_ShadowCasterIdList.Empty();
}

void Light::SetLightReceiverList(int affectsParticles, SearchFilter searchFilter, EntityIDList::SearchType searchType,
                                 const EntityIDList* pEntityIDList)
{
    ParseSearchList(&m_LightReceiverIdList, affectsParticles, searchFilter, searchType, pEntityIDList);
}

void Light::SetShadowReceiverList(int affectsParticles, SearchFilter searchFilter, EntityIDList::SearchType searchType,
                                  const EntityIDList* pEntityIDList)
{
    ParseSearchList(&m_ShadowReceiverIdList, affectsParticles, searchFilter, searchType, pEntityIDList);
}

void Light::SetShadowCasterList(int affectsParticles, SearchFilter searchFilter, EntityIDList::SearchType searchType,
                                const EntityIDList* pEntityIDList)
{
    ParseSearchList(&m_ShadowCasterIdList, affectsParticles, searchFilter, searchType, pEntityIDList);
}

// The three roles are tested independently, so one renderable can land in all three lists.
// Receivers need a light container, casters don't. Visibility and the receive and cast flags are
// read only at this moment; a later change shows up after the renderables are added again or the
// lists rebuilt.
void Light::AddRenderables(EntityHandle* pEntityHandle, ContainerList<Renderable*>* pList)
{
    if (!m_LightReceiverIdList.UseSceneEntities() && m_LightReceiverIdList.IsAllowed(pEntityHandle))
        for (int i = 0; i < pList->GetSize(); ++i)
        {
            Renderable* pRenderable = (*pList)[i];
            if (pRenderable->ReceiveLight() && pRenderable->GetLightContainer() != nullptr)
                m_LightReceiverList.Add(pRenderable);
        }
    if (!m_ShadowReceiverIdList.UseSceneEntities() && m_ShadowReceiverIdList.IsAllowed(pEntityHandle))
        for (int i = 0; i < pList->GetSize(); ++i)
        {
            Renderable* pRenderable = (*pList)[i];
            if (pRenderable->ReceiveShadow() && pRenderable->GetLightContainer() != nullptr)
                m_ShadowReceiverList.Add(pRenderable);
        }
    if (!m_ShadowCasterIdList.UseSceneEntities() && m_ShadowCasterIdList.IsAllowed(pEntityHandle))
        for (int i = 0; i < pList->GetSize(); ++i)
            if ((*pList)[i]->CastShadow())
                m_ShadowCasterList.Add((*pList)[i]);
}

void Light::RemoveRenderables(EntityHandle*, ContainerList<Renderable*>* pList)
{
    // The filters aren't consulted, since an entity may have been hidden or a filter changed after
    // its renderables were added. Each list is searched, and -1 means it doesn't hold the
    // renderable.
    ContainerList<Renderable*>* lists[3] = {&m_LightReceiverList, &m_ShadowReceiverList, &m_ShadowCasterList};
    for (int i = 0; i < pList->GetSize(); ++i)
        for (ContainerList<Renderable*>* pOwn : lists)
        {
            int index = pOwn->GetIndex((*pList)[i]);
            if (index != -1)
                pOwn->RemoveSorted(index);
        }
}

void Light::RebuildSearchList()
{
    // The lists start empty because AddRenderables appends without looking for duplicates.
    m_LightReceiverList.Clear();
    m_ShadowReceiverList.Clear();
    m_ShadowCasterList.Clear();
    SceneManager*              pScene = SceneManager::Instance();
    ContainerList<Renderable*> scratch(16, 16, kNoMaximum);
    for (int e = 0; e < pScene->GetNumEntities(); ++e)
    {
        EntityHandle* pHandle = pScene->GetEntityByIndex(e);
        Entity*       pEntity = pHandle != nullptr ? pHandle->GetEntity() : nullptr;
        if (pEntity == nullptr)
            continue;
        pEntity->GetRenderables(&scratch);
        AddRenderables(pHandle, &scratch);
        // Emptied for each entity, or its renderables would be matched again under the next
        // entity's handle.
        scratch.Clear();
    }
}

void Light::ReportInFrustum(const ContainerList<Renderable*>* pList, Camera* pCamera, RenderableSearchResult* pResult)
{
    for (int i = 0; i < pList->GetSize(); ++i)
    {
        // Reset for each renderable so that no answer carries over from the one before.
        int fullyVisible = 0;
        Renderable* pRenderable = (*pList)[i];
        if (RenderableInFrustum(pRenderable, pCamera, &fullyVisible))
            pResult->ProcessResult(pRenderable, fullyVisible);
    }
}

void Light::CalculateProjectedShadowPass(RenderTarget* pRenderTarget, float, const ContainerList<Renderable*>* pShadowReceiverList,
                                         const ContainerList<Renderable*>* pShadowCasterList, Camera* pCamera,
                                         RenderableSearchResult* pShadowCasters, RenderableSearchResult* pShadowReceivers)
{
    ProfilerTimer_Scope timer("CalculateShadowPass");
    float n = 0.0f, f = 0.0f, w = 0.0f, h = 0.0f;
    pCamera->GetZClipPlanes(&n, &f);
    pCamera->GetOrthographicDimensions(&w, &h);
    // Describes the shadow camera's orthographic volume as a box in that camera's space. Clip
    // planes at 1 and 101 give a centre depth of 51 and a half depth of 50; a width of 20 gives a
    // half width of 10.
    Vector    center(0.0f, 0.0f, n + (f - n) * 0.5f, 1.0f);
    Vector    half(w * 0.5f, h * 0.5f, (f - n) * 0.5f, 0.0f);
    Renderer* pRenderer = Core::GetRenderer();
    Camera*   pFrameCamera = pRenderer != nullptr ? pRenderer->GetFrameCamera() : nullptr;
    // If the shadow volume lies outside the frame camera's view, or there is no frame camera, the
    // pass ends here and neither result object receives anything.
    if (pFrameCamera == nullptr ||
        !BoxInFrustum(&center, &half, &pCamera->GetWorldMatrix(), pFrameCamera->GetFrustum(), nullptr))
        return;
    RenderableSearch* pSearch = SceneRenderLists::Instance()->GetRenderableSearch();
    // A scene-wide filter leaves the light's own list empty, so casters come from the scene
    // search; otherwise the given list is tested against the shadow camera. A null result object
    // skips the role. Receivers below work the same way.
    if (m_ShadowCasterIdList.UseSceneEntities())
    {
        if (pSearch != nullptr && pShadowCasters != nullptr)
            pSearch->Process(pCamera, pShadowCasters, 0);
    }
    else if (pShadowCasters != nullptr)
        ReportInFrustum(pShadowCasterList, pCamera, pShadowCasters);
    if (m_ShadowReceiverIdList.UseSceneEntities())
    {
        if (pSearch != nullptr && pShadowReceivers != nullptr)
            pSearch->Process(pCamera, pShadowReceivers, 0);
    }
    else if (pShadowReceivers != nullptr)
        ReportInFrustum(pShadowReceiverList, pCamera, pShadowReceivers);

    DebugGraphics* pGraphics = Core::GetDebugGraphics();
    if (g_Renderer_ShadowTexture && pGraphics != nullptr && pRenderTarget != nullptr)
        pGraphics->RenderTexture(0, 0, 128, 128, pRenderTarget->GetTextureAssetHandle());
}

RenderTarget* Light::CreateShadowMap(const char* pUniqueName, const char* pMessage)
{
    RenderTarget* pTarget = Core::CreateRenderTarget();
    char          name[64];
    // The texture name is the light's name with an A added: "Lamp" becomes "LampA".
    VXFormat(name, sizeof(name), "%sA", pUniqueName != nullptr ? pUniqueName : "");
    Database* pDatabase = Core::GetDatabase();
    // Looking a name up makes its handle: only one that already holds a texture is taken.
    AssetHandle* pExisting = pDatabase != nullptr ? pDatabase->GetAssetHandle(name, TextureAsset::Type.Id, 0) : nullptr;
    // A name already in use is reported, but the target is still created under it. pMessage serves
    // as a format string that receives the name.
    if (pExisting != nullptr && pExisting->GetAssetPointer() != nullptr)
        VX_ASSERT(FALSE, pMessage, name);
    pTarget->Create(640, 480, 320, 240, 2, 2, RenderTarget::Intensity8Bit, 1, name);
    return pTarget;
}

int Light::IsShadowMapLoaded(RenderTarget* pRenderTarget)
{
    if (pRenderTarget == nullptr)
        return 0;
    AssetHandle* pHandle = pRenderTarget->GetTextureAssetHandle();
    // If there is a handle, its answer is final; the target's own texture is asked only when there
    // is none.
    if (pHandle != nullptr)
        return pHandle->GetAssetPointer() != nullptr;
    return pRenderTarget->GetTexture() != nullptr;
}

// Fills in only what is missing, so it can be called again without replacing parts. The shadow map
// is made when castShadow is exactly 1, and a later call with 0 doesn't free it.
void Light::CreateOwnedParts(Camera** ppCamera, Camera** ppRenderCamera, RenderTarget** ppRenderTarget, int castShadow,
                             const char* pUniqueName, const char* pMessage)
{
    if (*ppCamera == nullptr)
        *ppCamera = Core::CreateCamera();
    if (*ppRenderCamera == nullptr)
        *ppRenderCamera = Core::CreateCamera();
    if (castShadow == 1 && *ppRenderTarget == nullptr)
        *ppRenderTarget = CreateShadowMap(pUniqueName, pMessage);
}

void Light::ReleaseOwnedParts(Camera** ppCamera, Camera** ppRenderCamera, RenderTarget** ppRenderTarget)
{
    // Deleting null is harmless, so this also suits a light that never had a shadow map.
    delete *ppRenderTarget;
    delete *ppCamera;
    delete *ppRenderCamera;
    m_ShadowReceiverList.Clear();
    m_ShadowCasterList.Clear();
    m_LightReceiverList.Clear();
    *ppRenderTarget = nullptr;
    *ppCamera = nullptr;
    *ppRenderCamera = nullptr;
    // Cleared along with the parts, since the description could still point at the camera and
    // target just deleted.
    m_ShadowDesc.pCamera = nullptr;
    m_ShadowDesc.pRenderTarget = nullptr;
    // Qualified with the class name so that this version runs, whatever a derived light defines.
    Light::UnInitialize();
}
