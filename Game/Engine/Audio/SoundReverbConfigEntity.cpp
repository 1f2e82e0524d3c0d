/*
 * Holds six reverb values from level data until a mix group asks for them. They travel from XML to
 * the desc, from there to the entity in Initialize, and out through FillReverbParams into the
 * caller's struct. The entity doesn't call the sound manager itself, so loading one leaves the
 * current reverb as it is.
 */
#include "Engine/Audio/SoundReverbConfigEntity.h"

#include "Engine/Audio/SoundManager.h"
#include "Engine/Data/ObjectUtil.h"
#include "Engine/Entities/EntityChannel.h"

DEFINE_ENTITY_TYPE(SoundReverbConfigEntity, "SoundReverbConfigEntity", Entity, "VX.Data.Level.SoundReverbConfigEntityData")

// Level data's defaults; a fresh ReverbParams has its own (1.49 s, -2602), and each stays where it is.
SoundReverbConfigEntityDesc::SoundReverbConfigEntityDesc()
    : m_EnvironmentDiffusion(1.0f), m_Room(-1000), m_DecayTime(1.5f), m_Reflections(-2600), m_ReverbDelay(0.011f),
      m_ModulationDepth(0.0f)
{
}

// Each fallback repeats the desc constructor's default, and the entity's constructor holds the
// same numbers again; a changed default has to be changed in all three places.
int SoundReverbConfigEntityDesc::Populate(IXMLReader* pIXMLReader)
{
    int result = EntityDesc::Populate(pIXMLReader);
    ObjectUtil::GetFloat(pIXMLReader, "EnvDiffusion", &m_EnvironmentDiffusion, 1.0f);
    ObjectUtil::GetInt(pIXMLReader, "Room", &m_Room, -1000);
    ObjectUtil::GetFloat(pIXMLReader, "DecayTime", &m_DecayTime, 1.5f);
    ObjectUtil::GetInt(pIXMLReader, "Reflections", &m_Reflections, -2600);
    ObjectUtil::GetFloat(pIXMLReader, "ReverbDelay", &m_ReverbDelay, 0.011f);
    ObjectUtil::GetFloat(pIXMLReader, "ModDepth", &m_ModulationDepth, 0.0f);
    return result;
}

SoundReverbConfigEntityChannel::SoundReverbConfigEntityChannel()
    : TEntityTypeChannel<SoundReverbConfigEntityChannel>(TEntityTypeChannel<EntityChannel>::Instance())
{
}

SoundReverbConfigEntity::SoundReverbConfigEntity()
    : m_EnvironmentDiffusion(1.0f), m_Room(-1000), m_DecayTime(1.5f), m_Reflections(-2600), m_ReverbDelay(0.011f),
      m_ModulationDepth(0.0f)
{
}

void SoundReverbConfigEntity::Register()
{
    Type.Register();
    // The result is dropped: the call is made so that the channel exists once the type is
    // registered.
    TEntityTypeChannel<SoundReverbConfigEntityChannel>::Instance();
}

EntityTypeChannel* SoundReverbConfigEntity::GetEntityTypeChannel()
{
    return TEntityTypeChannel<SoundReverbConfigEntityChannel>::Instance();
}

// Copies the values, so FillReverbParams doesn't need the desc later.
void SoundReverbConfigEntity::Initialize(const EntityDesc* pEntityDesc)
{
    Entity::Initialize(pEntityDesc);
    const SoundReverbConfigEntityDesc* pDesc = static_cast<const SoundReverbConfigEntityDesc*>(pEntityDesc);
    m_EnvironmentDiffusion = pDesc->m_EnvironmentDiffusion;
    m_Room = pDesc->m_Room;
    m_DecayTime = pDesc->m_DecayTime;
    m_Reflections = pDesc->m_Reflections;
    m_ReverbDelay = pDesc->m_ReverbDelay;
    m_ModulationDepth = pDesc->m_ModulationDepth;
}

// Needs a non-null pParams. It copies the members as they are at the time of the call, so a later
// change to them reaches the sound manager only when a mix group applies this configuration again.
void SoundReverbConfigEntity::FillReverbParams(ReverbParams* pParams) const
{
    pParams->envDiffusion = m_EnvironmentDiffusion;
    pParams->room = m_Room;
    pParams->decayTime = m_DecayTime;
    pParams->reflections = m_Reflections;
    pParams->reverbDelay = m_ReverbDelay;
    pParams->modulationDepth = m_ModulationDepth;
}

EntityDesc* SoundReverbConfigEntity::GetLoadingDesc()
{
    VXSetMemoryInfo(__FILE__, __LINE__);
    return new SoundReverbConfigEntityDesc;
}
