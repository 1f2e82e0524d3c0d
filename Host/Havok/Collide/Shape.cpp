/*
 * Builds the Bullet collision shape behind each kit shape and settles who frees it. Constructors
 * keep the caller's sizes for the getters and give Bullet the sizes scaled by kToBullet. Simple
 * shapes own their Bullet geometry, which the base destructor frees. Shapes with children hold a
 * reference on each child and reach its geometry through a compound marked with user index 1;
 * their destructors, like the mesh's, free the Bullet shape and null the pointer before letting go
 * of what it referred to.
 */
#include "Host/Havok/Collide/Shape.h"

#include "Host/Havok/Base/Error.h"
#include "Host/Havok/BulletBridge.h"

#include <BulletCollision/CollisionShapes/btTriangleShape.h>

#include <math.h>

using namespace hkBullet;

// Capsules and cylinders stand along Bullet's local Y; a segment anywhere else is placed by a
// single-child compound.
static btCollisionShape* PlaceAlongSegment(btCollisionShape* pShape, const hkVector4& a, const hkVector4& b)
{
    // A segment from (0,0,0) to (2,0,0) in Bullet's units gives centre (1,0,0) and axis (1,0,0),
    // so the shape makes a quarter turn from Y to X and moves by 1.
    btVector3 pa = toPoint(a), pb = toPoint(b);
    btVector3 centre = (pa + pb) * 0.5f;
    btVector3 axis = pb - pa;
    btScalar  length = axis.length();
    btQuaternion rotation = btQuaternion::getIdentity();
    // A segment of no length has no direction; it keeps the identity rotation and avoids a
    // division by zero.
    if (length > SIMD_EPSILON)
    {
        axis /= length;
        btVector3 up(0.0f, 1.0f, 0.0f);
        // Opposite vectors have no single shortest arc, so a downward axis gets a fixed half turn
        // about X. Axes within about 0.8 degrees of vertical count as vertical.
        if (axis.dot(up) < -0.9999f)
            rotation = btQuaternion(btVector3(1.0f, 0.0f, 0.0f), SIMD_PI);
        else if (axis.dot(up) < 0.9999f)
            rotation = shortestArcQuat(up, axis);
    }
    // A centred, upright shape needs no compound, so callers get either the bare shape or a
    // wrapped one.
    if (centre.length2() < 1e-12f && rotation == btQuaternion::getIdentity())
        return pShape;
    btCompoundShape* pCompound = new btCompoundShape(false, 1);
    pCompound->addChildShape(btTransform(rotation, centre), pShape);
    return pCompound;
}

static void DeleteBulletShape(btCollisionShape* pShape)
{
    if (pShape == nullptr)
        return;
    // Compounds made here own their children unless the children stand for shapes of their own
    // (lists and transforms), which mark the compound with user index 1.
    if (pShape->isCompound() && pShape->getUserIndex() != 1)
    {
        // Bullet's compound does not delete its children, so those owned here are deleted first.
        btCompoundShape* pCompound = static_cast<btCompoundShape*>(pShape);
        for (int i = 0; i < pCompound->getNumChildShapes(); ++i)
            delete pCompound->getChildShape(i);
    }
    delete pShape;
}

hkpShape::~hkpShape()
{
    DeleteBulletShape(m_bulletShape);
}

void hkpShape::getAabb(const hkTransform& localToWorld, hkReal tolerance, hkVector4& aabbMinOut,
                       hkVector4& aabbMaxOut) const
{
    btVector3 mn, mx;
    // The box is axis-aligned after localToWorld is applied. The tolerance is added once the
    // corners are back in the kit's units, so it is not scaled.
    m_bulletShape->getAabb(toTransform(localToWorld), mn, mx);
    aabbMinOut = fromPoint(mn);
    aabbMaxOut = fromPoint(mx);
    for (int i = 0; i < 3; ++i)
    {
        aabbMinOut(i) -= tolerance;
        aabbMaxOut(i) += tolerance;
    }
}

hkpSphereShape::hkpSphereShape(hkReal radius) : hkpShape(HK_SHAPE_SPHERE), m_radius(radius)
{
    m_bulletShape = new btSphereShape(radius * kToBullet);
}

void hkpSphereShape::setRadius(hkReal radius)
{
    m_radius = radius;
    // The cast holds because the constructor stores a bare btSphereShape. Changing it in place
    // keeps the pointer valid for compounds that share it.
    static_cast<btSphereShape*>(m_bulletShape)->setUnscaledRadius(radius * kToBullet);
}

hkpBoxShape::hkpBoxShape(const hkVector4& halfExtents, hkReal convexRadius)
    : hkpShape(HK_SHAPE_BOX), m_halfExtents(halfExtents), m_radius(convexRadius)
{
    // Bullet's box keeps its margin inside the extents it is given.
    btVector3 outer(halfExtents(0) + convexRadius, halfExtents(1) + convexRadius, halfExtents(2) + convexRadius);
    // Half extents of 10 with a convex radius of 0.05 make an outer half size of 10.05 before
    // scaling; setMargin keeps that outer size.
    btBoxShape* pBox = new btBoxShape(outer * kToBullet);
    pBox->setMargin(convexRadius * kToBullet);
    m_bulletShape = pBox;
}

