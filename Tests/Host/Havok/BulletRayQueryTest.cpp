/*
 * Checks the world's ray casts and a phantom's closest points against geometry worked out
 * independently. The ray test sets up a hilly mesh and a stood-up copy as two fixed bodies, casts
 * 800 pseudo-random rays, and compares the nearest hit and the number of hits with a loop over
 * every triangle. The sphere test puts a phantom near a single triangle and compares the contact
 * with points known by hand. Ownership goes by reference count: a creator drops its reference once
 * the object is handed over, and the world is released last.
 */
#include "Host/Havok/Collide/GroupFilter.h"
#include "Host/Havok/Collide/Shape.h"
#include "Host/Havok/Dynamics/Phantom.h"
#include "Host/Havok/Dynamics/RigidBody.h"
#include "Host/Havok/Dynamics/World.h"

#include <gtest/gtest.h>

#include <math.h>

#include <algorithm>
#include <vector>

namespace
{
float RayQueryHill(float x, float z)
{
    return 30.0f * sinf(x * 0.04f) * cosf(z * 0.03f) + 10.0f * sinf((x + z) * 0.09f);
}

// The nearest crossing of segment a->b with triangle pqr as a fraction of the segment, either face; 2
// when there is none.
float RayQuerySegmentTriangle(const hkVector4& a, const hkVector4& b, const hkVector4& p, const hkVector4& q,
                              const hkVector4& r)
{
    // Solves for the crossing in terms of the edges e1 and e2 from p. As d is the whole segment
    // and not a unit vector, t comes out directly as a fraction: from (0.2, 1, 0.2) to (0.2, -1,
    // 0.2) against p (0, 0, 0), q (1, 0, 0), r (0, 0, 1), det is -2, u and v are 0.2 and t is 0.5.
    float d[3], e1[3], e2[3], s[3];
    for (int i = 0; i < 3; ++i)
        d[i] = b(i) - a(i), e1[i] = q(i) - p(i), e2[i] = r(i) - p(i), s[i] = a(i) - p(i);
    float h[3] = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2], d[0] * e2[1] - d[1] * e2[0]};
    float det = e1[0] * h[0] + e1[1] * h[1] + e1[2] * h[2];
    // Close to zero means that the segment runs along the plane or the triangle has next to no
    // area, and the divisions below would blow up. The sign is ignored because either face counts.
    if (fabsf(det) < 1e-9f)
        return 2.0f;
    float u = (s[0] * h[0] + s[1] * h[1] + s[2] * h[2]) / det;
    float k[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2], s[0] * e1[1] - s[1] * e1[0]};
    float v = (d[0] * k[0] + d[1] * k[1] + d[2] * k[2]) / det;
    float t = (e2[0] * k[0] + e2[1] * k[1] + e2[2] * k[2]) / det;
    // u and v are the weights of q and r, so the point is inside when neither is negative and
    // their sum is at most 1.
    if (u < 0.0f || v < 0.0f || u + v > 1.0f || t < 0.0f || t > 1.0f)
        return 2.0f;
    return t;
}

