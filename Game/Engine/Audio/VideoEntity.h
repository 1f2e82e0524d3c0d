// The level entity that plays movies: starts one on "Play", advances it every frame (also while the
// scene is paused), stops it at its end, on "Stop" or, when skippable, when the accept button is
// released, and reports "Played" and "Stopped" on its own channel.
#pragma once

#include "Engine/Audio/BinkUtil.h"
#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityDesc.h"
#include "Engine/Entities/EntityTypeChannel.h"

class VideoEntityDesc : public EntityDesc
{
public:
    VideoEntityDesc();
    int Populate(IXMLReader* pIXMLReader) override;

    char  m_Name[128];
    int   m_DynamicPlayback;
    int   m_LanguageSoundtracks;
    int   m_Skippable;
    int   m_Looping;
    float m_RenderDepth;
};

class VideoEntityChannel : public TEntityTypeChannel<VideoEntityChannel>
{
public:
    static const char* GetName() { return "VideoEntityChannel"; }
    VideoEntityChannel();
};

class VideoEntity : public Entity
{
    DECLARE_ENTITY_TYPE(VideoEntity)

public:
    VideoEntity();
    ~VideoEntity() override;

    static void        Register();
    EntityTypeChannel* GetEntityTypeChannel() override;

    void        Initialize(const EntityDesc* pEntityDesc) override;
    void        UnInitialize() override;
    void        Enable(int enable) override;
    void        Pause(int pause) override;
    void        Tick(float deltaSeconds) override;
    void        PauseTick(float deltaSeconds) override;
    void        GetRenderables(ContainerList<Renderable*>* pList) override;
    EntityDesc* GetLoadingDesc() override;

    // An empty name plays the level data's movie.
    void Play(const char* pName);
    void Stop();

    BinkUtil&                       GetPlayer() { return m_BinkUtil; }
    const BinkUtil::BinkUtilConfig& GetConfig() const { return m_BinkConfig; }

private:
    static void OnPlay(EntityHandle* pHandle, const char* pName);
    static void OnStop(EntityHandle* pHandle);
    void        QueueWithName(const char* pEvent);

    char                     m_DefaultMovieName[64];
    BinkUtil                 m_BinkUtil;
    BinkUtil::BinkUtilConfig m_BinkConfig;
    int                      m_Skippable;
};
