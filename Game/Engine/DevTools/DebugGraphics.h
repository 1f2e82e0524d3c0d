// Immediate-mode debug drawing: coloured world-space lines and screen images added during a frame
// on the main thread, drawn one frame later on the render thread. Full buffers drop what follows.
#pragma once

#include <stdint.h>

class AssetHandle;
class Matrix;
class Spline;
class Vector;
class Volume;

// The unit that a Graphics buffer's m_pVertices points to; the colour sits in the vertex, so one
// buffer can mix colours without being split by colour.
struct DebugGraphicsVertex
{
    float    position[4];
    uint32_t color;   // ARGB
};

struct DebugGraphicsImage
{
    int          x, y, width, height;
    AssetHandle* pAssetHandle;
};

class DebugGraphics
{
public:
    // MAX_VERTICES stays below 65536, so a full buffer's count still fits the uint16_t
    // m_VertexCount of DebugGraphicsSurface; raising it past 65535 would break that.
    enum { MAX_VERTICES = 16384, MAX_IMAGES = 16, MAX_CIRCLE_POINTS = 64 };

    // One complete set of drawing data: vertices, images and a counter for each. The class holds
    // two, so the main thread can fill one while the render thread reads the other.
    struct Graphics
    {
        DebugGraphicsVertex* m_pVertices;
        DebugGraphicsImage*  m_pImages;
        int                  m_CurrentVertexIndex;
        int                  m_CurrentImageIndex;
    };

    DebugGraphics();
    virtual ~DebugGraphics();
    virtual void PerformRenderEvent() {}

    // The colour is state, not an argument: most drawing calls take none, so set it before them.
    // It stays until the next call.
    void         SetColor(unsigned int color) { m_CurrentColor = color; }
    unsigned int GetColor() const { return m_CurrentColor; }

    void RenderVector(const Vector* pStartPoint, const Vector* pEndPoint);
    void RenderStrip(const Vector* pVertices, int numberOfVerts);
    void RenderLoop(const Vector* pVertices, int numberOfVerts);
    void RenderCircle(const Vector* pCenter, float radius, const Vector* pUpVector = nullptr, int numberOfPoints = 32);
    void RenderArc(Vector* pCenter, Vector* pUpVector, Vector* pLookVector, float radius, float minAngle, float maxAngle,
                   int numberOfPoints);
    void RenderTexture(int x, int y, int width, int height, AssetHandle* pTexture);
    // Static, so it has no buffers or colour of its own to reach; the private RenderHatchInto
    // takes the same four corners but works on an instance.
    static void RenderHatch(const Vector* pTopLeft, const Vector* pTopRight, const Vector* pBottomLeft,
                            const Vector* pBottomRight);
    void RenderSphere(const Vector* pCenter, float radius, int numberOfPoints = 32);
    void RenderBox(const Vector* pCenter, const Vector* pHalf, const Matrix* pMatrix = nullptr);
    // Needs a matrix, a direction and up pair, or both; without a matrix the arrow starts at pStart.
    void RenderArrow(const Vector* pStart, const Vector* pDirection, const Vector* pUp, float length,
                     const Matrix* pMatrix);
    void RenderCircle(float radius, int numEdges, const Matrix& worldMatrix);
    void RenderOval(float xRadius, float yRadius, int numEdges, const Matrix& worldMatrix);
    void RenderSquare(float width, float height, bool renderHatch, const Matrix& worldMatrix);
    void RenderVolume(const Volume& volume, const Matrix& worldMatrix);
    // Read as ARGB, the defaults are opaque red for x, green for y and blue for z.
    void RenderMatrix(const Matrix* pMatrix, float length = 0.5f, unsigned int xColor = 0xFFFF0000u,
                      unsigned int yColor = 0xFF00FF00u, unsigned int zColor = 0xFF0000FFu);
    void RenderMatrix(const Matrix* pMatrix, float xLength, float yLength, float zLength, unsigned int xColor,
                      unsigned int yColor, unsigned int zColor);
    void RenderCone(float minRadius, float maxRadius, float angle, int numEdges, const Matrix& worldMatrix);
    static void RenderSpline(const Spline& spline, const Matrix& worldMatrix);
    void RenderMarker(const Vector* pMarkedPoint, float markerScale);
    void RenderLabel(const Vector* pPos, const char* pLabel, float scale = 1.0f, const Matrix* pCameraToFace = nullptr,
                     const Vector* pUp = nullptr, const Vector* pDir = nullptr);

    void SetupRenderEvent();

    // The buffer being filled and the one the render pass draws.
    const Graphics& GetCurrentGraphics() const { return m_Graphics[m_CurrentGraphics]; }
    // XOR with 1 picks the other buffer: index 0 gives 1, index 1 gives 0. This holds only while
    // m_CurrentGraphics is 0 or 1; a value of 2 would give 3, past the array.
    const Graphics& GetRenderGraphics() const { return m_Graphics[m_CurrentGraphics ^ 1]; }

protected:
    // The writable form, kept to derived classes; outside callers get the const views above.
    Graphics& RenderGraphics() { return m_Graphics[m_CurrentGraphics ^ 1]; }

private:
    // Graphics holds raw pointers, so a memberwise copy would leave two objects working on the
    // same vertex and image buffers.
    DebugGraphics(const DebugGraphics&) = delete;
    DebugGraphics& operator=(const DebugGraphics&) = delete;

    void RenderHatchInto(const Vector* pTopLeft, const Vector* pTopRight, const Vector* pBottomLeft,
                         const Vector* pBottomRight);

    Graphics     m_Graphics[2];
    unsigned int m_CurrentColor;
    unsigned int m_CurrentGraphics;
};
