// The math functions that go through the console's matrix library.
#include "Engine/Core/Debug.h"
#include "Engine/Math/VXMath.h"

// 2^-23, the float machine epsilon.
static const float kFloatEpsilon = 1.1920928955078125e-07f;

void Math::Normalize(Vector* pResult, const Vector& vector)
{
    float lengthSquared = C_VECDotProduct(&vector.vector, &vector.vector);
    // Tests for exactly zero, so a vector so short that its squares underflow to 0 also takes the
    // assert path.
    if (lengthSquared != 0.0f)
    {
        C_VECNormalize(&vector.vector, &pResult->vector);
        return;
    }
    VX_ASSERT(FALSE, "Trying to normalize a 0 vector");
    *pResult = ZeroVector;
}

void Math::Rotate(Vector* pResult, const Vector& vector, const Vector& axis, float radians)
{
    // Goes from axis and angle to a quaternion, then to a matrix in the quaternion overload, whose
    // matrix Rotate sets w to 0.
    Quaternion rotation;
    rotation.Set(axis, radians);
    Rotate(pResult, vector, rotation);
}

void Math::Inverse(Matrix* pResult, const Matrix& matrix)
{
    C_MTXInverse(matrix.matrix, pResult->matrix);
}

void Math::Transpose(Matrix* pResult, const Matrix& matrix)
{
    C_MTXTranspose(matrix.matrix, pResult->matrix);
}

void Math::RotationX(Matrix* pResult, float radians)
{
    C_MTXRotRad(pResult->matrix, 'x', radians);
}

void Math::RotationY(Matrix* pResult, float radians)
{
    C_MTXRotRad(pResult->matrix, 'y', radians);
}

void Math::RotationZ(Matrix* pResult, float radians)
{
    C_MTXRotRad(pResult->matrix, 'z', radians);
}

void Math::Scale(Matrix* pMatrix, const Vector& scale)
{
    C_MTXScale(pMatrix->matrix, scale.GetX(), scale.GetY(), scale.GetZ());
}

void Math::RotateFromTo(Matrix* pResult, const Vector& from, const Vector& to)
{
    // The cross product's squared length is the squared sine of the angle for unit inputs, so the
    // identity also covers angles below about 0.00035 rad.
    Vec v;
    C_VECCrossProduct(&from.vector, &to.vector, &v);
    float vv = C_VECDotProduct(&v, &v);
    // Opposite vectors land here too and give the identity, not a half turn.
    if (vv <= kFloatEpsilon)
    {
        *pResult = IdentityMatrix;
        return;
    }

    float e = C_VECDotProduct(&from.vector, &to.vector);
    // For unit vectors this equals 1 / (1 + e), and the axes below form a rotation only if both
    // inputs have unit length. From x to y: v = (0, 0, 1), e = 0, h = 1, so right becomes (0, 1,
    // 0) and up (-1, 0, 0).
    float h = (1.0f - e) / vv;
    pResult->SetRight(Vector(e + h * v.x * v.x, h * v.x * v.y + v.z, h * v.x * v.z - v.y));
    pResult->SetUp(Vector(h * v.x * v.y - v.z, e + h * v.y * v.y, h * v.y * v.z + v.x));
    pResult->SetLook(Vector(h * v.x * v.z + v.y, h * v.y * v.z - v.x, e + h * v.z * v.z));
    pResult->SetTranslation(ZeroVector);
}

void Math::Lerp(Matrix* pResult, const Matrix& matrixA, const Matrix& matrixB, float rotationTime, float translationTime)
{
    // Both inputs are fully read into locals before pResult is written, so it may be either of
    // them. Rotation and translation are blended apart, each with its own time.
    Quaternion rotationA, rotationB;
    rotationA.Set(matrixA);
    rotationB.Set(matrixB);
    Vector translationA, translationB;
    matrixA.GetTranslation(&translationA);
    matrixB.GetTranslation(&translationB);

    Quaternion rotation;
    Slerp(&rotation, rotationA, rotationB, rotationTime);
    Vector translation;
    Lerp(&translation, translationA, translationB, translationTime);
    pResult->Set(rotation, translation);
}

void Math::Slerp(Quaternion* pResult, const Quaternion& quaternionA, const Quaternion& quaternionB, float t)
{
    C_QUATSlerp(&quaternionA.quaternion, &quaternionB.quaternion, &pResult->quaternion, t);
}

void Math::Rotate(Vector* pResult, const Vector& vector, const Quaternion& quaternion)
{
    Matrix rotation;
    // Zero translation gives a pure rotation matrix; pResult is written only by the final Rotate,
    // so it may be the input vector.
    rotation.Set(quaternion, ZeroVector);
    Rotate(pResult, vector, rotation);
}

void Math::Transpose(Matrix4x4* pResult, const Matrix4x4& matrix)
{
    C_MTX44Transpose(matrix.matrix, pResult->matrix);
}

void Math::Inverse(Matrix4x4* pResult, const Matrix4x4& matrix)
{
    C_MTX44Inverse(matrix.matrix, pResult->matrix);
}
