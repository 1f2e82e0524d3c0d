// The entity factory and the fixed list that gives every entity class its type id.
#include "Engine/Entities/EntityTypeDefinition.h"

#include "Engine/Core/Debug.h"

#include <string.h>

// Filled by the Register calls, not by the type records' constructors, so no record depends on
// this object being constructed before it.
EntityTypeRegistrar g_EntityTypeRegistrar;

namespace
{
// In id order from 2: saved data, scripts and the editor link know the classes by these numbers.
const char* const kEntityClasses[] = {
    "BlackWidowEntity", "BombardierBeetleEntity", "Cricket1Entity", "Cricket2Entity", "Cricket3Entity",
    "GilaMonsterEntity", "HornedLizardEntity", "LeopardLizardEntity", "PillbugEntity", "PrayingMantisEntity",
    "RattlesnakeEntity", "BrannickEntity", "ScorpionEntity", "SoldierBeetleEntity", "TarantulaEntity",
    "TarantulaHawkWaspEntity", "WolfSpiderEntity", "WoodRatEntity", "BlackWidowTuningEntity",
    "BombardierBeetleTuningEntity", "Cricket1TuningEntity", "Cricket2TuningEntity", "Cricket3TuningEntity",
    "GilaMonsterTuningEntity", "HornedLizardTuningEntity", "LeopardLizardTuningEntity", "PillbugTuningEntity",
    "PrayingMantisTuningEntity", "RattlesnakeTuningEntity", "BrannickTuningEntity", "ScorpionTuningEntity",
    "SoldierBeetleTuningEntity", "TarantulaTuningEntity", "TarantulaHawkWaspTuningEntity",
    "WolfSpiderTuningEntity", "WoodRatTuningEntity", "QMGameEntity", "SilkLineEntity", "AnimatedModelEntity",
    "CameraBehaviorEntity", "CameraTuningEntity", "CameraEntity", "CameraRegionEntity", "CharacterEntity",
    "CharacterTuningEntity", "ContainerEntity", "ControllerEntity", "Entity", "LevelInfoEntity", "MarkerEntity",
    "ModelEntity", "PointLightEntity", "SoundEmitterEntity", "SoundGroupEntity", "SpotLightEntity",
    "StateMachine", "TriggerEntity", "UIImageEntity", "UILabelEntity", "VideoEntity", "DirectionalLightEntity",
    "DepthOfFieldEntity", "CameraSplineEntity", "SectorEntity", "AIPathEntity", "ProjectileManagerEntity",
    "DigSpotEntity", "ChopSpotEntity", "JumpSpotEntity", "CheckpointEntity", "VScriptEntity", "HideSpotEntity",
    "FogEntity", "UIFlashEntity", "FollowCamera3DTuningEntity", "Effects::EffectsManager", "EffectEntity",
    "CombatCameraTuningEntity", "FlyCameraTuningEntity", "AimingCameraTuningEntity", "FinishingMoveSpotEntity",
    "SoundManager", "CollisionEntity", "CameraTriggerEntity", "UIManager", "AttachEntity", "CollectionEntity",
    "CombatCamera2TuningEntity", "GameEntity", "WebSpotEntity", "WidowWebSpotEntity", "RimLightEntity",
    "SoundMixGroupEntity", "SoundReverbConfigEntity", "ClimbCameraTuningEntity", "CollectibleEntity",
    "OcclusionPlaneEntity", "GateEntity", "BreadcrumbEntity", "MiteEntity", "MiteTuningEntity", "TimeLineEntity",
};
const unsigned int kNumEntityClasses = sizeof(kEntityClasses) / sizeof(kEntityClasses[0]);
// Guards the count only: reordering the names still compiles but changes ids, so a new class goes
// at the end, with this number raised.
static_assert(kNumEntityClasses == 102, "the fixed list holds the ids 2 to 103");

// Names of ids handed out to classes outside the list (tests, tools), by id.
const unsigned int  kMaxExtraIds = 256;
// Null until an id is handed out; slot 0 belongs to id 104 and slot 255 to id 359.
const char*         s_ExtraClassNames[kMaxExtraIds];
} // namespace

// Constant-initialised like the tables above, so it is ready when the first type record is
// constructed, in whichever translation unit that happens.
unsigned int EntityTypeDefinitionBase::NextId = 1;

// Searches for the exact text, namespace included, as in "Effects::EffectsManager". The position
// plus 2 is the id: BlackWidowEntity at 0 gives 2, TimeLineEntity at 101 gives 103. The name must
// not be null.
unsigned int EntityTypeDefinitionBase::GetListedId(const char* pClassName)
{
    for (unsigned int i = 0; i < kNumEntityClasses; ++i)
        if (strcmp(kEntityClasses[i], pClassName) == 0)
            return i + 2;
    return 0;
}

EntityTypeDefinitionBase::EntityTypeDefinitionBase(const char* pClassName, const char* pName)
    : Name(pName), ClassName(pClassName), Id(GetListedId(pClassName))
{
    // The first record constructed lifts the counter from 1 to 103, the last listed id, even when
    // that record is itself listed.
    if (NextId < kNumEntityClasses + 1)
        NextId = kNumEntityClasses + 1;
    if (Id == 0)
    {
        // The first unlisted class gets 104 and the next 105, in order of construction, so these
        // ids are not fixed as the listed ones are.
        Id = ++NextId;
        // Keeps the pointer, not a copy, so the text has to outlive every GetClassName call. A
        // class past id 359 still gets its id, but is named "Entity" there.
        if (Id - (kNumEntityClasses + 2) < kMaxExtraIds)
            s_ExtraClassNames[Id - (kNumEntityClasses + 2)] = pClassName;
    }
}

const char* EntityTypeDefinitionBase::GetClassName(unsigned int id)
{
    if (id >= 2 && id < kNumEntityClasses + 2)
        return kEntityClasses[id - 2];
    // An id from 104 up may not have been handed out yet; its slot is then null and the answer is
    // "Entity".
    if (id >= kNumEntityClasses + 2 && id - (kNumEntityClasses + 2) < kMaxExtraIds &&
        s_ExtraClassNames[id - (kNumEntityClasses + 2)] != nullptr)
        return s_ExtraClassNames[id - (kNumEntityClasses + 2)];
    return "Entity";
}

Entity* EntityFactoryError<const char*, Entity>::OnUnknownType(const char* const& id)
{
    StatusPrintf(SU_Engine, SI_Error, "Unknown object type passed to entity factory (%s).\r\n", id);
    return nullptr;
}

// For an unknown name the null comes from OnUnknownType. A registered name also yields null when
// its class is abstract, so callers have to test the result.
Entity* CreateEntity(const char* pName)
{
    VX_ASSERT(g_EntityTypeRegistrar.IsRegistered(pName), "Entity type (%s) is not a valid type", pName);
    return g_EntityTypeRegistrar.CreateObject(pName);
}
