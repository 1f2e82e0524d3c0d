/*
 * Builds small models in memory, writes them with ModelWriter and checks what ModelAsset makes of
 * the bytes, plain or through an inflating stream. Quad and Grid supply the models, Bytes turns
 * one into a file, and Packed and LoadPacked take the compressed route. The refusal tests damage a
 * valid file at offsets worked out from the layout of Quad(1), so a change to Quad or to the file
 * layout must be followed in the k constants. A refused load has to return 0 and leave the asset
 * with no surfaces and no bones.
 */
#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Tests/Engine/Data/LoadedAsset.h"
#include "Tests/Engine/Data/XMLTestSupport.h"
#include "Tests/Engine/Render/MaterialFileWriter.h"
#include "Tools/assetconv/ModelWriter.h"

#include "Engine/Data/DatabaseAsyncLoader.h"
#include "Engine/IO/CompressedInputStream.h"
#include "Engine/IO/CompressedOutputStream.h"
#include "Engine/IO/ZLibCompression.h"
#include "Engine/Render/GpuSurfaceSkin.h"
#include "Engine/Render/ModelAsset.h"
#include "Engine/Render/ModelFileReader.h"

#include <gtest/gtest.h>

#include <functional>
#include <math.h>
#include <string.h>

using MaterialFiles::LoadAsset;

namespace
{
// A quad of two triangles; skinned, its left half follows bone 0 and its right half bone 1.
ModelWriter::Model Quad(int skinned)
{
    ModelWriter::Model model;
    ModelWriter::Surface s;
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int i = 0; i < 4; ++i)
    {
        ModelWriter::Vertex v;
        v.position[0] = corners[i][0];
        v.position[1] = corners[i][1];
        v.uv[0] = corners[i][0] * 0.5f + 0.5f;
        // Corners 0 and 3 have x = -1 and go to bone 0, corners 1 and 2 to bone 1.
        v.bones[0] = corners[i][0] < 0 ? 0 : 1;
        v.weights[0] = 1.0f;
        s.vertices.push_back(v);
    }
    s.indices = {0, 1, 2, 0, 2, 3};
    model.surfaces.push_back(s);
    if (skinned)
    {
        model.bones.resize(2);
        model.bones[0].name = "root";
        model.bones[1].name = "arm";
        model.bones[1].parent = 0;
    }
    return model;
}

std::vector<uint8_t> Bytes(const ModelWriter::Model& model)
{
    std::string file, error;
    EXPECT_EQ(1, ModelWriter::Write(model, &file, &error)) << error;
    return std::vector<uint8_t>(file.begin(), file.end());
}

// Stores the high byte first, the byte order of the model file: 600, which is 0x0258, goes in as
// 02 58. The offset is not checked, so both bytes must already lie inside the vector.
void PutU16(std::vector<uint8_t>* pBytes, size_t offset, uint16_t value)
{
    (*pBytes)[offset] = (uint8_t)(value >> 8);
    (*pBytes)[offset + 1] = (uint8_t)value;
}

void PutU32(std::vector<uint8_t>* pBytes, size_t offset, uint32_t value)
{
    PutU16(pBytes, offset, (uint16_t)(value >> 16));
    PutU16(pBytes, offset + 2, (uint16_t)value);
}

// A skinned grid of side x side vertices: a file far larger than the loader's inflate buffer.
ModelWriter::Model Grid(int side)
{
    // Starting from Quad(1) keeps its two bones and its single surface, so the header, the bones
    // and the surface descriptor sit at the same offsets as in the quad's file. Offsets behind the
    // vertex arrays do not carry over, since the arrays grow with the grid.
    ModelWriter::Model model = Quad(1);
    ModelWriter::Surface& s = model.surfaces[0];
    s.vertices.clear();
    s.indices.clear();
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
        {
            ModelWriter::Vertex v;
            v.position[0] = (float)x;
            v.position[1] = (float)y;
            v.uv[0] = (float)x / (float)side;
            v.bones[0] = x < side / 2 ? 0 : 1;
            v.weights[0] = 1.0f;
            s.vertices.push_back(v);
        }
    // Stops one short in both directions because a cell needs its right and upper neighbours. With
    // side 90, vertex 0 gives the triangles 0, 1, 91 and 0, 91, 90, and the whole grid has 89 x 89
    // cells.
    for (int y = 0; y + 1 < side; ++y)
        for (int x = 0; x + 1 < side; ++x)
        {
            uint32_t i = (uint32_t)(y * side + x);
            s.indices.insert(s.indices.end(), {i, i + 1, i + (uint32_t)side + 1, i, i + (uint32_t)side + 1, i + (uint32_t)side});
        }
    return model;
}

