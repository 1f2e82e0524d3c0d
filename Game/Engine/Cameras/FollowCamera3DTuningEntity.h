// The follow camera's values: a "Near" block used under cover and a "Far" block used in the open,
// the collision and near/far values, the enemies being fought (framed in combat), references that
// borrow a block from another follow tuning, and an "Interpolate" of the far field of view.
#pragma once

#include "Engine/Cameras/CameraTuningEntity.h"
#include "Engine/Containers/ContainerList.h"
#include "Engine/Math/Vector.h"

class FollowCamera3DTuningEntityChannel : public TEntityTypeChannel<FollowCamera3DTuningEntityChannel>
{
public:
    static const char* GetName() { return "FollowCamera3DTuningEntityChannel"; }
    FollowCamera3DTuningEntityChannel();
};

class FollowCamera3DTuningEntityDesc : public CameraTuningEntityDesc
{
public:
    struct FollowCamera3DSettingsDesc
    {
        FollowCamera3DSettingsDesc();
        void Populate(const char* pName, IXMLReader* pIXMLReader);

        Vector m_CameraOffset;
        Vector m_LookPointOffset;
        float  m_MaxDeadSpace;
        float  m_MinDeadSpace;
        float  m_FOV;   // degrees
        float  m_CameraCorrect;
        float  m_LookFilter;
        float  m_PositionFilter;
        float  m_BlendInTime;
        float  m_PhantomRadius;
    };

    FollowCamera3DTuningEntityDesc();
    int Populate(IXMLReader* pIXMLReader) override;

    EntityID                   m_NearRefId;
    EntityID                   m_FarRefId;
    FollowCamera3DSettingsDesc m_Near;
    FollowCamera3DSettingsDesc m_Far;
    float                      m_CollisionFilter;
    float                      m_NearFarTime;
    float                      m_NearFarRadius;
    int                        m_CombatCamera;
    int                        m_Debug;
};

class FollowCamera3DTuningEntity : public CameraTuningEntity
{
    DECLARE_ENTITY_TYPE(FollowCamera3DTuningEntity)

public:
    FollowCamera3DTuningEntity();
    ~FollowCamera3DTuningEntity() override;

    static void Register();

    void               Initialize(const EntityDesc* pEntityDesc) override;
    void               PostInitialize(const EntityDesc* pEntityDesc) override;
    void               UnInitialize() override;
    EntityTypeChannel* GetEntityTypeChannel() override;
    void               Enable(int enable) override;
    void               Tick(float deltaSeconds) override;
    EntityDesc*        GetLoadingDesc() override;
    const void*        GetCurrentTunings() override { return GetFollowTunings(); }

    // The values in use, with borrowed blocks refreshed through their references.
    const FollowCamera3DTuningEntityDesc*      GetFollowTunings();
    const ContainerList<EntityHandle*>&        GetTrackedEntities() const { return m_TrackedEntities; }
    void Interpolate(float interpolateTime, float fov, const char* pText);

    void OnNPCJoinedEncounter(EntityHandle* pNPC, int, float);
    void OnNPCLeftEncounter(EntityHandle* pNPC);
    static void OnInterpolate(EntityHandle* pMe, float interpolateTime, float fov, const char* pText);

private:
    // Refreshes the borrowed blocks; depth counts the entities already on the chain.
    const FollowCamera3DTuningEntityDesc* ResolveTunings(int depth);
    void BindEncounterHandlers(int bind);

    FollowCamera3DTuningEntityDesc m_StartTuningDesc;
    FollowCamera3DTuningEntityDesc m_EndTuningDesc;
    FollowCamera3DTuningEntityDesc m_CurrentTuningDesc;
    ContainerList<EntityHandle*>   m_TrackedEntities;
    float                          m_CurrentTime;
    float                          m_InterpolateTime;
    int                            m_EncounterHandlersBound;
};
