// The scene's visibility search: static renderables in an octree, moving ones tested one by one,
// always-visible ones reported unconditionally, and renderables hidden behind occlusion planes
// dropped. Results go to a callback, so each caller decides what "visible" means for it.
#pragma once

#include "Engine/Containers/ContainerHashTable.h"
#include "Engine/Containers/ContainerList.h"
#include "Engine/Containers/HashFunctions.h"
#include "Engine/Render/RenderableSearchResult.h"
#include "Engine/Render/SearchableSearchResult.h"

class Camera;
class OcclusionPlaneComponent;
class Octree;
class Renderable;
class Vector;

class RenderableSearch
{
public:
    // Between the octree and the caller's result: drops what an active occluder hides.
    class OcclusionPlaneSearch : public SearchableSearchResult
    {
    public:
        OcclusionPlaneSearch();
        void ProcessResult(Searchable* pResult, int fullyVisible) override;
        void Clear();
        void SetChildSearchResult(RenderableSearchResult* pResult) { m_pChildSearchResult = pResult; }
        void AddPlane(OcclusionPlaneComponent* pPlane) { m_Planes.Add(pPlane); }
        int  GetNumPlanes() const { return m_Planes.GetSize(); }

    private:
        ContainerList<OcclusionPlaneComponent*> m_Planes;
        RenderableSearchResult*                 m_pChildSearchResult;
    };

    // Hands each searchable on as the renderable it is.
    class SearchableResult : public SearchableSearchResult
    {
    public:
        explicit SearchableResult(RenderableSearchResult* pResultIn) : pResult(pResultIn) {}
        void ProcessResult(Searchable* pSearchable, int fullyVisible) override;

        RenderableSearchResult* pResult;
    };

    RenderableSearch();
    ~RenderableSearch();

    void Create(unsigned short startRenderableCount, const Vector& center, const Vector& extents);

    void AddRenderable(Renderable* pRenderable);
    void RemoveRenderable(Renderable* pRenderable);
    void AddOcclusionPlane(OcclusionPlaneComponent* pPlane);
    void RemoveOcclusionPlane(OcclusionPlaneComponent* pPlane);
    int  GetNumOcclusionPlanes() const { return m_OcclusionPlanes.GetSize(); }

    void Process(const Camera* pCamera, RenderableSearchResult* pResult, int renderOccluders);
    void Process(const Vector& position, float radius, RenderableSearchResult* pResult);

    void FreezeSearch(int freeze) { m_IsFrozen = freeze; }
    int  IsFrozen() const { return m_IsFrozen; }
    int  Contains(Renderable* pRenderable) const;
    int  GetNumRenderables() const { return m_RenderableHash.GetSize(); }
    void ResetRenderableEnum();
    int  EnumNextRenderable(Renderable** ppOut);

    Octree*       GetOctree() { return m_pOctree; }
    const Camera* GetCamera() const { return m_pCamera; }

private:
    RenderableSearch(const RenderableSearch&) = delete;
    RenderableSearch& operator=(const RenderableSearch&) = delete;

    // Keyed by the whole address: two renderables never share a key.
    typedef ContainerHashTable<Renderable*, Renderable*, PointerHash<Renderable*>> RenderableHash;

    ContainerList<Renderable*>              m_DynamicList;
    ContainerList<Renderable*>              m_AlwaysVisibleList;
    RenderableHash                          m_RenderableHash;
    ContainerList<OcclusionPlaneComponent*> m_OcclusionPlanes;
    OcclusionPlaneSearch                    m_OcclusionPlaneSearch;
    Octree*                                 m_pOctree;
    Camera*                                 m_pCamera;
    int                                     m_IsFrozen;
};
