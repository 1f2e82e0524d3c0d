// The module "Engine" as the game's scripts see it, walked from Lua against the full list of its
// vocabulary: every class with its type record, base, constructor, delete function, methods and
// attributes; every free function, variable and constant. Anything missing is named.
#include "Engine/Script/Binding/BindingRuntime.h"
#include "Engine/Script/Binding/EngineModule.h"
#include "Host/Lua/Lua.h"
#include "Quillmoth/Creatures/CreatureBindings.h"
#include "Quillmoth/Level/LevelEntityBinding.h"
#include "Tests/Engine/Script/ScriptTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// __moduletype(recordName): the record's text from the state's module record, or nil.
int WalkModuleType(lua_State* L)
{
    // lua_tostring gives NULL when the argument is neither a string nor a number, and that pointer
    // would go straight into the lookup. The walk passes only names it has built or spelled out,
    // such as '_p_' .. 'Vector', so keep to strings when adding a call.
    BindType* pType = Binding::FindModuleType(L, lua_tostring(L, 1));
    // Returning no values is enough here because the walk either stores the result in a local or
    // compares it with nil, and Lua fills in nil in both places. Handing the call straight to
    // tostring would raise an error instead, since no argument would arrive at all.
    if (pType == nullptr)
        return 0;
    // The walk compares this text with its own, for example 'Vector *' for the record '_p_Vector'.
    // The same wording is expected in the argument errors of the delete functions, so a changed
    // text shows up twice in the report: once for the record and once for the message.
    lua_pushstring(L, pType->str);
    return 1;
}

// __classtables(): the registry's table of class metatables (scripts' debug library has no registry).
int WalkClassTables(lua_State* L)
{
    // A registry without this field pushes nil. The walk then falls back to an empty table,
    // reports 'no class table' for each class and goes on, rather than stopping at the first
    // index. Entries are keyed by class name; the walk reads '.type' for the name, '.fn' for
    // methods and '.get' for attribute readers.
    lua_getfield(L, LUA_REGISTRYINDEX, "SWIG");
    return 1;
}

// The walk expects 75 types, which is the sum of its own lists: 48 classes written out by hand, 21
// type definitions made in the loop over VARIABLES, and 6 further records looked up by name at its
// end, such as '_p_EntityHandle' and '_p_float'. The count also catches a type added to the
// bindings without an entry in the vocabulary, which the lookups by name would never notice.
// Adding a class therefore means adding its entry and raising the 75.
int WalkModuleTypeCount(lua_State* L)
{
    BindModuleRecord* pRecord = Binding::GetModuleRecord(L);
    // A state that has no module record counts as 0, so the walk reports 'the module record holds
    // 0 types' as one more line instead of reading through a null pointer.
    lua_pushnumber(L, pRecord != nullptr ? pRecord->size : 0);
    return 1;
}

// Each class: name, base, constructor, methods (own), attributes (own, "=" marks writable), and
// whether it has no delete function. Record name and text follow from the name unless given.
const char* const kWalkVocabulary = R"LUA(
local C = {}
local function class(name, base, ctor, methods, attributes, extra)
    C[#C + 1] = {name = name, base = base, ctor = ctor, methods = methods or {}, attributes = attributes or {},
                 noDelete = extra and extra.noDelete, record = extra and extra.record, text = extra and extra.text}
