/*
 * Carries each creature kind's own tuning values from level data to the registry. One macro,
 * expanded per kind, generates the methods, and the kind's key list supplies the statements in
 * them. Populate reads the keys into a description and turns some angles into cosines; the
 * entity's constructor allocates one registry handle per key, Initialize writes the description's
 * values through those handles, and the destructor frees them. Each kind also keeps a static
 * handle to its default tuning object, set in Initialize and dropped in UnInitialize.
 */
#include "Quillmoth/Creatures/CreatureTuningEntities.h"

#include "Engine/Data/ObjectUtil.h"
#include "Engine/Data/Registry.h"
#include "Engine/Data/RegistryHandle.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/EntityTypeDefinition.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Memory/MemoryManager.h"

namespace
{
// Scripts compare against cosines: the angles are read in radians and stored converted.
template <class D>
void ConvertTuningAngles(D*)
{
}
// Populate picks the conversion by the static type of this. The specializations must stay above
// the macro expansion that calls them, because C++ requires them to be declared before the first
// use that would instantiate the general template.
template <>
void ConvertTuningAngles(GilaMonsterTuningEntityDesc* pDesc)
{
    // Converts in place, so it may run only once per read; a second pass would take the cosine of
    // a cosine. An angle of 1.047 is stored as about 0.5, and 0 as 1. Wider angles give smaller
    // values, so comparisons against the stored value turn round.
    pDesc->m_RamChargeCancelAngle = Math::Cos(pDesc->m_RamChargeCancelAngle);
}
template <>
void ConvertTuningAngles(LeopardLizardTuningEntityDesc* pDesc)
{
    pDesc->m_RamChargeCancelAngle = Math::Cos(pDesc->m_RamChargeCancelAngle);
}
// The cosine of the whole arc, halved: what the lizard's script expects.
template <>
void ConvertTuningAngles(HornedLizardTuningEntityDesc* pDesc)
{
    pDesc->m_RamChargeCancelAngle = Math::Cos(pDesc->m_RamChargeCancelAngle);
    // An arc of 1.047 gives 0.5 * 0.5 = 0.25. That differs from the cosine of half the arc, about
    // 0.87, so the two steps can't be swapped.
    pDesc->m_SafeAttackArc = 0.5f * Math::Cos(pDesc->m_SafeAttackArc);
}

// The overload is chosen by the type of the description field, which comes from the Type column of
// the key list.
void ReadTuningKey(IXMLReader* pReader, const char* pKey, float* pField)
{
    ObjectUtil::GetFloat(pReader, pKey, pField, 0.0f);
}
void ReadTuningKey(IXMLReader* pReader, const char* pKey, unsigned char* pField)
{
    // GetBOOL writes a whole int, so it gets a local one; the field is a single byte, and writing
    // through it directly would run over its neighbours. The result is stored as exactly 0 or 1.
    int value = 0;
    ObjectUtil::GetBOOL(pReader, pKey, &value, 0);
    *pField = value != 0 ? 1 : 0;
}
void ReadTuningKey(IXMLReader* pReader, const char* pKey, int* pField)
{
    ObjectUtil::GetInt(pReader, pKey, pField, 0);
}

// A null handle is skipped, so that key simply isn't published and the others still are.
void WriteTuningValue(RegistryHandle* pHandle, float value)
{
    if (pHandle != nullptr)
        pHandle->SetValue(value);
}
void WriteTuningValue(RegistryHandle* pHandle, unsigned char value)
{
    // The comparison makes the argument a bool, so the flag isn't published as a character or a
    // number.
    if (pHandle != nullptr)
        pHandle->SetValue(value != 0);
}
void WriteTuningValue(RegistryHandle* pHandle, int value)
{
    if (pHandle != nullptr)
        pHandle->SetValue(value);
}
} // namespace

