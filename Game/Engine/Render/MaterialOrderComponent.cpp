/*
 * Sorts materials into render stages from lists kept in the level's data. Initialize fills one
 * list per custom stage and subscribes to the database channel; from then on a loaded package or a
 * reloaded material triggers SetRenderStages, which walks the material handles and writes a stage
 * and sort position into each loaded material. Models read both values when they queue their
 * surfaces. Uninitialize drops the subscription and also runs from the destructor.
 */
#include "Engine/Render/MaterialOrderComponent.h"

#include "Engine/Core/Core.h"
#include "Engine/Core/Profiler.h"
#include "Engine/Data/AssetHandle.h"
#include "Engine/Data/Database.h"
#include "Engine/Data/IXMLReader.h"
#include "Engine/Data/ObjectUtil.h"
#include "Engine/Events/EventSystem.h"
#include "Engine/Render/MaterialAsset.h"

namespace
{
struct StageKey
{
    const char*           key;
    Renderer::RenderStage stage;
};
// Only these five keys are read from the level, so no other stage's list is filled here.
const StageKey kStages[] = {{"Custom1", Renderer::RenderStage_Custom1},
                            {"Custom2", Renderer::RenderStage_Custom2},
                            {"Custom3", Renderer::RenderStage_Custom3},
                            {"Custom4", Renderer::RenderStage_Custom4},
                            {"Custom5", Renderer::RenderStage_Custom5}};
} // namespace

MaterialOrderComponent::MaterialOrderComponent() : m_Subscribed(0) {}

MaterialOrderComponent::~MaterialOrderComponent()
{
    Uninitialize();
}

void MaterialOrderComponent::Initialize(IXMLReader* pReader)
{
    // The reader's current tag is moved to the object below and put back at the end, so the caller
    // goes on reading where it was.
    void* pSaved = pReader->GetCurrentTag();
    void* pObject = ObjectUtil::GetObjectTag(pReader, "MaterialOrder", "VX.Data.Level.MaterialOrderData", 0);
    if (pObject != nullptr)
    {
        pReader->SetCurrentTag(pObject);
        for (const StageKey& s : kStages)
            ObjectUtil::GetAssetHandleList(pReader, s.key, &m_AssetList[s.stage], 0);
    }
    // This happens even when the level has no such object: with empty lists the pass still gives
    // materials their default stages. The flag keeps a second call from adding the handlers twice.
    Database* pDatabase = Core::GetDatabase();
    if (pDatabase != nullptr && pDatabase->GetChannel() != nullptr && !m_Subscribed)
    {
        pDatabase->GetChannel()->AddHandler("PackageLoaded", this, &MaterialOrderComponent::OnPackageLoaded);
        pDatabase->GetChannel()->AddHandler("AssetReloaded", this, &MaterialOrderComponent::OnAssetReloaded);
        m_Subscribed = 1;
    }
    pReader->SetCurrentTag(pSaved);
}

void MaterialOrderComponent::Uninitialize()
{
    Database* pDatabase = Core::GetDatabase();
    if (m_Subscribed && pDatabase != nullptr && pDatabase->GetChannel() != nullptr)
    {
        pDatabase->GetChannel()->RemoveHandler("PackageLoaded", this, &MaterialOrderComponent::OnPackageLoaded);
        pDatabase->GetChannel()->RemoveHandler("AssetReloaded", this, &MaterialOrderComponent::OnAssetReloaded);
    }
    // Cleared even if the database has already gone, so a repeated call does nothing.
    m_Subscribed = 0;
}

void MaterialOrderComponent::SetRenderStages()
{
    Database* pDatabase = Core::GetDatabase();
    if (pDatabase == nullptr)
        return;
    ProfilerTimer_Scope timer("Reorder Materials");
    pDatabase->ResetAssetHandleEnum(MaterialAsset::Type.Id);
    AssetHandle* pHandle = nullptr;
    while (pDatabase->EnumNextAssetHandle(MaterialAsset::Type.Id, &pHandle))
    {
        // A handle whose asset is not loaded is passed over; the pass after a later package load
        // picks it up.
        MaterialAsset* pMaterial = pHandle != nullptr ? static_cast<MaterialAsset*>(pHandle->GetAssetPointer()) : nullptr;
        if (pMaterial == nullptr)
            continue;
        int placed = 0;
        // The search stops at the first stage that lists the material, so one named under both
        // Custom1 and Custom2 goes to whichever stage has the lower enum value.
        for (int s = 0; s < Renderer::RenderStage_Count && !placed; ++s)
        {
            int index = 0;
            if (m_AssetList[s].Contains(pHandle->GetName(), MaterialAsset::Type.Id, index))
            {
                pMaterial->SetRenderOrder((Renderer::RenderStage)s, (float)index);
                placed = 1;
            }
        }
        // The position 0 has no effect on model surfaces here, because Model::SetupRenderEvent
        // sorts these two stages by depth.
        if (!placed)
            pMaterial->SetRenderOrder(pMaterial->IsSemiTransparent() ? Renderer::RenderStage_Transparency
                                                                     : Renderer::RenderStage_Opaque,
                                      0.0f);
    }
}

// The package id is not used: every loaded material is placed again.
void MaterialOrderComponent::OnPackageLoaded(unsigned int packageId)
{
    SetRenderStages();
}

void MaterialOrderComponent::OnAssetReloaded(AssetHandle* pHandle)
{
    if (pHandle != nullptr && pHandle->GetType() == MaterialAsset::Type.Id)
        SetRenderStages();
}
