// The Lua host: one Lua state, the compiled chunks of the script assets kept per asset name.
#pragma once

#include "Engine/Containers/ContainerHashTable.h"
#include "Engine/Containers/HashFunctions.h"
#include "Engine/Core/Lock.h"

class AssetHandle;
class Heap;
struct lua_State;

class LuaVM
{
public:
    enum
    {
        CHUNK_NAME_SIZE = 96
    };

    static LuaVM* GetInstance();

    // One incremental collection step a frame.
    void GarbageCollect();

    // Compiles Lua source text under "<asset name>_Chunk", keeps it as the global of that name and counts
    // one reference for the handle; handles of one name share the chunk. Precompiled chunks are refused:
    // bytecode is not verified.
    bool LoadChunk(AssetHandle* pLuaAssetHandle, const char* pData, int size);
    // Drops one reference; the last one clears the global.
    void UnloadChunk(AssetHandle* pLuaAssetHandle);

    // The references held on the chunk of the handle's name; 0 when there is none.
    int GetChunkRefCount(const AssetHandle* pLuaAssetHandle);
    // 1 when the global of that name holds a compiled chunk.
    int IsChunkGlobal(const char* pGlobalName);

    static void FormatChunkName(char* pOut, int outSize, const char* pAssetName);

private:
    struct ChunkData
    {
        AssetHandle* m_pLuaAssetHandle;
        int          m_RefCount;
    };

    LuaVM();
    ~LuaVM();
    LuaVM(const LuaVM&) = delete;
    LuaVM& operator=(const LuaVM&) = delete;

    void CreateState();
    void AddChunkRef(AssetHandle* pLuaAssetHandle);
    void RemoveChunkRef(AssetHandle* pLuaAssetHandle);

    static void* Allocate(void* pUserData, void* pMemory, size_t oldSize, size_t newSize);

    Lock       m_Lock; // every use of the state and of the records
    lua_State* m_pState;
    Heap*      m_pHeap; // "Lua" when the memory map has it, else "Engine"
    // Keyed by a private copy of the asset's name, freed with its record.
    ContainerHashTable<const char*, ChunkData, StandardHash<const char*>> m_Chunks;
};
