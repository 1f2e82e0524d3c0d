// One streamed sector of a level: the package (or two) of the level's database that hold its scenes,
// loaded into one of two sector heaps, shown and hidden as a whole and thrown away with its heap.
// At most two sectors hold slots; one of them is the primary one, and a new load replaces the other.
#pragma once

#include "Engine/Containers/ContainerList.h"
#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityDesc.h"
#include "Engine/Entities/EntityTypeChannel.h"

class AssetHandle;

class SectorEntityChannel : public TEntityTypeChannel<SectorEntityChannel>
{
public:
    static const char* GetName() { return "SectorEntityChannel"; }
    SectorEntityChannel();
};

class SectorEntityDesc : public EntityDesc
{
};

class SectorEntity : public Entity
{
    DECLARE_ENTITY_TYPE(SectorEntity)

public:
    enum { NUM_SLOTS = 2, NAME_SIZE = 64, MAX_PACKAGES = 2 };

    SectorEntity();
    ~SectorEntity() override;

    static void Register();

    void               Initialize(const EntityDesc* pEntityDesc) override;
    // Leaves the slot without unloading or cancelling anything.
    void               UnInitialize() override;
    EntityTypeChannel* GetEntityTypeChannel() override;
    void               Show(int show) override;
    EntityDesc*        GetLoadingDesc() override;

    // The packages "<name>" and, when the level database has it, "<name>_Chapter<n>".
    void Load(float maxTimePerTick);
    void Load(const char* pDatabaseName, const char* const* pPackageNames, int numPackages, float maxTimePerTick);
    void Unload();

    int         IsLoading() const { return m_LoadCookie != 0 ? 1 : 0; }
    int         IsPreloaded() const { return m_LoadCookie == 0 && m_SceneAssetsPending.GetSize() > 0 ? 1 : 0; }
    const char* GetSectorHeapName() const { return m_SectorIndex == 0 ? "SectorA" : "SectorB"; }
    int         GetSectorIndex() const { return m_SectorIndex; }
    int         GetNumPackages() const { return m_NumPackages; }
    const char* GetPackageName(int index) const { return index >= 0 && index < m_NumPackages ? m_PackageNames[index] : ""; }
    int         IsBlockRequested() const { return m_BlockRequested; }

    static EntityHandle* GetPrimarySector();
    static EntityHandle* GetSecondarySector();
    static void          TogglePrimarySector(EntityHandle* pSectorHandle);
    static int           GetPrimarySectorIndex() { return m_sPrimarySectorIndex; }
    static EntityHandle* GetSectorInSlot(int slot) { return slot >= 0 && slot < NUM_SLOTS ? m_spSectorEntities[slot] : nullptr; }

    static void OnLoad(EntityHandle* pMe);
    static void OnCancelLoad(EntityHandle* pMe);
    static void OnUnload(EntityHandle* pMe);

    void OnPackageLoaded(unsigned int id);
    void OnPackageCancelled(unsigned int id);
    void OnSceneAssetAdded(AssetHandle* pAssetHandle);

private:
    EntityHandle* GetOwnHandle();
    void          RequestPackage();
    void          QueueEvent(const char* pEvent);
    void          PrintStatus(const char* pWhat);

    ContainerList<AssetHandle*> m_SceneAssetsPending;
    int                         m_SectorIndex;
    char                        m_DatabaseName[NAME_SIZE];
    char                        m_PackageNames[MAX_PACKAGES][NAME_SIZE];
    int                         m_NumPackages;
    int                         m_LoadPackageIndex;
    unsigned int                m_LoadCookie;
    int                         m_BlockRequested;
    float                       m_MaxTimePerTick;

    static EntityHandle* m_spSectorEntities[NUM_SLOTS];
    static int           m_sPrimarySectorIndex;
};
