// What a level offers the player on the way: collectibles consumed by the characters' scripts,
// breadcrumb trails that mark the next one to reach, and spider webs that block the way until torn
// (with the widow's laid webs, ten at most standing at a time).
#pragma once

#include "Engine/Animation/AnimatedModelEntity.h"
#include "Engine/Entities/EntityTypeChannel.h"
#include "Engine/Entities/TriggerComponent.h"
#include "Engine/Math/Volume.h"

class CollectibleEntityChannel : public TEntityTypeChannel<CollectibleEntityChannel>
{
public:
    static const char* GetName() { return "CollectibleEntityChannel"; }
    CollectibleEntityChannel();
};

class CollectibleEntityDesc : public AnimatedModelEntityDesc
{
};

class CollectibleEntity : public AnimatedModelEntity
{
    DECLARE_ENTITY_TYPE(CollectibleEntity)

public:
    // Whether the box (model space, half sizes) under the matrix is in view; by default the camera
    // of the scene's first viewport. No camera: in view.
    typedef int (*InViewFunction)(const Vector* pCenter, const Vector* pHalf, const Matrix* pWorld);

    static void Register();

    void               Initialize(const EntityDesc* pEntityDesc) override;
    EntityTypeChannel* GetEntityTypeChannel() override;
    void               Tick(float deltaSeconds) override;
    EntityDesc*        GetLoadingDesc() override;

    // Ticks spent animating, for the view test.
    int GetAnimatedTicks() const { return m_AnimatedTicks; }

    static void OnConsume(EntityHandle* pCollectible);
    // The pointer is one static for the class, so a call here changes the test for collectibles
    // already in the level as well as for later ones.
    static void SetInViewTest(InViewFunction pFunction) { s_pInView = pFunction; }

private:
    int m_AnimatedTicks = 0;

    static InViewFunction s_pInView;
};

class BreadcrumbEntityChannel : public TEntityTypeChannel<BreadcrumbEntityChannel>
{
public:
    static const char* GetName() { return "BreadcrumbEntityChannel"; }
    BreadcrumbEntityChannel();
};

class BreadcrumbEntityDesc : public EntityDesc
{
public:
    int Populate(IXMLReader* pIXMLReader) override;

    // A float, so it can hold 1.5 between a 1 and a 2.
    float   m_SequenceID = 0.0f;
    Trigger m_Trigger;   // world, once read
};

class BreadcrumbEntity : public Entity
{
    DECLARE_ENTITY_TYPE(BreadcrumbEntity)

public:
    static void Register();

    void               Initialize(const EntityDesc* pEntityDesc) override;
    void               UnInitialize() override;
    EntityTypeChannel* GetEntityTypeChannel() override;
    void               Enable(int enable) override;
    void               Tick(float deltaSeconds) override;
    const Matrix*      GetWorldMatrix() override { return &m_WorldMatrix; }
    const Matrix*      GetProposedWorldMatrix() override { return &m_ProposedWorldMatrix; }
    void               SetProposedWorldMatrix(const Matrix* pWorldMatrix) override;
    // Moves the proposed matrix into place. Until this runs GetWorldMatrix still gives the former
    // one, even when GetProposedWorldMatrix already gives the next.
    void               Update() override { m_WorldMatrix = m_ProposedWorldMatrix; }
    EntityDesc*        GetLoadingDesc() override;

    float GetSequenceID() const { return m_SequenceID; }
    void  FindNextBreadcrumb();

    // Points into this entity, so the pointer is good only as long as the breadcrumb itself.
    TriggerComponent* GetTriggerComponent() { return &m_TriggerComponent; }

    static void OnMarkAsNext(EntityHandle* pBreadcrumb);

private:
    // Static, so there is no this: the breadcrumb has to be reached through the arguments.
    static void OnEntered(TriggerComponent* pTrigger, EntityHandle* pOther, void* pUserData);

    Matrix           m_WorldMatrix;
    Matrix           m_ProposedWorldMatrix;
    TriggerComponent m_TriggerComponent;
    float            m_SequenceID = 0.0f;
};

class WebSpotEntityChannel : public TEntityTypeChannel<WebSpotEntityChannel>
{
public:
    static const char* GetName() { return "WebSpotEntityChannel"; }
    WebSpotEntityChannel();
};

class WebSpotEntityDesc : public AnimatedModelEntityDesc
{
public:
    int Populate(IXMLReader* pIXMLReader) override;

    // These defaults repeat those of WebSpotEntity's own fields; changing one pair leaves the
    // other at 10 and 3.
    float m_Health = 10.0f;
    float m_Magnitude = 3.0f;
};

class WebSpotEntity : public AnimatedModelEntity
{
    DECLARE_ENTITY_TYPE(WebSpotEntity)

public:
    static void Register();

    void               Initialize(const EntityDesc* pEntityDesc) override;
    void               UnInitialize() override;
    EntityTypeChannel* GetEntityTypeChannel() override;
    void               Enable(int enable) override;
    void               Tick(float deltaSeconds) override;
    EntityDesc*        GetLoadingDesc() override;
    void               ProcessAnimTreeEnded(int ranToEnd) override;

    // Virtual because WidowWebSpotEntity overrides it: a health change made through a
    // WebSpotEntity pointer still reaches the laid web's version.
    virtual void SetHealth(float health);
    float        GetHealth() const { return m_Health; }
    float        GetMagnitude() const { return m_Magnitude; }

protected:
    float m_Health = 10.0f;
    float m_Magnitude = 3.0f;
};

// Populate() here takes no reader and hides the inherited Populate(IXMLReader*) for calls made on
// this type by name; a virtual call through a base pointer still runs the WebSpotEntityDesc
// version.
class WidowWebSpotEntityDesc : public WebSpotEntityDesc
{
public:
    // Fills the description of a laid web in code.
    void Populate();

    float m_LifeTime = 18.0f;
};

class WidowWebSpotEntity : public WebSpotEntity
{
    DECLARE_ENTITY_TYPE(WidowWebSpotEntity)

public:
    enum { MAX_WEBS = 10 };

    void        Initialize(const EntityDesc* pEntityDesc) override;
    void        UnInitialize() override;
    void        Enable(int enable) override { WebSpotEntity::Enable(enable); }
    void        Tick(float deltaSeconds) override;
    EntityDesc* GetLoadingDesc() override;
    // Replaces WebSpotEntity's handling with nothing, so the end of an animation has no effect of
    // its own on a laid web.
    void        ProcessAnimTreeEnded(int) override {}
    void        SetHealth(float health) override;

    void Lay(const Matrix& matrix);
    void Reset();
    int  IsActive() const { return m_Active; }

    // Only compares and reserves nothing: with 9 webs deployed it gives 1, with 10 it gives 0, and
    // the answer holds until the count next changes.
    static int  CanLay() { return m_GlobalWebsDeployed < MAX_WEBS ? 1 : 0; }
    static int  GetWebsDeployed() { return m_GlobalWebsDeployed; }

private:
    float m_LifeTime = 18.0f;
    // Starts at 0 together with m_Active, so a freshly constructed web is neither standing nor has
    // time left, whatever m_LifeTime holds.
    float m_CurrentLifeLeft = 0.0f;
    int   m_Active = 0;
    int   m_FirstTick = 0;

    // Static, so MAX_WEBS limits the webs of the whole program together, not those of one widow or
    // one level. It has to stay in step with the webs that stand, since CanLay looks at nothing
    // else.
    static int m_GlobalWebsDeployed;
};
