/*
 * Keeps the clock and the placement that run-time effect elements share. Initialize and Reset draw
 * a random delay and duration from the record, Tick counts them down, and SetMatrix carries the
 * parent's matrix on to the element.
 */
#include "Engine/Render/Effects/Element.h"

#include "Engine/Math/VXMath.h"
#include "Engine/Render/Effects/ElementData.h"

namespace Effects
{
Element::Element()
    : m_Type(eParticle2D), m_pElementData(nullptr), m_CurrentStartDelay(0.0f), m_CurrentDuration(0.0f),
      m_Matrix(Math::IdentityMatrix), m_CurrentMatrix(Math::IdentityMatrix),
      m_PreviousCurrentMatrix(Math::IdentityMatrix), m_Paused(0)
{
}

int Element::Initialize(ElementData* pElementData)
{
    m_pElementData = pElementData;
    DrawTimes();
    return 1;
}

void Element::DrawTimes()
{
    ElementData* p = m_pElementData;
    if (p == nullptr)
        return;
    m_CurrentStartDelay = p->m_StartTimeMin + Math::VXRand.frand() * (p->m_StartTimeMax - p->m_StartTimeMin);
    // A negative bound means no set end: the element gets 1000000 seconds. Otherwise bounds of 2
    // and 4 with a frand of 0.5 give 3 seconds.
    if (p->m_DurationMin < 0.0f || p->m_DurationMax < 0.0f)
        m_CurrentDuration = 1000000.0f;
    else
        m_CurrentDuration = p->m_DurationMin + Math::VXRand.frand() * (p->m_DurationMax - p->m_DurationMin);
}

void Element::Reset()
{
    DrawTimes();
}

int Element::Tick(float deltaSeconds)
{
    m_CurrentStartDelay -= deltaSeconds;
    if (m_CurrentStartDelay > 0.0f)
        return 0;
    m_CurrentDuration -= deltaSeconds;
    return 1;
}

void Element::SetMatrix(const Matrix* pMatrix)
{
    // The old matrix must be saved before the next line overwrites it.
    m_PreviousCurrentMatrix = m_CurrentMatrix;
    Math::Multiply(&m_CurrentMatrix, m_Matrix, *pMatrix);
}
} // namespace Effects
