// Plays one movie from the disc folder "Videos/" full screen: opens it, decodes its frames into
// buffers of its own when they are due, and draws the current one in the UI stage. Every live player
// is listed so the engine can pause, re-open after a disc error, or set the volume of all at once.
#pragma once

#include "Engine/Audio/WiiBinkUtil.h"
#include "Engine/Containers/ContainerList.h"
#include "Engine/Core/Lock.h"
#include "Engine/Render/Renderable.h"
#include "Host/Bink/Bink.h"

class BinkUtil : public Renderable
{
public:
    struct BinkUtilConfig
    {
        BinkUtilConfig() : m_DynamicPlayback(0), m_LanguageSoundtracks(0), m_Looping(0), m_RenderDepth(500.0f) { m_Path[0] = '\0'; }

        int   m_DynamicPlayback;     // open at Play (not at Initialize); Stop releases the movie
        int   m_LanguageSoundtracks; // one sound track per language
        int   m_Looping;
        float m_RenderDepth;
        char  m_Path[64];
    };

    struct BinkUtilTextures : WiiBinkUtil::Layout
    {
        BINKTEXTURESET m_TextureSet;
    };

    enum
    {
        OpenFlags = BINKALPHA | BINKFRAMERATE | BINKNOFRAMEBUFFERS,
        // Opening again after a failed open only helps while the disc's reads fail; a file that is
        // read and still refused is not a movie, so the retries end.
        MaxOpenAttempts = 3
    };

    BinkUtil();
    ~BinkUtil() override;

    void Initialize(BinkUtilConfig* pConfig);
    void UnInitialize();
    int  Play(BinkUtilConfig* pConfig);
    void Stop();
    void Pause(int pause);
    void SetVolume(float volume);
    int  BinkAdvanceFrame();
    int  IsMovieOpened() const { return m_Bink != nullptr ? 1 : 0; }
    BINKTEXTURESET* GetTextureSet() { return &m_Texture.m_TextureSet; }

    void SetupRenderEvent() override;
    void PerformRenderEvent(AssetHandle* pMaterial) override;

    static void PauseAll(int pause);
    static void ResetAll();
    static void SetAllVolumes(float volume);

    static void* WiiBinkAlloc(unsigned int bytes);
    static void  WiiBinkFree(void* pMemory);

    // The Bink track of a language: English 0, French 1, Italian 2, German 3, Spanish 4, others 0.
    static unsigned int SoundtrackForLanguage(int language);

    // For checks.
    HBINK                   GetBink() const { return m_Bink; }
    const BinkUtilConfig&   GetConfig() const { return m_Config; }
    const BinkUtilTextures& GetTextures() const { return m_Texture; }
    unsigned int            GetNumFramesDecompressed() const { return m_NumFramesDecompressed; }
    int                     CanRender() const { return m_CanRender; }
    float                   GetVolume() const { return m_Volume; }
    unsigned int            GetSoundtrackID() const { return m_SoundtrackID; }
    void                    SetAlphaValue(float alpha) { m_AlphaValue = alpha; }
    void                    CalcScreenPos();
    static int              GetNumPlayers() { return s_BinkList.m_Size; }

private:
    void StoreConfig(const BinkUtilConfig* pConfig);
    int  InitBink();
    void OpenBink();
    void SetSoundtrack(unsigned int* pFlags);
    int  ResetBink();
    void InitTextureSet();
    void CloseBink();
    void JoinList();

    int              m_CanRender;
    unsigned int     m_NumFramesDecompressed;
    Lock             m_Lock; // held while a movie is started, replaced or drawn
    HBINK            m_Bink;
    BinkUtilTextures m_Texture;
    int              m_AlphaPreMult;
    float            m_Volume;
    float            m_AlphaValue;
    float            m_WidthScale;
    float            m_HeightScale;
    int              m_ScreenPosX;
    int              m_ScreenPosY;
    unsigned int     m_SoundtrackID;
    BinkUtilConfig   m_Config;

    static ContainerList<BinkUtil*> s_BinkList;
};
