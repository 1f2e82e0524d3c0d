// Hosts the front end's video script: a Lua object made from it, run in a context of its own, ticked
// with the frame and handed events.
#pragma once

#include "Engine/Script/LuaContext.h"

class AssetHandle;
class LuaObject;

class QMFEVideoManager
{
public:
    QMFEVideoManager();
    ~QMFEVideoManager();

    void Initialize(AssetHandle* pScript);
    // Both do nothing while there is no script object.
    void Tick(float deltaSeconds);
    void Uninitialize();

    LuaObject* GetLuaObject() const { return m_pLuaObject; }

private:
    QMFEVideoManager(const QMFEVideoManager&) = delete;
    QMFEVideoManager& operator=(const QMFEVideoManager&) = delete;

    LuaContext m_LuaContext;
    LuaObject* m_pLuaObject;
};
