// An action that gives the main camera a Perlin-noise shake.
#pragma once

#include "Engine/Math/Vector.h"
#include "Engine/Script/Action.h"
#include "Engine/Script/ActionTypeDefinition.h"

class PerlinCameraShakeAction : public Action
{
public:
    PerlinCameraShakeAction();

    void         Initialize(IXMLReader* pIXMLReader) override;
    unsigned int GetType() const override { return Type.Id; }
    Action*      Copy() const override;
    void         Execute() override;

    const Vector& GetLookScale() const { return m_LookScale; }
    const Vector& GetPosScale() const { return m_PosScale; }
    float         GetSpeed() const { return m_Speed; }
    float         GetTime() const { return m_Time; }
    int           GetViewport() const { return m_Viewport; }

    static const ActionTypeDefinition<PerlinCameraShakeAction> Type;

private:
    Vector m_LookScale;
    Vector m_PosScale;
    float  m_Speed;
    float  m_Time;
    int    m_Viewport; // kept and copied; the shake always goes to the main camera
};
