// A two-sided trigger: one trigger volume over both sides of a plane, telling for each entity which
// side it came in from and which side it left towards. Side A is where the gate frame's look axis
// points, the plane itself included; side B the other.
#pragma once

#include "Engine/Entities/TriggerComponent.h"
#include "Engine/Math/Matrix.h"

class GateComponent
{
public:
    typedef void (*Callback)(GateComponent* pGate, EntityHandle* pEntityHandle, void* pUserData);

    GateComponent();
    ~GateComponent();

    void Initialize(const Gate& gate, const Matrix& worldMatrix, EntityHandle* pParentHandle);
    void UnInitialize();
    void SetCallbacks(Callback pEnteredACallback, Callback pExitedACallback, Callback pEnteredBCallback,
                      Callback pExitedBCallback, void* pUserData);
    // The given matrix becomes the gate frame; the volume keeps its own rotation inside it.
    void SetWorldMatrix(const Matrix* pWorldMatrix);
    void Enable(int enable) { m_TriggerComponent.Enable(enable); }
    int  IsEnabled() const { return m_TriggerComponent.IsEnabled(); }
    void Tick(float deltaSeconds);
    void Render();

    const Matrix&     GetWorldMatrix() const { return m_WorldMatrix; }
    TriggerComponent* GetTriggerComponent() { return &m_TriggerComponent; }
    // 1 for side A (d >= 0), 0 for side B, of a point.
    int IsOnSideA(const Vector& point) const;

private:
    GateComponent(const GateComponent&) = delete;
    GateComponent& operator=(const GateComponent&) = delete;

    static void OnTriggerEntered(TriggerComponent* pTrigger, EntityHandle* pEntityHandle, void* pUserData);
    static void OnTriggerExited(TriggerComponent* pTrigger, EntityHandle* pEntityHandle, void* pUserData);

    Matrix           m_LocalMatrix;
    Matrix           m_WorldMatrix;
    EntityHandle*    m_pParentHandle;
    TriggerComponent m_TriggerComponent;
    void*            m_pUserData;
    Callback         m_pEnteredACallback;
    Callback         m_pExitedACallback;
    Callback         m_pEnteredBCallback;
    Callback         m_pExitedBCallback;
};
