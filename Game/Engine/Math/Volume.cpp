/*
 * Looks up shape names and derives half sizes and a bounding radius from a Volume's full
 * dimensions, without consulting its shape.
 */
#include "Engine/Math/Volume.h"

#include "Engine/Core/Debug.h"

#include <string.h>

ShapeType ShapeTypeFromString(const char* pString)
{
    static const struct
    {
        const char* pName;
        ShapeType   shape;
    } s_Shapes[] = {
        {"Cube", ShapeType_Cube},       {"Box", ShapeType_Box},           {"Sphere", ShapeType_Sphere},
        {"Capsule", ShapeType_Capsule}, {"Cylinder", ShapeType_Cylinder},
    };

    // strcmp and the assert's %s both need a non-null pointer.
    const char* pName = (pString != nullptr) ? pString : "";
    for (const auto& entry : s_Shapes)
        if (strcmp(pName, entry.pName) == 0)
            return entry.shape;
    VX_ASSERT(FALSE, "No matching enum found for %s", pName);
    return ShapeType_Cube;
}

Vector Volume::GetExtents() const
{
    Vector extents;
    Math::Scale(&extents, m_Dimensions, 0.5f);
    return extents;
}

float Volume::GetBoundingRadius() const
{
    float width = GetWidth();
    float height = GetHeight();
    float depth = GetDepth();
    // Sums the squared half sizes: width 2, height 4 and depth 4 give 4 + 1 + 4 = 9, so the radius
    // is 3.
    float sum = (0.25f * height * height + 0.25f * width * width) + 0.25f * depth * depth;
    return Math::Sqrt(sum);
}
