// One character kind's tuning values, published under a registry key of the entity's own so that
// scripts, the character code and the editor link read and change the same values.
#pragma once

#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityDesc.h"

class RegistryHandle;

class CharacterTuningEntityDesc : public EntityDesc
{
public:
    CharacterTuningEntityDesc();
    int Populate(IXMLReader* pIXMLReader) override;

#define CHARACTER_TUNING_VALUE_FLOAT(Name) float m_##Name;
#define CHARACTER_TUNING_VALUE_BOOL(Name) unsigned char m_##Name;
#define CHARACTER_TUNING_VALUE_TEXT(Name) char m_##Name[32];
#define CHARACTER_TUNING_VALUE(Kind, Name) CHARACTER_TUNING_VALUE_##Kind(Name)
#include "Engine/Physics/CharacterTuningValues.h"
#undef CHARACTER_TUNING_VALUE
#undef CHARACTER_TUNING_VALUE_FLOAT
#undef CHARACTER_TUNING_VALUE_BOOL
#undef CHARACTER_TUNING_VALUE_TEXT
    int m_DefaultTunings;
};

class CharacterTuningEntity : public Entity
{
    DECLARE_ENTITY_TYPE(CharacterTuningEntity)

public:
    CharacterTuningEntity();
    explicit CharacterTuningEntity(const char* pName);
    ~CharacterTuningEntity() override;

    static void Register() { Type.Register(); }

    void        Initialize(const EntityDesc* pEntityDesc) override;
    void        UnInitialize() override { Entity::UnInitialize(); }
    EntityDesc* GetLoadingDesc() override;

    RegistryHandle* GetTuningVarHandle(const char* pTuningVarName);
    int             GetTuningVarInt(const char* pTuningVarName);
    float           GetTuningVarFloat(const char* pTuningVarName);
    int             GetTuningVarBool(const char* pTuningVarName);
    const char*     GetTuningVarString(const char* pTuningVarName);

    const char* GetRegistryPath() const { return m_Path; }
    int         GetTuningID() const { return m_TuningID; }
    int         GetDefaultTunings() const { return m_DefaultTunings; }

protected:
#define CHARACTER_TUNING_VALUE(Kind, Name) RegistryHandle* m_p##Name##Handle;
#include "Engine/Physics/CharacterTuningValues.h"
#undef CHARACTER_TUNING_VALUE
    int         m_DefaultTunings;
    int         m_TuningID;
    const char* m_TuningName;

private:
    void Construct(const char* pName);

    // The values scripts read most, found without the registry's lock; each holds a reference of its own.
    enum
    {
        NumCachedValues = 8
    };
    RegistryHandle* m_pCachedValues[NumCachedValues];
    int             m_NextCachedValue;

    char m_Path[64];
};