// The file as the disc stores an asset of a compression level: a compressed stream.
std::vector<uint8_t> Packed(const std::vector<uint8_t>& file)
{
    XMLTesting::ByteOutputStream out;
    ZLibCompression              compression;
    CompressedOutputStream       compressed;
    EXPECT_EQ(1, compressed.Open(&out, &compression, ICompression::COMPLEVEL_NORMAL, 65536));
    EXPECT_EQ(1, compressed.Write(file.data(), (int)file.size()));
    compressed.Close();
    return std::vector<uint8_t>(out.m_Bytes.begin(), out.m_Bytes.end());
}

// Loads the way the database's loader thread loads a compressed asset: through an inflating stream
// with the loader's own refill buffer.
int LoadPacked(ModelAsset& asset, const std::vector<uint8_t>& packed)
{
    MemoryInputStream source;
    FillMemoryStream(source, packed.data(), packed.size());
    ZLibCompression       compression;
    CompressedInputStream stream;
    if (!stream.Open(&source, &compression, DatabaseAsyncLoader::COMPRESSED_FRAGMENT_SIZE))
        return 0;
    asset.SetName("packed");
    // The stream, its source and the compression are locals, so whatever a caller reads from the
    // asset afterwards must already be in the asset's own memory.
    int loaded = asset.Load(&stream);
    stream.Close();
    return loaded;
}

// Offsets inside a file of Quad(1): header, two bones, one surface descriptor, then the payload.
const size_t kBones = 32;
// Each bone record takes 128 bytes, which puts the descriptor at 288. The tests find a bone's
// parent index at byte 48 of its record and its name at byte 50.
const size_t kDesc = kBones + 2 * 128;
const size_t kPayload = kDesc + 108;
// Four arrays of four entries come first, at 12, 12, 4 and 8 bytes an entry: 144 bytes from 396
// on, so the sub-surface descriptor starts at 540. Another vertex count in Quad would shift this
// and the two offsets after it.
const size_t kSubDesc = kPayload + 4 * 12 + 4 * 12 + 4 * 4 + 4 * 8;
const size_t kGroupSizes = kSubDesc + 40;
// One group size of four bytes precedes the list, which therefore starts at 584: a command byte, a
// 16-bit vertex count, then the vertices.
const size_t kDisplayList = kGroupSizes + 4;
} // namespace

