// A copyable, non-owning pointer to a loaded asset that reports use of a null asset and casts to an
// asset class only after checking the asset's type id against the class's registrar.
#pragma once

#include "Engine/Data/Asset.h"
#include "Engine/Core/Debug.h"

#include <stddef.h>

unsigned int ProtectedAssetPtrCurrentFrame();

template <class T>
class ProtectedAssetPtr;

template <>
class ProtectedAssetPtr<Asset>
{
public:
    ProtectedAssetPtr() : m_pAsset(nullptr), m_Frame(ProtectedAssetPtrCurrentFrame()) {}
    ProtectedAssetPtr(Asset* pAsset) : m_pAsset(pAsset), m_Frame(ProtectedAssetPtrCurrentFrame()) {}

    // Replaces the asset; the frame stays that of the pointer's making.
    ProtectedAssetPtr& operator=(Asset* pAsset)
    {
        m_pAsset = pAsset;
        return *this;
    }

    operator Asset*() const { return m_pAsset; }

    Asset* operator->() const
    {
        VX_ASSERT(m_pAsset != NULL, "Trying to use null asset pointer!");
        return m_pAsset;
    }

    unsigned int GetFrame() const { return m_Frame; }

private:
    Asset*       m_pAsset;
    unsigned int m_Frame;
};

// T is an asset class with a registrar T::Type; the asset must carry exactly that type id.
template <class T>
class ProtectedAssetPtr
{
public:
    ProtectedAssetPtr(const ProtectedAssetPtr<Asset>& pAsset) : m_pAsset(nullptr), m_Frame(pAsset.GetFrame())
    {
        Asset* pBase = pAsset;
        if (pBase != nullptr && pBase->GetType() == T::Type.Id)
            m_pAsset = static_cast<T*>(pBase);
        VX_ASSERT(m_pAsset, "Invalid asset cast");
    }

    operator T*() const { return m_pAsset; }

    T* operator->() const
    {
        VX_ASSERT(m_pAsset != NULL, "Trying to use null asset pointer!");
        return m_pAsset;
    }

    unsigned int GetFrame() const { return m_Frame; }

private:
    T*           m_pAsset;
    unsigned int m_Frame;
};
