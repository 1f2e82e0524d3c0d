/*
 * Streams a sector's packages into one of two heaps and shows, hides or drops everything on that
 * heap together. Load picks a slot and requests the packages one after another; OnPackageLoaded
 * gathers their scene assets, Show hands these to the scene manager, and OnSceneAssetAdded reports
 * the sector loaded once the last has arrived. The static slot table and primary index are shared
 * by all sectors and decide which one a new load replaces. The load cookie and the pending list
 * tell which stage a sector is in, so they must be cleared whenever a load ends or is dropped.
 */
#include "Engine/Entities/SectorEntity.h"

#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Core/StringUtil.h"
#include "Engine/Data/AssetHandle.h"
#include "Engine/Data/Database.h"
#include "Engine/Entities/EntityChannel.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/GameEntity.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Framework/Engine.h"
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Memory/MemoryManager.h"

#include <string.h>

DEFINE_ENTITY_TYPE(SectorEntity, "SectorEntity", Entity, "VX.Data.Level.SectorEntityData")

EntityHandle* SectorEntity::m_spSectorEntities[SectorEntity::NUM_SLOTS] = {nullptr, nullptr};
// Index of the primary slot, or -1 for none. It may name an empty slot, because hiding a sector
// moves it to the other slot without looking whether anyone is there.
int           SectorEntity::m_sPrimarySectorIndex = -1;

SectorEntityChannel::SectorEntityChannel()
    : TEntityTypeChannel<SectorEntityChannel>(TEntityTypeChannel<EntityChannel>::Instance())
{
    if (m_pChannel == nullptr)
        return;
    // The first three events are requests, answered by the handlers bound in Register; the rest
    // are reports queued by the sector itself. Each carries the handle of the sector concerned,
    // and the names must match those used there letter for letter.
    m_pChannel->RegisterEvent<EntityHandle*>("Load");
    m_pChannel->RegisterEvent<EntityHandle*>("CancelLoad");
    m_pChannel->RegisterEvent<EntityHandle*>("Unload");
    m_pChannel->RegisterEvent<EntityHandle*>("SectorLoading");
    m_pChannel->RegisterEvent<EntityHandle*>("SectorPreLoaded");
    m_pChannel->RegisterEvent<EntityHandle*>("SectorLoaded");
    m_pChannel->RegisterEvent<EntityHandle*>("SectorLoadCancelled");
    m_pChannel->RegisterEvent<EntityHandle*>("SectorLoadBlockRequest");
}

SectorEntity::SectorEntity()
    : m_SectorIndex(-1), m_DatabaseName(), m_PackageNames(), m_NumPackages(0), m_LoadPackageIndex(0),
      m_LoadCookie(0), m_BlockRequested(0), m_MaxTimePerTick(0.0f)
{
}

SectorEntity::~SectorEntity()
{
}

void SectorEntity::Register()
{
    Type.Register();
    // The handlers are bound once per run: the type channel outlives an engine restart.
    static bool s_Bound = false;
    // When the channel is missing the flag stays unset, so a later call can still bind the
    // handlers.
    EventSystem::Channel* pChannel = TEntityTypeChannel<SectorEntityChannel>::Instance()->GetChannel();
    if (pChannel == nullptr || s_Bound)
        return;
    s_Bound = true;
    pChannel->AddHandler("Load", &SectorEntity::OnLoad);
    pChannel->AddHandler("CancelLoad", &SectorEntity::OnCancelLoad);
    pChannel->AddHandler("Unload", &SectorEntity::OnUnload);
}

EntityTypeChannel* SectorEntity::GetEntityTypeChannel()
{
    return TEntityTypeChannel<SectorEntityChannel>::Instance();
}

EntityDesc* SectorEntity::GetLoadingDesc()
{
    VXSetMemoryInfo(__FILE__, __LINE__);
    return new SectorEntityDesc;
}

