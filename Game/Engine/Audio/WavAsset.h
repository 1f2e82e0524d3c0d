// A wave asset ("wav"): one sound, either a bank decoded into the sound kit at load or a region of the
// package file that the kit streams while it plays. Loaded data is shared process-wide by name, and a
// three-letter prefix picks the voice variants of the current language.
#pragma once

#include "Engine/Audio/SoundManager.h"
#include "Engine/Data/Asset.h"
#include "Engine/Data/AssetTypeDefinition.h"

// Record header in a package, big-endian words; the body follows.
struct WavAssetHeader
{
    enum : unsigned int
    {
        Version = 0,
        Size = 16,
        Flag_Stream = 1,
        Flag_3D = 2,
        Flag_Prime = 4,
        // Far above any bank the game ships; a size beyond it is refused before anything is allocated.
        MaxBankSize = 64u * 1024u * 1024u
    };

    unsigned int id;
    unsigned int version;
    unsigned int size;
    unsigned int flags;
};

class WavAssetData
{
public:
    WavAssetData();

    bool        IsStreaming() const { return m_pFModSound == nullptr; }
    int         Is3D() const { return m_bIs3D; }
    int         IsHardware() const { return m_bIsHardware; }
    const char* GetName() const { return m_Name; }

    void AddClientChannel(SoundManager::Channel* pChannel);
    void RemoveClientChannel(SoundManager::Channel* pChannel);

    WavAssetData*          m_pNextWavAssetData;
    WavAssetData*          m_pPrevWavAssetData;
    unsigned char*         m_pFSB;
    unsigned int           m_fsbSize;
    FMOD::Sound*           m_pFModSound;
    FMOD::Sound*           m_pFModSubSound;
    char*                  m_pStreamFilename;
    unsigned int           m_streamFileOffset;
    unsigned int           m_streamFileSize;
    int                    m_bIs3D;
    int                    m_SyncPrime;
    unsigned char          m_bIsHardware;
    SoundManager::Channel* m_pHeadClientChannel;
    SoundManager::Channel* m_pTailClientChannel;
    char                   m_Name[64];
};

class WavAsset : public Asset
{
public:
    enum Language
    {
        Language_English = 0,
        Language_French = 1,
        Language_German = 2,
        Language_Spanish = 3,
        Language_Italian = 4
    };

    WavAsset() : m_pWavData(nullptr) {}
    ~WavAsset() override;

    long long GetType() override { return Type.Id; }
    int       Load(IInputStream* pInputStream) override;
    void      Bind() override;
    void      Unload() override;

    WavAssetData* GetWavData() const { return m_pWavData; }

    static bool ShouldLoadBasedOnLanguage(const char* pName, int language);
    // The game root's language; English while there is no root.
    static int  GetLanguage();
    // Entries of the shared table, for checks: the reference count under that name, -1 when none.
    static int  GetSharedRefCount(const char* pName);

    static const AssetTypeDefinition<WavAsset> Type;

private:
    void Release();

    WavAssetData* m_pWavData;
};
