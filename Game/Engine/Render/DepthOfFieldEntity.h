// A level's depth of field: switches the renderer's blur of the far depth range on and off and
// gives it its number of shifted copies and their distance in pixels. The last entity to
// post-initialise, enable or uninitialise decides what the renderer does.
#pragma once

#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityDesc.h"

class DepthOfFieldEntityDesc : public EntityDesc
{
public:
    DepthOfFieldEntityDesc();
    int Populate(IXMLReader* pIXMLReader) override;

    float m_JitterPixelAmount;
    int   m_JitterCount;
};

class DepthOfFieldEntity : public Entity
{
    DECLARE_ENTITY_TYPE(DepthOfFieldEntity)

public:
    DepthOfFieldEntity();
    ~DepthOfFieldEntity() override;

    static void Register();
    int         WantsPostInitialize() override { return 1; }
    void        PostInitialize(const EntityDesc* pEntityDesc) override;
    void        UnInitialize() override;
    // Turns the pass on or off with the level's values; the entity's own enabled state stays.
    void        Enable(int enable) override;
    EntityDesc* GetLoadingDesc() override;

    float GetJitterPixelAmount() const { return m_JitterPixelAmount; }
    int   GetJitterCount() const { return m_JitterCount; }

private:
    float m_JitterPixelAmount;
    int   m_JitterCount;
};
