/*
 * Loads an image entity's description from the level data and passes it on to the icon that draws
 * it. Populate fills the description from the entity's own tag, and Initialize turns its matrix,
 * colour and angle into the icon's settings. After that the entity does no work of its own beyond
 * handing the icon out as a renderable.
 */
#include "Engine/UI/UIImageEntity.h"

#include "Engine/Containers/ContainerList.h"
#include "Engine/Data/IXMLReader.h"
#include "Engine/Data/ObjectUtil.h"
#include "Engine/Math/Matrix.h"

const EntityTypeDefinition<UIImageEntity> UIImageEntity::Type("UIImageEntity", "VX.Data.Level.UIImageEntityData");

unsigned int UIImageEntity::GetEntityType()
{
    return Type.Id;
}

// Nothing derives from it and nothing asks for it as a plain entity type.
int UIImageEntity::IsTypeOf(unsigned int type)
{
    return type == Type.Id;
}

// Opaque (1, 0.5, 0) gives 0xFFFF7F00, as 127.5 is cut to 127. Values above 1 wrap instead of
// stopping at 255: 1.01 becomes 257 and is masked to 1, so callers must keep to 0..1.
unsigned int UIColorToARGB(const Vector& color)
{
    const unsigned int a = (unsigned int)(int)(color.GetW() * 255.0f) & 0xFF;
    const unsigned int r = (unsigned int)(int)(color.GetX() * 255.0f) & 0xFF;
    const unsigned int g = (unsigned int)(int)(color.GetY() * 255.0f) & 0xFF;
    const unsigned int b = (unsigned int)(int)(color.GetZ() * 255.0f) & 0xFF;
    return (a << 24) | (r << 16) | (g << 8) | b;
}

UIImageEntityDesc::UIImageEntityDesc()
    : m_Color(0.0f, 0.0f, 0.0f, 0.0f), m_Width(0.0f), m_Height(0.0f), m_Angle(0.0f), m_RenderOrder(0),
      m_pMaterial(nullptr)
{
}

int UIImageEntityDesc::Populate(IXMLReader* pIXMLReader)
{
    int   result = EntityDesc::Populate(pIXMLReader);
    void* hRemembered = pIXMLReader->GetCurrentTag();
    void* hOwn = hRemembered != nullptr ? ObjectUtil::GetBaseTag(pIXMLReader, UIImageEntity::Type.Name) : nullptr;
    if (hOwn != nullptr)
    {
        pIXMLReader->SetCurrentTag(hOwn);
        ObjectUtil::GetColor(pIXMLReader, "Color", &m_Color, Vector(0.0f, 0.0f, 0.0f, 0.0f));
        m_Width = ObjectUtil::GetFloat(pIXMLReader, "Width", 0.0f);
        m_Height = ObjectUtil::GetFloat(pIXMLReader, "Height", 0.0f);
        m_Angle = ObjectUtil::GetFloat(pIXMLReader, "Rotation", 0.0f);
        m_RenderOrder = ObjectUtil::GetInt(pIXMLReader, "RenderOrder", 0);
        m_pMaterial = ObjectUtil::GetAssetHandle(pIXMLReader, "MaterialAsset", 1);
    }
    // Put back even when no own tag was found, so the caller goes on reading from where it was.
    pIXMLReader->SetCurrentTag(hRemembered);
    return result;
}

UIImageEntity::UIImageEntity()
{
}

UIImageEntity::~UIImageEntity()
{
}

void UIImageEntity::Register()
{
    Type.Register();
}

void UIImageEntity::Initialize(const EntityDesc* pEntityDesc)
{
    Entity::Initialize(pEntityDesc);
    const UIImageEntityDesc* pDesc = static_cast<const UIImageEntityDesc*>(pEntityDesc);
    // Stands in for a null description, giving a fully transparent image of zero size.
    UIImageEntityDesc        defaults;
    if (pDesc == nullptr)
        pDesc = &defaults;
    Vector position, firstRow;
    pDesc->m_WorldMatrix.GetTranslation(&position);
    pDesc->m_WorldMatrix.GetRow(0, &firstRow);
    m_ImageIcon.Create(pDesc->m_pMaterial);
    m_ImageIcon.SetColor(UIColorToARGB(pDesc->m_Color));
    m_ImageIcon.SetRenderOrder(pDesc->m_RenderOrder);
    m_ImageIcon.SetPosition(position.GetX(), position.GetY());
    m_ImageIcon.SetDimensions(pDesc->m_Width, pDesc->m_Height);
    // The x of the first row equals the scale only while the matrix is unrotated; the rotation
    // comes from m_Angle, where 90 degrees becomes about 1.5708 radians.
    m_ImageIcon.SetScale(firstRow.GetX());
    m_ImageIcon.SetAngle(pDesc->m_Angle * 0.0174532905f);
}

void UIImageEntity::UnInitialize()
{
    Entity::UnInitialize();
}

void UIImageEntity::GetRenderables(ContainerList<Renderable*>* pList)
{
    if (pList != nullptr)
        pList->Add(&m_ImageIcon);
}
