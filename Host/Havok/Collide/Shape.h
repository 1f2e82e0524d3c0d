// The shapes of the physics kit. Sizes are in the game's units (centimetres); a shape is shared by
// every body and phantom made with it and keeps its own reference count.
#pragma once

#include "Host/Havok/Base/ReferencedObject.h"
#include "Host/Havok/Math.h"

#include <vector>

class btCollisionShape;
class btTriangleIndexVertexArray;

enum hkpShapeType
{
    HK_SHAPE_INVALID = 0,
    HK_SHAPE_SPHERE,
    HK_SHAPE_CYLINDER,
    HK_SHAPE_TRIANGLE,
    HK_SHAPE_BOX,
    HK_SHAPE_CAPSULE,
    HK_SHAPE_CONVEX_VERTICES,
    HK_SHAPE_LIST,
    HK_SHAPE_TRIANGLE_COLLECTION,
    HK_SHAPE_MOPP,
    HK_SHAPE_BV_TREE,
    HK_SHAPE_CONVEX_TRANSLATE,
    HK_SHAPE_CONVEX_TRANSFORM,
    HK_SHAPE_TRANSFORM
};

class hkpShape : public hkReferencedObject
{
public:
    ~hkpShape() override;

    hkpShapeType getType() const { return m_type; }
    // The shape's box in its own space, grown by the tolerance.
    void getAabb(const hkTransform& localToWorld, hkReal tolerance, hkVector4& aabbMinOut,
                 hkVector4& aabbMaxOut) const;

    // The stand-in's own: the collision shape that stands for this one.
    btCollisionShape* getBulletShape() const { return m_bulletShape; }

protected:
    explicit hkpShape(hkpShapeType type) : m_type(type), m_bulletShape(nullptr) {}

    hkpShapeType      m_type;
    btCollisionShape* m_bulletShape;
};

class hkpSphereShape : public hkpShape
{
public:
    explicit hkpSphereShape(hkReal radius);
    hkReal getRadius() const { return m_radius; }
    // Bodies and phantoms around the shape see the new size from their next step or query.
    void setRadius(hkReal radius);

private:
    hkReal m_radius;
};

// The convex radius lies outside the half extents.
class hkpBoxShape : public hkpShape
{
public:
    hkpBoxShape(const hkVector4& halfExtents, hkReal convexRadius = 0.05f);
    const hkVector4& getHalfExtents() const { return m_halfExtents; }
    hkReal           getRadius() const { return m_radius; }

private:
    hkVector4 m_halfExtents;
    hkReal    m_radius;
};

// A segment from vertex 0 to vertex 1, swept by the radius.
class hkpCapsuleShape : public hkpShape
{
public:
    hkpCapsuleShape(const hkVector4& vertexA, const hkVector4& vertexB, hkReal radius);
    const hkVector4& getVertex(int i) const { return m_vertices[i & 1]; }
    hkReal           getRadius() const { return m_radius; }

private:
    hkVector4 m_vertices[2];
    hkReal    m_radius;
};

class hkpCylinderShape : public hkpShape
{
public:
    hkpCylinderShape(const hkVector4& vertexA, const hkVector4& vertexB, hkReal cylinderRadius,
                     hkReal convexRadius = 0.05f);
    const hkVector4& getVertex(int i) const { return m_vertices[i & 1]; }
    hkReal           getCylinderRadius() const { return m_cylinderRadius; }
    hkReal           getRadius() const { return m_radius; }

private:
    hkVector4 m_vertices[2];
    hkReal    m_cylinderRadius;
    hkReal    m_radius;
};

// The hull of a point cloud.
class hkpConvexVerticesShape : public hkpShape
{
public:
    hkpConvexVerticesShape(const hkVector4* vertices, int numVertices, hkReal convexRadius = 0.05f);
    void   getOriginalVertices(std::vector<hkVector4>& verticesOut) const { verticesOut = m_vertices; }
    hkReal getRadius() const { return m_radius; }

private:
    std::vector<hkVector4> m_vertices;
    hkReal                 m_radius;
};

// Triangles over shared vertices, three indices each; for fixed geometry. Indices are checked.
class hkpSimpleMeshShape : public hkpShape
{
public:
    struct Triangle
    {
        int m_a, m_b, m_c;
    };

    hkpSimpleMeshShape(const hkVector4* vertices, int numVertices, const Triangle* triangles, int numTriangles,
                       hkReal radius = 0.05f);
    ~hkpSimpleMeshShape() override;

    int              getNumTriangles() const { return (int)m_triangles.size(); }
    const Triangle&  getTriangle(int i) const { return m_triangles[i]; }
    const hkVector4& getVertex(int i) const { return m_vertices[i]; }
    int              getNumVertices() const { return (int)m_vertices.size(); }

private:
    std::vector<hkVector4>     m_vertices;
    std::vector<Triangle>      m_triangles;
    std::vector<float>         m_bulletVertices;
    btTriangleIndexVertexArray* m_pMeshInterface;
};

// Children placed at the shape's origin; each keeps a reference.
class hkpListShape : public hkpShape
{
public:
    hkpListShape(const hkpShape* const* shapes, int numShapes);
    ~hkpListShape() override;

    int             getNumChildShapes() const { return (int)m_children.size(); }
    const hkpShape* getChildShape(int i) const { return m_children[i]; }

private:
    std::vector<const hkpShape*> m_children;
};

// A child placed by a transform.
class hkpTransformShape : public hkpShape
{
public:
    hkpTransformShape(const hkpShape* childShape, const hkTransform& transform);
    ~hkpTransformShape() override;

    const hkpShape*    getChildShape() const { return m_child; }
    const hkTransform& getTransform() const { return m_transform; }

private:
    const hkpShape* m_child;
    hkTransform     m_transform;
};

// One triangle, its corners in order.
class hkpTriangleShape : public hkpShape
{
public:
    hkpTriangleShape(const hkVector4& v0, const hkVector4& v1, const hkVector4& v2, hkReal radius = 0.05f);
    const hkVector4& getVertex(int i) const { return m_vertices[i < 0 ? 0 : (i > 2 ? 2 : i)]; }
    hkReal           getRadius() const { return m_radius; }

private:
    hkVector4 m_vertices[3];
    hkReal    m_radius;
};

// A search tree over a container shape (a list or a mesh); it collides as the container does.
class hkpBvTreeShape : public hkpShape
{
public:
    explicit hkpBvTreeShape(const hkpShape* containerShape) : hkpBvTreeShape(HK_SHAPE_BV_TREE, containerShape) {}
    ~hkpBvTreeShape() override;

    const hkpShape* getShapeCollection() const { return m_container; }

protected:
    hkpBvTreeShape(hkpShapeType type, const hkpShape* containerShape);

private:
    const hkpShape* m_container;
};

// The tree with the kit's precomputed code; the stand-in keeps no code and searches as the plain tree.
class hkpMoppBvTreeShape : public hkpBvTreeShape
{
public:
    explicit hkpMoppBvTreeShape(const hkpShape* containerShape) : hkpBvTreeShape(HK_SHAPE_MOPP, containerShape) {}
};

// A convex child moved by a translation.
class hkpConvexTranslateShape : public hkpShape
{
public:
    hkpConvexTranslateShape(const hkpShape* childShape, const hkVector4& translation);
    ~hkpConvexTranslateShape() override;

    const hkpShape*  getChildShape() const { return m_child; }
    const hkVector4& getTranslation() const { return m_translation; }

private:
    const hkpShape* m_child;
    hkVector4       m_translation;
};
