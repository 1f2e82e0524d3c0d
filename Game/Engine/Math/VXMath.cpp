/*
 * Defines the shared constants and the out-of-line part of Math: scalar conversion, matrix
 * arithmetic, projections, physics conversions, segment distance and random integers. Matrices
 * multiply column vectors, so translation sits in column 3. Project sends a point through
 * Transform, which fixes w at 1 and hands over to Transform4; Unproject goes back through Inverse
 * and Transform4. The two light functions turn a projection's entries into texture projections.
 * GetRandomNumber draws from the shared VXRand.
 */
#include "Engine/Math/VXMath.h"

#include <limits.h>

// Constant-initialised, so they hold their values before any other static initialiser reads them.
const Vector     Math::ZeroVector(0.0f, 0.0f, 0.0f, 0.0f);
const Vector     Math::XVector(1.0f, 0.0f, 0.0f, 0.0f);
const Vector     Math::YVector(0.0f, 1.0f, 0.0f, 0.0f);
const Vector     Math::ZVector(0.0f, 0.0f, 1.0f, 0.0f);
const Vector     Math::WVector(0.0f, 0.0f, 0.0f, 1.0f);
const Quaternion Math::IdentityQuaternion(0.0f, 0.0f, 0.0f, 1.0f);
const Matrix     Math::IdentityMatrix(Vector(1.0f, 0.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f),
                                      Vector(0.0f, 0.0f, 0.0f));
// Maps -1..1 to 0..1 with y flipped: x = -1 gives 0 and x = 1 gives 1, while y = 1 gives 0.
const Matrix     Math::TextureMatrix(Vector(0.5f, 0.0f, 0.0f), Vector(0.0f, -0.5f, 0.0f), Vector(0.0f, 0.0f, 0.0f),
                                     Vector(0.5f, 0.5f, 1.0f));
Random           Math::VXRand;

// Below this |w| a projected point is on the camera plane (0x3727C5AC).
static const float kProjectMinW = 9.999999747378752e-06f;
// 2^-23, the float machine epsilon.
static const float kFloatEpsilon = 1.1920928955078125e-07f;

int Math::FloatToInt(float value)
{
    // Only a NaN differs from itself. It would pass both range checks below, and casting it to int
    // is undefined.
    if (value != value)
        return INT_MIN;
    if (value >= 2147483648.0f)
        return INT_MAX;
    if (value <= -2147483648.0f)
        return INT_MIN;
    return (int)value;
}

float Math::WrapAngle(float angle)
{
    // While the turn count fits an int, truncation leaves less than one turn, so a single
    // correction is enough: 10 rad is 1.59 turns, turns is 1, and the remainder 3.717 exceeds PI
    // and becomes -2.566.
    int turns = FloatToInt(angle * OneOverTwoPI);
    float wrapped = angle - TwoPI * (float)turns;
    if (wrapped > PI)
        return wrapped - TwoPI;
    if (wrapped < -PI)
        return wrapped + TwoPI;
    return wrapped;
}

void Math::Sin(Vector* pResult, const Vector& vector)
{
    pResult->Set(sinf(vector.vector.x), sinf(vector.vector.y), sinf(vector.vector.z), sinf(vector.constant));
}

void Math::Multiply(Matrix* pResult, const Matrix& matrix, float scalar)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            pResult->matrix[r][c] = matrix.matrix[r][c] * scalar;
}

void Math::Add(Matrix* pResult, const Matrix& matrixA, const Matrix& matrixB)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            pResult->matrix[r][c] = matrixA.matrix[r][c] + matrixB.matrix[r][c];
}

void Math::Multiply(Matrix4x4* pResult, const Matrix& matrixA, const Matrix4x4& matrixB)
{
    const Mtx& a = matrixA.matrix;
    const Mtx44& b = matrixB.matrix;
    // Built aside because pResult may be matrixB, whose rows are still being read.
    Mtx44 temp;
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 3; ++c)
            temp[r][c] = b[r][0] * a[0][c] + b[r][1] * a[1][c] + b[r][2] * a[2][c];
        // The implied bottom row (0, 0, 0, 1) of matrixA adds b[r][3] to this column only.
        temp[r][3] = b[r][0] * a[0][3] + b[r][1] * a[1][3] + b[r][2] * a[2][3] + b[r][3];
    }
    C_MTX44Copy(temp, pResult->matrix);
}