TEST(ModelAssetTest, SkinnedQuadLoadsWithItsRigSurfacesAndWeightedBones)
{
    ModelAsset asset;
    ASSERT_EQ(1, LoadAsset(asset, Bytes(Quad(1)), "quad"));
    EXPECT_EQ(1u, asset.GetNumSurfaces());
    EXPECT_FLOAT_EQ(1.0f, asset.GetBoundingBoxHalf().vector.x);
    EXPECT_FLOAT_EQ(sqrtf(2.0f), asset.GetBoundingRadius());
    EXPECT_EQ(2, asset.GetRig().GetNumBones());
    EXPECT_EQ(1, asset.GetRig().GetBoneIndex("arm"));
    EXPECT_EQ(-1, asset.GetRig().GetBoneIndex("Arm"));
    EXPECT_STREQ("root", asset.GetRig().GetBoneName(0));
    EXPECT_EQ(nullptr, asset.GetRig().GetBoneName(7));
    ASSERT_EQ(2u, asset.GetNumGlobalGpuBones());
    EXPECT_EQ(0, asset.GetGlobalGpuBones()[0].boneIndex);
    EXPECT_FLOAT_EQ(1.0f, asset.GetGlobalGpuBones()[1].boneWeight);

    ModelSurface* pSurface = asset.GetSurface(0);
    EXPECT_EQ(1u, pSurface->GetNumSubSurfaces());
    EXPECT_EQ(2, pSurface->GetNumGpuBones());
    const ShaderSubSurface* pSub = pSurface->GetSubSurface(0);
    // GX takes display lists only at a 32-byte aligned address and in multiples of 32 bytes, so
    // both are checked on the loaded copy.
    EXPECT_EQ(0u, (uintptr_t)const_cast<ShaderSubSurface*>(pSub)->GetDisplayList() % 32);
    EXPECT_EQ(0u, pSub->GetDisplayListSize() % 32);
    const ShaderSurface::VertexDesc* pDesc;
    const void* pData;
    const void* pUV0;
    pSurface->GetUV0s(&pDesc, &pUV0);
    pSurface->GetUV1s(&pDesc, &pData);
    EXPECT_EQ(pUV0, pData);   // no second coordinates: the first stand in
    pSurface->GetColor1(&pDesc, &pData);
    const void* pColour;
    pSurface->GetColor0(&pDesc, &pColour);
    EXPECT_EQ(pColour, pData);
    asset.Unload();
    EXPECT_EQ(0u, asset.GetNumSurfaces());
    EXPECT_EQ(0u, asset.GetNumGlobalGpuBones());
    EXPECT_EQ(-1, asset.GetRig().GetBoneIndex("arm"));
}

TEST(ModelAssetTest, RigidModelHasNoRigAndNoGpuBones)
{
    ModelAsset asset;
    // Quad(0) still writes bone numbers on its vertices, so this also shows that they count for
    // nothing once the model lists no bones. The rig stays usable and answers lookups with -1 or
    // null.
    ASSERT_EQ(1, LoadAsset(asset, Bytes(Quad(0)), "quad"));
    EXPECT_EQ(0, asset.GetRig().GetNumBones());
    EXPECT_EQ(-1, asset.GetRig().GetBoneIndex("root"));
    EXPECT_EQ(nullptr, asset.GetRig().GetBoneName(0));
    EXPECT_EQ(0, asset.GetSurface(0)->GetNumGpuBones());
}

// Each GPU bone of the quad holds one weighted bone at weight 1, so its matrix comes out as that
// bone's global matrix: no shift for the first, 5 along x for the second.
TEST(ModelAssetTest, GpuBoneSumsItsWeightedMatricesUpToTheFirstUnusedIndex)
{
    ModelAsset asset;
    ASSERT_EQ(1, LoadAsset(asset, Bytes(Quad(1)), "quad"));
    ModelSurface* pSurface = asset.GetSurface(0);
    Matrix globals[2];
    globals[0].SetIdentity();
    globals[1].SetIdentity();
    globals[1].SetTranslation(Vector(5.0f, 0.0f, 0.0f));
    Matrix pos[2], tex[2];
    float nrm[2][3][3];
    uint8_t counts[1] = {2};
    // The skin only points at these arrays, so they must outlive the calls and hold one matrix for
    // each GPU bone, two here.
    GpuSurfaceSkin skin = {counts, pos, tex, nrm, 2};
    pSurface->ComputeGpuMatrices(&skin, globals);
    EXPECT_FLOAT_EQ(0.0f, pos[0].matrix[0][3]);
    EXPECT_FLOAT_EQ(5.0f, pos[1].matrix[0][3]);
    EXPECT_FLOAT_EQ(1.0f, nrm[1][0][0]);
    Matrix scale;
    scale.SetIdentity();
    scale.matrix[0][0] = scale.matrix[1][1] = scale.matrix[2][2] = 2.0f;
    // This overload puts the scale into the normal matrices and leaves the position matrices as
    // they were. It writes over the results of the first call, which is why those are checked
    // before it.
    pSurface->ComputeGpuMatrices(&skin, scale, globals);
    EXPECT_FLOAT_EQ(2.0f, nrm[0][1][1]);
    EXPECT_FLOAT_EQ(1.0f, pos[0].matrix[1][1]);   // positions stay unscaled
}

