// A rotation: (x, y, z) the vector part and w the scalar part; the rotation by θ about the unit
// axis a is (a·sin(θ/2), cos(θ/2)).
#pragma once

#include "Engine/Math/Vector.h"

class Matrix;

class Quaternion
{
public:
    // Leaves all four components uninitialised.
    Quaternion() {}
    constexpr Quaternion(float x, float y, float z, float w) : quaternion{x, y, z, w} {}
    Quaternion(const Quaternion& other) = default;
    Quaternion& operator=(const Quaternion& other) = default;

    void Set(float x, float y, float z, float w)
    {
        quaternion.x = x;
        quaternion.y = y;
        quaternion.z = z;
        quaternion.w = w;
    }
    // The rotation of the 3×3 part; the translation is ignored.
    void Set(const Matrix& matrix);
    // The axis is normalised first and must not be zero.
    void Set(const Vector& axis, float radians);
    // Angles about x, y and z; the rotation turns about z first, then y, then x.
    void Set(const Vector& eulerAngles);
    void Set(const Vector& look, const Vector& up);

    // The look and up axes of the rotation, w 0.
    void Get(Vector* pLook, Vector* pUp) const;

    float GetX() const { return quaternion.x; }
    float GetY() const { return quaternion.y; }
    float GetZ() const { return quaternion.z; }
    float GetW() const { return quaternion.w; }

    Qtrn quaternion;
};

// The Hamilton product a·b.
inline Quaternion operator*(const Quaternion& a, const Quaternion& b)
{
    Quaternion result;
    C_QUATMultiply(&a.quaternion, &b.quaternion, &result.quaternion);
    return result;
}
