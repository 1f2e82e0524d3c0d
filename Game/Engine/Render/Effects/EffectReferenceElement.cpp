/*
 * Wraps a complete Effect so that it behaves as one element of another effect. Initialize creates
 * the nested effect, and ticking, matrix, pause, render and asset calls are passed on to it, each
 * guarded because the pointer is null before Initialize and after Uninitialize. The data's
 * m_UseEffectDuration decides who ends the playback: the nested effect itself, or this element's
 * m_CurrentDuration, which restarts a nested effect that ends too soon.
 */
#include "Engine/Render/Effects/EffectReferenceElement.h"

#include "Engine/Render/Effects/Effect.h"
#include "Engine/Render/Effects/ElementData.h"

#include <new>

namespace Effects
{
EffectReferenceElement::EffectReferenceElement() : m_pEffectReferenceElementData(nullptr), m_pRefEffect(nullptr)
{
    m_Type = eReference;
}

EffectReferenceElement::~EffectReferenceElement()
{
    Uninitialize();
}

// Needs data of type EffectReferenceElementData, as the cast is unchecked. Returns 0 only when the
// nested effect cannot be allocated; the result of its own Initialize is not passed on.
int EffectReferenceElement::Initialize(ElementData* pElementData)
{
    Element::Initialize(pElementData);
    m_pEffectReferenceElementData = static_cast<EffectReferenceElementData*>(pElementData);
    m_Matrix = m_pEffectReferenceElementData->m_LocalMatrix;
    if (m_pEffectReferenceElementData->m_UseEffectDuration)
        m_CurrentDuration = 1000000.0f;
    m_pRefEffect = new (std::nothrow) Effect();
    if (m_pRefEffect == nullptr)
        return 0;
    // A refused nesting leaves the nested effect without elements: it ends at its first update.
    m_pRefEffect->Initialize(m_pEffectReferenceElementData->m_pEffectAsset, 1);
    return 1;
}

void EffectReferenceElement::Uninitialize()
{
    if (m_pRefEffect != nullptr)
    {
        m_pRefEffect->Uninitialize();
        delete m_pRefEffect;
        // Cleared so that the destructor's call after an explicit Uninitialize does not delete the
        // effect twice.
        m_pRefEffect = nullptr;
    }
}

int EffectReferenceElement::Tick(float deltaSeconds)
{
    if (!Element::Tick(deltaSeconds))
        return 1;
    if (m_pRefEffect == nullptr)
        return 0;
    int r = m_pRefEffect->Tick(deltaSeconds);
    const int ownDuration = !m_pEffectReferenceElementData->m_UseEffectDuration;
    // With 1.5 seconds left, a nested effect returning 0 is reset and reported as alive, so a
    // short effect repeats to fill the duration. With -0.1 left it is turned off instead, and its
    // 0 goes through to end the element.
    if (r == 0 && ownDuration && m_CurrentDuration > 0.0f)
    {
        m_pRefEffect->Reset();
        r = 1;
    }
    if (ownDuration && m_CurrentDuration < 0.0f)
        m_pRefEffect->TurnOff(0.0f);
    return r;
}

void EffectReferenceElement::SetViewAlways()
{
    if (m_pRefEffect != nullptr)
        m_pRefEffect->SetViewAlways();
}

void EffectReferenceElement::SetMatrix(const Matrix* pMatrix)
{
    Element::SetMatrix(pMatrix);
    // Passes on m_CurrentMatrix, not the argument, so the base class call has to come first.
    if (m_pRefEffect != nullptr)
        m_pRefEffect->SetMatrix(&m_CurrentMatrix, 0);
}

void EffectReferenceElement::Reset()
{
    Element::Reset();
    // Has to follow the base class Reset, so that the large value is what remains in
    // m_CurrentDuration.
    if (m_pEffectReferenceElementData != nullptr && m_pEffectReferenceElementData->m_UseEffectDuration)
        m_CurrentDuration = 1000000.0f;
}

void EffectReferenceElement::Pause(int pause)
{
    Element::Pause(pause);
    if (m_pRefEffect != nullptr)
        m_pRefEffect->Pause(pause);
}

void EffectReferenceElement::GetRenderables(ContainerList<Renderable*>* pList)
{
    if (m_pRefEffect != nullptr)
        m_pRefEffect->GetRenderables(pList);
}

int EffectReferenceElement::Validate()
{
    return m_pRefEffect != nullptr ? m_pRefEffect->Validate() : 1;
}

float EffectReferenceElement::GetDuration()
{
    // Asks the nested effect, because m_CurrentDuration then holds only the large filler value.
    if (m_pEffectReferenceElementData != nullptr && m_pEffectReferenceElementData->m_UseEffectDuration)
        return m_pRefEffect != nullptr ? m_pRefEffect->GetDuration() : 0.0f;
    return m_CurrentDuration;
}

int EffectReferenceElement::UsesAsset(AssetHandle* pAssetHandle)
{
    return m_pRefEffect != nullptr && m_pRefEffect->UsesAsset(pAssetHandle) ? 1 : 0;
}

int EffectReferenceElement::ReloadAsset(AssetHandle* pAssetHandle)
{
    if (m_pRefEffect == nullptr || !m_pRefEffect->ReloadAsset(pAssetHandle, 1))
        return 0;
    // The matrix is given again after a reload so that the nested effect keeps its place.
    m_pRefEffect->SetMatrix(&m_CurrentMatrix, 0);
    return 1;
}
} // namespace Effects
