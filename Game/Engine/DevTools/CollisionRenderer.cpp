/*
 * Draws Havok collision shapes through the engine's debug graphics, with a colour and a registry
 * switch for each collision layer. The entry points for a body, a phantom or a whole system take
 * the world lock, test the layer's switch, set the colour and call RenderShape. RenderShape draws
 * simple shapes directly and calls itself for containers and transformed children, passing the
 * combined transform down. The colour is set once before that descent, so the parts of a compound
 * shape share it.
 */
#include "Engine/DevTools/CollisionRenderer.h"

#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Data/RegistryBool.h"
#include "Engine/DevTools/DebugGraphics.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Math/Vector.h"
#include "Engine/Math/Volume.h"
#include "Engine/Physics/HavokWorldScopedWriteLock.h"
#include "Host/Havok/Collide/GroupFilter.h"
#include "Host/Havok/Collide/Shape.h"
#include "Host/Havok/Dynamics/Phantom.h"
#include "Host/Havok/Dynamics/PhysicsSystem.h"
#include "Host/Havok/Dynamics/RigidBody.h"

#include <vector>

namespace
{
// One row for each collision layer: the registry key and value of its switch, and its colour. The
// rows must stay in the order of the layer enum, because the layer number is the index.
struct LayerEntry
{
    const char*  pKey;
    const char*  pValue;   // null: never drawn
    unsigned int color;
};

// Indexed by collision layer.
const LayerEntry kLayers[CollisionLayer_NumLayers] = {
    {nullptr, nullptr, 0xFFB4B4B4u},
    {"Debug\\Collision", "RenderEnvironmentFixed", 0xFF00FF00u},
    {"Debug\\Collision", "RenderEnvironmentMovable", 0xFF00BE00u},
    {"Debug\\Collision", "RenderEnvironmentDebris", 0xFF78BE00u},
    {"Debug\\Collision", "RenderTrigger", 0xFF0064C8u},
    {"Debug\\Collision", "RenderCharacterRagdoll", 0xFF00FF00u},
    {"Debug\\Collision", "RenderCharacterProxy", 0xFF0000FFu},
    {"Debug\\Collision", "RenderEnvironmentRaycast", 0xFFFF0000u},
    {"Debug\\Collision", "RenderFoliage", 0xFF969600u},
    {"Debug\\Collision", "RenderUserRaycast", 0xFFFFFFFFu},
    {"Debug\\Collision", "RenderSearchPhantoms", 0xFFC832C8u},
    {"Debug\\Collision", "RenderProjectiles", 0xFFFF00FFu},
    {"Debug\\CameraProxy", "RenderCameraProxy", 0xFFB4B4B4u},
    {"Debug\\Collision", "RenderCameraOnly", 0xFF00C800u},
    {"Debug\\Collision", "RenderAnimatedHierarchy", 0xFF0000C8u},
    {nullptr, nullptr, 0xFFB4B4B4u},
    {"Debug\\Collision", "RenderAux1", 0xFFB4B4B4u},
    {"Debug\\Collision", "RenderAux2", 0xFFB4B4B4u}};

// The switches, made with the registry's other static settings.
struct LayerSwitches
{
    // Null for a layer whose row names no value, which RenderLayerEnabled reads as off.
    RegistryBool* pSwitches[CollisionLayer_NumLayers];
    // Each switch starts from a default of false, so nothing is drawn until a layer is turned on
    // in the registry.
    LayerSwitches()
    {
        for (int i = 0; i < CollisionLayer_NumLayers; ++i)
            pSwitches[i] = kLayers[i].pValue != nullptr ? new RegistryBool(kLayers[i].pKey, kLayers[i].pValue, false)
                                                        : nullptr;
    }
};

LayerSwitches& Switches()
{
    // Made on the first call, so a static initialiser elsewhere that asks early still finds it
    // built. It is not deleted, so it can still be read during exit.
    static LayerSwitches* s_pSwitches = new LayerSwitches;
    return *s_pSwitches;
}
// Calls Switches during static initialisation, so the registry settings exist before the first
// shape is drawn.
LayerSwitches& s_MadeAtStartUp = Switches();

Vector ToVector(const hkVector4& v)
{
    // The conversion from the Havok type is an assignment, so the value is made first and then
    // assigned; ToMatrix does the same.
    Vector result;
    result = v;
    return result;
}

Matrix ToMatrix(const hkTransform& transform)
{
    Matrix matrix;
    matrix = transform;
    return matrix;
}

// Declared here because RenderShape uses it; the definition stands in the reopened namespace at
// the end.
hkTransform ToTransform(const Matrix& matrix);

// The volume shapes: a cylinder or capsule stands between its two vertices.
void RenderSegmentVolume(ShapeType shape, const hkVector4& a, const hkVector4& b, float radius,
                         const hkTransform& worldMatrix)
{
    // Builds an upright volume around its own centre, turns its y axis onto the line from a to b
    // and moves it to the midpoint. Vertices (0,0,0) and (0,4,0) with radius 1 give a width of 2,
    // a height of 4 and a centre at (0,2,0).
    Vector vertexA = ToVector(a), vertexB = ToVector(b);
    Vector axis = vertexB - vertexA;
    float  length = Math::Magnitude(axis);
    Matrix rotation;
    rotation.SetIdentity();
    // Two equal vertices have no direction and would divide by zero, so the rotation stays the
    // identity.
    if (length > 0.0f)
    {
        Vector direction = axis * (1.0f / length);
        Math::RotateFromTo(&rotation, Vector(0.0f, 1.0f, 0.0f), direction);
    }
    rotation.SetTranslation((vertexA + vertexB) * 0.5f);
    Matrix frame;
    // The local placement stands on the left and the body's on the right, so the volume is placed
    // within the shape first and in the world after that.
    Math::Multiply(&frame, rotation, ToMatrix(worldMatrix));
    Volume volume;
    volume.SetShape(shape);
    volume.SetWidth(2.0f * radius);
    // The height is the distance between the vertices, with no radius added for a capsule.
    volume.SetHeight(length);
    Core::GetDebugGraphics()->RenderVolume(volume, frame);
}

int LayerOf(unsigned int filterInfo)
{
    return hkpGroupFilter::getLayerFromFilterInfo(filterInfo);
}
}  // namespace

