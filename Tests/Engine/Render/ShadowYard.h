// The pieces of a shadowed yard for pictures and benchmarks: flat materials, boxes and floors, a
// spot that shadows exactly what it is given, and the disc's two falloff pictures.
#pragma once

#include "Tools/assetconv/ModelWriter.h"
#include "Tools/assetconv/TextureWriter.h"

#include "Engine/Render/RenderableSearchResult.h"
#include "Engine/Render/SpotLight.h"

#include <math.h>
#include <stdio.h>
#include <string>
#include <vector>

namespace ShadowYard
{
inline std::string FlatMaterial(int r, int g, int b)
{
    char text[1024];
    snprintf(text, sizeof(text),
             "shader Default\n"
             "material needLights=0 kColor0=%d,%d,%d,255\n"
             "renderStates alphaBlend=GX_BM_NONE alphaTest=GX_ALWAYS cullMode=GX_CULL_NONE zEnable=1 zWriteEnable=1 "
             "zFunction=GX_LEQUAL\n"
             "channel channel=GX_COLOR0 inputReg=GX_SRC_REG,GX_SRC_REG enable=0\n"
             "alphaChannel channel=GX_ALPHA0 inputReg=GX_SRC_REG,GX_SRC_REG enable=0\n"
             "blend texCoord=GX_TEXCOORD_NULL texMap=GX_TEXMAP_NULL channel=GX_COLOR_NULL kColor=GX_TEV_KCSEL_K0 "
             "color=GX_CC_ZERO,GX_CC_ZERO,GX_CC_ZERO,GX_CC_KONST alpha=GX_CA_ZERO,GX_CA_ZERO,GX_CA_ZERO,GX_CA_ZERO\n",
             r, g, b);
    return text;
}

// An axis-aligned box with face normals, or (half y 0) a floor facing up.
inline ModelWriter::Model Box(float hx, float hy, float hz)
{
    ModelWriter::Model   model;
    ModelWriter::Surface s;
    const float          half[3] = {hx, hy, hz};
    for (int axis = 0; axis < 3; ++axis)
        for (int sign = -1; sign <= 1; sign += 2)
        {
            if (half[axis] == 0.0f && sign < 0)
                continue;
            int         u = (axis + 1) % 3, v = (axis + 2) % 3;
            uint32_t    base = (uint32_t)s.vertices.size();
            const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            for (const auto& c : corners)
            {
                ModelWriter::Vertex vertex;
                vertex.position[axis] = sign * half[axis];
                vertex.position[u] = c[0] * half[u];
                vertex.position[v] = c[1] * half[v];
                vertex.normal[0] = vertex.normal[1] = vertex.normal[2] = 0.0f;
                vertex.normal[axis] = (float)sign;
                s.vertices.push_back(vertex);
            }
            // Faces looking out are front faces: receivers cull back faces.
            for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u})
                s.indices.push_back(base + i);
            if (half[axis] == 0.0f)
                break;
        }
    model.surfaces.push_back(s);
    return model;
}

// A spot light that shadows exactly the renderables it is given.
class ShadowingSpot : public SpotLight
{
public:
    void Prepare(RenderableSearchResult* pCasters, RenderableSearchResult* pReceivers) override
    {
        SpotLight::Prepare(nullptr, nullptr);
        if (pCasters != nullptr)
            for (Renderable* p : m_Casters)
                pCasters->ProcessResult(p, 1);
        if (pReceivers != nullptr)
            for (Renderable* p : m_Receivers)
                pReceivers->ProcessResult(p, 1);
    }
    std::vector<Renderable*> m_Casters, m_Receivers;
};

// The disc's pictures: radial is white in the middle fading to black at the inscribed circle;
// depth is white before the casters and grey beyond.
inline void FalloffImages(TextureWriter::Image* pRadial, TextureWriter::Image* pDepth)
{
    pRadial->width = pRadial->height = 64;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
        {
            float   dx = (x + 0.5f) / 32.0f - 1.0f, dy = (y + 0.5f) / 32.0f - 1.0f;
            float   r = sqrtf(dx * dx + dy * dy);
            uint8_t v = (uint8_t)(r >= 1.0f ? 0 : (int)((1.0f - r) * 255.0f + 0.5f));
            pRadial->rgba.insert(pRadial->rgba.end(), {v, v, v, 255});
        }
    pDepth->width = pDepth->height = 2;
    for (uint8_t v : {255, 255, 128, 128})
        pDepth->rgba.insert(pDepth->rgba.end(), {v, v, v, 255});
}
} // namespace ShadowYard
