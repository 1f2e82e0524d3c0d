// Draws the collision shapes of physics objects as debug lines, one switch per collision layer.
#pragma once

#include "Engine/Physics/CollisionLayer.h"

class hkpPhysicsSystem;
class hkpRigidBody;
class hkpShape;
class hkpShapePhantom;
class hkTransform;

class CollisionRenderer
{
public:
    static void         RenderSystem(hkpPhysicsSystem* pSystem, unsigned int renderColor);
    static void         RenderRigidBody(hkpRigidBody* pRigidBody, unsigned int renderColor);
    static void         RenderShapePhantom(hkpShapePhantom* pShapePhantom, unsigned int renderColor);
    static void         RenderShape(const hkpShape* pShape, const hkTransform& worldMatrix);
    static unsigned int GetRenderColor(CollisionLayer layer);
    static bool         RenderLayerEnabled(CollisionLayer layer);
};