// A hilly mesh lying bare and the same mesh stood up through a transform, asked a spread of rays:
// the world's answers are checked against every triangle measured one by one.
class HavokMeshRayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const int grid = 24;
        for (int z = 0; z <= grid; ++z)
            for (int x = 0; x <= grid; ++x)
            {
                float px = -200.0f + 400.0f * x / grid, pz = -200.0f + 400.0f * z / grid;
                m_vertices.push_back(hkVector4(px, RayQueryHill(px, pz), pz));
            }
        for (int z = 0; z < grid; ++z)
            for (int x = 0; x < grid; ++x)
            {
                // A row has grid + 1 vertices, so the same x in the next row is that far on. Cell
                // 0 gives {0, 25, 1} and {1, 25, 26}, which share the diagonal from 1 to 25.
                int a = z * (grid + 1) + x;
                m_triangles.push_back({a, a + grid + 1, a + 1});
                m_triangles.push_back({a + 1, a + grid + 1, a + grid + 2});
            }
        hkpWorldCinfo info;
        info.setBroadPhaseWorldSize(10000.0f);
        m_pWorld = new hkpWorld(info);
        m_pFilter = new hkpGroupFilter();
        m_pWorld->setCollisionFilter(m_pFilter);
        hkpSimpleMeshShape* pMesh = new hkpSimpleMeshShape(m_vertices.data(), (int)m_vertices.size(),
                                                           m_triangles.data(), (int)m_triangles.size(), 0.0f);
        // Stood up: mesh x -> world y, mesh y -> world -x, and moved 600 along x.
        m_standUp.setIdentity();
        // The columns are where the mesh axes end up; z keeps the identity's column. The mesh
        // point (10, 5, 3) lands at (595, 10, 3).
        m_standUp.m_rotation.m_col[0].set(0.0f, 1.0f, 0.0f);
        m_standUp.m_rotation.m_col[1].set(-1.0f, 0.0f, 0.0f);
        m_standUp.m_translation.set(600.0f, 0.0f, 0.0f);
        hkpTransformShape* pWall = new hkpTransformShape(pMesh, m_standUp);
        const hkpShape*    shapes[2] = {pMesh, pWall};
        for (int i = 0; i < 2; ++i)
        {
            hkpRigidBodyCinfo body;
            body.m_shape = shapes[i];
            body.m_motionType = hkpMotion::MOTION_FIXED;
            body.m_mass = 0.0f;
            body.m_collisionFilterInfo = hkpGroupFilter::calcFilterInfo(1);
            m_pBodies[i] = new hkpRigidBody(body);
            m_pWorld->addEntity(m_pBodies[i]);
            // The world keeps the body alive from here, so the pointers in m_pBodies are good
            // until TearDown releases the world.
            m_pBodies[i]->removeReference();
        }
        pWall->removeReference();
        pMesh->removeReference();
    }
    void TearDown() override
    {
        m_pFilter->removeReference();
        m_pWorld->removeReference();
    }
    // Gives a vertex where the body has it in the world, so the one-by-one check works in the same
    // space as the rays. Body 0 lies untransformed; body 1 goes through the same m_standUp as its
    // shape.
    hkVector4 Corner(int body, int index) const
    {
        const hkVector4& v = m_vertices[(size_t)index];
        if (body == 0)
            return v;
        const hkRotation& r = m_standUp.m_rotation;
        hkVector4         out;
        for (int i = 0; i < 3; ++i)
            out(i) = r.m_col[0](i) * v(0) + r.m_col[1](i) * v(1) + r.m_col[2](i) * v(2) + m_standUp.m_translation(i);
        return out;
    }
    float Next()
    {
        m_seed = m_seed * 1664525u + 1013904223u;
        return (float)(m_seed >> 8) / 16777216.0f;
    }

    std::vector<hkVector4>                    m_vertices;
    std::vector<hkpSimpleMeshShape::Triangle> m_triangles;
    hkTransform                               m_standUp;
    hkpWorld*                                 m_pWorld = nullptr;
    hkpGroupFilter*                           m_pFilter = nullptr;
    hkpRigidBody*                             m_pBodies[2] = {};
    unsigned int                              m_seed = 12345u;
};

TEST_F(HavokMeshRayTest, NearestAndAllHitsAreThoseOfTheTrianglesOneByOne)
{
    int hits = 0;
    for (int i = 0; i < 800; ++i)
    {
        // Short and long rays from above, beside and below both meshes.
        hkVector4 from(-250.0f + 900.0f * Next(), -60.0f + 200.0f * Next(), -250.0f + 500.0f * Next());
        // Every third ray is short. The y offset runs from -0.6 to 0.4 of the length, so rays lean
        // downwards: a long one ends between 300 below its start and 200 above.
        float     length = i % 3 == 0 ? 30.0f : 500.0f;
        hkVector4 to(from(0) + length * (Next() - 0.5f), from(1) + length * (Next() - 0.6f), from(2) + length * (Next() - 0.5f));
        SCOPED_TRACE(testing::Message() << "ray " << i);

        float nearest = 2.0f;
        int   nearestBody = -1;
        int   crossings = 0;
        for (int body = 0; body < 2; ++body)
            for (const hkpSimpleMeshShape::Triangle& t : m_triangles)
            {
                float f = RayQuerySegmentTriangle(from, to, Corner(body, t.m_a), Corner(body, t.m_b), Corner(body, t.m_c));
                if (f > 1.0f)
                    continue;
                ++crossings;
                if (f < nearest)
                    nearest = f, nearestBody = body;
            }

        hkpWorldRayCastInput input;
        input.m_from = from;
        input.m_to = to;
        input.m_filterInfo = hkpGroupFilter::calcFilterInfo(9);
        hkpWorldRayCastOutput output;
        m_pWorld->castRay(input, output);
        ASSERT_EQ(nearestBody >= 0, output.hasHit());
        hkpAllRayHitCollector all;
        // The collector has to report each triangle crossed, on both bodies, and not just one hit
        // for each body.
        m_pWorld->castRay(input, all);
        EXPECT_EQ((size_t)crossings, all.getHits().size());
        if (nearestBody < 0)
            continue;
        ++hits;
        // The tolerance is a fraction of the ray: on the longest, about 464 units, it allows less
        // than 0.05.
        EXPECT_NEAR(nearest, output.m_hitFraction, 1e-4f);
        EXPECT_EQ(m_pBodies[nearestBody]->getCollidable(), output.m_rootCollidable);
    }
    EXPECT_GT(hits, 100);   // the spread meets the meshes often enough to say something
}

