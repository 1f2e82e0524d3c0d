/*
 * Casts a ray through a Bullet world with its own walk over small compounds and quantised mesh
 * trees, leaving other shapes to Bullet. Cast lets the broad phase find the objects, RayQueryShape
 * descends through their shapes, and CastMesh walks a mesh's tree and tests the triangles of the
 * leaves it crosses. Hits travel back through the triangle bridge to the caller's result callback.
 * Its closest hit fraction is the shared state: each stage reads it to skip work that could not
 * give a nearer hit.
 */
#include "Host/Havok/Collide/BulletRayQuery.h"

namespace
{
// Hits of one mesh triangle, passed on as hits of the object that holds the mesh.
struct RayQueryTriangleBridge : public btTriangleRaycastCallback
{
    RayQueryTriangleBridge(const btVector3& from, const btVector3& to, btCollisionWorld::RayResultCallback* pResult,
                           const btCollisionObject* pObject, const btTransform& meshToWorld)
        : btTriangleRaycastCallback(from, to, pResult->m_flags), m_pResult(pResult), m_pObject(pObject),
          m_meshToWorld(meshToWorld)
    {
        // Starting from the nearest hit of the objects tested before lets this mesh reject farther
        // triangles and tree nodes from the outset.
        m_hitFraction = pResult->m_closestHitFraction;
    }
    btScalar reportHit(const btVector3& hitNormalLocal, btScalar hitFraction, int partId, int triangleIndex) override
    {
        btCollisionWorld::LocalShapeInfo info;
        info.m_shapePart = partId;
        info.m_triangleIndex = triangleIndex;
        btCollisionWorld::LocalRayResult result(m_pObject, &info, m_meshToWorld.getBasis() * hitNormalLocal,
                                                hitFraction);
        // The returned fraction becomes this callback's m_hitFraction, so the result callback
        // decides how far the search still reaches. The true says that the normal is in world
        // space, which the rotation above provides.
        return m_pResult->addSingleResult(result, true);
    }
    btCollisionWorld::RayResultCallback* m_pResult;
    const btCollisionObject*             m_pObject;
    btTransform                          m_meshToWorld;
};

// The triangles of the leaves the walk reaches, read from the mesh as Bullet's own walk reads them.
struct RayQueryLeafReader
{
    explicit RayQueryLeafReader(btStridingMeshInterface* pMesh) : m_pMesh(pMesh) {}
    ~RayQueryLeafReader()
    {
        // One part stays locked between reads and is released here or when another part is asked
        // for; -1 means that none is locked. Neighbouring leaves of the same part thus share one
        // lock.
        if (m_lockedPart >= 0)
            m_pMesh->unLockReadOnlyVertexBase(m_lockedPart);
    }
    void Read(int part, int triangle, btVector3* pCorners)
    {
        if (part != m_lockedPart)
        {
            if (m_lockedPart >= 0)
                m_pMesh->unLockReadOnlyVertexBase(m_lockedPart);
            m_pMesh->getLockedReadOnlyVertexIndexBase(&m_pVertices, m_numVertices, m_vertexType, m_vertexStride,
                                                      &m_pIndices, m_indexStride, m_numFaces, m_indexType, part);
            m_lockedPart = part;
        }
        // Strides are in bytes, so the face and vertex addresses are computed on byte pointers and
        // cast only afterwards.
        const unsigned char* pFace = m_pIndices + triangle * m_indexStride;
        const btVector3&     scaling = m_pMesh->getScaling();
        for (int j = 2; j >= 0; --j)
        {
            // Short indices are read as unsigned, so vertex 40000 does not turn negative.
            int index = m_indexType == PHY_SHORT  ? ((const unsigned short*)pFace)[j]
                        : m_indexType == PHY_UCHAR ? ((const unsigned char*)pFace)[j]
                                                   : ((const int*)pFace)[j];
            if (m_vertexType == PHY_FLOAT)
            {
                const float* p = (const float*)(m_pVertices + index * m_vertexStride);
                // The mesh stores unscaled vertices, while the ray is tested against the scaled
                // shape, so the scaling is applied at each read.
                pCorners[j].setValue(p[0] * scaling.getX(), p[1] * scaling.getY(), p[2] * scaling.getZ());
            }
            else
            {
                const double* p = (const double*)(m_pVertices + index * m_vertexStride);
                pCorners[j].setValue(btScalar(p[0]) * scaling.getX(), btScalar(p[1]) * scaling.getY(),
                                     btScalar(p[2]) * scaling.getZ());
            }
        }
    }

