// Reads a 3D file (glTF 2.0, OBJ, FBX, Collada, ...) through assimp into the model writer's meshes,
// with one material description (and its diffuse picture, when it has one) per surface.
#pragma once

#include "ModelWriter.h"
#include "TextureWriter.h"

#include <string>
#include <vector>

struct aiNode;
struct aiScene;
namespace Assimp
{
class Importer;
}

namespace ModelImport
{
// A rig bone: a node that some mesh skins with, found in node order, so a parent always comes before
// its children; the parent is the nearest ancestor that is a rig bone too.
struct RigBone
{
    std::string   name;
    int           parent = -1;
    const aiNode* pNode = nullptr;
    float         offset[4][4];   // mesh space to bone space, rows
};

// The scene as the model and clip conversions read it (same steps, so both find the same rig), or
// null with a message.
const aiScene* OpenScene(Assimp::Importer* pImporter, const char* pPath, std::string* pError);
void           CollectRig(const aiScene* pScene, std::vector<RigBone>* pBones);

struct SurfaceLook
{
    float                colour[4] = {1, 1, 1, 1};   // diffuse
    int                  hasTexture = 0;
    int                  hasNormals = 1;   // without normals the surface cannot be lit
    TextureWriter::Image texture;
};

// 0 with a message naming the file for input assimp cannot read or the model format cannot hold.
int Read(const char* pPath, ModelWriter::Model* pModel, std::vector<SurfaceLook>* pLooks, std::string* pError);

// The text description of a default-shader material for a surface: lit when the surface has normals.
std::string MaterialText(const SurfaceLook& look, const std::string& textureName);
} // namespace ModelImport
