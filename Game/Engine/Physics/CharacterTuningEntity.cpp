/*
 * Carries a set of tuning values from level data into registry entries and reads them back by
 * name. The desc's Populate fills plain fields from XML, the entity's constructor allocates one
 * registry handle per listed value under a path of its own, and Initialize copies the fields
 * through those handles. The typed readers all go through GetTuningVarHandle, which keeps a small
 * ring of looked-up handles. CharacterTuningValues.h is the single list of values, included again
 * in each place with CHARACTER_TUNING_VALUE redefined, so that fields, handles, loading and
 * release stay in step.
 */
#include "Engine/Physics/CharacterTuningEntity.h"

#include "Engine/Core/Debug.h"
#include "Engine/Data/ObjectUtil.h"
#include "Engine/Data/Registry.h"
#include "Engine/Data/RegistryBool.h"
#include "Engine/Data/RegistryFloat.h"
#include "Engine/Data/RegistryHandle.h"
#include "Engine/Data/RegistryInt.h"
#include "Engine/Data/RegistryString.h"
#include "Engine/Memory/MemoryManager.h"

#include <atomic>
#include <stdio.h>
#include <string.h>

DEFINE_ENTITY_TYPE(CharacterTuningEntity, "CharacterTuningEntity", Entity, "VX.Data.Level.CharacterTuningEntityData")

namespace
{
// Shared by all entities in the process. fetch_add returns the old value, so the first entity gets
// 0, and two built at once on different threads still get different IDs.
std::atomic<int> s_NextTuningID(0);
}

CharacterTuningEntityDesc::CharacterTuningEntityDesc() : m_DefaultTunings(0)
{
// Each list entry picks its macro by pasting Kind: an entry (FLOAT, Foo) becomes m_Foo = 0.0f. A
// new kind needs a macro of its own here, in Populate, in Initialize and in the class declaration.
#define CHARACTER_TUNING_VALUE_FLOAT(Name) m_##Name = 0.0f;
#define CHARACTER_TUNING_VALUE_BOOL(Name) m_##Name = 0;
#define CHARACTER_TUNING_VALUE_TEXT(Name) m_##Name[0] = '\0';
#define CHARACTER_TUNING_VALUE(Kind, Name) CHARACTER_TUNING_VALUE_##Kind(Name)
#include "Engine/Physics/CharacterTuningValues.h"
#undef CHARACTER_TUNING_VALUE
#undef CHARACTER_TUNING_VALUE_FLOAT
#undef CHARACTER_TUNING_VALUE_BOOL
#undef CHARACTER_TUNING_VALUE_TEXT
}

