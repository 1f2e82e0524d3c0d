// The base of an effect's run-time elements: a start delay and an emitting duration drawn from the
// element's record, and the element's place inside the effect and in the world.
#pragma once

#include "Engine/Containers/ContainerList.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Render/Renderable.h"

namespace Effects
{
class Effect;
class ElementData;

class Element : public Renderable
{
public:
    // These numbers differ from those of ElementType in the records: a 2D particle system is 0
    // here and 1 there, a reference 2 here and 0 there. Map one to the other by name, never by a
    // cast.
    enum Type
    {
        eParticle2D = 0,
        eParticle3D = 1,
        eReference = 2
    };

    Element();
    ~Element() override {}

    void         PerformRenderEvent(AssetHandle* pMaterial) override = 0;
    virtual void Restart() {}
    virtual int  Initialize(ElementData* pElementData);
    virtual int  PostInitialize(Effect*) { return 1; }
    virtual void Uninitialize() = 0;
    virtual int  Tick(float deltaSeconds);
    virtual void SetViewAlways() {}
    virtual void SetMatrix(const Matrix* pMatrix);
    virtual void Reset();
    virtual void Pause(int pause) { m_Paused = pause; }
    virtual void GetRenderables(ContainerList<Renderable*>*) {}
    virtual int  Validate() { return 1; }
    virtual float GetDuration() = 0;

    // Clearing the start delay makes the next Tick count as started even if the element was still
    // waiting. The delay given then becomes the time left: with 2.0 it goes on for two more
    // seconds, with 0 the time is used up at once.
    void TurnOff(float delay)
    {
        m_CurrentStartDelay = 0.0f;
        m_CurrentDuration = delay;
    }
    Type          GetType() const { return m_Type; }
    const Matrix* GetCurrentMatrix() const { return &m_CurrentMatrix; }
    float         GetCurrentDuration() const { return m_CurrentDuration; }
    float         GetCurrentStartDelay() const { return m_CurrentStartDelay; }

protected:
    void DrawTimes();

    Type         m_Type;
    ElementData* m_pElementData;
    float        m_CurrentStartDelay;
    float        m_CurrentDuration;
    Matrix       m_Matrix;
    Matrix       m_CurrentMatrix;
    // The value m_CurrentMatrix had before the latest SetMatrix; both start as identity.
    Matrix       m_PreviousCurrentMatrix;
    int          m_Paused;
};
} // namespace Effects
