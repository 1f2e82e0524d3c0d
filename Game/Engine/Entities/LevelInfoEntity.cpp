#include "Engine/Entities/LevelInfoEntity.h"

#include "Engine/Data/IXMLReader.h"
#include "Engine/Data/ObjectUtil.h"
#include "Engine/Render/ShaderAsset.h"

DEFINE_ENTITY_TYPE(LevelInfoEntity, "LevelInfoEntity", Entity, "VX.Data.Level.LevelInfoEntityData")

LevelInfoEntity* LevelInfoEntity::s_pInstance = nullptr;

LevelInfoEntityDesc::LevelInfoEntityDesc()
    : m_AmbientColor(0.0f, 0.0f, 0.0f, 0.0f), m_BackColor(0.0f, 0.0f, 0.0f, 0.0f), m_UseBackColor(0)
{
}

int LevelInfoEntityDesc::Populate(IXMLReader* pIXMLReader)
{
    int   result = EntityDesc::Populate(pIXMLReader);
    void* hRemembered = pIXMLReader->GetCurrentTag();
    void* hBase = hRemembered != nullptr ? ObjectUtil::GetBaseTag(pIXMLReader, LevelInfoEntity::Type.Name) : nullptr;
    if (hBase != nullptr)
    {
        pIXMLReader->SetCurrentTag(hBase);
        ObjectUtil::GetColor(pIXMLReader, "AmbientColor", &m_AmbientColor, Vector(0.0f, 0.0f, 0.0f, 0.0f));
        ObjectUtil::GetColor(pIXMLReader, "BackColor", &m_BackColor, Vector(0.0f, 0.0f, 0.0f, 0.0f));
        ObjectUtil::GetBOOL(pIXMLReader, "UseBackColor", &m_UseBackColor, 0);
        ObjectUtil::GetEntityID(pIXMLReader, "DefaultFog", &m_DefaultFog);
        ObjectUtil::GetEntityID(pIXMLReader, "DefaultRimLight", &m_DefaultRimLight);
        ObjectUtil::GetEntityID(pIXMLReader, "DefaultDirectionalLight", &m_DefaultDirectionalLight);
        ObjectUtil::GetEntityID(pIXMLReader, "DefaultDirectionalLight2", &m_DefaultDirectionalLight2);
        ObjectUtil::GetEntityID(pIXMLReader, "DefaultDirectionalLight3", &m_DefaultDirectionalLight3);
    }
    pIXMLReader->SetCurrentTag(hRemembered);
    return result;
}

void LevelInfoEntity::Initialize(const EntityDesc* pEntityDesc)
{
    Entity::Initialize(pEntityDesc);
    const LevelInfoEntityDesc* pDesc = dynamic_cast<const LevelInfoEntityDesc*>(pEntityDesc);
    if (pDesc != nullptr)
    {
        m_DefaultFog = pDesc->m_DefaultFog;
        m_DefaultRimLight = pDesc->m_DefaultRimLight;
        m_DefaultDirectionalLight = pDesc->m_DefaultDirectionalLight;
        m_DefaultDirectionalLight2 = pDesc->m_DefaultDirectionalLight2;
        m_DefaultDirectionalLight3 = pDesc->m_DefaultDirectionalLight3;
        m_UseBackColor = pDesc->m_UseBackColor;
        m_BackColor = pDesc->m_BackColor;
        ShaderAsset::m_sGlobalConstants.m_AmbientColor = pDesc->m_AmbientColor;
    }
    s_pInstance = this;
}

void LevelInfoEntity::UnInitialize()
{
    if (s_pInstance == this)
        s_pInstance = nullptr;
    Entity::UnInitialize();
}
