// A point, direction, plane or colour: x, y, z and a fourth component w whose meaning depends on
// the use (0 for directions, 1 for transformed points, the plane constant, alpha).
#pragma once

#include "Host/Havok/Math.h"
#include "Host/WiiSDK/MTX.h"

#include <string.h>

class Vector
{
public:
    // Leaves all four components uninitialised.
    Vector() {}
    constexpr Vector(float x, float y, float z) : vector{x, y, z}, constant(0.0f) {}
    constexpr Vector(float x, float y, float z, float w) : vector{x, y, z}, constant(w) {}
    Vector(const Vector& other) = default;
    Vector& operator=(const Vector& other) = default;

    void Set(float x, float y, float z)
    {
        vector.x = x;
        vector.y = y;
        vector.z = z;
        constant = 0.0f;
    }
    void Set(float x, float y, float z, float w)
    {
        vector.x = x;
        vector.y = y;
        vector.z = z;
        constant = w;
    }

    float GetX() const { return vector.x; }
    float GetY() const { return vector.y; }
    float GetZ() const { return vector.z; }
    float GetW() const { return constant; }
    void  SetX(float x) { vector.x = x; }
    void  SetY(float y) { vector.y = y; }
    void  SetZ(float z) { vector.z = z; }
    void  SetW(float w) { constant = w; }

    // Bitwise over all four components: +0.0 and -0.0 differ, a NaN equals the same NaN.
    unsigned char operator==(const Vector& other) const { return memcmp(this, &other, sizeof(Vector)) == 0; }

    // Distance over x, y and z at most the tolerance; w is ignored.
    unsigned char IsApproximatelyEqualTo(const Vector& other, float tolerance) const
    {
        Vec d;
        C_VECSubtract(&vector, &other.vector, &d);
        return C_VECDotProduct(&d, &d) <= tolerance * tolerance;
    }

    // Red, green, blue and alpha in 0..1, scaled by the float nearest 1/255 (not divided by 255).
    void FromARGB(unsigned int argb);

    operator const hkVector4&() const { return *reinterpret_cast<const hkVector4*>(this); }
    Vector& operator=(const hkVector4& other)
    {
        vector.x = other(0);
        vector.y = other(1);
        vector.z = other(2);
        constant = other(3);
        return *this;
    }

    Vector& operator+=(const Vector& other)
    {
        Vector sum(vector.x + other.vector.x, vector.y + other.vector.y, vector.z + other.vector.z,
                   constant + other.constant);
        return *this = sum;
    }
    Vector& operator-=(const Vector& other)
    {
        Vector difference(vector.x - other.vector.x, vector.y - other.vector.y, vector.z - other.vector.z,
                          constant - other.constant);
        return *this = difference;
    }

    Vec   vector;
    float constant;
};

static_assert(sizeof(Vector) == sizeof(hkVector4), "Vector is handed to the physics kit as hkVector4");

inline Vector operator+(const Vector& a, const Vector& b)
{
    return Vector(a.vector.x + b.vector.x, a.vector.y + b.vector.y, a.vector.z + b.vector.z,
                  a.constant + b.constant);
}

inline Vector operator-(const Vector& a, const Vector& b)
{
    return Vector(a.vector.x - b.vector.x, a.vector.y - b.vector.y, a.vector.z - b.vector.z,
                  a.constant - b.constant);
}

inline Vector operator-(const Vector& v)
{
    return Vector(v.vector.x * -1.0f, v.vector.y * -1.0f, v.vector.z * -1.0f, v.constant * -1.0f);
}

inline Vector operator*(const Vector& v, float s)
{
    return Vector(v.vector.x * s, v.vector.y * s, v.vector.z * s, v.constant * s);
}

inline Vector operator*(float s, const Vector& v)
{
    return v * s;
}

inline Vector operator*(const Vector& a, const Vector& b)
{
    return Vector(a.vector.x * b.vector.x, a.vector.y * b.vector.y, a.vector.z * b.vector.z,
                  a.constant * b.constant);
}