end
local function words(text) local t = {} for w in text:gmatch('%S+') do t[#t + 1] = w end return t end

class('VIMotionSensorData', nil, true, {}, words('=m_AccVectorX =m_AccVectorY =m_AccVectorZ =m_Speed =m_Magnitude'))
class('VIImpulseData', nil, true, {}, words('=m_ImpulseDirection =m_ImpulseDetected'))
class('VIState', nil, false, words('GetType PrepareForTick Clear RecognizePattern'))
class('VIMotionSensorState', 'VIState', false, words('Clear GetImpulses SetMotionSensorParams GetMotionSensorData'))
class('InputManager', nil, false, words('GetNumAttachedDevices Reset WasGesturePerformed GetImpulses DetectGestures ' ..
      'GetMotionSensorState SetMotionSensorParams InputProcessed StartForceEffect StopForceEffect StopAllForceEffects ' ..
      'IsForceEffectRunning'))
class('EntityID', nil, true, words('Compare ToString'))
class('Vector', nil, true, words('GetX GetY GetZ SetX SetY SetZ Set IsApproximatelyEqualTo'))
class('Matrix', nil, true, words('SetIdentity SetOrthonormalize SetOrientation SetRight SetUp SetLook SetTranslation ' ..
      'GetRight GetUp GetLook GetTranslation Set'))
class('Spline', nil, true, words('GetNumVertices GetVertex InterpolatePoint GetClosestVertexIndex GetClosestPoint'))
class('DebugGraphics', nil, false, words('RenderVector SetColor RenderCircle RenderSphere RenderBox RenderMatrix RenderLabel'))
class('Registry', nil, false, words('GetHandle'), {}, {noDelete = true})
class('RegistryHandle', nil, false, {}, {}, {noDelete = true})
class('Player', nil, false, words('GetPlayerType GetTruePlayerType GetLuaObjectName ClearCommandQueue EnqueueCommand ' ..
      'GetNextCommand PeekNextCommand GetMovementRate SetMovementRate GetCurrentLook ResetCurrentLook SetDesiredLook ' ..
      'GetJoystickIndex GetPlayerTypeString GetLookFilterConstant SetLookFilterConstant GetTurnRate SetTurnRate'))
class('SceneManager', nil, false, words('GetEntityFromLookup GetEntity Pause IsPaused IsUIPaused CreateDependency RemoveDependency'))
class('Entity', nil, false, words('GetEntityID GetName GetLuaObjectName GetChannelName Enable Show GetTickInterval ' ..
      'GetTickOrder SetTickOrder GetLastTickTimestamp IsEnabled GetEntityType IsTypeOf DrawBoundingBoxes GetPosition ' ..
      'SetProposedWorldMatrix SetProposedPosition GetProposedPosition GetWorldMatrix GetProposedWorldMatrix'))
class('ModelEntity', 'Entity', false, words('GetTraversableType GetMass GetLinearVelocity GetBoundingBox ModulateColor ' ..
      'ClearModulatedColor SwapMaterial'))
class('AnimatedModelEntity', 'ModelEntity', false, words('ResetAnimTree GetAnimTreeDuration GetAnimTreeCurrentTime ' ..
      'GetAnimTreeDeltaFrame IsAnimTreePlaying GetAnimTreeInt GetAnimTreeFloat GetAnimTreeBool GetAnimTreeVector ' ..
      'GetAnimTreeMatrix GetAnimTreeString SetAnimTreeInt SetAnimTreeFloat SetAnimTreeBool SetAnimTreeVector ' ..
      'SetAnimTreeMatrix SetAnimTreeString GetBoneMatrix HasBone HasPhysicsBone GetModelBoneName'))
class('CharacterEntity', 'ModelEntity', false, words(
      'GetLuaObjectName GetCharacterPrefix GetStateMachine GetEncounterManager GetPlayer SetScriptedModeActive ' ..
      'GetScriptedModeActive GetLevel SetLevel GetRespawnTime GetRespawnEnable GetTuningVarHandle GetTuningVarInt ' ..
      'GetTuningVarFloat GetTuningVarBool GetTuningVarString StopSounds GetRigidBodyName ' ..
      'StartAnimTree StopAnimTree StopAllAnimTrees SetAnimTreeBlendOutTime IsAnimTreePlaying PrintCurrentAnimTrees ' ..
      'GetAnimTreeDuration GetAnimTreeCurrentTime GetAnimTreeDeltaFrame IncludeDeltaTransform AddBonesToPartialBlend ' ..
      'RemoveBonesFromPartialBlend ' ..
      'SetAnimTreeInt SetAnimTreeFloat SetAnimTreeBool SetAnimTreeVector SetAnimTreeMatrix SetAnimTreeString ' ..
      'SetAnimTreeNullMatrix GetAnimTreeInt GetAnimTreeFloat GetAnimTreeBool GetAnimTreeVector GetAnimTreeMatrix ' ..
      'GetAnimTreeString HasAnimTreeInt HasAnimTreeFloat HasAnimTreeBool HasAnimTreeVector HasAnimTreeMatrix ' ..
      'HasAnimTreeString GetAnimTreeAssetInt GetAnimTreeAssetFloat GetAnimTreeAssetBool GetAnimTreeAssetString ' ..
      'HasAnimTreeAssetInt HasAnimTreeAssetFloat HasAnimTreeAssetBool HasAnimTreeAssetString ' ..
      'GetRootBoneMatrix IsRootBoneUpX GetBoneMatrix HasBone HasPhysicsBone GetModelBoneName GetCurrentCameraWorldMatrix ' ..
      'FindFirstTrigger FindTrigger FindTriggerDot InTrigger FindNearbyEntity IsPointBehindMe AlignToEntity ' ..
      'AlignToEntityLook GetRoamPath GetFleePath SetUseEntity GetUseEntity ' ..
      'FindNearestEnemy FindTargetedEnemy GetNextTargetedEnemy GetTargetedEnemy SetTargetedEnemy ClearTargetedEnemy ' ..
      'GetEnemyCollisionDistance GetTargetedEnemyCollisionDistance SetEnemySearchParams GetEnemySearchParams ' ..
      'GetEnemySearchParamRange GetEnemySearchParamOffset GetEnemySearchParamArcInDegrees SetEnemySearchPosition ' ..
      'ClearEnemySearchPosition ResetEnumerationAllEnemies GetNextEnemy GetLastEnemyDot GetLastEnemyCollisionDistance ' ..
      'SetAllowTargeting GetAllowTargeting ' ..
      'GetAttacker SetAttacker SetTandemPartner GetTandemPartner FaceEnemy SetAttackWindowOpen IsAttackWindowOpen ' ..
      'GetRotationTime SetRotationTime ' ..
      'GetCollidedEntityCount GetCollidedEntity DisableCollision EnableCollision ClearDisableCollisionList ' ..
      'DisableProxies EnableProxies EnableCombatCollision DisableCombatCollision SetRigidBodyLock GetLinearVelocity ' ..
      'ApplyForce Reset GetRadius ' ..
      'GetCurrentSurface GetCurrentSurfaceType GetCurrentSurfaceDamage GetCurrentSurfaceDamagePos FindGround SetFalling ' ..
      'IsFalling CheckFalling ToggleGroundAlignment ToggleHandleNontraversable ToggleGroundTraversable ' ..
      'ToggleWallTraversable ToggleCeilingTraversable GetTraversableLayerString SetTraversableLayerString'))
class('CollisionEntity', 'Entity', false, words('GetTraversableType'))
class('AIPathEntity', 'Entity', false, words('GetPath GetDeviateDistance GetTetherDistance GetEngageDistance GetEngageTimer'))
class('MarkerEntity', 'Entity', false)
class('FinishingMoveSpotEntity', 'MarkerEntity', false)
class('CollectibleEntity', 'AnimatedModelEntity', false)
class('MiteEntity', 'Entity', false, words('GetSlowDownPercentage'))
class('ChopSpotEntity', 'AnimatedModelEntity', false)
class('DigSpotEntity', 'AnimatedModelEntity', false, words('IsHorizontal'))
class('HideSpotEntity', 'Entity', false)
class('JumpSpotEntity', 'AnimatedModelEntity', false, words('IsInRange'))
class('WebSpotEntity', 'AnimatedModelEntity', false, words('SetHealth GetHealth GetMagnitude'))
class('WidowWebSpotEntity', 'WebSpotEntity', false, words('SetHealth GetHealth GetMagnitude'))
class('SilkLineEntity', 'Entity', false)
class('ProjectileManagerEntity', 'Entity', false, words('FireProjectile'))
class('GilaMonsterEntity', 'CharacterEntity', false)
class('RattlesnakeEntity', 'CharacterEntity', false, words('EnableHeadSphere GetFilteredEnemyPosition GetFilteredEnemyMatrix'))
class('BrannickEntity', 'CharacterEntity', false)
class('BombardierBeetleEntity', 'CharacterEntity', false)
class('VideoEntity', 'Entity', false, words('Play'))
class('UIFlashEntity', 'Entity', false, words('Invoke SetVariableString SetVariableInt SetVariableBOOL SetVariableFloat'))
class('CameraBehaviorEntity', 'Entity', false, words('SetCurrentBehavior RestorePreviousBehavior GetCurrentBehavior Reset ' ..
      'GetWorldMatrix IgnoreInputs'))
class('EncounterManager', nil, false, words('RequestPosition RequestAttack GetCurrentPositionSlot AlignToPlayerOrientation ' ..
      'CanLayWidowWebTrapHere'))
class('State', nil, false, words('GetID GetName GetLuaObjectName'))
class('Link', nil, false, words('GetID GetName'))
class('StateMachine', nil, false, words('GetCurrentState FollowLink GetLinkState GetState GetLink GetStateDuration'))
class('LuaEventArgs', nil, false, words('GetArgsSize Reset ClearArgs BeginRead GetInt GetUnsignedInt GetFloat GetBOOL ' ..
      'GetString GetEntityHandle GetVector GetStateMachine GetProjectile AddInt AddUnsignedInt AddFloat AddBOOL AddString ' ..
      'AddEntityHandle AddStateMachine AddProjectile AddVector'))
class('Volume', nil, false, words('SetWidth GetWidth SetHeight GetHeight SetDepth GetDepth SetShape GetShape ' ..
      'SetDimensions GetDimensions GetExtents GetBoundingRadius'))
class('Projectile', nil, false, words('IsActive'), words('=m_pProjectileDesc =m_pOwner =m_Damage =m_MuzzleVelocity'))
class('ProjectileTypeDesc', nil, false, {}, words('=m_Name =m_CollisionVolume =m_Mass =m_BaseDamage =m_PoisonDamage ' ..
      '=m_PoisonDuration'))
class('CharacterCollisionData', nil, true, {}, words('=pCollidedWith =contactPoint'))

VARIABLES = words('CollisionEntity ModelEntity AnimatedModelEntity AIPathEntity MarkerEntity CollectibleEntity MiteEntity ' ..
    'ChopSpotEntity DigSpotEntity FinishingMoveSpotEntity HideSpotEntity JumpSpotEntity WebSpotEntity WidowWebSpotEntity ' ..
    'SilkLineEntity ProjectileManagerEntity CharacterEntity GilaMonsterEntity RattlesnakeEntity BrannickEntity ' ..
    'BombardierBeetleEntity')
for _, x in ipairs(VARIABLES) do
    local luaName = x == 'ProjectileManagerEntity' and 'ProjectileManagerEntityTypeDefintion' or x .. 'TypeDefinition'
    class(luaName, nil, false, {}, {'Id'}, {record = '_p_EntityTypeDefinitionT' .. x .. '_t',
          text = 'EntityTypeDefinition<' .. x .. ' > *'})
end
CLASSES = C

FUNCTIONS = words('GetDebugGraphics GetSceneManager GetInputManager GetRegistry GetPlayer GetCurrentStateMachine ' ..
    'GetCurrentCharacterHandle GetCurrentEntity GetReceiveEventArgs GetSendEventArgs CastToEntity CastToCollisionEntity ' ..
    'CastToMarkerEntity CastToModelEntity CastToCharacterEntity CastToRattlesnakeEntity CastToCollectibleEntity ' ..
    'CastToMiteEntity CastToChopSpotEntity CastToDigSpotEntity CastToHideSpotEntity CastToJumpSpotEntity ' ..
    'CastToWebSpotEntity CastToSilkLineEntity CastToAIPathEntity CastToUIFlashEntity CastToCameraBehaviorEntity ' ..
    'CastToProjectileManagerEntity CastToVideoEntity IsTypeOf IsSameEntityHandle GetLuaObjectName FadeIn3DSound ' ..
    'FadeOutSound SetSoundPosition RegisterEventHandler UnregisterEventHandler SendEvent QueueEvent MakeARGB ' ..
    'SetTimeScale SetTriggerLock GetGravity DoCameraCut EnableCombatCamera EnableCombatCamera2 EnableClimbCamera ' ..
    'EnableRegionCamera DotProduct Magnitude Add Subtract CrossProduct Normalize CopyVector Scale Multiply Inverse ' ..
    'CopyMatrix Transform Rotate RotationX RotationY RotationZ RotateFromTo SlerpMatrices GetNoiseVector Unproject ' ..
    'UnprojectScreenCoords ProjectToScreenCoords GetScreenPointerPosition CastCollisionRay GetLastCollisionBoneName ' ..
    'GetDistanceSquaredBetween GetMatrixPointingAtEntity RayIntersectsOBB GetRegistryBool GetRegistryInt ' ..
    'GetRegistryFloat GetRegistryString GetRegistryHandleBool GetRegistryHandleInt GetRegistryHandleFloat ' ..
    'GetRegistryHandleString SetRegistryValueInt SetRegistryValueBOOL SetRegistryValueFloat SetRegistryValueString ' ..
    'GetPlayerAnalogValueX GetPlayerAnalogValueY GetPlayerKeyDown GetPlayerKeyPressed GetPlayerKeyReleased ' ..
    'GetPlayerKeyDownTime GetPlayerKeyUpTime GetDesiredIKPlacementMatrix GetDesiredIKPlacementVector ' ..
    'VIImpulseData_GetIndex VIState_RemoveDeadZone')

CONSTANTS = {
    VIDevice_Joystick = 1, VIDevice_Keyboard = 2, VIDevice_Mouse = 4, VIDevice_Any = 7,
    VIForceEffect_CoreStartID = 0, VIForceEffect_SmallShaker = 0, VIForceEffect_BigShaker = 1,
    VIForceEffect_CoreEndID = 1, VIForceEffect_CoreTotal = 2,
    VIDirection_Invalid = -1, VIDirection_Center = 0, VIDirection_Left = 1, VIDirection_Right = 2, VIDirection_Up = 4,
    VIDirection_Down = 8, VIDirection_In = 16, VIDirection_Out = 32, VIDirection_UpLeft = 5, VIDirection_UpRight = 6,
    VIDirection_DownLeft = 9, VIDirection_DownRight = 10, VIDirection_InUp = 20, VIDirection_InDown = 24,
    VIDirection_InLeft = 17, VIDirection_InRight = 18, VIDirection_OutUp = 36, VIDirection_OutDown = 40,
    VIDirection_OutLeft = 33, VIDirection_OutRight = 34, VIDirection_InUpLeft = 21, VIDirection_InUpRight = 22,
    VIDirection_InDownLeft = 25, VIDirection_InDownRight = 26, VIDirection_OutUpLeft = 37, VIDirection_OutUpRight = 38,
    VIDirection_OutDownLeft = 41, VIDirection_OutDownRight = 42,
    VIJoystick_MotionSensor = 4, VIJoystick_MotionSensor_N = 5,
    Unknown = 0, Key = 1, AnalogStick = 2, MotionSensor = 3, Pointer = 4,
    PlayerNone = 0, PlayerHuman = 1, PlayerAI = 2, PlayerGhost = 3, PlayerNetwork = 4, PlayerScripted = 5,
    ShapeType_Cube = 0, ShapeType_Box = 1, ShapeType_Sphere = 2, ShapeType_Capsule = 3, ShapeType_Cylinder = 4,
    TraversableType_None = 0, TraversableType_Ground = 2, TraversableType_Wall = 4, TraversableType_Ceiling = 8,
    TraversableType_Diggable = 16, TraversableType_AIOnly = 32,
    GestureSource_Wiimote = 0, GestureSource_Nunchuk = 1, GestureSource_Dual = 2,
    CameraType_Fly = 0, CameraType_Follow3D = 1, CameraType_Region = 2, CameraType_Cut = 3, CameraType_Combat = 4,
    CameraType_Combat2 = 5, CameraType_Aiming = 6, CameraType_Climb = 7, CameraType_Editor = 8,
    CameraType_TotalCameras = 9,
    BlendType_None = 0, BlendType_Filtered = 1, BlendType_Linear = 2, NumBlendTypes = 3,
}
)LUA";