hkpCapsuleShape::hkpCapsuleShape(const hkVector4& vertexA, const hkVector4& vertexB, hkReal radius)
    : hkpShape(HK_SHAPE_CAPSULE), m_radius(radius)
{
    m_vertices[0] = vertexA;
    m_vertices[1] = vertexB;
    // Bullet measures a capsule's height between the centres of its end caps, so the radius is not
    // added.
    btScalar height = (toPoint(vertexB) - toPoint(vertexA)).length();
    m_bulletShape = PlaceAlongSegment(new btCapsuleShape(radius * kToBullet, height), vertexA, vertexB);
}

hkpCylinderShape::hkpCylinderShape(const hkVector4& vertexA, const hkVector4& vertexB, hkReal cylinderRadius,
                                   hkReal convexRadius)
    : hkpShape(HK_SHAPE_CYLINDER), m_cylinderRadius(cylinderRadius), m_radius(convexRadius)
{
    m_vertices[0] = vertexA;
    m_vertices[1] = vertexB;
    btScalar halfHeight = (toPoint(vertexB) - toPoint(vertexA)).length() * 0.5f;
    // The convex radius widens the side and lengthens both ends, because Bullet's cylinder also
    // keeps its margin inside the size given.
    btScalar r = (cylinderRadius + convexRadius) * kToBullet;
    btCylinderShape* pCylinder = new btCylinderShape(btVector3(r, halfHeight + convexRadius * kToBullet, r));
    pCylinder->setMargin(convexRadius * kToBullet);
    m_bulletShape = PlaceAlongSegment(pCylinder, vertexA, vertexB);
}

hkpConvexVerticesShape::hkpConvexVerticesShape(const hkVector4* vertices, int numVertices, hkReal convexRadius)
    : hkpShape(HK_SHAPE_CONVEX_VERTICES), m_radius(convexRadius)
{
    btConvexHullShape* pHull = new btConvexHullShape();
    for (int i = 0; i < numVertices; ++i)
    {
        // Skipped vertices are missing from m_vertices too, so getOriginalVertices may return
        // fewer than were passed in.
        if (!isFinite(vertices[i]))
        {
            HK_WARN(0x2a1c0001, "Convex hull vertex is not finite; it is left out");
            continue;
        }
        m_vertices.push_back(vertices[i]);
        // Passing false puts off the bounds update, which recalcLocalAabb does once after the
        // loop.
        pHull->addPoint(toPoint(vertices[i]), false);
    }
    pHull->recalcLocalAabb();
    pHull->setMargin(convexRadius * kToBullet);
    m_bulletShape = pHull;
}

hkpSimpleMeshShape::hkpSimpleMeshShape(const hkVector4* vertices, int numVertices, const Triangle* triangles,
                                       int numTriangles, hkReal radius)
    : hkpShape(HK_SHAPE_TRIANGLE_COLLECTION), m_pMeshInterface(nullptr)
{
    if (numVertices < 0)
        numVertices = 0;
    if (numTriangles < 0)
        numTriangles = 0;
    m_vertices.assign(vertices, vertices + numVertices);
    m_bulletVertices.reserve((size_t)numVertices * 3);
    for (int i = 0; i < numVertices; ++i)
    {
        // A non-finite vertex becomes the origin instead of being dropped, which would shift the
        // index of every later vertex. getVertex still returns the value given.
        btVector3 p = isFinite(vertices[i]) ? toPoint(vertices[i]) : btVector3(0.0f, 0.0f, 0.0f);
        m_bulletVertices.push_back(p.x());
        m_bulletVertices.push_back(p.y());
        m_bulletVertices.push_back(p.z());
    }
    int dropped = 0;
    for (int i = 0; i < numTriangles; ++i)
    {
        const Triangle& t = triangles[i];
        // With 3 vertices, a triangle of 0, 1, 3 fails on 3 >= 3. Later triangles then move down,
        // so getTriangle's index may differ from the caller's.
        if (t.m_a < 0 || t.m_b < 0 || t.m_c < 0 || t.m_a >= numVertices || t.m_b >= numVertices ||
            t.m_c >= numVertices)
        {
            ++dropped;
            continue;
        }
        m_triangles.push_back(t);
    }
    if (dropped != 0)
        HK_WARN(0x2a1c0002, "Mesh triangles index past the vertices; they are left out");

    if (m_triangles.empty())
    {
        // Bullet's tree needs one triangle; an empty mesh collides with nothing.
        m_bulletShape = new btEmptyShape();
        return;
    }
    // Bullet reads indices and vertices in place, so m_triangles and m_bulletVertices must not be
    // resized from here on.
    m_pMeshInterface = new btTriangleIndexVertexArray((int)m_triangles.size(), &m_triangles[0].m_a,
                                                      (int)sizeof(Triangle), numVertices, m_bulletVertices.data(),
                                                      (int)(3 * sizeof(float)));
    btBvhTriangleMeshShape* pMesh = new btBvhTriangleMeshShape(m_pMeshInterface, true);
    pMesh->setMargin(radius * kToBullet);
    m_bulletShape = pMesh;
}

