/*
 * Shows a fixed text from the level data on the screen. Populate reads the text, font and material
 * from the entity's own tag, and Initialize sizes the text icon to fit that text and hands it
 * over. The icon is then the entity's only renderable.
 */
#include "Engine/UI/UILabelEntity.h"

#include "Engine/Containers/ContainerList.h"
#include "Engine/Data/IXMLReader.h"
#include "Engine/Data/ObjectUtil.h"
#include "Engine/Math/Matrix.h"
#include "Engine/UI/UIImageEntity.h"

#include <string.h>

const EntityTypeDefinition<UILabelEntity> UILabelEntity::Type("UILabelEntity", "VX.Data.Level.UILabelEntityData");

unsigned int UILabelEntity::GetEntityType()
{
    return Type.Id;
}

int UILabelEntity::IsTypeOf(unsigned int type)
{
    return type == Type.Id;
}

UILabelEntityDesc::UILabelEntityDesc()
    : m_Color(0.0f, 0.0f, 0.0f, 0.0f), m_RenderOrder(0), m_pFontHandle(nullptr), m_pMaterialHandle(nullptr)
{
    m_Text[0] = '\0';
}

int UILabelEntityDesc::Populate(IXMLReader* pIXMLReader)
{
    int   result = EntityDesc::Populate(pIXMLReader);
    void* hRemembered = pIXMLReader->GetCurrentTag();
    void* hOwn = hRemembered != nullptr ? ObjectUtil::GetBaseTag(pIXMLReader, UILabelEntity::Type.Name) : nullptr;
    if (hOwn != nullptr)
    {
        pIXMLReader->SetCurrentTag(hOwn);
        ObjectUtil::GetColor(pIXMLReader, "Color", &m_Color, Vector(0.0f, 0.0f, 0.0f, 0.0f));
        m_RenderOrder = ObjectUtil::GetInt(pIXMLReader, "RenderOrder", 0);
        // The size limits the text to the m_Text array; a missing property leaves it empty.
        ObjectUtil::GetString(pIXMLReader, "Text", m_Text, sizeof(m_Text), "");
        m_pFontHandle = ObjectUtil::GetAssetHandle(pIXMLReader, "FontAsset", 1);
        m_pMaterialHandle = ObjectUtil::GetAssetHandle(pIXMLReader, "MaterialAsset", 1);
    }
    // Restores the reader's position whether or not the own tag was found.
    pIXMLReader->SetCurrentTag(hRemembered);
    return result;
}

UILabelEntity::UILabelEntity()
{
}

UILabelEntity::~UILabelEntity()
{
}

void UILabelEntity::Register()
{
    Type.Register();
}

void UILabelEntity::Initialize(const EntityDesc* pEntityDesc)
{
    Entity::Initialize(pEntityDesc);
    const UILabelEntityDesc* pDesc = static_cast<const UILabelEntityDesc*>(pEntityDesc);
    // Used when there is no description: an empty, fully transparent label without font or
    // material.
    UILabelEntityDesc        defaults;
    if (pDesc == nullptr)
        pDesc = &defaults;
    Vector position, firstRow;
    pDesc->m_WorldMatrix.GetTranslation(&position);
    pDesc->m_WorldMatrix.GetRow(0, &firstRow);
    const int length = (int)strnlen(pDesc->m_Text, sizeof(pDesc->m_Text) - 1);
    // The icon keeps one character fewer than its maximum, hence the + 1: "Start" has length 5,
    // asks for 6 and is shown whole. An empty text asks for 1, which still meets Create's demand
    // for a positive size.
    m_TextIcon.Create(pDesc->m_pMaterialHandle, pDesc->m_pFontHandle, length + 1, 0.0f);
    m_TextIcon.SetColor(UIColorToARGB(pDesc->m_Color));
    m_TextIcon.SetRenderOrder(pDesc->m_RenderOrder);
    m_TextIcon.SetPosition(position.GetX(), position.GetY());
    m_TextIcon.SetScale(firstRow.GetX());
    // Has to follow Create, which allocates the buffer the text is copied into.
    m_TextIcon.SetText(pDesc->m_Text);
}

void UILabelEntity::UnInitialize()
{
    Entity::UnInitialize();
}

void UILabelEntity::GetRenderables(ContainerList<Renderable*>* pList)
{
    if (pList != nullptr)
        pList->Add(&m_TextIcon);
}
