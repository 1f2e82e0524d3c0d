/*
 * Turns a list of live 2D particles into camera-facing quads and draws them with a material.
 * Create allocates the vertex, texture-coordinate, colour and display-list buffers once for the
 * largest pool and describes their layout. UpdateParticles then fills them for the current
 * particles, has the surface bring its display list up to date and writes the data out of the
 * processor's cache so the graphics processor can see it. Render sets up the material and draws
 * the surface, or does nothing when the last update left no vertices. Create has to succeed before
 * the other two have anything to work on.
 */
#include "Engine/Render/Effects/ParticleSystem2DRenderer.h"

#include "Engine/Core/Debug.h"
#include "Engine/Data/AssetHandle.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Render/Effects/ParticleSystemElement.h"
#include "Engine/Render/LightContainer.h"
#include "Engine/Render/MaterialAsset.h"
#include "Engine/Render/WiiVertexManager.h"
#include "Host/WiiSDK/OS.h"

#include <string.h>

namespace Effects
{
namespace
{
// A particle straddles two cache lines and the pool is walked out of order: both lines are asked
// for this many particles ahead, far enough to hide a miss to the shared cache.
const int kRendererPrefetchAhead = 16;
} // namespace

namespace
{
ShaderSurface::VertexDesc MakeParticleDesc(uint32_t bufferSize, uint32_t attr, uint8_t vertexType, uint8_t stride)
{
    ShaderSurface::VertexDesc desc;
    desc.bufferSize = bufferSize;
    desc.attr = attr;
    desc.indexSize = GX_INDEX16;
    desc.fractionBits = 0;
    desc.vertexType = vertexType;
    desc.stride = stride;
    return desc;
}

uint32_t ParticleDisplayListSize(uint32_t vertexCount)
{
    // Allows 8 bytes a vertex, more than the 6 an entry takes, plus 3 for the header, rounded up
    // to whole 32-byte blocks: 4 vertices give 35, so 64. The sum is held in 16 bits: 2047
    // particles make 8188 vertices and 65507 bytes, which fits, while one particle more would wrap
    // round to 3.
    uint32_t size = (uint16_t)(vertexCount * 8u + 3u);
    return (size + 31u) & ~31u;
}

uint8_t ChannelToByte(float value)
{
    // Expects 0 to 1 and truncates: 0.5 gives 127 and 1.0 gives 255.
    return (uint8_t)(int)(value * 255.0f);
}

// The graphics processor reads its arrays as the console's memory holds them: big-endian.
inline float ParticleGPUFloat(float value)
{
    // memcpy moves the bits without breaking the aliasing rules. The result is a float in type
    // only: do no arithmetic on it, just store it.
    uint32_t bits;
    memcpy(&bits, &value, sizeof(bits));
    bits = __builtin_bswap32(bits);
    float out;
    memcpy(&out, &bits, sizeof(out));
    return out;
}

inline Vector ParticleGPUVertex(float x, float y, float z)
{
    // The fourth float is padding that makes up the 16-byte stride given for positions.
    return Vector(ParticleGPUFloat(x), ParticleGPUFloat(y), ParticleGPUFloat(z), 0.0f);
}
} // namespace

ParticleSystem2DSurface::ParticleSystem2DSurface()
    : m_VertexCount(0), m_PrimitiveType(0), m_pPosVertices(nullptr), m_pUVs(nullptr), m_pColors(nullptr),
      m_DisplayListCapacity(0), m_ListIndexed(0), m_ListDirtyEnd(0)
{
    memset(&m_PositionDesc, 0, sizeof(VertexDesc));
    m_UVDesc = m_NormalDesc = m_Color1Desc = m_Color2Desc = m_UV2Desc = m_PositionDesc;
    memset(m_VertexDesc, 0, sizeof(m_VertexDesc));
    memset(m_VertexFormat, 0, sizeof(m_VertexFormat));
    m_Group.m_DisplayListSize = 0;
    // Points into this same object, so a member-by-member copy of a surface would still refer to
    // the group of the original.
    m_SubSurface.m_pGroups = &m_Group;
    m_SubSurface.m_NumGroups = 1;
}

ParticleSystem2DSurface::~ParticleSystem2DSurface()
{
    VXfree(m_pPosVertices);
    VXfree(m_pUVs);
    VXfree(m_pColors);
    VXfree(m_SubSurface.m_pDisplayList);
}

// This getter and those for the second texture coordinates and second colour return a descriptor
// with null data: the surface has no such arrays.
void ParticleSystem2DSurface::GetNormals(const VertexDesc** ppDesc, const void** ppData) const
{
    *ppDesc = &m_NormalDesc;
    *ppData = nullptr;
}

void ParticleSystem2DSurface::GetPositions(const VertexDesc** ppDesc, const void** ppData) const
{
    *ppDesc = &m_PositionDesc;
    *ppData = m_pPosVertices;
}

void ParticleSystem2DSurface::GetUV0s(const VertexDesc** ppDesc, const void** ppData) const
{
    *ppDesc = &m_UVDesc;
    *ppData = m_pUVs;
}

void ParticleSystem2DSurface::GetUV1s(const VertexDesc** ppDesc, const void** ppData) const
{
    *ppDesc = &m_UV2Desc;
    *ppData = nullptr;
}

void ParticleSystem2DSurface::GetColor0(const VertexDesc** ppDesc, const void** ppData) const
{
    *ppDesc = &m_Color1Desc;
    *ppData = m_pColors;
}

void ParticleSystem2DSurface::GetColor1(const VertexDesc** ppDesc, const void** ppData) const
{
    *ppDesc = &m_Color2Desc;
    *ppData = nullptr;
}

// Brings the display list into line with m_VertexCount, so the count must be set first. An entry
// depends only on its vertex number, so those already written stay valid and only new ones are
// added: going from 8 to 12 vertices writes entries 8 to 11.
void ParticleSystem2DSurface::InitializeSubSurface(Vector& center, Vector& extents)
{
    m_SubSurface.m_Center = center;
    m_SubSurface.m_Extents = extents;
    uint8_t* pList = static_cast<uint8_t*>(m_SubSurface.m_pDisplayList);
    if (pList == nullptr)
        return;
    uint32_t size = ParticleDisplayListSize(m_VertexCount);
    // Never past the buffer: the count was checked against the pool when it was set.
    if (size > m_DisplayListCapacity)
        size = m_DisplayListCapacity & ~31u;
    pList[0] = (uint8_t)(GX_QUADS | (m_SubSurface.GetGXVertexFormat() & 7));
    // The count is stored high byte first, as the graphics processor reads it; the indices below
    // follow the same order.
    pList[1] = (uint8_t)(m_VertexCount >> 8);
    pList[2] = (uint8_t)m_VertexCount;
    // Vertex i's entry (position, colour and texture-coordinate indices) lies at 3 + 6i.
    const uint32_t fit = size >= 3u ? (size - 3u) / 6u : 0u;
    const uint32_t count = m_VertexCount < fit ? m_VertexCount : fit;
    for (uint32_t i = m_ListIndexed; i < count; ++i)
    {
        uint8_t*       pEntry = pList + 3u + 6u * i;
        // The four corners share one colour, so the colour index is the particle's number while
        // position and texture coordinates use the vertex's own. Vertex 6 has its entry at byte 39
        // and holds 6, 1, 6.
        const uint16_t quad = (uint16_t)(i / 4u);
        pEntry[0] = pEntry[4] = (uint8_t)(i >> 8);
        pEntry[1] = pEntry[5] = (uint8_t)i;
        pEntry[2] = (uint8_t)(quad >> 8);
        pEntry[3] = (uint8_t)quad;
    }
    const uint32_t at = 3u + 6u * count;
    if (at > m_ListDirtyEnd)
        m_ListDirtyEnd = at;
    // What lies past the last entry is read as no-operations, so it must be zero up to the size;
    // older entries past that are cleared too, so that the bookkeeping stays simple.
    if (m_ListDirtyEnd > at)
    {
        // Shrinking from 12 vertices to 4 moves the end from byte 75 to 27, and bytes 27 to 74 are
        // cleared.
        const uint32_t end = m_ListDirtyEnd < m_DisplayListCapacity ? m_ListDirtyEnd : m_DisplayListCapacity;
        if (end > at)
            memset(pList + at, 0, end - at);
    }
    m_ListDirtyEnd = at;
    // Also lowered when the count shrinks, so that the entries just cleared are written again when
    // it grows.
    m_ListIndexed = count;
    m_SubSurface.m_DisplayListSize = size;
}

ParticleSystem2DRenderer::ParticleSystem2DRenderer()
    : m_Transform(Math::IdentityMatrix), m_BoundingCenter(0.0f, 0.0f, 0.0f), m_pMaterialAssetHandle(nullptr),
      m_MaxVertexCount(0), m_pLightContainer(nullptr)
{
}

ParticleSystem2DRenderer::~ParticleSystem2DRenderer()
{
}

int ParticleSystem2DRenderer::Create(int particleCount, LightContainer* pLightContainer)
{
    // Four vertices a particle must fit the 16-bit counts.
    if (particleCount <= 0 || particleCount > 2047)
        return 0;
    ParticleSystem2DSurface& s = m_ParticleSystem2DSurface;
    m_pLightContainer = pLightContainer;
    // Set before the allocations because the sizes and SetParticleCount's limit come from it.
    m_MaxVertexCount = (uint16_t)(4 * particleCount);
    const uint32_t vertices = m_MaxVertexCount;
    if (s.m_pPosVertices == nullptr)
        s.m_pPosVertices = static_cast<Vector*>(VXmalloc(vertices * 16u, __FILE__, __LINE__));
    if (s.m_pUVs == nullptr)
        s.m_pUVs = static_cast<float*>(VXmalloc(vertices * 8u, __FILE__, __LINE__));
    // One 4-byte colour a particle, not one a vertex.
    if (s.m_pColors == nullptr)
        s.m_pColors = static_cast<GXColor*>(VXmalloc((uint32_t)particleCount * 4u, __FILE__, __LINE__));
    // Whatever was allocated stays with the surface on failure: a later call asks only for what is
    // missing, and the surface's destructor frees the rest.
    if (s.m_pPosVertices == nullptr || s.m_pUVs == nullptr || s.m_pColors == nullptr)
        return 0;
    // The cache calls in UpdateParticles and Render work on whole 32-byte lines, so a buffer that
    // began inside a line would share it with other data.
    VX_ASSERT(((uintptr_t)s.m_pPosVertices & 31u) == 0, "vertices must be allocated on a 32 byte boundary");
    VX_ASSERT(((uintptr_t)s.m_pUVs & 31u) == 0, "uvs must be allocated on a 32 byte boundary");
    VX_ASSERT(((uintptr_t)s.m_pColors & 31u) == 0, "colors must be allocated on a 32 byte boundary");

    s.m_PositionDesc = MakeParticleDesc(vertices * 16u, GX_VA_POS, GX_F32, 16);
    s.m_UVDesc = MakeParticleDesc(vertices * 8u, GX_VA_TEX0, GX_F32, 8);
    s.m_NormalDesc = MakeParticleDesc(16u, GX_VA_NRM, 4, 0);
    s.m_Color1Desc = MakeParticleDesc((uint32_t)particleCount * 4u, GX_VA_CLR0, GX_RGBA8, 4);
    s.m_Color2Desc = MakeParticleDesc(vertices * 8u, GX_VA_CLR1, 4, 0);
    s.m_UV2Desc = MakeParticleDesc(vertices * 8u, GX_VA_TEX1, 4, 0);
    // Position, colour, texture coordinates: the order in which InitializeSubSurface writes the
    // three indices of an entry. Change the two together. GX_VA_NULL ends the list.
    s.m_VertexDesc[0] = {GX_VA_POS, GX_INDEX16};
    s.m_VertexDesc[1] = {GX_VA_CLR0, GX_INDEX16};
    s.m_VertexDesc[2] = {GX_VA_TEX0, GX_INDEX16};
    s.m_VertexDesc[3] = {GX_VA_NULL, GX_NONE};
    s.m_VertexFormat[0] = {GX_VA_POS, (GXCompCnt)GX_POS_XYZ, (GXCompType)GX_F32, 0};
    s.m_VertexFormat[1] = {GX_VA_CLR0, (GXCompCnt)GX_CLR_RGBA, (GXCompType)GX_RGBA8, 0};
    s.m_VertexFormat[2] = {GX_VA_TEX0, (GXCompCnt)GX_TEX_ST, (GXCompType)GX_F32, 0};
    s.m_VertexFormat[3] = {GX_VA_NULL, (GXCompCnt)0, (GXCompType)0, 0};

    if (s.m_SubSurface.m_pDisplayList == nullptr)
    {
        s.m_DisplayListCapacity = ParticleDisplayListSize(vertices) + 1u;
        s.m_SubSurface.m_pDisplayList = VXmalloc(s.m_DisplayListCapacity, __FILE__, __LINE__);
        if (s.m_SubSurface.m_pDisplayList != nullptr)
            memset(s.m_SubSurface.m_pDisplayList, 0, s.m_DisplayListCapacity);
        s.m_ListIndexed = 0;
        s.m_ListDirtyEnd = 0;
    }
    return s.m_SubSurface.m_pDisplayList != nullptr ? 1 : 0;
}

void ParticleSystem2DRenderer::SetParticleCount(int particleCount)
{
    VX_ASSERT(particleCount >= 0, "Particle Count must be greater or equal to 0");
    VX_ASSERT(particleCount <= m_MaxVertexCount / 4, "Particle Count must less than %d", m_MaxVertexCount / 4);
    // Kept within the buffers whatever the caller asked.
    if (particleCount < 0)
        particleCount = 0;
    // Before Create the limit is 0, so any count becomes 0 and nothing is drawn.
    if (particleCount > m_MaxVertexCount / 4)
        particleCount = m_MaxVertexCount / 4;
    m_ParticleSystem2DSurface.m_VertexCount = (uint16_t)(4 * particleCount);
}

void ParticleSystem2DRenderer::UpdateParticles(int particleCount, Particle** pParticles, Matrix* pCameraMatrix,
                                               Vector& bbCenter, Vector& bbExtents)
{
    SetParticleCount(particleCount);
    ParticleSystem2DSurface& s = m_ParticleSystem2DSurface;
    // Taken from the count as stored, not from the argument, so the loop stays within the buffers
    // after clamping.
    const int                n = s.m_VertexCount / 4;
    if (s.m_pPosVertices == nullptr)
        return;
    Vector cameraRight, cameraUp;
    pCameraMatrix->GetRight(&cameraRight);
    pCameraMatrix->GetUp(&cameraUp);
    const float Rx = cameraRight.vector.x, Ry = cameraRight.vector.y, Rz = cameraRight.vector.z;
    const float Ux = cameraUp.vector.x, Uy = cameraUp.vector.y, Uz = cameraUp.vector.z;
    for (int i = 0; i < n; ++i)
    {
        // The pool's entries are scattered once particles have died out of order.
        if (i + kRendererPrefetchAhead < n)
        {
            __builtin_prefetch(pParticles[i + kRendererPrefetchAhead], 0);
            __builtin_prefetch((const char*)pParticles[i + kRendererPrefetchAhead] + sizeof(Particle2D) - 1, 0);
        }
        // The cast is unchecked: the caller must pass particles that really are Particle2D.
        const Particle2D* p = static_cast<const Particle2D*>(pParticles[i]);
        // A turn about the camera's look: the quad's right axis is cos·R + sin·U, its up −sin·R + cos·U.
        float sine, cosine;
        Math::SinCos(p->m_RotationAngle, &sine, &cosine);
        const float X = p->m_SizeX, Y = p->m_SizeY;
        const float rx = (cosine * Rx + sine * Ux) * X, ry = (cosine * Ry + sine * Uy) * X, rz = (cosine * Rz + sine * Uz) * X;
        const float ux = (cosine * Ux - sine * Rx) * Y, uy = (cosine * Uy - sine * Ry) * Y, uz = (cosine * Uz - sine * Rz) * Y;
        const float px = p->m_WorldPos.vector.x, py = p->m_WorldPos.vector.y, pz = p->m_WorldPos.vector.z;
        Vector* v = &s.m_pPosVertices[4 * i];
        // Corners run upper left, upper right, lower right, lower left. Each lies a full size from
        // the centre, so the quad is twice m_SizeX wide: with no turn, unit axes and both sizes 1,
        // they are (-1,1), (1,1), (1,-1), (-1,-1) around the particle.
        v[0] = ParticleGPUVertex(px + ux - rx, py + uy - ry, pz + uz - rz);
        v[1] = ParticleGPUVertex(px + ux + rx, py + uy + ry, pz + uz + rz);
        v[2] = ParticleGPUVertex(px - ux + rx, py - uy + ry, pz - uz + rz);
        v[3] = ParticleGPUVertex(px - ux - rx, py - uy - ry, pz - uz - rz);
        float*      uv = &s.m_pUVs[8 * i];
        const float u0 = ParticleGPUFloat(p->m_U0), v0 = ParticleGPUFloat(p->m_V0);
        const float u1 = ParticleGPUFloat(p->m_U1), v1 = ParticleGPUFloat(p->m_V1);
        uv[0] = u0, uv[1] = v0;
        uv[2] = u1, uv[3] = v0;
        uv[4] = u1, uv[5] = v1;
        uv[6] = u0, uv[7] = v1;
        // Single bytes have no byte order, so colours need no swap.
        s.m_pColors[i] = GXColor{ChannelToByte(p->m_Color.vector.x), ChannelToByte(p->m_Color.vector.y),
                                 ChannelToByte(p->m_Color.vector.z), ChannelToByte(p->m_Color.constant)};
    }
    // Has to come before the cache writes, since it fills the list and sets the size that the
    // first of them uses.
    s.InitializeSubSurface(bbCenter, bbExtents);
    DCStoreRange(s.m_SubSurface.m_pDisplayList, s.m_SubSurface.m_DisplayListSize);
    // 64 bytes are four 16-byte positions, and the 32 below are four 8-byte texture coordinate
    // pairs.
    DCStoreRange(s.m_pPosVertices, (uint32_t)n * 64u);
    DCStoreRange(s.m_pUVs, (uint32_t)n * 32u);
    DCStoreRange(s.m_pColors, (uint32_t)n * 4u);
    m_BoundingCenter = bbCenter;
    WiiVertexManager::Instance()->NeedsPPCSync();
}

void ParticleSystem2DRenderer::Render()
{
    ParticleSystem2DSurface& s = m_ParticleSystem2DSurface;
    if (s.m_VertexCount == 0)
        return;
    DCFlushRange(s.m_pPosVertices, s.m_VertexCount * 16u);
    DCFlushRange(s.m_pUVs, s.m_VertexCount * 8u);
    WiiVertexManager::Instance()->NeedsPPCSync();
    // The type is checked first because the cast to MaterialAsset below relies on it.
    if (m_pMaterialAssetHandle == nullptr || m_pMaterialAssetHandle->GetType() != MaterialAsset::Type.Id)
        return;
    MaterialAsset* pMaterial = static_cast<MaterialAsset*>(m_pMaterialAssetHandle->GetAssetPointer());
    // A material that is not fully loaded skips this draw; the buffers stay as they are for a
    // later one.
    if (pMaterial == nullptr || !pMaterial->HasAllDependencies())
        return;
    Matrix world = Math::IdentityMatrix;
    world.SetTranslation(m_BoundingCenter);
    pMaterial->SetMatrices(&world);
    pMaterial->SetStates(nullptr, m_pMaterialAssetHandle);
    pMaterial->SetLights(m_pLightContainer, &Math::IdentityMatrix);
    pMaterial->Draw(&s, 1);
}
} // namespace Effects
