// The game's global time scale: a fixed value, or a curve played from an animation clip.
#pragma once

class AssetHandle;
class KeyframeBlendedAnim;

class TimeScaler
{
public:
    TimeScaler();
    virtual ~TimeScaler();

    void  Tick(float deltaSeconds);
    float GetTimeScale() const { return m_TimeScaleValue; }
    // Ends any curve.
    void  SetTimeScaleValue(float timeScale, int setSceneManagerScale);
    // Plays the clip's "TimeScale" track from its start; the scale takes the track's first value now.
    void  SetTimeScaleAnim(AssetHandle* pAnimAsset, int setSceneManagerScale);
    int   IsPlayingCurve() const;

private:
    TimeScaler(const TimeScaler&) = delete;
    TimeScaler& operator=(const TimeScaler&) = delete;

    int                  m_SetSceneManagerScale;
    int                  m_IsPaused;
    float                m_TimeScaleValue;
    // A curve plays exactly while this has an asset.
    KeyframeBlendedAnim* m_pTimeScaleAnim;
};
