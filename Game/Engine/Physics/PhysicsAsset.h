// A physics asset ("physics"): a packfile of bodies, shapes, constraints, phantoms, ragdolls and
// skeleton mappers. Loaded content is shared by every asset of the same name (compared without
// case) and lives while any of them is loaded.
#pragma once

#include "Engine/Data/Asset.h"
#include "Engine/Data/AssetTypeDefinition.h"

class hkRootLevelContainer;
struct HavokRootContainer;

class PhysicsAsset : public Asset
{
public:
    PhysicsAsset() : m_pRootContainer(nullptr), m_pEntry(nullptr) {}
    ~PhysicsAsset() override;

    long long GetType() override { return Type.Id; }
    // 0, with nothing kept, for a file that is not a valid packfile.
    int       Load(IInputStream* pInputStream) override;
    void      Unload() override;

    // The shared content under the asset's name; after a live reload of that name, the new one.
    hkRootLevelContainer* GetRootContainer() const;

    // Loaded assets sharing the name, 0 when none; for tests and diagnostics.
    static int GetCachedRefCount(const char* pName);

    static const AssetTypeDefinition<PhysicsAsset> Type;

private:
    hkRootLevelContainer* m_pRootContainer; // the content when this asset loaded
    HavokRootContainer*   m_pEntry;         // its cache entry, held by this asset's count
};
