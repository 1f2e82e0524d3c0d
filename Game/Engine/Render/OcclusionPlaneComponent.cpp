/*
 * Tests whether a renderable's box is wholly hidden behind a rectangle. Initialize fixes the four
 * world-space corners once; CalculatePlanes turns them and a camera position into six
 * inward-facing planes, and OccludesRenderable checks box corners against these. The planes belong
 * to the last camera given, so CalculatePlanes must run again when the camera moves, and must
 * leave m_IsValid at 1 before a renderable is tested. Render needs only the corners and a camera.
 */
#include "Engine/Render/OcclusionPlaneComponent.h"

#include "Engine/Cameras/Camera.h"
#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Core/Profiler.h"
#include "Engine/DevTools/DebugGraphics.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Math/Volume.h"
#include "Engine/Render/Renderable.h"

namespace
{
// The first four entries are the corners of the +Z face, and Initialize relies on their order for
// m_Points; all eight together reach every corner of a box.
const Vector kExtentMultipliers[8] = {Vector(-1, 1, 1),  Vector(1, 1, 1),  Vector(-1, -1, 1),  Vector(1, -1, 1),
                                      Vector(-1, 1, -1), Vector(1, 1, -1), Vector(-1, -1, -1), Vector(1, -1, -1)};

// Coincident points give a zero vector instead of a division by zero.
Vector Direction(const Vector& to, const Vector& from)
{
    Vector d = to - from;
    d.SetW(0.0f);
    float length = Math::Magnitude(d);
    return length > 0.0f ? d * (1.0f / length) : Vector(0.0f, 0.0f, 0.0f);
}

// A plane through p with normal n: inside when n.q + w >= 0.
Vector PlaneThrough(const Vector& normal, const Vector& point)
{
    return Vector(normal.GetX(), normal.GetY(), normal.GetZ(), -Math::DotProduct(normal, point));
}

// The plane holds the camera and two corner rays, and the order of a and b decides which side is
// inside. With the camera at (0,0,-5) and corners (-1,1,0) and (-1,-1,0), top before bottom gives
// a normal towards +X, into the volume. Parallel rays give an all-zero plane, which no point
// fails.
Vector SidePlane(const Vector& a, const Vector& b, const Vector& cameraPosition)
{
    Vector normal;
    Math::CrossProduct(&normal, a, b);
    float length = Math::Magnitude(normal);
    normal = length > 0.0f ? normal * (1.0f / length) : Vector(0.0f, 0.0f, 0.0f);
    normal.SetW(0.0f);
    return PlaneThrough(normal, cameraPosition);
}
} // namespace

OcclusionPlaneComponent::OcclusionPlaneComponent() : m_FarClip(0.0f), m_Bidirectional(0), m_IsValid(0)
{
    m_WorldMatrix.SetIdentity();
    for (int i = 0; i < 8; ++i)
        m_ExtentMultipliers[i] = kExtentMultipliers[i];
}

void OcclusionPlaneComponent::Initialize(const Volume& volume, int bidirectional, const Matrix& worldMatrix)
{
    m_Extents = volume.GetExtents();
    m_Extents.SetW(0.0f);
    m_WorldMatrix = worldMatrix;
    m_Bidirectional = bidirectional;
    for (int i = 0; i < 4; ++i)
    {
        Vector local;
        Math::Multiply(&local, m_Extents, kExtentMultipliers[i]);
        Math::Transform(&m_Points[i], local, m_WorldMatrix);
    }
    Vector up, right;
    m_WorldMatrix.GetUp(&up);
    m_WorldMatrix.GetRight(&right);
    Math::CrossProduct(&m_NegatedLook, up, right);
    m_WorldMatrix.GetLook(&m_NearClipLook);
    m_FarClipLook = m_NegatedLook;
    for (int i = 0; i < 8; ++i)
        m_ExtentMultipliers[i] = kExtentMultipliers[i];
    m_IsValid = 0;
}

