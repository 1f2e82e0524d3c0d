/*
 * Reads a converted model from a stream and keeps it as a rig, an array of surfaces and a table of
 * weighted bones. The data is consumed strictly in file order: header, bones, surface descriptors,
 * surface data, weighted bones. Counts from the header size the later reads and bound the indices
 * found in them. LoadContents stores into the members as it goes and may stop halfway; Load then
 * calls Unload, which brings the pointers and counts back to empty.
 */
#include "Engine/Render/ModelAsset.h"

#include "Engine/Core/Debug.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Memory/Heap.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Render/ModelFileReader.h"
#include "Host/WiiSDK/OS.h"

#include <string.h>
#include <vector>

const AssetTypeDefinition<ModelAsset> ModelAsset::Type(AssetTypeFromName("model"));

ModelAsset::Rig::Rig() : m_pBones(nullptr), m_NumBones(0) {}

ModelAsset::Rig::~Rig()
{
    Destroy();
}

// Destroys the old bones first, so a rig can be created again. The bones have no names yet, so the
// lookup stays empty until CreateBoneLookup runs after they are filled in.
void ModelAsset::Rig::Create(uint16_t numBones)
{
    Destroy();
    m_pBones = new Bone[numBones];
    m_NumBones = numBones;
    m_BoneLookup.Init(numBones, 0, 1.0f);
}

void ModelAsset::Rig::CreateBoneLookup()
{
    m_BoneLookup.Clear();
    for (uint16_t i = 0; i < m_NumBones; ++i)
        m_BoneLookup.Add(m_pBones[i].name, (short)i);
}

int16_t ModelAsset::Rig::GetBoneIndex(const char* pName) const
{
    short index = -1;
    // The count is tested first because the lookup is only initialised by Create; a rig without
    // bones has no table to search.
    if (m_NumBones == 0 || !m_BoneLookup.Get(pName, &index))
        return -1;
    return index;
}

// Searches the lookup by value, walking its entries until one holds the index, so the cost grows
// with the bone count. The walk uses the table's own enumeration position, so two calls must not
// overlap.
const char* ModelAsset::Rig::GetBoneName(int16_t index)
{
    if (m_NumBones == 0)
        return nullptr;
    const char* pKey = nullptr;
    short value = 0;
    m_BoneLookup.EnumReset();
    while (m_BoneLookup.EnumNext(&pKey, &value))
        if (value == index)
            return pKey;
    return nullptr;
}

// Runs on empty rigs too: from Create on a new rig, and from the rig's destructor after Unload has
// already emptied it. The lookup goes before the bones because its keys were added as pointers to
// the names inside them.
void ModelAsset::Rig::Destroy()
{
    m_BoneLookup.UnInit();
    delete[] m_pBones;
    m_pBones = nullptr;
    m_NumBones = 0;
}

ModelAsset::ModelAsset()
    : m_BoundingBoxCenter(0.0f, 0.0f, 0.0f), m_BoundingBoxHalf(0.0f, 0.0f, 0.0f), m_BoundingRadius(0.0f),
      m_NumSurfaces(0), m_pSurfaces(nullptr), m_NumGlobalGpuBones(0), m_pGlobalGpuBones(nullptr)
{
}

ModelAsset::~ModelAsset()
{
    Unload();
}

// Call it on an empty asset: LoadContents overwrites the surface and weighted bone pointers
// without freeing what they held.
int ModelAsset::Load(IInputStream* pInputStream)
{
    if (LoadContents(pInputStream))
        return 1;
    Unload();
    return 0;
}

