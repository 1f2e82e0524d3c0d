// The game's global time scale: a fixed value, or a curve played from an animation clip.
#pragma once

class KeyframeBlendedAnim;

class TimeScaler
{
public:
    TimeScaler();
    virtual ~TimeScaler();

    void  Tick(float deltaSeconds);
    float GetTimeScale() const { return m_TimeScaleValue; }
    void  SetTimeScaleValue(float timeScale, int setSceneManagerScale);

private:
    int                  m_SetSceneManagerScale;
    int                  m_IsPaused;
    float                m_TimeScaleValue;
    // Plays the "TimeScale" curve of an animation clip; animation clips arrive with the animation
    // system, and until then no curve can play.
    KeyframeBlendedAnim* m_pTimeScaleAnim;
};
