// Value types, reference counting and the kit's allocation of the Flash UI stand-in.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <atomic>

// Objects of the kit live in memory of the installed allocator and die with their last reference.
// The loader's thread takes references to shared state (the log, the file opener) while the main
// thread drops others: the count is atomic.
class GRefCountBase
{
public:
    GRefCountBase() : m_RefCount(1) {}
    virtual ~GRefCountBase() {}

    void AddRef() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    void Release()
    {
        if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    int GetRefCount() const { return m_RefCount.load(std::memory_order_relaxed); }

    static void* operator new(size_t size);
    static void  operator delete(void* pMemory);

private:
    GRefCountBase(const GRefCountBase&) = delete;
    GRefCountBase& operator=(const GRefCountBase&) = delete;

    std::atomic<int> m_RefCount;
};

// A counted reference; assigning a raw pointer adopts the reference the creator handed out.
template <class T> class GPtr
{
public:
    GPtr() : m_p(nullptr) {}
    GPtr(T* p) : m_p(p) {}
    GPtr(const GPtr& other) : m_p(other.m_p)
    {
        if (m_p != nullptr)
            m_p->AddRef();
    }
    ~GPtr()
    {
        if (m_p != nullptr)
            m_p->Release();
    }
    GPtr& operator=(T* p)
    {
        if (m_p != p)
        {
            T* pOld = m_p;
            m_p = p;
            if (pOld != nullptr)
                pOld->Release();
        }
        return *this;
    }
    GPtr& operator=(const GPtr& other)
    {
        if (other.m_p != nullptr)
            other.m_p->AddRef();
        T* pOld = m_p;
        m_p = other.m_p;
        if (pOld != nullptr)
            pOld->Release();
        return *this;
    }
    T*       operator->() const { return m_p; }
    T&       operator*() const { return *m_p; }
    T*       GetPtr() const { return m_p; }
    operator T*() const { return m_p; }

private:
    T* m_p;
};

// 32-bit colour: alpha, red, green, blue from the most significant byte down.
class GColor
{
public:
    GColor() : Raw(0xFF000000u) {}
    explicit GColor(uint32_t argb) : Raw(argb) {}
    GColor(unsigned r, unsigned g, unsigned b, unsigned a)
        : Raw(((a & 0xFFu) << 24) | ((r & 0xFFu) << 16) | ((g & 0xFFu) << 8) | (b & 0xFFu))
    {
    }
    unsigned GetAlpha() const { return (Raw >> 24) & 0xFF; }
    unsigned GetRed() const { return (Raw >> 16) & 0xFF; }
    unsigned GetGreen() const { return (Raw >> 8) & 0xFF; }
    unsigned GetBlue() const { return Raw & 0xFF; }
    uint32_t ToColor32() const { return Raw; }
    bool     operator==(const GColor& o) const { return Raw == o.Raw; }

    uint32_t Raw;
};

struct GPointF
{
    float x, y;
};

struct GRectF
{
    float Left, Top, Right, Bottom;
};

// 2x3 matrix: row 0 maps to x with the translation in column 2, row 1 to y.
class GMatrix2D
{
public:
    GMatrix2D() { SetIdentity(); }
    void SetIdentity()
    {
        M_[0][0] = 1; M_[0][1] = 0; M_[0][2] = 0;
        M_[1][0] = 0; M_[1][1] = 1; M_[1][2] = 0;
    }
    // this := this * m: m applies first.
    GMatrix2D& Prepend(const GMatrix2D& m);
    GMatrix2D  operator*(const GMatrix2D& m) const
    {
        GMatrix2D r = *this;
        r.Prepend(m);
        return r;
    }
    GPointF Transform(float x, float y) const
    {
        GPointF p = {M_[0][0] * x + M_[0][1] * y + M_[0][2], M_[1][0] * x + M_[1][1] * y + M_[1][2]};
        return p;
    }
    static GMatrix2D Translation(float x, float y)
    {
        GMatrix2D m;
        m.M_[0][2] = x;
        m.M_[1][2] = y;
        return m;
    }

    float M_[2][3];
};

// Colour transform: per channel (red, green, blue, alpha) a multiply term and an add term in 0..255.
class Cxform
{
public:
    enum { R = 0, G, B, A };
    enum { Mult = 0, Add = 1 };
    Cxform() { SetIdentity(); }
    void SetIdentity()
    {
        for (int i = 0; i < 4; ++i)
        {
            M_[i][0] = 1.0f;
            M_[i][1] = 0.0f;
        }
    }
    // this := this applied after c.
    void   Concatenate(const Cxform& c);
    GColor Transform(const GColor in) const;

    float M_[4][2];
};

class GViewport
{
public:
    GViewport() : BufferWidth(0), BufferHeight(0), Left(0), Top(0), Width(0), Height(0) {}
    GViewport(int bw, int bh, int l, int t, int w, int h) : BufferWidth(bw), BufferHeight(bh), Left(l), Top(t), Width(w), Height(h) {}
    int BufferWidth, BufferHeight;
    int Left, Top, Width, Height;
};
