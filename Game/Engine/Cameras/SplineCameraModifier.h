// Pulls the view onto a camera spline entity's spline while it keeps looking at the followed entity;
// once the behaviour's own view has drifted past the break distance it lets go over two seconds.
#pragma once

#include "Engine/Cameras/CameraModifier.h"
#include "Engine/Math/Vector.h"

class EntityHandle;

class SplineCameraModifier : public CameraModifier
{
public:
    enum State
    {
        State_OnSpline = 0,
        State_LeavingSpline = 1,
        State_LeftSpline = 2
    };

    SplineCameraModifier();
    virtual ~SplineCameraModifier() {}

    void Update(float deltaSeconds, Camera* pCamera) override;
    void Stop() override {}

    void Reset(EntityHandle* pFollowEntity, const Vector& initialLook, const Vector& initialPosition, float breakDistance);
    void SetCameraSpline(EntityHandle* pCameraSpline) { m_pCameraSpline = pCameraSpline; }
    int  HasLeftSpline() const { return m_State == State_LeftSpline ? 1 : 0; }
    void FindDesiredPosition(Vector* pOut, const Vector& position, float deltaSeconds);
    State GetState() const { return m_State; }

private:
    Vector        m_LastModifiedLook;
    Vector        m_LastModifiedPosition;
    float         m_BreakDistanceSq;
    float         m_LeaveSplineTime;
    State         m_State;
    EntityHandle* m_pFollowEntity;
    EntityHandle* m_pCameraSpline;
};