// Walks the lists above; the global __missing gets one line per fault.
const char* const kWalk = R"LUA(
local out = {}
local function miss(fmt, ...) out[#out + 1] = string.format(fmt, ...) end
local E = Engine
local metas = __classtables() or {}
local byName = {}
for _, c in ipairs(CLASSES) do byName[c.name] = c end

local function eachInherited(c, f)
    if c.base then eachInherited(byName[c.base], f) end
    f(c)
end

for _, c in ipairs(CLASSES) do
    local record = c.record or ('_p_' .. c.name)
    local text = c.text or (c.name .. ' *')
    local got = __moduletype(record)
    if got ~= text then miss('%s: type record %s has text %s, not %s', c.name, record, tostring(got), text) end
    local meta = rawget(metas, c.name)
    if type(meta) ~= 'table' then miss('%s: no class table', c.name) meta = {['.fn'] = {}, ['.get'] = {}, ['.set'] = {}} end
    if meta['.type'] ~= nil and meta['.type'] ~= c.name then miss('%s: class table named %s', c.name, tostring(meta['.type'])) end
    if c.ctor then
        if type(rawget(E, c.name)) ~= 'function' then miss('%s: no constructor Engine.%s', c.name, c.name) end
        if type(rawget(E, 'new_' .. c.name)) ~= 'function' then miss('%s: no new_%s', c.name, c.name) end
    elseif rawget(E, c.name) ~= nil or rawget(E, 'new_' .. c.name) ~= nil then
        miss('%s: a constructor the class must not have', c.name)
    end
    local delete = rawget(E, 'delete_' .. c.name)
    if c.noDelete then
        if delete ~= nil then miss('%s: delete_%s must not exist', c.name, c.name) end
    elseif type(delete) ~= 'function' then
        miss('%s: no delete_%s', c.name, c.name)
    else
        local _, err = pcall(delete, nil)
        local want = 'Error in delete_' .. c.name .. ', expected a ' .. text .. ' at argument number 1\n'
        if err ~= want then miss('%s: delete_%s(nil) says %q', c.name, c.name, tostring(err)) end
    end
    for _, m in ipairs(c.methods) do
        if type(rawget(E, c.name .. '_' .. m)) ~= 'function' then miss('%s: no module function %s_%s', c.name, c.name, m) end
    end
    for _, a in ipairs(c.attributes) do
        local writable = a:sub(1, 1) == '='
        local name = writable and a:sub(2) or a
        if type(rawget(E, c.name .. '_' .. name .. '_get')) ~= 'function' then miss('%s: no %s_%s_get', c.name, c.name, name) end
        if writable ~= (type(rawget(E, c.name .. '_' .. name .. '_set')) == 'function') then
            miss('%s: %s_%s_set %s', c.name, c.name, name, writable and 'missing' or 'must not exist')
        end
        if type(meta['.get'][name]) ~= 'function' then miss('%s: attribute %s not readable on objects', c.name, name) end
    end
    -- Objects see their bases' members too.
    eachInherited(c, function(b)
        for _, m in ipairs(b.methods) do
            if type(meta['.fn'][m]) ~= 'function' then miss('%s: method %s (of %s) missing on objects', c.name, m, b.name) end
        end
    end)
end

for _, f in ipairs(FUNCTIONS) do
    if type(rawget(E, f)) ~= 'function' then miss('free function %s missing', f) end
end

for i, x in ipairs(VARIABLES) do
    local v = E[x .. '_Type']
    local record = '_p_EntityTypeDefinitionT' .. x .. '_t'
    if type(rawget(E, x .. '_Type_get')) ~= 'function' then miss('variable %s_Type: no %s_Type_get', x, x) end
    if rawget(E, x .. '_Type') ~= nil then miss('variable %s_Type is a raw field', x) end
    if swig_type(v) ~= record then miss('variable %s_Type gives %s', x, tostring(swig_type(v))) end
    if v ~= nil and type(v.Id) ~= 'number' then miss('variable %s_Type has no Id', x) end
end

local constants = 0
for name, value in pairs(CONSTANTS) do
    constants = constants + 1
    if rawget(E, name) ~= value then miss('constant %s is %s, not %d', name, tostring(rawget(E, name)), value) end
end
if constants ~= 78 then miss('the list holds %d constants', constants) end
if __moduletypecount() ~= 75 then miss('the module record holds %d types', __moduletypecount()) end
for _, record in ipairs({'_p_EntityHandle', '_EntityID', '_Vector', '_p_char', '_p_float', '_p_unsigned_int'}) do
    if __moduletype(record) == nil then miss('type record %s missing', record) end
end
local text = ''
for i, line in ipairs(out) do text = text .. line .. '\n' end
__missing = text
)LUA";

