// An accelerometer: this frame's sample (saturated axes estimated from the history), every sample,
// and the directions of the samples that moved fast and hard enough.
#pragma once

#include "Engine/Input/VIState.h"

class VIMotionSensorState final : public VIState
{
public:
    VIMotionSensorState();
    explicit VIMotionSensorState(int bufferSize);
    ~VIMotionSensorState();

    void Initialize();
    void PrepareForTick() override;
    // Keeps the record thresholds, the resolution and the last still acceleration.
    void Clear() override;
    int  RecognizePattern(char* patternString, float timeAllowance, int exactMatch, int matchQualifier) override;

    void SetMotionSensorData(VIMotionSensorData& motionSensorData, float timeDiff);
    void SetMotionSensorParams(float minRecordSpeed, float minRecordMag);
    // Also clears the state: samples taken at another resolution do not mix.
    void SetMaxResolution(float resolutionInGs);

    VIMotionSensorData GetMotionSensorData() const { return m_MotionSensorData; }
    float              GetMinRecordSpeed() const { return m_MinRecordSpeed; }
    float              GetMinRecordMag() const { return m_MinRecordMag; }
    float              GetMaxResolution() const { return m_MaxResolution; }
    const float*       GetStillAcc() const { return m_StillAcc; }

    int GetMotionSensorData(VIMotionSensorDataRingBufferItem* pBuffer, int bufferSize, int itemsToGet);
    int GetMotionSensorDataFromTimeSpan(VIMotionSensorDataRingBufferItem* pBuffer, int bufferSize,
                                        float secondsToGet);
    int GetDirections(VIDirectionRingBufferItem* pBuffer, int bufferSize, int itemsToGet);

    // The acceleration in units of gravity.
    static void MapInputToBaseData(VIMotionSensorData& motionSensorData, float& accXOut, float& accYOut,
                                   float& accZOut);
    // The direction entry the sample would record, without storing anything; 0 when it would record none.
    int CreateDiagnosticDirItem(VIMotionSensorData& motionSensorData, float timeDiff, VIDirectionRingBufferItem& item);

    VIImpulseData GetImpulses(float timeAllowance, float currSensitivity, int ignoreXAxis, int ignoreYAxis,
                              int ignoreZAxis);

private:
    VIMotionSensorState(const VIMotionSensorState&) = delete;
    VIMotionSensorState& operator=(const VIMotionSensorState&) = delete;

    int   PassesRecordThresholds(const VIMotionSensorData& data) const;
    void  PreprocessMotionSensorData(VIMotionSensorData& data);
    float EstimateAcc(int axis, const VIMotionSensorData& data);
    float InterpolateAccValue(float lastRealValue, float lastLastRealValue, float lastLastLastRealValue,
                              int numEstimatedValues) const;

    VIMotionSensorData                                    m_MotionSensorData;
    ContainerRingBuffer<VIMotionSensorDataRingBufferItem> m_MotionSensorDataRingBuffer;
    ContainerRingBuffer<VIDirectionRingBufferItem>        m_DirectionRingBuffer;
    float                                                 m_MinRecordSpeed;
    float                                                 m_MinRecordMag;
    float                                                 m_MaxResolution;
    float                                                 m_StillAcc[3];
};

extern VIMotionSensorState g_ErrorVIMotionSensorState;
extern VIMotionSensorData  g_ErrorVIMotionSensorData;
