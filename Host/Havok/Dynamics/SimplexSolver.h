// The character proxy's plane solver: of the velocities that keep out of every surface plane over
// the step, the one nearest the wanted velocity, then slowed by the friction of the planes it slides on.
//
// Units are the game's (centimetres, seconds). Each plane bounds the velocity relative to its surface
// along its normal: a plane farther than the keep distance may be approached by what is left of that
// gap within the step, a plane inside the gap is held, and a plane the shape has entered pushes out at
// the recovery speed, faster when it is deep.
#pragma once

#include "Host/Havok/Math.h"

// A surface the character touches, seen from the character.
struct hkpSurfaceConstraintInfo
{
    hkpSurfaceConstraintInfo();

    hkVector4 m_plane;      // normal out of the surface toward the character; w = distance (< 0 inside)
    hkVector4 m_velocity;   // of the surface where it is touched
    hkReal    m_staticFriction;
    hkReal    m_extraUpStaticFriction;     // added while sliding up the plane
    hkReal    m_extraDownStaticFriction;   // added while sliding down the plane
    hkReal    m_dynamicFriction;
    int       m_priority;   // when the planes cannot all be kept, the lowest gives way first
};

// What the solution did with one plane.
struct hkpSurfaceConstraintInteraction
{
    enum Status
    {
        HK_STATUS_OK = 0,
        HK_STATUS_DROPPED = 1   // given up because it contradicted planes of a higher priority
    };

    int    m_touched;   // 1 when the solution lies on the plane
    hkReal m_push;      // speed the plane took from the wanted velocity along its normal (>= 0)
    Status m_status;
};

struct hkpSimplexSolverInput
{
    hkpSimplexSolverInput();

    hkVector4 m_velocity;                  // the wanted velocity
    hkReal    m_deltaTime;
    hkVector4 m_upVector;                  // decides up and down for the extra static friction
    hkReal    m_keepDistance;
    hkReal    m_penetrationRecoverySpeed;
    hkReal    m_maxSurfaceVelocity;        // surface speeds above this are cut to it

    hkpSurfaceConstraintInfo* m_constraints;
    int                       m_numConstraints;
    int                       m_maxConstraints;   // room in m_constraints, for planes a listener adds
};

struct hkpSimplexSolverOutput
{
    hkpSimplexSolverOutput() : m_planeInteractions(nullptr) { m_velocity.setZero4(); }

    hkVector4                        m_velocity;
    hkpSurfaceConstraintInteraction* m_planeInteractions;   // one per constraint, or null when not wanted
};

// Planes whose normals are not finite or not of unit length are left out.
void hkSimplexSolverSolve(const hkpSimplexSolverInput& input, hkpSimplexSolverOutput& output);