void OcclusionPlaneComponent::CalculatePlanes(const Camera* pCamera)
{
    Vector look, p, cameraPosition;
    m_WorldMatrix.GetLook(&look);
    m_WorldMatrix.GetTranslation(&p);
    pCamera->GetPosition(&cameraPosition);
    float d = Math::DotProduct(cameraPosition - p, look);

    Vector tl, tr, bl, br;
    // A negative d puts the camera on the side the look vector points away from. With look
    // (0,0,1), the rectangle at the origin, a camera at z = -5 and a far clip of 100, the near
    // plane is (0,0,1,0) and the far plane (0,0,-1,100), enclosing z from 0 to 100.
    if (d < 0.0f)
    {
        tl = m_Points[0], tr = m_Points[1], bl = m_Points[2], br = m_Points[3];
        m_NearClipLook = look;
        m_FarClipLook = m_NegatedLook;
    }
    else
    {
        if (!m_Bidirectional)
        {
            m_IsValid = 0;
            return;
        }
        // Seen from the other side, left and right trade places; the swap keeps the winding, so
        // the same SidePlane calls still give inward normals.
        tl = m_Points[1], tr = m_Points[0], bl = m_Points[3], br = m_Points[2];
        m_NearClipLook = m_NegatedLook;
        m_FarClipLook = look;
    }
    m_IsValid = 1;

    Vector aTL = Direction(tl, cameraPosition), aTR = Direction(tr, cameraPosition);
    Vector aBL = Direction(bl, cameraPosition), aBR = Direction(br, cameraPosition);
    m_Planes[0] = SidePlane(aTL, aBL, cameraPosition);
    m_Planes[1] = SidePlane(aBR, aTR, cameraPosition);
    m_Planes[2] = SidePlane(aTR, aTL, cameraPosition);
    m_Planes[3] = SidePlane(aBL, aBR, cameraPosition);
    m_Planes[4] = PlaneThrough(m_NearClipLook, p);
    m_FarClip = pCamera->GetFarClipPlane();
    m_Planes[5] = PlaneThrough(m_FarClipLook, p - m_FarClipLook * m_FarClip);
}

int OcclusionPlaneComponent::OccludesRenderable(Renderable* pRenderable)
{
    ProfilerTimer_Scope timer("OccludeTest");
    VX_ASSERT(m_IsValid == 1,
              "OccludesRenderable was called on an invalid OcclusionPlane.  This is a code bug - please report this");
    const Vector* pCenter = nullptr;
    const Vector* pHalf = nullptr;
    pRenderable->GetBoundingBox(&pCenter, &pHalf);
    const Matrix* pWorld = pRenderable->GetWorldMatrix();

    // The far plane is replaced for this renderable only and put back at the end, so nothing in
    // between may return early.
    Vector savedFar = m_Planes[5];
    float  custom = pRenderable->GetCustomFarClip();
    if (custom > 0.0f)
    {
        Vector p;
        m_WorldMatrix.GetTranslation(&p);
        m_Planes[5] = PlaneThrough(m_FarClipLook, p - m_FarClipLook * custom);
    }
    // The volume is convex, so eight corners inside all six planes put the whole box inside; one
    // corner outside any plane settles the answer.
    int inside = 1;
    for (int corner = 0; corner < 8 && inside; ++corner)
    {
        Vector local, world;
        Math::Multiply(&local, *pHalf, m_ExtentMultipliers[corner]);
        local = *pCenter + local;
        Math::Transform(&world, local, *pWorld);
        for (int plane = 0; plane < 6; ++plane)
            if (Math::DotProduct(m_Planes[plane], world) + m_Planes[plane].GetW() < 0.0f)
            {
                inside = 0;
                break;
            }
    }
    m_Planes[5] = savedFar;
    return inside;
}

void OcclusionPlaneComponent::Render(const Camera* pCamera)
{
    Vector cameraPosition;
    pCamera->GetPosition(&cameraPosition);
    float  farClip = pCamera->GetFarClipPlane();
    Vector e[4];
    // The far corners lie farClip along each camera ray, whereas plane 5 lies that far along the
    // look axis, so the drawn end does not coincide with that plane.
    for (int i = 0; i < 4; ++i)
        e[i] = m_Points[i] + Direction(m_Points[i], cameraPosition) * farClip;
    const Vector* P = m_Points;
    DebugGraphics::RenderHatch(&P[0], &P[1], &P[2], &P[3]);
    DebugGraphics::RenderHatch(&P[0], &e[0], &P[2], &e[2]);
    DebugGraphics::RenderHatch(&P[1], &e[1], &P[3], &e[3]);
    DebugGraphics::RenderHatch(&P[2], &e[2], &P[3], &e[3]);
    DebugGraphics::RenderHatch(&P[0], &e[0], &P[1], &e[1]);
    DebugGraphics::RenderHatch(&e[0], &e[1], &e[2], &e[3]);
}
