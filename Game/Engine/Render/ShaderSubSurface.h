// One batch of a surface's geometry with its pre-built display list and its box in model space.
#pragma once

#include "Engine/Render/Searchable.h"
#include "Engine/Math/Vector.h"
#include "Host/WiiSDK/GXEnums.h"

#include <stdint.h>

class ShaderSubSurface : public Searchable
{
public:
    // One GX draw command of the display list.
    struct Group
    {
        uint32_t m_DisplayListSize;   // the command's byte length
    };

    ShaderSubSurface();
    virtual ~ShaderSubSurface() {}

    // Sub-surfaces are tested in model space.
    const Matrix* GetWorldMatrix() override;
    float         GetBoundingBox(const Vector** ppCenter, const Vector** ppHalf) override;

    void*    GetDisplayList() { return m_pDisplayList; }
    uint32_t GetDisplayListSize() const { return m_DisplayListSize; }
    // The vertex format slot the draw commands name: the low three bits of the first byte.
    GXVtxFmt GetGXVertexFormat() const;
    // Rewrites every draw command for another vertex format slot. Groups that would run past the
    // end of the display list are left alone.
    void     SetDisplayListFormat(GXVtxFmt format);

    void*    m_pDisplayList;   // not owned; 32-byte aligned
    uint32_t m_DisplayListSize;
    Vector   m_Center;
    Vector   m_Extents;
    Group*   m_pGroups;        // owned by the surface
    uint16_t m_NumGroups;
};
