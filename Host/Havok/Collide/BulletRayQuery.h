// Private to the physics stand-in: the world's ray query, Bullet's broad phase down to each shape.
#pragma once

#include "Host/Havok/BulletBridge.h"

#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

class BulletRayQuery
{
public:
    // Every object of the broad phase along the ray that the callback's needsCollision lets through is
    // tested, nearest first as far as the tree allows, until the callback's closest fraction is 0.
    // Triangle meshes walk their own tree here, in the tree's integer space (Bullet turns each node it
    // meets back into floats, three divisions a corner) and passing over nodes beyond the nearest hit.
    static void Cast(btCollisionWorld& world, const btVector3& from, const btVector3& to,
                     btCollisionWorld::RayResultCallback& callback);

    // One mesh, the ray in the mesh's own space; hits are reported through callback's reportHit.
    static void CastMesh(btBvhTriangleMeshShape* pMesh, btTriangleRaycastCallback& callback, const btVector3& from,
                         const btVector3& to);
};
