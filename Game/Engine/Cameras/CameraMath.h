// Small vector helpers the behaviours share. Normalising a zero vector asserts in the math library;
// a camera meets zero vectors whenever two points coincide, so these keep a fallback instead.
#pragma once

#include "Engine/Math/VXMath.h"

// 1 and the unit vector when v has a length; 0 and *pOut untouched otherwise.
inline int CameraNormalize(Vector* pOut, const Vector& v)
{
    float lengthSq = Math::MagnitudeSquared(v);
    if (!(lengthSq > 1e-12f) || !(lengthSq < 3.0e38f))
        return 0;
    float w = pOut->GetW();
    Math::Scale(pOut, v, 1.0f / Math::Sqrt(lengthSq));
    pOut->SetW(w);
    return 1;
}

// A point with w 1, as Transform gives it.
inline Vector CameraPoint(const Vector& v)
{
    return Vector(v.GetX(), v.GetY(), v.GetZ(), 1.0f);
}