hkpSimpleMeshShape::~hkpSimpleMeshShape()
{
    // The mesh shape refers to the interface, and the interface to this object's vectors, so the
    // shape goes first. For an empty mesh the interface is null and its delete does nothing.
    DeleteBulletShape(m_bulletShape);
    m_bulletShape = nullptr;
    delete m_pMeshInterface;
}

hkpListShape::hkpListShape(const hkpShape* const* shapes, int numShapes) : hkpShape(HK_SHAPE_LIST)
{
    btCompoundShape* pCompound = new btCompoundShape(true, numShapes > 0 ? numShapes : 0);
    pCompound->setUserIndex(1);
    for (int i = 0; i < numShapes; ++i)
    {
        if (shapes[i] == nullptr)
            continue;
        shapes[i]->addReference();
        // Null entries are skipped, so getChildShape's index can differ from the one in the
        // caller's array.
        m_children.push_back(shapes[i]);
        // A child without collision geometry of its own is listed but adds nothing to collide with.
        if (shapes[i]->getBulletShape() != nullptr)
            pCompound->addChildShape(btTransform::getIdentity(), shapes[i]->getBulletShape());
    }
    m_bulletShape = pCompound;
}

hkpListShape::~hkpListShape()
{
    // Dropping the last reference may destroy a child with its geometry, so the compound pointing
    // to it goes first.
    DeleteBulletShape(m_bulletShape);
    m_bulletShape = nullptr;
    for (const hkpShape* pChild : m_children)
        pChild->removeReference();
}

hkpTransformShape::hkpTransformShape(const hkpShape* childShape, const hkTransform& transform)
    : hkpShape(HK_SHAPE_TRANSFORM), m_child(childShape), m_transform(transform)
{
    m_child->addReference();
    btCompoundShape* pCompound = new btCompoundShape(false, 1);
    // Without this mark DeleteBulletShape would free geometry that the child still owns.
    pCompound->setUserIndex(1);
    pCompound->addChildShape(toTransform(transform), m_child->getBulletShape());
    m_bulletShape = pCompound;
}

hkpTransformShape::~hkpTransformShape()
{
    DeleteBulletShape(m_bulletShape);
    m_bulletShape = nullptr;
    m_child->removeReference();
}

hkpTriangleShape::hkpTriangleShape(const hkVector4& v0, const hkVector4& v1, const hkVector4& v2, hkReal radius)
    : hkpShape(HK_SHAPE_TRIANGLE), m_radius(radius)
{
    m_vertices[0] = v0;
    m_vertices[1] = v1;
    m_vertices[2] = v2;
    btVector3 p[3];
    // Only Bullet's copy replaces a non-finite corner with the origin; getVertex returns it as
    // given.
    for (int i = 0; i < 3; ++i)
        p[i] = isFinite(m_vertices[i]) ? toPoint(m_vertices[i]) : btVector3(0.0f, 0.0f, 0.0f);
    btTriangleShape* pTriangle = new btTriangleShape(p[0], p[1], p[2]);
    pTriangle->setMargin(radius * kToBullet);
    m_bulletShape = pTriangle;
}

// Both trees and translations share their child's geometry through a compound that does not own it.
static btCollisionShape* SharedChildCompound(const hkpShape* pChild, const btTransform& placement)
{
    btCompoundShape* pCompound = new btCompoundShape(false, 1);
    pCompound->setUserIndex(1);
    // Without a child, or a child with geometry, the compound stays empty and collides with
    // nothing.
    if (pChild != nullptr && pChild->getBulletShape() != nullptr)
        pCompound->addChildShape(placement, pChild->getBulletShape());
    return pCompound;
}

hkpBvTreeShape::hkpBvTreeShape(hkpShapeType type, const hkpShape* containerShape)
    : hkpShape(type), m_container(containerShape)
{
    if (m_container != nullptr)
        m_container->addReference();
    m_bulletShape = SharedChildCompound(m_container, btTransform::getIdentity());
}

hkpBvTreeShape::~hkpBvTreeShape()
{
    DeleteBulletShape(m_bulletShape);
    m_bulletShape = nullptr;
    if (m_container != nullptr)
        m_container->removeReference();
}

hkpConvexTranslateShape::hkpConvexTranslateShape(const hkpShape* childShape, const hkVector4& translation)
    : hkpShape(HK_SHAPE_CONVEX_TRANSLATE), m_child(childShape), m_translation(translation)
{
    if (m_child != nullptr)
        m_child->addReference();
    // A non-finite translation leaves the child unmoved in Bullet, while getTranslation returns
    // the value given.
    btVector3 offset = isFinite(translation) ? toPoint(translation) : btVector3(0.0f, 0.0f, 0.0f);
    m_bulletShape = SharedChildCompound(m_child, btTransform(btQuaternion::getIdentity(), offset));
}

hkpConvexTranslateShape::~hkpConvexTranslateShape()
{
    DeleteBulletShape(m_bulletShape);
    m_bulletShape = nullptr;
    if (m_child != nullptr)
        m_child->removeReference();
}
