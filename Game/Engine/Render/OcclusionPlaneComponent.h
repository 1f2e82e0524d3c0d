// A rectangle placed by the level designer behind which nothing is drawn. For each frustum search it
// builds the volume the rectangle shadows as seen from the camera; a renderable whose box lies
// wholly inside that volume is hidden.
#pragma once

#include "Engine/Math/Matrix.h"
#include "Engine/Math/Vector.h"

class Camera;
class Renderable;
class Volume;

class OcclusionPlaneComponent
{
public:
    OcclusionPlaneComponent();

    void Initialize(const Volume& volume, int bidirectional, const Matrix& worldMatrix);
    // Builds the planes for the camera; a one-sided occluder seen from its look side is invalid.
    void CalculatePlanes(const Camera* pCamera);
    int  OccludesRenderable(Renderable* pRenderable);
    void Render(const Camera* pCamera);

    int           IsValid() const { return m_IsValid; }
    const Matrix* GetWorldMatrix() const { return &m_WorldMatrix; }
    const Vector* GetExtents() const { return &m_Extents; }
    const Vector& GetPlane(int index) const { return m_Planes[index]; }

private:
    Matrix m_WorldMatrix;
    Vector m_FarClipLook;
    Vector m_NearClipLook;
    Vector m_NegatedLook;
    Vector m_Extents;
    Vector m_Points[4];      // top-left, top-right, bottom-left, bottom-right
    Vector m_Planes[6];      // sides 0..3, near 4, far 5; inside when n.q + w >= 0
    Vector m_ExtentMultipliers[8];
    float  m_FarClip;        // the far clip of the camera the planes were built for
    int    m_Bidirectional;
    int    m_IsValid;
};