TEST(ModelAssetTest, HostileFilesAreRefusedWithoutReadingPastThem)
{
    DebugTesting::AssertCapture capture;
    const std::vector<uint8_t> good = Bytes(Quad(1));
    struct Case
    {
        const char*                                    what;
        std::function<void(std::vector<uint8_t>*)> spoil;
    };
    // Several cases sit just past a limit. With four positions the highest index is 3, so 4 is
    // refused; with two GPU bones the matrix slots are 0 and 3, so 6 names a third one. Position
    // matrices have three rows, so slots are multiples of 3 and 1 is none. 0x7FFFFFF0 still fits a
    // signed 32-bit size, so a test for a negative size would not catch it.
    const Case kCases[] = {
        {"file id", [](std::vector<uint8_t>* b) { (*b)[24] = 0xAC; }},
        {"version 17", [](std::vector<uint8_t>* b) { (*b)[25] = 17; }},
        {"header size", [](std::vector<uint8_t>* b) { (*b)[26] = 36; }},
        {"25 surfaces", [](std::vector<uint8_t>* b) { (*b)[28] = 25; }},
        {"more surfaces than the file has", [](std::vector<uint8_t>* b) { (*b)[28] = 3; }},
        {"more weighted bones than the file has", [](std::vector<uint8_t>* b) { PutU16(b, 30, 3); }},
        {"bone that is its own parent", [](std::vector<uint8_t>* b) { PutU16(b, kBones + 48, 0); }},
        {"two bones in a cycle",
         [](std::vector<uint8_t>* b) { PutU16(b, kBones + 48, 1), PutU16(b, kBones + 128 + 48, 0); }},
        {"parent beyond the rig", [](std::vector<uint8_t>* b) { PutU16(b, kBones + 128 + 48, 2); }},
        {"bone name without end", [](std::vector<uint8_t>* b) { memset(b->data() + kBones + 50, 'a', 64); }},
        {"surface descriptor size", [](std::vector<uint8_t>* b) { (*b)[kDesc + 104] = 100; }},
        {"position array larger than the file", [](std::vector<uint8_t>* b) { PutU32(b, kDesc, 0x7FFFFFF0); }},
        {"position array too small for its indices", [](std::vector<uint8_t>* b) { PutU32(b, kDesc, 12); }},
        {"array bound to the wrong attribute", [](std::vector<uint8_t>* b) { PutU32(b, kDesc + 4, 13); }},
        {"no sub-surfaces", [](std::vector<uint8_t>* b) { PutU16(b, kDesc + 96, 0); }},
        {"display list not 32-byte sized", [](std::vector<uint8_t>* b) { PutU32(b, kSubDesc + 32, 33); }},
        {"eleven GPU bones in a sub-surface", [](std::vector<uint8_t>* b) { (*b)[kSubDesc + 38] = 11; }},
        {"group past its display list", [](std::vector<uint8_t>* b) { PutU32(b, kGroupSizes, 4096); }},
        {"unknown draw command", [](std::vector<uint8_t>* b) { (*b)[kDisplayList] = 0x10; }},
        {"more vertices than the group holds", [](std::vector<uint8_t>* b) { PutU16(b, kDisplayList + 1, 600); }},
        {"matrix slot the sub-surface does not load", [](std::vector<uint8_t>* b) { (*b)[kDisplayList + 3] = 6; }},
        {"matrix index not a slot", [](std::vector<uint8_t>* b) { (*b)[kDisplayList + 3] = 1; }},
        {"texture matrix of a slot not loaded", [](std::vector<uint8_t>* b) { (*b)[kDisplayList + 4] = 36; }},
        {"position index past its array", [](std::vector<uint8_t>* b) { PutU16(b, kDisplayList + 5, 4); }},
        {"colour index past its array", [](std::vector<uint8_t>* b) { PutU16(b, kDisplayList + 9, 400); }},
        {"cut inside the weighted bones", [](std::vector<uint8_t>* b) { b->resize(b->size() - 1); }},
        {"cut inside the display list", [](std::vector<uint8_t>* b) { b->resize(kDisplayList + 8); }},
        {"cut inside the header", [](std::vector<uint8_t>* b) { b->resize(20); }},
        {"weighted bone of a bone the rig lacks", [](std::vector<uint8_t>* b) { PutU16(b, b->size() - 4, 2); }},
        {"GPU bone naming a weighted bone the model lacks",
         [](std::vector<uint8_t>* b) {
             // The GPU bones sit right after the display list block.
             size_t gpuBones = kDisplayList + 32 * ((3 + 6 * 10 + 31) / 32);
             // The list holds 3 bytes of command and count and six vertices of 10 bytes, 63 in
             // all, rounded up to 64, so the GPU bones start at 648. The quad has weighted bones 0
             // and 1, so 9 names none.
             PutU16(b, gpuBones, 9);
         }},
    };
    for (const Case& c : kCases)
    {
        std::vector<uint8_t> bytes = good;
        c.spoil(&bytes);
        ModelAsset asset;
        EXPECT_EQ(0, LoadAsset(asset, bytes, "hostile")) << c.what;
        // The weighted bones end the file, so when the cut falls there the rig and the surfaces
        // lie before the fault; they must still be gone after the refusal.
        EXPECT_EQ(0u, asset.GetNumSurfaces()) << c.what;
        EXPECT_EQ(0, asset.GetRig().GetNumBones()) << c.what;
    }
}

