// A trigger volume that switches the view between the follow and the region camera when the human
// player's character enters it, and remembers for the program the type the triggers last asked for.
#pragma once

#include "Engine/Cameras/CameraType.h"
#include "Engine/Entities/TriggerEntity.h"

class CameraTriggerEntityDesc : public TriggerEntityDesc
{
public:
    CameraTriggerEntityDesc();
    int Populate(IXMLReader* pIXMLReader) override;

    int      m_TransitionToBehavior;   // -1 for a text the trigger does not know
    EntityID m_StartingRegion;
    int      m_BlendType;
    float    m_BlendRate;
    int      m_ResetToDefault;
};

class CameraTriggerEntity : public TriggerEntity
{
    DECLARE_ENTITY_TYPE(CameraTriggerEntity)

public:
    CameraTriggerEntity();

    static void Register();

    void        Initialize(const EntityDesc* pEntityDesc) override;
    void        UnInitialize() override { TriggerEntity::UnInitialize(); }
    EntityDesc* GetLoadingDesc() override;

    int GetTransitionToBehavior() const { return m_TransitionToBehavior; }

    static void OnTriggerEntered(TriggerComponent* pTrigger, EntityHandle* pEntering, void* pUserData);

    static int s_LastTriggeredCameraType;

private:
    int             m_TransitionToBehavior;
    EntityID        m_StartingRegion;
    CameraBlendType m_BlendType;
    float           m_BlendRate;
    int             m_ResetToDefault;
};
