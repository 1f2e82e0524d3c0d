// The eighteen creature tuning kinds: each publishes its own values, beside the shared ones, under the
// registry key of its object, where the kind's behaviour scripts read them through the character.
#pragma once

#include "Engine/Physics/CharacterTuningEntity.h"
#include "Quillmoth/Creatures/CreatureTuningKeys.h"

// Only pointers to it appear here, so the full header is left to the .cpp.
class EntityHandle;

// The three names are pasted together from the Type column of a key row. A new value type needs a
// macro here as well as a ReadTuningKey and a WriteTuningValue overload in the .cpp.
#define CREATURE_TUNING_TYPE_FLOAT float
// A flag must not be a plain int: the overloads tell the value types apart by the C++ type of the
// field, and a flag would then be read as a number.
#define CREATURE_TUNING_TYPE_BOOL unsigned char
#define CREATURE_TUNING_TYPE_INT int
// A row (BOOL, IsStationary, IsStationary, IsStationaryHandle) becomes "unsigned char
// m_IsStationary;" here and "RegistryHandle* m_pIsStationaryHandle;" in the macro below.
#define CREATURE_TUNING_DESC_FIELD(Type, Key, Field, Handle) CREATURE_TUNING_TYPE_##Type m_##Field;
#define CREATURE_TUNING_HANDLE_FIELD(Type, Key, Field, Handle) RegistryHandle* m_p##Handle;

// Both classes expand the same key list, so description fields and handles match row for row. The
// description's constructor sets none of the key fields; they get their values in Populate, which
// has to run before Initialize copies them out. NumOwnKeys is the literal from the kinds table,
// not a count of the rows. Since every kind becomes a class of its own, s_DefaultTunings is one
// pointer per kind, not one for all.
#define DECLARE_CREATURE_TUNING(Kind, TuningName, NumKeys)                                                 \
    class Kind##TuningEntityDesc : public CharacterTuningEntityDesc                                        \
    {                                                                                                      \
    public:                                                                                                \
        Kind##TuningEntityDesc() {}                                                                        \
        int Populate(IXMLReader* pIXMLReader) override;                                                    \
        CREATURE_TUNING_KEYS_##Kind(CREATURE_TUNING_DESC_FIELD)                                            \
    };                                                                                                     \
    class Kind##TuningEntity : public CharacterTuningEntity                                                \
    {                                                                                                      \
        DECLARE_ENTITY_TYPE(Kind##TuningEntity)                                                            \
                                                                                                           \
    public:                                                                                                \
        enum                                                                                               \
        {                                                                                                  \
            NumOwnKeys = NumKeys                                                                           \
        };                                                                                                 \
        Kind##TuningEntity();                                                                              \
        ~Kind##TuningEntity() override;                                                                    \
        static void Register() { Type.Register(); }                                                        \
        void        Initialize(const EntityDesc* pEntityDesc) override;                                    \
        void        UnInitialize() override;                                                               \
        EntityDesc* GetLoadingDesc() override;                                                             \
        /* The handle of the kind's default tuning object, or null. */                                    \
        static EntityHandle* s_DefaultTunings;                                                             \
                                                                                                           \
    protected:                                                                                             \
        CREATURE_TUNING_KEYS_##Kind(CREATURE_TUNING_HANDLE_FIELD)                                          \
    };

// Expands to two classes per kind. A kind listed without a matching CREATURE_TUNING_KEYS_ list
// fails to compile here.
CREATURE_TUNING_KINDS(DECLARE_CREATURE_TUNING)

#undef DECLARE_CREATURE_TUNING

namespace CreatureTuning
{
// Registers the base tuning type, then the eighteen kinds in their order.
void RegisterAll();
} // namespace CreatureTuning
