/*
 * Parses a visual script out of level XML into a description object, then hands it to the entity
 * built from that description, so that one of them at a time is responsible for deleting it.
 * Initialize takes the graph over and gives it the entity's handle, PostInitialize applies the
 * enabled state, and UnInitialize tears it down.
 */
#include "Engine/Script/VScriptEntity.h"

#include "Engine/Data/ObjectUtil.h"
#include "Engine/DevTools/RealtimePreview.h"
#include "Engine/Entities/EntityChannel.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Script/VScript.h"

// IsTypeOf answers only for the class itself, not for its bases.
const EntityTypeDefinition<VScriptEntity> VScriptEntity::Type("VScriptEntity", "VX.Data.Level.VScriptEntityData");
unsigned int VScriptEntity::GetEntityType()
{
    return Type.Id;
}
int VScriptEntity::IsTypeOf(unsigned int type)
{
    return type == Type.Id ? 1 : 0;
}

VScriptEntityChannel::VScriptEntityChannel()
    : TEntityTypeChannel<VScriptEntityChannel>(TEntityTypeChannel<EntityChannel>::Instance())
{
}

// Finds a graph here only if no entity took it, because VScriptEntity::Initialize clears the
// pointer when it takes ownership.
VScriptEntityDesc::~VScriptEntityDesc()
{
    if (m_pVScript != nullptr)
    {
        m_pVScript->UnInitialize();
        delete m_pVScript;
    }
}

int VScriptEntityDesc::Populate(IXMLReader* pIXMLReader)
{
    if (!EntityDesc::Populate(pIXMLReader))
        return 0;
    // The reader's position is kept so that the caller continues from the same tag after the moves
    // below. An entity without a script tag is no failure: the pointer stays null and the result
    // is 1.
    void* hRemembered = pIXMLReader->GetCurrentTag();
    void* hOwn = ObjectUtil::GetBaseTag(pIXMLReader, VScriptEntity::Type.Name);
    if (hOwn != nullptr)
        pIXMLReader->SetCurrentTag(hOwn);
    void* hScript = ObjectUtil::GetObjectTag(pIXMLReader, "VScript", 0);
    if (hScript != nullptr)
    {
        pIXMLReader->SetCurrentTag(hScript);
        VScript::VScript::InitializeSystem();
        m_pVScript = new VScript::VScript();
        m_pVScript->Initialize(pIXMLReader);
    }
    pIXMLReader->SetCurrentTag(hRemembered);
    return 1;
}

VScriptEntity::~VScriptEntity()
{
    if (m_pVScript != nullptr)
    {
        m_pVScript->UnInitialize();
        delete m_pVScript;
    }
}

void VScriptEntity::Register()
{
    Type.Register();
    TEntityTypeChannel<VScriptEntityChannel>::Instance();
}

void VScriptEntity::Initialize(const EntityDesc* pEntityDesc)
{
    Entity::Initialize(pEntityDesc);
    // The cast lets ownership move out of a const description. If its pointer were not cleared,
    // both destructors would delete the same graph.
    VScriptEntityDesc* pDesc = const_cast<VScriptEntityDesc*>(static_cast<const VScriptEntityDesc*>(pEntityDesc));
    m_pVScript = pDesc->m_pVScript;
    pDesc->m_pVScript = nullptr;
    if (m_pVScript != nullptr)
        m_pVScript->SetParentHandle(SceneAsset::GetEntityHandle(GetEntityID()));
    if (RealtimePreview* pPreview = RealtimePreview::Instance())
        if (pPreview->GetChannel() != nullptr)
            pPreview->GetChannel()->AddHandler("EntityReloaded", this, &VScriptEntity::OnEntityReloaded);
}

void VScriptEntity::PostInitialize(const EntityDesc* pEntityDesc)
{
    Entity::PostInitialize(pEntityDesc);
    if (m_pVScript != nullptr)
        m_pVScript->Enable(pEntityDesc->m_Enabled == 1);
}

void VScriptEntity::UnInitialize()
{
    // The handler was registered with this object's pointer, so it is removed before the graph and
    // the base are torn down.
    if (RealtimePreview* pPreview = RealtimePreview::Instance())
        if (pPreview->GetChannel() != nullptr)
            pPreview->GetChannel()->RemoveHandler("EntityReloaded", this, &VScriptEntity::OnEntityReloaded);
    if (m_pVScript != nullptr)
    {
        m_pVScript->UnInitialize();
        delete m_pVScript;
        m_pVScript = nullptr;
    }
    Entity::UnInitialize();
}

EntityTypeChannel* VScriptEntity::GetEntityTypeChannel()
{
    return TEntityTypeChannel<VScriptEntityChannel>::Instance();
}

void VScriptEntity::Enable(int enable)
{
    Entity::Enable(enable);
    // Only 1 counts as on; any other value, even a non-zero one, disables the graph.
    if (m_pVScript != nullptr)
        m_pVScript->Enable(enable == 1);
}

// Whatever entity was reloaded, every event element looks up its channel and entity anew.
void VScriptEntity::OnEntityReloaded(EntityHandle*)
{
    // A disabled graph is skipped, since the off-and-on cycle would leave it switched on.
    if (m_pVScript != nullptr && m_pVScript->IsEnabled())
    {
        m_pVScript->Enable(false);
        m_pVScript->Enable(true);
    }
}

EntityDesc* VScriptEntity::GetLoadingDesc()
{
    VXSetMemoryInfo(__FILE__, __LINE__);
    return new VScriptEntityDesc;
}
