// The physics kit's math types, as much of them as the engine exchanges with the kit.
#pragma once

typedef float hkReal;

// x, y, z, w; the engine's Vector has the same 16-byte layout and is handed over by reference.
class hkVector4
{
public:
    hkVector4() {}
    hkVector4(hkReal x, hkReal y, hkReal z, hkReal w = 0.0f) { set(x, y, z, w); }

    void set(hkReal x, hkReal y, hkReal z, hkReal w = 0.0f)
    {
        m_quad[0] = x;
        m_quad[1] = y;
        m_quad[2] = z;
        m_quad[3] = w;
    }
    void setZero4() { set(0.0f, 0.0f, 0.0f, 0.0f); }
    // Copies x, y and z; w stays.
    void setXYZ(const hkVector4& v)
    {
        m_quad[0] = v.m_quad[0];
        m_quad[1] = v.m_quad[1];
        m_quad[2] = v.m_quad[2];
    }

    hkReal&       operator()(int i) { return m_quad[i]; }
    const hkReal& operator()(int i) const { return m_quad[i]; }

    hkReal m_quad[4];
};

// x, y, z (imaginary part) and w (real part) in one vector.
class hkQuaternion
{
public:
    hkQuaternion() {}
    hkQuaternion(hkReal x, hkReal y, hkReal z, hkReal w) : m_vec(x, y, z, w) {}

    void setIdentity() { m_vec.set(0.0f, 0.0f, 0.0f, 1.0f); }

    hkVector4 m_vec;
};

// Three columns.
class hkRotation
{
public:
    hkVector4&       getColumn(int i) { return m_col[i]; }
    const hkVector4& getColumn(int i) const { return m_col[i]; }

    hkVector4 m_col[3];
};

// Rotation and translation.
class hkTransform
{
public:
    void setIdentity();
    // 16 floats, column after column; the bottom row is ignored.
    void set4x4ColumnMajor(const hkReal* p);
    void get4x4ColumnMajor(hkReal* p) const;

    hkRotation&       getRotation() { return m_rotation; }
    const hkRotation& getRotation() const { return m_rotation; }
    hkVector4&        getTranslation() { return m_translation; }
    const hkVector4&  getTranslation() const { return m_translation; }

    hkRotation m_rotation;
    hkVector4  m_translation;
};

// Translation, rotation and scale kept apart.
class hkQsTransform
{
public:
    void setIdentity();
    // Splits the 4×4 matrix into translation, rotation and per-axis scale; a mirrored
    // matrix takes the mirror into the z scale.
    void set4x4ColumnMajor(const hkReal* p);
    void get4x4ColumnMajor(hkReal* p) const;

    hkVector4    m_translation;
    hkQuaternion m_rotation;
    hkVector4    m_scale;
};
