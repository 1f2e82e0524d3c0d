// A chain of cubic Bézier segments through two or more points. Each point is stored as three
// vectors: its handle toward the previous point, the point, its handle toward the next point.
#pragma once

#include "Engine/Math/Volume.h"

class Spline
{
public:
    Spline();
    // Copies deeply: each spline owns its own array.
    Spline(const Spline& other);
    ~Spline();

    // Replaces the storage with numVertices uninitialised vectors; a negative count is refused.
    void    Initialize(int numVertices);
    Spline& operator=(const Spline& rhs);

    // The number of points: a third of the stored vectors.
    int    GetNumVertices() const { return m_NumVertices / 3; }
    Vector GetVertex(int index) const;
    void   GetVertex(int index, Vector* pVertex) const;
    int    GetVertexDataSize() const { return m_NumVertices; }
    Vector* GetVertexData() const { return m_pVertices; }

    void SetBoundingVolume(const BoundingVolume& boundingVolume) { m_BoundingVolume = boundingVolume; }
    const BoundingVolume& GetBoundingVolume() const { return m_BoundingVolume; }

    // The point at t along segment index (0 to GetNumVertices() - 2); t is not clamped.
    void InterpolatePoint(int index, float t, Vector* pPoint) const;
    // Every stored vector, handles included, as a position; the bounds stay.
    void Transform(const Matrix& matrix);

    int GetClosestVertexIndex(const Vector& position) const;
    // Nearest point on the straight chords between consecutive points.
    void GetClosestSegment(const Vector& position, Vector* pClosestPoint, int* pClosestSegmentIndex) const;
    void GetClosestPoint(const Vector& position, Vector* pClosestPoint) const;

private:
    int            m_NumVertices;
    Vector*        m_pVertices;
    BoundingVolume m_BoundingVolume;
};
