// The engine's math on floats, Vector, Quaternion, Matrix and Matrix4x4. Results are written
// through the first pointer argument and may alias an input unless a comment says otherwise;
// angles are in radians; everything is single precision.
#pragma once

#include "Engine/Math/Matrix.h"
#include "Engine/Math/Matrix4x4.h"
#include "Engine/Math/Quaternion.h"
#include "Engine/Math/Random.h"
#include "Engine/Math/Vector.h"

#include <math.h>

class Math
{
public:
    static constexpr float PI = 3.1415927410125732f;                     // 0x40490FDB
    static constexpr float TwoPI = 6.2831854820251465f;                  // 0x40C90FDB
    static constexpr float OneOverTwoPI = 0.15915493667125702f;          // 0x3E22F983
    static constexpr float DegreeToRadianConstant = 0.01745329052209854f; // 0x3C8EFA34
    static constexpr float RadianToDegreeConstant = 57.295780181884766f; // 0x42652EE1

    static const Vector     ZeroVector;
    static const Vector     XVector;
    static const Vector     YVector;
    static const Vector     ZVector;
    static const Vector     WVector;
    static const Quaternion IdentityQuaternion;
    static const Matrix     IdentityMatrix;
    static const Matrix     TextureMatrix;

    // Starts from the same state at every program start.
    static Random VXRand;

    // Scalars.
    static int          Min(int a, int b) { return a < b ? a : b; }
    static unsigned int Min(unsigned int a, unsigned int b) { return a < b ? a : b; }
    static int          Max(int a, int b) { return a > b ? a : b; }
    static unsigned int Max(unsigned int a, unsigned int b) { return a > b ? a : b; }
    // A NaN fails the comparison and gives resultIfB.
    static float FastFpCompare(float a, float b, float resultIfA, float resultIfB) { return a >= b ? resultIfA : resultIfB; }
    static float Min(float a, float b) { return FastFpCompare(a, b, b, a); }
    static float Max(float a, float b) { return FastFpCompare(a, b, a, b); }
    // When minimum > maximum the minimum wins.
    static float Clamp(float value, float minimum, float maximum)
    {
        float upper = FastFpCompare(value, maximum, maximum, value);
        return FastFpCompare(upper, minimum, upper, minimum);
    }
    static float Abs(float value) { return fabsf(value); }
    static float FSign(float x) { return x >= 0.0f ? 1.0f : -1.0f; }
    // Truncates toward zero; saturates out of range; NaN gives the lowest int.
    static int   FloatToInt(float value);
    static float Lerp(float valueA, float valueB, float t) { return valueA + t * (valueB - valueA); }
    static float DegreesToRadians(float degrees) { return degrees * DegreeToRadianConstant; }
    static float RadiansToDegrees(float radians) { return radians * RadianToDegreeConstant; }
    // Into -π..π, both ends included.
    static float WrapAngle(float angle);

    // Roots and trigonometry.
    static float Sqrt(float value) { return sqrtf(value); }
    static float Sin(float radians) { return sinf(radians); }
    static float Cos(float radians) { return cosf(radians); }
    static float Tan(float radians) { return tanf(radians); }
    static float ASin(float sinAngle) { return asinf(Clamp(sinAngle, -1.0f, 1.0f)); }
    static float ACos(float cosAngle) { return acosf(Clamp(cosAngle, -1.0f, 1.0f)); }
    static float ATan2(float y, float x) { return atan2f(y, x); }
    static void  SinCos(float radians, float* pOutSin, float* pOutCos)
    {
        *pOutSin = Sin(radians);
        *pOutCos = Cos(radians);
    }
    static void  Sin(Vector* pResult, const Vector& vector);
    // The vectors are expected to be of unit length.
    static float Angle(const Vector& unitVectorA, const Vector& unitVectorB) { return ACos(DotProduct(unitVectorA, unitVectorB)); }

