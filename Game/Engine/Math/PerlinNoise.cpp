/*
 * Computes noise by blending two ramps, one from each neighbouring whole number, whose slopes come
 * from a shuffled table. The first noise1 call runs init, which draws on Math::VXRand and so
 * advances that generator; later calls only read the tables.
 */
#include "Engine/Math/PerlinNoise.h"

#include "Engine/Math/VXMath.h"

#include <math.h>

enum
{
    B = 0x100,
    BM = 0xFF,
    N = 0x1000
};

// Entries B..2B+1 repeat 0..B+1 so lookups at bx0 + 1 never wrap.
static int   p[B + B + 2];
static float g1[B + B + 2];
static float g2[B + B + 2][2];
static float g3[B + B + 2][3];
static int   start = 1;
static int   tempInt;

static float DrawGradientComponent()
{
    // A non-negative draw gives -1 to 255/256 in steps of 1/256.
    return (float)((Math::VXRand() % (B + B)) - B) / B;
}

void normalize2(float* v)
{
    float s = sqrtf(v[0] * v[0] + v[1] * v[1]);
    v[0] = v[0] / s;
    v[1] = v[1] / s;
}

void normalize3(float* v)
{
    float s = sqrtf(v[2] * v[2] + (v[0] * v[0] + v[1] * v[1]));
    v[0] = v[0] / s;
    v[1] = v[1] / s;
    v[2] = v[2] / s;
}

void init()
{
    for (int i = 0; i < B; ++i)
    {
        p[i] = i;
        g1[i] = DrawGradientComponent();
        for (int j = 0; j < 2; ++j)
            g2[i][j] = DrawGradientComponent();
        normalize2(g2[i]);
        for (int j = 0; j < 3; ++j)
            g3[i][j] = DrawGradientComponent();
        normalize3(g3[i]);
    }

    // Swapping entries keeps p a permutation of 0 to 255.
    for (int i = B - 1; i > 0; --i)
    {
        int j = Math::VXRand() % B;
        int k = p[i];
        p[i] = p[j];
        p[j] = k;
    }

    for (int i = 0; i < B + 2; ++i)
    {
        p[B + i] = p[i];
        g1[B + i] = g1[i];
        for (int j = 0; j < 2; ++j)
            g2[B + i][j] = g2[i][j];
        for (int j = 0; j < 3; ++j)
            g3[B + i][j] = g3[i][j];
    }
}

float noise1(float arg)
{
    if (start)
    {
        start = 0;
        init();
    }

    // The offset of 4096 keeps t non-negative for arguments down to -4096 and, being a multiple of
    // 256, leaves the table index unchanged.
    float t = arg + N;
    tempInt = Math::FloatToInt(t);
    int bx0 = tempInt & BM;
    int bx1 = (bx0 + 1) & BM;
    float rx0 = t - (float)tempInt;
    float rx1 = rx0 - 1.0f;

    // The blend weight is flat at both ends, so neighbouring cells join smoothly; at rx0 = 0.25 it
    // is 0.15625.
    float sx = (3.0f - 2.0f * rx0) * (rx0 * rx0);
    float u = rx0 * g1[p[bx0]];
    float v = rx1 * g1[p[bx1]];
    return u + sx * (v - u);
}
