// A model entity whose skeleton one anim tree drives: each tick the tree advances, its mixed pose is
// written to the model's skeleton and its root motion moves the entity. Reports the tree's end and
// its named events on the entity's channel; game entities react to the end through
// ProcessAnimTreeEnded.
#pragma once

#include "Engine/Render/ModelEntity.h"

class AnimTree;
class AnimTreeComposite;

// "Play", "Pause", "Stop" (handled), "AnimTreeEnded" (queued) and "AnimTreeEvent" (sent at once).
class AnimatedModelEntityChannel : public TEntityTypeChannel<AnimatedModelEntityChannel>
{
public:
    static const char* GetName() { return "AnimatedModelEntityChannel"; }
    AnimatedModelEntityChannel();
};

class AnimatedModelEntityDesc : public ModelEntityDesc
{
public:
    AnimatedModelEntityDesc() : m_pAnimTreeHandle(nullptr), m_BeginAnimated(0) {}
    int Populate(IXMLReader* pIXMLReader) override;

    AssetHandle* m_pAnimTreeHandle;
    int          m_BeginAnimated;
};

class AnimatedModelEntity : public ModelEntity
{
    DECLARE_ENTITY_TYPE(AnimatedModelEntity)

public:
    AnimatedModelEntity();
    ~AnimatedModelEntity() override;

    static void Register();

    void               Initialize(const EntityDesc* pEntityDesc) override;
    int                WantsPostInitialize() override { return 1; }
    void               PostInitialize(const EntityDesc* pEntityDesc) override;
    void               UnInitialize() override;
    EntityTypeChannel* GetEntityTypeChannel() override;
    void               Tick(float deltaSeconds) override;
    void               Update() override;
    EntityDesc*        GetLoadingDesc() override;

    // Called when a tree stops; game entities react to it.
    virtual void ProcessAnimTreeEnded(int playedToEnd) {}

    void Play(AssetHandle* pAnimTreeHandle);
    void Pause() { m_IsPlaying = 0; }
    void Stop() { Stop(0); }
    void Stop(int playedToEnd);
    void ResetAnimTree();
    int  IsAnimTreePlaying() const { return m_IsPlaying; }

    float GetAnimTreeDuration();
    float GetAnimTreeCurrentTime();
    int   GetAnimTreeDeltaFrame(float startTime, float endTime, Matrix& deltaFrame);

    int    GetAnimTreeInt(const char* pName);
    void   SetAnimTreeInt(const char* pName, int value);
    float  GetAnimTreeFloat(const char* pName);
    void   SetAnimTreeFloat(const char* pName, float value);
    int    GetAnimTreeBool(const char* pName);
    void   SetAnimTreeBool(const char* pName, int value);
    Vector GetAnimTreeVector(const char* pName);
    void   SetAnimTreeVector(const char* pName, const Vector* pValue);
    Matrix GetAnimTreeMatrix(const char* pName);
    void   SetAnimTreeMatrix(const char* pName, const Matrix* pValue);
    char*  GetAnimTreeString(const char* pName);
    void   SetAnimTreeString(const char* pName, const char* pValue);

    Matrix      GetBoneMatrix(const char* pBoneName);
    int         HasBone(const char* pBoneName);
    int         HasPhysicsBone(const char* pPhysicsBoneName);
    const char* GetModelBoneName(const char* pPhysicsBoneName);

    AnimTree*          GetAnimTree() const { return m_pAnimTree; }
    AnimTreeComposite* GetAnimTreeComposite() const { return m_pAnimTreeComposite; }
    AssetHandle*       GetAnimTreeHandle() const { return m_pAnimTreeHandle; }

    static void OnPlay(EntityHandle* pHandle);
    static void OnPause(EntityHandle* pHandle);
    static void OnStop(EntityHandle* pHandle);
    static int  AnimTreeEventCallback(const char* pName, unsigned long param);

protected:
    AssetHandle*       m_pAnimTreeHandle;
    AnimTreeComposite* m_pAnimTreeComposite;
    AnimTree*          m_pAnimTree;
    int                m_IsPlaying;

private:
    // 1 with a tree; without one, reports the message with the entity's name.
    int  HasTree(const char* pFunction);
    void DrawDebug();
    void FollowWithPhysics(float deltaSeconds);
};