#define CREATURE_TUNING_READ(Type, Key, Field, Handle) ReadTuningKey(pIXMLReader, #Key, &m_##Field);
// Runs in the constructor body, after the base has been built with the tuning name, and uses the
// object's registry path. The key's text becomes the value name.
#define CREATURE_TUNING_ALLOC(Type, Key, Field, Handle) m_p##Handle = pRegistry->AllocHandle(GetRegistryPath(), #Key);
// The if covers only the FreeHandle call; the reset to null runs either way. As it expands to
// several statements, it can't stand under an unbraced if.
#define CREATURE_TUNING_FREE(Type, Key, Field, Handle) \
    if (m_p##Handle != nullptr)                        \
        pRegistry->FreeHandle(m_p##Handle);            \
    m_p##Handle = nullptr;
// Expects a local pDesc of the kind's own description type, which Initialize gets by an unchecked
// cast; a description of another kind must not be passed in.
#define CREATURE_TUNING_WRITE(Type, Key, Field, Handle) WriteTuningValue(m_p##Handle, pDesc->m_##Field);

// In Populate the base reads the shared values first; then the reader moves to the tag for this
// kind's type name, and the remembered tag is put back so the caller finds the reader where the
// base left it. The returned result is the base's alone. If two objects of a kind are marked
// default, the one initialized last wins. UnInitialize compares handles first, so when A and then
// B became default, removing A leaves B in place.
#define DEFINE_CREATURE_TUNING(Kind, TuningName, NumKeys)                                                  \
    DEFINE_ENTITY_TYPE(Kind##TuningEntity, #Kind "TuningEntity", CharacterTuningEntity,                    \
                       "VX.Data.Level." #Kind "TuningEntityData")                                          \
    EntityHandle* Kind##TuningEntity::s_DefaultTunings = nullptr;                                          \
                                                                                                           \
    int Kind##TuningEntityDesc::Populate(IXMLReader* pIXMLReader)                                          \
    {                                                                                                      \
        int   result = CharacterTuningEntityDesc::Populate(pIXMLReader);                                   \
        void* hRemembered = pIXMLReader->GetCurrentTag();                                                  \
        pIXMLReader->SetCurrentTag(ObjectUtil::GetBaseTag(pIXMLReader, Kind##TuningEntity::Type.Name));    \
        CREATURE_TUNING_KEYS_##Kind(CREATURE_TUNING_READ)                                                  \
        ConvertTuningAngles(this);                                                                         \
        pIXMLReader->SetCurrentTag(hRemembered);                                                           \
        return result;                                                                                     \
    }                                                                                                      \
                                                                                                           \
    Kind##TuningEntity::Kind##TuningEntity() : CharacterTuningEntity(TuningName)                           \
    {                                                                                                      \
        Registry* pRegistry = Registry::Instance();                                                        \
        CREATURE_TUNING_KEYS_##Kind(CREATURE_TUNING_ALLOC)                                                 \
    }                                                                                                      \
                                                                                                           \
    Kind##TuningEntity::~Kind##TuningEntity()                                                              \
    {                                                                                                      \
        Registry* pRegistry = Registry::Instance();                                                        \
        CREATURE_TUNING_KEYS_##Kind(CREATURE_TUNING_FREE)                                                  \
    }                                                                                                      \
                                                                                                           \
    void Kind##TuningEntity::Initialize(const EntityDesc* pEntityDesc)                                     \
    {                                                                                                      \
        CharacterTuningEntity::Initialize(pEntityDesc);                                                    \
        const Kind##TuningEntityDesc* pDesc = static_cast<const Kind##TuningEntityDesc*>(pEntityDesc);     \
        CREATURE_TUNING_KEYS_##Kind(CREATURE_TUNING_WRITE)                                                 \
        if (m_DefaultTunings != 0)                                                                         \
            s_DefaultTunings = SceneAsset::GetEntityHandle(GetEntityID());                                 \
    }                                                                                                      \
                                                                                                           \
    /* A default that goes with its level is given up, so a later level never hands out a handle of an     \
       entity that is gone. */                                                                             \
    void Kind##TuningEntity::UnInitialize()                                                                \
    {                                                                                                      \
        if (s_DefaultTunings != nullptr && s_DefaultTunings == SceneAsset::GetEntityHandle(GetEntityID())) \
            s_DefaultTunings = nullptr;                                                                    \
        CharacterTuningEntity::UnInitialize();                                                             \
    }                                                                                                      \
                                                                                                           \
    EntityDesc* Kind##TuningEntity::GetLoadingDesc()                                                       \
    {                                                                                                      \
        VXSetMemoryInfo("CharacterEntities", __LINE__);                                                    \
        return new Kind##TuningEntityDesc;                                                                 \
    }

CREATURE_TUNING_KINDS(DEFINE_CREATURE_TUNING)

#undef DEFINE_CREATURE_TUNING

void CreatureTuning::RegisterAll()
{
    // The kinds' types are defined with CharacterTuningEntity as their parent, so the parent is
    // registered ahead of them.
    CharacterTuningEntity::Register();
#define REGISTER_CREATURE_TUNING(Kind, TuningName, NumKeys) Kind##TuningEntity::Register();
    CREATURE_TUNING_KINDS(REGISTER_CREATURE_TUNING)
#undef REGISTER_CREATURE_TUNING
}