// Returns the base class's result, or 0 when the level data has no part for this type. Both exits
// put back the tag that was current after the base class's read, so the caller's position in the
// XML is not disturbed.
int CharacterTuningEntityDesc::Populate(IXMLReader* pIXMLReader)
{
    int   result = EntityDesc::Populate(pIXMLReader);
    void* hRemembered = pIXMLReader->GetCurrentTag();
    void* hBase = hRemembered != nullptr ? ObjectUtil::GetBaseTag(pIXMLReader, CharacterTuningEntity::Type.Name) : nullptr;
    if (hBase == nullptr)
    {
        StatusPrintf(SU_Engine, SI_Error, "CharacterTuningEntityDesc::Populate - no %s part in the level data; re-export the level.\n",
                     CharacterTuningEntity::Type.Name);
        pIXMLReader->SetCurrentTag(hRemembered);
        return 0;
    }
    pIXMLReader->SetCurrentTag(hBase);
    int flag = 0;
#define CHARACTER_TUNING_VALUE_FLOAT(Name) ObjectUtil::GetFloat(pIXMLReader, #Name, &m_##Name, 0.0f);
// GetBOOL writes a whole int, so the value goes through flag; the field itself is one byte and the
// write would run into its neighbours.
#define CHARACTER_TUNING_VALUE_BOOL(Name)                    \
    ObjectUtil::GetBOOL(pIXMLReader, #Name, &flag, 0);       \
    m_##Name = flag ? 1 : 0;
#define CHARACTER_TUNING_VALUE_TEXT(Name) ObjectUtil::GetString(pIXMLReader, #Name, m_##Name, sizeof(m_##Name), "");
#define CHARACTER_TUNING_VALUE(Kind, Name) CHARACTER_TUNING_VALUE_##Kind(Name)
#include "Engine/Physics/CharacterTuningValues.h"
#undef CHARACTER_TUNING_VALUE
#undef CHARACTER_TUNING_VALUE_FLOAT
#undef CHARACTER_TUNING_VALUE_BOOL
#undef CHARACTER_TUNING_VALUE_TEXT
    ObjectUtil::GetBOOL(pIXMLReader, "DefaultTunings", &m_DefaultTunings, 0);
    pIXMLReader->SetCurrentTag(hRemembered);
    return result;
}

CharacterTuningEntity::CharacterTuningEntity()
{
    Construct("CharacterTuning");
}

CharacterTuningEntity::CharacterTuningEntity(const char* pName)
{
    Construct(pName != nullptr ? pName : "CharacterTuning");
}

// The path has to be complete before the handles are allocated, because each one is allocated
// under it. With the default name and ID 0 it is CharacterTunings\CharacterTuning_0. The name is
// kept as a pointer, not copied, so the string must live as long as m_TuningName is used.
void CharacterTuningEntity::Construct(const char* pName)
{
    m_TuningName = pName;
    m_TuningID = s_NextTuningID.fetch_add(1);
    m_DefaultTunings = 0;
    // GetTuningVarHandle and the destructor both take a non-null slot for a held reference, so the
    // slots must start out null.
    for (RegistryHandle*& pCached : m_pCachedValues)
        pCached = nullptr;
    m_NextCachedValue = 0;
    snprintf(m_Path, sizeof(m_Path), "CharacterTunings\\%s_%d", m_TuningName, m_TuningID);
    Registry* pRegistry = Registry::Instance();
#define CHARACTER_TUNING_VALUE(Kind, Name) m_p##Name##Handle = pRegistry->AllocHandle(m_Path, #Name);
#include "Engine/Physics/CharacterTuningValues.h"
#undef CHARACTER_TUNING_VALUE
}

CharacterTuningEntity::~CharacterTuningEntity()
{
    Registry* pRegistry = Registry::Instance();
    // The cache's references are separate from the per-value handles below, even for the same
    // value name, so both sets are freed.
    for (RegistryHandle*& pCached : m_pCachedValues)
    {
        if (pCached != nullptr)
            pRegistry->FreeHandle(pCached);
        pCached = nullptr;
    }
#define CHARACTER_TUNING_VALUE(Kind, Name)     \
    if (m_p##Name##Handle != nullptr)          \
        pRegistry->FreeHandle(m_p##Name##Handle); \
    m_p##Name##Handle = nullptr;
#include "Engine/Physics/CharacterTuningValues.h"
#undef CHARACTER_TUNING_VALUE
}

void CharacterTuningEntity::Initialize(const EntityDesc* pEntityDesc)
{
    Entity::Initialize(pEntityDesc);
    // The cast is unchecked: the desc must be of the type GetLoadingDesc creates.
    const CharacterTuningEntityDesc* pDesc = static_cast<const CharacterTuningEntityDesc*>(pEntityDesc);
#define CHARACTER_TUNING_VALUE_FLOAT(Name) m_p##Name##Handle->SetValue(pDesc->m_##Name);
// The comparison turns the stored byte into a real bool, the type GetTuningVarBool reads back.
#define CHARACTER_TUNING_VALUE_BOOL(Name) m_p##Name##Handle->SetValue(pDesc->m_##Name != 0);
#define CHARACTER_TUNING_VALUE_TEXT(Name) m_p##Name##Handle->SetValue((const char*)pDesc->m_##Name);
#define CHARACTER_TUNING_VALUE(Kind, Name) \
    if (m_p##Name##Handle != nullptr)      \
    {                                      \
        CHARACTER_TUNING_VALUE_##Kind(Name) \
    }
#include "Engine/Physics/CharacterTuningValues.h"
#undef CHARACTER_TUNING_VALUE
#undef CHARACTER_TUNING_VALUE_FLOAT
#undef CHARACTER_TUNING_VALUE_BOOL
#undef CHARACTER_TUNING_VALUE_TEXT
    m_DefaultTunings = pDesc->m_DefaultTunings;
}

EntityDesc* CharacterTuningEntity::GetLoadingDesc()
{
    VXSetMemoryInfo(__FILE__, __LINE__);
    return new CharacterTuningEntityDesc;
}

RegistryHandle* CharacterTuningEntity::GetTuningVarHandle(const char* pTuningVarName)
{
    if (pTuningVarName == nullptr)
        return nullptr;
    // Free slots are null and are skipped; a hit returns without going to the registry.
    for (RegistryHandle* pCached : m_pCachedValues)
        if (pCached != nullptr && strcmp(pCached->GetValueName(), pTuningVarName) == 0)
            return pCached;
    // The lookup comes before any slot is touched, so a name that does not exist evicts nothing.
    RegistryHandle* pHandle = Registry::Instance()->GetHandle(m_Path, pTuningVarName, 1);
    if (pHandle == nullptr)
        return nullptr;
    // The cache's own reference keeps the value alive as long as the cache holds it.
    RegistryHandle*& pSlot = m_pCachedValues[m_NextCachedValue];
    if (pSlot != nullptr)
        Registry::Instance()->FreeHandle(pSlot);
    pSlot = Registry::Instance()->AllocHandle(m_Path, pTuningVarName);
    // Slots are reused in the order they were filled, not by last use: after slot 7 comes (7 + 1)
    // % 8 = 0, so the ninth different name replaces the first.
    m_NextCachedValue = (m_NextCachedValue + 1) % NumCachedValues;
    return pHandle;
}

// A value that does not exist reads as the type's zero.
int CharacterTuningEntity::GetTuningVarInt(const char* pTuningVarName)
{
    RegistryHandle* pHandle = GetTuningVarHandle(pTuningVarName);
    int             value = 0;
    // The cache holds the handle: read it without taking a reference of the read's own.
    if (pHandle != nullptr)
        pHandle->GetValue(&value);
    return value;
}

float CharacterTuningEntity::GetTuningVarFloat(const char* pTuningVarName)
{
    RegistryHandle* pHandle = GetTuningVarHandle(pTuningVarName);
    float           value = 0.0f;
    if (pHandle != nullptr)
        pHandle->GetValue(&value);
    return value;
}

int CharacterTuningEntity::GetTuningVarBool(const char* pTuningVarName)
{
    RegistryHandle* pHandle = GetTuningVarHandle(pTuningVarName);
    bool            value = false;
    if (pHandle != nullptr)
        pHandle->GetValue(&value);
    return value ? 1 : 0;
}

// A missing value gives a null pointer, not an empty string, so callers must check before using
// it.
const char* CharacterTuningEntity::GetTuningVarString(const char* pTuningVarName)
{
    RegistryHandle* pHandle = GetTuningVarHandle(pTuningVarName);
    const char*     pValue = nullptr;
    if (pHandle != nullptr)
        pHandle->GetValue(&pValue);
    return pValue;
}