TEST(ModelAssetTest, VersionMismatchNamesBothVersions)
{
    DebugTesting::AssertCapture capture;
    std::vector<uint8_t> bytes = Bytes(Quad(0));
    bytes[25] = 17;
    ModelAsset asset;
    EXPECT_EQ(0, LoadAsset(asset, bytes, "old"));
    ASSERT_EQ(1u, capture.GetCount());
    EXPECT_EQ("Invalid model version: 17 when 18 was expected", capture.GetReports()[0].message);
}

TEST(ModelAssetTest, DuplicateBoneNameMapsToTheLaterBone)
{
    ModelWriter::Model model = Quad(1);
    model.bones[1].name = "root";
    ModelAsset asset;
    ASSERT_EQ(1, LoadAsset(asset, Bytes(model), "twins"));
    // The name lookup holds one bone for each name, and the later bone takes the entry. Bone 0 is
    // then left without a name, so code must not rely on every bone having one.
    EXPECT_EQ(1, asset.GetRig().GetBoneIndex("root"));
    EXPECT_EQ(nullptr, asset.GetRig().GetBoneName(0));
}

TEST(ModelAssetTest, SubSurfacesTakeAtMostTenGpuBonesInOrder)
{
    // Twelve triangles, each weighted to a bone of its own: two sub-surfaces of ten and two sets.
    ModelWriter::Model model;
    model.bones.resize(12);
    for (int b = 0; b < 12; ++b)
        model.bones[b].name = "b" + std::to_string(b);
    ModelWriter::Surface s;
    for (int t = 0; t < 12; ++t)
        for (int k = 0; k < 3; ++k)
        {
            ModelWriter::Vertex v;
            // Triangle t has the corners (t, 0), (t + 1, 0) and (t, 1); the comparisons count as 0
            // or 1. No vertex is shared, so each triangle needs exactly its own bone.
            v.position[0] = (float)t + (k == 1);
            v.position[1] = (float)(k == 2);
            v.bones[0] = t;
            v.weights[0] = 1.0f;
            s.vertices.push_back(v);
            s.indices.push_back((uint32_t)(3 * t + k));
        }
    model.surfaces.push_back(s);
    ModelAsset asset;
    ASSERT_EQ(1, LoadAsset(asset, Bytes(model), "chain"));
    ModelSurface* pSurface = asset.GetSurface(0);
    ASSERT_EQ(2u, pSurface->GetNumSubSurfaces());
    EXPECT_EQ(12, pSurface->GetNumGpuBones());
    EXPECT_EQ(10, static_cast<const SubSurface*>(pSurface->GetSubSurface(0))->m_NumGpuBones);
    EXPECT_EQ(2, static_cast<const SubSurface*>(pSurface->GetSubSurface(1))->m_NumGpuBones);
}

