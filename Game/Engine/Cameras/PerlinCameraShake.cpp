/*
 * Lays a fading noise shake over whatever pose the camera already has. Shake stores the scales,
 * speed and length and rewinds the timer; each Update then reads the camera's pose, turns and
 * moves it, writes it back and advances the timer until the shake ends.
 */
#include "Engine/Cameras/PerlinCameraShake.h"

#include "Engine/Cameras/Camera.h"
#include "Engine/Math/PerlinNoise.h"
#include "Engine/Math/Quaternion.h"
#include "Engine/Math/VXMath.h"

PerlinCameraShake::PerlinCameraShake()
    : m_ShakeTime(0.0f), m_ShakeTimer(1.0f), m_ShakeSpeed(1.0f), m_NoiseTimer(0.0f), m_ShakeNow(0),
      m_ShakeLookScale(0.0f, 0.0f, 0.0f), m_ShakePosScale(0.0f, 0.0f, 0.0f)
{
}

void PerlinCameraShake::Shake(const Vector& lookScale, const Vector& posScale, float speed, float time)
{
    m_ShakeNow = 1;
    m_ShakeLookScale = lookScale;
    m_ShakePosScale = posScale;
    m_ShakeTime = time;
    m_ShakeTimer = 0.0f;
    m_ShakeSpeed = speed;
}

void PerlinCameraShake::Update(float deltaSeconds, Camera* pCamera)
{
    if (!m_ShakeNow || pCamera == nullptr)
        return;
    float scalar = CameraShakeDecay(m_ShakeTimer, m_ShakeTime);
    Vector position, look, up;
    pCamera->GetPosition(&position);
    pCamera->GetDirection(&look);
    pCamera->GetUp(&up);
    Quaternion q;
    q.Set(look, up);

    // The decay also scales the step through the noise, so the shake changes pace as well as size.
    m_NoiseTimer += deltaSeconds * m_ShakeSpeed * scalar;
    float  t = m_NoiseTimer;
    Vector angles(m_ShakeLookScale.GetX() * scalar * noise1(t), m_ShakeLookScale.GetY() * scalar * noise1(t + 5.0f),
                  m_ShakeLookScale.GetZ() * scalar * noise1(t + 10.0f));
    Quaternion shake;
    shake.Set(angles);
    Math::Multiply(&q, q, shake);
    q.Get(&look, &up);
    pCamera->SetOrientation(look, up);

    Vector offset(m_ShakePosScale.GetX() * scalar * noise1(t + 15.0f),
                  m_ShakePosScale.GetY() * scalar * noise1(t + 20.0f),
                  m_ShakePosScale.GetZ() * scalar * noise1(t + 25.0f));
    Math::Rotate(&offset, offset, q);
    pCamera->SetPosition(position + offset);

    // Tested before the timer advances, so one update runs at the full time: with a time of 0.5
    // and steps of 0.2 the timers are 0, 0.2, 0.4 and 0.5, and the fourth update ends the shake.
    if (!(m_ShakeTimer < m_ShakeTime))
        m_ShakeNow = 0;
    m_ShakeTimer = m_ShakeTimer + deltaSeconds < m_ShakeTime ? m_ShakeTimer + deltaSeconds : m_ShakeTime;
}
