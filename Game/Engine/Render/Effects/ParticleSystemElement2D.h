// A particle system of textured quads: sizes that grow, a four-key colour over each life and frame
// animation from the effect's frame set, drawn as one batch by its renderer.
#pragma once

#include "Engine/Render/Effects/ParticleSystemElement.h"
#include "Engine/Render/LightContainer.h"

namespace Effects
{
class FrameSetData;
class ParticleSystem2DElementData;
class ParticleSystem2DRenderer;

class ParticleSystemElement2D : public ParticleSystemElement
{
public:
    ParticleSystemElement2D();
    ~ParticleSystemElement2D() override;

    void            SetupRenderEvent() override;
    LightContainer* GetLightContainer() override { return &m_LightContainer; }
    void            PerformRenderEvent(AssetHandle* pMaterial) override;
    int             Initialize(ElementData* pElementData) override;
    int             PostInitialize(Effect* pEffect) override;
    void            Uninitialize() override;
    int             Tick(float deltaSeconds) override;
    void            SetViewAlways() override { SetRenderType(RenderType_AlwaysVisible); }
    void            GetRenderables(ContainerList<Renderable*>* pList) override { pList->Add(this); }
    Particle*       EmitParticle() override;

    void SetParticleColor(Particle2D* p);
    ParticleSystem2DRenderer* GetRenderer() const { return m_pRenderer; }

private:
    ParticleSystem2DElementData* m_pParticleSystem2DElementData;
    ParticleSystem2DRenderer*    m_pRenderer;
    FrameSetData*                m_pFrameSet;
    LightContainer               m_LightContainer;
};
} // namespace Effects
