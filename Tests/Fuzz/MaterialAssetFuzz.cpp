// Arbitrary bytes as a material file and as a texture file. A material that loads is submitted
// through the vertex manager, so every count and slot it hands the hardware is exercised.
#include "Engine/Data/AssetHandle.h"
#include "Engine/Render/MaterialAsset.h"
#include "Engine/IO/MemoryInputStream.h"
#include "Engine/Render/TextureAsset.h"
#include "Engine/Render/WiiShaderManager.h"
#include "Engine/Render/WiiVertexManager.h"

#include "FuzzSupport.h"

#include <stddef.h>
#include <stdint.h>

// Loads the same input twice, first as a material and then as a texture, each from a freshly
// filled stream in its own scope. A material that loads is wrapped in a handle, submitted with
// identity matrices and then asked for its UV modifiers. Unload follows both loads even when they
// fail, so a half-read asset goes through teardown too.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzRun run;
    {
        MemoryInputStream source;
        FuzzFillStream(source, data, size);
        MaterialAsset material;
        material.SetName("Fuzz");
        if (material.Load(&source))
        {
            AssetHandle handle;
            handle.SetType(MaterialAsset::Type.Id);
            // The handle points at a local and leaves scope with this block, before the material
            // is unloaded.
            handle.SetAsset(&material);
            Matrix identity;
            identity.SetIdentity();
            Matrix4x4 projection = {};
            WiiVertexManager* pManager = WiiVertexManager::Instance();
            pManager->SetMaterial(nullptr, &handle);
            pManager->SetMatrices(identity, identity, identity, projection, GX_PERSPECTIVE);
            pManager->SubmitMaterial(WiiShaderManager::Instance()->GetShader("DefaultIcon"));
            pManager->Done();
            // Asks for each index up to the fixed limit, whatever the file itself filled in.
            for (uint32_t i = 0; i < MaterialAsset::NUM_UV_MODIFIERS; ++i)
            {
                Matrix m;
                GXPTTexMtx slot;
                material.GetUVModifier(&m, &slot, i, 1.5f, 0.25f);
            }
        }
        material.Unload();
    }
    {
        MemoryInputStream source;
        FuzzFillStream(source, data, size);
        TextureAsset texture;
        texture.SetName("Fuzz");
        if (texture.Load(&source))
            texture.Bind();
        texture.Unload();
    }
    return 0;
}
