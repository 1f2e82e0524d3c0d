/*
 * Draws model surfaces with lights, an optional rim term and an optional tint on top of the
 * recorded material. Before Draw, SetMatrices, SetLights and SetParameter store the state for one
 * surface. Draw then checks the material against the surface's vertex data, loads the lights,
 * submits the material, and overrides the channels, rim colour and last TEV stage. Lights and tint
 * are cleared at the end, so they must be given again for the next draw, while the world matrix
 * stays until replaced.
 */
#include "Engine/Render/WiiDefaultShader.h"

#include "Engine/Data/AssetHandle.h"
#include "Engine/Core/Core.h"
#include "Engine/Data/Database.h"
#include "Engine/Core/Debug.h"
#include "Engine/Cameras/Camera.h"
#include "Engine/Render/DirectionalLight.h"
#include "Engine/Render/GpuSurfaceSkin.h"
#include "Engine/Render/PointLight.h"
#include "Engine/Render/SpotLight.h"
#include "Engine/Render/ShaderAsset.h"
#include "Engine/Render/ShaderSurface.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Render/WiiVertexManager.h"
#include "Host/WiiSDK/OS.h"

#include <string.h>

// When true, ValidateMaterial replaces the material of each surface that has a material record
// with "pink", even if its checks pass.
RegistryBool g_ForceSimpleMaterials("Renderer", "ForceSimpleMaterials", false);


namespace
{
// What the shader reads of a light: the render description its last Prepare left.
struct LightSample
{
    Vector colour;
    Vector position;
    Vector direction;
    float  hotspotCosine, falloffCosine, nearClip, farClip;
};

LightSample SampleLight(const Light& light)
{
    // These defaults stand for whatever the light's type does not supply: a point light keeps the
    // +z direction, and a light whose description has no camera stays at the origin.
    LightSample sample = {Vector(0, 0, 0, 0), Vector(0, 0, 0, 1), Vector(0, 0, 1), 1.0f, 0.0f, 1.0f, 1.0f};
    const Camera* pCamera = nullptr;
    switch (light.GetType())
    {
    case Light::Type_PointLight:
    {
        const PointLight::PointLightRenderDesc* pDesc = static_cast<const PointLight&>(light).GetRenderDesc();
        sample.colour = pDesc->colorAndIntensity;
        sample.position = pDesc->position;
        break;
    }
    case Light::Type_SpotLight:
    {
        const SpotLight::SpotLightRenderDesc* pDesc = static_cast<const SpotLight&>(light).GetRenderDesc();
        sample.colour = pDesc->colorAndIntensity;
        sample.hotspotCosine = pDesc->hotspotCosine;
        sample.falloffCosine = pDesc->falloffCosine;
        sample.nearClip = pDesc->nearClip;
        sample.farClip = pDesc->farClip;
        pCamera = pDesc->pCamera;
        break;
    }
    // Rim lights come through here as well as directional ones, so both are read through the
    // DirectionalLight description. A new light type with a different description needs its own
    // case.
    default:
    {
        const DirectionalLight::DirectionalLightRenderDesc* pDesc =
            static_cast<const DirectionalLight&>(light).GetRenderDesc();
        sample.colour = pDesc->colorAndIntensity;
        pCamera = pDesc->pCamera;
        break;
    }
    }
    // Spot and directional lights take their place and heading from the camera in their
    // description.
    if (pCamera != nullptr)
    {
        pCamera->GetPosition(&sample.position);
        pCamera->GetDirection(&sample.direction);
    }
    return sample;
}

GXColor LightColour(const LightSample& light)
{
    const Vector& c = light.colour;
    // Only three components are used and alpha is fixed at 255. Brightness above 1 is cut off: 1.5
    // gives 255, the same as 1.0.
    return GXColor{(uint8_t)(Math::Clamp(c.vector.x, 0.0f, 1.0f) * 255.0f), (uint8_t)(Math::Clamp(c.vector.y, 0.0f, 1.0f) * 255.0f),
                   (uint8_t)(Math::Clamp(c.vector.z, 0.0f, 1.0f) * 255.0f), 255};
}

uint8_t UnitToByte(float value)
{
    return (uint8_t)(Math::Clamp(value, 0.0f, 1.0f) * 255.0f);
}

// The rotation of a matrix followed by the texture-space mapping: a view-space normal indexes the
// rim texture.
void RimMatrix(const Matrix& view, Matrix* pOut)
{
    // Normals are directions, so the translation is removed; otherwise moving the model would
    // slide the rim texture across it.
    Matrix rotation = view;
    rotation.SetTranslation(Vector(0.0f, 0.0f, 0.0f));
    Math::Multiply(pOut, rotation, Math::TextureMatrix);
}
} // namespace