    // Vectors. All four components take part unless a comment says otherwise.
    static void Add(Vector* pResult, const Vector& vectorA, const Vector& vectorB)
    {
        float w = vectorA.constant + vectorB.constant;
        C_VECAdd(&vectorA.vector, &vectorB.vector, &pResult->vector);
        pResult->constant = w;
    }
    static void Subtract(Vector* pResult, const Vector& vectorA, const Vector& vectorB)
    {
        float w = vectorA.constant - vectorB.constant;
        C_VECSubtract(&vectorA.vector, &vectorB.vector, &pResult->vector);
        pResult->constant = w;
    }
    static void Scale(Vector* pResult, const Vector& vector, float scaleValue)
    {
        float w = vector.constant * scaleValue;
        C_VECScale(&vector.vector, &pResult->vector, scaleValue);
        pResult->constant = w;
    }
    static void Negate(Vector* pResult, const Vector& vector) { Scale(pResult, vector, -1.0f); }
    static void Multiply(Vector* pResult, const Vector& vectorA, const Vector& vectorB)
    {
        *pResult = Vector(vectorA.vector.x * vectorB.vector.x, vectorA.vector.y * vectorB.vector.y,
                          vectorA.vector.z * vectorB.vector.z, vectorA.constant * vectorB.constant);
    }
    static void Lerp(Vector* pResult, const Vector& vectorA, const Vector& vectorB, float t)
    {
        Vector difference;
        Subtract(&difference, vectorB, vectorA);
        Scale(&difference, difference, t);
        Add(pResult, vectorA, difference);
    }
    static void Abs(Vector* pResult, const Vector& vector)
    {
        *pResult = Vector(fabsf(vector.vector.x), fabsf(vector.vector.y), fabsf(vector.vector.z), fabsf(vector.constant));
    }
    static void Min(Vector* pResult, const Vector& vectorA, const Vector& vectorB)
    {
        *pResult = Vector(Min(vectorA.vector.x, vectorB.vector.x), Min(vectorA.vector.y, vectorB.vector.y),
                          Min(vectorA.vector.z, vectorB.vector.z), Min(vectorA.constant, vectorB.constant));
    }
    static void Max(Vector* pResult, const Vector& vectorA, const Vector& vectorB)
    {
        *pResult = Vector(Max(vectorA.vector.x, vectorB.vector.x), Max(vectorA.vector.y, vectorB.vector.y),
                          Max(vectorA.vector.z, vectorB.vector.z), Max(vectorA.constant, vectorB.constant));
    }
    // Per component the maximum wins when a minimum exceeds its maximum (unlike the float Clamp).
    static void Clamp(Vector* pResult, const Vector& vector, const Vector& minVector, const Vector& maxVector)
    {
        Vector lower;
        Max(&lower, vector, minVector);
        Min(pResult, lower, maxVector);
    }
    // Over x, y and z.
    static float DotProduct(const Vector& vectorA, const Vector& vectorB)
    {
        return C_VECDotProduct(&vectorA.vector, &vectorB.vector);
    }
    static float DotProduct4(const Vector& vectorA, const Vector& vectorB)
    {
        return DotProduct(vectorA, vectorB) + vectorA.constant * vectorB.constant;
    }
    // Leaves w of the result as it was.
    static void CrossProduct(Vector* pResult, const Vector& vectorA, const Vector& vectorB)
    {
        C_VECCrossProduct(&vectorA.vector, &vectorB.vector, &pResult->vector);
    }
    static float MagnitudeSquared(const Vector& vector) { return DotProduct(vector, vector); }
    static float Magnitude(const Vector& vector) { return Sqrt(DotProduct(vector, vector)); }
    // Over x, y and z; w of the result is left alone. A zero vector asserts and gives ZeroVector.
    static void Normalize(Vector* pResult, const Vector& vector);
    // All four components over the length of the normal.
    static void NormalizePlane(Vector* pResult, const Vector& vector) { Scale(pResult, vector, 1.0f / Magnitude(vector)); }
    // w of the result is 0.
    static void Rotate(Vector* pResult, const Vector& vector, const Vector& axis, float radians);

    // Matrices. A point transformed by Multiply's result goes through matrixA first, then matrixB.
    static void Multiply(Matrix* pResult, const Matrix& matrixA, const Matrix& matrixB)
    {
        C_MTXConcat(matrixB.matrix, matrixA.matrix, pResult->matrix);
    }
    static void Multiply(Matrix* pResult, const Matrix& matrix, float scalar);
    static void Add(Matrix* pResult, const Matrix& matrixA, const Matrix& matrixB);
    // Writes nothing when the 3×3 part is singular.
    static void Inverse(Matrix* pResult, const Matrix& matrix);
    // The 3×3 part transposed; translation zero.
    static void Transpose(Matrix* pResult, const Matrix& matrix);
    // As a point: w of the result is 1.
    static void Transform(Vector* pResult, const Vector& vector, const Matrix& matrix)
    {
        C_MTXMultVec(matrix.matrix, &vector.vector, &pResult->vector);
        pResult->constant = 1.0f;
    }
    // As a direction: w of the result is 0.
    static void Rotate(Vector* pResult, const Vector& vector, const Matrix& matrix)
    {
        C_MTXMultVecSR(matrix.matrix, &vector.vector, &pResult->vector);
        pResult->constant = 0.0f;
    }
    static void RotationX(Matrix* pResult, float radians);
    static void RotationY(Matrix* pResult, float radians);
    static void RotationZ(Matrix* pResult, float radians);
    // Replaces the whole matrix with a pure scale.
    static void Scale(Matrix* pMatrix, const Vector& scale);
    // Parallel and opposite vectors give the identity.
    static void RotateFromTo(Matrix* pResult, const Vector& from, const Vector& to);
    // Rotation slerped, translation lerped; any scale is lost.
    static void Lerp(Matrix* pResult, const Matrix& matrixA, const Matrix& matrixB, float rotationTime, float translationTime);