    btStridingMeshInterface* m_pMesh;
    int                      m_lockedPart = -1;
    const unsigned char*     m_pVertices = nullptr;
    const unsigned char*     m_pIndices = nullptr;
    int                      m_numVertices = 0, m_vertexStride = 0, m_indexStride = 0, m_numFaces = 0;
    PHY_ScalarType           m_vertexType = PHY_FLOAT, m_indexType = PHY_INTEGER;
};

// Handles a mesh, a small compound or any other shape, calling itself for a compound's children.
// The ray stays in world space all the way down, while shapeToWorld gathers the placements;
// pObject remains the outer object, so hits on nested shapes are reported as hits on it.
void RayQueryShape(const btCollisionObject* pObject, const btCollisionShape* pShape, const btTransform& shapeToWorld,
                   const btTransform& fromWorld, const btTransform& toWorld, btCollisionWorld::RayResultCallback& result)
{
    if (pShape->getShapeType() == TRIANGLE_MESH_SHAPE_PROXYTYPE)
    {
        btTransform worldToShape = shapeToWorld.inverse();
        // Moving both end points into mesh space keeps the fractions: a hit at 0.25 of the local
        // segment is at 0.25 of the world segment, so no conversion is needed on the way back.
        btVector3   from = worldToShape * fromWorld.getOrigin(), to = worldToShape * toWorld.getOrigin();
        RayQueryTriangleBridge bridge(from, to, &result, pObject, shapeToWorld);
        BulletRayQuery::CastMesh(static_cast<btBvhTriangleMeshShape*>(const_cast<btCollisionShape*>(pShape)), bridge,
                                 from, to);
        return;
    }
    // The stand-in's compounds are small (a placement, a tree or a list of a level's parts); a big one
    // keeps Bullet's own tree of children.
    if (pShape->isCompound() && static_cast<const btCompoundShape*>(pShape)->getNumChildShapes() <= 16)
    {
        const btCompoundShape* pCompound = static_cast<const btCompoundShape*>(pShape);
        // The box around the whole segment gives a cheap first test for each child. It is not
        // shortened as hits arrive; the tests inside the child use the closest fraction instead.
        btVector3              rayMin = fromWorld.getOrigin(), rayMax = fromWorld.getOrigin();
        rayMin.setMin(toWorld.getOrigin());
        rayMax.setMax(toWorld.getOrigin());
        for (int i = 0; i < pCompound->getNumChildShapes() && result.m_closestHitFraction > 0.0f; ++i)
        {
            const btCollisionShape* pChild = pCompound->getChildShape(i);
            btTransform             childToWorld = shapeToWorld * pCompound->getChildTransform(i);
            btVector3               childMin, childMax;
            pChild->getAabb(childToWorld, childMin, childMax);
            if (TestAabbAgainstAabb2(rayMin, rayMax, childMin, childMax))
                RayQueryShape(pObject, pChild, childToWorld, fromWorld, toWorld, result);
        }
        return;
    }
    // The two -1 values mean that no part or child index applies.
    btCollisionObjectWrapper wrapper(nullptr, pShape, pObject, shapeToWorld, -1, -1);
    btCollisionWorld::rayTestSingleInternal(fromWorld, toWorld, &wrapper, result);
}

// The broad phase's side: the objects whose boxes the ray crosses.
struct RayQueryBroadphaseWalk : public btBroadphaseRayCallback
{
    RayQueryBroadphaseWalk(const btVector3& from, const btVector3& to, btCollisionWorld::RayResultCallback& result)
        : m_result(result)
    {
        m_fromWorld.setIdentity();
        m_fromWorld.setOrigin(from);
        m_toWorld.setIdentity();
        m_toWorld.setOrigin(to);
        btVector3 dir = (to - from).normalized();
        for (int i = 0; i < 3; ++i)
        {
            // A zero component gets a huge inverse instead of a division by zero. For a ray from
            // the origin to (0, 0, -5) the direction is (0, 0, -1), the z inverse is -1 with sign
            // 1, and m_lambda_max is 5, the ray's length.
            m_rayDirectionInverse[i] = dir[i] == btScalar(0.0) ? btScalar(BT_LARGE_FLOAT) : btScalar(1.0) / dir[i];
            m_signs[i] = m_rayDirectionInverse[i] < 0.0;
        }
        m_lambda_max = dir.dot(to - from);
    }
    bool process(const btBroadphaseProxy* proxy) override
    {
        // Nothing can be nearer than a hit at fraction 0, so the remaining objects get no shape
        // test.
        if (m_result.m_closestHitFraction == btScalar(0.0f))
            return false;
        const btCollisionObject* pObject = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        // The callback's own filter comes before any shape work, so objects it refuses cost only
        // the box test.
        if (m_result.needsCollision(const_cast<btBroadphaseProxy*>(proxy)))
            RayQueryShape(pObject, pObject->getCollisionShape(), pObject->getWorldTransform(), m_fromWorld, m_toWorld,
                          m_result);
        return true;
    }
    btCollisionWorld::RayResultCallback& m_result;
    btTransform                          m_fromWorld, m_toWorld;
};
} // namespace

void BulletRayQuery::Cast(btCollisionWorld& world, const btVector3& from, const btVector3& to,
                          btCollisionWorld::RayResultCallback& callback)
{
    // A ray this short has no usable direction, and the walk's constructor would divide by its
    // length, so Bullet's own query takes it.
    if ((to - from).length2() < SIMD_EPSILON * SIMD_EPSILON)
    {
        world.rayTest(from, to, callback);
        return;
    }
    RayQueryBroadphaseWalk walk(from, to, callback);
    world.getBroadphase()->rayTest(from, to, walk);
}

