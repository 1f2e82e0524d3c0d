// Where a level camera is along its path: an animated camera clip carried by the camera entity's
// placement, or the points of a spline; by frame (30 a second) or by distance travelled.
#pragma once

#include "Engine/Math/Matrix.h"
#include "Engine/Math/Vector.h"

class AssetHandle;
class KeyframeBlendedAnim;
class Spline;

class CameraPath
{
public:
    CameraPath();
    virtual ~CameraPath();

    void Initialize(AssetHandle* pAnim, const Matrix& offset);
    // The spline is borrowed and already in world space.
    void Initialize(Spline* pSpline, const Matrix& offset);
    // The next clip: the distance table stays the first clip's.
    void Reset(AssetHandle* pAnim);
    void InitializeTranform(const Matrix& offset) { m_PathOffset = offset; }
    void CalculateDistances();

    void GetCameraData(int frame, Vector* pPos, Vector* pLook, Vector* pUp, float* pFOV) const;
    void GetInterpolatedCameraData(int frame, float fraction, Vector* pPos, Vector* pLook, Vector* pUp, float* pFOV) const;
    // Outside the table's span the ends of the path hold; without a table nothing is written.
    void GetInterpolatedCameraData(float distance, Vector* pPos, Vector* pLook, Vector* pUp, float* pFOV) const;
    void GetKeyFrameData(int frame, Vector* pPos, Vector* pLook, Vector* pUp, float* pFOV) const;

    static Vector SplineInterpolatePoint(float t, Vector p0, Vector p1, Vector p2, Vector p3);
    static float  SplineInterpolateFloat(float t, float f0, float f1, float f2, float f3);

    int                  GetTotalFrames() const { return m_TotalFrames; }
    float                GetTotalDistance() const { return m_TotalDistance; }
    const float*         GetDistances() const { return m_pDistances; }
    KeyframeBlendedAnim* GetKeyframeAnim() const { return m_pKeyframeAnim; }
    // Seconds of the clip being played; 0 for a spline path.
    float                GetDuration() const;
    const Matrix&        GetPathOffset() const { return m_PathOffset; }

private:
    CameraPath(const CameraPath&) = delete;
    CameraPath& operator=(const CameraPath&) = delete;

    Matrix               m_PathOffset;
    int                  m_TotalFrames;
    float                m_TotalDistance;
    KeyframeBlendedAnim* m_pKeyframeAnim;
    Spline*              m_pSpline;
    float*               m_pDistances;
    int                  m_NumDistances;
};
