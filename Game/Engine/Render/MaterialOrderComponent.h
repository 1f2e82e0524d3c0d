// The level's order of materials in the five custom render stages: each listed material goes to its
// stage with its place in the list as sort key; every other material gets its default stage back.
#pragma once

#include "Engine/Data/AssetHandleList.h"
#include "Engine/Render/Renderer.h"

class AssetHandle;
class IXMLReader;

class MaterialOrderComponent
{
public:
    MaterialOrderComponent();
    ~MaterialOrderComponent();

    // Reads the object "MaterialOrder" and follows packages and material reloads from then on.
    void Initialize(IXMLReader* pReader);
    void Uninitialize();
    void SetRenderStages();

    void OnPackageLoaded(unsigned int packageId);
    void OnAssetReloaded(AssetHandle* pHandle);

    const AssetHandleList& GetStageList(Renderer::RenderStage stage) const { return m_AssetList[stage]; }

private:
    AssetHandleList m_AssetList[Renderer::RenderStage_Count];
    int             m_Subscribed;
};
