/*
 * Loads one surface of a model file into the vertex arrays, draw commands and bone lists that the
 * Wii's GX hardware reads, and computes the matrices that skin it. Load reads the blocks in file
 * order, converts the big-endian values and ends by walking each sub-surface's draw commands
 * against the arrays. The getters then hand out pointers into the surface's own memory, and
 * ComputeGpuMatrices fills a skin from its bone list. Those pointers last until Unload, which also
 * cleans up after a Load that failed halfway.
 */
#include "Engine/Render/ModelSurface.h"

#include "Engine/Core/Debug.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Memory/Heap.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Render/GpuSurfaceSkin.h"
#include "Engine/Render/ModelFileReader.h"
#include "Engine/Render/WiiVertexManager.h"
#include "Host/WiiSDK/OS.h"

#include <string.h>

namespace
{
// Stands for an array the surface does not have: the null attribute and zero for all numbers. A
// zero bufferSize is what the code below tests for absence.
const ShaderSurface::VertexDesc kAbsent = {0, GX_VA_NULL, GX_NONE, 0, 0, 0};

// Bytes of one number in a position, normal or texture coordinate. Zero marks an unknown type and
// makes the product in DirectBytes zero, which the callers refuse.
uint32_t ComponentBytes(uint32_t compType)
{
    switch (compType)
    {
    case GX_U8:
    case GX_S8: return 1;
    case GX_U16:
    case GX_S16: return 2;
    case GX_F32: return 4;
    default: return 0;
    }
}

// Bytes one directly sent value of the attribute takes in the vertex stream; 0 for a format GX
// does not define.
uint32_t DirectBytes(uint32_t attr, const GXVtxAttrFmtList* pFormat)
{
    // Matrix indices come first in GX's attribute order, take one byte each and have no format
    // entry, so this test must precede the null check.
    if (attr <= GX_VA_TEX7MTXIDX)
        return 1;
    if (pFormat == nullptr)
        return 0;
    // Colours need their own branch because their format constants share values with the number
    // types: GX_RGBA6 equals GX_F32, yet a colour in that format takes 3 bytes, not 4.
    if (attr == GX_VA_CLR0 || attr == GX_VA_CLR1)
    {
        static const uint32_t kColourBytes[] = {2, 3, 4, 2, 3, 4};
        return (uint32_t)pFormat->compType < 6 ? kColourBytes[pFormat->compType] : 0;
    }
    // Components times bytes per component: an XYZ position in GX_S16 takes 3 * 2 = 6 bytes.
    // Normals that are not plain XYZ carry normal, binormal and tangent, hence 9.
    uint32_t components;
    if (attr == GX_VA_POS)
        components = pFormat->cnt == GX_POS_XY ? 2 : pFormat->cnt == GX_POS_XYZ ? 3 : 0;
    else if (attr == GX_VA_NRM || attr == GX_VA_NBT)
        components = pFormat->cnt == GX_NRM_XYZ ? 3 : 9;
    else
        components = pFormat->cnt == GX_TEX_S ? 1 : pFormat->cnt == GX_TEX_ST ? 2 : 0;
    return components * ComponentBytes((uint32_t)pFormat->compType);
}

// Takes the address of the pointer so it can be cleared too, which makes a second call harmless.
void FreeBlock(uint8_t** ppBlock)
{
    if (*ppBlock != nullptr)
        VXfree(*ppBlock);
    *ppBlock = nullptr;
}

} // namespace

ModelSurface::ModelSurface()
    : m_Center(0.0f, 0.0f, 0.0f), m_Half(0.0f, 0.0f, 0.0f), m_Radius(0.0f), m_pSubSurfaces(nullptr),
      m_pGpuBones(nullptr), m_pDisplayListBlock(nullptr), m_NumSubSurfaces(0), m_NumGpuBones(0),
      m_pSearchHierarchy(nullptr), m_PositionDesc(kAbsent), m_NBTDesc(kAbsent), m_UV0Desc(kAbsent),
      m_UV1Desc(kAbsent), m_Color0Desc(kAbsent), m_Color1Desc(kAbsent), m_pVertexDesc(nullptr),
      m_pVertexFormat(nullptr), m_VertexDescSize(0), m_VertexFormatSize(0), m_pNBTs(nullptr), m_pColors(nullptr),
      m_pPositions(nullptr), m_pUV0s(nullptr), m_pUV1s(nullptr)
{
}

