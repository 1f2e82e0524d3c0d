// The level entity that carries one visual script: it owns the parsed graph, switches it with its own
// enabled state and re-binds it when the editor reports a reloaded entity.
#pragma once

#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityDesc.h"
#include "Engine/Entities/EntityTypeChannel.h"

namespace VScript
{
class VScript;
}

class VScriptEntityChannel : public TEntityTypeChannel<VScriptEntityChannel>
{
public:
    static const char* GetName() { return "VScriptEntityChannel"; }
    VScriptEntityChannel();
};

class VScriptEntityDesc : public EntityDesc
{
public:
    VScriptEntityDesc() : m_pVScript(nullptr) {}
    ~VScriptEntityDesc() override;
    int Populate(IXMLReader* pIXMLReader) override;

    VScript::VScript* m_pVScript;
};

class VScriptEntity : public Entity
{
    DECLARE_ENTITY_TYPE(VScriptEntity)

public:
    VScriptEntity() : m_pVScript(nullptr) {}
    ~VScriptEntity() override;

    static void Register();

    void               Initialize(const EntityDesc* pEntityDesc) override;
    int                WantsPostInitialize() override { return 1; }
    void               PostInitialize(const EntityDesc* pEntityDesc) override;
    void               UnInitialize() override;
    EntityTypeChannel* GetEntityTypeChannel() override;
    void               Enable(int enable) override;
    EntityDesc*        GetLoadingDesc() override;

    VScript::VScript* GetVScript() const { return m_pVScript; }

private:
    void OnEntityReloaded(EntityHandle* pEntityHandle);

    VScript::VScript* m_pVScript;
};
