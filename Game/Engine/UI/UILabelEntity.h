// A level entity that shows one line-broken text on the screen in a bitmap font: placed and scaled by
// its matrix like the image entity; game code changes the text through its text icon.
#pragma once

#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityDesc.h"
#include "Engine/Math/Vector.h"
#include "Engine/UI/TextIcon.h"

class AssetHandle;

class UILabelEntityDesc : public EntityDesc
{
public:
    UILabelEntityDesc();
    int Populate(IXMLReader* pIXMLReader) override;

    Vector       m_Color;
    int          m_RenderOrder;
    char         m_Text[256];
    AssetHandle* m_pFontHandle;
    AssetHandle* m_pMaterialHandle;
};

class UILabelEntity : public Entity
{
    DECLARE_ENTITY_TYPE(UILabelEntity)

public:
    UILabelEntity();
    ~UILabelEntity() override;

    static void Register();
    EntityDesc* GetLoadingDesc() override { return new UILabelEntityDesc; }
    void        Initialize(const EntityDesc* pEntityDesc) override;
    void        UnInitialize() override;
    void        GetRenderables(ContainerList<Renderable*>* pList) override;

    TextIcon* GetTextIcon() { return &m_TextIcon; }

private:
    TextIcon m_TextIcon;
};
