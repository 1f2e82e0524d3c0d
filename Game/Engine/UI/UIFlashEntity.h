// The level entity that shows one Flash movie: its player, the movie's key and pointer input, its
// events in and out, and the system-message movies ("TRC...") that keep playing while the scene is
// paused for a message.
#pragma once

#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityDesc.h"
#include "Engine/Entities/EntityTypeChannel.h"
#include "Engine/UI/SWFPlayer.h"

class EntityHandle;

// The level data for one movie, filled by Populate. Initialize copies the fields, and
// PostInitialize still reads m_Enabled from it, so it must live through both calls.
class UIFlashEntityDesc : public EntityDesc
{
public:
    UIFlashEntityDesc();
    int Populate(IXMLReader* pIXMLReader) override;

    AssetHandle* m_pSWFAsset;
    int          m_Width, m_Height, m_Top, m_Left;
    int          m_MovieSendsShowEvent, m_MovieSendsHideEvent;
    int          m_DynamicPlayback;
    int          m_WantsCursor;
    // Ignored for movies whose name starts with "TRC", which get a fixed depth in Initialize.
    float        m_RenderDepth;
};

class UIFlashEntityChannel : public TEntityTypeChannel<UIFlashEntityChannel>
{
public:
    static const char* GetName() { return "UIFlashEntityChannel"; }
    UIFlashEntityChannel();
};

class UIFlashEntity : public Entity
{
    DECLARE_ENTITY_TYPE(UIFlashEntity)

public:
    UIFlashEntity();
    ~UIFlashEntity() override;

    static void        Register();
    EntityTypeChannel* GetEntityTypeChannel() override;

    void        Initialize(const EntityDesc* pEntityDesc) override;
    // PostInitialize does the registration and the first Play, so an entity that skipped it would
    // never start by itself.
    int         WantsPostInitialize() override { return 1; }
    void        PostInitialize(const EntityDesc* pEntityDesc) override;
    void        UnInitialize() override;
    void        Enable(int enable) override;
    void        Tick(float deltaSeconds) override;
    void        PauseTick(float deltaSeconds) override;
    void        GetRenderables(ContainerList<Renderable*>* pList) override;
    EntityDesc* GetLoadingDesc() override;

    // Has an effect only while CanChangeSWFAsset() is 1.
    virtual void          SetSWFAsset(AssetHandle* pAsset);
    virtual void          Reset();
    using Entity::Pause;
    // Declaring this overload would hide Entity::Pause(int) from callers; the using declaration
    // above keeps both visible.
    virtual void          Pause();
    virtual void          Play();
    virtual void          Stop();
    virtual void          Invoke(const char* pFuncName);
    virtual void          SetVariableString(const char* pVarName, const char* pValue);
    virtual void          SetVariableInt(const char* pVarName, int value);
    virtual void          SetVariableBOOL(const char* pVarName, int value);
    virtual void          SetVariableFloat(const char* pVarName, float value);
    virtual void          SendUIEvent(const char* pEventName);
    virtual GFxMovieView* GetGFxMovieView();
    virtual int           WantsCursor() { return m_WantsCursor; }

    EntityHandle* GetOwnHandle() const;
    SWFPlayer&    GetPlayer() { return m_Player; }
    float         GetRenderDepth() const { return m_RenderDepth; }
    int           IsTRCMovie() const { return m_AllowTRCPauseTick; }
    int           CanChangeSWFAsset() const { return m_CanChangeSWFAsset; }

private:
    // For events whose only argument is this entity's handle; does nothing without a channel.
    void QueueOwn(const char* pEvent);

    int          m_Width, m_Height, m_Top, m_Left;
    float        m_RenderDepth;
    int          m_MovieSendsShowEvent, m_MovieSendsHideEvent;
    int          m_WantsCursor;
    // When 0, the player is set up once in PostInitialize; when set, Play initialises it and Stop
    // releases it.
    int          m_DynamicPlayback;
    // Set from the name in Initialize. It also decides whether RegisterTRC and UnregisterTRC are
    // sent, so it must not change in between.
    int          m_AllowTRCPauseTick;
    AssetHandle* m_pSWFAsset;
    SWFPlayer    m_Player;
    // 1 only for a dynamic movie that is not playing.
    int          m_CanChangeSWFAsset;
};
