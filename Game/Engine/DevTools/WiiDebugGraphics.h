// The console's debug drawing: the line buffer through the material "DebugGraphics", the images
// through the renderer.
#pragma once

#include "Engine/DevTools/DebugGraphics.h"
#include "Engine/DevTools/DebugGraphicsSurface.h"

class WiiDebugGraphics : public DebugGraphics
{
public:
    WiiDebugGraphics();
    ~WiiDebugGraphics() override;

    // Render thread: draws the buffer that is not being filled and empties it.
    void PerformRenderEvent() override;

    AssetHandle* GetMaterial() const { return m_phMaterialAsset; }
    // For a graphics set made before the database holds the material.
    void SetMaterial(AssetHandle* phMaterialAsset) { m_phMaterialAsset = phMaterialAsset; }

private:
    AssetHandle*         m_phMaterialAsset;
    DebugGraphicsSurface m_Surface;
};
