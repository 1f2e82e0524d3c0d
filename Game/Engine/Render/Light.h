// The base of the four light kinds. A light decides which renderables it lights, which cast its
// shadow and which receive that shadow, through three entity filters and the renderable lists it
// keeps as entities come and go. Each frame Prepare adds the light to the light lists of the
// renderables it reaches and refreshes what the shaders read.
#pragma once

#include "Engine/Containers/ContainerList.h"
#include "Engine/Entities/EntityID.h"
#include "Engine/Entities/EntityIDList.h"
#include "Engine/Math/Vector.h"
#include "Engine/Render/RenderableSearchResult.h"

#include <stdint.h>

class Camera;
class EntityHandle;
class Renderable;
class RenderTarget;

// What a shadow-casting light shares with the renderer's shadow pass.
struct ShadowDesc
{
    RenderTarget* pRenderTarget;       // not owned; null for lights without shadow
    Camera*       pCamera;             // not owned
    float         minimumShadowDepth;  // written by the renderer
    float         shadowIntensity;
};

class Light
{
public:
    enum Type
    {
        Type_PointLight = 0,
        Type_SpotLight = 1,
        Type_DirectionalLight = 2,
        Type_RimLight = 3
    };

    enum SearchFilter
    {
        SearchFilter_None = 0,
        SearchFilter_ModelsOnly = 1,
        SearchFilter_CharactersOnly = 2,
        SearchFilter_DynamicObjectsOnly = 3,
        SearchFilter_All = 4
    };

    // One entity filter. A new one admits nothing but the particle effects manager.
    struct LightEntityList
    {
        LightEntityList();

        int  IsAllowed(EntityHandle* pEntityHandle) const;
        int  UseSceneEntities() const
        {
            return searchFilter == SearchFilter_All && searchType == EntityIDList::SearchIncludeAll;
        }
        void Empty();

        EntityID*                pIncludeList;   // owned
        uint32_t                 numEntities;
        int                      affectsParticles;
        EntityIDList::SearchType searchType;
        SearchFilter             searchFilter;
    };

    // Adds the light to each reported renderable: it came from a list of qualifying ones.
    class FilteredLightReceiverSearch : public RenderableSearchResult
    {
    public:
        explicit FilteredLightReceiverSearch(Light* pLight) : m_pLight(pLight) {}
        void ProcessResult(Renderable* pRenderable, int fullyVisible) override;

    private:
        Light* m_pLight;
    };

    // The scene-wide search reports anything: only renderables that take light get it.
    class UnfilteredLightReceiverSearch : public RenderableSearchResult
    {
    public:
        explicit UnfilteredLightReceiverSearch(Light* pLight) : m_pLight(pLight) {}
        void ProcessResult(Renderable* pRenderable, int fullyVisible) override;

    private:
        Light* m_pLight;
    };

    Light();
    virtual ~Light();
    virtual Type GetType() const = 0;
    virtual void UnInitialize();
    virtual void Prepare(RenderableSearchResult* pShadowCasters, RenderableSearchResult* pShadowReceivers) = 0;

    void SetColor(const Vector& color)
    {
        m_ColorAndIntensity.Set(color.vector.x, color.vector.y, color.vector.z, m_ColorAndIntensity.constant);
    }
    void        SetIntensity(float intensity) { m_ColorAndIntensity.constant = intensity; }
    void        GetColorAndIntensity(Vector* pOut) const { *pOut = m_ColorAndIntensity; }
    int         GetCastLight() const { return m_LightReceiverIdList.searchFilter != SearchFilter_None; }
    ShadowDesc* GetWritableShadowDesc() { return &m_ShadowDesc; }

    void SetLightReceiverList(int affectsParticles, SearchFilter searchFilter, EntityIDList::SearchType searchType,
                              const EntityIDList* pEntityIDList);
    void SetShadowReceiverList(int affectsParticles, SearchFilter searchFilter, EntityIDList::SearchType searchType,
                               const EntityIDList* pEntityIDList);
    void SetShadowCasterList(int affectsParticles, SearchFilter searchFilter, EntityIDList::SearchType searchType,
                             const EntityIDList* pEntityIDList);

    void RebuildSearchList();
    void AddRenderables(EntityHandle* pEntityHandle, ContainerList<Renderable*>* pList);
    void RemoveRenderables(EntityHandle* pEntityHandle, ContainerList<Renderable*>* pList);

    const LightEntityList&            GetLightReceiverIdList() const { return m_LightReceiverIdList; }
    const ContainerList<Renderable*>& GetLightReceiverList() const { return m_LightReceiverList; }
    const ContainerList<Renderable*>& GetShadowReceiverList() const { return m_ShadowReceiverList; }
    const ContainerList<Renderable*>& GetShadowCasterList() const { return m_ShadowCasterList; }

    static SearchFilter SearchFilterFromString(const char* pText);

    void CalculateProjectedShadowPass(RenderTarget* pRenderTarget, float shadowIntensity,
                                      const ContainerList<Renderable*>* pShadowReceiverList,
                                      const ContainerList<Renderable*>* pShadowCasterList, Camera* pCamera,
                                      RenderableSearchResult* pShadowCasters, RenderableSearchResult* pShadowReceivers);

protected:
    // The shadow map of a spot or directional light, its texture named "<name>A"; pMessage reports
    // a name already in use.
    static RenderTarget* CreateShadowMap(const char* pUniqueName, const char* pMessage);
    // What a spot or directional light owns: its camera, the camera its render description hands to
    // the drawing, and with castShadow its shadow map. Each is made once; release frees all three,
    // empties the lists and ends the light.
    static void CreateOwnedParts(Camera** ppCamera, Camera** ppRenderCamera, RenderTarget** ppRenderTarget,
                                 int castShadow, const char* pUniqueName, const char* pMessage);
    void        ReleaseOwnedParts(Camera** ppCamera, Camera** ppRenderCamera, RenderTarget** ppRenderTarget);
    static int           IsShadowMapLoaded(RenderTarget* pRenderTarget);
    static void ParseSearchList(LightEntityList* pList, int affectsParticles, SearchFilter searchFilter,
                                EntityIDList::SearchType searchType, const EntityIDList* pEntityIDList);
    // Each listed renderable in the camera's frustum goes to the result.
    static void ReportInFrustum(const ContainerList<Renderable*>* pList, Camera* pCamera, RenderableSearchResult* pResult);

    ShadowDesc                 m_ShadowDesc;
    LightEntityList            m_LightReceiverIdList;
    LightEntityList            m_ShadowCasterIdList;
    LightEntityList            m_ShadowReceiverIdList;
    ContainerList<Renderable*> m_LightReceiverList;
    ContainerList<Renderable*> m_ShadowReceiverList;
    ContainerList<Renderable*> m_ShadowCasterList;
    Vector                     m_ColorAndIntensity;
};
