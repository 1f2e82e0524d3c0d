/*
 * Keeps the renderables that a frame search can report, and the lights that hold lists of them, in
 * one process-wide instance. Create makes the search, and its pointer doubles as the on switch:
 * while it is null, adding, removing and searching change nothing. Renderables go into the search
 * first, and the lights are offered an entity's renderables only once at least one of them is in
 * it. RunVisibilitySearch reads the search for a camera, and RemoveLight holds the renderer's lock
 * while it takes a light out.
 */
#include "Engine/Entities/SceneRenderLists.h"

#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Data/RegistryBool.h"
#include "Engine/Data/RegistryInt.h"
#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Math/Vector.h"
#include "Engine/Render/Light.h"
#include "Engine/Render/LightContainer.h"
#include "Engine/Render/Renderable.h"
#include "Engine/Render/RenderableSearch.h"
#include "Engine/Render/Renderer.h"

// Read only in Create, so a changed value counts from the next Destroy and Create. The two
// switches below are read again in each camera search.
RegistryInt  g_Game_OctreeEntityCount("Game", "OctreeEntityCount", 1024);
RegistryBool g_SceneManager_RenderOccluders("SceneManager", "RenderOccluders", false);
RegistryBool g_SceneManager_FreezeSearch("SceneManager", "FreezeSearch", false);

namespace
{
const int kNoMaximum = 2147483647;
}

SceneRenderLists* SceneRenderLists::Instance()
{
    static SceneRenderLists s_Lists;
    return &s_Lists;
}

SceneRenderLists::SceneRenderLists() : m_pRenderableSearch(nullptr), m_ScreenOnly(0)
{
}

// Process end: the memory manager may be gone already, and the scene took its lists down before.
SceneRenderLists::~SceneRenderLists()
{
}

// A second call while the search exists returns at once, so registered renderables and lights
// survive it.
void SceneRenderLists::Create()
{
    if (m_pRenderableSearch != nullptr)
        return;
    int count = g_Game_OctreeEntityCount;
    // The search takes its size as an unsigned short. Without this check 65536 would be cut to 0
    // by the cast below; here it becomes 64, as do 0 and negative values.
    if (count <= 0 || count > 0xFFFF)
        count = 64;
    m_ScreenOnly = 0;
    m_pRenderableSearch = new RenderableSearch;
    m_pRenderableSearch->Create((unsigned short)count, Vector(150.0f, 150.0f, 150.0f), Vector(5000.0f, 5000.0f, 5000.0f));
    m_Lights.Init(16, -1, kNoMaximum);
    m_InRenderListScratch.Init(32, -1, kNoMaximum);
    m_RemoveLightScratch.Init(32, -1, kNoMaximum);
}

// The lights themselves are not deleted, only the list of pointers to them. Clearing the search
// pointer turns the other methods off again and lets Create run anew.
void SceneRenderLists::Destroy()
{
    if (m_pRenderableSearch == nullptr)
        return;
    delete m_pRenderableSearch;
    m_pRenderableSearch = nullptr;
    // A scene taken down behind the loading screen leaves the next one its whole search.
    m_ScreenOnly = 0;
    m_Lights.UnInit();
    m_InRenderListScratch.UnInit();
    m_RemoveLightScratch.UnInit();
}

void SceneRenderLists::RunVisibilitySearch(Camera* pCamera, RenderableSearchResult* pResult)
{
    if (m_pRenderableSearch == nullptr || pCamera == nullptr)
        return;
    // This path needs no view test: it walks all registered renderables and reports those of the
    // always-visible type. It returns before Process, so neither registry switch has an effect
    // here.
    if (m_ScreenOnly)
    {
        m_pRenderableSearch->ResetRenderableEnum();
        Renderable* pRenderable = nullptr;
        while (m_pRenderableSearch->EnumNextRenderable(&pRenderable))
            if (pRenderable != nullptr && pRenderable->GetRenderType() == Renderable::RenderType_AlwaysVisible)
                pResult->ProcessResult(pRenderable, 0);
        return;
    }
    m_pRenderableSearch->Process(pCamera, pResult, g_SceneManager_RenderOccluders ? 1 : 0);
    // Passed on after the search, so the call that first sees the switch turned on has already
    // done its Process for the current camera.
    m_pRenderableSearch->FreezeSearch(g_SceneManager_FreezeSearch ? 1 : 0);
}

// The Contains test makes a repeated call harmless: a renderable already registered is not added
// twice. The removal below has the opposite test, so it passes on only renderables the search
// holds.
void SceneRenderLists::AddRenderablesToRenderList(EntityHandle*, ContainerList<Renderable*>* pList)
{
    if (m_pRenderableSearch == nullptr)
        return;
    for (int i = 0; i < pList->GetSize(); ++i)
        if (!m_pRenderableSearch->Contains((*pList)[i]))
            m_pRenderableSearch->AddRenderable((*pList)[i]);
}