// A sphere beside a lone triangle is measured to the nearest point of the face, an edge or a corner.
TEST(HavokClosestPointsTest, SpheresMeasureTheFaceEdgeOrCornerNearest)
{
    hkpWorldCinfo info;
    info.setBroadPhaseWorldSize(10000.0f);
    hkpWorld*       pWorld = new hkpWorld(info);
    hkpGroupFilter* pFilter = new hkpGroupFilter();
    pWorld->setCollisionFilter(pFilter);
    const hkVector4 vertices[] = {hkVector4(0.0f, 0.0f, 0.0f), hkVector4(100.0f, 0.0f, 0.0f), hkVector4(0.0f, 0.0f, 100.0f)};
    // This winding gives a normal along +y, yet the second case sits below and expects a normal
    // pointing down, so the contact must follow the sphere's side.
    const hkpSimpleMeshShape::Triangle triangles[] = {{0, 2, 1}};
    hkpSimpleMeshShape* pMesh = new hkpSimpleMeshShape(vertices, 3, triangles, 1, 0.0f);
    hkpRigidBodyCinfo   bodyInfo;
    bodyInfo.m_shape = pMesh;
    bodyInfo.m_motionType = hkpMotion::MOTION_FIXED;
    bodyInfo.m_mass = 0.0f;
    bodyInfo.m_collisionFilterInfo = hkpGroupFilter::calcFilterInfo(1);
    hkpRigidBody* pBody = new hkpRigidBody(bodyInfo);
    pWorld->addEntity(pBody);
    pBody->removeReference();
    pMesh->removeReference();

    hkpSphereShape* pSphere = new hkpSphereShape(10.0f);
    struct SphereCase
    {
        hkVector4 centre;
        hkVector4 nearest;   // on the triangle
    };
    const SphereCase kCases[] = {
        {hkVector4(20.0f, 15.0f, 20.0f), hkVector4(20.0f, 0.0f, 20.0f)},     // over the face
        {hkVector4(20.0f, -12.0f, 30.0f), hkVector4(20.0f, 0.0f, 30.0f)},    // under it
        {hkVector4(50.0f, 5.0f, -8.0f), hkVector4(50.0f, 0.0f, 0.0f)},       // beyond the edge along x
        {hkVector4(60.0f, 0.0f, 60.0f), hkVector4(50.0f, 0.0f, 50.0f)},      // beyond the slanted edge
        {hkVector4(-6.0f, 8.0f, -6.0f), hkVector4(0.0f, 0.0f, 0.0f)},        // beyond a corner
        {hkVector4(108.0f, 0.0f, -3.0f), hkVector4(100.0f, 0.0f, 0.0f)},     // beyond another
        {hkVector4(20.0f, 4.0f, 20.0f), hkVector4(20.0f, 0.0f, 20.0f)},      // sunk into the face
    };
    for (const SphereCase& c : kCases)
    {
        SCOPED_TRACE(testing::Message() << c.centre(0) << "," << c.centre(1) << "," << c.centre(2));
        hkTransform at;
        at.setIdentity();
        at.m_translation = c.centre;
        hkpSimpleShapePhantom* pProbe = new hkpSimpleShapePhantom(pSphere, at, hkpGroupFilter::calcFilterInfo(2));
        pWorld->addPhantom(pProbe);
        hkpCollisionInput input;
        // The widest gap in the table is 5, for the first case, so a tolerance of 20 takes in
        // every one.
        input.m_tolerance = 20.0f;
        hkpAllCdPointCollector points;
        pProbe->getClosestPoints(points, &input);
        pWorld->removePhantom(pProbe);
        pProbe->removeReference();
        ASSERT_TRUE(points.hasHit());
        const hkContactPoint& contact = points.getHits()[0].m_contact;
        hkVector4 away;
        away.set(c.centre(0) - c.nearest(0), c.centre(1) - c.nearest(1), c.centre(2) - c.nearest(2));
        // Measured from the centre, so the radius of 10 comes off: the first case gives 15 - 10 =
        // 5 and the sunk one 4 - 10 = -6. It is also a divisor below, so no case may put the
        // centre on the triangle.
        hkReal gap = sqrtf(away(0) * away(0) + away(1) * away(1) + away(2) * away(2));
        EXPECT_NEAR(gap - 10.0f, contact.getDistance(), 0.01f);
        for (int k = 0; k < 3; ++k)
        {
            // The contact position lies on the triangle, not on the sphere, and the normal points
            // from there to the centre.
            EXPECT_NEAR(c.nearest(k), contact.getPosition()(k), 0.01f);
            EXPECT_NEAR(away(k) / gap, contact.getSeparatingNormal()(k), 1e-3f);
        }
    }
    pSphere->removeReference();
    pFilter->removeReference();
    pWorld->removeReference();
}
} // namespace