ModelSurface::~ModelSurface()
{
    // Needed for a surface whose Load failed as well, since Load leaves its partial blocks in the
    // members.
    Unload();
}

void ModelSurface::GetPositions(const VertexDesc** ppDesc, const void** ppData) const
{
    *ppDesc = &m_PositionDesc;
    *ppData = m_pPositions;
}

void ModelSurface::GetNormals(const VertexDesc** ppDesc, const void** ppData) const
{
    *ppDesc = &m_NBTDesc;
    *ppData = m_pNBTs;
}

void ModelSurface::GetUV0s(const VertexDesc** ppDesc, const void** ppData) const
{
    *ppDesc = &m_UV0Desc;
    *ppData = m_pUV0s;
}

// A surface without a second UV array hands out the first array's data, but still with the second
// array's descriptor.
void ModelSurface::GetUV1s(const VertexDesc** ppDesc, const void** ppData) const
{
    *ppDesc = &m_UV1Desc;
    *ppData = m_pUV1s != nullptr ? m_pUV1s : m_pUV0s;
}

void ModelSurface::GetColor0(const VertexDesc** ppDesc, const void** ppData) const
{
    *ppDesc = &m_Color0Desc;
    *ppData = m_pColors;
}

// Both colour channels share one array; only the descriptors differ.
void ModelSurface::GetColor1(const VertexDesc** ppDesc, const void** ppData) const
{
    *ppDesc = &m_Color1Desc;
    *ppData = m_pColors;
}

// Hands out pointers to members, so another Load changes what they show.
float ModelSurface::GetBoundingBox(const Vector** ppCenter, const Vector** ppHalf) const
{
    *ppCenter = &m_Center;
    *ppHalf = &m_Half;
    return m_Radius;
}

// For a skeleton without scale to undo: the identity leaves the normals with the same matrix as
// the positions.
void ModelSurface::ComputeGpuMatrices(GpuSurfaceSkin* pSkin, const Matrix* pGlobalMatrices) const
{
    Matrix identity;
    identity.SetIdentity();
    ComputeGpuMatrices(pSkin, identity, pGlobalMatrices);
}

// Computes a position and a normal matrix for each GPU bone by adding up to four global matrices.
// No weight is applied here, so the global matrices must come in already weighted.
void ModelSurface::ComputeGpuMatrices(GpuSurfaceSkin* pSkin, const Matrix& normalScaleMatrix,
                                      const Matrix* pGlobalMatrices) const
{
    // The skin was sized for the asset it was made from; a reloaded asset may have more bones.
    uint16_t count = m_NumGpuBones < pSkin->numGpuBones ? m_NumGpuBones : (uint16_t)pSkin->numGpuBones;
    memset((void*)pSkin->pGpuPosMatrices, 0, count * sizeof(Matrix));
    memset(pSkin->pGpuNrmMatrices, 0, count * sizeof(float[3][3]));
    for (uint16_t i = 0; i < count; ++i)
    {
        const GpuBone& bone = m_pGpuBones[i];
        // The first index is used without a test; Load refuses a bone that starts with -1. The
        // others are added until the first -1.
        Matrix sum = pGlobalMatrices[bone.index[0]];
        for (int k = 1; k < 4 && bone.index[k] != -1; ++k)
        {
            const Matrix& add = pGlobalMatrices[bone.index[k]];
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 4; ++c)
                    sum.matrix[r][c] += add.matrix[r][c];
        }
        pSkin->pGpuPosMatrices[i] = sum;
        // Normals go through the scale matrix first and keep the upper 3x3 part, as translation
        // must not move a direction.
        Matrix normal;
        Math::Multiply(&normal, sum, normalScaleMatrix);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                pSkin->pGpuNrmMatrices[i][r][c] = normal.matrix[r][c];
    }
    // GX reads main memory, not the CPU's data cache. Without this write-back it could draw with
    // matrices from an earlier frame.
    DCStoreRange(pSkin->pGpuPosMatrices, count * (uint32_t)sizeof(Matrix));
    DCStoreRange(pSkin->pGpuNrmMatrices, count * (uint32_t)sizeof(float[3][3]));
    WiiVertexManager::Instance()->NeedsPPCSync();
}

