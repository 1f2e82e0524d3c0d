// Effect assets for tests, written from the tool's text description and loaded as the database
// loads them.
#pragma once

#include "Tests/Engine/Render/MaterialFileWriter.h"
#include "Tools/assetconv/EffectWriter.h"

#include "Engine/Data/AssetTypeRegistrar.h"
#include "Engine/Render/Effects/EffectAsset.h"
#include "Engine/Render/MaterialAsset.h"
#include "Engine/Render/TextureAsset.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace EffectTesting
{
// The engine registers its asset types at start-up; suites that make a database of their own
// without an engine register the effects' types as the engine would.
inline void RegisterEffectAssetTypes()
{
    if (!g_AssetTypeRegistrar.IsRegistered(Effects::EffectAsset::Type.Id))
        Effects::EffectAsset::Type.Register();
    if (!g_AssetTypeRegistrar.IsRegistered(MaterialAsset::Type.Id))
        MaterialAsset::Type.Register();
    if (!g_AssetTypeRegistrar.IsRegistered(TextureAsset::Type.Id))
        TextureAsset::Type.Register();
}

inline std::string EffectBytes(const std::string& text)
{
    std::string error;
    std::string bytes = EffectWriter::Write(text, &error);
    EXPECT_FALSE(bytes.empty()) << error;
    return bytes;
}

inline std::unique_ptr<Effects::EffectAsset> LoadEffect(const std::string& text, const char* pName = "effect")
{
    std::unique_ptr<Effects::EffectAsset> pAsset(new Effects::EffectAsset);
    std::string                           bytes = EffectBytes(text);
    EXPECT_EQ(1, MaterialFiles::LoadAsset(*pAsset, std::vector<uint8_t>(bytes.begin(), bytes.end()), pName));
    return pAsset;
}

// One 2D particle system of the given keys, drawing from the frame set "F".
inline std::string Effect2D(const std::string& keys)
{
    return "frameset F m\nelement 2d\n  frameset F\n" + keys;
}
} // namespace EffectTesting
