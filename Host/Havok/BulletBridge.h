// Private to the physics stand-in: the one place that includes Bullet and converts at its boundary.
//
// Units: the game works in centimetres (gravity -981 cm/s², boxes of 100), Bullet is tuned for
// metres (contact thresholds of 2 cm, margins of 4 cm, sleeping speeds of 0.8 m/s). Bullet therefore
// runs in metres and every length crosses the boundary scaled: into Bullet × 0.01, out of Bullet
// × 100. Masses and times are unchanged; velocities and forces scale like lengths, fractions and
// directions not at all. Nothing above this file sees a metre.
#pragma once

#include <cmath>

#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>

#include "Host/Havok/Math.h"

namespace hkBullet
{
const float kToBullet = 0.01f;
const float kFromBullet = 100.0f;

inline btVector3 toPoint(const hkVector4& v)
{
    return btVector3(v(0) * kToBullet, v(1) * kToBullet, v(2) * kToBullet);
}
inline btVector3 toDirection(const hkVector4& v) { return btVector3(v(0), v(1), v(2)); }
inline hkVector4 fromPoint(const btVector3& v)
{
    return hkVector4(v.x() * kFromBullet, v.y() * kFromBullet, v.z() * kFromBullet, 0.0f);
}
inline hkVector4 fromDirection(const btVector3& v) { return hkVector4(v.x(), v.y(), v.z(), 0.0f); }

inline btTransform toTransform(const hkTransform& t)
{
    const hkRotation& r = t.getRotation();
    btMatrix3x3 basis(r.m_col[0](0), r.m_col[1](0), r.m_col[2](0),
                      r.m_col[0](1), r.m_col[1](1), r.m_col[2](1),
                      r.m_col[0](2), r.m_col[1](2), r.m_col[2](2));
    return btTransform(basis, toPoint(t.getTranslation()));
}
inline void fromTransform(const btTransform& bt, hkTransform* pOut)
{
    const btMatrix3x3& b = bt.getBasis();
    for (int c = 0; c < 3; ++c)
        pOut->m_rotation.m_col[c].set(b[0][c], b[1][c], b[2][c], 0.0f);
    pOut->m_translation = fromPoint(bt.getOrigin());
}

inline bool isFinite(const hkVector4& v)
{
    return std::isfinite(v(0)) && std::isfinite(v(1)) && std::isfinite(v(2));
}
inline bool isFinite(const hkTransform& t)
{
    return isFinite(t.m_translation) && isFinite(t.m_rotation.m_col[0]) && isFinite(t.m_rotation.m_col[1]) &&
           isFinite(t.m_rotation.m_col[2]);
}
}  // namespace hkBullet
