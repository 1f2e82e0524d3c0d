// What a shader reads of one light: its kind, colour and placement. Lights are placed and gathered by
// the scene; until then a fixed set describes them (see LightContainer).
#pragma once

#include "Engine/Math/Vector.h"

class Light
{
public:
    enum Type
    {
        Type_PointLight = 0,
        Type_SpotLight = 1,
        Type_DirectionalLight = 2,
        Type_RimLight = 3
    };

    Light()
        : m_Type(Type_PointLight), m_ColorAndIntensity(1.0f, 1.0f, 1.0f, 1.0f), m_Position(0.0f, 0.0f, 0.0f),
          m_Direction(0.0f, 0.0f, 1.0f), m_HotspotCosine(1.0f), m_FalloffCosine(0.0f), m_NearClip(1.0f), m_FarClip(1000.0f)
    {
    }

    Type GetType() const { return m_Type; }
    void SetType(Type type) { m_Type = type; }
    void SetColor(const Vector& color)
    {
        m_ColorAndIntensity.Set(color.vector.x, color.vector.y, color.vector.z, m_ColorAndIntensity.constant);
    }
    void SetIntensity(float intensity) { m_ColorAndIntensity.constant = intensity; }
    void GetColorAndIntensity(Vector* pOut) const { *pOut = m_ColorAndIntensity; }

    // World space: a point light's position, a spot light's camera position; the direction of the
    // light's camera (spot and directional lights).
    const Vector& GetRenderPosition() const { return m_Position; }
    void          SetRenderPosition(const Vector& position) { m_Position = position; }
    const Vector& GetDirection() const { return m_Direction; }
    void          SetDirection(const Vector& direction) { m_Direction = direction; }
    float GetHotspotCosine() const { return m_HotspotCosine; }
    float GetFalloffCosine() const { return m_FalloffCosine; }
    void  SetHotspotCosine(float value) { m_HotspotCosine = value; }
    void  SetFalloffCosine(float value) { m_FalloffCosine = value; }
    float GetNearClip() const { return m_NearClip; }
    float GetFarClip() const { return m_FarClip; }
    void  SetClips(float nearClip, float farClip) { m_NearClip = nearClip, m_FarClip = farClip; }

private:
    Type   m_Type;
    Vector m_ColorAndIntensity;
    Vector m_Position;
    Vector m_Direction;
    float  m_HotspotCosine;
    float  m_FalloffCosine;
    float  m_NearClip;
    float  m_FarClip;
};