int ModelAsset::LoadContents(IInputStream* pInputStream)
{
    ModelFileReader reader(pInputStream);
    uint8_t header[FILE_HEADER_SIZE];
    if (!reader.Read(header, FILE_HEADER_SIZE))
    {
        StatusPrintf(SU_Engine, SI_Error, "ModelAsset %s: the file is shorter than its header\n", GetName());
        return 0;
    }
    // A file of another layout would be read at the wrong places: every mismatch refuses it.
    const uint8_t fileId = FILE_ID;
    const uint8_t version = FILE_VERSION;
    VX_ASSERT(fileId == header[24], "Invalid model file");
    if (fileId != header[24])
        return 0;
    VX_ASSERT(version == header[25], "Invalid model version: %u when %u was expected", (unsigned int)header[25],
              (unsigned int)version);
    if (version != header[25])
        return 0;
    VX_ASSERT(FILE_HEADER_SIZE == header[26],
              "ModelHeader struct size (%d) does not match what was written in the converter (%d)",
              (int)FILE_HEADER_SIZE, (int)header[26]);
    if (FILE_HEADER_SIZE != header[26])
        return 0;

    // Six floats fill bytes 0 to 23, the three layout checks use bytes 24 to 26, and the counts
    // follow from byte 27.
    m_BoundingBoxCenter = Vector(ModelFileReader::F32(header), ModelFileReader::F32(header + 4),
                                 ModelFileReader::F32(header + 8));
    m_BoundingBoxHalf = Vector(ModelFileReader::F32(header + 12), ModelFileReader::F32(header + 16),
                               ModelFileReader::F32(header + 20));
    // The radius reaches from the box centre to a corner: half extents of 3, 4 and 12 give 13.
    m_BoundingRadius = Math::Magnitude(m_BoundingBoxHalf);
    // The count is a single byte, so a rig has at most 255 bones and their indices always fit the
    // int16_t used for parents and lookups.
    uint16_t numBones = header[27];
    uint32_t numSurfaces = header[28];
    uint32_t numGlobalGpuBones = ModelFileReader::U16(header + 30);
    if (numSurfaces > MAX_SURFACES)
    {
        StatusPrintf(SU_Engine, SI_Error, "ModelAsset %s: %u surfaces; a model has at most %d materials\n", GetName(),
                     numSurfaces, (int)MAX_SURFACES);
        return 0;
    }

    if (numBones != 0)
    {
        std::vector<uint8_t> raw((size_t)numBones * FILE_BONE_SIZE);
        if (!reader.Read(raw.data(), (uint32_t)raw.size()))
            return 0;
        m_Rig.Create(numBones);
        Bone* pBones = m_Rig.GetWriteableBones();
        for (uint16_t i = 0; i < numBones; ++i)
        {
            const uint8_t* p = raw.data() + i * FILE_BONE_SIZE;
            // Of the 128 bytes in a record, the matrix takes 0 to 47, the parent index 48 and 49,
            // and the name 50 to 113.
            ModelFileReader::Matrix3x4(p, pBones[i].matrix.matrix);
            pBones[i].parentIndex = ModelFileReader::S16(p + 48);
            memcpy(pBones[i].name, p + 50, BONE_NAME_LENGTH);
            // A name needs its zero within the 64 bytes, leaving 63 characters at most, because
            // the lookup receives it as a bare pointer. A parent may come later in the table than
            // its child, so range alone does not rule out loops.
            if (memchr(pBones[i].name, 0, BONE_NAME_LENGTH) == nullptr || pBones[i].parentIndex < -1 ||
                pBones[i].parentIndex >= (int)numBones)
            {
                StatusPrintf(SU_Engine, SI_Error, "ModelAsset %s: bone %u has an unterminated name or parent %d\n",
                             GetName(), (unsigned int)i, (int)pBones[i].parentIndex);
                return 0;
            }
        }
        // Walking up from any bone must reach a root within as many steps as there are bones.
        for (uint16_t i = 0; i < numBones; ++i)
        {
            int16_t b = (int16_t)i;
            uint16_t steps = 0;
            // With two bones that name each other as parent, the walk from bone 0 goes 1, 0, 1 and
            // stops after three steps, still not at -1. A sound chain of two bones reaches -1 in
            // two steps.
            while (b != -1 && steps <= numBones)
            {
                b = pBones[b].parentIndex;
                ++steps;
            }
            if (b != -1)
            {
                StatusPrintf(SU_Engine, SI_Error, "ModelAsset %s: bone %u is its own ancestor\n", GetName(),
                             (unsigned int)i);
                return 0;
            }
        }
        m_Rig.CreateBoneLookup();
    }

    // The descriptors of all surfaces lie together ahead of the surface data, so they are gathered
    // here before the first surface loads.
    std::vector<ModelSurface::SurfaceDesc> descs(numSurfaces);
    for (uint32_t i = 0; i < numSurfaces; ++i)
    {
        uint8_t raw[ModelSurface::SURFACE_DESC_SIZE];
        if (!reader.Read(raw, sizeof(raw)))
            return 0;
        ModelSurface::SurfaceDesc& d = descs[i];
        ShaderSurface::VertexDesc* const vertexDescs[6] = {&d.positionDesc, &d.nbtDesc, &d.color0Desc,
                                                           &d.color1Desc,   &d.uv0Desc, &d.uv1Desc};
        for (int k = 0; k < 6; ++k)
        {
            // Each vertex description takes 12 bytes in the order of the pointer array: uv0, at k
            // = 4, starts at byte 48. The six end at byte 72, where the box centre begins.
            const uint8_t* p = raw + 12 * k;
            vertexDescs[k]->bufferSize = ModelFileReader::U32(p);
            vertexDescs[k]->attr = ModelFileReader::U32(p + 4);
            vertexDescs[k]->indexSize = p[8];
            vertexDescs[k]->fractionBits = p[9];
            vertexDescs[k]->vertexType = p[10];
            vertexDescs[k]->stride = p[11];
        }
        for (int k = 0; k < 3; ++k)
        {
            d.boundingBoxCenter[k] = ModelFileReader::F32(raw + 72 + 4 * k);
            d.boundingBoxExtents[k] = ModelFileReader::F32(raw + 84 + 4 * k);
        }
        d.numSubSurfaces = ModelFileReader::U16(raw + 96);
        d.vertexFormatSize = ModelFileReader::U16(raw + 98);
        d.vertexDescSize = ModelFileReader::U16(raw + 100);
        d.numGpuBones = ModelFileReader::U16(raw + 102);
        d.mySize = raw[104];
        // Every descriptor is checked: one written with another layout would misplace the rest.
        VX_ASSERT(ModelSurface::SURFACE_DESC_SIZE == d.mySize,
                  "SurfaceDesc struct size (%d) does not match what was written in the converter (%d)",
                  (int)ModelSurface::SURFACE_DESC_SIZE, (int)d.mySize);
        if (ModelSurface::SURFACE_DESC_SIZE != d.mySize)
            return 0;
    }

    // Surfaces come before the global bones in the file, yet their GPU bones index them: the count
    // from the header bounds the indices, and the records are checked against the rig once read.
    if (numSurfaces != 0)
        m_pSurfaces = new ModelSurface[numSurfaces];
    // A model without surfaces is accepted and keeps a null array, so check the count before
    // calling GetSurface.
    m_NumSurfaces = numSurfaces;
    for (uint32_t i = 0; i < numSurfaces; ++i)
        if (!m_pSurfaces[i].Load(&reader, &descs[i], numGlobalGpuBones, GetName()))
        {
            StatusPrintf(SU_Engine, SI_Error, "ModelAsset %s: surface %u is cut short or does not fit its records\n",
                         GetName(), i);
            return 0;
        }

    if (numGlobalGpuBones != 0)
    {
        std::vector<uint8_t> raw((size_t)numGlobalGpuBones * FILE_GLOBAL_GPU_BONE_SIZE);
        if (!reader.Read(raw.data(), (uint32_t)raw.size()))
        {
            StatusPrintf(SU_Engine, SI_Error, "ModelAsset %s: the file ends inside its weighted bones\n", GetName());
            return 0;
        }
        // The array goes into its member before the records are checked, so that Unload frees it
        // if a bad index ends the load.
        m_pGlobalGpuBones = new GlobalGpuBone[numGlobalGpuBones];
        m_NumGlobalGpuBones = numGlobalGpuBones;
        for (uint32_t i = 0; i < numGlobalGpuBones; ++i)
        {
            const uint8_t* p = raw.data() + i * FILE_GLOBAL_GPU_BONE_SIZE;
            GlobalGpuBone& bone = m_pGlobalGpuBones[i];
            ModelFileReader::Matrix3x4(p, bone.matrix.matrix);
            bone.boneWeight = ModelFileReader::F32(p + 48);
            bone.boneIndex = ModelFileReader::S16(p + 52);
            // In a model without bones numBones is 0, so a single weighted bone is enough to
            // refuse the file.
            if (bone.boneIndex < 0 || bone.boneIndex >= (int)numBones)
            {
                StatusPrintf(SU_Engine, SI_Error, "ModelAsset %s: weighted bone %u names bone %d of %u\n", GetName(),
                             i, (int)bone.boneIndex, (unsigned int)numBones);
                return 0;
            }
        }
    }
    return 1;
}

// Pointers and counts are reset along with the memory, so it can run again after a failed load or
// from the destructor.
void ModelAsset::Unload()
{
    delete[] m_pGlobalGpuBones;
    m_pGlobalGpuBones = nullptr;
    m_NumGlobalGpuBones = 0;
    delete[] m_pSurfaces;
    m_pSurfaces = nullptr;
    m_NumSurfaces = 0;
    m_Rig.Destroy();
}
