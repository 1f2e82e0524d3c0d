#include "Engine/Script/LuaVM.h"

#include "Engine/Memory/AllocationScope.h"
#include "Engine/Data/AssetHandle.h"
#include "Engine/Core/Debug.h"
#include "Engine/Memory/MemoryManager.h"
#include "Host/Lua/Lua.h"

#include <stdio.h>
#include <string.h>

LuaVM* LuaVM::GetInstance()
{
    static LuaVM s_LuaVM;
    return &s_LuaVM;
}

LuaVM::LuaVM() : m_pState(nullptr), m_pHeap(nullptr)
{
    m_Chunks.Init(128, -1, 1.0f);
}

LuaVM::~LuaVM()
{
    const char* pKey = nullptr;
    m_Chunks.EnumReset();
    while (m_Chunks.EnumNext(&pKey, nullptr))
        VXfree(const_cast<char*>(pKey));
    m_Chunks.Clear();
    if (m_pState != nullptr)
        lua_close(m_pState);
    m_pState = nullptr;
}

void* LuaVM::Allocate(void* pUserData, void* pMemory, size_t, size_t newSize)
{
    LuaVM* pVM = static_cast<LuaVM*>(pUserData);
    if (newSize == 0)
    {
        if (pMemory != nullptr)
            VXfree(pMemory);
        return nullptr;
    }
    AllocationScope scope(pVM->m_pHeap);
    return VXrealloc(pMemory, (unsigned long)newSize, __FILE__, __LINE__);
}

void LuaVM::CreateState()
{
    m_pHeap = MemoryManager::Instance()->GetHeap("Lua");
    // Never the heap of whatever package happens to load the first script.
    if (m_pHeap == nullptr)
        m_pHeap = MemoryManager::Instance()->GetHeap("Engine");
    if (m_pHeap == nullptr)
        m_pHeap = MemoryManager::Instance()->GetCurrentHeap();
    m_pState = lua_newstate(&LuaVM::Allocate, this);
    VX_ASSERT(m_pState != nullptr, "LuaVM - unable to create the Lua state");
    if (m_pState == nullptr)
        return;
    // The base, string, math and debug libraries only: scripts reach no files, processes or modules.
    static const lua_CFunction s_Libraries[] = {luaopen_base, luaopen_string, luaopen_math, luaopen_debug};
    for (lua_CFunction open : s_Libraries)
    {
        lua_pushcfunction(m_pState, open);
        lua_pushstring(m_pState, "");
        lua_call(m_pState, 1, 0);
    }
    lua_pushstring(m_pState, QM_BUILD_CONFIG);
    lua_setglobal(m_pState, "DEFINE_BuildConfig");
}

void LuaVM::GarbageCollect()
{
    ScopeLock lock(m_Lock);
    if (m_pState != nullptr)
        lua_gc(m_pState, LUA_GCSTEP, 0);
}

void LuaVM::FormatChunkName(char* pOut, int outSize, const char* pAssetName)
{
    snprintf(pOut, (size_t)outSize, "%s_Chunk", pAssetName);
}

void LuaVM::AddChunkRef(AssetHandle* pLuaAssetHandle)
{
    const char* pName = pLuaAssetHandle->GetName();
    ChunkData*  pData = nullptr;
    if (!m_Chunks.GetAsPointer(pName, &pData))
    {
        AllocationScope scope(m_pHeap);
        size_t          length = strlen(pName) + 1;
        char*           pKey = static_cast<char*>(VXmalloc((unsigned long)length, __FILE__, __LINE__));
        if (pKey == nullptr)
            return;
        memcpy(pKey, pName, length);
        ChunkData record = {nullptr, 0};
        m_Chunks.Add(pKey, record);
        if (!m_Chunks.GetAsPointer(pName, &pData))
            return;
    }
    pData->m_pLuaAssetHandle = pLuaAssetHandle;
    ++pData->m_RefCount;
}

void LuaVM::RemoveChunkRef(AssetHandle* pLuaAssetHandle)
{
    const char* pName = pLuaAssetHandle->GetName();
    ChunkData*  pData = nullptr;
    if (!m_Chunks.GetAsPointer(pName, &pData))
        return;
    VX_ASSERT(pData->m_RefCount > 0, "RefCount is already zero!\nAttempting to Remove Chunck Ref for: %s", pName);
    if (--pData->m_RefCount > 0)
        return;
    if (m_pState != nullptr)
    {
        char chunkName[CHUNK_NAME_SIZE];
        FormatChunkName(chunkName, sizeof(chunkName), pName);
        lua_pushnil(m_pState);
        lua_setglobal(m_pState, chunkName);
    }
    const char* pKey = nullptr;
    if (m_Chunks.Remove(pName, &pKey, nullptr))
        VXfree(const_cast<char*>(pKey));
}

bool LuaVM::LoadChunk(AssetHandle* pLuaAssetHandle, const char* pData, int size)
{
    ScopeLock lock(m_Lock);
    const char* pName = pLuaAssetHandle->GetName();
    if (pName[0] == '\0')
    {
        StatusPrintf(SU_Engine, SI_Warning, "LuaVM::LoadChunk('') - Unable to load a chunk with no name.\n");
        return false;
    }
    if (m_pState == nullptr)
        CreateState();
    if (m_pState == nullptr || size < 0 || (pData == nullptr && size > 0))
        return false;

    char chunkName[CHUNK_NAME_SIZE];
    FormatChunkName(chunkName, sizeof(chunkName), pName);
    if (size >= 1 && pData[0] == LUA_SIGNATURE[0])
    {
        VX_ASSERT(FALSE, "LuaVM::LoadChunk('%s') - precompiled chunks are not accepted; ship the script's source",
                  chunkName);
        return false;
    }

    int top = lua_gettop(m_pState);
    int status = luaL_loadbuffer(m_pState, size > 0 ? pData : "", (size_t)size, chunkName);
    if (status != 0)
    {
        const char* pError = lua_tostring(m_pState, -1);
        StatusPrintf(SU_Engine, SI_Error, "LuaVM::LoadChunk('%s') - %s\n", chunkName, pError ? pError : "?");
        VX_ASSERT(0 == status, "LuaVM::LoadChunk('%s') - %s", chunkName, pError ? pError : "?");
        lua_settop(m_pState, top);
        return false;
    }
    lua_setglobal(m_pState, chunkName);
    AddChunkRef(pLuaAssetHandle);
    return true;
}

void LuaVM::UnloadChunk(AssetHandle* pLuaAssetHandle)
{
    ScopeLock lock(m_Lock);
    RemoveChunkRef(pLuaAssetHandle);
}

int LuaVM::GetChunkRefCount(const AssetHandle* pLuaAssetHandle)
{
    ScopeLock  lock(m_Lock);
    ChunkData* pData = nullptr;
    return m_Chunks.GetAsPointer(pLuaAssetHandle->GetName(), &pData) ? pData->m_RefCount : 0;
}

int LuaVM::IsChunkGlobal(const char* pGlobalName)
{
    ScopeLock lock(m_Lock);
    if (m_pState == nullptr)
        return 0;
    lua_getglobal(m_pState, pGlobalName);
    int isChunk = lua_isfunction(m_pState, -1) ? 1 : 0;
    lua_pop(m_pState, 1);
    return isChunk;
}
