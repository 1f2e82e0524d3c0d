/*
 * Camera position, axes and field of view are sampled along an animated clip or a spline.
 * Initialize stores the source and offset, then CalculateDistances steps through the frames with
 * GetKeyFrameData and sums the lengths between them. A query by distance looks up its segment in
 * that table, turns it into a frame and a fraction, and lets a four-point curve smooth the result.
 * Clip queries all pose the one shared animation object, so even the const ones change its state.
 */
#include "Engine/Cameras/CameraPath.h"

#include "Engine/Animation/KeyframeBlendedAnim.h"
#include "Engine/Math/Spline.h"
#include "Engine/Math/VXMath.h"

CameraPath::CameraPath()
    : m_TotalFrames(0), m_TotalDistance(0.0f), m_pKeyframeAnim(nullptr), m_pSpline(nullptr), m_pDistances(nullptr),
      m_NumDistances(0)
{
    m_PathOffset.SetIdentity();
}

CameraPath::~CameraPath()
{
    // The clip and the distance table are owned here; the spline belongs to whoever passed it in.
    delete m_pKeyframeAnim;
    delete[] m_pDistances;
}

void CameraPath::Initialize(AssetHandle* pAnim, const Matrix& offset)
{
    // The order matters: the distance pass needs both the offset, which places its samples, and
    // the frame count that Reset works out.
    m_PathOffset = offset;
    Reset(pAnim);
    CalculateDistances();
}

void CameraPath::Initialize(Spline* pSpline, const Matrix& offset)
{
    m_PathOffset = offset;
    m_pSpline = pSpline;
    // Each vertex counts as one frame. A null spline gives no frames and so no table.
    m_TotalFrames = pSpline != nullptr ? pSpline->GetNumVertices() : 0;
    CalculateDistances();
}

void CameraPath::Reset(AssetHandle* pAnim)
{
    delete m_pKeyframeAnim;
    m_pKeyframeAnim = new KeyframeBlendedAnim(pAnim);
    // The fraction is cut off, not rounded: 2.5 seconds give 75 frames, and 2.99 seconds give 89.
    m_TotalFrames = (int)(m_pKeyframeAnim->GetDuration() * 30.0f);
}

// Entry i is the length travelled from frame 0 to frame i, so points at x 0, 3 and 7 give 0, 3, 7
// and a total of 7.
void CameraPath::CalculateDistances()
{
    // Fewer than two frames have no length to measure, and any earlier table and total are kept.
    if (m_TotalFrames <= 1)
        return;
    delete[] m_pDistances;
    m_pDistances = new float[m_TotalFrames];
    m_NumDistances = m_TotalFrames;
    m_pDistances[0] = 0.0f;
    Vector previous, look, up;
    float  fov = 0.0f;
    // Look, up and field of view are scratch values here, passed because the sampler writes
    // through its pointers without testing them.
    GetKeyFrameData(0, &previous, &look, &up, &fov);
    for (int i = 1; i < m_TotalFrames; ++i)
    {
        Vector position;
        GetKeyFrameData(i, &position, &look, &up, &fov);
        const float dx = position.GetX() - previous.GetX(), dy = position.GetY() - previous.GetY(),
                    dz = position.GetZ() - previous.GetZ();
        m_pDistances[i] = m_pDistances[i - 1] + Math::Sqrt(dx * dx + dy * dy + dz * dz);
        previous = position;
    }
    m_TotalDistance = m_pDistances[m_TotalFrames - 1];
}

float CameraPath::GetDuration() const
{
    return m_pKeyframeAnim != nullptr ? m_pKeyframeAnim->GetDuration() : 0.0f;
}

void CameraPath::GetCameraData(int frame, Vector* pPos, Vector* pLook, Vector* pUp, float* pFOV) const
{
    GetKeyFrameData(frame, pPos, pLook, pUp, pFOV);
}

// A clip takes precedence and fills all four outputs. A spline writes only the position, so the
// caller must have set the other three beforehand.
void CameraPath::GetKeyFrameData(int frame, Vector* pPos, Vector* pLook, Vector* pUp, float* pFOV) const
{
    if (m_pKeyframeAnim != nullptr)
    {
        m_pKeyframeAnim->CalculateKeyframes((float)frame / 30.0f);
        m_pKeyframeAnim->GetValueFloat("FOV", pFOV);
        Matrix transform = Math::IdentityMatrix, placed;
        m_pKeyframeAnim->GetValueMatrix("Transform", &transform);
        // Multiplying by the offset carries the clip's transform into the entity's placement
        // before position, look and up are taken from it.
        Math::Multiply(&placed, transform, m_PathOffset);
        placed.GetTranslation(pPos);
        placed.GetLook(pLook);
        placed.GetUp(pUp);
        return;
    }
    // Frames come from the caller's arithmetic: one past either end holds the end point.
    if (m_pSpline != nullptr && m_pSpline->GetNumVertices() > 0)
    {
        int last = m_pSpline->GetNumVertices() - 1;
        m_pSpline->GetVertex(frame < 0 ? 0 : (frame > last ? last : frame), pPos);
    }
}

