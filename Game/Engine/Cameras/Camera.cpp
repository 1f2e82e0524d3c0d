/*
 * Holds a camera's placement and lens, derives view, projection and frustum from them, and tests
 * boxes against that frustum. The view-projection matrix and the six planes are computed on first
 * request and then kept; each setter clears both flags, so new code that writes a member directly
 * has to call Invalidate as well. GetFrustum builds on GetViewProjectionMatrix, which in turn
 * builds on the view and projection getters. The free functions at the end take the planes one by
 * one and stop at the first plane that has the box wholly behind it.
 */
#include "Engine/Cameras/Camera.h"

#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/DevTools/DebugGraphics.h"
#include "Engine/Math/Color.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Render/Renderable.h"
#include "Engine/Render/Renderer.h"

#include <math.h>

Camera::Camera()
    : m_NearClipPlane(1.0f), m_FarClipPlane(6000.0f), m_NearFocalDistance(0.0f), m_MidFocalDistance(0.0f),
      m_OutOfFocusIntensity(0.0f), m_Mode(Mode_Perspective), m_ViewProjectionMatrixComputed(0), m_FrustumComputed(0)
{
    m_WorldMatrix.SetIdentity();
    m_Perspective.fov = Math::DegreesToRadians(90.0f);
    Renderer* pRenderer = Core::GetRenderer();
    // Read once, at construction; a later change of the screen's shape has to be passed in through
    // SetAspectRatio. Without a renderer the ratio is 4:3.
    m_Perspective.aspectRatio = pRenderer != nullptr ? pRenderer->GetAspectRatio() : 4.0f / 3.0f;
    m_Orthographic.width = 512.0f;
    m_Orthographic.height = 512.0f;
}

void Camera::Copy(const Camera* pOther)
{
    m_WorldMatrix = pOther->m_WorldMatrix;
    m_Orthographic = pOther->m_Orthographic;
    m_Perspective = pOther->m_Perspective;
    m_Mode = pOther->m_Mode;
    m_NearClipPlane = pOther->m_NearClipPlane;
    m_FarClipPlane = pOther->m_FarClipPlane;
    m_NearFocalDistance = pOther->m_NearFocalDistance;
    m_MidFocalDistance = pOther->m_MidFocalDistance;
    m_OutOfFocusIntensity = pOther->m_OutOfFocusIntensity;
    Invalidate();
}

void Camera::SetWorldMatrix(const Matrix* pWorldMatrix)
{
    m_WorldMatrix = *pWorldMatrix;
    Invalidate();
}

void Camera::SetPosition(const Vector& position)
{
    m_WorldMatrix.SetTranslation(position);
    Invalidate();
}

void Camera::SetOrientation(const Vector& view, const Vector& up)
{
    m_WorldMatrix.SetOrientation(view, up);
    Invalidate();
}

// Restores the unit, perpendicular axes that GetViewMatrix relies on.
void Camera::RenormalizeAxes()
{
    m_WorldMatrix.SetOrthonormalize();
    Invalidate();
}

void Camera::SetFOV(float fov)
{
    m_Perspective.fov = fov;
    Invalidate();
}

void Camera::SetAspectRatio(float aspectRatio)
{
    m_Perspective.aspectRatio = aspectRatio;
    Invalidate();
}

void Camera::SetOrthographicDimensions(float width, float height)
{
    m_Orthographic.width = width;
    m_Orthographic.height = height;
    Invalidate();
}

void Camera::SetNearClipPlane(float nearClip)
{
    m_NearClipPlane = nearClip;
    Invalidate();
}

void Camera::SetFarClipPlane(float farClip)
{
    m_FarClipPlane = farClip;
    Invalidate();
}

void Camera::SetMode(Mode mode)
{
    m_Mode = mode;
    Invalidate();
}

// The inverse of a rigid transform: the rotation transposed, the position carried back through it.
void Camera::GetViewMatrix(Matrix* pOut) const
{
    // Transposing equals inverting only while the three axes are unit length and perpendicular; a
    // scaled world matrix would give a wrong view.
    const Mtx& w = m_WorldMatrix.matrix;
    Mtx&       v = pOut->matrix;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            v[r][c] = w[c][r];
    // Uses the rows just written, so it must follow the transpose. An unrotated camera at (0, 0,
    // 10) gets -10 in row 2, which brings its own position to the origin.
    for (int r = 0; r < 3; ++r)
        v[r][3] = -(v[r][0] * w[0][3] + v[r][1] * w[1][3] + v[r][2] * w[2][3]);
}

void Camera::GetProjectionMatrix(Matrix4x4* pOut) const
{
    // With any other mode nothing is written and pOut keeps the caller's contents.
    switch (m_Mode)
    {
    case Mode_Perspective:
        Math::Perspective(pOut, m_Perspective.fov, m_Perspective.aspectRatio, m_NearClipPlane, m_FarClipPlane);
        break;
    case Mode_Orthographic:
        // The volume is centred on the view axis: the default 512 by 512 gives -256 and 256 for
        // the sides, then 256 and -256 for the vertical edges.
        Math::Ortho(pOut, -m_Orthographic.width / 2.0f, m_Orthographic.width / 2.0f, m_Orthographic.height / 2.0f,
                    -m_Orthographic.height / 2.0f, m_NearClipPlane, m_FarClipPlane);
        break;
    default: break;
    }
}

