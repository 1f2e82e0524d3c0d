/*
 * Computes the velocities that make bodies follow an animated pose. The local pose is first
 * chained into world placements; then each body, in bone order, gets a linear and an angular
 * velocity built from the animation's motion since the last call, a correction of the remaining
 * miss and a small snap. The caller's work elements carry the last desired placements between
 * calls, so initialize has to fill them before the first applyKeyFrame.
 */
#include "Host/Havok/Animation/hkaKeyFrameHierarchyUtility.h"

#include "Host/Havok/Animation/hkQsTransformOps.h"
#include "Host/Havok/Dynamics/RigidBody.h"

#include <math.h>

namespace
{
struct V3
{
    float x, y, z;
};
V3    Sub(const hkVector4& a, const hkVector4& b) { return {a(0) - b(0), a(1) - b(1), a(2) - b(2)}; }
V3    Scale(const V3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
V3    Add(const V3& a, const V3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
float Length(const V3& a) { return sqrtf(a.x * a.x + a.y * a.y + a.z * a.z); }
// Shortens a vector to length max and keeps its direction: (3, 4, 0) with max 2.5 becomes (1.5, 2,
// 0).
V3    Clamp(const V3& a, float max)
{
    float length = Length(a);
    return length > max && length > 0.0f ? Scale(a, max / length) : a;
}
hkVector4 ToVector(const V3& a) { return hkVector4(a.x, a.y, a.z, 0.0f); }
V3        FromVector(const hkVector4& v) { return {v(0), v(1), v(2)}; }

void Normalize(float* q)
{
    float n = sqrtf(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (n > 0.0f)
        for (int i = 0; i < 4; ++i)
            q[i] /= n;
}

// The rotation from b to a (a · b⁻¹) as an axis times angle, the short way round.
V3 RotationBetween(const hkQuaternion& a, const hkQuaternion& b)
{
    float inv[4] = {-b.m_vec(0), -b.m_vec(1), -b.m_vec(2), b.m_vec(3)};
    float qa[4] = {a.m_vec(0), a.m_vec(1), a.m_vec(2), a.m_vec(3)};
    float d[4];
    hkQsTransformOps::quatMul(d, qa, inv);
    Normalize(d);
    // q and -q are the same rotation; a w that is not negative keeps the angle within pi. A turn
    // of 270 degrees about x, (0.71, 0, 0, -0.71), becomes 90 degrees about -x.
    if (d[3] < 0.0f)
        for (int i = 0; i < 4; ++i)
            d[i] = -d[i];
    float s = sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // So small a turn has no usable axis, and at s = 0 the division below would give NaN.
    if (s < 1e-7f)
        return {0.0f, 0.0f, 0.0f};
    float angle = 2.0f * atan2f(s, d[3]);
    return Scale({d[0], d[1], d[2]}, angle / s);
}

// The rotation q turned by angular velocity w for dt.
hkQuaternion Integrate(const hkQuaternion& q, const V3& w, float dt)
{
    V3    axis = Scale(w, dt);
    float angle = Length(axis);
    float r[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    if (angle > 1e-9f)
    {
        // axis still has length angle, so dividing by angle here leaves the unit axis times the
        // sine of the half angle.
        float s = sinf(0.5f * angle) / angle;
        r[0] = axis.x * s, r[1] = axis.y * s, r[2] = axis.z * s, r[3] = cosf(0.5f * angle);
    }
    float out[4];
    hkQsTransformOps::quatMul(out, r, q.m_vec.m_quad);
    Normalize(out);
    return hkQuaternion(out[0], out[1], out[2], out[3]);
}
} // namespace

void hkaKeyFrameHierarchyUtility::computeWorldPose(int numBones, const hkInt16* parentIndices,
                                                    const hkQsTransform& worldFromRoot, const hkQsTransform* local,
                                                    hkQsTransform* worldOut)
{
    for (int i = 0; i < numBones; ++i)
    {
        int parent = parentIndices != nullptr ? parentIndices[i] : -1;
        // A parent that does not come earlier has no world placement yet, so such a bone hangs off
        // the root transform instead.
        if (parent >= 0 && parent < i)
            hkQsTransformOps::setMul(worldOut[i], worldOut[parent], local[i]);
        else
            hkQsTransformOps::setMul(worldOut[i], worldFromRoot, local[i]);
    }
}

void hkaKeyFrameHierarchyUtility::initialize(const BodyData& bodies, WorkElem* workElemsOut)
{
    for (int i = 0; i < bodies.m_numRigidBodies; ++i)
    {
        workElemsOut[i].m_lastDesiredPosition = bodies.m_rigidBodies[i]->getPosition();
        workElemsOut[i].m_lastDesiredRotation = bodies.m_rigidBodies[i]->getRotation();
    }
}

void hkaKeyFrameHierarchyUtility::applyKeyFrame(hkReal deltaTime, const KeyFrameData& data, const BodyData& bodies,
                                                const ControlData* palette, Output* output)
{
    // On this early return the bodies, the work elements and the output all stay untouched.
    if (!(deltaTime > 0.0f) || !std::isfinite(deltaTime) || bodies.m_numRigidBodies <= 0 ||
        data.m_desiredPoseLocalSpace == nullptr || data.m_internalReferencePose == nullptr)
        return;
    const ControlData defaults;
    const int         n = bodies.m_numRigidBodies;
    hkQsTransform*    pWorld = new hkQsTransform[n];
    V3*               pCorrection = new V3[n];
    computeWorldPose(n, bodies.m_parentIndices, data.m_worldFromRoot, data.m_desiredPoseLocalSpace, pWorld);
    float inv = 1.0f / deltaTime;
    int   stabilised = 0;
    for (int i = 0; i < n; ++i)
    {
        hkpRigidBody*      pBody = bodies.m_rigidBodies[i];
        // Without a palette the struct's defaults apply; the indices are not checked against the
        // palette's size.
        const ControlData& c = palette == nullptr ? defaults
                                                  : palette[bodies.m_controlDataIndices != nullptr ? bodies.m_controlDataIndices[i] : 0];
        WorkElem&          work = data.m_internalReferencePose[i];
        const hkVector4&   desiredPosition = pWorld[i].m_translation;
        hkQuaternion       desiredRotation = pWorld[i].m_rotation;
        Normalize(desiredRotation.m_vec.m_quad);

        // Linear.
        V3 animVelocity = Scale(Sub(desiredPosition, work.m_lastDesiredPosition), inv);
        // Worked case with default gains, no parent, dt 0.1, a resting body at x 0, last desired x
        // 0 and now 5: v becomes 50 × 0.6 = 30, miss 5 - 3 = 2, correction 2 × 0.05 × 10 = 1, left
        // 1.9, snap 1.9 × 0.1 × 10 = 1.9, so v ends at 32.9.
        V3 v = FromVector(pBody->getLinearVelocity());
        // An acceleration gain of 1 replaces the body's velocity with the scaled animation
        // velocity; 0 keeps it.
        v = Add(v, Scale(Add(Scale(animVelocity, c.m_velocityGain), Scale(v, -1.0f)), c.m_accelerationGain));
        v = Scale(v, 1.0f - c.m_velocityDamping);
        V3 miss = Sub(desiredPosition, ToVector(Add(FromVector(pBody->getPosition()), Scale(v, deltaTime))));
        V3 correction = Clamp(Scale(miss, c.m_positionGain * inv), c.m_positionMaxLinearVelocity);
        int parent = bodies.m_parentIndices != nullptr ? bodies.m_parentIndices[i] : -1;
        // The parent's stored correction already includes its own share from above, and the sum is
        // not clamped again.
        if (parent >= 0 && parent < i)
            correction = Add(correction, Scale(pCorrection[parent], c.m_hierarchyGain));
        v = Add(v, correction);
        V3 left = Add(miss, Scale(correction, -deltaTime));
        // Only the linear miss decides whether a body counts as stabilised.
        if (Length(left) <= c.m_snapMaxLinearDistance)
        {
            v = Add(v, Clamp(Scale(left, c.m_snapGain * inv), c.m_snapMaxLinearVelocity));
            ++stabilised;
        }
        pCorrection[i] = correction;

        // Angular.
        V3 animAngular = Scale(RotationBetween(desiredRotation, work.m_lastDesiredRotation), inv);
        V3 w = FromVector(pBody->getAngularVelocity());
        w = Add(w, Scale(Add(Scale(animAngular, c.m_velocityGain), Scale(w, -1.0f)), c.m_accelerationGain));
        w = Scale(w, 1.0f - c.m_velocityDamping);
        V3 turnMiss = RotationBetween(desiredRotation, Integrate(pBody->getRotation(), w, deltaTime));
        V3 turn = Clamp(Scale(turnMiss, c.m_positionGain * inv), c.m_positionMaxAngularVelocity);
        w = Add(w, turn);
        V3 turnLeft = Add(turnMiss, Scale(turn, -deltaTime));
        if (Length(turnLeft) <= c.m_snapMaxAngularDistance)
            w = Add(w, Clamp(Scale(turnLeft, c.m_snapGain * inv), c.m_snapMaxAngularVelocity));

        pBody->setLinearVelocity(ToVector(v));
        pBody->setAngularVelocity(ToVector(w));
        // Stored after use: the next call subtracts these to get the animation's velocity.
        work.m_lastDesiredPosition = desiredPosition;
        work.m_lastDesiredRotation = desiredRotation;
    }
    if (output != nullptr)
        output->m_numStabilizedBodies = stabilised;
    delete[] pCorrection;
    delete[] pWorld;
}
