/*
 * Turns a model file into ModelWriter surfaces and bones plus one look per surface, and turns a
 * look into material description text. Read drives the import: OpenScene parses the file,
 * CollectRig builds the bone list through CollectNodes, and the meshes are then copied one by one,
 * with LoadPicture fetching each one's picture. The Assimp importer owns the scene, so a scene
 * pointer, and the node pointer kept in each RigBone, lasts only as long as the importer does.
 * MaterialText needs no scene and works from a finished look alone.
 */
#include "ModelImport.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <stb/stb_image.h>

#include <cmath>
#include <map>
#include <stdio.h>
#include <string.h>

namespace
{
// Walks depth first and appends a node before its children, so a bone's parent index is always
// lower than its own. A node absent from offsets adds no bone and hands its own parent on: with A
// and C listed and B between them not, C gets A as parent.
void CollectNodes(const aiNode* pNode, int parent, const std::map<std::string, aiMatrix4x4>& offsets,
                  std::vector<ModelImport::RigBone>* pBones)
{
    auto it = offsets.find(pNode->mName.C_Str());
    if (it != offsets.end())
    {
        ModelImport::RigBone bone;
        bone.name = pNode->mName.C_Str();
        bone.parent = parent;
        bone.pNode = pNode;
        const aiMatrix4x4& m = it->second;
        const float rows[4][4] = {{m.a1, m.a2, m.a3, m.a4}, {m.b1, m.b2, m.b3, m.b4}, {m.c1, m.c2, m.c3, m.c4}, {m.d1, m.d2, m.d3, m.d4}};
        memcpy(bone.offset, rows, sizeof(rows));
        // The index is taken before the push, when the size is still the new bone's position.
        // parent is a by-value copy, so the change reaches this node's children and not its
        // siblings.
        parent = (int)pBones->size();
        pBones->push_back(bone);
    }
    for (unsigned int i = 0; i < pNode->mNumChildren; ++i)
        CollectNodes(pNode->mChildren[i], parent, offsets, pBones);
}

// Gives 0 without a message when no picture can be read. Read stores that in hasTexture and
// carries on, so a missing picture does not fail the import.
int LoadPicture(const aiScene* pScene, const std::string& modelPath, const aiString& path, TextureWriter::Image* pImage)
{
    int w = 0, h = 0, n = 0;
    unsigned char* pPixels = nullptr;
    if (const aiTexture* pEmbedded = pScene->GetEmbeddedTexture(path.C_Str()))
    {
        // In Assimp a height of 0 marks an embedded picture still in its file format, with mWidth
        // as its length in bytes. Raw texels have a real height and are not taken here.
        if (pEmbedded->mHeight != 0)
            return 0;
        pPixels = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(pEmbedded->pcData),
                                        (int)pEmbedded->mWidth, &w, &h, &n, 4);
    }
    else
    {
        // The slash stays in the directory so the texture path can be appended directly:
        // "models/a.fbx" gives "models/", and a bare file name gives an empty directory.
        size_t slash = modelPath.find_last_of('/');
        std::string dir = slash == std::string::npos ? std::string() : modelPath.substr(0, slash + 1);
        pPixels = stbi_load((dir + path.C_Str()).c_str(), &w, &h, &n, 4);
    }
    if (pPixels == nullptr)
        return 0;
    // The graphics processor takes at most 1024 texels a side: larger pictures are point-sampled down.
    int outW = w, outH = h;
    // Both sides halve together to hold the proportions, and rounding up keeps a thin side from
    // reaching 0: 3000x10 becomes 1500x5, then 750x3.
    while (outW > 1024 || outH > 1024)
        outW = (outW + 1) / 2, outH = (outH + 1) / 2;
    pImage->width = outW;
    pImage->height = outH;
    pImage->rgba.resize((size_t)outW * outH * 4);
    // Each target texel copies one source texel, found by integer scaling: from 3000 wide to 750,
    // x=1 reads source column 4. The division rounds down, so the last column and row stay inside
    // the source. At unchanged size this is a plain copy.
    for (int y = 0; y < outH; ++y)
        for (int x = 0; x < outW; ++x)
            for (int k = 0; k < 4; ++k)
                pImage->rgba[((size_t)y * outW + x) * 4 + k] =
                    pPixels[((size_t)(y * h / outH) * w + (size_t)(x * w / outW)) * 4 + k];
    stbi_image_free(pPixels);
    return 1;
}
} // namespace

