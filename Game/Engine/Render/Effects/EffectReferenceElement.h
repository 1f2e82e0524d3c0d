// An element that plays another effect asset nested inside its effect, for its own duration or for
// the nested effect's.
#pragma once

#include "Engine/Render/Effects/Element.h"

namespace Effects
{
class EffectReferenceElementData;

class EffectReferenceElement : public Element
{
public:
    EffectReferenceElement();
    ~EffectReferenceElement() override;

    void  PerformRenderEvent(AssetHandle*) override {}
    void  Restart() override {}
    int   Initialize(ElementData* pElementData) override;
    void  Uninitialize() override;
    int   Tick(float deltaSeconds) override;
    void  SetViewAlways() override;
    void  SetMatrix(const Matrix* pMatrix) override;
    void  Reset() override;
    void  Pause(int pause) override;
    void  GetRenderables(ContainerList<Renderable*>* pList) override;
    int   Validate() override;
    float GetDuration() override;

    int    UsesAsset(AssetHandle* pAssetHandle);
    int    ReloadAsset(AssetHandle* pAssetHandle);
    Effect* GetReferencedEffect() const { return m_pRefEffect; }

private:
    EffectReferenceElementData* m_pEffectReferenceElementData;
    Effect*                     m_pRefEffect;
};
} // namespace Effects
