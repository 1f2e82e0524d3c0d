/*
 * Carries a level's depth of field values from XML to the renderer. Populate fills a description,
 * PostInitialize copies it into the entity and switches the renderer, and Enable switches it again
 * with the stored values. The entity keeps no record of what the renderer did before, so nothing
 * is restored when it goes.
 */
#include "Engine/Render/DepthOfFieldEntity.h"

#include "Engine/Core/Core.h"
#include "Engine/Data/IXMLReader.h"
#include "Engine/Data/ObjectUtil.h"
#include "Engine/Render/Renderer.h"

// Only its own type: the entity has no channel or behaviour of a base to answer for.
const EntityTypeDefinition<DepthOfFieldEntity> DepthOfFieldEntity::Type("DepthOfFieldEntity",
                                                                         "VX.Data.Level.DepthOfFieldEntityData");
unsigned int DepthOfFieldEntity::GetEntityType()
{
    return Type.Id;
}
int DepthOfFieldEntity::IsTypeOf(unsigned int type)
{
    return type == Type.Id ? 1 : 0;
}

namespace
{
void EnableOnRenderer(int enable, int jitterCount, float jitterPixelAmount)
{
    Renderer* pRenderer = Core::GetRenderer();
    // The renderer takes the count as a byte: 300 arrives as 44.
    if (pRenderer != nullptr)
        pRenderer->EnableDepthOfField(enable, (unsigned char)(jitterCount & 0xFF), jitterPixelAmount);
}
} // namespace

DepthOfFieldEntityDesc::DepthOfFieldEntityDesc() : m_JitterPixelAmount(0.0f), m_JitterCount(0)
{
}

// The reader's current tag is shared with the caller, so it is moved for the two reads and put
// back on both paths. Without a base tag the constructor's zeros stay, and the result is still
// that of the base class.
int DepthOfFieldEntityDesc::Populate(IXMLReader* pIXMLReader)
{
    int   result = EntityDesc::Populate(pIXMLReader);
    void* hRemembered = pIXMLReader->GetCurrentTag();
    void* hBase = hRemembered != nullptr ? ObjectUtil::GetBaseTag(pIXMLReader, DepthOfFieldEntity::Type.Name) : nullptr;
    if (hBase != nullptr)
    {
        pIXMLReader->SetCurrentTag(hBase);
        ObjectUtil::GetInt(pIXMLReader, "JitterCount", &m_JitterCount, 0);
        ObjectUtil::GetFloat(pIXMLReader, "JitterPixelAmount", &m_JitterPixelAmount, 0.0f);
    }
    pIXMLReader->SetCurrentTag(hRemembered);
    return result;
}

DepthOfFieldEntity::DepthOfFieldEntity() : m_JitterPixelAmount(0.0f), m_JitterCount(0)
{
}

DepthOfFieldEntity::~DepthOfFieldEntity()
{
}

void DepthOfFieldEntity::Register()
{
    Type.Register();
}

EntityDesc* DepthOfFieldEntity::GetLoadingDesc()
{
    return new DepthOfFieldEntityDesc;
}

// A null description leaves both the stored values and the renderer untouched.
void DepthOfFieldEntity::PostInitialize(const EntityDesc* pEntityDesc)
{
    Entity::PostInitialize(pEntityDesc);
    const DepthOfFieldEntityDesc* pDesc = static_cast<const DepthOfFieldEntityDesc*>(pEntityDesc);
    if (pDesc == nullptr)
        return;
    m_JitterCount = pDesc->m_JitterCount;
    m_JitterPixelAmount = pDesc->m_JitterPixelAmount;
    EnableOnRenderer(pDesc->m_Enabled, m_JitterCount, m_JitterPixelAmount);
}

void DepthOfFieldEntity::Enable(int enable)
{
    EnableOnRenderer(enable, m_JitterCount, m_JitterPixelAmount);
}

void DepthOfFieldEntity::UnInitialize()
{
    // Switches the pass off for the whole renderer, even if another entity turned it on.
    EnableOnRenderer(0, 0, 0.0f);
    Entity::UnInitialize();
}
