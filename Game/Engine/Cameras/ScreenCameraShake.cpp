/*
 * Shakes a camera by adding a fading sine rotation and offset to the pose it already has. Shake
 * arms the effect, and Update applies it on each call until the time runs out. Update reads the
 * pose back from the camera, so the pose must be set afresh before each call or the displacements
 * add up.
 */
#include "Engine/Cameras/ScreenCameraShake.h"

#include "Engine/Cameras/Camera.h"
#include "Engine/Math/Quaternion.h"
#include "Engine/Math/VXMath.h"

#include <math.h>

ScreenCameraShake::ScreenCameraShake()
    : m_ShakeTime(0.0f), m_ShakeTimer(1.0f), m_ShakeAngleYaw(0.0f), m_ShakeAnglePitch(0.0f), m_ShakeNow(0),
      m_ShakeScale(0.0f, 0.0f, 0.0f), m_ShakeSpeed(0.0f, 0.0f, 0.0f), m_Timer(0.0f, 0.0f, 0.0f)
{
}

void ScreenCameraShake::Shake(const Vector& scale, const Vector& speed, float farDistance, float time)
{
    m_ShakeNow = 1;
    m_ShakeScale = scale;
    m_ShakeTime = time;
    m_ShakeTimer = 0.0f;
    // One unit in the last place above 30.
    m_ShakeSpeed = speed * 30.000002f;
    // A camera with no far plane gets no angular part rather than an infinite one.
    float sx = farDistance != 0.0f ? scale.GetX() / farDistance : 0.0f;
    float sy = farDistance != 0.0f ? scale.GetY() / farDistance : 0.0f;
    m_ShakeAnglePitch = tanf(sx);
    m_ShakeAngleYaw = tanf(sy);
}

void ScreenCameraShake::Update(float deltaSeconds, Camera* pCamera)
{
    if (!m_ShakeNow || pCamera == nullptr)
        return;
    float  scalar = CameraShakeDecay(m_ShakeTimer, m_ShakeTime);
    Vector position, look, up;
    pCamera->GetPosition(&position);
    pCamera->GetDirection(&look);
    pCamera->GetUp(&up);
    Quaternion q;
    q.Set(look, up);

    // The phase carries on when Shake is called again mid-shake, since only a shake that runs its
    // full time zeroes it.
    m_Timer = m_Timer + m_ShakeSpeed * deltaSeconds;
    Vector w(sinf(m_Timer.GetX()), sinf(m_Timer.GetY()), sinf(m_Timer.GetZ()));
    Vector angles(m_ShakeAnglePitch * scalar * w.GetX(), m_ShakeAngleYaw * scalar * w.GetY(), 0.0f);
    Quaternion shake;
    shake.Set(angles);
    Math::Multiply(&q, q, shake);
    q.Get(&look, &up);
    pCamera->SetOrientation(look, up);

    Vector offset(m_ShakeScale.GetX() * scalar * w.GetX(), m_ShakeScale.GetY() * scalar * w.GetY(),
                  m_ShakeScale.GetZ() * scalar * w.GetZ());
    Math::Rotate(&offset, offset, q);
    pCamera->SetPosition(position + offset);

    // Tested before the timer advances, so the update made at the full time is still applied and
    // is the last. With a time of 1 and steps of 0.5, the shake is applied at 0, 0.5 and 1.
    if (!(m_ShakeTimer < m_ShakeTime))
    {
        m_ShakeNow = 0;
        m_Timer = Vector(0.0f, 0.0f, 0.0f);
    }
    m_ShakeTimer = m_ShakeTimer + deltaSeconds < m_ShakeTime ? m_ShakeTimer + deltaSeconds : m_ShakeTime;
}
