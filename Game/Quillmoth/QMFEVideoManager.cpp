/*
 * Drives one script object through creation, ticking and release. Each call into the script VM is
 * made between a push and a pop of the same member context, and the object pointer, null while
 * nothing runs, decides whether Tick and Uninitialize have work to do.
 */
#include "Quillmoth/QMFEVideoManager.h"

#include "Engine/Core/Debug.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Script/LuaObject.h"
#include "Engine/Script/LuaVM.h"

QMFEVideoManager::QMFEVideoManager() : m_pLuaObject(nullptr)
{
}

QMFEVideoManager::~QMFEVideoManager()
{
    m_pLuaObject = nullptr;
}

void QMFEVideoManager::Initialize(AssetHandle* pScript)
{
    VX_ASSERT(NULL == m_pLuaObject, "QMGame_FrontEndVideoManager::Initialize - LuaObject already created");
    // A second start without an end releases the first object: its handler must not outlive it.
    if (m_pLuaObject != nullptr)
        Uninitialize();
    if (pScript == nullptr)
        return;
    VXSetMemoryInfo(__FILE__, __LINE__);
    m_pLuaObject = new LuaObject(pScript);
    LuaVM* pVM = LuaVM::GetInstance();
    pVM->PushLuaContext(&m_LuaContext);
    pVM->ExecuteLuaObject(m_pLuaObject, "Initialize", "");
    // Registered after the script's own Initialize has run, so OnEvent gets nothing through this
    // registration before that setup is done.
    pVM->RegisterEventHandler(m_pLuaObject, "OnEvent");
    pVM->PopLuaContext();
}

void QMFEVideoManager::Tick(float deltaSeconds)
{
    if (m_pLuaObject == nullptr)
        return;
    LuaVM* pVM = LuaVM::GetInstance();
    pVM->PushLuaContext(&m_LuaContext);
    pVM->ExecuteLuaObject(m_pLuaObject, "Tick", "d", (double)deltaSeconds);
    pVM->PopLuaContext();
}

void QMFEVideoManager::Uninitialize()
{
    if (m_pLuaObject == nullptr)
        return;
    LuaVM* pVM = LuaVM::GetInstance();
    pVM->PushLuaContext(&m_LuaContext);
    pVM->UnregisterEventHandler(m_pLuaObject, "OnEvent");
    pVM->PopLuaContext();
    delete m_pLuaObject;
    // With null here a later Tick or repeated Uninitialize returns early, and Initialize can build
    // a new object.
    m_pLuaObject = nullptr;
}
