// A level's occluder: owns one occlusion plane and registers it with the scene's visibility search
// while enabled.
#pragma once

#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityDesc.h"
#include "Engine/Math/Volume.h"
#include "Engine/Render/OcclusionPlaneComponent.h"

DECLARE_ENTITY_CHANNEL(OcclusionPlaneEntityChannel)

class OcclusionPlaneEntityDesc : public EntityDesc
{
public:
    OcclusionPlaneEntityDesc() : m_Bidirectional(0) {}
    int Populate(IXMLReader* pIXMLReader) override;

    Volume m_Volume;
    int    m_Bidirectional;
};

class OcclusionPlaneEntity : public Entity
{
    DECLARE_ENTITY_TYPE(OcclusionPlaneEntity)

public:
    static void        Register();
    EntityTypeChannel* GetEntityTypeChannel() override;
    void               Initialize(const EntityDesc* pEntityDesc) override;
    int                WantsPostInitialize() override { return 1; }
    void               PostInitialize(const EntityDesc* pEntityDesc) override;
    void               UnInitialize() override;
    // Registers or unregisters the occluder only; the entity's own enable state is left alone.
    void               Enable(int enable) override;
    EntityDesc*        GetLoadingDesc() override { return new OcclusionPlaneEntityDesc; }

    OcclusionPlaneComponent* GetOcclusionPlane() { return &m_OcclusionPlane; }

private:
    OcclusionPlaneComponent m_OcclusionPlane;
};
