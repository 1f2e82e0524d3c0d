/*
 * Loads an occluder's volume and sidedness from level XML and keeps its plane listed with the
 * scene's RenderableSearch. Populate fills the description, Initialize builds the plane from it,
 * PostInitialize lists the plane, and Enable and UnInitialize can take it off again. The search is
 * handed a pointer into this entity, so the plane has to be delisted before the entity goes away.
 */
#include "Engine/Render/OcclusionPlaneEntity.h"

#include "Engine/Data/IXMLReader.h"
#include "Engine/Data/ObjectUtil.h"
#include "Engine/Entities/EntityChannel.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Render/RenderableSearch.h"

DEFINE_ENTITY_TYPE(OcclusionPlaneEntity, "OcclusionPlaneEntity", Entity, "VX.Data.Level.OcclusionPlaneEntityData")

OcclusionPlaneEntityChannel::OcclusionPlaneEntityChannel()
    : TEntityTypeChannel<OcclusionPlaneEntityChannel>(TEntityTypeChannel<EntityChannel>::Instance())
{
}

// The reader is moved to this type's own tag and put back afterwards, so the caller's position
// survives. Without such a tag the constructor's defaults stay, and the result is still that of
// the base class.
int OcclusionPlaneEntityDesc::Populate(IXMLReader* pIXMLReader)
{
    int   result = EntityDesc::Populate(pIXMLReader);
    void* hRemembered = pIXMLReader->GetCurrentTag();
    void* hBase = hRemembered != nullptr ? ObjectUtil::GetBaseTag(pIXMLReader, OcclusionPlaneEntity::Type.Name) : nullptr;
    if (hBase != nullptr)
    {
        pIXMLReader->SetCurrentTag(hBase);
        ObjectUtil::GetVolume(pIXMLReader, "Volume", &m_Volume);
        ObjectUtil::GetBOOL(pIXMLReader, "Bidirectional", &m_Bidirectional, 0);
    }
    pIXMLReader->SetCurrentTag(hRemembered);
    return result;
}

void OcclusionPlaneEntity::Register()
{
    Type.Register();
    TEntityTypeChannel<OcclusionPlaneEntityChannel>::Instance();
}

EntityTypeChannel* OcclusionPlaneEntity::GetEntityTypeChannel()
{
    return TEntityTypeChannel<OcclusionPlaneEntityChannel>::Instance();
}

// A null description is replaced by a default one; any other must really be an
// OcclusionPlaneEntityDesc, since the cast is unchecked.
void OcclusionPlaneEntity::Initialize(const EntityDesc* pEntityDesc)
{
    Entity::Initialize(pEntityDesc);
    OcclusionPlaneEntityDesc        defaults;
    const OcclusionPlaneEntityDesc* pDesc =
        pEntityDesc != nullptr ? static_cast<const OcclusionPlaneEntityDesc*>(pEntityDesc) : &defaults;
    m_OcclusionPlane.Initialize(pDesc->m_Volume, pDesc->m_Bidirectional, pDesc->m_WorldMatrix);
}

void OcclusionPlaneEntity::PostInitialize(const EntityDesc* pEntityDesc)
{
    Entity::PostInitialize(pEntityDesc);
    RenderableSearch* pSearch = SceneManager::Instance()->GetRenderableSearch();
    if (pSearch != nullptr)
        pSearch->AddOcclusionPlane(&m_OcclusionPlane);
}

void OcclusionPlaneEntity::Enable(int enable)
{
    RenderableSearch* pSearch = SceneManager::Instance()->GetRenderableSearch();
    if (pSearch == nullptr)
        return;
    // Only the value 1 adds the plane; any other value removes it.
    if (enable == 1)
        pSearch->AddOcclusionPlane(&m_OcclusionPlane);
    else
        pSearch->RemoveOcclusionPlane(&m_OcclusionPlane);
}

void OcclusionPlaneEntity::UnInitialize()
{
    RenderableSearch* pSearch = SceneManager::Instance()->GetRenderableSearch();
    if (pSearch != nullptr)
        pSearch->RemoveOcclusionPlane(&m_OcclusionPlane);
    Entity::UnInitialize();
}
