// Turns one bone so that a direction fixed in the bone points from its eye towards a target, kept
// inside a cone of allowed directions.
#pragma once

#include "Host/Havok/Math.h"

class hkaLookAtIkSolver
{
public:
    struct Setup
    {
        Setup() : m_limitAngle(3.14159265f)
        {
            m_fwdLS.set(0.0f, 0.0f, 1.0f);
            m_eyePositionLS.setZero4();
            m_limitAxisMS.set(0.0f, 0.0f, 1.0f);
        }
        hkVector4 m_fwdLS;         // the looking direction in the bone's space
        hkVector4 m_eyePositionLS; // where the eye sits in the bone's space
        hkVector4 m_limitAxisMS;   // the cone's axis in model space
        hkReal    m_limitAngle;    // the cone's half angle, radians
    };

    // The bone's model-space transform turned about its own origin by gain (0 none, 1 all) of the
    // rotation that points it at the target. False, the bone untouched, for a target at the eye or a
    // zero direction.
    static bool solve(const Setup& setup, const hkVector4& targetMS, hkReal gain, hkQsTransform& boneModelSpaceInOut);
};