WiiDefaultShader* WiiDefaultShader::Instance()
{
    static WiiDefaultShader s_Shader;
    return &s_Shader;
}

WiiDefaultShader::WiiDefaultShader() : m_ModulatedColor(1.0f, 1.0f, 1.0f, 1.0f), m_UseModulatedColor(0)
{
    m_WorldMatrix.SetIdentity();
}

void WiiDefaultShader::SetMatrices(const Matrix* pWorld)
{
    SetCameraMatrices(pWorld);
    // Kept as a copy because Draw needs it later, for the specular direction of point lights and
    // for the rim matrix.
    m_WorldMatrix = *pWorld;
}

void WiiDefaultShader::SetParameter(const char* pName, const void* pData, uint32_t size)
{
    // Other names, and data shorter than a Vector, are ignored without an assert, unlike in the
    // icon shader.
    if (strcmp(pName, "g_ModColor") != 0 || size < sizeof(Vector))
        return;
    memcpy(&m_ModulatedColor, pData, sizeof(Vector));
    m_UseModulatedColor = 1;
}

// Takes a copy of the container, and a null pointer means no lights, so those of an earlier call
// cannot carry over.
void WiiDefaultShader::SetLights(LightContainer* pLights, const Matrix* pLocalToWorld)
{
    if (pLights != nullptr)
        m_LightContainer = *pLights;
    else
        m_LightContainer.ClearAll();
}

