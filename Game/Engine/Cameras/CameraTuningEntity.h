// The base of the level entities that hold a behaviour's tuning values. The last one made current
// for its behaviour wins; there is no stack of tunings.
#pragma once

#include "Engine/Cameras/CameraType.h"
#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityDesc.h"
#include "Engine/Memory/MemoryManager.h"

class CameraTuningEntityDesc : public EntityDesc
{
public:
    CameraTuningEntityDesc() : m_DefaultTunings(0) {}
    int Populate(IXMLReader* pIXMLReader) override;

    int m_DefaultTunings;
};

class CameraTuningEntity : public Entity
{
    DECLARE_ENTITY_TYPE(CameraTuningEntity)

public:
    CameraTuningEntity() : m_DefaultTunings(0) {}
    ~CameraTuningEntity() override {}

    static void Register() { Type.Register(); }

    void        Initialize(const EntityDesc* pEntityDesc) override;
    int         WantsPostInitialize() override { return 1; }
    void        UnInitialize() override { Entity::UnInitialize(); }
    EntityDesc* GetLoadingDesc() override;
    virtual const void* GetCurrentTunings() { return nullptr; }

    int GetDefaultTunings() const { return m_DefaultTunings; }

protected:
    // The shared PostInitialize and Enable of the kinds: make this entity the current tuning of its
    // behaviour (or, for clearOnDisable kinds, clear it when disabled).
    void PostInitializeTuning(const EntityDesc* pEntityDesc, CameraType type);
    void EnableTuning(int enable, CameraType type, int clearOnDisable);

    int m_DefaultTunings;
};

// A kind whose tunings are its loaded description as it stands: made the current tuning of its
// behaviour after loading and whenever it is enabled (cleared on disable where the kind asks).
template <class Desc, CameraType kBehavior, int kClearOnDisable>
class CameraTuningEntityOf : public CameraTuningEntity
{
public:
    void Initialize(const EntityDesc* pEntityDesc) override
    {
        CameraTuningEntity::Initialize(pEntityDesc);
        const Desc* pDesc = dynamic_cast<const Desc*>(pEntityDesc);
        m_CurrentTuningDesc = pDesc != nullptr ? *pDesc : Desc();
    }
    void        PostInitialize(const EntityDesc* pEntityDesc) override { PostInitializeTuning(pEntityDesc, kBehavior); }
    void        Enable(int enable) override { EnableTuning(enable, kBehavior, kClearOnDisable); }
    EntityDesc* GetLoadingDesc() override
    {
        VXSetMemoryInfo(__FILE__, __LINE__);
        return new Desc;
    }
    const void* GetCurrentTunings() override { return &m_CurrentTuningDesc; }

private:
    Desc m_CurrentTuningDesc;
};
