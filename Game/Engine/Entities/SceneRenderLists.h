// The scene's drawing side: the visibility search every renderable of a shown entity is registered
// with, and the scene's lights in the order they were added. The scene manager creates it at start
// and forwards its render-list and light-list calls here.
#pragma once

#include "Engine/Containers/ContainerList.h"

class Camera;
class EntityHandle;
class Light;
class Renderable;
class RenderableSearch;
class RenderableSearchResult;

class SceneRenderLists
{
public:
    static SceneRenderLists* Instance();

    // The search's start size comes from "Game" "OctreeEntityCount"; without it the search starts
    // with one growth step of slots.
    void Create();
    void Destroy();
    int  IsCreated() const { return m_pRenderableSearch != nullptr; }

    RenderableSearch* GetRenderableSearch() { return m_pRenderableSearch; }
    // The frame search, with the "SceneManager" switches "RenderOccluders" and "FreezeSearch".
    void RunVisibilitySearch(Camera* pCamera, RenderableSearchResult* pResult);
    // While set, the frame search reports only what is visible whatever the camera (the screen's own
    // pictures: movies, icons, videos): behind the loading screen the world is not drawn.
    void SetScreenOnly(int screenOnly) { m_ScreenOnly = screenOnly; }
    int  IsScreenOnly() const { return m_ScreenOnly; }

    void AddRenderablesToRenderList(EntityHandle* pEntityHandle, ContainerList<Renderable*>* pList);
    void RemoveRenderablesFromRenderList(EntityHandle* pEntityHandle, ContainerList<Renderable*>* pList);
    int  IsEntityInRenderList(EntityHandle* pEntityHandle);
    void AddRenderablesToLightList(EntityHandle* pEntityHandle, ContainerList<Renderable*>* pList);
    void RemoveRenderablesFromLightList(EntityHandle* pEntityHandle, ContainerList<Renderable*>* pList);

    void   AddLight(Light* pLight);
    // 0, with a report and nothing changed, while a frame is being drawn.
    int    RemoveLight(Light* pLight);
    int    GetNumLights() const { return m_pRenderableSearch != nullptr ? m_Lights.GetSize() : 0; }
    Light* GetLight(int index) { return m_Lights.Get(index); }
    void   RebuildLightLists();

private:
    SceneRenderLists();
    ~SceneRenderLists();
    SceneRenderLists(const SceneRenderLists&) = delete;
    SceneRenderLists& operator=(const SceneRenderLists&) = delete;

    RenderableSearch*     m_pRenderableSearch;
    int                   m_ScreenOnly;
    ContainerList<Light*> m_Lights;
    // Reused by IsEntityInRenderList and RemoveLight; made and freed with the search.
    ContainerList<Renderable*> m_InRenderListScratch;
    ContainerList<Renderable*> m_RemoveLightScratch;
};