void SectorEntity::Initialize(const EntityDesc* pEntityDesc)
{
    Entity::Initialize(pEntityDesc);
    m_SectorIndex = -1;
    m_DatabaseName[0] = '\0';
    m_PackageNames[0][0] = '\0';
    m_PackageNames[1][0] = '\0';
    m_NumPackages = 0;
    m_LoadPackageIndex = 0;
    m_LoadCookie = 0;
    m_BlockRequested = 0;
    m_MaxTimePerTick = 0.0f;
    m_SceneAssetsPending.Init(4, -1, 2147483647);

    Database* pDatabase = Core::GetDatabase();
    if (pDatabase != nullptr && pDatabase->GetChannel() != nullptr)
    {
        // Each initialized sector listens to the same database and scene channels, so the
        // callbacks get news of other sectors' packages and assets too. They sort out their own by
        // cookie and by pending list. UnInitialize has to remove exactly these three handlers, or
        // the channels would call into a sector that is gone.
        pDatabase->GetChannel()->AddHandler("PackageLoaded", this, &SectorEntity::OnPackageLoaded);
        pDatabase->GetChannel()->AddHandler("PackageCancelled", this, &SectorEntity::OnPackageCancelled);
    }
    EventSystem::Channel* pScene = SceneManager::Instance()->GetChannel();
    if (pScene != nullptr)
        pScene->AddHandler("SceneAssetAdded", this, &SectorEntity::OnSceneAssetAdded);
}

void SectorEntity::UnInitialize()
{
    Database* pDatabase = Core::GetDatabase();
    if (pDatabase != nullptr && pDatabase->GetChannel() != nullptr)
    {
        pDatabase->GetChannel()->RemoveHandler("PackageLoaded", this, &SectorEntity::OnPackageLoaded);
        pDatabase->GetChannel()->RemoveHandler("PackageCancelled", this, &SectorEntity::OnPackageCancelled);
    }
    EventSystem::Channel* pScene = SceneManager::Instance()->GetChannel();
    if (pScene != nullptr)
        pScene->RemoveHandler("SceneAssetAdded", this, &SectorEntity::OnSceneAssetAdded);

    // The slot is given up only if it still holds this sector. Load can empty a slot and hand it
    // to another sector, whose entry must not be wiped here.
    if (m_SectorIndex >= 0 && m_SectorIndex < NUM_SLOTS && m_spSectorEntities[m_SectorIndex] == GetOwnHandle())
    {
        if (m_sPrimarySectorIndex == m_SectorIndex)
            m_sPrimarySectorIndex = -1;
        m_spSectorEntities[m_SectorIndex] = nullptr;
    }
    m_SectorIndex = -1;
    Entity::UnInitialize();
}

EntityHandle* SectorEntity::GetOwnHandle()
{
    return SceneAsset::GetEntityHandle(m_EntityID);
}

void SectorEntity::QueueEvent(const char* pEvent)
{
    if (m_pChannel != nullptr)
        m_pChannel->Queue(pEvent, GetOwnHandle());
}

void SectorEntity::PrintStatus(const char* pWhat)
{
    Engine* pEngine = Core::GetEngine();
    StatusPrintf(SU_Engine, SI_CriticalInfo, "Sector (%s)[%.2f] - %s\n", m_Name,
                 pEngine != nullptr ? pEngine->GetTimestamp() : 0.0f, pWhat);
}

void SectorEntity::Load(float maxTimePerTick)
{
    GameEntity* pGame = GameEntity::Instance();
    Database*   pDatabase = Core::GetDatabase();
    if (pGame == nullptr || pDatabase == nullptr)
        return;
    const char* pDatabaseName = pGame->GetLevelDatabaseName();
    if (pDatabaseName == nullptr)
        return;
    char names[MAX_PACKAGES][NAME_SIZE];
    // For a sector named Harbor in chapter 3 the names are Harbor and Harbor_Chapter3. The plain
    // package is required, and without it nothing is loaded; the chapter package is optional and
    // comes second.
    VXCopy(names[0], m_Name, NAME_SIZE);
    VXFormat(names[1], NAME_SIZE, "%s_Chapter%d", m_Name, pGame->GetLevelChapter());
    if (!pDatabase->DoesPackageExist(pDatabaseName, names[0]))
        return;
    const char* pNames[MAX_PACKAGES] = {names[0], names[1]};
    int         count = pDatabase->DoesPackageExist(pDatabaseName, names[1]) ? 2 : 1;
    Load(pDatabaseName, pNames, count, maxTimePerTick);
}