// Returns 1 when the whole surface was read and accepted. On 0 the members may be partly filled
// and need Unload. It overwrites pointers without freeing them, so the surface must be empty at
// the start. The reads must keep the file's order, as the reader goes only forward.
int ModelSurface::Load(ModelFileReader* pReader, const SurfaceDesc* pDesc, uint32_t numGlobalGpuBones,
                       const char* pModelName)
{
    // Each array must match the attribute slot it is bound to; the display list check reads the
    // element counts from them.
    struct Slot
    {
        const VertexDesc* pDesc;
        uint32_t          attrA, attrB;
        int               required;
    };
    // Positions are the one required array. Normals may come alone or as normal, binormal and
    // tangent, so that slot accepts two attributes.
    const Slot slots[] = {{&pDesc->positionDesc, GX_VA_POS, GX_VA_POS, 1}, {&pDesc->nbtDesc, GX_VA_NRM, GX_VA_NBT, 0},
                          {&pDesc->color0Desc, GX_VA_CLR0, GX_VA_CLR0, 0}, {&pDesc->color1Desc, GX_VA_CLR1, GX_VA_CLR1, 0},
                          {&pDesc->uv0Desc, GX_VA_TEX0, GX_VA_TEX0, 0},   {&pDesc->uv1Desc, GX_VA_TEX1, GX_VA_TEX1, 0}};
    for (const Slot& slot : slots)
    {
        const VertexDesc& d = *slot.pDesc;
        // An absent array is judged by the required flag alone. A present one needs the right
        // attribute, a nonzero stride, which ValidateDisplayList divides by, and an index size no
        // greater than GX_INDEX16.
        if (d.bufferSize == 0 ? slot.required : (d.attr != slot.attrA && d.attr != slot.attrB) || d.stride == 0 || d.indexSize > GX_INDEX16)
        {
            StatusPrintf(SU_Engine, SI_Error, "Model %s: vertex array for attribute %u has size %u, stride %u, index size %u\n",
                         pModelName, d.attr, d.bufferSize, (unsigned int)d.stride, (unsigned int)d.indexSize);
            return 0;
        }
    }
    // Both lists must hold whole entries and at least one, the terminator. For an empty list, the
    // later test for the last entry would never run.
    if (pDesc->numSubSurfaces == 0 || pDesc->vertexDescSize % VERTEX_DESC_ENTRY_SIZE != 0 ||
        pDesc->vertexFormatSize % VERTEX_FORMAT_ENTRY_SIZE != 0 || pDesc->vertexDescSize == 0 ||
        pDesc->vertexFormatSize == 0)
    {
        StatusPrintf(SU_Engine, SI_Error, "Model %s: a surface has %u sub-surfaces and vertex lists of %u and %u bytes\n",
                     pModelName, (unsigned int)pDesc->numSubSurfaces, (unsigned int)pDesc->vertexDescSize,
                     (unsigned int)pDesc->vertexFormatSize);
        return 0;
    }

    AllocationScope scope(MemoryManager::Instance()->GetCurrentHeap()->GetHeapID(), "ModelSurface");
    m_PositionDesc = pDesc->positionDesc;
    m_NBTDesc = pDesc->nbtDesc;
    m_Color0Desc = pDesc->color0Desc;
    m_Color1Desc = pDesc->color1Desc;
    m_UV0Desc = pDesc->uv0Desc;
    m_UV1Desc = pDesc->uv1Desc;

    // The arrays follow each other in the file: positions, normals, colours, first UVs, second
    // UVs. ReadBlock returns a small block even for size 0, so m_pColors and m_pUV0s are set
    // although their arrays may be empty.
    m_pPositions = pReader->ReadBlock(m_PositionDesc.bufferSize);
    if (m_NBTDesc.bufferSize != 0)
        m_pNBTs = pReader->ReadBlock(m_NBTDesc.bufferSize);
    // One block serves both colour channels, with its size taken from the first.
    m_pColors = pReader->ReadBlock(m_Color0Desc.bufferSize);
    m_pUV0s = pReader->ReadBlock(m_UV0Desc.bufferSize);
    if (m_UV1Desc.bufferSize != 0)
        m_pUV1s = pReader->ReadBlock(m_UV1Desc.bufferSize);
    // One test is enough for all the reads above, because the reader stays failed after the first
    // error.
    if (pReader->Failed())
        return 0;
    VX_ASSERT(((uintptr_t)m_pPositions % 32) == 0, "positions must be allocated on a 32 byte boundary");
    // Writes the arrays from the data cache to main memory, where GX fetches indexed vertices.
    DCStoreRange(m_pPositions, m_PositionDesc.bufferSize);
    DCStoreRange(m_pColors, m_Color0Desc.bufferSize);
    DCStoreRange(m_pUV0s, m_UV0Desc.bufferSize);
    if (m_pNBTs != nullptr)
        DCStoreRange(m_pNBTs, m_NBTDesc.bufferSize);
    if (m_pUV1s != nullptr)
        DCStoreRange(m_pUV1s, m_UV1Desc.bufferSize);

    m_Center = Vector(pDesc->boundingBoxCenter[0], pDesc->boundingBoxCenter[1], pDesc->boundingBoxCenter[2]);
    m_Half = Vector(pDesc->boundingBoxExtents[0], pDesc->boundingBoxExtents[1], pDesc->boundingBoxExtents[2]);
    // The radius is the length of the half extents, so the sphere reaches the corners of the box:
    // half extents of 3, 4 and 12 give 13.
    m_Radius = Math::Magnitude(m_Half);
    m_NumGpuBones = pDesc->numGpuBones;

    // Sub-surface records, then their group sizes.
    uint32_t descBytes = (uint32_t)pDesc->numSubSurfaces * SUB_SURFACE_DESC_SIZE;
    uint8_t* pRaw = pReader->ReadBlock(descBytes);
    if (pRaw == nullptr)
        return 0;
    // Pointer and count are set together, so that Unload walks the right number of records if a
    // later step fails.
    m_pSubSurfaces = new SubSurface[pDesc->numSubSurfaces];
    m_NumSubSurfaces = pDesc->numSubSurfaces;
    uint32_t totalDisplayList = 0;
    uint32_t bonesUsed = 0;
    int valid = 1;
    for (uint16_t i = 0; i < m_NumSubSurfaces; ++i)
    {
        const uint8_t* p = pRaw + i * SUB_SURFACE_DESC_SIZE;
        SubSurface& sub = m_pSubSurfaces[i];
        sub.m_Center.Set(ModelFileReader::F32(p), ModelFileReader::F32(p + 4), ModelFileReader::F32(p + 8),
                         ModelFileReader::F32(p + 12));
        sub.m_Extents.Set(ModelFileReader::F32(p + 16), ModelFileReader::F32(p + 20), ModelFileReader::F32(p + 24),
                          ModelFileReader::F32(p + 28));
        sub.m_DisplayListSize = ModelFileReader::U32(p + 32);
        sub.m_NumGroups = ModelFileReader::U16(p + 36);
        sub.m_NumGpuBones = p[38];
        // Lists start on 32-byte boundaries inside one block; skinned sub-surfaces take their GPU
        // bones in order and load at most ten.
        if (sub.m_DisplayListSize % 32 != 0 || sub.m_DisplayListSize > 0x7FFFFFFFu - totalDisplayList ||
            sub.m_NumGpuBones > MAX_GPU_BONES_PER_SUB_SURFACE || (m_NumGpuBones == 0) != (sub.m_NumGpuBones == 0))
            valid = 0;
        // After the first bad record nothing more is added, which keeps the subtraction above from
        // going below zero.
        totalDisplayList += valid ? sub.m_DisplayListSize : 0;
        bonesUsed += sub.m_NumGpuBones;
    }
    VXfree(pRaw);
    // The sub-surfaces share out the surface's GPU bones without gaps: a surface of 14 bones may
    // be split into 10 and 4, but 10 and 3 is refused.
    if (!valid || bonesUsed != m_NumGpuBones)
    {
        StatusPrintf(SU_Engine, SI_Error,
                     "Model %s: sub-surface display lists or GPU bone counts do not fit the surface (%u bones, %u used)\n",
                     pModelName, (unsigned int)m_NumGpuBones, bonesUsed);
        return 0;
    }
    // Group sizes come after all the records, one list per sub-surface. A group is one draw
    // command, and its size counts the command's header and vertices.
    for (uint16_t i = 0; i < m_NumSubSurfaces; ++i)
    {
        SubSurface& sub = m_pSubSurfaces[i];
        uint32_t bytes = (uint32_t)sub.m_NumGroups * 4;
        uint8_t* pSizes = pReader->ReadBlock(bytes);
        if (pSizes == nullptr)
            return 0;
        sub.m_pGroups = static_cast<ShaderSubSurface::Group*>(VXmalloc(bytes == 0 ? 4 : bytes, __FILE__, __LINE__));
        uint32_t sum = 0;
        for (uint16_t g = 0; g < sub.m_NumGroups; ++g)
        {
            sub.m_pGroups[g].m_DisplayListSize = ModelFileReader::U32(pSizes + 4 * g);
            sum += sub.m_pGroups[g].m_DisplayListSize;
            // Three bytes are the smallest command: one for the opcode and two for the vertex
            // count.
            if (sub.m_pGroups[g].m_DisplayListSize < 3 || sum > sub.m_DisplayListSize)
                valid = 0;
        }
        VXfree(pSizes);
        if (!valid)
        {
            StatusPrintf(SU_Engine, SI_Error, "Model %s: the draw commands of sub-surface %u run past its display list\n",
                         pModelName, (unsigned int)i);
            return 0;
        }
    }

    // All the display lists live in this one block. The sub-surfaces only point into it, so it
    // alone is freed.
    m_pDisplayListBlock = pReader->ReadBlock(totalDisplayList);
    if (m_pDisplayListBlock == nullptr)
        return 0;
    VX_ASSERT(((uintptr_t)m_pDisplayListBlock % 32) == 0, "display list must be allocated on a 32 byte boundary");
    DCStoreRange(m_pDisplayListBlock, totalDisplayList);
    uint32_t offset = 0;
    for (uint16_t i = 0; i < m_NumSubSurfaces; ++i)
    {
        // Lists of 64, 96 and 32 bytes start at 0, 64 and 160. As the sizes are multiples of 32
        // and the block is aligned, each start is aligned too, as GX requires.
        m_pSubSurfaces[i].m_pDisplayList = m_pDisplayListBlock + offset;
        offset += m_pSubSurfaces[i].m_DisplayListSize;
    }

    if (m_NumGpuBones != 0)
    {
        uint8_t* pBones = pReader->ReadBlock((uint32_t)m_NumGpuBones * GPU_BONE_SIZE);
        if (pBones == nullptr)
            return 0;
        m_pGpuBones = static_cast<GpuBone*>(VXmalloc(m_NumGpuBones * sizeof(GpuBone), __FILE__, __LINE__));
        for (uint16_t i = 0; i < m_NumGpuBones; ++i)
        {
            // Normalizes the four indices: 5, -1, 7, 9 from the file is kept as 5, -1, -1, -1.
            // Indices before the end mark must be below numGlobalGpuBones, because
            // ComputeGpuMatrices uses them on the global matrices without a check.
            GpuBone& bone = m_pGpuBones[i];
            int ended = 0;
            for (int k = 0; k < 4; ++k)
            {
                bone.index[k] = ModelFileReader::S16(pBones + GPU_BONE_SIZE * i + 2 * k);
                // Indices after the first -1 are never read; the ones before name global bones.
                ended |= bone.index[k] == -1;
                if (!ended && (bone.index[k] < 0 || (uint32_t)bone.index[k] >= numGlobalGpuBones))
                    valid = 0;
                if (ended)
                    bone.index[k] = -1;
            }
            // A bone needs at least one matrix, since the sum in ComputeGpuMatrices starts from
            // the first index.
            if (bone.index[0] == -1)
                valid = 0;
        }
        VXfree(pBones);
        if (!valid)
        {
            StatusPrintf(SU_Engine, SI_Error, "Model %s: a GPU bone names a weighted bone outside the %u of the model\n",
                         pModelName, numGlobalGpuBones);
            return 0;
        }
        DCStoreRange(m_pGpuBones, m_NumGpuBones * (uint32_t)sizeof(GpuBone));
    }

    // The two GX lists: big-endian entries turned into the SDK's structures, each ended by the null
    // attribute, every value one GX defines.
    uint8_t* pDescRaw = pReader->ReadBlock(pDesc->vertexDescSize);
    if (pDescRaw == nullptr)
        return 0;
    // The count includes the terminator. The stored sizes are recomputed from the SDK's
    // structures, which need not be as large as the file's entries.
    uint32_t numDesc = pDesc->vertexDescSize / VERTEX_DESC_ENTRY_SIZE;
    m_pVertexDesc = static_cast<GXVtxDescList*>(VXmalloc(numDesc * sizeof(GXVtxDescList), __FILE__, __LINE__));
    m_VertexDescSize = numDesc * (uint32_t)sizeof(GXVtxDescList);
    for (uint32_t i = 0; i < numDesc; ++i)
    {
        uint32_t attr = ModelFileReader::U32(pDescRaw + 8 * i);
        uint32_t type = ModelFileReader::U32(pDescRaw + 8 * i + 4);
        int last = i + 1 == numDesc;
        // The last entry must be the terminator, and an earlier one is refused too, as GX_VA_NULL
        // lies above GX_VA_MAX_ATTR. A list cut short would make GX ignore attributes that the
        // vertex data still contains.
        if (last ? attr != GX_VA_NULL : (attr >= GX_VA_MAX_ATTR || type > GX_INDEX16))
            valid = 0;
        // After an error the rest is filled with null attributes, so no unchecked number is cast
        // to a GX enum.
        m_pVertexDesc[i].attr = valid ? (GXAttr)attr : GX_VA_NULL;
        m_pVertexDesc[i].type = valid ? (GXAttrType)type : GX_NONE;
    }
    VXfree(pDescRaw);
    uint8_t* pFormatRaw = pReader->ReadBlock(pDesc->vertexFormatSize);
    // The descriptor result is tested together with this read, so both failures share one message
    // and the block is freed if it exists.
    if (pFormatRaw == nullptr || !valid)
    {
        if (pFormatRaw != nullptr)
            VXfree(pFormatRaw);
        StatusPrintf(SU_Engine, SI_Error, "Model %s: the vertex descriptor list is not one GX can use\n", pModelName);
        return 0;
    }
    uint32_t numFormat = pDesc->vertexFormatSize / VERTEX_FORMAT_ENTRY_SIZE;
    m_pVertexFormat = static_cast<GXVtxAttrFmtList*>(VXmalloc(numFormat * sizeof(GXVtxAttrFmtList), __FILE__, __LINE__));
    m_VertexFormatSize = numFormat * (uint32_t)sizeof(GXVtxAttrFmtList);
    for (uint32_t i = 0; i < numFormat; ++i)
    {
        const uint8_t* p = pFormatRaw + 16 * i;
        uint32_t attr = ModelFileReader::U32(p);
        uint32_t cnt = ModelFileReader::U32(p + 4);
        uint32_t compType = ModelFileReader::U32(p + 8);
        int last = i + 1 == numFormat;
        // Formats start at positions, because matrix indices have none. The fraction bits must fit
        // GX's five-bit field, hence 31 at most.
        if (last ? attr != GX_VA_NULL : (attr < GX_VA_POS || attr >= GX_VA_MAX_ATTR || cnt > 2 || compType > GX_RGBA8 || p[12] > 31))
            valid = 0;
        m_pVertexFormat[i].attr = valid ? (GXAttr)attr : GX_VA_NULL;
        m_pVertexFormat[i].cnt = (GXCompCnt)(valid ? cnt : 0);
        m_pVertexFormat[i].compType = (GXCompType)(valid ? compType : 0);
        m_pVertexFormat[i].frac = valid ? p[12] : 0;
    }
    VXfree(pFormatRaw);
    if (!valid)
    {
        StatusPrintf(SU_Engine, SI_Error, "Model %s: the vertex format list is not one GX can use\n", pModelName);
        return 0;
    }

    // Comes last, since the check needs the arrays' sizes, both lists, the groups and the display
    // lists all in place.
    for (uint16_t i = 0; i < m_NumSubSurfaces; ++i)
        if (!ValidateDisplayList(m_pSubSurfaces[i], pModelName))
            return 0;
    return 1;
}

