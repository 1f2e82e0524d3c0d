#include "Engine/Render/Searchable.h"

#include "Engine/Math/VXMath.h"

const Matrix* Searchable::GetWorldMatrix()
{
    return &Math::IdentityMatrix;
}

float Searchable::GetBoundingBox(const Vector** ppCenter, const Vector** ppHalf)
{
    *ppCenter = &Math::ZeroVector;
    *ppHalf = &Math::ZeroVector;
    return 0.0f;
}

// The box goes through the debug graphics once they draw primitives: magenta, ARGB (255, 0, 255, 255).
void Searchable::DrawBoundingBoxes()
{
    const Vector* pCenter = nullptr;
    const Vector* pHalf = nullptr;
    GetBoundingBox(&pCenter, &pHalf);
    (void)GetWorldMatrix();
}
