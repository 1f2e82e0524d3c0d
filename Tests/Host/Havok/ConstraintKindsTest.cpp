/*
 * Hangs a box from a fixed anchor by one kind of joint at a time, steps the world, and checks
 * where the box ends up. The fixture builds the world and the anchor; a joint test fills in the
 * joint's data, passes it to Hang, pushes the box where needed, steps, and reads its position
 * back. Lengths are centimetres, so gravity is about 981 and a speed of 150 is 1.5 m/s.
 */
#include "Host/Havok/Collide/GroupFilter.h"
#include "Host/Havok/Collide/Shape.h"
#include "Host/Havok/Dynamics/Constraint.h"
#include "Host/Havok/Dynamics/RigidBody.h"
#include "Host/Havok/Dynamics/World.h"
#include "Host/Havok/Base/Error.h"

#include <gtest/gtest.h>

#include <math.h>

#include <string>
#include <vector>

namespace
{
const hkReal kStep = 1.0f / 30.0f;

struct MessageRecorder : public hkError
{
    std::vector<std::string> m_messages;
    int message(Message type, int id, const char* description, const char* file, int line) override
    {
        m_messages.push_back(description);
        return 0;
    }
};

// A box of 10 hangs from a shapeless fixed anchor at the origin by each kind of joint.
class ConstraintKindsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pRecorder = new MessageRecorder();
        hkSingleton<hkError>::replaceInstance(m_pRecorder);
        hkpWorldCinfo info;
        info.m_gravity.set(0.0f, -981.00006f, 0.0f);
        info.setBroadPhaseWorldSize(10000.0f);
        info.setupSolverInfo(hkpWorldCinfo::SOLVER_TYPE_4ITERS_MEDIUM);
        info.m_broadPhaseBorderBehaviour = hkpWorldCinfo::BROADPHASE_BORDER_DO_NOTHING;
        m_pWorld = new hkpWorld(info);
        hkpRigidBodyCinfo anchor;
        anchor.m_motionType = hkpMotion::MOTION_FIXED;
        anchor.m_mass = 0.0f;
        m_pAnchor = new hkpRigidBody(anchor);
        m_pWorld->addEntity(m_pAnchor);
    }
    void TearDown() override
    {
        m_pAnchor->removeReference();
        m_pWorld->removeReference();
        hkSingleton<hkError>::replaceInstance(nullptr);
        m_pRecorder->removeReference();
    }
    // Takes over the caller's reference to pData and drops its own to the body, so the returned
    // pointer lasts only as long as the world holds the body. The body is the joint's first entity
    // and the anchor its second, which fixes the order of pivots and axes passed to
    // setInBodySpace.
    hkpRigidBody* Hang(const hkVector4& at, hkpConstraintData* pData)
    {
        hkpBoxShape*      pShape = new hkpBoxShape(hkVector4(10.0f, 10.0f, 10.0f));
        hkpRigidBodyCinfo info;
        info.m_shape = pShape;
        info.m_mass = 5.0f;
        info.m_position = at;
        hkpRigidBody* pBody = new hkpRigidBody(info);
        pShape->removeReference();
        m_pWorld->addEntity(pBody);
        hkpConstraintInstance* pJoint = new hkpConstraintInstance(pBody, m_pAnchor, pData);
        m_pWorld->addConstraint(pJoint);
        pJoint->removeReference();
        pData->removeReference();
        pBody->removeReference();
        return pBody;
    }
    void Step(int n)
    {
        for (int i = 0; i < n; ++i)
            m_pWorld->stepDeltaTime(kStep);
    }

    MessageRecorder* m_pRecorder;
    hkpWorld*        m_pWorld;
    hkpRigidBody*    m_pAnchor;
};
} // namespace

TEST_F(ConstraintKindsTest, AShapelessFixedAnchorIsQuiet)
{
    EXPECT_TRUE(m_pRecorder->m_messages.empty());
    EXPECT_EQ(0.0f, m_pAnchor->getMass());
}

TEST_F(ConstraintKindsTest, AHingeSwingsInItsPlaneOnly)
{
    hkpHingeConstraintData* pHinge = new hkpHingeConstraintData;
    // The pivot 50 above the body's centre, with the centre at -50, meets the anchor's pivot at
    // the origin, so the joint starts out satisfied.
    pHinge->setInBodySpace(hkVector4(0.0f, 50.0f, 0.0f), hkVector4(0.0f, 0.0f, 0.0f), hkVector4(0.0f, 0.0f, 1.0f),
                           hkVector4(0.0f, 0.0f, 1.0f));
    hkpRigidBody* pBody = Hang(hkVector4(0.0f, -50.0f, 0.0f), pHinge);
    // The 200 along x swings the box about the z axis; the 150 along z is what the hinge must take
    // out.
    pBody->setLinearVelocity(hkVector4(200.0f, 0.0f, 150.0f));
    Step(20);
    hkVector4 p = pBody->getPosition();
    EXPECT_NEAR(0.0f, p(2), 1.0f) << "no swing across the axis";
    EXPECT_NEAR(50.0f, sqrtf(p(0) * p(0) + p(1) * p(1)), 1.0f);
    EXPECT_GT(fabsf(p(0)), 5.0f) << "it swings";
}