// Works out how one vertex is laid out in the stream, then walks the vertices of each draw command
// with that layout. Returns 0 at the first thing it refuses, and not each of these is logged.
int ModelSurface::ValidateDisplayList(const SubSurface& sub, const char* pModelName) const
{
    // Per attribute of the descriptor: its stream bytes and, when indexed, how many elements its
    // array holds.
    struct Entry
    {
        uint32_t attr, type, bytes, count;
    };
    Entry entries[GX_VA_MAX_ATTR];
    uint32_t numEntries = 0;
    uint32_t vertexBytes = 0;
    // The i + 1 leaves out the terminator; the format loop below does the same. Entries keep the
    // descriptor's order, which the walk uses as the order of the vertex bytes.
    for (uint32_t i = 0; i + 1 < m_VertexDescSize / sizeof(GXVtxDescList); ++i)
    {
        const GXVtxDescList& d = m_pVertexDesc[i];
        // An attribute set to GX_NONE has no bytes in the stream.
        if (d.type == GX_NONE)
            continue;
        // The descriptor list may repeat attributes, so its length alone does not keep the entries
        // within the array.
        if (numEntries == GX_VA_MAX_ATTR)
            return 0;
        Entry& e = entries[numEntries++];
        e.attr = d.attr;
        e.type = d.type;
        e.count = 0;
        const GXVtxAttrFmtList* pFormat = nullptr;
        // When several formats name the attribute, the last one is used.
        for (uint32_t f = 0; f + 1 < m_VertexFormatSize / sizeof(GXVtxAttrFmtList); ++f)
            if (m_pVertexFormat[f].attr == d.attr)
                pFormat = &m_pVertexFormat[f];
        const VertexDesc* pArray = nullptr;
        // The choices must match the data the getters hand out: both colours use the first colour
        // array, and the second UVs fall back to the first.
        switch (d.attr)
        {
        case GX_VA_POS: pArray = &m_PositionDesc; break;
        case GX_VA_NRM:
        case GX_VA_NBT: pArray = &m_NBTDesc; break;
        case GX_VA_CLR0:
        case GX_VA_CLR1: pArray = &m_Color0Desc; break;
        case GX_VA_TEX0: pArray = &m_UV0Desc; break;
        case GX_VA_TEX1: pArray = m_UV1Desc.bufferSize != 0 ? &m_UV1Desc : &m_UV0Desc; break;
        default: break;
        }
        if (d.type == GX_DIRECT)
        {
            e.bytes = DirectBytes(d.attr, pFormat);
            if (e.bytes == 0)
                return 0;
        }
        else
        {
            // Only arrays this surface binds can be indexed, and an element must fit its stride.
            uint32_t element = DirectBytes(d.attr, pFormat);
            // A matrix index is always sent directly, so an indexed one is refused. An element
            // larger than its stride would overlap the next.
            if (d.attr <= GX_VA_TEX7MTXIDX || pArray == nullptr || pArray->bufferSize == 0 || element == 0 ||
                element > pArray->stride)
            {
                StatusPrintf(SU_Engine, SI_Error, "Model %s: attribute %u is indexed without an array it fits\n",
                             pModelName, (unsigned int)d.attr);
                return 0;
            }
            e.bytes = d.type == GX_INDEX8 ? 1 : 2;
            // The last element needs its own bytes but not a full stride. With 60 bytes, stride 16
            // and elements of 12, the count is 48 / 16 + 1 = 4, and the last one runs from 48 to
            // 60.
            e.count = (pArray->bufferSize - element) / pArray->stride + 1;
            if (pArray->bufferSize < element)
                e.count = 0;
        }
        vertexBytes += e.bytes;
    }
    // A vertex without bytes would let a command claim any number of vertices without data behind
    // them.
    if (vertexBytes == 0)
        return 0;

    const uint8_t* pList = static_cast<const uint8_t*>(sub.m_pDisplayList);
    uint32_t offset = 0;
    for (uint16_t g = 0; g < sub.m_NumGroups; ++g)
    {
        const uint8_t* p = pList + offset;
        uint32_t size = sub.m_pGroups[g].m_DisplayListSize;
        // The low three bits of a draw opcode select the vertex format, so they are masked off:
        // 0x91 is still GX_TRIANGLES, 0x90.
        uint32_t opcode = p[0] & 0xF8;
        uint32_t numVertices = ModelFileReader::U16(p + 1);
        // 0x88 lies between GX_QUADS and GX_TRIANGLES and is no primitive. A command with 10
        // vertices of 5 bytes needs 3 + 50 = 53 bytes, and its group must be at least that large.
        if (opcode < GX_QUADS || opcode > GX_POINTS || opcode == 0x88 || 3 + (uint64_t)numVertices * vertexBytes > size)
        {
            StatusPrintf(SU_Engine, SI_Error, "Model %s: draw command %u of a display list is not one GX can run\n",
                         pModelName, (unsigned int)g);
            return 0;
        }
        const uint8_t* v = p + 3;
        for (uint32_t n = 0; n < numVertices; ++n)
            for (uint32_t a = 0; a < numEntries; ++a)
            {
                const Entry& e = entries[a];
                // Indices and matrix numbers take one or two bytes. Wider direct values are
                // skipped over and count as 0, because none of the checks below looks at them.
                uint32_t value = e.bytes == 1 ? v[0] : e.bytes == 2 ? ModelFileReader::U16(v) : 0;
                // Matrix indices must name a slot the sub-surface loads: 3k for its k-th GPU bone.
                const uint32_t slots = sub.m_NumGpuBones != 0 ? (uint32_t)sub.m_NumGpuBones : 1u;
                // A position matrix fills three rows of GX matrix memory, so slots are numbered in
                // threes. With 3 bones the values 0, 3 and 6 pass; without skinning just 0 does.
                if (e.attr == GX_VA_PNMTXIDX && e.type == GX_DIRECT && (value % 3 != 0 || value / 3 >= slots))
                    return 0;
                // Texture matrix indices name the slot's texture matrix, or the identity.
                if (e.attr >= GX_VA_TEX0MTXIDX && e.attr <= GX_VA_TEX7MTXIDX && e.type == GX_DIRECT && value != GX_IDENTITY &&
                    (value < GX_TEXMTX0 || (value - GX_TEXMTX0) % 3 != 0 || (value - GX_TEXMTX0) / 3 >= slots))
                    return 0;
                // Indices count from 0, so an array of 4 elements accepts 0 to 3, and one with a
                // count of 0 accepts none.
                if (e.type != GX_DIRECT && value >= e.count)
                {
                    StatusPrintf(SU_Engine, SI_Error, "Model %s: a vertex indexes element %u of an array of %u\n",
                                 pModelName, value, e.count);
                    return 0;
                }
                v += e.bytes;
            }
        // Moves on by the group's stated size, not by the bytes walked, so a group may be longer
        // than its vertices.
        offset += size;
    }
    return 1;
}

