// Interpolation of floats.
#pragma once

#include "Engine/Math/VXMath.h"

// MinY at t <= 0, MaxY at t >= 1, linear between.
inline float LinearlyInterpolate(float t, float MinY, float MaxY)
{
    if (t <= 0.0f)
        return MinY;
    if (t >= 1.0f)
        return MaxY;
    return MinY + t * (MaxY - MinY);
}

// Maps x from x0..x1 onto y0..y1, limited to the y range whichever way round; an empty x range gives y0.
inline float LinearlyInterpolate(float x, float x0, float y0, float x1, float y1)
{
    if (x0 == x1)
        return y0;
    float t = (x - x0) / (x1 - x0);
    float y = y0 + t * (y1 - y0);
    return Math::Min(Math::Max(y, Math::Min(y0, y1)), Math::Max(y0, y1));
}

// Cubic Bézier of four control values in Bernstein form; t is not clamped.
inline float InterpolateCubicBezier(float t, float c0, float c1, float c2, float c3)
{
    float s = 1.0f - t;
    float t2 = t * t;
    float s2 = s * s;
    float t3 = t * t2;
    float s3 = s * s2;
    return t3 * c3 + (c2 * (3.0f * t2 * s) + (s3 * c0 + c1 * (3.0f * t * s2)));
}
