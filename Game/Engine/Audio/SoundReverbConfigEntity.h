// Carries one reverb configuration that a mix group applies with its "SetReverbConfig" event.
#pragma once

#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityDesc.h"
#include "Engine/Entities/EntityTypeChannel.h"

// A forward declaration is enough here because only a pointer is used; code that creates the
// struct or touches its fields needs the full definition.
struct ReverbParams;

// Two members are read from shorter element names: m_EnvironmentDiffusion from "EnvDiffusion" and
// m_ModulationDepth from "ModDepth".
class SoundReverbConfigEntityDesc : public EntityDesc
{
public:
    SoundReverbConfigEntityDesc();
    int Populate(IXMLReader* pIXMLReader) override;

    float m_EnvironmentDiffusion;
    int   m_Room;
    float m_DecayTime;
    int   m_Reflections;
    float m_ReverbDelay;
    float m_ModulationDepth;
};

DECLARE_ENTITY_CHANNEL(SoundReverbConfigEntityChannel)

class SoundReverbConfigEntity : public Entity
{
    DECLARE_ENTITY_TYPE(SoundReverbConfigEntity)

public:
    SoundReverbConfigEntity();

    static void        Register();
    EntityTypeChannel* GetEntityTypeChannel() override;
    void               Initialize(const EntityDesc* pEntityDesc) override;
    int                WantsPostInitialize() override { return 1; }
    EntityDesc*        GetLoadingDesc() override;

    // The six values; enabled stays as the caller set it.
    void FillReverbParams(ReverbParams* pParams) const;

    // Hold the constructor's defaults until Initialize overwrites them from the desc.
    float m_EnvironmentDiffusion;
    int   m_Room;
    float m_DecayTime;
    int   m_Reflections;
    float m_ReverbDelay;
    float m_ModulationDepth;
};