void Camera::GetViewProjectionMatrix(Matrix4x4* pOut)
{
    if (!m_ViewProjectionMatrixComputed)
    {
        Matrix    view;
        Matrix4x4 projection;
        GetViewMatrix(&view);
        GetProjectionMatrix(&projection);
        // The view is the first factor and takes effect first: world to camera space, then to clip
        // space.
        Math::Multiply(&m_ViewProjectionMatrix, view, projection);
        m_ViewProjectionMatrixComputed = 1;
    }
    *pOut = m_ViewProjectionMatrix;
}

// The pointer leads to the cache inside the camera, which is overwritten when the planes are next
// recomputed after a setter. Copy the struct to keep it longer.
const ViewFrustum* Camera::GetFrustum()
{
    if (m_FrustumComputed)
        return &m_Frustum;
    Matrix4x4 vp;
    GetViewProjectionMatrix(&vp);
    Vector c[4];
    // Row r dotted with a world point gives that point's clip coordinate r, so a limit on clip
    // coordinates becomes a plane made by adding or subtracting rows.
    for (int r = 0; r < 4; ++r)
        c[r].Set(vp.matrix[r][0], vp.matrix[r][1], vp.matrix[r][2], vp.matrix[r][3]);
    // A point is right of the left edge when x >= -w, that is w + x >= 0, hence row 3 plus row 0.
    // The right edge is x <= w, hence row 3 minus row 0; the vertical pair does the same with row
    // 1.
    m_Frustum.leftPlane = c[3] + c[0];
    m_Frustum.rightPlane = c[3] - c[0];
    m_Frustum.bottomPlane = c[3] + c[1];
    m_Frustum.topPlane = c[3] - c[1];
    // The two projections are read with different depth ranges: perspective keeps z from 0 to w,
    // orthographic keeps z from -w to 0. A change to either projection's depth range must be
    // matched here.
    switch (m_Mode)
    {
    case Mode_Perspective:
        m_Frustum.nearPlane = c[2];
        m_Frustum.farPlane = c[3] - c[2];
        break;
    case Mode_Orthographic:
        m_Frustum.farPlane = -c[2];
        m_Frustum.nearPlane = c[2] + c[3];
        break;
    default: VX_ASSERT(0, "Undefined Camera Mode"); break;
    }
    Vector* planes[6] = {&m_Frustum.leftPlane, &m_Frustum.rightPlane, &m_Frustum.bottomPlane,
                         &m_Frustum.topPlane,  &m_Frustum.nearPlane,  &m_Frustum.farPlane};
    // Dividing by the normal's length makes the dot product with a point a distance in world
    // units.
    for (Vector* pPlane : planes)
        Math::NormalizePlane(pPlane, *pPlane);
    m_FrustumComputed = 1;
    return &m_Frustum;
}

void Camera::Unproject(Vector* pOut, const Vector& projected)
{
    Matrix4x4 vp;
    GetViewProjectionMatrix(&vp);
    Math::Unproject(pOut, projected, vp, m_NearClipPlane, m_FarClipPlane);
}

void Camera::RenderFrustum()
{
    DebugGraphics* pGraphics = Core::GetDebugGraphics();
    if (pGraphics == nullptr)
        return;
    // Each group of four walks round its rectangle, so neighbouring entries share an edge; the
    // first four have depth 0, the last four depth 1.
    static const Vector kCorners[8] = {Vector(-1, 1, 0),  Vector(1, 1, 0),  Vector(1, -1, 0),  Vector(-1, -1, 0),
                                       Vector(-1, 1, 1), Vector(1, 1, 1), Vector(1, -1, 1), Vector(-1, -1, 1)};
    Vector world[8];
    for (int i = 0; i < 8; ++i)
        Unproject(&world[i], kCorners[i]);
    pGraphics->SetColor(Color::MakeARGB(255, 255, 128, 128));
    for (int i = 0; i < 4; ++i)
    {
        // The modulo closes the ring, joining corner 3 back to corner 0. Four passes of three
        // lines draw the twelve edges.
        pGraphics->RenderVector(&world[i], &world[(i + 1) % 4]);
        pGraphics->RenderVector(&world[4 + i], &world[4 + (i + 1) % 4]);
        pGraphics->RenderVector(&world[i], &world[4 + i]);
    }
}

// ---- Visibility tests