void CameraPath::GetInterpolatedCameraData(int frame, float fraction, Vector* pPos, Vector* pLook, Vector* pUp,
                                           float* pFOV) const
{
    // The curve runs from b to c, with a and d as outer neighbours that repeat at the ends. Of 10
    // frames, frame 4 uses 3, 4, 5, 6; frame 0 uses 0, 0, 1, 2; frame 8 uses 7, 8, 9, 9.
    int a = frame > 0 ? frame - 1 : frame;
    int b = frame;
    int c = frame + 1 < m_TotalFrames ? frame + 1 : frame;
    int d = frame >= m_TotalFrames - 2 ? c : c + 1;
    Vector pos[4], look[4], up[4];
    float  fov[4];
    const int frames[4] = {a, b, c, d};
    for (int i = 0; i < 4; ++i)
    {
        // Each sample starts from the caller's values because a spline leaves look, up and field
        // of view unwritten. Four equal values interpolate to the same value.
        pos[i] = *pPos;
        look[i] = *pLook;
        up[i] = *pUp;
        fov[i] = *pFOV;
        GetKeyFrameData(frames[i], &pos[i], &look[i], &up[i], &fov[i]);
    }
    *pPos = SplineInterpolatePoint(fraction, pos[0], pos[1], pos[2], pos[3]);
    *pLook = SplineInterpolatePoint(fraction, look[0], look[1], look[2], look[3]);
    *pUp = SplineInterpolatePoint(fraction, up[0], up[1], up[2], up[3]);
    *pFOV = SplineInterpolateFloat(fraction, fov[0], fov[1], fov[2], fov[3]);
}

void CameraPath::GetInterpolatedCameraData(float distance, Vector* pPos, Vector* pLook, Vector* pUp, float* pFOV) const
{
    // The table belongs to the first clip; a later, longer one must not read past it.
    const int frames = m_NumDistances < m_TotalFrames ? m_NumDistances : m_TotalFrames;
    if (m_pDistances == nullptr || frames <= 1)
        return;
    // Written this way round, the test also sends a NaN distance to the start of the path.
    if (!(distance > 0.0f))
    {
        GetInterpolatedCameraData(0, 0.0f, pPos, pLook, pUp, pFOV);
        return;
    }
    for (int i = 1; i < frames; ++i)
    {
        // With a table of 0, 3, 7, distance 5 falls in the second segment: span 4, fraction 0.5,
        // starting from frame 1.
        if (m_pDistances[i - 1] <= distance && distance <= m_pDistances[i])
        {
            float span = m_pDistances[i] - m_pDistances[i - 1];
            // Coincident points make a span of zero, which must not become a divisor.
            float fraction = span > 0.0f ? (distance - m_pDistances[i - 1]) / span : 0.0f;
            GetInterpolatedCameraData(i - 1, fraction, pPos, pLook, pUp, pFOV);
            return;
        }
    }
    // Past the end, the last segment at fraction 1 gives the last point: with 3 frames, frame 1
    // plus 1.
    GetInterpolatedCameraData(frames - 2, 1.0f, pPos, pLook, pUp, pFOV);
}

Vector CameraPath::SplineInterpolatePoint(float t, Vector p0, Vector p1, Vector p2, Vector p3)
{
    Vector result;
    // The result has w 0 even for a position, and blended directions are not brought back to unit
    // length.
    result.Set(SplineInterpolateFloat(t, p0.GetX(), p1.GetX(), p2.GetX(), p3.GetX()),
               SplineInterpolateFloat(t, p0.GetY(), p1.GetY(), p2.GetY(), p3.GetY()),
               SplineInterpolateFloat(t, p0.GetZ(), p1.GetZ(), p2.GetZ(), p3.GetZ()), 0.0f);
    return result;
}

float CameraPath::SplineInterpolateFloat(float t, float f0, float f1, float f2, float f3)
{
    // This is a cubic Hermite curve with Catmull-Rom tangents, each half the difference of the
    // neighbours. It passes through f1 at t 0 and f2 at t 1; values 0, 1, 2, 3 at t 0.5 give 1.5.
    const float m1 = (f2 - f0) * 0.5f, m2 = (f3 - f1) * 0.5f;
    const float t2 = t * t, t3 = t2 * t;
    return (2.0f * t3 - 3.0f * t2 + 1.0f) * f1 + (t3 - 2.0f * t2 + t) * m1 + (-2.0f * t3 + 3.0f * t2) * f2 +
           (t3 - t2) * m2;
}