// Fills GX light slots from the stored lights and reports which slots belong to each channel.
// Diffuse lights take the first slots and specular ones follow, each slot being one bit: two point
// lights with specular enabled give a diffuse mask of 3 (slots 0 and 1) and a specular mask of 12
// (slots 2 and 3).
void WiiDefaultShader::SetLightRegisters(const MaterialAsset::MaterialBlend& blend, uint32_t* pDiffuseMask,
                                         uint32_t* pSpecularMask, GXAttnFn* pDiffuseAttn, GXAttnFn* pSpecularAttn) const
{
    const Matrix& view = WiiVertexManager::Instance()->GetFrameViewMatrix();
    const Vector& ambient = ShaderAsset::m_sGlobalConstants.m_AmbientColor;
    GXColor ambientColour = {UnitToByte(ambient.vector.x), UnitToByte(ambient.vector.y), UnitToByte(ambient.vector.z),
                             UnitToByte(ambient.constant)};
    GXSetChanAmbColor(GX_COLOR0A0, ambientColour);
    GXSetChanAmbColor(GX_COLOR1A1, ambientColour);

    uint32_t loaded = 0;
    *pDiffuseMask = 0;
    *pSpecularMask = 0;
    const LightList& lights = m_LightContainer.GetLightList();
    // Only the first six entries of the list are considered. A rim light among them uses up one of
    // the six places but no GX slot.
    uint32_t count = lights.GetNumLights() < 6 ? lights.GetNumLights() : 6;
    for (uint32_t i = 0; i < count; ++i)
    {
        const Light* pLight = lights.GetLight(i);
        LightSample  sample = SampleLight(*pLight);
        GXLightObj object;
        Vector position, direction(0.0f, 0.0f, 1.0f);
        switch (pLight->GetType())
        {
        case Light::Type_PointLight:
            Math::Transform(&position, sample.position, view);
            // The coefficients 1, 0, 0 for both angle and distance make the attenuation a constant
            // 1, so the light has full strength everywhere.
            GXInitLightAttn(&object, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
            break;
        case Light::Type_DirectionalLight:
        {
            Vector far;
            // GX lights have positions, so a directional light is placed very far back along its
            // direction, which makes its rays practically parallel. A direction of (0, -1, 0) puts
            // it at height 1048576.
            Math::Scale(&far, sample.direction, -1048576.0f);
            Math::Transform(&position, far, view);
            GXInitLightAttn(&object, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
            break;
        }
        case Light::Type_SpotLight:
        {
            Math::Transform(&position, sample.position, view);
            Math::Rotate(&direction, sample.direction, view);
            float cF = sample.falloffCosine, cH = sample.hotspotCosine;
            float n = sample.nearClip, f = sample.farClip;
            // A cone without width and a light without range give no falloff rather than a division by 0.
            float spread = cH - cF != 0.0f ? cH - cF : 1.0f;
            // GX divides the cone term by the distance term. The cone term is (cos - cF) / (cH -
            // cF): with cF 0.5 and cH 0.75 the coefficients are -2 and 4, giving 1 at the hotspot
            // edge and 0 at the falloff edge. The distance term is 1 + 4u(d/f) + u(d/f)^2, where u
            // is (1 - n/f)^4: with n = 0 and f = 10, u is 1, and at d = 10 the divisor is 1 + 4 +
            // 1 = 6.
            float u = f != 0.0f ? (1.0f - n / f) * (1.0f - n / f) * (1.0f - n / f) * (1.0f - n / f) : 0.0f;
            GXInitLightAttn(&object, -cF / spread, 1.0f / spread, 0.0f, 1.0f, f != 0.0f ? 4.0f * u / f : 0.0f,
                            f != 0.0f ? u / (f * f) : 0.0f);
            break;
        }
        // This continue belongs to the for loop, so a skipped light neither reaches the load below
        // nor advances loaded.
        default: continue;   // rim lights only feed the rim term
        }
        GXInitLightPos(&object, position.vector.x, position.vector.y, position.vector.z);
        GXInitLightDir(&object, direction.vector.x, direction.vector.y, direction.vector.z);
        GXInitLightColor(&object, LightColour(sample));
        GXLoadLightObjImm(&object, (GXLightID)(1u << loaded));
        *pDiffuseMask |= 1u << loaded;
        ++loaded;
    }

    const float shininess = blend.shininess;
    // A light needs a second slot for its highlight because GX uses different position and
    // attenuation data there. The limit of 7 means that six diffuse lights leave room for one
    // specular light, in slot 6.
    if (blend.channel[1].enable)
        for (uint32_t i = 0; i < count && loaded < 7; ++i)
        {
            const Light* pLight = lights.GetLight(i);
            LightSample  sample = SampleLight(*pLight);
            Vector direction;
            if (pLight->GetType() == Light::Type_RimLight)
                continue;
            if (pLight->GetType() == Light::Type_PointLight)
            {
                Vector world, toLight;
                // One direction serves the whole surface, measured between the object's origin and
                // the light, not per vertex.
                m_WorldMatrix.GetTranslation(&world);
                Math::Subtract(&toLight, sample.position, world);
                // Squared length is compared, so the limit is about 0.03 units. A light that close
                // has no usable direction, and normalising a zero vector would divide by zero;
                // straight up is used instead.
                if (Math::DotProduct(toLight, toLight) < 0.001f)
                    toLight = Vector(0.0f, 1.0f, 0.0f);
                else
                    Math::Normalize(&toLight, toLight);
                Math::Rotate(&direction, toLight, view);
            }
            else
                Math::Rotate(&direction, sample.direction, view);
            GXLightObj object;
            // These coefficients give x^2 / (s/2 + (1 - s/2)x^2), where x is the cosine between
            // the normal and the half angle and s is the shininess. For s = 16, x = 1 gives 1,
            // while x = 0.5 gives 0.25 / 6.25 = 0.04, so a higher shininess narrows the highlight.
            GXInitLightAttn(&object, 0.0f, 0.0f, 1.0f, shininess / 2.0f, 0.0f, 1.0f - shininess / 2.0f);
            GXInitLightColor(&object, LightColour(sample));
            GXInitSpecularDir(&object, direction.vector.x, direction.vector.y, direction.vector.z);
            GXLoadLightObjImm(&object, (GXLightID)(1u << loaded));
            *pSpecularMask |= 1u << loaded;
            ++loaded;
        }

    // Reached with an empty list or when the entries considered were all rim lights.
    if (loaded == 0)
    {
        // Channels always have a light: black ones leave the ambient term alone.
        GXLightObj black;
        Vector position;
        Math::Transform(&position, Vector(0.0f, 1048576.0f, 0.0f), view);
        GXInitLightPos(&black, position.vector.x, position.vector.y, position.vector.z);
        GXInitLightDir(&black, 0.0f, 0.0f, 1.0f);
        GXInitLightAttn(&black, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
        GXInitLightColor(&black, GXColor{0, 0, 0, 255});
        GXLoadLightObjImm(&black, GX_LIGHT0);
        *pDiffuseMask = GX_LIGHT0;
        GXLightObj blackSpecular;
        GXInitLightAttn(&blackSpecular, 0.0f, 0.0f, 1.0f, shininess / 2.0f, 0.0f, 1.0f - shininess / 2.0f);
        GXInitLightColor(&blackSpecular, GXColor{0, 0, 0, 255});
        GXInitSpecularDir(&blackSpecular, 0.0f, 0.0f, 1.0f);
        GXLoadLightObjImm(&blackSpecular, GX_LIGHT1);
        *pSpecularMask = GX_LIGHT1;
    }
    *pDiffuseAttn = GX_AF_SPOT;
    *pSpecularAttn = GX_AF_SPEC;
}

// Checks that the surface carries the vertex data its material needs and swaps in "pink" if it
// does not. The swap goes through the manager's recorded material, so this must run before
// SubmitMaterial. It returns 1 when there is no material record to check.
int WiiDefaultShader::ValidateMaterial(const ShaderSurface::VertexDesc* pColorDesc1,
                                       const ShaderSurface::VertexDesc* pNormalDesc)
{
    WiiVertexManager* pManager = WiiVertexManager::Instance();
    MaterialAsset* pMaterial = pManager->GetMaterial();
    if (pMaterial == nullptr || pMaterial->GetMaterialBlend() == nullptr)
        return 1;
    const MaterialAsset::MaterialBlend& blend = *pMaterial->GetMaterialBlend();
    const char* pMaterialName = pManager->GetMaterialHandle()->GetName();
    const char* pModelName = pManager->GetModelHandle() != nullptr ? pManager->GetModelHandle()->GetName() : "";

    int success = 1;
    // A material with two colour channels needs the model's second colour array.
    if (blend.numChans == 2 && (pColorDesc1 == nullptr || pColorDesc1->bufferSize == 0))
    {
        success = 0;
        VX_ASSERT(success,
                  "Material %s has specularity but is rendering model %s which was compressed without a second color "
                  "channel.  This material will not be rendered. You can change the compression settings in the "
                  "metadata",
                  pMaterialName, pModelName);
    }
    if (blend.requiredNormal != 0)
    {
        int hasNormals = pNormalDesc != nullptr && pNormalDesc->bufferSize != 0;
        // Fails a surface that has plain normals when the material asks for another normal
        // attribute, such as GX_VA_NBT. The reverse passes: GX_VA_NBT data already contains the
        // normal.
        if (hasNormals && pNormalDesc->attr != blend.requiredNormal && pNormalDesc->attr != GX_VA_NBT &&
            pNormalDesc->attr == GX_VA_NRM)
        {
            success = 0;
            VX_ASSERT(success,
                      "Material %s needs normals, binormals, tangents but is rendering model %s which was compressed "
                      "without binormals and tangents.  You can change the compression settings in the metadata.",
                      pMaterialName, pModelName);
        }
        else if (!hasNormals)
        {
            success = 0;
            VX_ASSERT(success,
                      "Material %s needs normals but is rendering model %s which was compressed without normals.  You "
                      "can change the compression settings in the metadata.",
                      pMaterialName, pModelName);
        }
    }
    if (g_ForceSimpleMaterials || !success)
    {
        Database* pDatabase = Core::GetDatabase();
        AssetHandle* pPink = pDatabase != nullptr ? pDatabase->GetAssetHandle("pink", MaterialAsset::Type.Id, 1) : nullptr;
        // The model handle is passed back unchanged, so only the material is replaced; without a
        // database the new handle is null.
        pManager->SetMaterial(pManager->GetModelHandle(), pPink);
    }
    // The result reflects the checks alone: a swap forced by g_ForceSimpleMaterials still returns
    // 1.
    return success;
}

// Searches the whole list, without the limit of six used for the GX slots, and takes the first rim
// light. Without one the colour stays black, but the matrix is still computed.
void WiiDefaultShader::GetRimLight(Vector* pColour, Matrix* pMatrix) const
{
    *pColour = Vector(0.0f, 0.0f, 0.0f, 0.0f);
    const LightList& lights = m_LightContainer.GetLightList();
    for (uint32_t i = 0; i < lights.GetNumLights(); ++i)
        if (lights.GetLight(i)->GetType() == Light::Type_RimLight)
        {
            *pColour = SampleLight(*lights.GetLight(i)).colour;
            break;
        }
    Matrix modelView;
    Math::Multiply(&modelView, m_WorldMatrix, WiiVertexManager::Instance()->GetFrameViewMatrix());
    RimMatrix(modelView, pMatrix);
}

// Builds one rim matrix per bone, since each bone of a skinned surface turns its normals
// differently. The manager must hold a skin, as this dereferences it unchecked; Draw tests for
// that first.
void WiiDefaultShader::CalculateRimlightMatrices() const
{
    GpuSurfaceSkin* pSkin = WiiVertexManager::Instance()->GetSkinning();
    for (uint16_t i = 0; i < pSkin->numGpuBones; ++i)
        RimMatrix(pSkin->pGpuPosMatrices[i], &pSkin->pGpuTexMatrices[i]);
    // GX reads these matrices from main memory, not from the processor's cache, so the new values
    // have to be written out before the draw uses them.
    DCStoreRange(pSkin->pGpuTexMatrices, pSkin->numGpuBones * (uint32_t)sizeof(Matrix));
    WiiVertexManager::Instance()->NeedsPPCSync();
}

// Appends one TEV stage that multiplies the material's result by the tint. It changes state the
// submitted material had set, so the manager is told that the material no longer stands as
// submitted.
void WiiDefaultShader::AddTintStage(const MaterialAsset::MaterialBlend& blend) const
{
    WiiVertexManager::Instance()->InvalidateMaterial();
    // The material uses stages 0 to numBlends - 1, so with three blends the tint goes into stage 3
    // and the stage count becomes 4.
    GXTevStageID stage = m_GxTevStage[blend.numBlends];
    GXSetNumTevStages((uint8_t)(blend.numBlends + 1));
    // This overwrites GX_KCOLOR3, so a material stage that reads that register would see the tint
    // instead.
    GXSetTevKColor(GX_KCOLOR3, GXColor{UnitToByte(m_ModulatedColor.vector.x), UnitToByte(m_ModulatedColor.vector.y),
                                       UnitToByte(m_ModulatedColor.vector.z), UnitToByte(m_ModulatedColor.constant)});
    GXSetTevKColorSel(stage, GX_TEV_KCSEL_K3);
    GXSetTevKAlphaSel(stage, GX_TEV_KASEL_K3_A);
    GXSetTevSwapMode(stage, GX_TEV_SWAP0, GX_TEV_SWAP0);
    GXSetTevOrder(stage, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL);
    // TEV computes (1 - c) * a + c * b + d; with a and d at zero that is the previous colour times
    // the tint, so 0.5 tinted by 0.5 gives 0.25.
    GXSetTevColorIn(stage, GX_CC_ZERO, GX_CC_KONST, GX_CC_CPREV, GX_CC_ZERO);
    GXSetTevColorOp(stage, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    // An opaque model fades out by the tint's alpha; a blended one has its alpha scaled by it.
    if (blend.renderStates.alphaBlend == GX_BM_NONE)
    {
        // The opaque material left blending off, so it is turned on here; without it the tint's
        // alpha would have no effect on the picture.
        GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR);
        GXSetTevAlphaIn(stage, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST);
    }
    else
        GXSetTevAlphaIn(stage, GX_CA_ZERO, GX_CA_KONST, GX_CA_APREV, GX_CA_ZERO);
    GXSetTevAlphaOp(stage, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_FALSE, GX_TEVPREV);
}

void WiiDefaultShader::Draw(ShaderSurface* pSurface, int cullSubSurfaces)
{
    WiiVertexManager* pManager = WiiVertexManager::Instance();
    // Steps after the submission read the material the surface was recorded with, even when "pink"
    // replaces it for the submission.
    MaterialAsset* pMaterial = pManager->GetMaterial();
    // Fetched before ValidateMaterial, which may replace the manager's material.
    const MaterialAsset::MaterialBlend* pBlend = pMaterial != nullptr ? pMaterial->GetMaterialBlend() : nullptr;

    BindArrays(pSurface);
    const ShaderSurface::VertexDesc* pColorDesc1 = nullptr;
    const ShaderSurface::VertexDesc* pNormalDesc = nullptr;
    const void* pData = nullptr;
    // Only the descriptors matter for validation; pData merely receives the array pointers and is
    // not read.
    pSurface->GetColor1(&pColorDesc1, &pData);
    pSurface->GetNormals(&pNormalDesc, &pData);
    ValidateMaterial(pColorDesc1, pNormalDesc);

    uint32_t diffuseMask = 0, specularMask = 0;
    GXAttnFn diffuseAttn = GX_AF_NONE, specularAttn = GX_AF_NONE;
    // Without needLights both masks stay 0 and the attenuation stays GX_AF_NONE, so no leftover
    // light in a GX slot can affect the surface.
    if (pBlend != nullptr && pBlend->needLights == 1)
        SetLightRegisters(*pBlend, &diffuseMask, &specularMask, &diffuseAttn, &specularAttn);
    pManager->SubmitMaterial(this);
    if (pBlend != nullptr)
    {
        const MaterialAsset::ChannelDesc* const order[4] = {&pBlend->channel[0], &pBlend->alphaChannel[0],
                                                            &pBlend->channel[1], &pBlend->alphaChannel[1]};
        // The first two entries are the colour and alpha of channel 0, lit by the diffuse slots;
        // the last two belong to channel 1 and use the specular slots. This follows the submission
        // because the masks change from draw to draw.
        for (int c = 0; c < 4; ++c)
            GXSetChanCtrl((GXChannelID)order[c]->channel, order[c]->enable, (GXColorSrc)order[c]->inputReg[0],
                          (GXColorSrc)order[c]->inputReg[1], c < 2 ? diffuseMask : specularMask, GX_DF_CLAMP,
                          c < 2 ? diffuseAttn : specularAttn);
    }
    GXAttr matrixAttr = GX_VA_TEX0MTXIDX;
    if (pBlend != nullptr)
    {
        matrixAttr = (GXAttr)pBlend->rimLightAttr;
        // GX_MAX_KCOLOR, one past the last constant colour register, marks a material without a
        // rim term.
        if (pBlend->rimLightColorIndex != GX_MAX_KCOLOR)
        {
            Vector colour;
            Matrix rim;
            GetRimLight(&colour, &rim);
            GXLoadTexMtxImm(rim.matrix, pBlend->rimLightMatrix, GX_MTX3x4);
            // A skinned surface needs a rim matrix for each bone as well as the single one loaded
            // above.
            if (pManager->GetSkinning() != nullptr)
                CalculateRimlightMatrices();
            GXSetTevKColor((GXTevKColorID)pBlend->rimLightColorIndex,
                           GXColor{UnitToByte(colour.vector.x), UnitToByte(colour.vector.y), UnitToByte(colour.vector.z), 255});
        }
        // With all 16 stages in use there is none left for the tint, so it is dropped; the test
        // also keeps the index into m_GxTevStage in range.
        if (m_UseModulatedColor == 1 && pBlend->numBlends < NUM_TEV_STAGES)
            AddTintStage(*pBlend);
    }
    pManager->Draw(pSurface, matrixAttr, cullSubSurfaces);
    pManager->Done();
    // Cleared even if the tint was not applied, so it cannot leak into the next surface.
    m_UseModulatedColor = 0;
    m_LightContainer.ClearAll();
}