void Math::Transform4(Vector* pResult, const Vector& vector, const Matrix4x4& matrix)
{
    // Collected in a local so that pResult may be the input vector.
    Vector temp;
    float* pOut[4] = {&temp.vector.x, &temp.vector.y, &temp.vector.z, &temp.constant};
    for (int i = 0; i < 4; ++i)
    {
        Vector row(matrix.matrix[i][0], matrix.matrix[i][1], matrix.matrix[i][2], matrix.matrix[i][3]);
        *pOut[i] = DotProduct4(vector, row);
    }
    *pResult = temp;
}

void Math::Transform(Vector* pResult, const Vector& vector, const Matrix4x4& matrix)
{
    Vector point = vector;
    point.SetW(1.0f);
    Transform4(pResult, point, matrix);
}

void Math::Perspective(Matrix4x4* pResult, float fov, float aspectRatio, float nearZ, float farZ)
{
    float tanHalf = Tan(fov * 0.5f);
    float width = 2.0f * tanHalf;
    float height = 2.0f * (tanHalf / aspectRatio);
    float w = (2.0f * nearZ) / width;
    float h = (2.0f * nearZ) / height;
    // Makes depth 0 at nearZ and 1 at farZ after the divide by w, which is view z: near 1 and far
    // 101 give q = 1.01, and z = 101 gives (102.01 - 1.01) / 101 = 1.
    float q = farZ / (farZ - nearZ);

    Mtx44& m = pResult->matrix;
    m[0][0] = w;    m[0][1] = 0.0f; m[0][2] = 0.0f; m[0][3] = 0.0f;
    m[1][0] = 0.0f; m[1][1] = h;    m[1][2] = 0.0f; m[1][3] = 0.0f;
    m[2][0] = 0.0f; m[2][1] = 0.0f; m[2][2] = q;    m[2][3] = -q * nearZ;
    m[3][0] = 0.0f; m[3][1] = 0.0f; m[3][2] = 1.0f; m[3][3] = 0.0f;
}

void Math::Ortho(Matrix4x4* pResult, float left, float right, float top, float bottom, float nearZ, float farZ)
{
    // No centring term: the view's origin always lands in the middle of the screen.
    Mtx44& m = pResult->matrix;
    m[0][0] = 2.0f / (right - left); m[0][1] = 0.0f; m[0][2] = 0.0f; m[0][3] = 0.0f;
    m[1][0] = 0.0f; m[1][1] = 2.0f / (top - bottom); m[1][2] = 0.0f; m[1][3] = 0.0f;
    // Depth runs from -1 at nearZ to 0 at farZ, unlike the 0..1 of Perspective, so Unproject's
    // depth formula does not fit this matrix.
    m[2][0] = 0.0f; m[2][1] = 0.0f; m[2][2] = 1.0f / (farZ - nearZ); m[2][3] = -farZ / (farZ - nearZ);
    m[3][0] = 0.0f; m[3][1] = 0.0f; m[3][2] = 0.0f; m[3][3] = 1.0f;
}

void Math::Project(float* pX, float* pY, const Vector& worldCoords, const Matrix4x4& viewProjectionMatrix)
{
    Vector clip;
    Transform(&clip, worldCoords, viewProjectionMatrix);
    // |w| keeps a point behind the camera on its own side of the centre.
    float w = fabsf(clip.GetW());
    // Avoids a division by zero; the substitute is tiny, so such a point usually lands far off the
    // centre.
    if (w < kProjectMinW)
        w = kFloatEpsilon;
    clip.SetW(w);
    Scale(&clip, clip, 1.0f / w);
    *pX = clip.GetX();
    *pY = clip.GetY();
}

void Math::Unproject(Vector* pUnprojectedCoords, const Vector& projectedCoords, const Matrix4x4& viewProjectionMatrix,
                     float nearClip, float farClip)
{
    // The view depth is linear in 1/depth across the depth range.
    float a = 1.0f / nearClip;
    float b = 1.0f / farClip;
    // Gives nearClip at depth 0 and farClip at depth 1, inverting Perspective's depth. Near 1, far
    // 100 and depth 0.5 give 1 / (1 - 0.99 * 0.5) = 1.98.
    float w = 1.0f / (a + (b - a) * projectedCoords.GetZ());

    Matrix4x4 inverse;
    Inverse(&inverse, viewProjectionMatrix);

    Vector point = projectedCoords;
    point.SetW(1.0f);
    // Scaling all four components by w undoes the perspective divide before the inverse matrix is
    // applied.
    Scale(&point, point, w);
    Transform4(pUnprojectedCoords, point, inverse);
}

