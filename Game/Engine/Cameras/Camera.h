// The render camera: a world transform with a perspective or orthographic projection, clip
// distances and depth-of-field values. It caches its view-projection matrix and frustum planes. The
// free functions below are the engine's visibility tests.
#pragma once

#include "Engine/Math/Matrix.h"
#include "Engine/Math/Matrix4x4.h"
#include "Engine/Math/Vector.h"

class Renderable;

// Each plane: x, y, z the unit normal pointing inwards, w the distance term; a point p (w = 1) is
// inside when the four-component dot product is 0 or more.
struct ViewFrustum
{
    Vector leftPlane;
    Vector rightPlane;
    Vector bottomPlane;
    Vector topPlane;
    Vector nearPlane;
    Vector farPlane;
};

class Camera
{
public:
    enum Mode
    {
        Mode_Perspective = 0,
        Mode_Orthographic = 1,
        MODE_COMPARE = 2
    };

    struct Perspective
    {
        float fov;           // horizontal, radians
        float aspectRatio;   // width over height
    };

    struct Orthographic
    {
        float width;
        float height;
    };

    Camera();
    virtual ~Camera() {}

    // Everything but the caches, which become stale.
    void Copy(const Camera* pOther);

    void SetWorldMatrix(const Matrix* pWorldMatrix);
    void SetPosition(const Vector& position);
    void SetOrientation(const Vector& view, const Vector& up);
    void RenormalizeAxes();
    void SetFOV(float fov);
    void SetAspectRatio(float aspectRatio);
    void SetOrthographicDimensions(float width, float height);
    void SetNearClipPlane(float nearClip);
    void SetFarClipPlane(float farClip);
    void SetMode(Mode mode);

    void          GetWorldMatrix(Matrix* pOut) const { *pOut = m_WorldMatrix; }
    const Matrix& GetWorldMatrix() const { return m_WorldMatrix; }
    void          GetPosition(Vector* pOut) const { m_WorldMatrix.GetTranslation(pOut); }
    void          GetDirection(Vector* pOut) const { m_WorldMatrix.GetLook(pOut); }
    void          GetUp(Vector* pOut) const { m_WorldMatrix.GetUp(pOut); }
    void          GetFOV(float* pOut) const { *pOut = m_Perspective.fov; }
    float         GetAspectRatio() const { return m_Perspective.aspectRatio; }
    Mode          GetMode() const { return m_Mode; }
    void          GetZClipPlanes(float* pNear, float* pFar) const { *pNear = m_NearClipPlane, *pFar = m_FarClipPlane; }
    float         GetNearClipPlane() const { return m_NearClipPlane; }
    float         GetFarClipPlane() const { return m_FarClipPlane; }
    void          GetOrthographicDimensions(float* pWidth, float* pHeight) const
    {
        *pWidth = m_Orthographic.width, *pHeight = m_Orthographic.height;
    }
    void GetNearFocalDistance(float* pOut) const { *pOut = m_NearFocalDistance; }
    void GetMidFocalDistance(float* pOut) const { *pOut = m_MidFocalDistance; }
    void GetOutOfFocusIntensity(float* pOut) const { *pOut = m_OutOfFocusIntensity; }

    void               GetViewMatrix(Matrix* pOut) const;
    void               GetProjectionMatrix(Matrix4x4* pOut) const;
    void               GetViewProjectionMatrix(Matrix4x4* pOut);
    const ViewFrustum* GetFrustum();
    void               Unproject(Vector* pOut, const Vector& projected);
    void               RenderFrustum();

protected:
    void Invalidate() { m_ViewProjectionMatrixComputed = 0, m_FrustumComputed = 0; }

    Matrix       m_WorldMatrix;
    Matrix4x4    m_ViewProjectionMatrix;
    float        m_NearClipPlane;
    float        m_FarClipPlane;
    float        m_NearFocalDistance;
    float        m_MidFocalDistance;
    float        m_OutOfFocusIntensity;
    ViewFrustum  m_Frustum;
    Mode         m_Mode;
    Perspective  m_Perspective;
    Orthographic m_Orthographic;
    int          m_ViewProjectionMatrixComputed;
    int          m_FrustumComputed;
};

// Extents are half sizes. Each returns 1 unless the box lies wholly outside a plane; the
// completely-inside flag is written only when the box passed every plane (and the pointer is set).
int AxisAlignedBoxInFrustum(const Vector* pWorldCenter, const Vector* pWorldExtents, const ViewFrustum* pFrustum,
                            int* pCompletelyInFrustum);
int AxisAlignedBoxAbovePlane(const Vector& plane, const Vector* pWorldCenter, const Vector* pWorldExtents,
                             int* pCompletelyAbovePlane);
int BoxInFrustum(const Vector* pObjectSpaceCenter, const Vector* pObjectSpaceExtents, const Matrix* pWorldMatrix,
                 const ViewFrustum* pFrustum, int* pCompletelyInFrustum);
int BoxAbovePlane(const Vector& plane, const Matrix& transposedWorld, const Vector* pWorldCenter,
                  const Vector* pObjectSpaceExtents, int* pCompletelyAbovePlane);
// A custom far clip nearer than the camera's applies to this test only.
int RenderableInFrustum(Renderable* pRenderable, Camera* pCamera, int* pCompletelyInFrustum);