void SceneRenderLists::RemoveRenderablesFromRenderList(EntityHandle*, ContainerList<Renderable*>* pList)
{
    if (m_pRenderableSearch == nullptr)
        return;
    for (int i = 0; i < pList->GetSize(); ++i)
        if (m_pRenderableSearch->Contains((*pList)[i]))
            m_pRenderableSearch->RemoveRenderable((*pList)[i]);
}

// One registered renderable is enough for a yes; an entity with none, or a handle without an
// entity, gives 0.
int SceneRenderLists::IsEntityInRenderList(EntityHandle* pEntityHandle)
{
    Entity* pEntity = pEntityHandle != nullptr ? pEntityHandle->GetEntity() : nullptr;
    if (m_pRenderableSearch == nullptr || pEntity == nullptr)
        return 0;
    // One list, made with the search and cleared before each use: no allocation per call.
    ContainerList<Renderable*>& renderables = m_InRenderListScratch;
    renderables.Clear();
    pEntity->GetRenderables(&renderables);
    for (int i = 0; i < renderables.GetSize(); ++i)
        if (m_pRenderableSearch->Contains(renderables[i]))
            return 1;
    return 0;
}

void SceneRenderLists::AddRenderablesToLightList(EntityHandle* pEntityHandle, ContainerList<Renderable*>* pList)
{
    // An entity outside the search is kept away from the lights, so its renderables must be added
    // to the render list before this call.
    if (m_pRenderableSearch == nullptr || m_Lights.GetSize() == 0 || !IsEntityInRenderList(pEntityHandle))
        return;
    for (int i = 0; i < m_Lights.GetSize(); ++i)
    {
        // Removing first keeps a renderable from standing in a light's list twice when the same
        // entity is added again.
        m_Lights[i]->RemoveRenderables(pEntityHandle, pList);
        m_Lights[i]->AddRenderables(pEntityHandle, pList);
    }
}

void SceneRenderLists::RemoveRenderablesFromLightList(EntityHandle* pEntityHandle, ContainerList<Renderable*>* pList)
{
    if (m_pRenderableSearch == nullptr)
        return;
    for (int i = 0; i < m_Lights.GetSize(); ++i)
        m_Lights[i]->RemoveRenderables(pEntityHandle, pList);
}

// Without a scene there is no light list: the light waits for its entity's next enable.
void SceneRenderLists::AddLight(Light* pLight)
{
    if (m_pRenderableSearch == nullptr)
        return;
    // AddUnique keeps one entry per light, but the rebuild runs even for a light that was already
    // listed.
    m_Lights.AddUnique(pLight);
    pLight->RebuildSearchList();
}

// Returns 1 also when the light was not in the list or there is no search; 0 means only that the
// renderer's lock was not free.
int SceneRenderLists::RemoveLight(Light* pLight)
{
    Renderer* pRenderer = Renderer::GetCoreRenderer();
    if (pRenderer != nullptr && !pRenderer->TryLock())
    {
        VX_ASSERT(FALSE, "Multithreaded Rendering Bug: A light should never be removed while the renderer is running");
        return 0;
    }
    // The last light takes the removed one's place: the order of lights changes.
    if (m_pRenderableSearch != nullptr && m_Lights.RemoveItem(pLight))
    {
        // Containers refer to the light by pointer, so each entity in the scene is visited and the
        // light is taken out of both its lists, lit and shadowed. Skipping either would leave a
        // pointer to a light its owner may delete next.
        SceneManager*               pScene = SceneManager::Instance();
        // A list of its own, not the one IsEntityInRenderList clears, so that query cannot empty
        // it in the middle of this walk.
        ContainerList<Renderable*>& renderables = m_RemoveLightScratch;
        for (int e = 0; e < pScene->GetNumEntities(); ++e)
        {
            EntityHandle* pHandle = pScene->GetEntityByIndex(e);
            Entity*       pEntity = pHandle != nullptr ? pHandle->GetEntity() : nullptr;
            if (pEntity == nullptr)
                continue;
            renderables.Clear();
            pEntity->GetRenderables(&renderables);
            for (int r = 0; r < renderables.GetSize(); ++r)
            {
                LightContainer* pContainer = renderables[r]->GetLightContainer();
                if (pContainer == nullptr)
                    continue;
                pContainer->GetLightList().RemoveLight(pLight);
                pContainer->GetLightShadowList().RemoveLight(pLight);
            }
        }
    }
    // Every path that got past TryLock ends here; a new early return above would leave the
    // renderer locked.
    if (pRenderer != nullptr)
        pRenderer->Unlock();
    return 1;
}

// Refreshes each listed light in place; the list of lights and its order stay as they are.
void SceneRenderLists::RebuildLightLists()
{
    if (m_pRenderableSearch == nullptr)
        return;
    for (int i = 0; i < m_Lights.GetSize(); ++i)
        m_Lights[i]->RebuildSearchList();
}
