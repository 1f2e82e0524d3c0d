// Placed shapes: a shape kind with full sizes along its local axes, centred on its origin.
#pragma once

#include "Engine/Math/VXMath.h"

enum ShapeType
{
    ShapeType_Cube = 0,
    ShapeType_Box = 1,
    ShapeType_Sphere = 2,
    ShapeType_Capsule = 3,
    ShapeType_Cylinder = 4
};

// "Cube", "Box", "Sphere", "Capsule" or "Cylinder", case-sensitive; anything else asserts and
// gives ShapeType_Cube.
ShapeType ShapeTypeFromString(const char* pString);

// x width, y height, z depth. A sphere's radius is half the width; a capsule or cylinder runs
// along local y over the height with a radius of half the width.
class Volume
{
public:
    Volume() : m_Shape(ShapeType_Box), m_Dimensions(Math::ZeroVector) {}
    Volume(const Volume& other) = default;
    Volume& operator=(const Volume& other) = default;

    void      SetShape(ShapeType shape) { m_Shape = shape; }
    ShapeType GetShape() const { return m_Shape; }

    void  SetWidth(float width) { m_Dimensions.SetX(width); }
    void  SetHeight(float height) { m_Dimensions.SetY(height); }
    void  SetDepth(float depth) { m_Dimensions.SetZ(depth); }
    float GetWidth() const { return m_Dimensions.GetX(); }
    float GetHeight() const { return m_Dimensions.GetY(); }
    float GetDepth() const { return m_Dimensions.GetZ(); }

    void          SetDimensions(const Vector& dimensions) { m_Dimensions = dimensions; }
    const Vector& GetDimensions() const { return m_Dimensions; }

    // Half sizes, for every shape alike.
    Vector GetExtents() const;
    // The sphere through the corners of the box of these dimensions, for every shape alike.
    float GetBoundingRadius() const;

    ShapeType m_Shape;
    Vector    m_Dimensions;
};

class BoundingVolume : public Volume
{
public:
    BoundingVolume() : m_Center(Math::ZeroVector) {}
    BoundingVolume(const BoundingVolume& other) = default;
    BoundingVolume& operator=(const BoundingVolume& other) = default;

    Vector m_Center;
};

class Trigger
{
public:
    Trigger() : m_Matrix(Math::IdentityMatrix) {}
    Trigger(const Trigger& other) = default;
    Trigger& operator=(const Trigger& other) = default;

    void          SetMatrix(const Matrix& matrix) { m_Matrix = matrix; }
    const Matrix& GetMatrix() const { return m_Matrix; }
    void          SetVolume(const Volume& volume) { m_Volume = volume; }
    const Volume& GetVolume() const { return m_Volume; }

    Matrix m_Matrix;
    Volume m_Volume;
};

// Two triggers, A and B, under a placement of their own.
class Gate
{
public:
    Gate() : m_Matrix(Math::IdentityMatrix) {}

    const Matrix& GetMatrix() const { return m_Matrix; }

    Matrix  m_Matrix;
    Trigger m_TriggerA;
    Trigger m_TriggerB;
};
