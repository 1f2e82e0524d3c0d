// Arbitrary bytes as a model file, read plain and, as the loader thread reads a compressed asset,
// through an inflating stream. A model that loads has its skinning computed and its display lists
// walked for another vertex format, so every index the file hands on is exercised.
#include "Engine/Data/DatabaseAsyncLoader.h"
#include "Engine/IO/CompressedInputStream.h"
#include "Engine/IO/MemoryInputStream.h"
#include "Engine/IO/ZLibCompression.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Render/GpuSurfaceSkin.h"
#include "Engine/Render/ModelAsset.h"

#include "FuzzSupport.h"

#include <stddef.h>
#include <stdint.h>
#include <vector>

namespace
{
void Exercise(ModelAsset& model)
{
    std::vector<Matrix> globals(model.GetNumGlobalGpuBones() + 1);
    for (Matrix& m : globals)
        m.SetIdentity();
    for (uint32_t s = 0; s < model.GetNumSurfaces(); ++s)
    {
        ModelSurface* pSurface = model.GetSurface((int)s);
        std::vector<Matrix> pos(pSurface->GetNumGpuBones() + 1), tex(pSurface->GetNumGpuBones() + 1);
        std::vector<float[3][3]> nrm(pSurface->GetNumGpuBones() + 1);
        std::vector<uint8_t> counts(pSurface->GetNumSubSurfaces());
        GpuSurfaceSkin skin = {counts.data(), pos.data(), tex.data(), nrm.data(), pSurface->GetNumGpuBones()};
        pSurface->ComputeGpuMatrices(&skin, globals.data());
        for (uint32_t i = 0; i < pSurface->GetNumSubSurfaces(); ++i)
            pSurface->GetWriteableSubSurface(i)->SetDisplayListFormat(GX_VTXFMT3);
    }
    for (uint16_t b = 0; b < model.GetRig().GetNumBones(); ++b)
        model.GetRig().GetBoneIndex(model.GetRig().GetBones()[b].name);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzRun run;
    {
        MemoryInputStream source;
        FuzzFillStream(source, data, size);
        ModelAsset model;
        model.SetName("Fuzz");
        if (model.Load(&source))
            Exercise(model);
        model.Unload();
    }
    MemoryInputStream source;
    FuzzFillStream(source, data, size);
    ZLibCompression       compression;
    CompressedInputStream inflating;
    if (!inflating.Open(&source, &compression, DatabaseAsyncLoader::COMPRESSED_FRAGMENT_SIZE))
        return 0;
    ModelAsset model;
    model.SetName("Fuzz");
    if (model.Load(&inflating))
        Exercise(model);
    model.Unload();
    inflating.Close();
    return 0;
}
