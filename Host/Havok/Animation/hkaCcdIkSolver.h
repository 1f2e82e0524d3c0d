// Cyclic coordinate descent over a bone chain: each pass turns every bone from the end's parent up to
// the start so that the end moves towards its target, by a fraction (the gain) of the full turn.
#pragma once

#include "Host/Havok/Animation/hkaPose.h"

#include <vector>

class hkaCcdIkSolver
{
public:
    struct IkConstraint
    {
        hkInt16   m_startBone;
        hkInt16   m_endBone;
        hkVector4 m_targetMS;
    };

    explicit hkaCcdIkSolver(int iterations = 8, hkReal gain = 0.5f) : m_iterations(iterations), m_gain(gain) {}

    // Constraints whose end is not below their start, or whose bones lie outside the pose, are skipped.
    void solve(const std::vector<IkConstraint>& constraints, hkaPose& poseInOut) const
    {
        solve(constraints.data(), (int)constraints.size(), poseInOut);
    }
    void solve(const IkConstraint* pConstraints, int numConstraints, hkaPose& poseInOut) const;

    int    m_iterations;
    hkReal m_gain;
};
