// Drives a hierarchy of keyframed rigid bodies after a desired pose by setting their velocities, so
// that the world's next step carries each body to its bone and other bodies are pushed by them.
#pragma once

#include "Host/Havok/Animation/hkaSkeleton.h"

class hkpRigidBody;

class hkaKeyFrameHierarchyUtility
{
public:
    // Gains of one control entry. Per body and step: the velocity moves toward the animation's own
    // velocity by the acceleration gain (the animation's velocity scaled by the velocity gain) and is
    // damped; then the position gain corrects what would still be missed after the step, at most the
    // position maximum velocities; then, when the miss left is within the snap distances, the snap
    // gain corrects it, at most the snap maximum velocities. The hierarchy gain adds that share of
    // the parent's linear correction. Lengths in game units, angles in radians.
    struct ControlData
    {
        hkReal m_hierarchyGain = 0.17f;
        hkReal m_velocityDamping = 0.0f;
        hkReal m_accelerationGain = 1.0f;
        hkReal m_velocityGain = 0.6f;
        hkReal m_positionGain = 0.05f;
        hkReal m_positionMaxLinearVelocity = 140.0f;
        hkReal m_positionMaxAngularVelocity = 1.8f;
        hkReal m_snapGain = 0.1f;
        hkReal m_snapMaxLinearVelocity = 30.0f;
        hkReal m_snapMaxAngularVelocity = 0.3f;
        hkReal m_snapMaxLinearDistance = 3.0f;
        hkReal m_snapMaxAngularDistance = 0.1f;
    };

    // The last desired placement of each body; made by initialize, kept by the caller between calls.
    struct WorkElem
    {
        hkVector4    m_lastDesiredPosition;
        hkQuaternion m_lastDesiredRotation;
    };

    // Bodies in bone order; parent indices of the bones (-1 for a root); control entry per body, or
    // null for entry 0 everywhere.
    struct BodyData
    {
        int                  m_numRigidBodies = 0;
        hkpRigidBody* const* m_rigidBodies = nullptr;
        const hkInt16*       m_parentIndices = nullptr;
        const int*           m_controlDataIndices = nullptr;
    };

    struct KeyFrameData
    {
        hkQsTransform        m_worldFromRoot;
        const hkQsTransform* m_desiredPoseLocalSpace = nullptr; // one per body
        WorkElem*            m_internalReferencePose = nullptr; // one per body
    };

    struct Output
    {
        int m_numStabilizedBodies = 0;
    };

    // Each body's last desired placement becomes where it is now.
    static void initialize(const BodyData& bodies, WorkElem* workElemsOut);
    // Nothing for a step that is not positive and finite.
    static void applyKeyFrame(hkReal deltaTime, const KeyFrameData& keyFrameData, const BodyData& bodies,
                              const ControlData* controlPalette, Output* output = nullptr);
    // The world placements of a local pose under a root: bone i's parent must come before it.
    static void computeWorldPose(int numBones, const hkInt16* parentIndices, const hkQsTransform& worldFromRoot,
                                 const hkQsTransform* local, hkQsTransform* worldOut);
};
