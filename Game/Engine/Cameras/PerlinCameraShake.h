// A shake from one-dimensional noise: the camera turns and moves by noise samples that fade out
// over the shake's time. The noise position runs on across shakes.
#pragma once

#include "Engine/Cameras/CameraModifier.h"
#include "Engine/Math/Vector.h"

class PerlinCameraShake : public CameraModifier
{
public:
    PerlinCameraShake();
    virtual ~PerlinCameraShake() {}

    void Update(float deltaSeconds, Camera* pCamera) override;
    void Stop() override { m_ShakeNow = 0; }
    void Shake(const Vector& lookScale, const Vector& posScale, float speed, float time);

    int   IsShaking() const { return m_ShakeNow; }
    float GetShakeTimer() const { return m_ShakeTimer; }
    float GetNoiseTimer() const { return m_NoiseTimer; }

private:
    float  m_ShakeTime;
    float  m_ShakeTimer;
    float  m_ShakeSpeed;
    float  m_NoiseTimer;
    int    m_ShakeNow;
    Vector m_ShakeLookScale;
    Vector m_ShakePosScale;
};
