// Declares one mix group of the sound manager from level data (category, parent, default flag,
// starting volume and reverb send, member assets) and drives it with events: blends of volume and
// reverb, a switch of the global reverb, and holding or resuming the group's sounds.
#pragma once

#include "Engine/Containers/ContainerList.h"
#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityDesc.h"
#include "Engine/Entities/EntityTypeChannel.h"

class SoundMixGroupEntityDesc : public EntityDesc
{
public:
    struct AssetText
    {
        char text[64];
    };

    SoundMixGroupEntityDesc();
    int Populate(IXMLReader* pIXMLReader) override;

    ContainerList<AssetText> m_SoundAssets; // "name.type"
    int                      m_Default;
    char                     m_Category[64];
    EntityID                 m_ParentID;
    float                    m_Reverb;
    float                    m_Volume;
};

class SoundMixGroupEntityChannel : public TEntityTypeChannel<SoundMixGroupEntityChannel>
{
public:
    static const char* GetName() { return "SoundMixGroupEntityChannel"; }
    SoundMixGroupEntityChannel();
};

class SoundMixGroupEntity : public Entity
{
    DECLARE_ENTITY_TYPE(SoundMixGroupEntity)

public:
    static void        Register();
    EntityTypeChannel* GetEntityTypeChannel() override;
    void               Initialize(const EntityDesc* pEntityDesc) override;
    int                WantsPostInitialize() override { return 1; }
    void               PostInitialize(const EntityDesc* pEntityDesc) override;
    void               UnInitialize() override;
    EntityDesc*        GetLoadingDesc() override;

    // A negative value leaves that value as it is; 0 or less blends at once.
    void Setup(float volume, float reverb, float blendTime);
    void SetVolume(float volume, float blendTime);
    void SetReverb(float reverb, float blendTime);
    void SetReverbConfig(EntityHandle* pConfigEntity, float reverb, float blendTime);

private:
    static void OnSetup(EntityHandle* pHandle, float volume, float reverb, float blendTime);
    static void OnSetVolume(EntityHandle* pHandle, float volume, float blendTime);
    static void OnSetReverbWet(EntityHandle* pHandle, float reverb, float blendTime);
    static void OnSetReverbConfig(EntityHandle* pHandle, EntityHandle* pConfigEntity, float reverb, float blendTime);
    static void OnPause(EntityHandle* pHandle, int pause, float fadeTime);
};
