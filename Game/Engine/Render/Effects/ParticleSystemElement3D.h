// A particle system whose particles are small models that tumble as they fly. Each pool slot keeps
// its model for the next particle in that slot.
#pragma once

#include "Engine/Render/Effects/ParticleSystemElement.h"
#include "Engine/Render/LightContainer.h"

namespace Effects
{
class ModelSetData;
class ParticleSystem3DElementData;

class ParticleSystemElement3D : public ParticleSystemElement
{
public:
    ParticleSystemElement3D();
    ~ParticleSystemElement3D() override;

    void            SetupRenderEvent() override {}
    LightContainer* GetLightContainer() override { return &m_LightContainer; }
    void            PerformRenderEvent(AssetHandle*) override {}
    int             Initialize(ElementData* pElementData) override;
    int             PostInitialize(Effect* pEffect) override;
    void            Uninitialize() override;
    int             Tick(float deltaSeconds) override;
    void            SetViewAlways() override { SetRenderType(RenderType_AlwaysVisible); }
    void            GetRenderables(ContainerList<Renderable*>* pList) override;
    Particle*       EmitParticle() override;
    int             RetireParticles(float deltaSeconds) override;
    void            RetireAndMoveParticles(float deltaSeconds) override;

private:
    void GiveSlotAModel(Particle3D* p);

    ParticleSystem3DElementData* m_pParticleSystem3DElementData;
    ModelSetData*                m_pModelSet;
    LightContainer               m_LightContainer;
};
} // namespace Effects
