/*
 * Replaces a camera's pose with a smoothed one that follows a spline, then blends back to the pose
 * the camera came with. Reset starts the on-spline state; until then Update leaves the camera
 * alone. Each Update reads the incoming pose, eases from the last modified pose towards its
 * target, and stores the result for the next call. The state only moves forward, from on the
 * spline to leaving to left, until Reset is called again.
 */
#include "Engine/Cameras/SplineCameraModifier.h"

#include "Engine/Cameras/Camera.h"
#include "Engine/Cameras/CameraMath.h"
#include "Engine/Cameras/CameraSplineEntity.h"
#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Math/Spline.h"
#include "Engine/Math/VXMath.h"

SplineCameraModifier::SplineCameraModifier()
    : m_LastModifiedLook(0.0f, 0.0f, 1.0f), m_LastModifiedPosition(0.0f, 0.0f, 0.0f), m_BreakDistanceSq(0.0f),
      m_LeaveSplineTime(0.0f), m_State(State_LeftSpline), m_pFollowEntity(nullptr), m_pCameraSpline(nullptr)
{
}

// Leaves the spline handle as it is, so SetCameraSpline may be called before or after. Both
// handles are kept as pointers and resolved during Update, so they must outlive their use here.
void SplineCameraModifier::Reset(EntityHandle* pFollowEntity, const Vector& initialLook, const Vector& initialPosition,
                                 float breakDistance)
{
    m_pFollowEntity = pFollowEntity;
    m_LastModifiedLook = initialLook;
    m_LastModifiedPosition = initialPosition;
    m_BreakDistanceSq = breakDistance * breakDistance;
    m_LeaveSplineTime = 0.0f;
    m_State = State_OnSpline;
}

void SplineCameraModifier::Update(float deltaSeconds, Camera* pCamera)
{
    if (pCamera == nullptr)
        return;
    Vector own, ownLook, up;
    pCamera->GetPosition(&own);
    pCamera->GetDirection(&ownLook);
    pCamera->GetUp(&up);
    switch (m_State)
    {
    case State_OnSpline:
    {
        // 0.1 a frame at 30 frames a second.
        float  filter = 0.1f * (30.0f * deltaSeconds);
        Vector objectPosition(0.0f, 0.0f, 0.0f);
        Entity* pFollow = m_pFollowEntity != nullptr ? m_pFollowEntity->GetEntity() : nullptr;
        if (pFollow != nullptr)
            pFollow->GetPosition(&objectPosition);
        Vector desired;
        FindDesiredPosition(&desired, own, deltaSeconds);
        Vector position = m_LastModifiedPosition + (desired - m_LastModifiedPosition) * filter;
        Vector toObject = m_LastModifiedLook;
        CameraNormalize(&toObject, objectPosition - position);
        Vector look = m_LastModifiedLook;
        CameraNormalize(&look, m_LastModifiedLook + (toObject - m_LastModifiedLook) * filter);
        pCamera->SetOrientation(look, up);
        pCamera->SetPosition(position);
        m_LastModifiedLook = look;
        m_LastModifiedPosition = position;
        // Both sides are squared, which saves a root: a break distance of 5 is stored as 25, and a
        // gap of 6 gives 36 and lets go.
        if (Math::MagnitudeSquared(m_LastModifiedPosition - own) > m_BreakDistanceSq)
        {
            m_State = State_LeavingSpline;
            m_LeaveSplineTime = 0.0f;
        }
        break;
    }
    case State_LeavingSpline:
    {
        // The blend starts from the last result, not from the pose at the break, so it closes
        // faster than a straight line. With steps of 0.5 seconds f is 0, 0.25, 0.5, 0.75 and 1,
        // and against a still camera the remaining gap is 1, 0.75, 0.375, 0.094 and 0.
        float  f = m_LeaveSplineTime * 0.5f;
        Vector look = ownLook;
        CameraNormalize(&look, m_LastModifiedLook + (ownLook - m_LastModifiedLook) * f);
        Vector position = m_LastModifiedPosition + (own - m_LastModifiedPosition) * f;
        pCamera->SetOrientation(look, up);
        pCamera->SetPosition(position);
        m_LastModifiedLook = look;
        m_LastModifiedPosition = position;
        if (m_LeaveSplineTime >= 2.0f)
            m_State = State_LeftSpline;
        m_LeaveSplineTime += deltaSeconds;
        break;
    }
    default:
        break;
    }
}

void SplineCameraModifier::FindDesiredPosition(Vector* pOut, const Vector& position, float)
{
    *pOut = position;
    Entity* pEntity = m_pCameraSpline != nullptr ? m_pCameraSpline->GetEntity() : nullptr;
    // The type test must come before the static_cast below, which checks nothing at run time. On
    // this return the caller's own position stays as the result.
    if (pEntity == nullptr || !pEntity->IsTypeOf(CameraSplineEntity::Type.Id))
        return;
    const Spline& spline = static_cast<CameraSplineEntity*>(pEntity)->GetSpline();
    int numVertices = spline.GetNumVertices();
    if (numVertices < 2)
        return;
    Vector lastPoint, point;
    int    lastSegment = 0, segment = 0;
    spline.GetClosestSegment(m_LastModifiedPosition, &lastPoint, &lastSegment);
    spline.GetClosestSegment(position, &point, &segment);
    *pOut = point;
    // The view changes segment one frame after the position has crossed into the next one.
    if (segment != lastSegment && lastSegment >= 0 && lastSegment + 1 < numVertices)
    {
        // Projects the new closest point onto the line of the old segment, with no clamp at its
        // ends. For a segment from (0,0,0) to (10,0,0), the point (12,0,4) gives (12,0,0). If the
        // two vertices give no direction, the closest point stands.
        Vector start = spline.GetVertex(lastSegment), next = spline.GetVertex(lastSegment + 1), dir(0.0f, 0.0f, 0.0f);
        if (CameraNormalize(&dir, next - start))
            *pOut = start + dir * Math::DotProduct(point - start, dir);
    }
}