// Frees everything Load allocated, at whatever point it stopped, and may be called repeatedly.
// Descriptors and bounds keep their last values until the next Load.
void ModelSurface::Unload()
{
    if (m_pSubSurfaces != nullptr)
    {
        // The group lists go first, as their pointers are lost with the array. A Load that failed
        // early has not set all of them, so a new SubSurface must start with a null m_pGroups.
        for (uint16_t i = 0; i < m_NumSubSurfaces; ++i)
            if (m_pSubSurfaces[i].m_pGroups != nullptr)
                VXfree(m_pSubSurfaces[i].m_pGroups);
        delete[] m_pSubSurfaces;
    }
    m_pSubSurfaces = nullptr;
    m_NumSubSurfaces = 0;
    // Frees the memory behind the m_pDisplayList pointers of all the sub-surfaces, which are
    // already gone at this point.
    FreeBlock(&m_pDisplayListBlock);
    if (m_pGpuBones != nullptr)
        VXfree(m_pGpuBones);
    m_pGpuBones = nullptr;
    m_NumGpuBones = 0;
    if (m_pVertexDesc != nullptr)
        VXfree(m_pVertexDesc);
    if (m_pVertexFormat != nullptr)
        VXfree(m_pVertexFormat);
    m_pVertexDesc = nullptr;
    m_pVertexFormat = nullptr;
    // The sizes are cleared with the lists they measure, so that no loop over an unloaded
    // surface's lists would run.
    m_VertexDescSize = m_VertexFormatSize = 0;
    FreeBlock(&m_pPositions);
    FreeBlock(&m_pNBTs);
    FreeBlock(&m_pColors);
    FreeBlock(&m_pUV0s);
    FreeBlock(&m_pUV1s);
}
