// An action that gives the main camera a screen shake.
#pragma once

#include "Engine/Math/Vector.h"
#include "Engine/Script/Action.h"
#include "Engine/Script/ActionTypeDefinition.h"

class ScreenCameraShakeAction : public Action
{
public:
    ScreenCameraShakeAction();

    void         Initialize(IXMLReader* pIXMLReader) override;
    unsigned int GetType() const override { return Type.Id; }
    Action*      Copy() const override;
    void         Execute() override;

    const Vector& GetScale() const { return m_Scale; }
    const Vector& GetSpeed() const { return m_Speed; }
    float         GetTime() const { return m_Time; }
    int           GetViewport() const { return m_Viewport; }

    static const ActionTypeDefinition<ScreenCameraShakeAction> Type;

private:
    Vector m_Scale;
    Vector m_Speed;
    float  m_Time;
    int    m_Viewport; // kept and copied; the shake always goes to the main camera
};
