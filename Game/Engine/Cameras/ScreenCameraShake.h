// A shake by sine waves per axis: the view swings by angles that move the far plane by about the
// scale, and the camera moves by the scale, fading out over the shake's time.
#pragma once

#include "Engine/Cameras/CameraModifier.h"
#include "Engine/Math/Vector.h"

class ScreenCameraShake : public CameraModifier
{
public:
    ScreenCameraShake();
    virtual ~ScreenCameraShake() {}

    void Update(float deltaSeconds, Camera* pCamera) override;
    void Stop() override { m_ShakeNow = 0; }
    void Shake(const Vector& scale, const Vector& speed, float farDistance, float time);

    int           IsShaking() const { return m_ShakeNow; }
    float         GetShakeTimer() const { return m_ShakeTimer; }
    const Vector& GetTimer() const { return m_Timer; }
    float         GetShakeAnglePitch() const { return m_ShakeAnglePitch; }

private:
    float  m_ShakeTime;
    float  m_ShakeTimer;
    float  m_ShakeAngleYaw;
    float  m_ShakeAnglePitch;
    int    m_ShakeNow;
    Vector m_ShakeScale;
    Vector m_ShakeSpeed;
    Vector m_Timer;
};
