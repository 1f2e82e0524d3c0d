#include "Engine/Core/TimeScaler.h"

#include "Engine/Animation/KeyframeBlendedAnim.h"
#include "Engine/Core/Core.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Memory/MemoryManager.h"

TimeScaler::TimeScaler()
    : m_SetSceneManagerScale(0), m_IsPaused(0), m_TimeScaleValue(1.0f), m_pTimeScaleAnim(nullptr)
{
    VXSetMemoryInfo(__FILE__, __LINE__);
    m_pTimeScaleAnim = new KeyframeBlendedAnim(nullptr);
}

TimeScaler::~TimeScaler()
{
    delete m_pTimeScaleAnim;
}

int TimeScaler::IsPlayingCurve() const
{
    return m_pTimeScaleAnim != nullptr && m_pTimeScaleAnim->GetAnimAsset() != nullptr ? 1 : 0;
}

void TimeScaler::Tick(float deltaSeconds)
{
    if (m_IsPaused)
        return;
    if (IsPlayingCurve())
    {
        // The engine's delta already carries last frame's scale: the curve runs at the scale squared.
        float step = deltaSeconds * m_TimeScaleValue;
        float duration = m_pTimeScaleAnim->GetDuration();
        float localTime = m_pTimeScaleAnim->GetLocalTime();
        float change = 0.0f;
        if (duration < localTime + step)
        {
            // The last step ends the curve on its start value, whatever the rounding of the step.
            float before = 0.0f, start = 0.0f;
            m_pTimeScaleAnim->CalculateKeyframes(localTime);
            m_pTimeScaleAnim->GetValueFloat("TimeScale", &before);
            m_pTimeScaleAnim->CalculateKeyframes(0.0f);
            m_pTimeScaleAnim->GetValueFloat("TimeScale", &start);
            change = start - before;
            m_pTimeScaleAnim->SetAnimAsset(nullptr);
        }
        else
        {
            m_pTimeScaleAnim->Tick(step);
            m_pTimeScaleAnim->GetValueFloat("TimeScale", &change);
        }
        m_TimeScaleValue += change;
    }
    if (m_SetSceneManagerScale && Core::GetSceneManager() != nullptr)
        Core::GetSceneManager()->SetTimeScale(m_TimeScaleValue);
}

void TimeScaler::SetTimeScaleValue(float timeScale, int setSceneManagerScale)
{
    m_SetSceneManagerScale = setSceneManagerScale;
    m_TimeScaleValue = timeScale;
    m_pTimeScaleAnim->SetAnimAsset(nullptr);
}

void TimeScaler::SetTimeScaleAnim(AssetHandle* pAnimAsset, int setSceneManagerScale)
{
    m_SetSceneManagerScale = setSceneManagerScale;
    m_pTimeScaleAnim->SetAnimAsset(pAnimAsset);
    m_pTimeScaleAnim->CalculateKeyframes(0.0f);
    // A clip without the track asserts and leaves the scale as it was.
    m_pTimeScaleAnim->GetValueFloat("TimeScale", &m_TimeScaleValue);
}