// The returned scene belongs to pImporter and must not be used after it is gone. On failure the
// result is null and pError holds the path and a reason.
const aiScene* ModelImport::OpenScene(Assimp::Importer* pImporter, const char* pPath, std::string* pError)
{
    // Read leans on these steps: sorting by primitive type puts points and lines in meshes of
    // their own, which it can skip whole, and the weight limit, four by default, matches the four
    // bone slots of a vertex.
    unsigned int flags = aiProcess_Triangulate | aiProcess_JoinIdenticalVertices | aiProcess_SortByPType |
                         aiProcess_LimitBoneWeights | aiProcess_ValidateDataStructure | aiProcess_FlipUVs |
                         aiProcess_SplitLargeMeshes;
    // The splitting step runs inside ReadFile, so its limit has to be set first.
    pImporter->SetPropertyInteger(AI_CONFIG_PP_SLM_VERTEX_LIMIT, 65535);
    const aiScene* pScene = pImporter->ReadFile(pPath, flags);
    if (pScene == nullptr || pScene->mRootNode == nullptr || (pScene->mFlags & AI_SCENE_FLAGS_INCOMPLETE))
    {
        // A file of cameras or lights only, or of nodes without meshes, reads as an incomplete scene
        // (with a stand-in mesh of the reader's own) and no word from the reader.
        std::string reason = pImporter->GetErrorString();
        if (reason.empty())
            reason = "no meshes";
        return *pError = std::string(pPath) + ": " + reason, nullptr;
    }
    return pScene;
}

// Gathers offset matrices by bone name, adds entries for the joining nodes, then lists the bones
// in hierarchy order. Without skinned meshes the map stays empty and no bone is added.
void ModelImport::CollectRig(const aiScene* pScene, std::vector<RigBone>* pBones)
{
    std::map<std::string, aiMatrix4x4> offsets;
    // A bone used by several meshes has one entry, and the last mesh's matrix stays.
    for (unsigned int m = 0; m < pScene->mNumMeshes; ++m)
        for (unsigned int b = 0; b < pScene->mMeshes[m]->mNumBones; ++b)
            offsets[pScene->mMeshes[m]->mBones[b]->mName.C_Str()] = pScene->mMeshes[m]->mBones[b]->mOffsetMatrix;
    // A rig has one root: nodes between the skinned bones and their lowest common ancestor join it,
    // their matrices found from a skinned descendant through the bind hierarchy (offset of the node =
    // the path's local transforms down to the bone, then the bone's offset).
    std::vector<const aiNode*> skinned;
    for (const auto& entry : offsets)
        if (const aiNode* pNode = pScene->mRootNode->FindNode(entry.first.c_str()))
            skinned.push_back(pNode);
    if (!skinned.empty())
    {
        // Starts as the path from the scene root to the first bone and is cut to the part shared
        // with each further bone. Root/Hips/Spine and Root/Hips/Leg leave Root/Hips, so pTop is
        // Hips. With a single bone pTop is that bone, and the climb below does nothing.
        std::vector<const aiNode*> common;
        for (const aiNode* p = skinned[0]; p != nullptr; p = p->mParent)
            common.insert(common.begin(), p);
        for (const aiNode* pBone : skinned)
        {
            std::vector<const aiNode*> path;
            for (const aiNode* p = pBone; p != nullptr; p = p->mParent)
                path.insert(path.begin(), p);
            size_t same = 0;
            while (same < path.size() && same < common.size() && path[same] == common[same])
                ++same;
            common.resize(same);
        }
        const aiNode* pTop = common.empty() ? nullptr : common.back();
        for (const aiNode* pBone : skinned)
        {
            aiMatrix4x4 down;   // local transforms from the node below the current one down to the bone
            for (const aiNode* p = pBone; p != nullptr && p != pTop; p = p->mParent)
            {
                // down has to grow before the skip below, or ancestors above an already listed
                // node would miss this transform. For Hips > Mid > Knee with Knee skinned, Mid
                // gets Knee's local transform times Knee's offset, and Hips gets Mid's times
                // Knee's times that offset. The last step up enters pTop itself.
                down = p->mTransformation * down;
                const aiNode* pUp = p->mParent;
                // An existing entry is kept, so a matrix from the file wins over a derived one.
                if (pUp == nullptr || offsets.count(pUp->mName.C_Str()) != 0)
                    continue;
                offsets[pUp->mName.C_Str()] = down * offsets[pBone->mName.C_Str()];
            }
        }
    }
    CollectNodes(pScene->mRootNode, -1, offsets, pBones);
}

