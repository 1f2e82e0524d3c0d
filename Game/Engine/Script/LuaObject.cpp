#include "Engine/Script/LuaObject.h"

#include "Engine/Core/Debug.h"
#include "Engine/Data/AssetHandle.h"
#include "Engine/Script/LuaVM.h"

#include <stdio.h>
#include <string.h>

unsigned int LuaObject::m_NextID = 1;

LuaObject::LuaObject(AssetHandle* pLuaAssetHandle)
    : m_pLuaAssetHandle(pLuaAssetHandle), m_ID(m_NextID++), m_Created(0), m_ClassWasMissing(0)
{
    m_Name[0] = '\0';
    LuaVM::ResetCallCache(&m_CallCache);
    VX_ASSERT(pLuaAssetHandle != nullptr, "pLuaAssetHandle must be non-null");
    if (pLuaAssetHandle == nullptr)
        return;
    int length = snprintf(m_Name, sizeof(m_Name), "%s_%u", GetClassName(), m_ID);
    VX_ASSERT(length >= 0 && length < (int)sizeof(m_Name) - 2, "LuaObject::LuaObject() - object name is too long.");

    LuaVM* pVM = LuaVM::GetInstance();
    pVM->ExecuteLuaAsset(pLuaAssetHandle);
    // Made through the interpreter's own calls: names from data are never spliced into Lua text.
    m_Created = pVM->CreateObjectInstance(GetClassName(), m_Name) ? 1 : 0;
    m_ClassWasMissing = !m_Created && !pVM->IsClassDefined(GetClassName());
    pVM->AddChunkRef(pLuaAssetHandle);
    pVM->GarbageCollect();
}

int LuaObject::EnsureCreated()
{
    // A class whose constructor failed is not tried again: each try would report again.
    if (m_Created || m_pLuaAssetHandle == nullptr || !m_ClassWasMissing)
        return m_Created;
    LuaVM* pVM = LuaVM::GetInstance();
    if (!pVM->IsClassDefined(GetClassName()))
        return 0;
    m_ClassWasMissing = 0;
    m_Created = pVM->CreateObjectInstance(GetClassName(), m_Name) ? 1 : 0;
    return m_Created;
}

LuaObject::~LuaObject()
{
    if (m_pLuaAssetHandle == nullptr)
        return;
    LuaVM* pVM = LuaVM::GetInstance();
    // A handler left behind would call a freed object on the next delivery.
    pVM->RemoveObjectHandlers(this);
    pVM->ReleaseCallCache(this);
    pVM->ClearGlobal(m_Name);
    pVM->RemoveChunkRef(m_pLuaAssetHandle);
}

const char* LuaObject::GetClassName() const
{
    return m_pLuaAssetHandle != nullptr ? m_pLuaAssetHandle->GetName() : "";
}
