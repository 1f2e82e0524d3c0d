// The console half of an icon: its vertex array, its transform and its material, and the draw.
#pragma once

#include "Engine/Core/Debug.h"
#include "Engine/UI/IconSurface.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Math/Vector.h"

class AssetHandle;
class Icon;

// One vertex as the layout code produces it; a vertex whose update is 0 is not written.
struct IconVertex
{
    float x, y, s, t;
    int   update;
};

class PlatformIcon
{
public:
    PlatformIcon();
    virtual ~PlatformIcon();

    void Create(int length, Icon* pIcon);
    void SetVertexCount(int vertexCount);
    // Inline: text layout writes four of these per character every time the text changes.
    void UpdateVertex(int vertexIndex, const IconVertex* pVertex)
    {
        VX_ASSERT(vertexIndex >= 0, "Vertex Count must be greater or equal to 0");
        VX_ASSERT(vertexIndex < m_MaxVertexCount, "Vertex Count must less than %d", (int)m_MaxVertexCount);
        // Past the asserts an index outside the array would write past it.
        if ((unsigned int)vertexIndex >= m_IconSurface.m_AllocatedVertexCount)
            return;
        if (pVertex->update)
            m_IconSurface.m_pVertices[vertexIndex].Set(pVertex->x, pVertex->y, pVertex->s, pVertex->t);
    }
    void SetTransform(const Matrix* pTransform);

    void         SetMaterialAssetHandle(AssetHandle* pMaterial) { m_pMaterialAssetHandle = pMaterial; }
    AssetHandle* GetMaterialAssetHandle() const { return m_pMaterialAssetHandle; }

    void Render();

    const Matrix&      GetTransform() const { return m_Transform; }
    const IconSurface& GetSurface() const { return m_IconSurface; }
    int                GetMaxVertexCount() const { return m_MaxVertexCount; }

private:
    PlatformIcon(const PlatformIcon&) = delete;
    PlatformIcon& operator=(const PlatformIcon&) = delete;

    Matrix         m_Transform;
    IconSurface    m_IconSurface;
    Icon*          m_pIcon;
    AssetHandle*   m_pMaterialAssetHandle;   // not owned
    unsigned short m_MaxVertexCount;
};

// The icon shader's constants for a back buffer of the given size: pixels, origin top-left and
// y downwards, to clip space.
void GetIconShaderConstants(float backBufferWidth, float backBufferHeight, Vector* pScale, Vector* pOffset);
