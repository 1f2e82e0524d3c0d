// Anything a spatial search can report: a world matrix and a box in the object's own space.
#pragma once

class Matrix;
class Vector;

class Searchable
{
public:
    virtual const Matrix* GetWorldMatrix();
    // Returns the bounding radius; the centre and half extents are in local space.
    virtual float GetBoundingBox(const Vector** ppCenter, const Vector** ppHalf);

    void DrawBoundingBoxes();
};
