// A level entity that shows one textured quad on the screen: its matrix gives the place in back-buffer
// pixels and the scale; the quad is its only renderable and is drawn in the UI stage every frame.
#pragma once

#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityDesc.h"
#include "Engine/Math/Vector.h"
#include "Engine/UI/ImageIcon.h"

class AssetHandle;

class UIImageEntityDesc : public EntityDesc
{
public:
    UIImageEntityDesc();
    int Populate(IXMLReader* pIXMLReader) override;

    Vector       m_Color;   // red, green, blue, alpha in 0..1
    float        m_Width;
    float        m_Height;
    float        m_Angle;   // degrees
    int          m_RenderOrder;
    AssetHandle* m_pMaterial;
};

class UIImageEntity : public Entity
{
    DECLARE_ENTITY_TYPE(UIImageEntity)

public:
    UIImageEntity();
    ~UIImageEntity() override;

    static void Register();
    EntityDesc* GetLoadingDesc() override { return new UIImageEntityDesc; }
    void        Initialize(const EntityDesc* pEntityDesc) override;
    void        UnInitialize() override;
    void        GetRenderables(ContainerList<Renderable*>* pList) override;

    ImageIcon* GetImageIcon() { return &m_ImageIcon; }

private:
    ImageIcon m_ImageIcon;
};

// The icons' colour from a 0..1 colour: each component times 255, truncated and kept to 8 bits.
unsigned int UIColorToARGB(const Vector& color);