unsigned int CollisionRenderer::GetRenderColor(CollisionLayer layer)
{
    // A layer outside the table gets the same colour as the table's first row.
    return layer >= 0 && layer < CollisionLayer_NumLayers ? kLayers[layer].color : 0xFFB4B4B4u;
}

bool CollisionRenderer::RenderLayerEnabled(CollisionLayer layer)
{
    // The range is tested before the index is used, since the layer comes from a body's filter
    // bits through a plain cast.
    if (layer < 0 || layer >= CollisionLayer_NumLayers || Switches().pSwitches[layer] == nullptr)
        return false;
    return *Switches().pSwitches[layer];
}

// Draws nothing when there are no debug graphics or the body's layer is switched off. The lock is
// held to the end, so the shape and transform stay as they are while they are read.
void CollisionRenderer::RenderRigidBody(hkpRigidBody* pRigidBody, unsigned int renderColor)
{
    HavokWorldScopedWriteLock lock;
    if (Core::GetDebugGraphics() == nullptr || !RenderLayerEnabled((CollisionLayer)LayerOf(pRigidBody->getCollisionFilterInfo())))
        return;
    Core::GetDebugGraphics()->SetColor(renderColor);
    RenderShape(pRigidBody->getShape(), pRigidBody->getTransform());
}

void CollisionRenderer::RenderShapePhantom(hkpShapePhantom* pShapePhantom, unsigned int renderColor)
{
    HavokWorldScopedWriteLock lock;
    if (Core::GetDebugGraphics() == nullptr ||
        !RenderLayerEnabled((CollisionLayer)LayerOf(pShapePhantom->getCollisionFilterInfo())))
        return;
    Core::GetDebugGraphics()->SetColor(renderColor);
    RenderShape(pShapePhantom->getShape(), pShapePhantom->getTransform());
}

