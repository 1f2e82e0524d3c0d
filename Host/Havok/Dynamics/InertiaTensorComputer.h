// Inertia helpers of the kit.
#pragma once

#include "Host/Havok/Math.h"

#include <vector>

class hkpConstraintInstance;
class hkpRigidBody;

class hkpInertiaTensorComputer
{
public:
    // Makes a chain of joined bodies steadier: walking the constraints out from the root, each dynamic
    // body's principal inertias are raised to at least its largest one ÷ factor, and a child's to at
    // least its parent's smallest ÷ factor. Fixed and keyframed bodies are left alone; a factor below
    // 1 is taken as 1.
    static void optimizeInertiasOfConstraintTree(const std::vector<hkpConstraintInstance*>& constraints,
                                                 hkpRigidBody* rootBody, hkReal inertiaFactorHint = 1.5f);
};