void SectorEntity::Load(const char* pDatabaseName, const char* const* pPackageNames, int numPackages,
                        float maxTimePerTick)
{
    // A sector that already holds a slot ignores the call; it has to be unloaded before it can
    // load again.
    if (m_SectorIndex == 0 || m_SectorIndex == 1)
        return;

    int noPrimary = m_sPrimarySectorIndex == -1;
    // Without a primary the new sector takes slot 0 and becomes primary. With one it takes the
    // other slot, so primary 0 gives slot 1 and primary 1 gives slot 0, and the primary sector is
    // never the one replaced.
    int slot = noPrimary ? 0 : 1 - m_sPrimarySectorIndex;
    if (m_spSectorEntities[slot] != nullptr)
    {
        Entity* pOther = m_spSectorEntities[slot]->GetEntity();
        // The old sector's Unload runs while the table still names it, because Unload does nothing
        // for a sector that is not in its slot.
        if (pOther != nullptr && pOther->IsTypeOf(SectorEntity::Type.Id))
            static_cast<SectorEntity*>(pOther)->Unload();
        // A sector that went away without unloading leaves nothing to unload.
        m_spSectorEntities[slot] = nullptr;
    }
    // Set after the eviction: unloading a sector that held slot 0 must not leave the new one
    // without a primary, or the next load would evict it although slot 1 is free.
    if (noPrimary)
        m_sPrimarySectorIndex = 0;

    m_spSectorEntities[slot] = GetOwnHandle();
    // Must be set before RequestPackage, because the heap name is derived from it: 0 gives SectorA
    // and any other value, -1 included, gives SectorB.
    m_SectorIndex = slot;

    VXCopy(m_DatabaseName, pDatabaseName != nullptr ? pDatabaseName : "", NAME_SIZE);
    m_NumPackages = 0;
    for (int i = 0; i < numPackages; ++i)
    {
        // Surplus packages are reported and left out; the first two still load.
        if (i >= MAX_PACKAGES)
        {
            VX_ASSERT(FALSE, "Attempting to load more than 2 packages in SectorEntity %s", m_Name);
            break;
        }
        VXCopy(m_PackageNames[i], pPackageNames[i] != nullptr ? pPackageNames[i] : "", NAME_SIZE);
        ++m_NumPackages;
    }

    m_MaxTimePerTick = maxTimePerTick;
    // The base version on purpose: this class's own Show(0) would also move the primary index to
    // the other slot when called on a visible sector.
    Entity::Show(0);
    m_LoadPackageIndex = 0;
    RequestPackage();
    QueueEvent("SectorLoading");
    PrintStatus("Loading");
}

// Starts one package and keeps the returned id as the cookie. The cookie is zeroed first, so when
// there is no database or no package left the sector counts as not loading.
void SectorEntity::RequestPackage()
{
    Database* pDatabase = Core::GetDatabase();
    m_LoadCookie = 0;
    if (pDatabase == nullptr || m_LoadPackageIndex >= m_NumPackages)
        return;
    m_LoadCookie = pDatabase->LoadPackage(m_DatabaseName, m_PackageNames[m_LoadPackageIndex], GetSectorHeapName(), 0,
                                          m_MaxTimePerTick);
}

void SectorEntity::OnPackageLoaded(unsigned int id)
{
    // Ids of other sectors' packages end here. An idle sector has cookie 0, so an id of 0 must be
    // turned away separately or it would match.
    if (id == 0 || id != m_LoadCookie)
        return;
    Database* pDatabase = Core::GetDatabase();
    DatabaseDBStruct::PackageDesc* pDesc = pDatabase != nullptr ? pDatabase->GetPackageDesc(id) : nullptr;
    if (pDesc != nullptr)
    {
        AllocationScope scope("Engine", "SectorEntity");
        // Only scene assets are waited for; other assets in the package are not tracked here. The
        // list grows across both packages, so it is complete only after the last one.
        for (unsigned int i = 0; i < pDesc->m_Package.m_NumAssets; ++i)
        {
            AssetHandle* pHandle = pDesc->m_Package.m_pAssets[i].m_pAssetHandle;
            if (pHandle != nullptr && pHandle->GetType() == SceneAsset::Type.Id)
                m_SceneAssetsPending.Add(pHandle);
        }
    }

    ++m_LoadPackageIndex;
    // With two packages the first arrival makes the index 1 and requests the second; the second
    // makes it 2 and falls through to the end of the load.
    if (m_LoadPackageIndex < m_NumPackages)
    {
        RequestPackage();
        return;
    }

    m_LoadPackageIndex = 0;
    m_LoadCookie = 0;
    // No scene asset means no OnSceneAssetAdded will follow for this sector, so the load is
    // reported finished right here.
    if (m_SceneAssetsPending.GetSize() == 0)
    {
        m_BlockRequested = 0;
        QueueEvent("SectorLoaded");
        PrintStatus("Loaded");
        return;
    }
    QueueEvent("SectorPreLoaded");
    PrintStatus("Preloaded");
    // Someone asked for the sector while it was loading. The cookie is already 0 at this point, so
    // this second Show gets past the loading branch and hands over the scene assets.
    if (m_BlockRequested)
        Show(1);
}

