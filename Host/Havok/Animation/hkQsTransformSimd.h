// The per-bone transform operations that mixing and pose composition repeat for every bone, on SSE
// registers: a transform is held as three four-lane registers (translation, rotation, scale).
// Each lane adds its products in the same order as the scalar forms in hkQsTransformOps, so the
// results are equal to theirs bit for bit (the build allows no contraction into fused multiply-adds).
#pragma once

#include "Host/Havok/Math.h"

#include <emmintrin.h>

namespace hkQsTransformSimd
{
struct Transform
{
    __m128 t, r, s;
};

// Lane i of v in every lane.
template <int i>
inline __m128 splat(__m128 v)
{
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(i, i, i, i));
}

// The x, y, z lanes kept, w made 0, as the scalar forms leave translation and scale.
inline __m128 clearW(__m128 v)
{
    return _mm_and_ps(v, _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1)));
}

inline Transform load(const hkQsTransform& x)
{
    return {_mm_loadu_ps(x.m_translation.m_quad), _mm_loadu_ps(x.m_rotation.m_vec.m_quad), _mm_loadu_ps(x.m_scale.m_quad)};
}

// w of translation and scale is stored 0.
inline void store(hkQsTransform& out, const Transform& x)
{
    _mm_storeu_ps(out.m_translation.m_quad, clearW(x.t));
    _mm_storeu_ps(out.m_rotation.m_vec.m_quad, x.r);
    _mm_storeu_ps(out.m_scale.m_quad, clearW(x.s));
}

inline Transform zero()
{
    return {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
}

// ((a0·b0 + a1·b1) + a2·b2) + a3·b3 in lane 0, summed in the scalar order.
inline __m128 dot4(__m128 a, __m128 b)
{
    __m128 p = _mm_mul_ps(a, b);
    __m128 sum = _mm_add_ss(p, splat<1>(p));
    sum = _mm_add_ss(sum, _mm_movehl_ps(p, p));
    return _mm_add_ss(sum, splat<3>(p));
}

// As hkQsTransformOps::blendAddMul. Lane w of translation and scale gathers whatever the source
// holds there; store() clears it.
inline void blendAddMul(Transform& accum, const Transform& src, hkReal w)
{
    __m128 negative = _mm_cmplt_ss(dot4(accum.r, src.r), _mm_setzero_ps());
    __m128 weight = _mm_set1_ps(w);
    __m128 rotationWeight = _mm_xor_ps(weight, splat<0>(_mm_and_ps(negative, _mm_set_ss(-0.0f))));
    accum.r = _mm_add_ps(accum.r, _mm_mul_ps(src.r, rotationWeight));
    accum.t = _mm_add_ps(accum.t, _mm_mul_ps(src.t, weight));
    accum.s = _mm_add_ps(accum.s, _mm_mul_ps(src.s, weight));
}

// As hkQsTransformOps::fastRenormalize with a total weight of 1: translation and scale stay, the
// rotation is normalised, a zero (or not a number) length gives the identity rotation.
inline void renormalizeRotation(Transform& accum)
{
    __m128 lengthSq = dot4(accum.r, accum.r);
    __m128 inverse = _mm_div_ss(_mm_set_ss(1.0f), _mm_sqrt_ss(lengthSq));
    __m128 normalised = _mm_mul_ps(accum.r, splat<0>(inverse));
    __m128 usable = splat<0>(_mm_cmpgt_ss(lengthSq, _mm_setzero_ps()));
    __m128 identity = _mm_set_ps(1.0f, 0.0f, 0.0f, 0.0f);
    accum.r = _mm_or_ps(_mm_and_ps(usable, normalised), _mm_andnot_ps(usable, identity));
}

// a × b in x, y, z, as quatRotate's cross products are written; w is 0 for finite input.
inline __m128 cross(__m128 a, __m128 b)
{
    __m128 aYZX = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 0, 2, 1));
    __m128 aZXY = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 1, 0, 2));
    __m128 bYZX = _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 0, 2, 1));
    __m128 bZXY = _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 1, 0, 2));
    return _mm_sub_ps(_mm_mul_ps(aYZX, bZXY), _mm_mul_ps(aZXY, bYZX));
}

// a·b as quaternions, term by term in hkQsTransformOps::quatMul's order; a subtracted product is
// added negated, which rounds the same.
inline __m128 quatMul(__m128 a, __m128 b)
{
    const __m128 signs1 = _mm_set_ps(-0.0f, 0.0f, -0.0f, 0.0f); // + - + -, x first
    const __m128 signs2 = _mm_set_ps(-0.0f, -0.0f, 0.0f, 0.0f); // + + - -
    const __m128 signs3 = _mm_set_ps(-0.0f, 0.0f, 0.0f, -0.0f); // - + + -
    __m128 r = _mm_mul_ps(splat<3>(a), b);
    r = _mm_add_ps(r, _mm_xor_ps(_mm_mul_ps(splat<0>(a), _mm_shuffle_ps(b, b, _MM_SHUFFLE(0, 1, 2, 3))), signs1));
    r = _mm_add_ps(r, _mm_xor_ps(_mm_mul_ps(splat<1>(a), _mm_shuffle_ps(b, b, _MM_SHUFFLE(1, 0, 3, 2))), signs2));
    return _mm_add_ps(r, _mm_xor_ps(_mm_mul_ps(splat<2>(a), _mm_shuffle_ps(b, b, _MM_SHUFFLE(2, 3, 0, 1))), signs3));
}

// As hkQsTransformOps::setMul: out = a·b.
inline Transform mul(const Transform& a, const Transform& b)
{
    __m128 scaled = _mm_mul_ps(b.t, a.s);
    __m128 c = cross(a.r, scaled);
    __m128 cc = cross(a.r, c);
    __m128 turn = _mm_add_ps(_mm_mul_ps(splat<3>(a.r), c), cc);
    __m128 rotated = _mm_add_ps(scaled, _mm_mul_ps(_mm_set1_ps(2.0f), turn));
    return {clearW(_mm_add_ps(a.t, rotated)), quatMul(a.r, b.r), clearW(_mm_mul_ps(a.s, b.s))};
}
} // namespace hkQsTransformSimd
