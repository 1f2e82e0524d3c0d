// Three packed floats, the compact form of a position or direction in stored data.
#pragma once

class Vector3c
{
public:
    Vector3c() {}
    constexpr Vector3c(float x, float y, float z) : x(x), y(y), z(z) {}

    float x, y, z;
};
