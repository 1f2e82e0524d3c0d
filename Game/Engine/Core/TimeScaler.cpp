#include "Engine/Core/TimeScaler.h"

#include "Engine/Core/Core.h"
#include "Engine/Entities/SceneManager.h"

TimeScaler::TimeScaler()
    : m_SetSceneManagerScale(0), m_IsPaused(0), m_TimeScaleValue(1.0f), m_pTimeScaleAnim(nullptr)
{
}

TimeScaler::~TimeScaler()
{
}

void TimeScaler::Tick(float)
{
    if (m_IsPaused)
        return;
    if (m_SetSceneManagerScale && Core::GetSceneManager() != nullptr)
        Core::GetSceneManager()->SetTimeScale(m_TimeScaleValue);
}

void TimeScaler::SetTimeScaleValue(float timeScale, int setSceneManagerScale)
{
    m_SetSceneManagerScale = setSceneManagerScale;
    m_TimeScaleValue = timeScale;
}
