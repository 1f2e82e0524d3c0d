/*
 * Reads a script from a stream into a temporary buffer and passes it to the Lua host under the
 * asset's handle. The buffer is freed before Load returns, whatever the outcome. Unload releases
 * the chunk only if this asset's own Load obtained one, which m_HasChunk records.
 */
#include "Engine/Data/LuaAsset.h"

#include "Engine/Data/AssetHandle.h"
#include "Engine/Core/Debug.h"
#include "Engine/IO/IInputStream.h"
#include "Engine/Script/LuaVM.h"
#include "Engine/Memory/MemoryManager.h"

#include <string.h>

const AssetTypeDefinition<LuaAsset> LuaAsset::Type(AssetTypeFromName("lua"));

int LuaAsset::Load(IInputStream* pInputStream)
{
    unsigned char count[4];
    if (pInputStream->Read(count, 4) != 4)
    {
        StatusPrintf(SU_Engine, SI_Warning, "LuaAsset::Load - %s: no byte count\n", GetName());
        return 0;
    }
    unsigned int size = ((unsigned int)count[0] << 24) | ((unsigned int)count[1] << 16) |
                        ((unsigned int)count[2] << 8) | (unsigned int)count[3];
    if (size > MAX_SCRIPT_SIZE)
    {
        StatusPrintf(SU_Engine, SI_Warning, "LuaAsset::Load - %s: %u bytes is not a script\n", GetName(), size);
        return 0;
    }

    // Read in steps, so the buffer never outgrows what the stream (bounded by the asset's size) delivers.
    char*        pData = nullptr;
    unsigned int got = 0;
    while (got < size)
    {
        unsigned int want = size - got < READ_STEP ? size - got : READ_STEP;
        // The result goes into a separate pointer, so if growing fails the old block is still
        // known and is freed below.
        char* pGrown = static_cast<char*>(VXrealloc(pData, got + want, __FILE__, __LINE__));
        if (pGrown == nullptr)
            break;
        pData = pGrown;
        int n = pInputStream->Read(pData + got, (int)want);
        if (n <= 0)
            n = pInputStream->GetLastNumBytesRead();
        if (n <= 0)
            break;
        got += (unsigned int)n;
        // A short read ends the loop at once, and the size check below then refuses the script.
        if ((unsigned int)n < want)
            break;
    }
    if (got != size)
    {
        StatusPrintf(SU_Engine, SI_Warning, "LuaAsset::Load - %s: %u of %u bytes\n", GetName(), got, size);
        if (pData != nullptr)
            VXfree(pData);
        return 0;
    }

    AssetHandle* pLuaAssetHandle = GetHandle();
    VX_ASSERT(pLuaAssetHandle != nullptr, "LuaAsset::Load - the asset has no handle");
    // A script that does not compile stays in the database, as its handle's version, with no chunk.
    if (pLuaAssetHandle != nullptr)
        m_HasChunk = LuaVM::GetInstance()->LoadChunk(pLuaAssetHandle, pData, (int)size) ? 1 : 0;
    // An empty script never allocated, so the host was given a null pointer with size 0 and there
    // is nothing to free.
    if (pData != nullptr)
        VXfree(pData);
    return 1;
}

// Clearing the flag makes a second call harmless to the reference count.
void LuaAsset::Unload()
{
    AssetHandle* pLuaAssetHandle = GetHandle();
    if (m_HasChunk && pLuaAssetHandle != nullptr)
        LuaVM::GetInstance()->UnloadChunk(pLuaAssetHandle);
    m_HasChunk = 0;
}