// Each test first runs the vocabulary chunk, which leaves CLASSES, VARIABLES, FUNCTIONS and
// CONSTANTS behind as globals, and then the walk chunk through Run, which reads them and leaves
// its report in __missing. The locals of one Lua chunk cannot be seen by the next, so whatever
// passes between the two, or from a test into the walk, has to be a global.
class EngineModuleWalkTest : public scripttest::ScriptFixture
{
protected:
    void SetUp() override
    {
        // The game's families join the module as they do in the program.
        CreatureBindings::Install();
        // Both registrations come before the base SetUp, because nothing below opens the families
        // on the finished state by hand. SetUp runs for each test, so a process that runs both
        // tests registers the same families twice; the walk still expects exactly 75 types the
        // second time, so a repeated registration must not add any.
        Engine_AddExtension(&LevelEntityBinding_Open);
        // m_pVM is first used after this call, and the helpers below need its Lua state, so they
        // cannot be registered any earlier.
        scripttest::ScriptFixture::SetUp();
        lua_State* L = m_pVM->GetLuaState();
        // The three helpers become plain globals of this state, under the names that kWalk calls;
        // renaming one means changing the script text too. They exist because a script cannot
        // reach the module record or the registry by itself. Everything else the walk examines, it
        // reads from the Engine table in Lua.
        lua_register(L, "__moduletype", WalkModuleType);
        lua_register(L, "__moduletypecount", WalkModuleTypeCount);
        lua_register(L, "__classtables", WalkClassTables);
    }
    // Returns the walk's report: an empty string when nothing was found wrong, otherwise one line
    // for each fault, each ended by a newline. The two texts in angle brackets stand for a walk
    // that gave no report. Neither can equal an expected report, so a broken script fails the test
    // instead of passing for a walk without faults.
    std::string Run(const char* pText)
    {
        lua_State* L = m_pVM->GetLuaState();
        // The walk assigns __missing in its very last statement, after gathering its lines in a
        // local table. A script that stops halfway therefore leaves no partial report behind, and
        // this branch answers before the global is looked at.
        if (!m_pVM->ExecuteString(pText))
            return "<script failed>";
        lua_getglobal(L, "__missing");
        // An unset global is nil, which lua_isstring refuses, so a script that ran but reported
        // nothing is told apart from one that reported an empty string. The characters are copied
        // into the std::string while the value is still on the stack, because Lua vouches for the
        // pointer only that long; the pop has to stay below this line.
        std::string result = lua_isstring(L, -1) ? lua_tostring(L, -1) : "<no result>";
        // Removes the value pushed by lua_getglobal, so that Run leaves the state's stack at the
        // height it found.
        lua_pop(L, 1);
        return result;
    }
};
} // namespace