void SectorEntity::OnPackageCancelled(unsigned int)
{
}

// Showing can take several rounds. During a package load it only notes the request, with scene
// assets pending it passes them to the scene manager, and only with both done does it unhide the
// entities. Calls that would not change visibility, or that come from a sector without its slot,
// are ignored.
void SectorEntity::Show(int show)
{
    if ((show != 0) == (IsVisible() != 0))
        return;
    if (m_SectorIndex < 0 || m_SectorIndex >= NUM_SLOTS || m_spSectorEntities[m_SectorIndex] != GetOwnHandle())
        return;

    if (show)
    {
        if (m_LoadCookie != 0)
        {
            if (!m_BlockRequested)
            {
                // The flag lets the block event go out once per load, however often Show(1) is
                // called before the sector is ready.
                m_BlockRequested = 1;
                QueueEvent("SectorLoadBlockRequest");
                PrintStatus("Block Requested");
            }
            return;
        }
        if (m_SceneAssetsPending.GetSize() > 0)
        {
            for (int i = 0; i < m_SceneAssetsPending.GetSize(); ++i)
                SceneManager::Instance()->AddSceneAsset(m_SceneAssetsPending.Get(i), 0);
            if (!m_BlockRequested)
            {
                m_BlockRequested = 1;
                QueueEvent("SectorLoadBlockRequest");
                PrintStatus("Block Requested");
            }
            return;
        }
    }
    else
    {
        // After slot 0 is hidden the primary index is 1, so the next Load picks slot 0 and
        // replaces the hidden sector, not the other one.
        m_sPrimarySectorIndex = m_SectorIndex == 0 ? 1 : 0;
        if (m_LoadCookie != 0 || m_SceneAssetsPending.GetSize() > 0)
            return;
    }

    Heap* pHeap = MemoryManager::Instance()->GetHeap(GetSectorHeapName());
    if (pHeap != nullptr)
    {
        // No list of the sector's entities is kept: an entity belongs to the sector if it was
        // allocated on its heap. With show set, hide is 0 and the same loop undoes both the hiding
        // and the pause.
        char          heapID = pHeap->GetHeapID();
        int           hide = show ? 0 : 1;
        SceneManager* pScene = SceneManager::Instance();
        for (int i = 0; i < pScene->GetNumEntities(); ++i)
        {
            EntityHandle* pHandle = pScene->GetEntityByIndex(i);
            Entity*       pEntity = pHandle != nullptr ? pHandle->GetEntity() : nullptr;
            if (pEntity == nullptr || pEntity->GetHeapID() != heapID)
                continue;
            pEntity->ForceHide(hide);
            pEntity->Pause(hide);
        }
    }
    Entity::Show(show);
}

void SectorEntity::OnSceneAssetAdded(AssetHandle* pAssetHandle)
{
    // An asset not on this sector's list gives a negative index. Each arrival takes one entry off;
    // with three pending, the third completes the load.
    int index = m_SceneAssetsPending.GetIndex(pAssetHandle);
    if (index < 0)
        return;
    m_SceneAssetsPending.Remove(index);
    if (m_SceneAssetsPending.GetSize() != 0)
        return;
    m_BlockRequested = 0;
    // Calls the base directly, so only the sector entity's own visibility changes and the walk
    // over the heap's entities is not made.
    Entity::Show(1);
    QueueEvent("SectorLoaded");
    PrintStatus("Loaded");
}