TEST_F(ConstraintKindsTest, ALimitedHingeStopsAtItsAngle)
{
    // Held out level to the side; gravity turns it down until the limit of 0.3 radians.
    hkpLimitedHingeConstraintData* pHinge = new hkpLimitedHingeConstraintData;
    pHinge->setInBodySpace(hkVector4(-50.0f, 0.0f, 0.0f), hkVector4(0.0f, 0.0f, 0.0f), hkVector4(0.0f, 0.0f, 1.0f),
                           hkVector4(0.0f, 0.0f, 1.0f));
    // Equal limits on both sides keep the test independent of which way the hinge counts its
    // angle.
    pHinge->setMinAngularLimit(-0.3f);
    pHinge->setMaxAngularLimit(0.3f);
    hkpRigidBody* pBody = Hang(hkVector4(50.0f, 0.0f, 0.0f), pHinge);
    Step(60);
    hkVector4 p = pBody->getPosition();
    // Negating y makes the angle grow downwards: at the limit the box is near (47.8, -14.8), which
    // gives 0.3.
    float     below = atan2f(-p(1), p(0));
    EXPECT_NEAR(0.3f, below, 0.05f);
}

TEST_F(ConstraintKindsTest, APrismaticJointSlidesAlongItsAxisBetweenItsLimits)
{
    hkpPrismaticConstraintData* pSlider = new hkpPrismaticConstraintData;
    pSlider->setInBodySpace(hkVector4(0.0f, 0.0f, 0.0f), hkVector4(0.0f, 0.0f, 0.0f), hkVector4(0.0f, 1.0f, 0.0f),
                            hkVector4(0.0f, 1.0f, 0.0f));
    pSlider->setMinLinearLimit(-20.0f);
    pSlider->setMaxLinearLimit(20.0f);
    hkpRigidBody* pBody = Hang(hkVector4(0.0f, 0.0f, 0.0f), pSlider);
    // The spin about y and the push along x are both motions the slider has to refuse, leaving
    // only the fall along y to its lower limit.
    pBody->setAngularVelocity(hkVector4(0.0f, 3.0f, 0.0f));
    pBody->setLinearVelocity(hkVector4(100.0f, 0.0f, 0.0f));
    Step(45);
    hkVector4 p = pBody->getPosition();
    EXPECT_NEAR(-20.0f, p(1), 1.0f);
    EXPECT_NEAR(0.0f, p(0), 1.0f);
    EXPECT_NEAR(0.0f, p(2), 1.0f);
    // The fourth component is the cosine of half the angle turned; its sign is dropped because a
    // quaternion and its negative are the same rotation.
    EXPECT_NEAR(1.0f, fabsf(pBody->getRotation().m_vec(3)), 0.01f) << "no turning";
}

TEST_F(ConstraintKindsTest, ARagdollJointHoldsItsLimbToTheCone)
{
    // The same push swings a limb on a narrow cone much less far than on a cone wider than the swing.
    float widest[2] = {0.0f, 0.0f};
    const float cones[2] = {0.2f, 3.0f};
    for (int c = 0; c < 2; ++c)
    {
        hkpRagdollConstraintData* pJoint = new hkpRagdollConstraintData;
        pJoint->setInBodySpace(hkVector4(0.0f, 30.0f, 0.0f), hkVector4(0.0f, 0.0f, 0.0f), hkVector4(1.0f, 0.0f, 0.0f),
                               hkVector4(1.0f, 0.0f, 0.0f), hkVector4(0.0f, 1.0f, 0.0f), hkVector4(0.0f, 1.0f, 0.0f));
        pJoint->setConeAngularLimit(cones[c]);
        pJoint->setTwistMinAngularLimit(-0.1f);
        pJoint->setTwistMaxAngularLimit(0.1f);
        hkpRigidBody* pBody = Hang(hkVector4(0.0f, -30.0f, 0.0f), pJoint);
        // For a point mass this speed climbs 150 * 150 / (2 * 981), about 11.5, which on a radius
        // of 30 is an angle near 0.9: past the narrow cone, well inside the wide one.
        pBody->setLinearVelocity(hkVector4(150.0f, 0.0f, 0.0f));
        for (int i = 0; i < 30; ++i)
        {
            // One step at a time, so the peak of the swing is caught even if the limb is on its
            // way back by the last step.
            Step(1);
            hkVector4 p = pBody->getPosition();
            widest[c] = std::max(widest[c], atan2f(sqrtf(p(0) * p(0) + p(2) * p(2)), -p(1)));
        }
        m_pWorld->removeEntity(pBody);
    }
    EXPECT_LT(widest[0], 0.6f);
    EXPECT_GT(widest[1], 0.8f) << "a free swing of 1.5 m/s on 30 cm";
}
