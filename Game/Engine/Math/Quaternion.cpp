/*
 * Fills quaternions from matrices, axes, Euler angles or a look and up pair, and reads the axes
 * back through a temporary matrix.
 */
#include "Engine/Math/Quaternion.h"

#include "Engine/Math/Matrix.h"
#include "Engine/Math/VXMath.h"

void Quaternion::Set(const Matrix& matrix)
{
    C_QUATMtx(&quaternion, matrix.matrix);
}

void Quaternion::Set(const Vector& axis, float radians)
{
    C_QUATRotAxisRad(&quaternion, &axis.vector, radians);
}

void Quaternion::Set(const Vector& eulerAngles)
{
    float sx, cx, sy, cy, sz, cz;
    // Quaternions hold half angles: 90 degrees about x gives sx and cx of about 0.707.
    Math::SinCos(eulerAngles.GetX() * 0.5f, &sx, &cx);
    Math::SinCos(eulerAngles.GetY() * 0.5f, &sy, &cy);
    Math::SinCos(eulerAngles.GetZ() * 0.5f, &sz, &cz);
    Qtrn aboutX = {sx, 0.0f, 0.0f, cx};
    Qtrn aboutY = {0.0f, sy, 0.0f, cy};
    Qtrn aboutZ = {0.0f, 0.0f, sz, cz};
    Qtrn result;
    C_QUATMultiply(&aboutX, &aboutY, &result);
    C_QUATMultiply(&result, &aboutZ, &result);
    quaternion = result;
}

void Quaternion::Set(const Vector& look, const Vector& up)
{
    // The matrix orthonormalises the pair first, so neither vector need be unit length.
    Set(Matrix(look, up));
}

void Quaternion::Get(Vector* pLook, Vector* pUp) const
{
    Matrix rotation;
    C_MTXQuat(rotation.matrix, &quaternion);
    rotation.GetLook(pLook);
    rotation.GetUp(pUp);
}