namespace
{
// The tree's own quantisation, to walk it in its integer space without converting each node back.
struct RayQueryTreeSpace : public btQuantizedBvh
{
    // The tree's bounds and scale are protected members. A derived class may name them, and the
    // resulting pointers have the base class's member type, so they can be applied to a tree that
    // is not a RayQueryTreeSpace.
    static constexpr btVector3 btQuantizedBvh::*kMin = &RayQueryTreeSpace::m_bvhAabbMin;
    static constexpr btVector3 btQuantizedBvh::*kScale = &RayQueryTreeSpace::m_bvhQuantization;
};
} // namespace

// Both points are in mesh space and must be the ones the callback was built with, because its
// m_hitFraction is used here as a fraction of this segment.
void BulletRayQuery::CastMesh(btBvhTriangleMeshShape* pMesh, btTriangleRaycastCallback& callback,
                              const btVector3& from, const btVector3& to)
{
    btOptimizedBvh* pTree = pMesh->getOptimizedBvh();
    // The walk below reads integer nodes, so a mesh without a quantised tree goes to Bullet's own
    // raycast, as does a ray too short to normalise.
    if (pTree == nullptr || !pTree->isQuantized() || (to - from).length2() < SIMD_EPSILON * SIMD_EPSILON)
    {
        pMesh->performRaycast(&callback, from, to);
        return;
    }
    btVector3 dir = to - from;
    btScalar  length = dir.length();
    dir /= length;
    // The ray in the tree's integer space keeps its parameter: a point at distance t along the world
    // ray maps to the point at t along this one.
    const btVector3& treeMin = (*pTree).*RayQueryTreeSpace::kMin;
    const btVector3& treeScale = (*pTree).*RayQueryTreeSpace::kScale;
    // The step is deliberately not normalised. With a minimum of 0 and a scale of 10, a ray from x
    // = 1 along +x has origin 10 and step 10; at t = 2 it reaches 30, which is world x = 3 scaled.
    btVector3        origin = (from - treeMin) * treeScale, step = dir * treeScale;
    btVector3        inverse;
    unsigned int     signs[3];
    for (int i = 0; i < 3; ++i)
    {
        inverse[i] = step[i] == btScalar(0.0) ? btScalar(BT_LARGE_FLOAT) : btScalar(1.0) / step[i];
        signs[i] = inverse[i] < 0.0;
    }
    btVector3 rayMin = from, rayMax = from;
    rayMin.setMin(to);
    rayMax.setMax(to);
    unsigned short quantizedMin[3], quantizedMax[3];
    // The last argument picks the rounding: the minimum goes down and the maximum up, so the
    // integer box does not lose a node that the ray touches at its edge.
    pTree->quantizeWithClamp(quantizedMin, rayMin, 0);
    pTree->quantizeWithClamp(quantizedMax, rayMax, 1);

    RayQueryLeafReader        leaves(pMesh->getMeshInterface());
    const QuantizedNodeArray& nodes = pTree->getQuantizedNodeArray();
    const int                 count = nodes.size();
    btVector3                 corners[3];
    for (int index = 0; index < count;)
    {
        const btQuantizedBvhNode& node = nodes[index];
        bool                      crossed = false;
        // The integer box comparison is cheap and rejects nodes away from the segment before the
        // costlier ray test.
        if (testQuantizedAabbAgainstQuantizedAabb(quantizedMin, quantizedMax, node.m_quantizedAabbMin,
                                                  node.m_quantizedAabbMax))
        {
            btVector3 bounds[2] = {
                btVector3(node.m_quantizedAabbMin[0], node.m_quantizedAabbMin[1], node.m_quantizedAabbMin[2]),
                btVector3(node.m_quantizedAabbMax[0], node.m_quantizedAabbMax[1], node.m_quantizedAabbMax[2])};
            // Only an output of the ray test; its value is not used. The test's upper limit is a
            // distance: on a ray of length 10 with a hit at fraction 0.4, nodes entered at 4 or
            // beyond are skipped.
            btScalar entry = 1.0f;
            // Nodes beyond the nearest hit so far cannot hold a nearer one.
            crossed = btRayAabb2(origin, inverse, signs, bounds, entry, 0.0f, length * callback.m_hitFraction);
        }
        // Nodes lie in depth-first order, so the walk needs no stack. A crossed inner node leads
        // to the next entry, its first child; a missed one jumps over its whole subtree: from
        // index 3 with an escape index of 5 to index 8.
        if (node.isLeafNode())
        {
            if (crossed)
            {
                leaves.Read(node.getPartId(), node.getTriangleIndex(), corners);
                // A hit lowers callback.m_hitFraction, which tightens the limit for the nodes that
                // follow.
                callback.processTriangle(corners, node.getPartId(), node.getTriangleIndex());
            }
            ++index;
        }
        else
            index += crossed ? 1 : node.getEscapeIndex();
    }
}
