/*
 * Runs a script asset for the current entity: either the chunk alone, or the chunk and then one
 * global function by name. Execute pushes a context that carries the entity onto the LuaVM around
 * the script call and pops it afterwards.
 */
#include "Engine/Script/LuaAction.h"

#include "Engine/Data/ObjectUtil.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Script/ActionLuaContext.h"
#include "Engine/Script/LuaVM.h"

#include <new>
#include <string.h>

LuaAction::LuaAction() : m_pLuaAssetHandle(nullptr)
{
    m_FunctionName[0] = '\0';
}

void LuaAction::Initialize(IXMLReader* pIXMLReader)
{
    m_pLuaAssetHandle = ObjectUtil::GetAssetHandle(pIXMLReader, "LuaAsset", 1);
    ObjectUtil::GetString(pIXMLReader, "FunctionName", m_FunctionName, sizeof(m_FunctionName), "");
}

Action* LuaAction::Copy() const
{
    VXSetMemoryInfo("Actions", __LINE__);
    LuaAction* pCopy = new (std::nothrow) LuaAction();
    if (pCopy == nullptr)
        return nullptr;
    pCopy->m_pLuaAssetHandle = m_pLuaAssetHandle;
    // The whole buffer is copied, terminator included, so no length has to be worked out.
    memcpy(pCopy->m_FunctionName, m_FunctionName, sizeof(m_FunctionName));
    return pCopy;
}

void LuaAction::Execute()
{
    if (m_pLuaAssetHandle == nullptr)
        return;
    LuaVM*           pVM = LuaVM::GetInstance();
    // The context lives in this stack frame, so each path below must pop it before returning.
    ActionLuaContext context;
    context.SetEntityHandle(SceneManager::m_pCurrentEntityHandle);
    if (m_FunctionName[0] == '\0')
    {
        pVM->PushLuaContext(&context);
        pVM->ExecuteLuaAsset(m_pLuaAssetHandle);
        pVM->PopLuaContext();
        return;
    }
    // The chunk defines the function; only the function runs for the entity.
    pVM->ExecuteLuaAsset(m_pLuaAssetHandle);
    pVM->PushLuaContext(&context);
    pVM->ExecuteFunction(m_FunctionName, "");
    pVM->PopLuaContext();
}