// For each class the walk checks the type record, the class table, the constructor, the delete
// function, and then the members. A class with a constructor needs both Engine.Vector and
// Engine.new_Vector; one without must have neither. Methods are looked up twice: as module
// functions under the class that declares them, such as Vector_GetX, and in the object's own
// method table, where those of its bases must appear too. WidowWebSpotEntity, for instance, is
// checked for the methods of Entity, ModelEntity, AnimatedModelEntity and WebSpotEntity before its
// own.
TEST_F(EngineModuleWalkTest, EveryClassFunctionVariableAndConstantIsThereWithItsTypeRecord)
{
    // The lists must exist before the walk runs, hence ASSERT: without them its first ipairs would
    // fail. An attribute written '=m_Speed' needs a getter and a setter, while a plain 'Id' needs
    // a getter and must have no setter. The direction constants are sums of single bits, so
    // VIDirection_InDownRight is 16 + 8 + 2 = 26. The walk counts CONSTANTS and expects 78,
    // because a key given twice in a Lua table silently replaces the first and would shrink the
    // list unnoticed.
    ASSERT_TRUE(m_pVM->ExecuteString(kWalkVocabulary));
    // Delete functions are tried out with nil under pcall, and the whole message must match, down
    // to its final newline: 'Error in delete_Vector, expected a Vector * at argument number 1'.
    // Variables such as MiteEntity_Type must not be raw fields of Engine; they have to be answered
    // through its metatable, with a MiteEntity_Type_get beside them, and give an object of the
    // right record with a numeric Id.
    EXPECT_EQ("", Run(kWalk));
}