void Math::ComputePerspectiveLightProjectionMatrix(Matrix* pLightMatrix, const Matrix4x4& projectionMatrix)
{
    const Mtx44& p = projectionMatrix.matrix;
    Mtx& m = pLightMatrix->matrix;
    // The third row is the divisor, so adding half of it to the first two rows becomes an offset
    // of 0.5 after the divide. That takes -1..1 to 0..1, with y flipped.
    m[0][0] = 0.5f * p[0][0]; m[0][1] = 0.0f;             m[0][2] = 0.5f * p[3][2]; m[0][3] = 0.0f;
    m[1][0] = 0.0f;           m[1][1] = -0.5f * p[1][1];  m[1][2] = 0.5f * p[3][2]; m[1][3] = 0.0f;
    m[2][0] = 0.0f;           m[2][1] = 0.0f;             m[2][2] = p[3][2];        m[2][3] = 0.0f;
}

void Math::ComputeOrthoLightProjectionMatrix(Matrix* pLightMatrix, const Matrix4x4& projectionMatrix)
{
    const Mtx44& p = projectionMatrix.matrix;
    Mtx& m = pLightMatrix->matrix;
    // Here the divisor is the constant p[3][3], so the 0.5 offset goes into the translation column
    // instead.
    m[0][0] = 0.5f * p[0][0]; m[0][1] = 0.0f;            m[0][2] = 0.0f; m[0][3] = 0.5f * p[3][3];
    m[1][0] = 0.0f;           m[1][1] = -0.5f * p[1][1]; m[1][2] = 0.0f; m[1][3] = 0.5f * p[3][3];
    m[2][0] = 0.0f;           m[2][1] = 0.0f;            m[2][2] = 0.0f; m[2][3] = p[3][3];
}

// The kit takes 4×4 matrices column after column: a[c·4 + r] = m[r][c], bottom row (0, 0, 0, 1).
static void MatrixToColumnMajor(float* pArray, const Matrix& matrix)
{
    for (int c = 0; c < 4; ++c)
    {
        for (int r = 0; r < 3; ++r)
            pArray[c * 4 + r] = matrix.matrix[r][c];
        pArray[c * 4 + 3] = 0.0f;
    }
    // Must follow the loop, which has just stored 0 in this slot.
    pArray[15] = 1.0f;
}

void Math::MatrixToHkTransform(hkTransform* pTransform, const Matrix& matrix)
{
    float columns[16];
    MatrixToColumnMajor(columns, matrix);
    pTransform->set4x4ColumnMajor(columns);
}

void Math::MatrixToHkTransform(hkQsTransform* pTransform, const Matrix& matrix)
{
    float columns[16];
    MatrixToColumnMajor(columns, matrix);
    pTransform->set4x4ColumnMajor(columns);
}

void Math::GetClosestPointOnSegment(const Vector& position, const Vector& segmentA, const Vector& segmentB,
                                    Vector* pClosestPoint)
{
    // Normalize would assert on a zero-length segment, and the ratio below would divide by zero.
    if (segmentA.IsApproximatelyEqualTo(segmentB, 1e-7f))
    {
        *pClosestPoint = segmentA;
        return;
    }

    Vector segment;
    Subtract(&segment, segmentB, segmentA);
    // Copied first because Normalize leaves w untouched and the Scale below reads it.
    Vector direction = segment;
    Normalize(&direction, segment);
    Vector fromA;
    Subtract(&fromA, position, segmentA);
    float projected = DotProduct(direction, fromA);

    Vector alongSegment;
    Scale(&alongSegment, direction, projected);
    float distanceFromA = MagnitudeSquared(alongSegment);
    float distance = MagnitudeSquared(segment);
    // The root turns a ratio of squared lengths into a fraction of the segment: from (0, 0, 0) to
    // (10, 0, 0), position (4, 5, 0) gives Sqrt(16 / 100) = 0.4. The upper limit holds points past
    // segmentB at segmentB.
    float t = Clamp(Sqrt(distanceFromA / distance), 0.0f, 1.0f);
    Lerp(pClosestPoint, segmentA, segmentB, t);
}

int Math::GetRandomNumber(int min, int max)
{
    // An empty range would divide by zero.
    if (max == min)
        return min;
    // Widened because the span can exceed an int: -2000000000 to 2000000000 is 4000000000.
    long long range = (long long)max - (long long)min;
    long long draw = VXRand();
    return (int)((long long)min + draw % range);
}