// Returns 1, or 0 with pError set. Results are appended and nothing is cleared, so both outputs
// should start empty, and after a failure they may be partly filled. A surface and its look are
// pushed in the same pass, which keeps their positions equal.
int ModelImport::Read(const char* pPath, ModelWriter::Model* pModel, std::vector<SurfaceLook>* pLooks,
                      std::string* pError)
{
    Assimp::Importer importer;
    const aiScene*   pScene = OpenScene(&importer, pPath, pError);
    if (pScene == nullptr)
        return 0;
    bool skinned = false;
    // One mesh with bones is enough to leave the whole scene unflattened. Flattening rebuilds the
    // node tree, so the rig is collected only afterwards.
    for (unsigned int m = 0; m < pScene->mNumMeshes; ++m)
        skinned |= pScene->mMeshes[m]->HasBones();
    // Rigid models are flattened into model space; skinned meshes are already in their bind pose.
    if (!skinned)
        pScene = importer.ApplyPostProcessing(aiProcess_PreTransformVertices);
    if (pScene == nullptr)
        return *pError = std::string(pPath) + ": " + importer.GetErrorString(), 0;

    std::vector<RigBone> rig;
    CollectRig(pScene, &rig);
    std::map<std::string, int> boneIndex;
    for (const RigBone& r : rig)
    {
        ModelWriter::Bone bone;
        bone.name = r.name;
        // This is a position in rig, and it matches the position in pModel->bones only because
        // bones are copied in the same order into a list that starts empty.
        bone.parent = r.parent;
        // The rig keeps each bone's model-to-bone matrix: skinning follows it with the posed bone.
        for (int row = 0; row < 3; ++row)
            for (int c = 0; c < 4; ++c)
                bone.matrix[row][c] = r.offset[row][c];
        boneIndex[bone.name] = (int)pModel->bones.size();
        pModel->bones.push_back(bone);
    }

    for (unsigned int m = 0; m < pScene->mNumMeshes; ++m)
    {
        const aiMesh* pMesh = pScene->mMeshes[m];
        // A skipped mesh adds neither surface nor look, so m in the messages below can be higher
        // than the surface's position.
        if (!(pMesh->mPrimitiveTypes & aiPrimitiveType_TRIANGLE) || pMesh->mNumFaces == 0)
            continue;
        ModelWriter::Surface s;
        s.hasNormals = pMesh->HasNormals();
        s.vertices.resize(pMesh->mNumVertices);
        for (unsigned int v = 0; v < pMesh->mNumVertices; ++v)
        {
            ModelWriter::Vertex& out = s.vertices[v];
            for (int k = 0; k < 3; ++k)
                out.position[k] = pMesh->mVertices[v][k];
            if (s.hasNormals)
                for (int k = 0; k < 3; ++k)
                    out.normal[k] = pMesh->mNormals[v][k];
            // Clamps before scaling, then rounds to nearest: 0.5 gives 128, and anything above 1
            // gives 255.
            if (pMesh->HasVertexColors(0))
                for (int k = 0; k < 4; ++k)
                    out.colour[k] = (uint8_t)(std::min(std::max(pMesh->mColors[0][v][k], 0.0f), 1.0f) * 255.0f + 0.5f);
            if (pMesh->HasTextureCoords(0))
                out.uv[0] = pMesh->mTextureCoords[0][v].x, out.uv[1] = pMesh->mTextureCoords[0][v].y;
        }
        // The engine draws and bounds the model from these: an infinity or a NaN would make its box
        // and every pixel it covers meaningless.
        for (const ModelWriter::Vertex& v : s.vertices)
            for (int k = 0; k < 3; ++k)
                if (!std::isfinite(v.position[k]) || !std::isfinite(v.normal[k]) || (k < 2 && !std::isfinite(v.uv[k])))
                    return *pError = std::string(pPath) + ": mesh " + std::to_string(m) + " has a position, normal or " +
                                     "texture coordinate that is not a finite number",
                           0;
        // Assimp lists vertices per bone, while the model wants bones per vertex. Each weight goes
        // into the vertex's first slot whose bone is still negative, so a vertex's second weight
        // lands in slot 1.
        for (unsigned int b = 0; b < pMesh->mNumBones; ++b)
        {
            const aiBone* pBone = pMesh->mBones[b];
            int index = boneIndex[pBone->mName.C_Str()];
            for (unsigned int w = 0; w < pBone->mNumWeights; ++w)
            {
                ModelWriter::Vertex& out = s.vertices[pBone->mWeights[w].mVertexId];
                for (int k = 0; k < 4; ++k)
                    if (out.bones[k] < 0)
                    {
                        out.bones[k] = index;
                        out.weights[k] = pBone->mWeights[w].mWeight;
                        break;
                    }
            }
        }
        for (unsigned int f = 0; f < pMesh->mNumFaces; ++f)
            if (pMesh->mFaces[f].mNumIndices == 3)
                for (int k = 0; k < 3; ++k)
                {
                    unsigned int index = pMesh->mFaces[f].mIndices[k];
                    // Valid indices end at mNumVertices - 1: index 3 in a mesh of 3 vertices is
                    // refused.
                    if (index >= pMesh->mNumVertices)
                        return *pError = std::string(pPath) + ": mesh " + std::to_string(m) + " face " + std::to_string(f) +
                                         " names vertex " + std::to_string(index) + " of " +
                                         std::to_string(pMesh->mNumVertices),
                               0;
                    s.indices.push_back(index);
                }
        pModel->surfaces.push_back(s);

        SurfaceLook look;
        look.hasNormals = s.hasNormals;
        const aiMaterial* pMaterial = pScene->mMaterials[pMesh->mMaterialIndex];
        // If the material has no diffuse colour, the look keeps the colour it was created with.
        aiColor4D diffuse;
        if (aiGetMaterialColor(pMaterial, AI_MATKEY_COLOR_DIFFUSE, &diffuse) == AI_SUCCESS)
            look.colour[0] = diffuse.r, look.colour[1] = diffuse.g, look.colour[2] = diffuse.b, look.colour[3] = diffuse.a;
        aiString texturePath;
        // The base colour texture is asked for only when there is no diffuse one.
        if (pMaterial->GetTexture(aiTextureType_DIFFUSE, 0, &texturePath) == AI_SUCCESS ||
            pMaterial->GetTexture(aiTextureType_BASE_COLOR, 0, &texturePath) == AI_SUCCESS)
            look.hasTexture = LoadPicture(pScene, pPath, texturePath, &look.texture);
        pLooks->push_back(look);
    }
    if (pModel->surfaces.empty())
        return *pError = std::string(pPath) + ": no triangles", 0;
    // Counted after large meshes are split and meshes without triangles are skipped, so the figure
    // can differ from the mesh count in the source file.
    if (pModel->surfaces.size() > 24)
        return *pError = std::string(pPath) + ": " + std::to_string(pModel->surfaces.size()) +
                         " meshes; a model holds at most 24 surfaces", 0;
    return 1;
}

