// The registrar of one asset class, its static member Type: holds the class's type id and registers
// the class with the asset type registry when the game root asks it to.
#pragma once

#include "Engine/Data/AssetTypeRegistrar.h"
#include "Engine/Memory/MemoryManager.h"

#include <new>

template <class T>
class AssetTypeDefinition
{
public:
    constexpr explicit AssetTypeDefinition(long long id) : Id(id) {}

    void Register() const { g_AssetTypeRegistrar.Register(Id, &AssetTypeDefinition::Create); }

    // In the heap current for the caller; null, with no constructor run, when memory is out.
    static Asset* Create()
    {
        VXSetMemoryInfo(__FILE__, __LINE__);
        T* pAsset = new (std::nothrow) T();
        return pAsset;
    }

    long long Id;
};
