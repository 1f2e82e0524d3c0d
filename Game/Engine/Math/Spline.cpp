/*
 * Keeps a Bézier chain in one owned heap array and answers point, curve and nearest-point queries
 * on it. Initialize sizes the array, callers can fill it through GetVertexData, and the queries
 * step through it in threes, with point n at entry 3n + 1. Indices passed in and out count points
 * or segments, while m_NumVertices counts stored vectors.
 */
#include "Engine/Math/Spline.h"

#include "Engine/Core/Debug.h"
#include "Engine/Memory/MemoryManager.h"

static const float kLargestFloat = 3.4028235e38f;

Spline::Spline() : m_NumVertices(0), m_pVertices(nullptr)
{
}

// The pointer must start null because the assignment can call Initialize, which frees whatever
// m_pVertices holds.
Spline::Spline(const Spline& other) : m_NumVertices(0), m_pVertices(nullptr)
{
    *this = other;
}

Spline::~Spline()
{
    if (m_pVertices != nullptr)
        VXfree(m_pVertices);
}

void Spline::Initialize(int numVertices)
{
    VX_ASSERT(numVertices >= 0, "Spline vertex count %d is negative", numVertices);
    if (numVertices < 0)
        numVertices = 0;

    m_NumVertices = numVertices;
    if (m_pVertices != nullptr)
        VXfree(m_pVertices);
    // Cleared so that a zero count leaves no freed pointer for the destructor to free again.
    m_pVertices = nullptr;
    if (numVertices > 0)
        m_pVertices = (Vector*)VXmalloc((unsigned long)numVertices * sizeof(Vector), __FILE__, __LINE__);
    // A failed allocation has been reported by the memory manager; keep the count honest.
    if (m_pVertices == nullptr)
        m_NumVertices = 0;
}

Spline& Spline::operator=(const Spline& rhs)
{
    if (this == &rhs)
        return *this;
    // An equal size reuses the array, so pointers from GetVertexData survive the copy.
    if (m_NumVertices != rhs.m_NumVertices)
        Initialize(rhs.m_NumVertices);
    m_BoundingVolume = rhs.m_BoundingVolume;
    // Runs to this spline's own count, which Initialize drops to 0 if the allocation fails.
    for (int i = 0; i < m_NumVertices; ++i)
        m_pVertices[i] = rhs.m_pVertices[i];
    return *this;
}

Vector Spline::GetVertex(int index) const
{
    // Stays the result when the index is out of range, since the other overload then writes
    // nothing.
    Vector vertex = Math::ZeroVector;
    GetVertex(index, &vertex);
    return vertex;
}

void Spline::GetVertex(int index, Vector* pVertex) const
{
    // Point indices may come from scripts and level data: never read past the array.
    VX_ASSERT(index >= 0 && index < GetNumVertices(), "Spline point %d out of range (%d points)", index,
              GetNumVertices());
    if (index < 0 || index >= GetNumVertices())
        return;
    *pVertex = m_pVertices[3 * index + 1];
}

void Spline::InterpolatePoint(int index, float t, Vector* pPoint) const
{
    // A segment needs the point after it, so four points allow segments 0 to 2.
    VX_ASSERT(index >= 0 && index < GetNumVertices() - 1, "Spline segment %d out of range (%d points)", index,
              GetNumVertices());
    if (index < 0 || index >= GetNumVertices() - 1)
        return;

    // Segment 1 reads entries 4 to 7: a and b are its end points, c and d the handles between
    // them.
    const Vec& a = m_pVertices[3 * index + 1].vector;
    const Vec& c = m_pVertices[3 * index + 2].vector;
    const Vec& d = m_pVertices[3 * index + 3].vector;
    const Vec& b = m_pVertices[3 * index + 4].vector;
    float t2 = t * t;
    float t3 = t2 * t;

    const float Vec::*axes[3] = {&Vec::x, &Vec::y, &Vec::z};
    float result[3];
    for (int i = 0; i < 3; ++i)
    {
        const float Vec::*axis = axes[i];
        // Polynomial coefficients of the curve: t = 0 leaves a, t = 1 sums to b. Controls 0, 1, 2,
        // 3 give cc = 3 and bb = aa = 0, a straight line.
        float cc = 3.0f * (c.*axis - a.*axis);
        float bb = 3.0f * (d.*axis - c.*axis) - cc;
        float aa = b.*axis - a.*axis - cc - bb;
        result[i] = ((aa * t3 + bb * t2) + cc * t) + a.*axis;
    }
    pPoint->SetX(result[0]);
    pPoint->SetY(result[1]);
    pPoint->SetZ(result[2]);
}

void Spline::Transform(const Matrix& matrix)
{
    for (int i = 0; i < m_NumVertices; ++i)
        Math::Transform(&m_pVertices[i], m_pVertices[i], matrix);
}

int Spline::GetClosestVertexIndex(const Vector& position) const
{
    float bestDistance = kLargestFloat;
    int bestEntry = 0;
    for (int entry = 1; entry < m_NumVertices; entry += 3)
    {
        Vector offset;
        Math::Subtract(&offset, position, m_pVertices[entry]);
        // Squared distances sort like distances, which saves the square root.
        float distance = Math::DotProduct(offset, offset);
        if (distance < bestDistance)
        {
            bestDistance = distance;
            bestEntry = entry;
        }
    }
    // Entry 7 gives point 2. An empty spline leaves bestEntry at 0, and -1 / 3 truncates to 0.
    return (bestEntry - 1) / 3;
}

void Spline::GetClosestSegment(const Vector& position, Vector* pClosestPoint, int* pClosestSegmentIndex) const
{
    *pClosestSegmentIndex = 0;
    float bestDistance = kLargestFloat;
    // Stops before the last point, which starts no chord: nine vectors give entries 1 and 4. With
    // fewer than two points the index comes out 0 and pClosestPoint is left untouched.
    for (int entry = 1; entry < m_NumVertices - 3; entry += 3)
    {
        Vector closest;
        Math::GetClosestPointOnSegment(position, m_pVertices[entry], m_pVertices[entry + 3], &closest);
        Vector offset;
        Math::Subtract(&offset, position, closest);
        float distance = Math::DotProduct(offset, offset);
        if (distance < bestDistance)
        {
            bestDistance = distance;
            *pClosestPoint = closest;
            *pClosestSegmentIndex = entry;
        }
    }
    *pClosestSegmentIndex = (*pClosestSegmentIndex - 1) / 3;
}

void Spline::GetClosestPoint(const Vector& position, Vector* pClosestPoint) const
{
    int segment;
    GetClosestSegment(position, pClosestPoint, &segment);
}
