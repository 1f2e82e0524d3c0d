// A list of sounds played on events: all at once, one at random, one at random without repeating
// until all were heard, or one after another. The human character's voice lines pass through it, and
// one shared handle keeps two of those lines from overlapping.
#pragma once

#include "Engine/Data/AssetHandleList.h"
#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityDesc.h"
#include "Engine/Entities/EntityTypeChannel.h"

class SoundGroupEntityDesc : public EntityDesc
{
public:
    SoundGroupEntityDesc() : m_SoundHandleList(25) {}
    int Populate(IXMLReader* pIXMLReader) override;

    AssetHandleList m_SoundHandleList;
};

class SoundGroupEntityChannel : public TEntityTypeChannel<SoundGroupEntityChannel>
{
public:
    static const char* GetName() { return "SoundGroupEntityChannel"; }
    SoundGroupEntityChannel();
};

class SoundGroupEntity : public Entity
{
    DECLARE_ENTITY_TYPE(SoundGroupEntity)

public:
    SoundGroupEntity();
    ~SoundGroupEntity() override;

    static void        Register();
    EntityTypeChannel* GetEntityTypeChannel() override;
    void               Initialize(const EntityDesc* pEntityDesc) override;
    void               UnInitialize() override;
    EntityDesc*        GetLoadingDesc() override;

    void Start();
    void Stop();
    void SetVolume(float volume);
    void Pause(int pause, float fadeTime);
    void PauseOtherStreams(int pause, float fadeTime);
    void PlayRandom();
    void PlayRandomNoRepeat();
    void PlaySequential();

    int          GetSoundAssetCount() const { return m_SoundAssetHandleList.GetSize(); }
    AssetHandle* GetSoundAssetHandle(int index) const { return m_SoundAssetHandleList.Get(index); }
    int          GetLastPlayed() const { return m_LastPlayed; }
    int          WasPlayed(int index) const { return m_Played != nullptr ? m_Played[index] : 0; }

    // Handle of the last voice line started whose name begins "EN_BRN_BB"; 0 when none.
    static unsigned int m_GBrannickLastPlayed;

private:
    using Entity::Pause;

    static void OnStart(EntityHandle* pHandle);
    static void OnStop(EntityHandle* pHandle);
    static void OnSetVolume(EntityHandle* pHandle, float volume);
    static void OnPause(EntityHandle* pHandle, int pause, float fadeTime);
    static void OnPauseOtherStreams(EntityHandle* pHandle, int pause, float fadeTime);
    static void OnPlayRandom(EntityHandle* pHandle);
    static void OnPlayRandomNoRepeat(EntityHandle* pHandle);
    static void OnPlaySequential(EntityHandle* pHandle);

    unsigned int PlayOne(int index);

    AssetHandleList m_SoundAssetHandleList;
    int*            m_Played;
    int             m_LastPlayed;
};