// Does nothing unless the sector holds its slot, so a repeated call is harmless. The order
// matters: packages go first while their names are known, then the heap, and the slot index last
// because the heap name depends on it.
void SectorEntity::Unload()
{
    if (m_SectorIndex < 0 || m_SectorIndex >= NUM_SLOTS || m_spSectorEntities[m_SectorIndex] != GetOwnHandle())
        return;

    Database* pDatabase = Core::GetDatabase();
    if (pDatabase != nullptr)
    {
        // Counts down, so packages go in reverse order of loading: with two, index 1 and then 0.
        for (int i = m_NumPackages; i-- > 0;)
            pDatabase->UnloadPackage(m_DatabaseName, m_PackageNames[i]);
    }
    m_DatabaseName[0] = '\0';
    m_PackageNames[0][0] = '\0';
    m_PackageNames[1][0] = '\0';
    m_NumPackages = 0;
    m_LoadPackageIndex = 0;
    // With the cookie at 0, a late report for a package of the dropped load no longer matches and
    // is ignored.
    m_LoadCookie = 0;
    // A block asked for during a load that went away must not show the sector's next load by itself.
    m_BlockRequested = 0;
    m_SceneAssetsPending.Clear();

    Heap* pHeap = MemoryManager::Instance()->GetHeap(GetSectorHeapName());
    if (pHeap != nullptr)
    {
        // The loader must be off the heap before the reset below, or it could go on writing into
        // memory that has been given back.
        if (pDatabase != nullptr)
            pDatabase->WaitForLoaderToLeaveHeap(pHeap->GetHeapID());
        // An entity the scene would not let go of (a frame was being drawn) still lives on the heap:
        // resetting it would free the entity under the scene.
        int           kept = 0;
        SceneManager* pScene = SceneManager::Instance();
        for (int i = 0; i < pScene->GetNumEntities(); ++i)
        {
            EntityHandle* pHandle = pScene->GetEntityByIndex(i);
            Entity*       pEntity = pHandle != nullptr ? pHandle->GetEntity() : nullptr;
            if (pEntity != nullptr && pEntity->GetHeapID() == pHeap->GetHeapID())
                ++kept;
        }
        if (kept == 0)
            MemoryManager::Instance()->ResetHeap(pHeap);
        else
            StatusPrintf(SU_Engine, SI_Error,
                         "Sector (%s) - %d entities on heap %s are still in the scene; the heap is not reset.\n", m_Name,
                         kept, pHeap->GetName());
    }

    // The primary index is cleared only if it named this slot; unloading the secondary sector
    // leaves the primary one as it was.
    if (m_sPrimarySectorIndex == m_SectorIndex)
        m_sPrimarySectorIndex = -1;
    m_spSectorEntities[m_SectorIndex] = nullptr;
    m_SectorIndex = -1;
    PrintStatus("Unloaded");
}

EntityHandle* SectorEntity::GetPrimarySector()
{
    // Null when there is no primary, and also when the index names an empty slot; callers must
    // handle both.
    return m_sPrimarySectorIndex == -1 ? nullptr : m_spSectorEntities[m_sPrimarySectorIndex];
}

EntityHandle* SectorEntity::GetSecondarySector()
{
    return m_sPrimarySectorIndex == -1 ? nullptr : m_spSectorEntities[1 - m_sPrimarySectorIndex];
}

void SectorEntity::TogglePrimarySector(EntityHandle* pSectorHandle)
{
    // The null test comes first because an empty slot is null too, and a null handle would
    // otherwise match it and be made primary.
    if (pSectorHandle != nullptr && m_spSectorEntities[0] == pSectorHandle)
    {
        m_sPrimarySectorIndex = 0;
        return;
    }
    if (pSectorHandle != nullptr && m_spSectorEntities[1] == pSectorHandle)
    {
        m_sPrimarySectorIndex = 1;
        return;
    }
    Entity* pEntity = pSectorHandle != nullptr ? pSectorHandle->GetEntity() : nullptr;
    VX_ASSERT(FALSE, "Sector %s was not loaded, so it cannot be set as the Primary Sector",
              pEntity != nullptr ? pEntity->GetName() : "");
}

// The request is passed to the database's queue instead of calling Load here, so returning from
// this handler does not mean the load has begun.
void SectorEntity::OnLoad(EntityHandle* pMe)
{
    Database* pDatabase = Core::GetDatabase();
    if (pDatabase != nullptr && pMe != nullptr)
        pDatabase->QueueSectorLoad(pMe);
}

void SectorEntity::OnCancelLoad(EntityHandle* pMe)
{
    SectorEntity* pSector = ENTITY_FROM_HANDLE(pMe, SectorEntity);
    // Only a sector with a package request under way can be cancelled. One that is preloaded has
    // cookie 0 and is left alone; OnUnload takes a sector in any stage.
    if (pSector == nullptr || !pSector->IsLoading())
        return;
    pSector->PrintStatus("Load Cancelled");
    pSector->Unload();
    if (pSector->m_pChannel != nullptr)
        pSector->m_pChannel->Queue("SectorLoadCancelled", pMe);
}

void SectorEntity::OnUnload(EntityHandle* pMe)
{
    SectorEntity* pSector = ENTITY_FROM_HANDLE(pMe, SectorEntity);
    if (pSector != nullptr)
        pSector->Unload();
}