// Builds the records in MaterialWriter's form, one a line. An empty textureName selects the
// variant without coordinate generator and sampler.
std::string ModelImport::MaterialText(const SurfaceLook& look, const std::string& textureName)
{
    char colour[64];
    // Channels become rounded bytes, so 0.8 is written as 204. Alpha is fixed at 255 and the
    // look's own alpha is not used.
    snprintf(colour, sizeof(colour), "%d,%d,%d,%d", (int)(look.colour[0] * 255.0f + 0.5f),
             (int)(look.colour[1] * 255.0f + 0.5f), (int)(look.colour[2] * 255.0f + 0.5f), 255);
    // The lit colour channel times the diffuse colour (a constant) and the picture; a surface
    // without normals takes the vertex colour unlit instead of asking for what it lacks.
    std::string text = "shader Default\n";
    if (look.hasNormals)
        text += std::string("material needLights=1 requiredNormal=GX_VA_NRM rimLightColorIndex=4 rimLightAttr=GX_VA_TEX0MTXIDX kColor0=") + colour + "\n";
    else
        text += std::string("material kColor0=") + colour + "\n";
    text += "renderStates alphaBlend=GX_BM_NONE alphaTest=GX_ALWAYS cullMode=GX_CULL_NONE zEnable=1 zWriteEnable=1 zFunction=GX_LEQUAL\n";
    text += std::string("channel channel=GX_COLOR0 inputReg=GX_SRC_REG,GX_SRC_VTX enable=") + (look.hasNormals ? "1" : "0") + "\n";
    text += "alphaChannel channel=GX_ALPHA0 inputReg=GX_SRC_REG,GX_SRC_VTX enable=0\n";
    if (!textureName.empty())
    {
        text += "texCoordGen texCoord=GX_TEXCOORD0 texGenType=GX_TG_MTX2x4 sourceTexCoord=GX_TG_TEX0\n";
        text += "sampler textureName=" + textureName +
                " addressU=GX_REPEAT addressV=GX_REPEAT magFilter=GX_LINEAR minFilter=GX_LINEAR texMap=GX_TEXMAP0\n";
        // A GX combiner stage yields d + (1-c)*a + c*b for its four inputs in order. Here that is
        // texture colour times channel colour, with alpha from the texture alone. The untextured
        // variant has zeros for a, b and c and passes the channel colour through d.
        text += "blend texCoord=GX_TEXCOORD0 texMap=GX_TEXMAP0 channel=GX_COLOR0A0 "
                "color=GX_CC_ZERO,GX_CC_TEXC,GX_CC_RASC,GX_CC_ZERO alpha=GX_CA_ZERO,GX_CA_ZERO,GX_CA_ZERO,GX_CA_TEXA\n";
    }
    else
        text += "blend texCoord=GX_TEXCOORD_NULL texMap=GX_TEXMAP_NULL channel=GX_COLOR0A0 "
                "color=GX_CC_ZERO,GX_CC_ZERO,GX_CC_ZERO,GX_CC_RASC alpha=GX_CA_ZERO,GX_CA_ZERO,GX_CA_ZERO,GX_CA_KONST\n";
    // The second stage multiplies the first one's colour by kColor0, so it must follow it: 0.5
    // from the first stage and a constant of 204 (0.8) give 0.4. Alpha passes through unchanged.
    text += "blend texCoord=GX_TEXCOORD_NULL texMap=GX_TEXMAP_NULL channel=GX_COLOR_NULL kColor=GX_TEV_KCSEL_K0 "
            "kAlpha=GX_TEV_KASEL_K0_A color=GX_CC_ZERO,GX_CC_CPREV,GX_CC_KONST,GX_CC_ZERO "
            "alpha=GX_CA_ZERO,GX_CA_ZERO,GX_CA_ZERO,GX_CA_APREV\n";
    return text;
}
