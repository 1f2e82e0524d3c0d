// Model asset files from meshes: big-endian records back to back, vertex arrays addressed by 16-bit
// indices, triangles as GX draw commands in display lists padded to 32 bytes. Skinned vertices pick
// their weighted bone set through the position-matrix index (3k for the sub-surface's k-th set) and
// the first texture-matrix index (GX_TEXMTX0 + 3k, for materials whose rimLightAttr is
// GX_VA_TEX0MTXIDX), at most ten sets a sub-surface.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace ModelWriter
{
struct Bone
{
    std::string name;
    int         parent = -1;
    float       matrix[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};   // model space to bone space (inverse bind pose)
};

struct Vertex
{
    float   position[3] = {0, 0, 0};
    float   normal[3] = {0, 0, 1};
    uint8_t colour[4] = {255, 255, 255, 255};
    float   uv[2] = {0, 0};
    int     bones[4] = {-1, -1, -1, -1};   // rig bones, -1 unused
    float   weights[4] = {0, 0, 0, 0};
};

struct Surface
{
    std::vector<Vertex>   vertices;
    std::vector<uint32_t> indices;   // triangles
    int                   hasNormals = 1;
};

struct Model
{
    std::vector<Bone>    bones;
    std::vector<Surface> surfaces;
};

// The whole file; 0 with a message for a model the format cannot hold.
int Write(const Model& model, std::string* pFile, std::string* pError);
} // namespace ModelWriter
