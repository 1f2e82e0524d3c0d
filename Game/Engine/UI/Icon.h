// A screen-space overlay drawn by the engine itself: positioned in back-buffer pixels, origin top-left,
// y downwards. Setters only record and flag; Update rebuilds the vertices and transform lazily.
#pragma once

#include "Engine/Render/Renderable.h"

class AssetHandle;
class PlatformIcon;

class Icon : public Renderable
{
public:
    // Separate bits, joined with OR in m_UpdateFlags, which has room for eight.
    enum UpdateFlag
    {
        // Makes Update call UpdateGeometry; raised by subclasses when their size or texture
        // rectangle changes.
        UpdateFlag_Geometry = 0x01,
        UpdateFlag_Transform = 0x02,
        // This bit and the two after it start no work in Update, which merely clears them.
        UpdateFlag_Depth = 0x04,
        UpdateFlag_Color = 0x08,
        UpdateFlag_RenderOrder = 0x10
    };

    Icon();
    ~Icon() override;

    void SetupRenderEvent() override;
    void PerformRenderEvent(AssetHandle* pMaterial) override;

    // A subclass with a size overrides the setters and getters together: UpdateTransform centres
    // the icon by what the getters return.
    virtual void  SetWidth(float width);
    virtual float GetWidth();
    virtual void  SetHeight(float height);
    virtual float GetHeight();
    virtual int   GetIconPrimitiveType() = 0;
    virtual void  UpdateTransform(PlatformIcon* pPlatformIcon);
    // Called by Create as well as Update, so a subclass's fields must be valid before Create.
    virtual void  UpdateGeometry() = 0;

    // Not for use in the Icon constructor, since it calls the pure virtual UpdateGeometry.
    void Create(AssetHandle* pMaterial, int numVertices);

    void         SetPosition(float x, float y);
    void         GetPosition(float* pX, float* pY) const;
    void         SetScale(float scale);
    float        GetScale() const { return m_Scale; }
    void         SetAngle(float radians);
    float        GetAngle() const { return m_Angle; }
    void         SetColor(unsigned int argb);
    unsigned int GetColor() const { return m_Color; }
    void         SetDepth(float depth);
    float        GetDepth() const { return m_Depth; }
    void         SetRenderOrder(int renderOrder);
    int          GetRenderOrder() const { return m_RenderOrder; }
    void         SetDimensions(float width, float height);
    void         Update();

    PlatformIcon*       GetPlatformIcon() { return m_pPlatformIcon; }
    const PlatformIcon* GetPlatformIcon() const { return m_pPlatformIcon; }
    // Bits raised since the last Update; 0 right after it.
    unsigned char       GetUpdateFlags() const { return m_UpdateFlags; }

protected:
    PlatformIcon* m_pPlatformIcon;   // owned
    unsigned char m_UpdateFlags;
    float         m_TranslateX;      // whole pixels
    float         m_TranslateY;
    float         m_Scale;
    float         m_Angle;           // radians
    unsigned int  m_Color;           // ARGB
    float         m_Depth;
    int           m_RenderOrder;

private:
    // A copy would share the owned platform icon, and both destructors would delete it.
    Icon(const Icon&) = delete;
    Icon& operator=(const Icon&) = delete;
};