    // Quaternions.
    static void Add(Quaternion* pResult, const Quaternion& quaternionA, const Quaternion& quaternionB)
    {
        C_QUATAdd(&quaternionA.quaternion, &quaternionB.quaternion, &pResult->quaternion);
    }
    static void Subtract(Quaternion* pResult, const Quaternion& quaternionA, const Quaternion& quaternionB)
    {
        C_QUATSubtract(&quaternionA.quaternion, &quaternionB.quaternion, &pResult->quaternion);
    }
    static void Scale(Quaternion* pResult, const Quaternion& quaternion, float scale)
    {
        C_QUATScale(&quaternion.quaternion, &pResult->quaternion, scale);
    }
    static void Multiply(Quaternion* pResult, const Quaternion& quaternionA, const Quaternion& quaternionB)
    {
        C_QUATMultiply(&quaternionA.quaternion, &quaternionB.quaternion, &pResult->quaternion);
    }
    // Neither normalised nor sign-corrected.
    static void Lerp(Quaternion* pResult, const Quaternion& quaternionA, const Quaternion& quaternionB, float t)
    {
        Quaternion difference;
        Subtract(&difference, quaternionB, quaternionA);
        Scale(&difference, difference, t);
        Add(pResult, quaternionA, difference);
    }
    static void Slerp(Quaternion* pResult, const Quaternion& quaternionA, const Quaternion& quaternionB, float t);
    // w of the result is 0; a quaternion not of unit length still rotates without scaling.
    static void Rotate(Vector* pResult, const Vector& vector, const Quaternion& quaternion);

    // 4×4 matrices and projections.
    // matrixB·matrixA with A's implied bottom row; the result may be matrixB.
    static void Multiply(Matrix4x4* pResult, const Matrix& matrixA, const Matrix4x4& matrixB);
    static void Transpose(Matrix4x4* pResult, const Matrix4x4& matrix);
    static void Inverse(Matrix4x4* pResult, const Matrix4x4& matrix);
    static void Transform4(Vector* pResult, const Vector& vector, const Matrix4x4& matrix);
    // w of the input taken as 1; the result is homogeneous.
    static void Transform(Vector* pResult, const Vector& vector, const Matrix4x4& matrix);
    static void Perspective(Matrix4x4* pResult, float fov, float aspectRatio, float nearZ, float farZ);
    static void Ortho(Matrix4x4* pResult, float left, float right, float top, float bottom, float nearZ, float farZ);
    static void Project(float* pX, float* pY, const Vector& worldCoords, const Matrix4x4& viewProjectionMatrix);
    static void Unproject(Vector* pUnprojectedCoords, const Vector& projectedCoords, const Matrix4x4& viewProjectionMatrix,
                          float nearClip, float farClip);
    static void ComputePerspectiveLightProjectionMatrix(Matrix* pLightMatrix, const Matrix4x4& projectionMatrix);
    static void ComputeOrthoLightProjectionMatrix(Matrix* pLightMatrix, const Matrix4x4& projectionMatrix);

    // The physics kit.
    static void MatrixToHkTransform(hkTransform* pTransform, const Matrix& matrix);
    static void MatrixToHkTransform(hkQsTransform* pTransform, const Matrix& matrix);

    // Points before segmentA are mirrored into the segment: the parameter comes from squared lengths.
    static void GetClosestPointOnSegment(const Vector& position, const Vector& segmentA, const Vector& segmentB,
                                         Vector* pClosestPoint);

    // min to max - 1 from VXRand; max equal to min gives min without a draw.
    static int GetRandomNumber(int min, int max);
};