// The walk itself finds what is not there.
TEST_F(EngineModuleWalkTest, TheWalkNamesWhatIsMissing)
{
    // The unchanged vocabulary is loaded first and then altered, so the lines expected below come
    // from the three alterations alone; a fault elsewhere in the module would add a line and fail
    // this test as well.
    ASSERT_TRUE(m_pVM->ExecuteString(kWalkVocabulary));
    // The entry is written out as a table because the helper 'class' was local to the vocabulary
    // chunk. Its defaults do not apply either, so attributes must be given even though it is
    // empty: ipairs over nil would stop the walk. The entry stands beside the real Vector, whose
    // own checks still pass. rawset removes MakeARGB from the table itself, without going through
    // a metatable, which matches the rawget the walk uses to look for it.
    ASSERT_TRUE(m_pVM->ExecuteString("CLASSES[#CLASSES + 1] = {name = 'Vector', ctor = true, methods = {'Fly'}, attributes = {}}\n"
                                     "FUNCTIONS[#FUNCTIONS + 1] = 'Teleport'\n"
                                     "rawset(Engine, 'MakeARGB', nil)"));
    // The order is part of the check. Vector passes its record, constructor and delete checks,
    // then fails as a module function and again as a method on objects. Free functions follow in
    // list order: MakeARGB stands in the middle of the list, Teleport was appended at its end. The
    // constant and type totals do not change, so they add no line.
    EXPECT_EQ("Vector: no module function Vector_Fly\n"
              "Vector: method Fly (of Vector) missing on objects\n"
              "free function MakeARGB missing\n"
              "free function Teleport missing\n",
              Run(kWalk));
}
