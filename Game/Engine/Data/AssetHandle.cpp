/*
 * Keeps a handle's name terminated within its fixed array, and asserts when a null asset is
 * fetched or a zero reference count is lowered.
 */
#include "Engine/Data/AssetHandle.h"

#include "Engine/Core/Debug.h"

#include <string.h>

AssetHandle::AssetHandle() : m_pAsset(nullptr), m_Type(0), m_RefCount(0)
{
    m_Name[0] = '\0';
}

void AssetHandle::SetName(const char* pName)
{
    VX_ASSERT(pName != NULL, "The name must be valid");
    if (pName == nullptr)
    {
        m_Name[0] = '\0';
        return;
    }
    VX_ASSERT(strlen(pName) < MAX_ASSET_NAME_LENGTH, "Asset names must be less than %d characters",
              (int)MAX_ASSET_NAME_LENGTH);
    // Takes at most 63 characters, which leaves the last of the 64 bytes for the terminator; a
    // longer name is cut.
    size_t length = strnlen(pName, MAX_ASSET_NAME_LENGTH - 1);
    memcpy(m_Name, pName, length);
    m_Name[length] = '\0';
}

ProtectedAssetPtr<Asset> AssetHandle::GetAsset() const
{
    if (m_pAsset == nullptr)
        VX_ASSERT(FALSE, "Asset is NULL for handle: %s.%s", m_Name, AssetTypeName(m_Type).Get());
    return ProtectedAssetPtr<Asset>(m_pAsset);
}

void AssetHandle::DecrementRefCount()
{
    VX_ASSERT(m_RefCount > 0, "Refcount is already 0.");
    --m_RefCount;
}
