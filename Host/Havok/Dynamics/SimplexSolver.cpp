#include "Host/Havok/Dynamics/SimplexSolver.h"

hkpSurfaceConstraintInfo::hkpSurfaceConstraintInfo()
    : m_staticFriction(0.0f), m_extraUpStaticFriction(0.0f), m_extraDownStaticFriction(0.0f), m_dynamicFriction(0.0f),
      m_priority(0)
{
    m_plane.setZero4();
    m_velocity.setZero4();
}

hkpSimplexSolverInput::hkpSimplexSolverInput()
    : m_deltaTime(0.0f), m_keepDistance(0.05f), m_penetrationRecoverySpeed(1.0f), m_maxSurfaceVelocity(10.0f),
      m_constraints(nullptr), m_numConstraints(0), m_maxConstraints(0)
{
    m_velocity.setZero4();
    m_upVector.set(0.0f, 1.0f, 0.0f);
}

void hkSimplexSolverSolve(const hkpSimplexSolverInput& input, hkpSimplexSolverOutput& output)
{
    output.m_velocity = input.m_velocity;
}