// Each body and phantom is tested against its own layer, so one system can be drawn in part, but
// they share the one colour given.
void CollisionRenderer::RenderSystem(hkpPhysicsSystem* pSystem, unsigned int renderColor)
{
    HavokWorldScopedWriteLock lock;
    if (Core::GetDebugGraphics() == nullptr)
        return;
    Core::GetDebugGraphics()->SetColor(renderColor);
    for (hkpRigidBody* pBody : pSystem->getRigidBodies())
        if (RenderLayerEnabled((CollisionLayer)LayerOf(pBody->getCollisionFilterInfo())))
            RenderShape(pBody->getShape(), pBody->getTransform());
    for (hkpPhantom* pPhantom : pSystem->getPhantoms())
    {
        // Just shape phantoms have a shape to draw; for other kinds the cast gives null and they
        // are passed over.
        hkpShapePhantom* pShapePhantom = dynamic_cast<hkpShapePhantom*>(pPhantom);
        if (pShapePhantom != nullptr && RenderLayerEnabled((CollisionLayer)LayerOf(pPhantom->getCollisionFilterInfo())))
            RenderShape(pShapePhantom->getShape(), pShapePhantom->getTransform());
    }
}

// Draws one shape at the given world transform. It takes no lock itself; the callers above hold
// the world lock around it. A null shape, such as a container without a child, ends the descent
// quietly.
void CollisionRenderer::RenderShape(const hkpShape* pShape, const hkTransform& worldMatrix)
{
    DebugGraphics* pGraphics = Core::GetDebugGraphics();
    if (pShape == nullptr || pGraphics == nullptr)
        return;
    Matrix matrix = ToMatrix(worldMatrix);
    switch (pShape->getType())
    {
    case HK_SHAPE_SPHERE:
    {
        float  radius = static_cast<const hkpSphereShape*>(pShape)->getRadius();
        Volume volume;
        volume.SetShape(ShapeType_Sphere);
        // A volume is sized by its full extent, so a radius of 1.5 becomes a width and height of
        // 3.
        volume.SetWidth(2.0f * radius);
        volume.SetHeight(2.0f * radius);
        pGraphics->RenderVolume(volume, matrix);
        break;
    }
    case HK_SHAPE_CYLINDER:
    {
        const hkpCylinderShape* pCylinder = static_cast<const hkpCylinderShape*>(pShape);
        RenderSegmentVolume(ShapeType_Cylinder, pCylinder->getVertex(0), pCylinder->getVertex(1),
                            pCylinder->getCylinderRadius(), worldMatrix);
        break;
    }
    case HK_SHAPE_CAPSULE:
    {
        const hkpCapsuleShape* pCapsule = static_cast<const hkpCapsuleShape*>(pShape);
        RenderSegmentVolume(ShapeType_Capsule, pCapsule->getVertex(0), pCapsule->getVertex(1), pCapsule->getRadius(),
                            worldMatrix);
        break;
    }
    case HK_SHAPE_BOX:
    {
        // The box is centred on the shape's own origin, so the transform alone places it.
        Vector center(0.0f, 0.0f, 0.0f);
        Vector half = ToVector(static_cast<const hkpBoxShape*>(pShape)->getHalfExtents());
        pGraphics->RenderBox(&center, &half, &matrix);
        break;
    }
    case HK_SHAPE_CONVEX_VERTICES:
    {
        // Just the corner points are marked; no edges or faces are drawn for a convex hull.
        std::vector<hkVector4> vertices;
        static_cast<const hkpConvexVerticesShape*>(pShape)->getOriginalVertices(vertices);
        for (const hkVector4& vertex : vertices)
        {
            Vector point;
            Math::Transform(&point, ToVector(vertex), matrix);
            pGraphics->RenderMarker(&point, 0.5f);
        }
        break;
    }
    case HK_SHAPE_LIST:
    {
        const hkpListShape* pList = static_cast<const hkpListShape*>(pShape);
        // The children of a list have no transform of their own here and are drawn at the
        // parent's.
        for (int i = 0; i < pList->getNumChildShapes(); ++i)
            RenderShape(pList->getChildShape(i), worldMatrix);
        break;
    }
    case HK_SHAPE_TRIANGLE_COLLECTION:
    {
        // The mesh's children are its triangles.
        const hkpSimpleMeshShape* pMesh = static_cast<const hkpSimpleMeshShape*>(pShape);
        for (int i = 0; i < pMesh->getNumTriangles(); ++i)
        {
            const hkpSimpleMeshShape::Triangle& triangle = pMesh->getTriangle(i);
            // The corners are moved into world space first, because RenderLoop is given no matrix.
            Vector corners[3];
            const int indices[3] = {triangle.m_a, triangle.m_b, triangle.m_c};
            for (int k = 0; k < 3; ++k)
                Math::Transform(&corners[k], ToVector(pMesh->getVertex(indices[k])), matrix);
            pGraphics->RenderLoop(corners, 3);
        }
        break;
    }
    case HK_SHAPE_TRIANGLE:
    {
        const hkpTriangleShape* pTriangle = static_cast<const hkpTriangleShape*>(pShape);
        Vector                  corners[3];
        for (int k = 0; k < 3; ++k)
            Math::Transform(&corners[k], ToVector(pTriangle->getVertex(k)), matrix);
        pGraphics->RenderLoop(corners, 3);
        break;
    }
    case HK_SHAPE_MOPP:
    case HK_SHAPE_BV_TREE:
        // The tree's container draws its children.
        RenderShape(static_cast<const hkpBvTreeShape*>(pShape)->getShapeCollection(), worldMatrix);
        break;
    case HK_SHAPE_CONVEX_TRANSLATE:
    {
        const hkpConvexTranslateShape* pTranslate = static_cast<const hkpConvexTranslateShape*>(pShape);
        // The child's offset is applied before the parent's transform, so it turns with the
        // parent. With an unrotated parent at (10,0,0) and an offset of (1,0,0), the child is
        // drawn at (11,0,0).
        Matrix local(ToVector(pTranslate->getTranslation())), combined;
        Math::Multiply(&combined, local, matrix);
        RenderShape(pTranslate->getChildShape(), ToTransform(combined));
        break;
    }
    case HK_SHAPE_TRANSFORM:
    case HK_SHAPE_CONVEX_TRANSFORM:
    {
        const hkpTransformShape* pTransformShape = static_cast<const hkpTransformShape*>(pShape);
        // As with the translated shape, but the child may be turned as well. Nested transforms add
        // up through the recursion, one level at a time.
        Matrix local = ToMatrix(pTransformShape->getTransform()), combined;
        Math::Multiply(&combined, local, matrix);
        RenderShape(pTransformShape->getChildShape(), ToTransform(combined));
        break;
    }
    default:
        // A type without a case draws nothing and raises the assert, so a new shape type needs a
        // case here.
        VX_ASSERT(false, "Unprocessed shape type");
        break;
    }
}

namespace
{
// The inverse of Matrix's assignment from a transform.
hkTransform ToTransform(const Matrix& matrix)
{
    // Havok wants the sixteen floats column by column, so row r, column c goes to index c * 4 + r.
    // The translation sits in column 3, so its x, matrix[0][3], lands at index 12. The bottom row
    // is not copied: it stays zero from the initialiser, apart from the 1 put in the last place.
    float columns[16] = {0};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            columns[c * 4 + r] = matrix.matrix[r][c];
    columns[15] = 1.0f;
    hkTransform transform;
    transform.set4x4ColumnMajor(columns);
    return transform;
}
}  // namespace
