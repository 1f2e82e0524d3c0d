/*
 * Gives searchables a default identity matrix and an empty box at the origin, and draws whatever
 * box the virtual getters report.
 */
#include "Engine/Render/Searchable.h"

#include "Engine/Core/Core.h"
#include "Engine/DevTools/DebugGraphics.h"
#include "Engine/Math/Color.h"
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

void Searchable::DrawBoundingBoxes()
{
    DebugGraphics* pGraphics = Core::GetDebugGraphics();
    if (pGraphics == nullptr)
        return;
    const Vector* pCenter = nullptr;
    const Vector* pHalf = nullptr;
    GetBoundingBox(&pCenter, &pHalf);
    // Alpha 255 with full green and blue gives opaque cyan.
    pGraphics->SetColor(Color::MakeARGB(255, 0, 255, 255));
    // The box is local, so the matrix must go with it.
    pGraphics->RenderBox(pCenter, pHalf, GetWorldMatrix());
}
