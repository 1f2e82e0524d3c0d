// Owner of the active camera behaviour.
#pragma once

#include "Engine/Cameras/CameraType.h"
#include "Engine/Entities/Entity.h"

class Vector;

DECLARE_ENTITY_CHANNEL(CameraBehaviorEntityChannel)

class CameraBehaviorEntity : public Entity
{
    DECLARE_ENTITY_TYPE(CameraBehaviorEntity)

public:
    // Creatable by name once the behaviours are built; until then only the type channel exists.
    static void        Register();
    EntityTypeChannel* GetEntityTypeChannel() override;

    virtual CameraType GetCurrentBehavior() const = 0;

    // Switching, as the editor link and scripts ask for it; a camera without behaviours ignores it.
    virtual void SetCurrentBehavior(int, int, CameraBlendType, float) {}
    virtual void RestorePreviousBehavior(int, CameraBlendType, float) {}
    virtual void UpdateEditorBehavior(const Vector&, const Vector&, const Vector&) {}
    virtual void ResetBehaviors() {}
};