TEST(ModelAssetTest, CompressedModelLargerThanTheInflateBufferLoadsAsItsPlainFile)
{
    // The inflating stream's length is its buffer's size, not the file's: it bounds nothing.
    // The test's own copies of the file, plain and packed, stay off the engine's heaps; the two assets
    // load where the engine puts them.
    std::vector<uint8_t> file, packedFile;
    {
        AllocationScope host(MemoryManager::Instance()->GetHostHeap());
        // A grid of 90 has 8,100 vertices, so at 12 bytes each its positions alone take 97,200
        // bytes, enough to be read in more than one piece.
        file = Bytes(Grid(90));
        packedFile = Packed(file);
    }
    ModelAsset plain, packed;
    ASSERT_EQ(1, LoadAsset(plain, file, "plain"));
    ASSERT_EQ(1, LoadPacked(packed, packedFile));
    ASSERT_EQ(plain.GetNumSurfaces(), packed.GetNumSurfaces());
    EXPECT_EQ(2, packed.GetRig().GetNumBones());
    EXPECT_EQ(plain.GetNumGlobalGpuBones(), packed.GetNumGlobalGpuBones());
    const ShaderSurface::VertexDesc* pPlainDesc;
    const ShaderSurface::VertexDesc* pPackedDesc;
    const void* pPlain;
    const void* pPacked;
    plain.GetSurface(0)->GetPositions(&pPlainDesc, &pPlain);
    packed.GetSurface(0)->GetPositions(&pPackedDesc, &pPacked);
    ASSERT_EQ(pPlainDesc->bufferSize, pPackedDesc->bufferSize);
    EXPECT_GT(pPackedDesc->bufferSize, (uint32_t)ModelFileReader::DIRECT_BLOCK_SIZE) << "read in pieces";
    EXPECT_EQ(0, memcmp(pPlain, pPacked, pPlainDesc->bufferSize));
    const ShaderSubSurface* pPlainSub = plain.GetSurface(0)->GetSubSurface(0);
    const ShaderSubSurface* pPackedSub = packed.GetSurface(0)->GetSubSurface(0);
    ASSERT_EQ(pPlainSub->GetDisplayListSize(), pPackedSub->GetDisplayListSize());
    EXPECT_EQ(0, memcmp(const_cast<ShaderSubSurface*>(pPlainSub)->GetDisplayList(),
                        const_cast<ShaderSubSurface*>(pPackedSub)->GetDisplayList(), pPlainSub->GetDisplayListSize()));
}

TEST(ModelAssetTest, CompressedModelCutShortOrOverstatedIsRefused)
{
    DebugTesting::AssertCapture capture;
    const std::vector<uint8_t> file = Bytes(Grid(60));
    struct Case
    {
        const char*          what;
        std::vector<uint8_t> file;
    };
    std::vector<uint8_t> huge = file;
    PutU32(&huge, kDesc, 0x7FFFFFE0); // a position array of 2 GiB the stream does not hold
    const Case kCases[] = {
        {"cut in its header", std::vector<uint8_t>(file.begin(), file.begin() + 20)},
        {"cut in its positions", std::vector<uint8_t>(file.begin(), file.begin() + (long)(file.size() / 3))},
        {"cut before its weighted bones", std::vector<uint8_t>(file.begin(), file.end() - 8)},
        {"position array larger than the file", huge},
    };
    for (const Case& c : kCases)
    {
        ModelAsset asset;
        // The plain file is damaged first and packed afterwards, so the compressed stream itself
        // is whole and the damage shows only once the data is inflated.
        EXPECT_EQ(0, LoadPacked(asset, Packed(c.file))) << c.what;
        EXPECT_EQ(0u, asset.GetNumSurfaces()) << c.what;
        EXPECT_EQ(0, asset.GetRig().GetNumBones()) << c.what;
    }
}