int AxisAlignedBoxAbovePlane(const Vector& plane, const Vector* pWorldCenter, const Vector* pWorldExtents,
                             int* pCompletelyAbovePlane)
{
    // r is how far the box reaches along the plane's normal. With normal (0.6, 0.8, 0) and half
    // sizes (10, 5, 2) it is 6 + 4 + 0 = 10, so a centre at distance -4 straddles the plane, one
    // at -12 is outside and one at 10 or more is completely inside.
    float r = fabsf(plane.vector.x * pWorldExtents->vector.x) + fabsf(plane.vector.y * pWorldExtents->vector.y) +
              fabsf(plane.vector.z * pWorldExtents->vector.z);
    float d = Math::DotProduct4(plane, *pWorldCenter);
    *pCompletelyAbovePlane = d >= r;
    return d >= -r;
}

int AxisAlignedBoxInFrustum(const Vector* pWorldCenter, const Vector* pWorldExtents, const ViewFrustum* pFrustum,
                            int* pCompletelyInFrustum)
{
    Vector center = *pWorldCenter;
    // The plane's distance term is multiplied by w, so w must be 1 for the dot product to be a
    // distance.
    center.SetW(1.0f);
    const Vector* planes[6] = {&pFrustum->leftPlane, &pFrustum->rightPlane, &pFrustum->topPlane,
                               &pFrustum->bottomPlane, &pFrustum->nearPlane, &pFrustum->farPlane};
    int all = 1;
    for (const Vector* pPlane : planes)
    {
        int above = 0;
        // Leaves the caller's flag untouched. A box passing every plane may still lie just outside
        // a corner of the frustum, so 1 means possibly visible.
        if (!AxisAlignedBoxAbovePlane(*pPlane, &center, pWorldExtents, &above))
            return 0;
        all &= above;
    }
    if (pCompletelyInFrustum != nullptr)
        *pCompletelyInFrustum = all;
    return 1;
}

int BoxAbovePlane(const Vector& plane, const Matrix& transposedWorld, const Vector* pWorldCenter,
                  const Vector* pObjectSpaceExtents, int* pCompletelyAbovePlane)
{
    Vector normal;
    // Turns the normal into the box's own axes, where the half sizes apply directly. Scale in the
    // world matrix carries over too: doubled along x, a half size of 3 facing normal (1, 0, 0)
    // reaches 6.
    Math::Rotate(&normal, plane, transposedWorld);
    float r = fabsf(normal.vector.x * pObjectSpaceExtents->vector.x) +
              fabsf(normal.vector.y * pObjectSpaceExtents->vector.y) +
              fabsf(normal.vector.z * pObjectSpaceExtents->vector.z);
    float d = Math::DotProduct4(plane, *pWorldCenter);
    *pCompletelyAbovePlane = d >= r;
    return d >= -r;
}

int BoxInFrustum(const Vector* pObjectSpaceCenter, const Vector* pObjectSpaceExtents, const Matrix* pWorldMatrix,
                 const ViewFrustum* pFrustum, int* pCompletelyInFrustum)
{
    Vector center;
    Math::Transform(&center, *pObjectSpaceCenter, *pWorldMatrix);
    center.SetW(1.0f);
    Matrix transposed;
    Math::Transpose(&transposed, *pWorldMatrix);
    // Only directions go through this matrix, so it must carry no translation.
    transposed.SetTranslation(Vector(0.0f, 0.0f, 0.0f));
    const Vector* planes[6] = {&pFrustum->leftPlane, &pFrustum->rightPlane, &pFrustum->topPlane,
                               &pFrustum->bottomPlane, &pFrustum->nearPlane, &pFrustum->farPlane};
    int all = 1;
    for (const Vector* pPlane : planes)
    {
        int above = 0;
        if (!BoxAbovePlane(*pPlane, transposed, &center, pObjectSpaceExtents, &above))
            return 0;
        all &= above;
    }
    if (pCompletelyInFrustum != nullptr)
        *pCompletelyInFrustum = all;
    return 1;
}

int RenderableInFrustum(Renderable* pRenderable, Camera* pCamera, int* pCompletelyInFrustum)
{
    float              custom = pRenderable->GetCustomFarClip();
    float              cameraFar = pCamera->GetFarClipPlane();
    const ViewFrustum* pFrustum;
    ViewFrustum        nearer;
    // Any positive custom distance other than the camera's own is used, a longer one included;
    // zero or less means the camera's.
    if (custom > 0.0f && custom != cameraFar)
    {
        pCamera->SetFarClipPlane(custom);
        // Copied by value, because restoring the far clip makes the camera's cached planes stale.
        // The detour costs a recomputation here and another at the next GetFrustum.
        nearer = *pCamera->GetFrustum();
        pCamera->SetFarClipPlane(cameraFar);
        pFrustum = &nearer;
    }
    else
        pFrustum = pCamera->GetFrustum();
    const Vector* pCenter = nullptr;
    const Vector* pHalf = nullptr;
    pRenderable->GetBoundingBox(&pCenter, &pHalf);
    return BoxInFrustum(pCenter, pHalf, pRenderable->GetWorldMatrix(), pFrustum, pCompletelyInFrustum);
}
