/*
 * Holds the placement, colour and order of a screen overlay and turns them into a transform for
 * its PlatformIcon. Create comes first; after it, setters raise flag bits that Update consumes.
 * SetupRenderEvent runs Update and queues the icon for the UI stage, and PerformRenderEvent later
 * draws it. Subclasses supply the vertices and the size.
 */
#include "Engine/UI/Icon.h"

#include "Engine/Core/Core.h"
#include "Engine/Math/Matrix.h"
#include "Engine/UI/PlatformIcon.h"
#include "Engine/Render/Renderer.h"
#include "Engine/Math/VXMath.h"

#include <math.h>

Icon::Icon()
    : m_pPlatformIcon(new PlatformIcon()), m_UpdateFlags(0), m_TranslateX(0.0f), m_TranslateY(0.0f), m_Scale(1.0f),
      m_Angle(0.0f), m_Color(0xFFFFFFFFu), m_Depth(0.0f), m_RenderOrder(0)
{
    SetRenderType(RenderType_AlwaysVisible);
}

Icon::~Icon()
{
    delete m_pPlatformIcon;
}

// The base icon has no size: it ignores the setters and reports 0, so its transform gets no
// half-size offset.
void Icon::SetWidth(float)
{
}

float Icon::GetWidth()
{
    return 0.0f;
}

void Icon::SetHeight(float)
{
}

float Icon::GetHeight()
{
    return 0.0f;
}

void Icon::Create(AssetHandle* pMaterial, int numVertices)
{
    // The platform icon must know its vertex count before UpdateGeometry writes vertices into it.
    m_pPlatformIcon->Create(numVertices, this);
    m_pPlatformIcon->SetMaterialAssetHandle(pMaterial);
    UpdateGeometry();
    m_UpdateFlags |= UpdateFlag_Transform | UpdateFlag_Depth | UpdateFlag_Color;
}

void Icon::SetPosition(float x, float y)
{
    // Kept as whole pixels, so GetPosition may differ from what was passed.
    m_TranslateX = (float)Math::FloatToInt(x);
    m_TranslateY = (float)Math::FloatToInt(y);
    m_UpdateFlags |= UpdateFlag_Transform;
}

void Icon::GetPosition(float* pX, float* pY) const
{
    *pX = m_TranslateX;
    *pY = m_TranslateY;
}

void Icon::SetScale(float scale)
{
    m_Scale = scale;
    m_UpdateFlags |= UpdateFlag_Transform;
}

void Icon::SetAngle(float radians)
{
    m_Angle = radians;
    m_UpdateFlags |= UpdateFlag_Transform;
}

void Icon::SetColor(unsigned int argb)
{
    m_Color = argb;
    m_UpdateFlags |= UpdateFlag_Color;
}

void Icon::SetDepth(float depth)
{
    m_Depth = depth;
    m_UpdateFlags |= UpdateFlag_Depth;
}

void Icon::SetRenderOrder(int renderOrder)
{
    m_RenderOrder = renderOrder;
    m_UpdateFlags |= UpdateFlag_RenderOrder;
}

void Icon::SetDimensions(float width, float height)
{
    // Virtual calls, so a subclass with a size raises its own update flags.
    SetWidth(width);
    SetHeight(height);
}

void Icon::Update()
{
    if (m_UpdateFlags & UpdateFlag_Geometry)
        UpdateGeometry();
    if (m_UpdateFlags & UpdateFlag_Transform)
        UpdateTransform(m_pPlatformIcon);
    // Depth, colour and order are read when the icon is drawn.
    m_UpdateFlags = 0;
}

// Rotates and scales the axes, then moves the centre. A 64 by 32 icon at (100, 50) gets the
// translation (132, 66). The half size is not scaled, so scaling and turning leave the centre in
// place and the position is the top-left corner only at scale 1 and angle 0.
void Icon::UpdateTransform(PlatformIcon* pPlatformIcon)
{
    Vector right(1.0f, 0.0f, 0.0f);
    Vector up(0.0f, 1.0f, 0.0f);
    if (m_Angle != 0.0f)
    {
        float c = cosf(m_Angle);
        float s = sinf(m_Angle);
        right.Set(c, s, 0.0f);
        up.Set(-s, c, 0.0f);
    }
    right.Set(right.GetX() * m_Scale, right.GetY() * m_Scale, right.GetZ() * m_Scale);
    up.Set(up.GetX() * m_Scale, up.GetY() * m_Scale, up.GetZ() * m_Scale);
    // The geometry is centred on the local origin; the half size moves it to the top-left position.
    Vector translation(GetWidth() * 0.5f + m_TranslateX, GetHeight() * 0.5f + m_TranslateY, 0.0f);
    Matrix transform(right, up, Vector(0.0f, 0.0f, 1.0f), translation);
    pPlatformIcon->SetTransform(&transform);
}

void Icon::SetupRenderEvent()
{
    // Brings the transform up to date before the icon is queued; drawing itself does not call
    // Update.
    Update();
    Core::GetRenderer()->Insert(Renderer::RenderStage_UI,
                                Renderer::RenderEventDesc(this, nullptr, (float)m_RenderOrder));
}

void Icon::PerformRenderEvent(AssetHandle*)
{
    m_pPlatformIcon->Render();
}
