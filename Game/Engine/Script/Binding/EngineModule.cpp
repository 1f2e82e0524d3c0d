/*
 * Publishes the engine to scripts as one Lua module: C functions that check a script's arguments,
 * call the engine and push the results. The tables near the end list these functions with the
 * classes, type records and constants; Engine_Init hands them to the binding runtime, then lets
 * the camera, character and extension bindings add theirs. Scripts hold handles to objects that
 * can go away, so the helpers near the top test them: entities against the EntityHandle they were
 * cast from, states, links and machines by a serial. Vectors, matrices and similar results are
 * heap copies that their handles own.
 */
#include "Engine/Script/Binding/EngineModule.h"

#include "Engine/Animation/AnimatedModelEntity.h"
#include "Engine/Audio/SoundManager.h"
#include "Engine/Audio/VideoEntity.h"
#include "Engine/Cameras/Camera.h"
#include "Engine/Cameras/CameraBehaviorEntity.h"
#include "Engine/Cameras/CutCamera.h"
#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Core/TimeScaler.h"
#include "Engine/Data/Registry.h"
#include "Engine/DevTools/RealtimePreview.h"
#include "Engine/Data/RegistryHandle.h"
#include "Engine/DevTools/DebugGraphics.h"
#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/EntityID.h"
#include "Engine/Entities/MarkerEntity.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Entities/TriggerComponent.h"
#include "Engine/Events/EventSystem.h"
#include "Engine/Input/InputManager.h"
#include "Engine/Input/KeyMap.h"
#include "Engine/Input/KeyMappings.h"
#include "Engine/Input/Player.h"
#include "Engine/Input/VIImpulseData.h"
#include "Engine/Input/VIInput.h"
#include "Engine/Input/VIMotionSensorState.h"
#include "Engine/Input/VIState.h"
#include "Engine/Math/PerlinNoise.h"
#include "Engine/Math/Spline.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Math/Vector.h"
#include "Engine/Math/Volume.h"
#include "Engine/Physics/CollisionEntity.h"
#include "Engine/Physics/CollisionLayer.h"
#include "Engine/Physics/HavokWorldScopedWriteLock.h"
#include "Engine/Render/IViewport.h"
#include "Engine/Render/ModelEntity.h"
#include "Engine/Render/Renderer.h"
#include "Engine/UI/UIFlashEntity.h"
#include "Engine/Script/ActionLuaContext.h"
#include "Engine/Script/Binding/BindingRuntime.h"
#include "Engine/Script/Binding/CameraBindings.h"
#include "Engine/Script/Binding/EntityTypeRecordBinding.h"
#include "Engine/Script/CharacterEntityLuaContext.h"
#include "Engine/Script/Binding/CharacterEntityBinding.h"
#include "Engine/Physics/CharacterEntity.h"
#include "Engine/Script/Link.h"
#include "Engine/Script/LuaContext.h"
#include "Engine/Script/LuaEventArgs.h"
#include "Engine/Script/LuaVM.h"
#include "Engine/Script/State.h"
#include "Engine/Script/StateMachine.h"
#include "Engine/Script/StateMachineLuaContext.h"
#include "Host/Havok/Dynamics/RigidBody.h"
#include "Host/Havok/Dynamics/World.h"
#include "Host/Lua/Lua.h"

#include <math.h>
#include <new>
#include <stdio.h>
#include <stdint.h>
#include <string.h>

using namespace Binding;

// The Flash movie entity's methods live in UIFlashEntityBinding.cpp.
extern const BindMethod g_UIFlashEntityMethods[];

namespace
{
// ---- type records: each lists the types it accepts, itself first ----

extern BindClass c_UIFlashEntity;
// A type record points to its class record and the class record points back, so the classes are
// declared here and defined near the end, once the method tables they name exist.
extern BindClass c_VIMotionSensorData, c_VIImpulseData, c_VIState, c_VIMotionSensorState, c_InputManager;
extern BindClass c_Spline, c_DebugGraphics, c_CameraBehaviorEntity, c_AnimatedModelEntity, c_VideoEntity;
extern BindClass c_Vector, c_Matrix, c_EntityID, c_Entity, c_ModelEntity, c_CollisionEntity, c_MarkerEntity,
    c_SceneManager, c_Registry, c_RegistryHandle, c_Player, c_State, c_Link, c_StateMachine, c_LuaEventArgs, c_Volume;

// The lists and the records refer to each other in the same way: a record holds the address of its
// list, and the list holds the addresses of records. Declaring the lists first breaks the circle.
extern const BindType* a_UIFlashEntity[];
extern const BindType* a_VIMotionSensorData[];
extern const BindType* a_VIImpulseData[];
extern const BindType* a_VIState[];
extern const BindType* a_VIMotionSensorState[];
extern const BindType* a_InputManager[];
extern const BindType* a_float[];
extern const BindType* a_Spline[];
extern const BindType* a_CameraBehaviorEntity[];
extern const BindType* a_AnimatedModelEntity[];
extern const BindType* a_VideoEntity[];
extern const BindType* a_DebugGraphics[];
extern const BindType* a_Vector[];
extern const BindType* a_Matrix[];
extern const BindType* a_EntityID[];
extern const BindType* a_Entity[];
extern const BindType* a_ModelEntity[];
extern const BindType* a_CollisionEntity[];
extern const BindType* a_MarkerEntity[];
extern const BindType* a_SceneManager[];
extern const BindType* a_Registry[];
extern const BindType* a_RegistryHandle[];
extern const BindType* a_Player[];
extern const BindType* a_State[];
extern const BindType* a_Link[];
extern const BindType* a_StateMachine[];
extern const BindType* a_LuaEventArgs[];
extern const BindType* a_EntityHandle[];
extern const BindType* a_Volume[];

// Each record gives the mangled name, the readable name, the list of accepted types and the class.
// A record whose last field is null has no class, so its handles carry no methods and can be
// passed on but not called into.
BindType t_CameraBehaviorEntity = {"_p_CameraBehaviorEntity", "CameraBehaviorEntity *", a_CameraBehaviorEntity,
                                   &c_CameraBehaviorEntity};
BindType t_AnimatedModelEntity = {"_p_AnimatedModelEntity", "AnimatedModelEntity *", a_AnimatedModelEntity,
                                  &c_AnimatedModelEntity};
BindType t_VideoEntity = {"_p_VideoEntity", "VideoEntity *", a_VideoEntity, &c_VideoEntity};
BindType t_UIFlashEntity = {"_p_UIFlashEntity", "UIFlashEntity *", a_UIFlashEntity, &c_UIFlashEntity};
BindType t_VIMotionSensorData = {"_p_VIMotionSensorData", "VIMotionSensorData *", a_VIMotionSensorData,
                                 &c_VIMotionSensorData};
BindType t_VIImpulseData = {"_p_VIImpulseData", "VIImpulseData *", a_VIImpulseData, &c_VIImpulseData};
BindType t_VIState = {"_p_VIState", "VIState *", a_VIState, &c_VIState};
BindType t_VIMotionSensorState = {"_p_VIMotionSensorState", "VIMotionSensorState *", a_VIMotionSensorState,
                                  &c_VIMotionSensorState};
BindType t_InputManager = {"_p_InputManager", "InputManager *", a_InputManager, &c_InputManager};
// A float pointer has no class. The record is there so that VIState_RemoveDeadZone and the
// character binding can name the type they ask for.
BindType t_float = {"_p_float", "float *", a_float, nullptr};
BindType t_Spline = {"_p_Spline", "Spline *", a_Spline, &c_Spline};
BindType t_DebugGraphics = {"_p_DebugGraphics", "DebugGraphics *", a_DebugGraphics, &c_DebugGraphics};
BindType t_Vector = {"_p_Vector", "Vector *", a_Vector, &c_Vector};
BindType t_Matrix = {"_p_Matrix", "Matrix *", a_Matrix, &c_Matrix};
BindType t_EntityID = {"_p_EntityID", "EntityID *", a_EntityID, &c_EntityID};
BindType t_Entity = {"_p_Entity", "Entity *", a_Entity, &c_Entity};
BindType t_ModelEntity = {"_p_ModelEntity", "ModelEntity *", a_ModelEntity, &c_ModelEntity};
BindType t_CollisionEntity = {"_p_CollisionEntity", "CollisionEntity *", a_CollisionEntity, &c_CollisionEntity};
BindType t_MarkerEntity = {"_p_MarkerEntity", "MarkerEntity *", a_MarkerEntity, &c_MarkerEntity};
BindType t_SceneManager = {"_p_SceneManager", "SceneManager *", a_SceneManager, &c_SceneManager};
BindType t_Registry = {"_p_Registry", "Registry *", a_Registry, &c_Registry};
BindType t_RegistryHandle = {"_p_RegistryHandle", "RegistryHandle *", a_RegistryHandle, &c_RegistryHandle};
BindType t_Player = {"_p_Player", "Player *", a_Player, &c_Player};
BindType t_State = {"_p_State", "State *", a_State, &c_State};
BindType t_Link = {"_p_Link", "Link *", a_Link, &c_Link};
BindType t_StateMachine = {"_p_StateMachine", "StateMachine *", a_StateMachine, &c_StateMachine};
BindType t_LuaEventArgs = {"_p_LuaEventArgs", "LuaEventArgs *", a_LuaEventArgs, &c_LuaEventArgs};
// Entity handles have no class either. Scripts turn them into something with methods through the
// CastTo functions, and Engine_FindClassType has to treat the name as a special case because no
// class record carries it.
BindType t_EntityHandle = {"_p_EntityHandle", "EntityHandle *", a_EntityHandle, nullptr};
BindType t_Volume = {"_p_Volume", "Volume *", a_Volume, &c_Volume};

const BindType* a_Spline[] = {&t_Spline, nullptr};
const BindType* a_UIFlashEntity[] = {&t_UIFlashEntity, nullptr};
const BindType* a_VIMotionSensorData[] = {&t_VIMotionSensorData, nullptr};
const BindType* a_VIImpulseData[] = {&t_VIImpulseData, nullptr};
// A motion sensor state passes wherever a plain VIState is asked for, but not the other way round.
// This agrees with c_VIMotionSensorState naming c_VIState as its base; a change to one of the two
// needs the same change to the other.
const BindType* a_VIState[] = {&t_VIState, &t_VIMotionSensorState, nullptr};
const BindType* a_VIMotionSensorState[] = {&t_VIMotionSensorState, nullptr};
const BindType* a_InputManager[] = {&t_InputManager, nullptr};
const BindType* a_float[] = {&t_float, nullptr};
const BindType* a_CameraBehaviorEntity[] = {&t_CameraBehaviorEntity, nullptr};
const BindType* a_AnimatedModelEntity[] = {&t_AnimatedModelEntity, nullptr};
const BindType* a_VideoEntity[] = {&t_VideoEntity, nullptr};
const BindType* a_DebugGraphics[] = {&t_DebugGraphics, nullptr};
const BindType* a_Vector[] = {&t_Vector, nullptr};
const BindType* a_Matrix[] = {&t_Matrix, nullptr};
const BindType* a_EntityID[] = {&t_EntityID, nullptr};
// The entity types a script may pass as a plain entity. A new entity class has to be added here,
// besides getting its own record and class, or the functions that ask for t_Entity will refuse its
// handles; a model type belongs in the model list below as well.
const BindType* a_Entity[] = {&t_Entity,      &t_ModelEntity,          &t_AnimatedModelEntity, &t_MarkerEntity,
                              &t_CollisionEntity, &t_VideoEntity, &t_UIFlashEntity,        &t_CameraBehaviorEntity,
                              &t_CharacterEntity, nullptr};
// Animated models and characters pass as model entities. The list for AnimatedModelEntity holds
// itself alone, so a character handle is refused by the Animated functions although it is accepted
// here.
const BindType* a_ModelEntity[] = {&t_ModelEntity, &t_AnimatedModelEntity, &t_CharacterEntity, nullptr};
const BindType* a_CollisionEntity[] = {&t_CollisionEntity, nullptr};
const BindType* a_MarkerEntity[] = {&t_MarkerEntity, nullptr};
const BindType* a_SceneManager[] = {&t_SceneManager, nullptr};
const BindType* a_Registry[] = {&t_Registry, nullptr};
const BindType* a_RegistryHandle[] = {&t_RegistryHandle, nullptr};
const BindType* a_Player[] = {&t_Player, nullptr};
const BindType* a_State[] = {&t_State, nullptr};
const BindType* a_Link[] = {&t_Link, nullptr};
const BindType* a_StateMachine[] = {&t_StateMachine, nullptr};
const BindType* a_LuaEventArgs[] = {&t_LuaEventArgs, nullptr};
const BindType* a_EntityHandle[] = {&t_EntityHandle, nullptr};
const BindType* a_Volume[] = {&t_Volume, nullptr};

// ---- helpers ----

template <typename T>
T* Check(lua_State* L, int n, BindType& type, const char* pFunction)
{
    // The type record decides what gets through; the static_cast tests nothing. T must therefore
    // be the class that the record stands for, or a base that the types in its list share.
    return static_cast<T*>(CheckObject(L, n, &type, pFunction));
}

// States and links go with their machine's reload while scripts may still hold them: a gone one is
// a Lua error, never a read of freed memory.
// A handle pushed by PushLive keeps the object's serial: a new object made where a freed one was is
// not the script's object either.
template <typename T>
int IsSameLiveObject(lua_State* L, int n, const T* pObject)
{
    // Liveness is asked before anything else because pObject may point to freed memory: T::IsLive
    // is given the address, and the serial is looked up only for an address that is known to be
    // live.
    if (!T::IsLive(pObject))
        return 0;
    // The serial tells two objects at one address apart. If a state with serial 7 is freed and a
    // new one with serial 8 lands in the same place, IsLive says yes, but 7 differs from 8 and the
    // handle is refused. A handle that carries no serial is accepted on IsLive alone.
    BindHandle* pHandle = ToHandle(L, n);
    return pHandle == nullptr || pHandle->pAux == nullptr ||
           (unsigned long long)(uintptr_t)pHandle->pAux == T::LiveSerialOf(pObject);
}

// The checked form of Check for states and links. The type is tested first, then the life of the
// object; luaL_error leaves the function for good, so a dead object is never returned to the
// caller.
template <typename T>
T* CheckLive(lua_State* L, int n, BindType& type, const char* pFunction)
{
    // What comes back here is only an address with the right type. It must not be read before the
    // test on the next line has passed.
    T* pObject = Check<T>(L, n, type, pFunction);
    if (pObject != nullptr && !IsSameLiveObject(L, n, pObject))
        luaL_error(L, "%s: the %s is gone (its state machine was reloaded or deleted)", pFunction, type.str);
    return pObject;
}

// The counterpart of CheckLive and CheckMachine: objects that can vanish with a reload are pushed
// through here so that their handle carries the serial those checks compare.
template <typename T>
void PushLive(lua_State* L, T* pObject, BindType& type)
{
    // The 0 leaves ownership with the engine. PushObject may give no handle back, and then there
    // is nothing to put a serial on.
    BindHandle* pHandle = PushObject(L, pObject, &type, 0);
    if (pHandle != nullptr)
        pHandle->pAux = (void*)(uintptr_t)T::LiveSerialOf(pObject);
}

// By-value results and constructors: a copy on the heap that the handle owns.
template <typename T>
int PushOwned(lua_State* L, const T& value, BindType& type)
{
    // The 1 makes the handle the owner of the copy, so the class of this type needs a delete
    // function in its class record; DeleteValue fills that place for the types pushed this way.
    // Without it the copy could not be released with its handle.
    PushObject(L, new T(value), &type, 1);
    return 1;
}

// The delete function the class tables name for values made by PushOwned or a constructor. The
// object arrives as void*, so T has to be the exact type that was created with new, or the wrong
// destructor would run.
template <typename T>
void DeleteValue(void* pObject)
{
    delete static_cast<T*>(pObject);
}

// Entities are reached through the handle they were cast from: an entity that has left its scene
// (or been replaced) is refused instead of being read through a stale pointer.
void PushEntity(lua_State* L, Entity* pEntity, EntityHandle* pHandle, BindType& type)
{
    // The entity pointer alone would say nothing once the entity is unloaded, so the EntityHandle
    // it came from travels in the same Lua handle, ready for CheckEntity.
    BindHandle* pBind = PushObject(L, pEntity, &type, 0);
    if (pBind != nullptr)
    {
        // pAux also holds serials for states and machines (see PushLive). The flag marks this one
        // as a real EntityHandle pointer, so the two uses of the field can be told apart.
        pBind->pAux = pHandle;
        pBind->auxIsEntityHandle = 1;
    }
}

// Checks an entity argument in two steps: the type of the Lua handle, then whether the stored
// EntityHandle still resolves to the very entity the script was given. The entity itself is not
// read in between, so a stale pointer does no harm here.
Entity* CheckEntity(lua_State* L, int n, BindType& type, const char* pFunction)
{
    Entity*     pEntity = static_cast<Entity*>(CheckObject(L, n, &type, pFunction));
    BindHandle* pBind = ToHandle(L, n);
    EntityHandle* pHandle = static_cast<EntityHandle*>(pBind->pAux);
    // A handle without an EntityHandle is refused too, so entities must reach scripts through
    // PushEntity. If the entity was unloaded, GetEntity gives something other than pEntity; if it
    // was replaced by one at another address, the comparison fails in the same way.
    if (pHandle == nullptr || pHandle->GetEntity() != pEntity)
        luaL_error(L, "%s: the entity is no longer loaded", pFunction);
    return pEntity;
}

// States, links and argument lists belong to a machine or a context that may go away while a script
// keeps a handle; a machine is checked to exist on every use.
StateMachine* CheckMachine(lua_State* L, int n, const char* pFunction)
{
    StateMachine* pMachine = Check<StateMachine>(L, n, t_StateMachine, pFunction);
    if (!IsSameLiveObject(L, n, pMachine))
        luaL_error(L, "%s: the state machine no longer exists", pFunction);
    return pMachine;
}

// Gives the context of the script that is running, or raises a Lua error. Callers can use the
// result without a null test, because luaL_error does not return.
LuaContext* CurrentContext(lua_State* L)
{
    LuaContext* pContext = LuaVM::GetInstance()->GetLuaContext();
    if (pContext == nullptr)
        luaL_error(L, "no script context is current");
    return pContext;
}

// The result is the script's own vector, not a copy: writing through it changes what the script
// sees, which is how output arguments work. Functions that write one vector while reading another
// often copy their inputs first, since a script may pass the same vector for both.
Vector* CheckVector(lua_State* L, int n, const char* pFunction)
{
    return Check<Vector>(L, n, t_Vector, pFunction);
}

// As with CheckVector, the pointer leads to the script's own matrix, and a write through it is
// visible to the script at once.
Matrix* CheckMatrix(lua_State* L, int n, const char* pFunction)
{
    return Check<Matrix>(L, n, t_Matrix, pFunction);
}

// ==== free functions ====

// ---- engine services ----

int GetSceneManager(lua_State* L)
{
    // The final 0 pushes a handle that does not own its object. The same holds for the other
    // engine services below: collecting the handle leaves the service alone.
    PushObject(L, SceneManager::Instance(), &t_SceneManager, 0);
    return 1;
}

int GetRegistry(lua_State* L)
{
    PushObject(L, Registry::Instance(), &t_Registry, 0);
    return 1;
}

int GetPlayer(lua_State* L)
{
    PushObject(L, Player::GetHumanPlayer(ToInt(L, 1)), &t_Player, 0);
    return 1;
}

int GetInputManager(lua_State* L)
{
    PushObject(L, Core::GetInputManager(), &t_InputManager, 0);
    return 1;
}

// Takes a positive scale and ignores the rest: zero, negative numbers and NaN fail the comparison,
// and nothing happens without a time scaler. The script is not told in those cases.
int SetTimeScale(lua_State* L)
{
    float scale = ToFloat(L, 1);
    if (scale > 0.0f && Core::GetTimeScaler() != nullptr)
        Core::GetTimeScaler()->SetTimeScaleValue(scale, 1);
    return 0;
}

// ---- collision ----

// The name of the rigid body the last script ray hit, empty before any hit.
char s_LastCollisionBoneName[64] = "";

// Arguments are start, direction, length, two vectors that receive the hit point and normal, and
// optionally the layer names. Returns nil for a miss and the handle of the entity hit otherwise;
// the name of the body is fetched separately with GetLastCollisionBoneName.
int CastCollisionRay(lua_State* L)
{
    const int count = lua_gettop(L);
    if (count < 5 || count > 6)
        return NoOverload(L, "CastCollisionRay");
    // Start and direction are copied, so a script may reuse one of these vectors to receive the
    // hit point or normal without disturbing the ray.
    Vector      start = *CheckVector(L, 1, "CastCollisionRay");
    Vector      direction = *CheckVector(L, 2, "CastCollisionRay");
    const float length = ToFloat(L, 3);
    Vector*     pHitPoint = CheckVector(L, 4, "CastCollisionRay");
    Vector*     pHitNormal = CheckVector(L, 5, "CastCollisionRay");
    // Layer names left out, or given as nothing, test every layer.
    const char* pLayers = count >= 6 ? ToText(L, 6) : nullptr;
    if (pLayers == nullptr)
        pLayers = "All";
    // Cleared before the cast, not after it: following a miss, or a hit on a body without a name,
    // GetLastCollisionBoneName then gives an empty text rather than the name from an older ray.
    s_LastCollisionBoneName[0] = '\0';
    EntityHandle* pEntityHit = nullptr;
    hkpRigidBody* pBodyHit = nullptr;
    const float   distance = SceneManager::Instance()->CastRay(CollisionLayer_UserRaycast, start, direction, pHitPoint,
                                                               pHitNormal, length, &pEntityHit, pLayers, &pBodyHit);
    // The miss is a fixed marker value returned as it stands, not a computed distance, which is
    // why an exact float comparison is right here.
    if (distance == SceneManager::RAYCAST_MISS_DISTANCE)
    {
        lua_pushnil(L);
        return 1;
    }
    // The name is copied into the module's own buffer, since the body may be gone by the time the
    // script asks for it. Names longer than 63 characters are cut; snprintf keeps the terminator
    // in place.
    if (pBodyHit != nullptr && pBodyHit->getName() != nullptr)
        snprintf(s_LastCollisionBoneName, sizeof(s_LastCollisionBoneName), "%s", pBodyHit->getName());
    if (pEntityHit == nullptr)
        VX_ASSERT(FALSE, "Collision detected, but no entity returned.");
    PushObject(L, pEntityHit, &t_EntityHandle, 0);
    return 1;
}

int GetLastCollisionBoneName(lua_State* L)
{
    PushText(L, s_LastCollisionBoneName);
    return 1;
}

int SetTriggerLock(lua_State* L)
{
    TriggerComponent::SetTriggerLock(ToBool(L, 1));
    return 0;
}

// Without a physics world the output keeps its value.
int GetGravity(lua_State* L)
{
    // The argument is checked before the lock is taken. A Lua error leaves the function by a jump
    // that may skip destructors, so nothing that can raise one belongs after the lock is
    // constructed.
    Vector*                   pOut = CheckVector(L, 1, "GetGravity");
    HavokWorldScopedWriteLock lock;
    if (lock.GetWorld() != nullptr)
        *pOut = lock.GetWorld()->getGravity();
    return 0;
}

// ---- screen: viewports by index, checked here; the engine's look-up would only assert ----

Camera* CheckViewportCamera(lua_State* L, int n, const char* pFunction, ShortRect* pRect)
{
    // Turns a script's viewport number into a camera or raises an error, so callers get a camera
    // they can use directly. When pRect is given, it also receives the rectangle of that viewport.
    const int     index = ToInt(L, n);
    SceneManager* pScenes = SceneManager::Instance();
    // The sign is tested before the cast to unsigned. With two viewports, 0 and 1 pass, while 2
    // and -1 give no viewport and end in the error below.
    IViewport*    pViewport = index >= 0 && (unsigned int)index < pScenes->GetNumViewports()
                                  ? pScenes->GetIViewport((unsigned int)index)
                                  : nullptr;
    Camera* pCamera = pViewport != nullptr ? pViewport->GetCamera() : nullptr;
    if (pCamera == nullptr)
        luaL_error(L, "%s: no viewport %d with a camera", pFunction, index);
    // Reached only with a camera, and a camera is only found through a viewport, so pViewport
    // cannot be null here.
    if (pRect != nullptr)
        pViewport->GetRect(pRect);
    return pCamera;
}

int Unproject(lua_State* L)
{
    Vector* pOut = CheckVector(L, 1, "Unproject");
    // Copied so that a script may name one vector as both input and output.
    Vector  projected = *CheckVector(L, 2, "Unproject");
    CheckViewportCamera(L, 3, "Unproject", nullptr)->Unproject(pOut, projected);
    return 0;
}

int UnprojectScreenCoords(lua_State* L)
{
    Vector*   pOut = CheckVector(L, 1, "UnprojectScreenCoords");
    float     x = ToFloat(L, 2);
    float     y = ToFloat(L, 3);
    ShortRect rect;
    Camera*   pCamera = CheckViewportCamera(L, 4, "UnprojectScreenCoords", &rect);
    // Half the viewport's size turns pixels into the range -1 to 1 that the camera expects, with 0
    // in the middle.
    float     halfWidth = 0.5f * (float)(rect.m_Right - rect.m_Left);
    float     halfHeight = 0.5f * (float)(rect.m_Bottom - rect.m_Top);
    // An empty rectangle would make the divisions below divide by zero, so it is an error before
    // any output is written.
    if (halfWidth <= 0.0f || halfHeight <= 0.0f)
        return luaL_error(L, "UnprojectScreenCoords: the viewport has no area");
    // Pixel rows count downwards while projected y points up, hence the minus. In a viewport of
    // 640 by 480, pixel (480, 120) becomes x = (480 - 320) / 320 = 0.5 and y = -(120 - 240) / 240
    // = 0.5. The z of 1 picks the depth of the point that is handed to Unproject.
    Vector projected((x - halfWidth) / halfWidth, -(y - halfHeight) / halfHeight, 1.0f);
    pCamera->Unproject(pOut, projected);
    return 0;
}

// The output's z is left as it was.
int ProjectToScreenCoords(lua_State* L)
{
    Vector*   pOut = CheckVector(L, 1, "ProjectToScreenCoords");
    Vector    world = *CheckVector(L, 2, "ProjectToScreenCoords");
    ShortRect rect;
    Camera*   pCamera = CheckViewportCamera(L, 3, "ProjectToScreenCoords", &rect);
    Matrix4x4 viewProjection;
    pCamera->GetViewProjectionMatrix(&viewProjection);
    float px = 0.0f, py = 0.0f;
    // px and py come out in the range -1 to 1 for points inside the view. Points outside it are
    // not clipped, so the result can lie beyond the viewport's edges.
    Math::Project(&px, &py, world, viewProjection);
    const float width = (float)(rect.m_Right - rect.m_Left);
    const float height = (float)(rect.m_Bottom - rect.m_Top);
    // The reverse of UnprojectScreenCoords. For a rectangle from (0, 0) to (640, 480), px = 0.5
    // gives 0.75 * 640 = 480 and py = 0.5 gives (1 - 0.75) * 480 = 120; the 1 - turns upward y
    // into downward rows.
    pOut->SetX((float)rect.m_Left + (0.5f + 0.5f * px) * width);
    pOut->SetY((float)rect.m_Top + (1.0f - (0.5f + 0.5f * py)) * height);
    return 0;
}

// ---- cameras ----

// The focal entity is handed to the cut as its handle; there is no character class to check it
// against yet.
int DoCameraCut(lua_State* L)
{
    // Eight of the eleven arguments are optional and read by position, so a script that wants to
    // give a later one must give those before it too. Wrong argument types raise errors, but a cut
    // that cannot be made (no controller, no such camera, no cut behaviour) ends quietly without a
    // result.
    const int count = lua_gettop(L);
    if (count < 3 || count > 11)
        return NoOverload(L, "DoCameraCut");
    EntityHandle* pControllerHandle = Check<EntityHandle>(L, 1, t_EntityHandle, "DoCameraCut");
    const char*   pCutCameraName = ToText(L, 2);
    EntityHandle* pFocalHandle = Check<EntityHandle>(L, 3, t_EntityHandle, "DoCameraCut");
    const int     blendInType = count >= 4 ? ToInt(L, 4) : BlendType_None;
    const float   blendInRate = count >= 5 ? ToFloat(L, 5) : 0.0f;
    const int     blendOutType = count >= 6 ? ToInt(L, 6) : BlendType_None;
    const float   blendOutRate = count >= 7 ? ToFloat(L, 7) : 0.0f;
    const float   cutDuration = count >= 8 ? ToFloat(L, 8) : -1.0f;
    const int     isDynamic = count >= 9 ? ToBool(L, 9) : 0;
    const int     resetToDefault = count >= 10 ? ToBool(L, 10) : 1;
    // The matrix counts only for a dynamic cut; it is still type checked when the script passes it
    // with isDynamic off.
    Matrix*       pDynamicMatrix = count >= 11 ? CheckMatrix(L, 11, "DoCameraCut") : nullptr;

    // The handle is resolved against the camera controller's type, which is what makes the
    // static_cast below valid. A null result means there is no controller to cut with.
    CameraBehaviorEntity* pController = static_cast<CameraBehaviorEntity*>(
        pControllerHandle->GetEntity(CameraBehaviorEntity::Type, __FILE__, __LINE__));
    if (pController == nullptr)
        return 0;
    // A cut never takes over from the editor or fly camera: while one of them is current, the call
    // does nothing.
    const int current = pController->GetCurrentBehavior();
    if (current == CameraType_Editor || current == CameraType_Fly || pCutCameraName == nullptr)
        return 0;
    EntityHandle* pCutCameraHandle = SceneManager::Instance()->GetEntityFromLookup(pCutCameraName);
    if (pCutCameraHandle == nullptr)
        return 0;
    CutCamera* pCut = static_cast<CutCamera*>(pController->GetBehavior(CameraType_Cut));
    if (pCut == nullptr)
        return 0;
    // A dynamic cut moves the named camera entity first: to the matrix the script gave, or
    // otherwise to where the camera of viewport 0 stands now, so the cut starts from the current
    // view.
    if (isDynamic)
    {
        Matrix placement = Math::IdentityMatrix;
        bool   placed = false;
        if (pDynamicMatrix != nullptr)
        {
            placement = *pDynamicMatrix;
            placed = true;
        }
        else if (SceneManager::Instance()->GetNumViewports() > 0)
        {
            IViewport* pViewport = SceneManager::Instance()->GetIViewport(0u);
            Camera*    pCamera = pViewport != nullptr ? pViewport->GetCamera() : nullptr;
            if (pCamera != nullptr)
            {
                pCamera->GetWorldMatrix(&placement);
                placed = true;
            }
        }
        // If neither a matrix nor a viewport camera was found, placed stays false and the cut
        // camera keeps its own position instead of being thrown to the identity matrix.
        Entity* pCutCamera = pCutCameraHandle->GetEntity();
        if (placed && pCutCamera != nullptr)
        {
            // The placement is proposed and the entity updated at once, before the controller is
            // switched below, rather than waiting for the entity's next update.
            pCutCamera->SetProposedWorldMatrix(&placement);
            pCutCamera->Update();
        }
    }
    // The cut is given its parameters and focal entity before it becomes the current behaviour, so
    // it is set up by the time the switch happens. The blend-out values travel with the cut for
    // its end, while the blend-in values go to the switch itself.
    pCut->SetCutParams(pCutCameraName, cutDuration, resetToDefault, (CameraBlendType)blendOutType, blendOutRate);
    pCut->SetModelEntity(pFocalHandle);
    pController->SetCurrentBehavior(CameraType_Cut, resetToDefault, (CameraBlendType)blendInType, blendInRate);
    return 0;
}

int MakeARGB(lua_State* L)
{
    // Each channel is cut to its low 8 bits, so 256 becomes 0 and -1 becomes 255. Arguments come
    // in the order alpha, red, green, blue: 255, 255, 128, 0 gives 0xFFFF8000.
    unsigned int argb = ((unsigned int)(ToInt(L, 1) & 0xFF) << 24) | ((unsigned int)(ToInt(L, 2) & 0xFF) << 16) |
                        ((unsigned int)(ToInt(L, 3) & 0xFF) << 8) | (unsigned int)(ToInt(L, 4) & 0xFF);
    // The number is pushed as a signed integer, so a colour with an alpha of 128 or more reaches
    // the script as a negative number; 0xFFFF8000 arrives as -32768.
    PushNumber(L, (double)(int)argb);
    return 1;
}

// ---- sound ----

// Starts nearly silent and fades up, so a positional sound never pops in.
int FadeIn3DSound(lua_State* L)
{
    // Arguments are the sound's name, its position, the outer radius and optionally the loop count
    // and fade time. Returns the sound's handle for FadeOutSound and SetSoundPosition, or 0 if no
    // sound was started.
    const int count = lua_gettop(L);
    if (count < 3 || count > 5)
        return NoOverload(L, "FadeIn3DSound");
    const char*   pName = ToText(L, 1);
    const Vector* pPosition = CheckVector(L, 2, "FadeIn3DSound");
    SoundManager* pSound = Core::GetSoundManager();
    unsigned int  handle = 0;
    if (pName != nullptr && pSound != nullptr)
    {
        // The volume set here is where the fade below begins. The position is copied into the
        // parameters, so moving the script's vector later does not move the sound;
        // SetSoundPosition does that.
        SoundParams params;
        params.volume = 0.001f;
        params.is3D = 1;
        params.pos = *pPosition;
        params.outerRadius = ToFloat(L, 3);
        params.loopCount = count >= 4 ? (int)ToUnsigned(L, 4) : 1;
        handle = pSound->PlaySound(pName, &params);
        // A handle of 0 means that nothing is playing, so there is nothing to fade. Otherwise the
        // volume rises to full over the given time, 0.3 when left out.
        if (handle != 0)
            pSound->FadeIn(handle, 1.0f, count >= 5 ? ToFloat(L, 5) : 0.3f);
    }
    PushNumber(L, handle);
    return 1;
}

int FadeOutSound(lua_State* L)
{
    // Takes the number that FadeIn3DSound returned and fades towards silence, over 0.3 when no
    // time is given. Without a sound manager the call does nothing.
    const int count = lua_gettop(L);
    if (count < 1 || count > 2)
        return NoOverload(L, "FadeOutSound");
    SoundManager* pSound = Core::GetSoundManager();
    if (pSound != nullptr)
        pSound->FadeOut(ToUnsigned(L, 1), 0.0f, count >= 2 ? ToFloat(L, 2) : 0.3f);
    return 0;
}

// Both arguments are read and checked even when there is no sound manager, so a script with a
// wrong argument fails the same way with and without sound.
int SetSoundPosition(lua_State* L)
{
    const unsigned int handle = ToUnsigned(L, 1);
    const Vector*      pPosition = CheckVector(L, 2, "SetSoundPosition");
    SoundManager*      pSound = Core::GetSoundManager();
    if (pSound != nullptr)
        pSound->SetSoundPos(handle, pPosition);
    return 0;
}

// ---- script context ----

int GetCurrentStateMachine(lua_State* L)
{
    LuaContext* pContext = CurrentContext(L);
    // The kind is tested because the static_cast further down cannot: a context of another kind
    // would be read as something it is not. The script gets nil in that case.
    if (pContext->GetKind() != LuaContext::Kind_StateMachine)
    {
        VX_ASSERT(FALSE, "Invalid lua context cast");
        lua_pushnil(L);
        return 1;
    }
    // Pushed with its serial, so that CheckMachine can refuse this handle after the machine has
    // been deleted, even if another one takes its address.
    PushLive(L, static_cast<StateMachineLuaContext*>(pContext)->GetStateMachine(), t_StateMachine);
    return 1;
}

int GetCurrentCharacterHandle(lua_State* L)
{
    LuaContext* pContext = CurrentContext(L);
    // Both kinds are accepted and both are cast to CharacterEntityLuaContext. This relies on the
    // state machine context being derived from the character context; a kind added to this test
    // has to be derived from it as well.
    if (pContext->GetKind() != LuaContext::Kind_Character && pContext->GetKind() != LuaContext::Kind_StateMachine)
    {
        VX_ASSERT(FALSE, "Invalid lua context cast");
        lua_pushnil(L);
        return 1;
    }
    // What is pushed is an entity handle, not an entity. The script passes it to a CastTo function
    // to reach methods.
    PushObject(L, static_cast<CharacterEntityLuaContext*>(pContext)->GetCharacterEntity(), &t_EntityHandle, 0);
    return 1;
}

int GetCurrentEntity(lua_State* L)
{
    // Only an action's context carries an entity of this kind; in a state machine or character
    // script the answer is nil, and GetCurrentCharacterHandle is the function to use.
    LuaContext* pContext = CurrentContext(L);
    if (pContext->GetKind() != LuaContext::Kind_Action)
    {
        VX_ASSERT(FALSE, "Invalid lua context cast");
        lua_pushnil(L);
        return 1;
    }
    PushObject(L, static_cast<ActionLuaContext*>(pContext)->GetEntityHandle(), &t_EntityHandle, 0);
    return 1;
}

int GetReceiveEventArgs(lua_State* L)
{
    // Fetching the list also starts a new read of it. A script that calls this twice in one
    // handler begins again at the first argument instead of going on where it stopped.
    LuaEventArgs* pArgs = CurrentContext(L)->GetReceiveEventArgs();
    if (pArgs != nullptr)
        pArgs->BeginRead();
    PushObject(L, pArgs, &t_LuaEventArgs, 0);
    return 1;
}

// Sending an event takes several calls: the script fetches this list, fills it with the Add
// methods, then calls SendEvent or QueueEvent, which pick up the same list from the current
// context.
int GetSendEventArgs(lua_State* L)
{
    PushObject(L, CurrentContext(L)->GetSendEventArgs(), &t_LuaEventArgs, 0);
    return 1;
}

// ---- events ----

int RegisterEventHandler(lua_State* L)
{
    const char* pChannel = ToText(L, 1);
    const char* pEvent = ToText(L, 2);
    LuaVM*      pVM = LuaVM::GetInstance();
    // A handler is registered for the Lua object that is running, so outside of one there is
    // nobody to receive the event and the call is an error.
    if (pVM->GetLuaObject() == nullptr)
        return luaL_error(L, "RegisterEventHandler: no Lua object is running");
    if (pChannel == nullptr || pEvent == nullptr)
        return luaL_error(L, "RegisterEventHandler: channel and event names are needed");
    pVM->RegisterEventHandler(pVM->GetLuaObject(), pChannel, pEvent);
    return 0;
}

// Removes the registration of the Lua object that is running now. An object can therefore only
// take back its own handlers, not those of another one.
int UnregisterEventHandler(lua_State* L)
{
    const char* pChannel = ToText(L, 1);
    const char* pEvent = ToText(L, 2);
    LuaVM*      pVM = LuaVM::GetInstance();
    if (pVM->GetLuaObject() == nullptr)
        return luaL_error(L, "UnregisterEventHandler: no Lua object is running");
    if (pChannel == nullptr || pEvent == nullptr)
        return luaL_error(L, "UnregisterEventHandler: channel and event names are needed");
    pVM->UnregisterEventHandler(pVM->GetLuaObject(), pChannel, pEvent);
    return 0;
}

// A channel or event that does not exist is a script error, not a crash in the event system.
EventSystem::BaseChannel* CheckChannel(lua_State* L, const char* pChannel, const char* pEvent)
{
    // The names are tested before they are used in the look-up and in the messages below, where a
    // null text could not be printed.
    if (pChannel == nullptr || pEvent == nullptr)
        luaL_error(L, "channel and event names are needed");
    EventSystem::BaseChannel* pFound = EventSystem::Instance()->FindChannel(pChannel);
    if (pFound == nullptr)
        luaL_error(L, "no event channel \"%s\"", pChannel);
    // The event is looked for through the channel's hierarchy, so one that a parent channel
    // defines counts as well. Past this line the caller has a channel that knows the event.
    if (pFound->FindEventInHeirarchy(pEvent) == nullptr)
        luaL_error(L, "no event \"%s\" on channel \"%s\"", pEvent, pChannel);
    return pFound;
}

// Broadcasts at once: the channel gets the event before the call returns to the script. QueueEvent
// leaves the event pending instead.
int SendEvent(lua_State* L)
{
    const char*               pChannel = ToText(L, 1);
    const char*               pEvent = ToText(L, 2);
    EventSystem::BaseChannel* pFound = CheckChannel(L, pChannel, pEvent);
    // The arguments are not passed in the call; they are whatever the script has put into the
    // current context's send list before.
    LuaEventArgs*             pArgs = CurrentContext(L)->GetSendEventArgs();
    if (pArgs == nullptr)
        return luaL_error(L, "SendEvent: no send arguments");
    pFound->Broadcast(pEvent, pArgs, 1);
    return 0;
}

int QueueEvent(lua_State* L)
{
    const char*               pChannel = ToText(L, 1);
    const char*               pEvent = ToText(L, 2);
    EventSystem::BaseChannel* pFound = CheckChannel(L, pChannel, pEvent);
    // The look-up gives the base class of channels, and only Channel can hold pending events. The
    // dynamic_cast answers null for the other kinds, and that becomes the error below.
    EventSystem::Channel*     pQueueing = dynamic_cast<EventSystem::Channel*>(pFound);
    LuaEventArgs*             pArgs = CurrentContext(L)->GetSendEventArgs();
    if (pQueueing == nullptr || pArgs == nullptr)
        return luaL_error(L, "QueueEvent: channel \"%s\" cannot queue", pChannel);
    pQueueing->QueuePendingEvent(pEvent, pArgs, 1);
    return 0;
}

// ---- entities ----

template <typename Class>
int CastTo(lua_State* L, BindType& type, const char* pFunction)
{
    // Resolves the handle for one class and pushes the entity together with that handle, which
    // CheckEntity will compare on later calls. The cast does not keep the entity loaded, so a
    // script that stores the result may find it refused later.
    EntityHandle* pHandle = Check<EntityHandle>(L, 1, t_EntityHandle, pFunction);
    Entity*       pEntity = pHandle->GetEntity(Class::Type, __FILE__, __LINE__);
    PushEntity(L, pEntity, pHandle, type);
    return 1;
}

// The only cast that asks for no particular class: whatever entity the handle leads to is given as
// a plain Entity.
int CastToEntity(lua_State* L)
{
    EntityHandle* pHandle = Check<EntityHandle>(L, 1, t_EntityHandle, "CastToEntity");
    PushEntity(L, pHandle->GetEntity(), pHandle, t_Entity);
    return 1;
}
int CastToModelEntity(lua_State* L)
{
    return CastTo<ModelEntity>(L, t_ModelEntity, "CastToModelEntity");
}
int CastToCollisionEntity(lua_State* L)
{
    return CastTo<CollisionEntity>(L, t_CollisionEntity, "CastToCollisionEntity");
}
int CastToMarkerEntity(lua_State* L)
{
    return CastTo<MarkerEntity>(L, t_MarkerEntity, "CastToMarkerEntity");
}

int CastToVideoEntity(lua_State* L)
{
    return CastTo<VideoEntity>(L, t_VideoEntity, "CastToVideoEntity");
}

int CastToUIFlashEntity(lua_State* L)
{
    return CastTo<UIFlashEntity>(L, t_UIFlashEntity, "CastToUIFlashEntity");
}

int CastToCameraBehaviorEntity(lua_State* L)
{
    return CastTo<CameraBehaviorEntity>(L, t_CameraBehaviorEntity, "CastToCameraBehaviorEntity");
}

// Asks a handle for its entity's type without casting first. Compare Entity_IsTypeOf, which takes
// an entity that was already cast and raises an error when it is gone.
int IsTypeOf(lua_State* L)
{
    EntityHandle* pHandle = Check<EntityHandle>(L, 1, t_EntityHandle, "IsTypeOf");
    unsigned int  type = ToUnsigned(L, 2);
    Entity*       pEntity = pHandle->GetEntity();
    // A handle whose entity is not loaded answers false, besides the assert, so a script can go on
    // with its test.
    if (pEntity == nullptr)
    {
        VX_ASSERT(FALSE, "IsTypeOf failed because pEntity is NULL");
        PushBool(L, 0);
        return 1;
    }
    PushBool(L, pEntity->IsTypeOf(type));
    return 1;
}

int IsSameEntityHandle(lua_State* L)
{
    EntityHandle* pA = Check<EntityHandle>(L, 1, t_EntityHandle, "IsSameEntityHandle");
    EntityHandle* pB = Check<EntityHandle>(L, 2, t_EntityHandle, "IsSameEntityHandle");
    // The IDs are compared, not the two pointers, and neither entity needs to be loaded for it.
    PushBool(L, pA->GetEntityID() == pB->GetEntityID());
    return 1;
}

// Tried on the class of argument 1 in the order handle, entity, player, state.
int GetLuaObjectName(lua_State* L)
{
    // One Lua name serves four argument types, told apart by TestObject, which only answers and
    // raises no error. The final case asks for a state without testing, so an argument of any
    // other type ends there with the error message for a state.
    if (lua_gettop(L) != 2)
        return NoOverload(L, "GetLuaObjectName");
    const char* pWhich = ToText(L, 2);
    void*       pObject = nullptr;
    if (TestObject(L, 1, &t_EntityHandle, &pObject))
    {
        // Only characters carry script objects reachable through a handle.
        Entity* pEntity = pObject != nullptr ? static_cast<EntityHandle*>(pObject)->GetEntity() : nullptr;
        // The type is tested before the static_cast to CharacterEntity. An entity that is missing
        // or not a character gives no text.
        if (pEntity == nullptr || !pEntity->IsTypeOf(CharacterEntity::Type.Id))
        {
            PushText(L, nullptr);
            return 1;
        }
        PushText(L, static_cast<CharacterEntity*>(pEntity)->GetLuaObjectName(pWhich));
        return 1;
    }
    // TestObject has only established the type here. CheckEntity is still needed, since the entity
    // may have left its scene after the script obtained it.
    if (TestObject(L, 1, &t_Entity, &pObject))
    {
        PushText(L, CheckEntity(L, 1, t_Entity, "GetLuaObjectName")->GetLuaObjectName(pWhich));
        return 1;
    }
    if (TestObject(L, 1, &t_Player, &pObject))
    {
        PushText(L, static_cast<Player*>(pObject)->GetLuaObjectName(pWhich));
        return 1;
    }
    PushText(L, CheckLive<State>(L, 1, t_State, "GetLuaObjectName")->GetLuaObjectName(pWhich));
    return 1;
}

// ---- registry ----

RegistryHandle* RegistryLookup(lua_State* L, const char* pFunction)
{
    // A path consists of a key and a value name parted by a backslash, as in the bounds listed
    // further down. A text without one cannot name a value and is refused before the registry sees
    // it.
    const char* pPath = ToText(L, 1);
    if (pPath == nullptr || strrchr(pPath, '\\') == nullptr)
    {
        luaL_error(L, "%s: the path needs a key and a value name", pFunction);
        return nullptr;
    }
    // The 1 is the argument that Registry_GetHandle calls assertOnFailure: a value that does not
    // exist is reported by the registry, not only answered with a null handle.
    return Registry::Instance()->GetHandle(pPath, 1);
}

// Reads a value of any supported type with a fallback. T chooses which GetValue is called, so it
// has to be the type the value is wanted in.
template <typename T>
T RegistryRead(RegistryHandle* pHandle, T fallback)
{
    if (pHandle == nullptr)
        return fallback;
    // The variable starts as the fallback, so a read that leaves it alone still gives the script
    // the value it asked for.
    T value = fallback;
    pHandle->GetValue(&value);
    return value;
}

// The four functions from here on share one form: the path, then an optional fallback that is
// false, 0, 0.0 or no text when left out. Each call looks the path up again; a script that reads a
// value often can fetch a handle once and use the GetRegistryHandle functions.
int GetRegistryBool(lua_State* L)
{
    int count = lua_gettop(L);
    if (count != 1 && count != 2)
        return NoOverload(L, "GetRegistryBool");
    bool fallback = count == 2 ? ToBool(L, 2) != 0 : false;
    PushBool(L, RegistryRead<bool>(RegistryLookup(L, "GetRegistryBool"), fallback));
    return 1;
}

// The integer form. The fallback is read before the path is looked up, but it is used only when
// the registry supplies no value.
int GetRegistryInt(lua_State* L)
{
    int count = lua_gettop(L);
    if (count != 1 && count != 2)
        return NoOverload(L, "GetRegistryInt");
    int fallback = count == 2 ? ToInt(L, 2) : 0;
    PushNumber(L, RegistryRead<int>(RegistryLookup(L, "GetRegistryInt"), fallback));
    return 1;
}

int GetRegistryFloat(lua_State* L)
{
    int count = lua_gettop(L);
    if (count != 1 && count != 2)
        return NoOverload(L, "GetRegistryFloat");
    float fallback = count == 2 ? ToFloat(L, 2) : 0.0f;
    PushNumber(L, RegistryRead<float>(RegistryLookup(L, "GetRegistryFloat"), fallback));
    return 1;
}

// The fallback text stays on the Lua stack as argument 2 for the length of this call, so its
// pointer is still valid when it is pushed back.
int GetRegistryString(lua_State* L)
{
    int count = lua_gettop(L);
    if (count != 1 && count != 2)
        return NoOverload(L, "GetRegistryString");
    const char* pFallback = count == 2 ? ToText(L, 2) : nullptr;
    PushText(L, RegistryRead<const char*>(RegistryLookup(L, "GetRegistryString"), pFallback));
    return 1;
}

// Lets a script pass on the result of a failed look-up. Nil or a missing argument asserts and
// gives null, which RegistryRead turns into its fallback; an argument of a wrong type is a Lua
// error instead.
RegistryHandle* HandleArgument(lua_State* L, const char* pFunction, const char* pNullMessage)
{
    if (lua_isnil(L, 1) || lua_isnone(L, 1))
    {
        VX_ASSERT(FALSE, "%s", pNullMessage);
        return nullptr;
    }
    return Check<RegistryHandle>(L, 1, t_RegistryHandle, pFunction);
}

// These four read through a handle the script already has. They take no fallback argument: a null
// handle gives false, 0, 0.0 or no text.
int GetRegistryHandleBool(lua_State* L)
{
    RegistryHandle* pHandle = HandleArgument(L, "GetRegistryHandleBool", "GetRegistryHandleBool - Handle is NULL");
    PushBool(L, RegistryRead<bool>(pHandle, false));
    return 1;
}
int GetRegistryHandleInt(lua_State* L)
{
    RegistryHandle* pHandle = HandleArgument(L, "GetRegistryHandleInt", "GetRegistryHandleInt - Handle is NULL!");
    PushNumber(L, RegistryRead<int>(pHandle, 0));
    return 1;
}
int GetRegistryHandleFloat(lua_State* L)
{
    RegistryHandle* pHandle = HandleArgument(L, "GetRegistryHandleFloat", "GetRegistryHandleFloat - Handle is NULL!");
    PushNumber(L, RegistryRead<float>(pHandle, 0.0f));
    return 1;
}
int GetRegistryHandleString(lua_State* L)
{
    RegistryHandle* pHandle =
        HandleArgument(L, "GetRegistryHandleString", "GetRegistryHandleString - Handle is NULL!");
    PushText(L, RegistryRead<const char*>(pHandle, nullptr));
    return 1;
}
// The editor link's own settings and the bounds scripts run under are not the scripts' to change.
RegistryHandle* WritableHandle(lua_State* L, const char* pFunction)
{
    // The one gate for the SetRegistryValue functions: gives the handle back if scripts may write
    // to it and null otherwise. A new setter must take its handle from here, or it would get round
    // the refusals below.
    RegistryHandle* pHandle = Check<RegistryHandle>(L, 1, t_RegistryHandle, pFunction);
    if (pHandle == nullptr)
        return nullptr;
    // Looked up by path on each call and compared as handles, so it makes no difference which path
    // or handle object the script used to get there as long as the registry gives one handle per
    // value. The 0 keeps a bound that does not exist from being reported.
    static const char* const kBounds[] = {"LuaVM\\MaxInstructionsPerCall", "LuaVM\\MemoryLimit"};
    int refused = RealtimePreview::IsLinkSetting(pHandle);
    for (const char* pBound : kBounds)
        refused |= Registry::Instance()->GetHandle(pBound, 0) == pHandle;
    if (!refused)
        return pHandle;
    // A refusal writes a warning with the full path but raises no error: the script runs on and
    // the value stays as it was.
    char path[256];
    pHandle->GetPath(path, sizeof(path));
    StatusPrintf(SU_Engine, SI_Warning, "%s refused: scripts may not change '%s'\n", pFunction, path);
    return nullptr;
}

// The setters read argument 2 only after the handle has been let through, so a refused write does
// not look at the new value at all.
int SetRegistryValueInt(lua_State* L)
{
    if (RegistryHandle* pHandle = WritableHandle(L, "SetRegistryValueInt"))
        pHandle->SetValue(ToInt(L, 2));
    return 0;
}
int SetRegistryValueBOOL(lua_State* L)
{
    if (RegistryHandle* pHandle = WritableHandle(L, "SetRegistryValueBOOL"))
        pHandle->SetValue(ToBool(L, 2) != 0);
    return 0;
}
// The overload of SetValue follows from the type of the argument: int, bool, float or text. A
// setter that passed the wrong C++ type would store through another overload.
int SetRegistryValueFloat(lua_State* L)
{
    if (RegistryHandle* pHandle = WritableHandle(L, "SetRegistryValueFloat"))
        pHandle->SetValue(ToFloat(L, 2));
    return 0;
}
int SetRegistryValueString(lua_State* L)
{
    // The text is fetched after the gate, and a missing one is replaced, so SetValue is not given
    // a null pointer.
    RegistryHandle* pHandle = WritableHandle(L, "SetRegistryValueString");
    if (pHandle == nullptr)
        return 0;
    const char*     pText = ToText(L, 2);
    pHandle->SetValue(pText != nullptr ? pText : "");
    return 0;
}

// ---- vector and matrix arithmetic: the first argument receives the result ----

int DotProduct(lua_State* L)
{
    // Returns its result as a number, unlike most of the arithmetic here, which writes into the
    // first argument and returns nothing.
    PushNumber(L, Math::DotProduct(*CheckVector(L, 1, "DotProduct"), *CheckVector(L, 2, "DotProduct")));
    return 1;
}
int Magnitude(lua_State* L)
{
    PushNumber(L, Math::Magnitude(*CheckVector(L, 1, "Magnitude")));
    return 1;
}
// The result goes to the vector in argument 1, which has to exist already: scripts create it once
// and reuse it, so the arithmetic makes no new Lua objects.
int Add(lua_State* L)
{
    Math::Add(CheckVector(L, 1, "Add"), *CheckVector(L, 2, "Add"), *CheckVector(L, 3, "Add"));
    return 0;
}
int Subtract(lua_State* L)
{
    Math::Subtract(CheckVector(L, 1, "Subtract"), *CheckVector(L, 2, "Subtract"), *CheckVector(L, 3, "Subtract"));
    return 0;
}
int CrossProduct(lua_State* L)
{
    // Both inputs are copied first. A cross product needs all components of both vectors for its
    // result, so writing into one of them halfway would spoil the components still to come.
    Vector a = *CheckVector(L, 2, "CrossProduct");
    Vector b = *CheckVector(L, 3, "CrossProduct");
    Math::CrossProduct(CheckVector(L, 1, "CrossProduct"), a, b);
    return 0;
}
int Normalize(lua_State* L)
{
    Vector* pResult = CheckVector(L, 1, "Normalize");
    Vector  source = *CheckVector(L, 2, "Normalize");
    // A vector of length zero has no direction and dividing by its length would give infinities or
    // NaN, so the result is the zero vector instead.
    if (Math::MagnitudeSquared(source) == 0.0f)
        pResult->Set(0.0f, 0.0f, 0.0f);
    else
        Math::Normalize(pResult, source);
    return 0;
}
int CopyVector(lua_State* L)
{
    *CheckVector(L, 1, "CopyVector") = *CheckVector(L, 2, "CopyVector");
    return 0;
}
int Scale(lua_State* L)
{
    Math::Scale(CheckVector(L, 1, "Scale"), *CheckVector(L, 2, "Scale"), ToFloat(L, 3));
    return 0;
}
int Multiply(lua_State* L)
{
    // As in CrossProduct, the copies allow a call such as Multiply(m, m, n): without them the
    // output would overwrite rows that are still needed.
    Matrix a = *CheckMatrix(L, 2, "Multiply");
    Matrix b = *CheckMatrix(L, 3, "Multiply");
    Math::Multiply(CheckMatrix(L, 1, "Multiply"), a, b);
    return 0;
}
int Inverse(lua_State* L)
{
    // Copied so that a matrix can be inverted in place.
    Matrix source = *CheckMatrix(L, 2, "Inverse");
    Math::Inverse(CheckMatrix(L, 1, "Inverse"), source);
    return 0;
}
int CopyMatrix(lua_State* L)
{
    *CheckMatrix(L, 1, "CopyMatrix") = *CheckMatrix(L, 2, "CopyMatrix");
    return 0;
}
int Transform(lua_State* L)
{
    // Only the vector is copied. The matrix cannot be the output, which is a vector, so it is used
    // where it stands.
    Vector v = *CheckVector(L, 2, "Transform");
    Math::Transform(CheckVector(L, 1, "Transform"), v, *CheckMatrix(L, 3, "Transform"));
    return 0;
}
// Two forms under one name, told apart by the number of arguments: three for output, vector and
// matrix, four for output, vector, axis and angle. Any other number goes to NoOverload.
int Rotate(lua_State* L)
{
    int count = lua_gettop(L);
    if (count == 3)
    {
        Vector v = *CheckVector(L, 2, "Rotate");
        Math::Rotate(CheckVector(L, 1, "Rotate"), v, *CheckMatrix(L, 3, "Rotate"));
        return 0;
    }
    if (count == 4)
    {
        Vector v = *CheckVector(L, 2, "Rotate");
        Vector axis = *CheckVector(L, 3, "Rotate");
        Math::Rotate(CheckVector(L, 1, "Rotate"), v, axis, ToFloat(L, 4));
        return 0;
    }
    return NoOverload(L, "Rotate");
}
int RotationX(lua_State* L)
{
    Math::RotationX(CheckMatrix(L, 1, "RotationX"), ToFloat(L, 2));
    return 0;
}
int RotationY(lua_State* L)
{
    Math::RotationY(CheckMatrix(L, 1, "RotationY"), ToFloat(L, 2));
    return 0;
}
int RotationZ(lua_State* L)
{
    Math::RotationZ(CheckMatrix(L, 1, "RotationZ"), ToFloat(L, 2));
    return 0;
}
int RotateFromTo(lua_State* L)
{
    // The two directions are copied and the output is a matrix, so the call reads nothing that it
    // writes.
    Vector from = *CheckVector(L, 2, "RotateFromTo");
    Vector to = *CheckVector(L, 3, "RotateFromTo");
    Math::RotateFromTo(CheckMatrix(L, 1, "RotateFromTo"), from, to);
    return 0;
}

int GetNoiseVector(lua_State* L)
{
    Vector* pOut = CheckVector(L, 1, "GetNoiseVector");
    Vector  v = *CheckVector(L, 2, "GetNoiseVector");
    // Each output component is one-dimensional noise of the matching input component alone. A
    // script that wants three different values should therefore feed in three different numbers.
    pOut->Set(noise1(v.GetX()), noise1(v.GetY()), noise1(v.GetZ()));
    return 0;
}

int SlerpMatrices(lua_State* L)
{
    Matrix a = *CheckMatrix(L, 2, "SlerpMatrices");
    Matrix b = *CheckMatrix(L, 3, "SlerpMatrices");
    float  t = ToFloat(L, 4);
    // Goes through Math::Lerp with the same t for both of its last two parameters. The inputs are
    // copied, so the output may be one of them, as when a matrix is moved step by step towards a
    // target.
    Math::Lerp(CheckMatrix(L, 1, "SlerpMatrices"), a, b, t, t);
    return 0;
}

// From a's position towards b's, a's up kept as near as the look allows; a unit, right-handed frame.
int GetMatrixPointingAtEntity(lua_State* L)
{
    Matrix* pOut = CheckMatrix(L, 1, "GetMatrixPointingAtEntity");
    Entity* pFrom = CheckEntity(L, 2, t_Entity, "GetMatrixPointingAtEntity");
    Entity* pTo = CheckEntity(L, 3, t_Entity, "GetMatrixPointingAtEntity");
    const Matrix* pFromWorld = pFrom->GetWorldMatrix();
    // Without a world matrix the identity stands in, so the look starts at the origin with y up.
    Matrix        fromWorld = pFromWorld != nullptr ? *pFromWorld : Math::IdentityMatrix;
    Vector        from, to, look(0.0f, 0.0f, 1.0f), up, right;
    fromWorld.GetTranslation(&from);
    // Marks the translation as a position, not a direction, before it is used in the subtraction
    // and the final matrix.
    from.SetW(1.0f);
    pTo->GetPosition(&to);
    fromWorld.GetUp(&up);
    // Two entities in one place give no direction: entity1's own look stands in.
    Vector toTarget;
    // The vector from the first entity to the second. The limit in the next test is on the squared
    // length, so 1e-12 means that entities closer than one millionth of a unit count as being in
    // one place.
    Math::Subtract(&toTarget, to, from);
    if (Math::MagnitudeSquared(toTarget) > 1e-12f)
        Math::Normalize(&look, toTarget);
    else
        fromWorld.GetLook(&look);
    // Two cross products make up perpendicular to look while keeping it in the plane it shared
    // with look. With look (0, 0, 1) and up (0, 1, 0), the second one gives back (0, 1, 0). For
    // unit vectors the new up is as long as the sine of the angle between them, so it shrinks to
    // nothing when they are parallel.
    Math::CrossProduct(&right, look, up);
    Math::CrossProduct(&up, right, look);
    // A look along entity1's up leaves no up to keep: world up, or world z when the look is vertical.
    if (Math::MagnitudeSquared(up) < 1e-12f)
        up = fabsf(look.GetY()) < 0.999f ? Vector(0.0f, 1.0f, 0.0f) : Vector(0.0f, 0.0f, 1.0f);
    // Position, look and up define the matrix. The right vector worked out above was only a step
    // on the way to up and is not passed on.
    pOut->Set(from, look, up);
    return 0;
}

// Leaves the square root out, which is enough for comparing distances. Entities at (0, 0, 0) and
// (3, 4, 0) give 25, so a script testing for a range of 5 compares with 25.
int GetDistanceSquaredBetween(lua_State* L)
{
    Vector a, b;
    CheckEntity(L, 1, t_Entity, "GetDistanceSquaredBetween")->GetPosition(&a);
    CheckEntity(L, 2, t_Entity, "GetDistanceSquaredBetween")->GetPosition(&b);
    Vector d;
    Math::Subtract(&d, b, a);
    PushNumber(L, Math::DotProduct(d, d));
    return 1;
}

// The segment against the box by separating axes: the box's three and their crosses with the segment.
// Touching counts as meeting.
int RayIntersectsOBB(lua_State* L)
{
    // The matrix must lead from the ray's space into the box's own, where the box is aligned to
    // the axes. The centre is subtracted after the transform, so it has to be given in box space,
    // while start and end are in the ray's space.
    const Vector center = *CheckVector(L, 1, "RayIntersectsOBB");
    const Vector half = *CheckVector(L, 2, "RayIntersectsOBB");
    const Vector rayStart = *CheckVector(L, 3, "RayIntersectsOBB");
    const Vector rayEnd = *CheckVector(L, 4, "RayIntersectsOBB");
    const Matrix toBox = *CheckMatrix(L, 5, "RayIntersectsOBB");
    Vector a, b;
    Math::Transform(&a, rayStart, toBox);
    Math::Transform(&b, rayEnd, toBox);
    // m is the middle of the segment as seen from the box's centre, d is half of the segment. All
    // six tests below compare the distance m along an axis with the reach of the box plus the
    // reach of d on that axis.
    const float mx = 0.5f * (a.GetX() + b.GetX()) - center.GetX();
    const float my = 0.5f * (a.GetY() + b.GetY()) - center.GetY();
    const float mz = 0.5f * (a.GetZ() + b.GetZ()) - center.GetZ();
    const float dx = 0.5f * (b.GetX() - a.GetX());
    const float dy = 0.5f * (b.GetY() - a.GetY());
    const float dz = 0.5f * (b.GetZ() - a.GetZ());
    const float adx = fabsf(dx), ady = fabsf(dy), adz = fabsf(dz);
    const float ex = half.GetX(), ey = half.GetY(), ez = half.GetZ();
    // With half size 1 around the origin, a segment from (2, 0, 0) to (4, 0, 0) has mx = 3 and adx
    // = 1, and 3 > 1 + 1 means apart. From (0, 3, 0) to (3, 0, 0) the box axes decide nothing, but
    // the last cross test gives 4.5 > 3, so the corner is missed. A segment of length zero is a
    // point test: its cross terms are all 0 > 0, which is false.
    const bool  apart = fabsf(mx) > ex + adx || fabsf(my) > ey + ady || fabsf(mz) > ez + adz ||
                       fabsf(my * dz - mz * dy) > ey * adz + ez * ady ||
                       fabsf(mx * dz - mz * dx) > ex * adz + ez * adx ||
                       fabsf(mx * dy - my * dx) > ex * ady + ey * adx;
    PushBool(L, apart ? 0 : 1);
    return 1;
}

// ---- player input: the action's state for the player's own controller ----

KeyMap* InputAction(lua_State* L, const char* pFunction, Player** ppPlayer)
{
    // Shared start of the player input functions. An unknown action is only a warning, so the
    // caller gets null and answers with its fallback; a wrong second argument is a Lua error. On
    // return the player has been checked either way.
    const char* pAction = ToText(L, 1);
    *ppPlayer = Check<Player>(L, 2, t_Player, pFunction);
    KeyMap* pKeyMap = pAction != nullptr ? KeyMappings::Instance()->FindKeyMapAction(pAction) : nullptr;
    if (pKeyMap == nullptr)
        StatusPrintf(SU_Engine, SI_Warning, "%s: no key map has the action '%s'\n", pFunction,
                     pAction != nullptr ? pAction : "(none)");
    return pKeyMap;
}

// Makes one Lua function for each query. The name serves as the function's name and in its
// messages. Call is pasted behind pKeyMap-> and may use the local variable index, the player's
// joystick; it is evaluated only when the action exists, otherwise Fallback is pushed.
#define PLAYER_INPUT(Name, Call, Push, Fallback)                              \
    int Name(lua_State* L)                                                    \
    {                                                                         \
        Player* pPlayer = nullptr;                                            \
        KeyMap* pKeyMap = InputAction(L, #Name, &pPlayer);                    \
        const int index = pPlayer->GetJoystickIndex();                        \
        Push(L, pKeyMap != nullptr ? pKeyMap->Call : Fallback);               \
        return 1;                                                             \
    }
// The key queries compare with 1, so any other answer of the key map counts as false. Fallbacks
// match the kind of result: 0 for the booleans and 0.0 for times and analog values. Functions made
// here still need their row in kFunctions.
PLAYER_INPUT(GetPlayerKeyDown, IsKeyDown(VIDevice_Joystick, index) == 1, PushBool, 0)
PLAYER_INPUT(GetPlayerKeyPressed, WasKeyPressed(VIDevice_Joystick, index) == 1, PushBool, 0)
PLAYER_INPUT(GetPlayerKeyReleased, WasKeyReleased(VIDevice_Joystick, index) == 1, PushBool, 0)
PLAYER_INPUT(GetPlayerKeyDownTime, GetKeyDownTime(VIDevice_Joystick, index), PushNumber, 0.0)
PLAYER_INPUT(GetPlayerKeyUpTime, GetKeyUpTime(VIDevice_Joystick, index), PushNumber, 0.0)
PLAYER_INPUT(GetPlayerAnalogValueX, GetAnalogValue(VIAxis_X, VIDevice_Joystick, index), PushNumber, 0.0)
PLAYER_INPUT(GetPlayerAnalogValueY, GetAnalogValue(VIAxis_Y, VIDevice_Joystick, index), PushNumber, 0.0)
#undef PLAYER_INPUT

// The newest pointer sample of the player's remote for the action, in back-buffer pixels. The position
// is written whenever there is a sample; true only when the remote pointed at the screen this frame.
int GetScreenPointerPosition(lua_State* L)
{
    Player*               pPlayer = nullptr;
    KeyMap*               pKeyMap = InputAction(L, "GetScreenPointerPosition", &pPlayer);
    // The output vector is checked before the key map is tested, so a wrong third argument is an
    // error even for an unknown action.
    Vector*               pOut = CheckVector(L, 3, "GetScreenPointerPosition");
    Vector2RingBufferItem item;
    // Asks for one sample at most. Fewer than one means that the remote has none, and the output
    // vector is then left untouched.
    if (pKeyMap == nullptr ||
        pKeyMap->GetPointerScreenPos(&item, 1, 1, VIDevice_Joystick, pPlayer->GetJoystickIndex()) < 1)
    {
        PushBool(L, 0);
        return 1;
    }
    // Starts out empty: without a renderer the width and height are 0, and so are the resulting
    // coordinates.
    ShortRect rect = {0, 0, 0, 0};
    if (Renderer* pRenderer = Core::GetRenderer())
        pRenderer->GetBackBufferRect(&rect);
    // The sample is a fraction of the screen. At 640 by 480, the value (0.5, 0.25) becomes (320,
    // 120); z of the output is not written.
    pOut->SetX(item.m_Value[0] * (float)(rect.m_Right - rect.m_Left));
    pOut->SetY(item.m_Value[1] * (float)(rect.m_Bottom - rect.m_Top));
    // An older sample still sets the position above, but the answer is false, so a script can keep
    // drawing the pointer where it was last seen and yet know that it is not current.
    PushBool(L, item.m_Timestamp == VIState::GetEngineTimestamp() ? 1 : 0);
    return 1;
}

// ==== classes ====

// ---- Vector ----

int new_Vector(lua_State* L)
{
    // Accepts nothing or three numbers. The fourth component is 0 in both cases and cannot be
    // given by a script.
    switch (lua_gettop(L))
    {
    case 0:
        return PushOwned(L, Vector(0.0f, 0.0f, 0.0f, 0.0f), t_Vector);
    case 3:
        return PushOwned(L, Vector(ToFloat(L, 1), ToFloat(L, 2), ToFloat(L, 3), 0.0f), t_Vector);
    default:
        return NoOverload(L, "new_Vector");
    }
}
int Vector_GetX(lua_State* L)
{
    PushNumber(L, CheckVector(L, 1, "Vector_GetX")->GetX());
    return 1;
}
int Vector_GetY(lua_State* L)
{
    PushNumber(L, CheckVector(L, 1, "Vector_GetY")->GetY());
    return 1;
}
int Vector_GetZ(lua_State* L)
{
    PushNumber(L, CheckVector(L, 1, "Vector_GetZ")->GetZ());
    return 1;
}
// Setters work on the object behind the handle. Assigning a Lua variable only copies the handle,
// so two variables naming one vector see the same change; CopyVector is there for a real copy.
int Vector_SetX(lua_State* L)
{
    CheckVector(L, 1, "Vector_SetX")->SetX(ToFloat(L, 2));
    return 0;
}
int Vector_SetY(lua_State* L)
{
    CheckVector(L, 1, "Vector_SetY")->SetY(ToFloat(L, 2));
    return 0;
}
int Vector_SetZ(lua_State* L)
{
    CheckVector(L, 1, "Vector_SetZ")->SetZ(ToFloat(L, 2));
    return 0;
}
int Vector_Set(lua_State* L)
{
    CheckVector(L, 1, "Vector_Set")->Set(ToFloat(L, 2), ToFloat(L, 3), ToFloat(L, 4));
    return 0;
}
// The third argument is the tolerance handed on to the comparison.
int Vector_IsApproximatelyEqualTo(lua_State* L)
{
    Vector* pA = CheckVector(L, 1, "Vector_IsApproximatelyEqualTo");
    Vector* pB = CheckVector(L, 2, "Vector_IsApproximatelyEqualTo");
    PushBool(L, pA->IsApproximatelyEqualTo(*pB, ToFloat(L, 3)));
    return 1;
}
// Connects the names scripts call to the functions above; the row of null pointers ends the table.
// A method missing here is not reachable from Lua even though its function exists.
const BindMethod m_Vector[] = {{"GetX", Vector_GetX},
                               {"GetY", Vector_GetY},
                               {"GetZ", Vector_GetZ},
                               {"SetX", Vector_SetX},
                               {"SetY", Vector_SetY},
                               {"SetZ", Vector_SetZ},
                               {"Set", Vector_Set},
                               {"IsApproximatelyEqualTo", Vector_IsApproximatelyEqualTo},
                               {nullptr, nullptr}};

// ---- Matrix ----

int new_Matrix(lua_State* L)
{
    // The number of arguments picks the form: none gives the identity, one to four vectors go to
    // the Matrix constructor with as many parameters. The result is a copy owned by the new handle
    // in every form.
    Matrix identity;
    identity.SetIdentity();
    switch (lua_gettop(L))
    {
    case 0:
        return PushOwned(L, identity, t_Matrix);
    case 1:
        return PushOwned(L, Matrix(*CheckVector(L, 1, "new_Matrix")), t_Matrix);
    case 2:
        return PushOwned(L, Matrix(*CheckVector(L, 1, "new_Matrix"), *CheckVector(L, 2, "new_Matrix")), t_Matrix);
    case 3:
        return PushOwned(L,
                         Matrix(*CheckVector(L, 1, "new_Matrix"), *CheckVector(L, 2, "new_Matrix"),
                                *CheckVector(L, 3, "new_Matrix")),
                         t_Matrix);
    case 4:
        return PushOwned(L,
                         Matrix(*CheckVector(L, 1, "new_Matrix"), *CheckVector(L, 2, "new_Matrix"),
                                *CheckVector(L, 3, "new_Matrix"), *CheckVector(L, 4, "new_Matrix")),
                         t_Matrix);
    default:
        return NoOverload(L, "new_Matrix");
    }
}
int Matrix_SetIdentity(lua_State* L)
{
    CheckMatrix(L, 1, "Matrix_SetIdentity")->SetIdentity();
    return 0;
}
int Matrix_SetOrthonormalize(lua_State* L)
{
    CheckMatrix(L, 1, "Matrix_SetOrthonormalize")->SetOrthonormalize();
    return 0;
}
int Matrix_SetOrientation(lua_State* L)
{
    Matrix* pMatrix = CheckMatrix(L, 1, "Matrix_SetOrientation");
    pMatrix->SetOrientation(*CheckVector(L, 2, "Matrix_SetOrientation"), *CheckVector(L, 3, "Matrix_SetOrientation"));
    return 0;
}
// Writes a setter and a getter for one part of the matrix. The getter returns nothing: it fills
// the vector in argument 2. Both functions still have to be listed in m_Matrix by hand.
#define MATRIX_COLUMN(Name)                                                 \
    int Matrix_Set##Name(lua_State* L)                                      \
    {                                                                       \
        Matrix* pMatrix = CheckMatrix(L, 1, "Matrix_Set" #Name);            \
        pMatrix->Set##Name(*CheckVector(L, 2, "Matrix_Set" #Name));         \
        return 0;                                                           \
    }                                                                       \
    int Matrix_Get##Name(lua_State* L)                                      \
    {                                                                       \
        Matrix* pMatrix = CheckMatrix(L, 1, "Matrix_Get" #Name);            \
        pMatrix->Get##Name(CheckVector(L, 2, "Matrix_Get" #Name));          \
        return 0;                                                           \
    }
MATRIX_COLUMN(Right)
MATRIX_COLUMN(Up)
MATRIX_COLUMN(Look)
MATRIX_COLUMN(Translation)
#undef MATRIX_COLUMN
int Matrix_Set(lua_State* L)
{
    // The order is position, look direction, up, the same order in which GetMatrixPointingAtEntity
    // fills its matrix.
    Matrix* pMatrix = CheckMatrix(L, 1, "Matrix_Set");
    Vector  translation = *CheckVector(L, 2, "Matrix_Set");
    Vector  look = *CheckVector(L, 3, "Matrix_Set");
    Vector  up = *CheckVector(L, 4, "Matrix_Set");
    pMatrix->Set(translation, look, up);
    return 0;
}
const BindMethod m_Matrix[] = {{"SetIdentity", Matrix_SetIdentity},
                               {"SetOrthonormalize", Matrix_SetOrthonormalize},
                               {"SetOrientation", Matrix_SetOrientation},
                               {"SetRight", Matrix_SetRight},
                               {"SetUp", Matrix_SetUp},
                               {"SetLook", Matrix_SetLook},
                               {"SetTranslation", Matrix_SetTranslation},
                               {"GetRight", Matrix_GetRight},
                               {"GetUp", Matrix_GetUp},
                               {"GetLook", Matrix_GetLook},
                               {"GetTranslation", Matrix_GetTranslation},
                               {"Set", Matrix_Set},
                               {nullptr, nullptr}};

// ---- Spline: indices are checked here, the spline's own operations do not ----

int new_Spline(lua_State* L)
{
    // The spline is created directly on the heap rather than copied through PushOwned; the 1 still
    // makes the handle its owner, and DeleteValue<Spline> in the class record releases it.
    PushObject(L, new Spline(), &t_Spline, 1);
    return 1;
}
int Spline_GetNumVertices(lua_State* L)
{
    PushNumber(L, Check<Spline>(L, 1, t_Spline, "Spline_GetNumVertices")->GetNumVertices());
    return 1;
}
int Spline_GetVertex(lua_State* L)
{
    Spline* pSpline = Check<Spline>(L, 1, t_Spline, "Spline_GetVertex");
    int     index = ToInt(L, 2);
    Vector* pOut = CheckVector(L, 3, "Spline_GetVertex");
    // Indices start at 0: a spline with four vertices accepts 0 to 3. The output vector has been
    // checked by now, so nothing is written in case of an error.
    if (index < 0 || index >= pSpline->GetNumVertices())
        return luaL_error(L, "Spline_GetVertex: vertex %d of %d", index, pSpline->GetNumVertices());
    pSpline->GetVertex(index, pOut);
    return 0;
}
int Spline_InterpolatePoint(lua_State* L)
{
    Spline* pSpline = Check<Spline>(L, 1, t_Spline, "Spline_InterpolatePoint");
    int     index = ToInt(L, 2);
    float   t = ToFloat(L, 3);
    Vector* pOut = CheckVector(L, 4, "Spline_InterpolatePoint");
    // A segment runs from vertex index to the next one, so there is one segment fewer than there
    // are vertices: four vertices give segments 0 to 2. With one vertex or none, no index is
    // valid.
    if (index < 0 || index >= pSpline->GetNumVertices() - 1)
        return luaL_error(L, "Spline_InterpolatePoint: segment %d of %d vertices", index, pSpline->GetNumVertices());
    pSpline->InterpolatePoint(index, t, pOut);
    return 0;
}
int Spline_GetClosestVertexIndex(lua_State* L)
{
    Spline* pSpline = Check<Spline>(L, 1, t_Spline, "Spline_GetClosestVertexIndex");
    Vector* pPosition = CheckVector(L, 2, "Spline_GetClosestVertexIndex");
    // An empty spline answers 0, the same as when the first vertex is closest. A script that may
    // meet an empty one should look at GetNumVertices first.
    PushNumber(L, pSpline->GetNumVertices() > 0 ? pSpline->GetClosestVertexIndex(*pPosition) : 0);
    return 1;
}
int Spline_GetClosestPoint(lua_State* L)
{
    Spline* pSpline = Check<Spline>(L, 1, t_Spline, "Spline_GetClosestPoint");
    Vector* pPosition = CheckVector(L, 2, "Spline_GetClosestPoint");
    Vector* pOut = CheckVector(L, 3, "Spline_GetClosestPoint");
    // For an empty spline the output keeps the value it had, without an error.
    if (pSpline->GetNumVertices() > 0)
        pSpline->GetClosestPoint(*pPosition, pOut);
    return 0;
}
const BindMethod m_Spline[] = {{"GetNumVertices", Spline_GetNumVertices},
                               {"GetVertex", Spline_GetVertex},
                               {"InterpolatePoint", Spline_InterpolatePoint},
                               {"GetClosestVertexIndex", Spline_GetClosestVertexIndex},
                               {"GetClosestPoint", Spline_GetClosestPoint},
                               {nullptr, nullptr}};

// ---- DebugGraphics ----

int GetDebugGraphics(lua_State* L)
{
    // Gives the drawing object on which scripts then call the Render methods. It is the engine's,
    // so the handle does not own it.
    PushObject(L, Core::GetDebugGraphics(), &t_DebugGraphics, 0);
    return 1;
}
DebugGraphics* Graphics(lua_State* L, const char* pFunction)
{
    return Check<DebugGraphics>(L, 1, t_DebugGraphics, pFunction);
}
int DebugGraphics_RenderVector(lua_State* L)
{
    DebugGraphics* pGraphics = Graphics(L, "DebugGraphics_RenderVector");
    Vector*        pStart = CheckVector(L, 2, "DebugGraphics_RenderVector");
    pGraphics->RenderVector(pStart, CheckVector(L, 3, "DebugGraphics_RenderVector"));
    return 0;
}
// The colour is one number in the layout that MakeARGB builds, alpha in the top byte.
int DebugGraphics_SetColor(lua_State* L)
{
    Graphics(L, "DebugGraphics_SetColor")->SetColor(ToUnsigned(L, 2));
    return 0;
}
int DebugGraphics_RenderCircle(lua_State* L)
{
    int count = lua_gettop(L);
    if (count < 3 || count > 5)
        return NoOverload(L, "DebugGraphics_RenderCircle");
    DebugGraphics* pGraphics = Graphics(L, "DebugGraphics_RenderCircle");
    Vector*        pCenter = CheckVector(L, 2, "DebugGraphics_RenderCircle");
    float          radius = ToFloat(L, 3);
    // An up vector that is left out is passed on as null, leaving the choice to RenderCircle. The
    // last value, the level of detail, falls back to 32.
    Vector*        pUp = count >= 4 ? CheckVector(L, 4, "DebugGraphics_RenderCircle") : nullptr;
    pGraphics->RenderCircle(pCenter, radius, pUp, count == 5 ? ToInt(L, 5) : 32);
    return 0;
}
int DebugGraphics_RenderSphere(lua_State* L)
{
    int count = lua_gettop(L);
    if (count != 3 && count != 4)
        return NoOverload(L, "DebugGraphics_RenderSphere");
    DebugGraphics* pGraphics = Graphics(L, "DebugGraphics_RenderSphere");
    Vector*        pCenter = CheckVector(L, 2, "DebugGraphics_RenderSphere");
    pGraphics->RenderSphere(pCenter, ToFloat(L, 3), count == 4 ? ToInt(L, 4) : 32);
    return 0;
}
// The axes in opaque red, green and blue, half a unit long, unless the script says otherwise.
int DebugGraphics_RenderMatrix(lua_State* L)
{
    int count = lua_gettop(L);
    if (count < 2 || count > 6)
        return NoOverload(L, "DebugGraphics_RenderMatrix");
    DebugGraphics* pGraphics = Graphics(L, "DebugGraphics_RenderMatrix");
    Matrix*        pMatrix = CheckMatrix(L, 2, "DebugGraphics_RenderMatrix");
    pGraphics->RenderMatrix(pMatrix, count >= 3 ? ToFloat(L, 3) : 0.5f, count >= 4 ? ToUnsigned(L, 4) : 0xFFFF0000u,
                            count >= 5 ? ToUnsigned(L, 5) : 0xFF00FF00u, count >= 6 ? ToUnsigned(L, 6) : 0xFF0000FFu);
    return 0;
}
int DebugGraphics_RenderBox(lua_State* L)
{
    DebugGraphics* pGraphics = Graphics(L, "DebugGraphics_RenderBox");
    Vector*        pCenter = CheckVector(L, 2, "DebugGraphics_RenderBox");
    Vector*        pHalf = CheckVector(L, 3, "DebugGraphics_RenderBox");
    pGraphics->RenderBox(pCenter, pHalf, CheckMatrix(L, 4, "DebugGraphics_RenderBox"));
    return 0;
}
int DebugGraphics_RenderLabel(lua_State* L)
{
    int count = lua_gettop(L);
    if (count < 3 || count > 7)
        return NoOverload(L, "DebugGraphics_RenderLabel");
    DebugGraphics* pGraphics = Graphics(L, "DebugGraphics_RenderLabel");
    Vector*        pPosition = CheckVector(L, 2, "DebugGraphics_RenderLabel");
    const char*    pLabel = ToText(L, 3);
    // Scale falls back to 1, and the matrix and the two direction vectors are passed as null when
    // left out. They are read by position, so giving the last one means giving the others as well.
    float          scale = count >= 4 ? ToFloat(L, 4) : 1.0f;
    Matrix*        pFace = count >= 5 ? CheckMatrix(L, 5, "DebugGraphics_RenderLabel") : nullptr;
    Vector*        pUp = count >= 6 ? CheckVector(L, 6, "DebugGraphics_RenderLabel") : nullptr;
    Vector*        pDir = count >= 7 ? CheckVector(L, 7, "DebugGraphics_RenderLabel") : nullptr;
    pGraphics->RenderLabel(pPosition, pLabel != nullptr ? pLabel : "", scale, pFace, pUp, pDir);
    return 0;
}
const BindMethod m_DebugGraphics[] = {{"RenderVector", DebugGraphics_RenderVector},
                                      {"SetColor", DebugGraphics_SetColor},
                                      {"RenderCircle", DebugGraphics_RenderCircle},
                                      {"RenderSphere", DebugGraphics_RenderSphere},
                                      {"RenderBox", DebugGraphics_RenderBox},
                                      {"RenderMatrix", DebugGraphics_RenderMatrix},
                                      {"RenderLabel", DebugGraphics_RenderLabel},
                                      {nullptr, nullptr}};

// ---- EntityID ----

int new_EntityID(lua_State* L)
{
    // A new ID starts as a copy of the engine's empty ID. The methods below only compare and print
    // it; IDs that mean something come from GetEntityID and GetID.
    return PushOwned(L, EntityID::m_Empty, t_EntityID);
}
int EntityID_Compare(lua_State* L)
{
    EntityID* pA = Check<EntityID>(L, 1, t_EntityID, "EntityID_Compare");
    EntityID* pB = Check<EntityID>(L, 2, t_EntityID, "EntityID_Compare");
    // An ID is kept as the text of a GUID: 32 digits and 4 dashes, 36 characters. Comparing that
    // many covers the whole text without depending on a terminator behind it.
    PushBool(L, strncmp(pA->m_Guid, pB->m_Guid, 36) == 0);
    return 1;
}
int EntityID_ToString(lua_State* L)
{
    PushText(L, Check<EntityID>(L, 1, t_EntityID, "EntityID_ToString")->ToString());
    return 1;
}
const BindMethod m_EntityID[] = {{"Compare", EntityID_Compare}, {"ToString", EntityID_ToString}, {nullptr, nullptr}};

// ---- Entity ----

int Entity_GetEntityID(lua_State* L)
{
    // The ID is pushed as a copy owned by the handle, so a script can keep it after the entity is
    // gone and use it with SceneManager's GetEntity to find the entity again.
    return PushOwned(L, CheckEntity(L, 1, t_Entity, "Entity_GetEntityID")->GetEntityID(), t_EntityID);
}
int Entity_GetName(lua_State* L)
{
    PushText(L, CheckEntity(L, 1, t_Entity, "Entity_GetName")->GetName());
    return 1;
}
int Entity_GetLuaObjectName(lua_State* L)
{
    // The name of the script object is optional. Leaving it out passes null, which leaves the
    // choice of object to the entity.
    int count = lua_gettop(L);
    if (count != 1 && count != 2)
        return NoOverload(L, "Entity_GetLuaObjectName");
    Entity* pEntity = CheckEntity(L, 1, t_Entity, "Entity_GetLuaObjectName");
    PushText(L, pEntity->GetLuaObjectName(count == 2 ? ToText(L, 2) : nullptr));
    return 1;
}
int Entity_GetChannelName(lua_State* L)
{
    PushText(L, CheckEntity(L, 1, t_Entity, "Entity_GetChannelName")->GetChannelName());
    return 1;
}
// Like the other Entity methods, this checks the entity anew on each call, so a script that still
// holds an unloaded entity gets an error here and not a call into freed memory.
int Entity_Enable(lua_State* L)
{
    CheckEntity(L, 1, t_Entity, "Entity_Enable")->Enable(ToBool(L, 2));
    return 0;
}
int Entity_Show(lua_State* L)
{
    CheckEntity(L, 1, t_Entity, "Entity_Show")->Show(ToBool(L, 2));
    return 0;
}
int Entity_GetTickInterval(lua_State* L)
{
    PushNumber(L, CheckEntity(L, 1, t_Entity, "Entity_GetTickInterval")->GetTickInterval());
    return 1;
}
int Entity_GetTickOrder(lua_State* L)
{
    PushNumber(L, CheckEntity(L, 1, t_Entity, "Entity_GetTickOrder")->GetTickOrder());
    return 1;
}
int Entity_SetTickOrder(lua_State* L)
{
    CheckEntity(L, 1, t_Entity, "Entity_SetTickOrder")->SetTickOrder(ToFloat(L, 2));
    return 0;
}
int Entity_GetLastTickTimestamp(lua_State* L)
{
    PushNumber(L, CheckEntity(L, 1, t_Entity, "Entity_GetLastTickTimestamp")->GetLastTickTimestamp());
    return 1;
}
int Entity_IsEnabled(lua_State* L)
{
    PushBool(L, CheckEntity(L, 1, t_Entity, "Entity_IsEnabled")->IsEnabled());
    return 1;
}
int Entity_GetEntityType(lua_State* L)
{
    PushNumber(L, CheckEntity(L, 1, t_Entity, "Entity_GetEntityType")->GetEntityType());
    return 1;
}
int Entity_IsTypeOf(lua_State* L)
{
    PushBool(L, CheckEntity(L, 1, t_Entity, "Entity_IsTypeOf")->IsTypeOf(ToUnsigned(L, 2)));
    return 1;
}
// The position is written into the vector the script passes, and nothing is returned. This lets a
// script reuse one vector every frame.
int Entity_GetPosition(lua_State* L)
{
    Entity* pEntity = CheckEntity(L, 1, t_Entity, "Entity_GetPosition");
    pEntity->GetPosition(CheckVector(L, 2, "Entity_GetPosition"));
    return 0;
}
int Entity_GetProposedPosition(lua_State* L)
{
    Entity* pEntity = CheckEntity(L, 1, t_Entity, "Entity_GetProposedPosition");
    pEntity->GetProposedPosition(CheckVector(L, 2, "Entity_GetProposedPosition"));
    return 0;
}
// Proposed values are kept apart from the current ones by the entity: after this call
// GetProposedPosition and GetPosition may well differ until the entity takes the proposal over.
int Entity_SetProposedPosition(lua_State* L)
{
    Entity* pEntity = CheckEntity(L, 1, t_Entity, "Entity_SetProposedPosition");
    pEntity->SetProposedPosition(CheckVector(L, 2, "Entity_SetProposedPosition"));
    return 0;
}
int Entity_SetProposedWorldMatrix(lua_State* L)
{
    Entity* pEntity = CheckEntity(L, 1, t_Entity, "Entity_SetProposedWorldMatrix");
    pEntity->SetProposedWorldMatrix(CheckMatrix(L, 2, "Entity_SetProposedWorldMatrix"));
    return 0;
}
// An entity without a matrix of its own gives the identity rather than a read through nothing.
int Entity_GetWorldMatrix(lua_State* L)
{
    Entity* pEntity = CheckEntity(L, 1, t_Entity, "Entity_GetWorldMatrix");
    Matrix* pOut = CheckMatrix(L, 2, "Entity_GetWorldMatrix");
    const Matrix* pWorld = pEntity->GetWorldMatrix();
    if (pWorld != nullptr)
        *pOut = *pWorld;
    else
        pOut->SetIdentity();
    return 0;
}
int Entity_GetProposedWorldMatrix(lua_State* L)
{
    Entity* pEntity = CheckEntity(L, 1, t_Entity, "Entity_GetProposedWorldMatrix");
    Matrix* pOut = CheckMatrix(L, 2, "Entity_GetProposedWorldMatrix");
    // The same treatment as for the current matrix above: no matrix gives the identity, so the
    // output is written in either case.
    const Matrix* pProposed = pEntity->GetProposedWorldMatrix();
    if (pProposed != nullptr)
        *pOut = *pProposed;
    else
        pOut->SetIdentity();
    return 0;
}
int Entity_DrawBoundingBoxes(lua_State* L)
{
    CheckEntity(L, 1, t_Entity, "Entity_DrawBoundingBoxes")->DrawBoundingBoxes();
    return 0;
}
// These methods also serve the entity classes that name c_Entity as their base, directly or
// through c_ModelEntity, so a change here reaches all of them.
const BindMethod m_Entity[] = {{"GetEntityID", Entity_GetEntityID},
                               {"GetName", Entity_GetName},
                               {"GetLuaObjectName", Entity_GetLuaObjectName},
                               {"GetChannelName", Entity_GetChannelName},
                               {"Enable", Entity_Enable},
                               {"Show", Entity_Show},
                               {"GetTickInterval", Entity_GetTickInterval},
                               {"GetTickOrder", Entity_GetTickOrder},
                               {"SetTickOrder", Entity_SetTickOrder},
                               {"GetLastTickTimestamp", Entity_GetLastTickTimestamp},
                               {"IsEnabled", Entity_IsEnabled},
                               {"GetEntityType", Entity_GetEntityType},
                               {"IsTypeOf", Entity_IsTypeOf},
                               {"DrawBoundingBoxes", Entity_DrawBoundingBoxes},
                               {"GetPosition", Entity_GetPosition},
                               {"SetProposedWorldMatrix", Entity_SetProposedWorldMatrix},
                               {"SetProposedPosition", Entity_SetProposedPosition},
                               {"GetProposedPosition", Entity_GetProposedPosition},
                               {"GetWorldMatrix", Entity_GetWorldMatrix},
                               {"GetProposedWorldMatrix", Entity_GetProposedWorldMatrix},
                               {nullptr, nullptr}};

// The check asks for the camera type, not for a plain entity, and this is what allows the
// static_cast from Entity to CameraBehaviorEntity here and in the methods below.
int CameraBehaviorEntity_GetCurrentBehavior(lua_State* L)
{
    Entity* pEntity = CheckEntity(L, 1, t_CameraBehaviorEntity, "CameraBehaviorEntity_GetCurrentBehavior");
    PushNumber(L, static_cast<CameraBehaviorEntity*>(pEntity)->GetCurrentBehavior());
    return 1;
}
// Only the nine behaviour types switch.
int SwitchBehavior(lua_State* L, CameraBehaviorEntity* pCamera, int type, int reset, int blendType, float blendRate,
                   int restore)
{
    // Type numbers come straight from scripts, so 0 to CameraType_Editor pass and others are
    // reported and answered with false. When restoring, the type plays no part: the camera itself
    // knows which behaviour came before.
    if (!restore && (type < 0 || type > CameraType_Editor))
    {
        StatusPrintf(SU_Engine, SI_Error, "Attempt to set unsupported Camera Behavior type: %d\n", type);
        PushBool(L, 0);
        return 1;
    }
    // The answer is the behaviour's own: its SwitchOn result.
    int result = restore ? pCamera->RestorePreviousBehavior(reset, (CameraBlendType)blendType, blendRate)
                         : pCamera->SetCurrentBehavior(type, reset, (CameraBlendType)blendType, blendRate);
    PushBool(L, result);
    return 1;
}
int CameraBehaviorEntity_SetCurrentBehavior(lua_State* L)
{
    const int count = lua_gettop(L);
    if (count < 2 || count > 5)
        return NoOverload(L, "CameraBehaviorEntity_SetCurrentBehavior");
    Entity* pEntity = CheckEntity(L, 1, t_CameraBehaviorEntity, "CameraBehaviorEntity_SetCurrentBehavior");
    // Left-out arguments mean: reset on, blend type 0, which scripts know as BlendType_None, and a
    // blend rate of 0.3. The final 0 selects setting, not restoring.
    return SwitchBehavior(L, static_cast<CameraBehaviorEntity*>(pEntity), ToInt(L, 2), count >= 3 ? ToBool(L, 3) : 1,
                          count >= 4 ? ToInt(L, 4) : 0, count >= 5 ? ToFloat(L, 5) : 0.3f, 0);
}
int CameraBehaviorEntity_RestorePreviousBehavior(lua_State* L)
{
    const int count = lua_gettop(L);
    if (count < 1 || count > 4)
        return NoOverload(L, "CameraBehaviorEntity_RestorePreviousBehavior");
    Entity* pEntity = CheckEntity(L, 1, t_CameraBehaviorEntity, "CameraBehaviorEntity_RestorePreviousBehavior");
    // The same defaults as SetCurrentBehavior, but each argument sits one place earlier because
    // there is no type. The 0 in the type's place is not used, since the final 1 asks for the
    // previous behaviour.
    return SwitchBehavior(L, static_cast<CameraBehaviorEntity*>(pEntity), 0, count >= 2 ? ToBool(L, 2) : 1,
                          count >= 3 ? ToInt(L, 3) : 0, count >= 4 ? ToFloat(L, 4) : 0.3f, 1);
}
int CameraBehaviorEntity_Reset(lua_State* L)
{
    Entity* pEntity = CheckEntity(L, 1, t_CameraBehaviorEntity, "CameraBehaviorEntity_Reset");
    static_cast<CameraBehaviorEntity*>(pEntity)->Reset();
    return 0;
}
// Has the same script name as the method of Entity but calls the camera's own GetWorldMatrix,
// which fills a matrix instead of returning a pointer, so no identity has to stand in.
int CameraBehaviorEntity_GetWorldMatrix(lua_State* L)
{
    Entity* pEntity = CheckEntity(L, 1, t_CameraBehaviorEntity, "CameraBehaviorEntity_GetWorldMatrix");
    Matrix* pOut = CheckMatrix(L, 2, "CameraBehaviorEntity_GetWorldMatrix");
    static_cast<CameraBehaviorEntity*>(pEntity)->GetWorldMatrix(pOut);
    return 0;
}
int CameraBehaviorEntity_IgnoreInputs(lua_State* L)
{
    Entity* pEntity = CheckEntity(L, 1, t_CameraBehaviorEntity, "CameraBehaviorEntity_IgnoreInputs");
    static_cast<CameraBehaviorEntity*>(pEntity)->IgnoreInputs(ToBool(L, 2));
    return 0;
}
const BindMethod m_CameraBehaviorEntity[] = {{"SetCurrentBehavior", CameraBehaviorEntity_SetCurrentBehavior},
                                             {"RestorePreviousBehavior", CameraBehaviorEntity_RestorePreviousBehavior},
                                             {"GetCurrentBehavior", CameraBehaviorEntity_GetCurrentBehavior},
                                             {"Reset", CameraBehaviorEntity_Reset},
                                             {"GetWorldMatrix", CameraBehaviorEntity_GetWorldMatrix},
                                             {"IgnoreInputs", CameraBehaviorEntity_IgnoreInputs},
                                             {nullptr, nullptr}};

// ---- Volume ----

Volume* CheckVolume(lua_State* L, int n, const char* pFunction)
{
    return Check<Volume>(L, n, t_Volume, pFunction);
}
int Volume_SetWidth(lua_State* L)
{
    CheckVolume(L, 1, "Volume_SetWidth")->SetWidth(ToFloat(L, 2));
    return 0;
}
int Volume_GetWidth(lua_State* L)
{
    PushNumber(L, CheckVolume(L, 1, "Volume_GetWidth")->GetWidth());
    return 1;
}
int Volume_SetHeight(lua_State* L)
{
    CheckVolume(L, 1, "Volume_SetHeight")->SetHeight(ToFloat(L, 2));
    return 0;
}
int Volume_GetHeight(lua_State* L)
{
    PushNumber(L, CheckVolume(L, 1, "Volume_GetHeight")->GetHeight());
    return 1;
}
int Volume_SetDepth(lua_State* L)
{
    CheckVolume(L, 1, "Volume_SetDepth")->SetDepth(ToFloat(L, 2));
    return 0;
}
int Volume_GetDepth(lua_State* L)
{
    PushNumber(L, CheckVolume(L, 1, "Volume_GetDepth")->GetDepth());
    return 1;
}
// Shapes come as numbers from scripts: one outside the five kinds is refused rather than stored.
int Volume_SetShape(lua_State* L)
{
    Volume* pVolume = CheckVolume(L, 1, "Volume_SetShape");
    int     shape = ToInt(L, 2);
    // The range runs from ShapeType_Cube, 0, to ShapeType_Cylinder, 4, which relies on the shape
    // types being numbered without gaps. A new shape at the end has to be taken up in this test
    // and in kConstants.
    if (shape < ShapeType_Cube || shape > ShapeType_Cylinder)
        return luaL_error(L, "Volume_SetShape: %d is not a shape type", shape);
    pVolume->SetShape((ShapeType)shape);
    return 0;
}
int Volume_GetShape(lua_State* L)
{
    PushNumber(L, CheckVolume(L, 1, "Volume_GetShape")->GetShape());
    return 1;
}
int Volume_SetDimensions(lua_State* L)
{
    Volume* pVolume = CheckVolume(L, 1, "Volume_SetDimensions");
    pVolume->SetDimensions(*CheckVector(L, 2, "Volume_SetDimensions"));
    return 0;
}
// The volume's own dimensions: changes through either side show on the other.
int Volume_GetDimensions(lua_State* L)
{
    Volume* pVolume = CheckVolume(L, 1, "Volume_GetDimensions");
    // A handle into the middle of the volume, not to a copy, so the script can write to the
    // dimensions without SetDimensions being called. The 0 matters: deleting this vector by itself
    // would free memory that was never allocated on its own.
    PushObject(L, const_cast<Vector*>(&pVolume->GetDimensions()), &t_Vector, 0);
    // Ties the new vector, on top of the stack, to the volume in argument 1. Without this, a
    // volume owned by its handle could be collected while the script still uses the vector inside
    // it.
    TieToParent(L, -1, 1);
    return 1;
}
int Volume_GetExtents(lua_State* L)
{
    // Unlike the dimensions, the extents are handed out as a copy: changing the vector does not
    // change the volume.
    return PushOwned(L, CheckVolume(L, 1, "Volume_GetExtents")->GetExtents(), t_Vector);
}
int Volume_GetBoundingRadius(lua_State* L)
{
    PushNumber(L, CheckVolume(L, 1, "Volume_GetBoundingRadius")->GetBoundingRadius());
    return 1;
}
const BindMethod m_Volume[] = {{"SetWidth", Volume_SetWidth},
                               {"GetWidth", Volume_GetWidth},
                               {"SetHeight", Volume_SetHeight},
                               {"GetHeight", Volume_GetHeight},
                               {"SetDepth", Volume_SetDepth},
                               {"GetDepth", Volume_GetDepth},
                               {"SetShape", Volume_SetShape},
                               {"GetShape", Volume_GetShape},
                               {"SetDimensions", Volume_SetDimensions},
                               {"GetDimensions", Volume_GetDimensions},
                               {"GetExtents", Volume_GetExtents},
                               {"GetBoundingRadius", Volume_GetBoundingRadius},
                               {nullptr, nullptr}};

// ---- input ----

// Gesture patterns are handed on as writable text: a private bounded copy, a longer one refused.
struct PatternText
{
    // Room for 255 characters and the terminator.
    char text[256];
};
void CopyPattern(lua_State* L, int n, PatternText* pOut, const char* pFunction)
{
    size_t      length = 0;
    // The type is tested first, so only strings and numbers are converted; lua_tolstring turns a
    // number into its text in place. Everything else gives null and the error below.
    const char* pText = lua_type(L, n) == LUA_TSTRING || lua_type(L, n) == LUA_TNUMBER ? lua_tolstring(L, n, &length)
                                                                                        : nullptr;
    if (pText == nullptr)
        luaL_error(L, "%s: a gesture pattern is needed at argument number %d", pFunction, n);
    // The length has to leave a byte for the terminator: 255 characters fit, 256 are refused. A
    // longer pattern is not cut, since half a gesture would be a different gesture.
    if (length >= sizeof(pOut->text))
        luaL_error(L, "%s: the gesture pattern is longer than %d characters", pFunction, (int)sizeof(pOut->text) - 1);
    // length + 1 takes along the zero that Lua keeps behind every string, so the copy is
    // terminated.
    memcpy(pOut->text, pText, length + 1);
}

// One signature: extra arguments are ignored.
int new_VIMotionSensorData(lua_State* L)
{
    // Gives the script a default-made record of its own that it can fill through the attributes
    // below.
    return PushOwned(L, VIMotionSensorData(), t_VIMotionSensorData);
}
// Makes the get and set functions for one float field, which scripts then use like an ordinary
// table field. The field's name goes into both function names and messages, so it must be spelled
// exactly as in the struct.
#define QM_SENSOR_FIELD(field)                                                                                   \
    int VIMotionSensorData_##field##_get(lua_State* L)                                                           \
    {                                                                                                            \
        PushNumber(L, Check<VIMotionSensorData>(L, 1, t_VIMotionSensorData, "VIMotionSensorData_" #field "_get") \
                          ->field);                                                                              \
        return 1;                                                                                                \
    }                                                                                                            \
    int VIMotionSensorData_##field##_set(lua_State* L)                                                           \
    {                                                                                                            \
        Check<VIMotionSensorData>(L, 1, t_VIMotionSensorData, "VIMotionSensorData_" #field "_set")->field =      \
            ToFloat(L, 2);                                                                                       \
        return 0;                                                                                                \
    }
// A field added here also needs its row in the attribute table below, which connects the name
// scripts use with the pair of functions.
QM_SENSOR_FIELD(m_AccVectorX)
QM_SENSOR_FIELD(m_AccVectorY)
QM_SENSOR_FIELD(m_AccVectorZ)
QM_SENSOR_FIELD(m_Speed)
QM_SENSOR_FIELD(m_Magnitude)
#undef QM_SENSOR_FIELD
const BindAttribute r_VIMotionSensorData[] = {
    {"m_AccVectorX", VIMotionSensorData_m_AccVectorX_get, VIMotionSensorData_m_AccVectorX_set},
    {"m_AccVectorY", VIMotionSensorData_m_AccVectorY_get, VIMotionSensorData_m_AccVectorY_set},
    {"m_AccVectorZ", VIMotionSensorData_m_AccVectorZ_get, VIMotionSensorData_m_AccVectorZ_set},
    {"m_Speed", VIMotionSensorData_m_Speed_get, VIMotionSensorData_m_Speed_set},
    {"m_Magnitude", VIMotionSensorData_m_Magnitude_get, VIMotionSensorData_m_Magnitude_set},
    {nullptr, nullptr, nullptr}};

// One signature: extra arguments are ignored.
int new_VIImpulseData(lua_State* L)
{
    return PushOwned(L, VIImpulseData(), t_VIImpulseData);
}
// The direction is passed as a plain number; scripts compare it with the VIDirection constants of
// the module.
int VIImpulseData_m_ImpulseDirection_get(lua_State* L)
{
    PushNumber(L, Check<VIImpulseData>(L, 1, t_VIImpulseData, "VIImpulseData_m_ImpulseDirection_get")->m_ImpulseDirection);
    return 1;
}
int VIImpulseData_m_ImpulseDirection_set(lua_State* L)
{
    Check<VIImpulseData>(L, 1, t_VIImpulseData, "VIImpulseData_m_ImpulseDirection_set")->m_ImpulseDirection =
        (VIDirection)ToInt(L, 2);
    return 0;
}
int VIImpulseData_m_ImpulseDetected_get(lua_State* L)
{
    PushNumber(L, Check<VIImpulseData>(L, 1, t_VIImpulseData, "VIImpulseData_m_ImpulseDetected_get")->m_ImpulseDetected);
    return 1;
}
// Kept as a number and not as a Lua boolean. In Lua the number 0 counts as true, so a script has
// to compare this field with 0 rather than test it directly.
int VIImpulseData_m_ImpulseDetected_set(lua_State* L)
{
    Check<VIImpulseData>(L, 1, t_VIImpulseData, "VIImpulseData_m_ImpulseDetected_set")->m_ImpulseDetected = ToInt(L, 2);
    return 0;
}
const BindAttribute r_VIImpulseData[] = {
    {"m_ImpulseDirection", VIImpulseData_m_ImpulseDirection_get, VIImpulseData_m_ImpulseDirection_set},
    {"m_ImpulseDetected", VIImpulseData_m_ImpulseDetected_get, VIImpulseData_m_ImpulseDetected_set},
    {nullptr, nullptr, nullptr}};
// Belongs to the type, not to an object: argument 1 is the direction itself. It is therefore
// listed among the free functions under this full name and not in the class.
int VIImpulseData_GetIndex(lua_State* L)
{
    PushNumber(L, VIImpulseData::GetIndex((VIDirection)ToInt(L, 1)));
    return 1;
}

// These methods also accept a motion sensor state, because the type list of VIState names it.
int VIState_GetType(lua_State* L)
{
    PushNumber(L, Check<VIState>(L, 1, t_VIState, "VIState_GetType")->GetType());
    return 1;
}
int VIState_PrepareForTick(lua_State* L)
{
    Check<VIState>(L, 1, t_VIState, "VIState_PrepareForTick")->PrepareForTick();
    return 0;
}
int VIState_Clear(lua_State* L)
{
    Check<VIState>(L, 1, t_VIState, "VIState_Clear")->Clear();
    return 0;
}
int VIState_RecognizePattern(lua_State* L)
{
    VIState*    pState = Check<VIState>(L, 1, t_VIState, "VIState_RecognizePattern");
    // The recognizer takes writable text, and Lua's own strings must not be changed, so it works
    // on a copy on the stack that lasts as long as the call.
    PatternText pattern;
    CopyPattern(L, 2, &pattern, "VIState_RecognizePattern");
    PushBool(L, pState->RecognizePattern(pattern.text, ToFloat(L, 3), ToBool(L, 4), ToInt(L, 5)));
    return 1;
}
// Scripts cannot make the float handles this takes: every call is refused at its first argument.
int VIState_RemoveDeadZone(lua_State* L)
{
    float* pX = Check<float>(L, 1, t_float, "VIState_RemoveDeadZone");
    float* pY = Check<float>(L, 2, t_float, "VIState_RemoveDeadZone");
    PushBool(L, VIState::RemoveDeadZone(pX, pY, ToFloat(L, 3)));
    return 1;
}
// RemoveDeadZone is missing here on purpose of its form: it needs no state object and is published
// with the free functions as VIState_RemoveDeadZone.
const BindMethod m_VIState[] = {{"GetType", VIState_GetType},
                                {"PrepareForTick", VIState_PrepareForTick},
                                {"Clear", VIState_Clear},
                                {"RecognizePattern", VIState_RecognizePattern},
                                {nullptr, nullptr}};

// The motion sensor state has its own Clear, found under the same script name as the one of
// VIState; this one requires the more specific type.
int VIMotionSensorState_Clear(lua_State* L)
{
    Check<VIMotionSensorState>(L, 1, t_VIMotionSensorState, "VIMotionSensorState_Clear")->Clear();
    return 0;
}
int VIMotionSensorState_GetImpulses(lua_State* L)
{
    // The two thresholds in arguments 2 and 3 are required; the three switches after them count as
    // off when left out. InputManager_GetImpulses follows the same pattern with the device in
    // front.
    const int count = lua_gettop(L);
    if (count < 3 || count > 6)
        return NoOverload(L, "VIMotionSensorState_GetImpulses");
    VIMotionSensorState* pState = Check<VIMotionSensorState>(L, 1, t_VIMotionSensorState, "VIMotionSensorState_GetImpulses");
    return PushOwned(L,
                     pState->GetImpulses(ToFloat(L, 2), ToFloat(L, 3), count >= 4 ? ToBool(L, 4) : 0,
                                         count >= 5 ? ToBool(L, 5) : 0, count >= 6 ? ToBool(L, 6) : 0),
                     t_VIImpulseData);
}
int VIMotionSensorState_SetMotionSensorParams(lua_State* L)
{
    // Both values may be left out and are then 0.1 and 1.1. InputManager_SetMotionSensorParams
    // repeats these numbers, so a change here belongs there too.
    const int count = lua_gettop(L);
    if (count < 1 || count > 3)
        return NoOverload(L, "VIMotionSensorState_SetMotionSensorParams");
    Check<VIMotionSensorState>(L, 1, t_VIMotionSensorState, "VIMotionSensorState_SetMotionSensorParams")
        ->SetMotionSensorParams(count >= 2 ? ToFloat(L, 2) : 0.1f, count >= 3 ? ToFloat(L, 3) : 1.1f);
    return 0;
}
int VIMotionSensorState_GetMotionSensorData(lua_State* L)
{
    VIMotionSensorState* pState =
        Check<VIMotionSensorState>(L, 1, t_VIMotionSensorState, "VIMotionSensorState_GetMotionSensorData");
    // The data is a copy: it keeps the readings of this moment while the state goes on changing.
    return PushOwned(L, pState->GetMotionSensorData(), t_VIMotionSensorData);
}
const BindMethod m_VIMotionSensorState[] = {{"Clear", VIMotionSensorState_Clear},
                                            {"GetImpulses", VIMotionSensorState_GetImpulses},
                                            {"SetMotionSensorParams", VIMotionSensorState_SetMotionSensorParams},
                                            {"GetMotionSensorData", VIMotionSensorState_GetMotionSensorData},
                                            {nullptr, nullptr}};

// The handle must be the input manager; the calls go to the engine's one manager.
InputManager* CheckInput(lua_State* L, const char* pFunction)
{
    // The result is dropped deliberately: this line only makes sure that the script called the
    // method on the right kind of object.
    Check<InputManager>(L, 1, t_InputManager, pFunction);
    InputManager* pManager = Core::GetInputManager();
    if (pManager == nullptr)
        luaL_error(L, "%s: there is no input manager", pFunction);
    return pManager;
}
// The device is one of the VIDevice constants. They are single bits, 1, 2 and 4, with VIDevice_Any
// as their sum, 7.
int InputManager_GetNumAttachedDevices(lua_State* L)
{
    InputManager* pInput = CheckInput(L, "InputManager_GetNumAttachedDevices");
    PushNumber(L, pInput->GetNumAttachedDevices((VIDevice)ToInt(L, 2)));
    return 1;
}
int InputManager_Reset(lua_State* L)
{
    CheckInput(L, "InputManager_Reset")->Reset();
    return 0;
}
int InputManager_WasGesturePerformed(lua_State* L)
{
    InputManager* pInput = CheckInput(L, "InputManager_WasGesturePerformed");
    PatternText   pattern;
    // The pattern is the fifth argument and is copied before the manager is called, with the same
    // limit of 255 characters as in VIState_RecognizePattern.
    CopyPattern(L, 5, &pattern, "InputManager_WasGesturePerformed");
    PushBool(L, pInput->WasGesturePerformed((VIDevice)ToInt(L, 2), ToInt(L, 3), (GestureSource)ToInt(L, 4),
                                            pattern.text, ToFloat(L, 6), ToBool(L, 7), ToInt(L, 8)));
    return 1;
}
// Arguments are device, index, source, the two thresholds' place filled by one value, and three
// switches that are off when left out. The impulses come back as a copy owned by the handle.
int InputManager_GetImpulses(lua_State* L)
{
    const int count = lua_gettop(L);
    if (count < 5 || count > 8)
        return NoOverload(L, "InputManager_GetImpulses");
    InputManager* pInput = CheckInput(L, "InputManager_GetImpulses");
    return PushOwned(L,
                     pInput->GetImpulses((VIDevice)ToInt(L, 2), ToInt(L, 3), (GestureSource)ToInt(L, 4), ToFloat(L, 5),
                                         count >= 6 ? ToBool(L, 6) : 0, count >= 7 ? ToBool(L, 7) : 0,
                                         count >= 8 ? ToBool(L, 8) : 0),
                     t_VIImpulseData);
}
int InputManager_DetectGestures(lua_State* L)
{
    CheckInput(L, "InputManager_DetectGestures")->DetectGestures((VIDevice)ToInt(L, 2), ToInt(L, 3), ToBool(L, 4));
    return 0;
}
int InputManager_GetMotionSensorState(lua_State* L)
{
    InputManager* pInput = CheckInput(L, "InputManager_GetMotionSensorState");
    // The state stays the manager's, so the handle does not own it and the script sees it change
    // from frame to frame.
    PushObject(L, pInput->GetMotionSensorState((VIDevice)ToInt(L, 2), ToInt(L, 3), (VIInput)ToInt(L, 4)),
               &t_VIMotionSensorState, 0);
    return 1;
}
int InputManager_SetMotionSensorParams(lua_State* L)
{
    const int count = lua_gettop(L);
    if (count < 4 || count > 6)
        return NoOverload(L, "InputManager_SetMotionSensorParams");
    // The same defaults as in VIMotionSensorState_SetMotionSensorParams, used here for a device
    // chosen by its type, index and gesture source.
    CheckInput(L, "InputManager_SetMotionSensorParams")
        ->SetMotionSensorParams((VIDevice)ToInt(L, 2), ToInt(L, 3), (GestureSource)ToInt(L, 4),
                                count >= 5 ? ToFloat(L, 5) : 0.1f, count >= 6 ? ToFloat(L, 6) : 1.1f);
    return 0;
}
int InputManager_InputProcessed(lua_State* L)
{
    CheckInput(L, "InputManager_InputProcessed")->InputProcessed(ToInt(L, 2));
    return 0;
}
// Starts one effect on one device. An effect is named by the same device, index and effect number
// when it is stopped or asked about below, so a script has to keep these three.
int InputManager_StartForceEffect(lua_State* L)
{
    CheckInput(L, "InputManager_StartForceEffect")
        ->StartForceEffect((VIDevice)ToInt(L, 2), ToInt(L, 3), (VIForceEffect)ToInt(L, 4), ToFloat(L, 5), ToFloat(L, 6));
    return 0;
}
int InputManager_StopForceEffect(lua_State* L)
{
    CheckInput(L, "InputManager_StopForceEffect")
        ->StopForceEffect((VIDevice)ToInt(L, 2), ToInt(L, 3), (VIForceEffect)ToInt(L, 4));
    return 0;
}
// Needs no device: it ends what StartForceEffect began on any of them.
int InputManager_StopAllForceEffects(lua_State* L)
{
    CheckInput(L, "InputManager_StopAllForceEffects")->StopAllForceEffects();
    return 0;
}
int InputManager_IsForceEffectRunning(lua_State* L)
{
    InputManager* pInput = CheckInput(L, "InputManager_IsForceEffectRunning");
    PushBool(L, pInput->IsForceEffectRunning((VIDevice)ToInt(L, 2), ToInt(L, 3), (VIForceEffect)ToInt(L, 4)));
    return 1;
}
const BindMethod m_InputManager[] = {{"GetNumAttachedDevices", InputManager_GetNumAttachedDevices},
                                     {"Reset", InputManager_Reset},
                                     {"WasGesturePerformed", InputManager_WasGesturePerformed},
                                     {"GetImpulses", InputManager_GetImpulses},
                                     {"DetectGestures", InputManager_DetectGestures},
                                     {"GetMotionSensorState", InputManager_GetMotionSensorState},
                                     {"SetMotionSensorParams", InputManager_SetMotionSensorParams},
                                     {"InputProcessed", InputManager_InputProcessed},
                                     {"StartForceEffect", InputManager_StartForceEffect},
                                     {"StopForceEffect", InputManager_StopForceEffect},
                                     {"StopAllForceEffects", InputManager_StopAllForceEffects},
                                     {"IsForceEffectRunning", InputManager_IsForceEffectRunning},
                                     {nullptr, nullptr}};

// ---- CollisionEntity, ModelEntity, AnimatedModelEntity, VideoEntity ----

int CollisionEntity_GetTraversableType(lua_State* L)
{
    Entity* pEntity = CheckEntity(L, 1, t_CollisionEntity, "CollisionEntity_GetTraversableType");
    PushNumber(L, static_cast<CollisionEntity*>(pEntity)->GetTraversableType());
    return 1;
}
const BindMethod m_CollisionEntity[] = {{"GetTraversableType", CollisionEntity_GetTraversableType}, {nullptr, nullptr}};

// Checks for a model entity that is still loaded. Animated models and characters pass as well, as
// their records are in the list of ModelEntity.
ModelEntity* CheckModel(lua_State* L, int n, const char* pFunction)
{
    return static_cast<ModelEntity*>(CheckEntity(L, n, t_ModelEntity, pFunction));
}
int ModelEntity_GetTraversableType(lua_State* L)
{
    PushNumber(L, CheckModel(L, 1, "ModelEntity_GetTraversableType")->GetTraversableType());
    return 1;
}
int ModelEntity_GetMass(lua_State* L)
{
    PushNumber(L, CheckModel(L, 1, "ModelEntity_GetMass")->GetMass());
    return 1;
}
// Like the entity's position, the velocity goes into the vector the script passes.
int ModelEntity_GetLinearVelocity(lua_State* L)
{
    ModelEntity* pModel = CheckModel(L, 1, "ModelEntity_GetLinearVelocity");
    pModel->GetLinearVelocity(CheckVector(L, 2, "ModelEntity_GetLinearVelocity"));
    return 0;
}
// Fills two vectors and also returns the engine's answer as a number, so a script can look at it
// before it relies on the vectors.
int ModelEntity_GetBoundingBox(lua_State* L)
{
    ModelEntity* pModel = CheckModel(L, 1, "ModelEntity_GetBoundingBox");
    Vector*      pCenter = CheckVector(L, 2, "ModelEntity_GetBoundingBox");
    PushNumber(L, pModel->GetBoundingBox(pCenter, CheckVector(L, 3, "ModelEntity_GetBoundingBox")));
    return 1;
}
int ModelEntity_ModulateColor(lua_State* L)
{
    CheckModel(L, 1, "ModelEntity_ModulateColor")
        ->ModulateColor(ToFloat(L, 2), ToInt(L, 3), ToInt(L, 4), ToInt(L, 5), ToInt(L, 6));
    return 0;
}
int ModelEntity_ClearModulatedColor(lua_State* L)
{
    CheckModel(L, 1, "ModelEntity_ClearModulatedColor")->ClearModulatedColor();
    return 0;
}
int ModelEntity_SwapMaterial(lua_State* L)
{
    ModelEntity* pModel = CheckModel(L, 1, "ModelEntity_SwapMaterial");
    // The slot number comes first and the material second. Without a material name the call does
    // nothing.
    const char*  pMaterial = ToText(L, 3);
    if (pMaterial != nullptr)
        pModel->SwapMaterial(ToInt(L, 2), pMaterial);
    return 0;
}
const BindMethod m_ModelEntity[] = {{"GetTraversableType", ModelEntity_GetTraversableType},
                                    {"GetMass", ModelEntity_GetMass},
                                    {"GetLinearVelocity", ModelEntity_GetLinearVelocity},
                                    {"GetBoundingBox", ModelEntity_GetBoundingBox},
                                    {"ModulateColor", ModelEntity_ModulateColor},
                                    {"ClearModulatedColor", ModelEntity_ClearModulatedColor},
                                    {"SwapMaterial", ModelEntity_SwapMaterial},
                                    {nullptr, nullptr}};

// The argument position is fixed at 1, since these functions are methods and the model is what
// they are called on.
AnimatedModelEntity* CheckAnimated(lua_State* L, const char* pFunction)
{
    return static_cast<AnimatedModelEntity*>(CheckEntity(L, 1, t_AnimatedModelEntity, pFunction));
}
// Variable and bone names: a missing one is refused here, not handed to the tree as no text.
const char* CheckName(lua_State* L, int n, const char* pFunction)
{
    // Returns a text that is not null, or does not return at all, so the calls below can use it
    // directly as an argument.
    const char* pName = ToText(L, n);
    if (pName == nullptr)
        luaL_error(L, "%s: a name is needed at argument number %d", pFunction, n);
    return pName;
}
// Declares the local pModel that the functions below work with. The name is joined to the prefix
// by the compiler, so it has to be a string literal, and the macro has to stand before the first
// use of pModel.
#define QM_ANIMATED(name) AnimatedModelEntity* pModel = CheckAnimated(L, "AnimatedModelEntity_" name)
int Animated_ResetAnimTree(lua_State* L)
{
    QM_ANIMATED("ResetAnimTree");
    pModel->ResetAnimTree();
    return 0;
}
int Animated_GetAnimTreeDuration(lua_State* L)
{
    QM_ANIMATED("GetAnimTreeDuration");
    PushNumber(L, pModel->GetAnimTreeDuration());
    return 1;
}
int Animated_GetAnimTreeCurrentTime(lua_State* L)
{
    QM_ANIMATED("GetAnimTreeCurrentTime");
    PushNumber(L, pModel->GetAnimTreeCurrentTime());
    return 1;
}
int Animated_GetAnimTreeDeltaFrame(lua_State* L)
{
    QM_ANIMATED("GetAnimTreeDeltaFrame");
    // The times and the output matrix are read and checked before the model is asked. The result
    // says whether the call succeeded; the matrix is filled by the model itself.
    const float start = ToFloat(L, 2), end = ToFloat(L, 3);
    Matrix*     pOut = CheckMatrix(L, 4, "AnimatedModelEntity_GetAnimTreeDeltaFrame");
    PushBool(L, pModel->GetAnimTreeDeltaFrame(start, end, *pOut));
    return 1;
}
int Animated_IsAnimTreePlaying(lua_State* L)
{
    QM_ANIMATED("IsAnimTreePlaying");
    PushBool(L, pModel->IsAnimTreePlaying());
    return 1;
}
// The getters for tree variables differ only in type, and the script picks the function that
// matches the variable. Simple values are pushed directly, vectors and matrices as copies with an
// owner.
int Animated_GetAnimTreeInt(lua_State* L)
{
    QM_ANIMATED("GetAnimTreeInt");
    PushNumber(L, pModel->GetAnimTreeInt(CheckName(L, 2, "AnimatedModelEntity_GetAnimTreeInt")));
    return 1;
}
int Animated_GetAnimTreeFloat(lua_State* L)
{
    QM_ANIMATED("GetAnimTreeFloat");
    PushNumber(L, pModel->GetAnimTreeFloat(CheckName(L, 2, "AnimatedModelEntity_GetAnimTreeFloat")));
    return 1;
}
int Animated_GetAnimTreeBool(lua_State* L)
{
    QM_ANIMATED("GetAnimTreeBool");
    PushBool(L, pModel->GetAnimTreeBool(CheckName(L, 2, "AnimatedModelEntity_GetAnimTreeBool")));
    return 1;
}
int Animated_GetAnimTreeVector(lua_State* L)
{
    QM_ANIMATED("GetAnimTreeVector");
    // A copy: a script that changes this vector has to hand it back through SetAnimTreeVector for
    // the tree to notice.
    return PushOwned(L, pModel->GetAnimTreeVector(CheckName(L, 2, "AnimatedModelEntity_GetAnimTreeVector")),
                     t_Vector);
}
int Animated_GetAnimTreeMatrix(lua_State* L)
{
    QM_ANIMATED("GetAnimTreeMatrix");
    return PushOwned(L, pModel->GetAnimTreeMatrix(CheckName(L, 2, "AnimatedModelEntity_GetAnimTreeMatrix")),
                     t_Matrix);
}
int Animated_GetAnimTreeString(lua_State* L)
{
    QM_ANIMATED("GetAnimTreeString");
    PushText(L, pModel->GetAnimTreeString(CheckName(L, 2, "AnimatedModelEntity_GetAnimTreeString")));
    return 1;
}
int Animated_SetAnimTreeInt(lua_State* L)
{
    QM_ANIMATED("SetAnimTreeInt");
    pModel->SetAnimTreeInt(CheckName(L, 2, "AnimatedModelEntity_SetAnimTreeInt"), ToInt(L, 3));
    return 0;
}
int Animated_SetAnimTreeFloat(lua_State* L)
{
    QM_ANIMATED("SetAnimTreeFloat");
    pModel->SetAnimTreeFloat(CheckName(L, 2, "AnimatedModelEntity_SetAnimTreeFloat"), ToFloat(L, 3));
    return 0;
}
int Animated_SetAnimTreeBool(lua_State* L)
{
    QM_ANIMATED("SetAnimTreeBool");
    pModel->SetAnimTreeBool(CheckName(L, 2, "AnimatedModelEntity_SetAnimTreeBool"), ToBool(L, 3));
    return 0;
}
int Animated_SetAnimTreeVector(lua_State* L)
{
    QM_ANIMATED("SetAnimTreeVector");
    // The name is fetched first, so a call with several wrong arguments complains about the
    // earliest one.
    const char* pName = CheckName(L, 2, "AnimatedModelEntity_SetAnimTreeVector");
    pModel->SetAnimTreeVector(pName, CheckVector(L, 3, "AnimatedModelEntity_SetAnimTreeVector"));
    return 0;
}
int Animated_SetAnimTreeMatrix(lua_State* L)
{
    QM_ANIMATED("SetAnimTreeMatrix");
    const char* pName = CheckName(L, 2, "AnimatedModelEntity_SetAnimTreeMatrix");
    pModel->SetAnimTreeMatrix(pName, CheckMatrix(L, 3, "AnimatedModelEntity_SetAnimTreeMatrix"));
    return 0;
}
int Animated_SetAnimTreeString(lua_State* L)
{
    QM_ANIMATED("SetAnimTreeString");
    const char* pName = CheckName(L, 2, "AnimatedModelEntity_SetAnimTreeString");
    // The value goes through CheckName as well as the name, so a nil text is an error here and
    // cannot be stored in the tree.
    pModel->SetAnimTreeString(pName, CheckName(L, 3, "AnimatedModelEntity_SetAnimTreeString"));
    return 0;
}
int Animated_GetBoneMatrix(lua_State* L)
{
    QM_ANIMATED("GetBoneMatrix");
    // The matrix is the bone's at the moment of the call; following a moving bone takes a new call
    // each time.
    return PushOwned(L, pModel->GetBoneMatrix(CheckName(L, 2, "AnimatedModelEntity_GetBoneMatrix")), t_Matrix);
}
int Animated_HasBone(lua_State* L)
{
    QM_ANIMATED("HasBone");
    PushBool(L, pModel->HasBone(CheckName(L, 2, "AnimatedModelEntity_HasBone")));
    return 1;
}
// Asks about bones of the physics model, as opposed to HasBone above. One answer does not imply
// the other.
int Animated_HasPhysicsBone(lua_State* L)
{
    QM_ANIMATED("HasPhysicsBone");
    PushBool(L, pModel->HasPhysicsBone(CheckName(L, 2, "AnimatedModelEntity_HasPhysicsBone")));
    return 1;
}
int Animated_GetModelBoneName(lua_State* L)
{
    QM_ANIMATED("GetModelBoneName");
    PushText(L, pModel->GetModelBoneName(CheckName(L, 2, "AnimatedModelEntity_GetModelBoneName")));
    return 1;
}
#undef QM_ANIMATED
const BindMethod m_AnimatedModelEntity[] = {{"ResetAnimTree", Animated_ResetAnimTree},
                                            {"GetAnimTreeDuration", Animated_GetAnimTreeDuration},
                                            {"GetAnimTreeCurrentTime", Animated_GetAnimTreeCurrentTime},
                                            {"GetAnimTreeDeltaFrame", Animated_GetAnimTreeDeltaFrame},
                                            {"IsAnimTreePlaying", Animated_IsAnimTreePlaying},
                                            {"GetAnimTreeInt", Animated_GetAnimTreeInt},
                                            {"GetAnimTreeFloat", Animated_GetAnimTreeFloat},
                                            {"GetAnimTreeBool", Animated_GetAnimTreeBool},
                                            {"GetAnimTreeVector", Animated_GetAnimTreeVector},
                                            {"GetAnimTreeMatrix", Animated_GetAnimTreeMatrix},
                                            {"GetAnimTreeString", Animated_GetAnimTreeString},
                                            {"SetAnimTreeInt", Animated_SetAnimTreeInt},
                                            {"SetAnimTreeFloat", Animated_SetAnimTreeFloat},
                                            {"SetAnimTreeBool", Animated_SetAnimTreeBool},
                                            {"SetAnimTreeVector", Animated_SetAnimTreeVector},
                                            {"SetAnimTreeMatrix", Animated_SetAnimTreeMatrix},
                                            {"SetAnimTreeString", Animated_SetAnimTreeString},
                                            {"GetBoneMatrix", Animated_GetBoneMatrix},
                                            {"HasBone", Animated_HasBone},
                                            {"HasPhysicsBone", Animated_HasPhysicsBone},
                                            {"GetModelBoneName", Animated_GetModelBoneName},
                                            {nullptr, nullptr}};

int VideoEntity_Play(lua_State* L)
{
    Entity*     pEntity = CheckEntity(L, 1, t_VideoEntity, "VideoEntity_Play");
    const char* pName = ToText(L, 2);
    static_cast<VideoEntity*>(pEntity)->Play(pName != nullptr ? pName : "");
    return 0;
}
const BindMethod m_VideoEntity[] = {{"Play", VideoEntity_Play}, {nullptr, nullptr}};


// ---- SceneManager ----

int SceneManager_GetEntityFromLookup(lua_State* L)
{
    SceneManager* pScene = Check<SceneManager>(L, 1, t_SceneManager, "SceneManager_GetEntityFromLookup");
    const char*   pName = ToText(L, 2);
    // A missing name and a name that is not found both end in a null handle being pushed, not in
    // an error, so the script has to test the result.
    PushObject(L, pName != nullptr ? pScene->GetEntityFromLookup(pName) : nullptr, &t_EntityHandle, 0);
    return 1;
}
int SceneManager_GetEntity(lua_State* L)
{
    SceneManager* pScene = Check<SceneManager>(L, 1, t_SceneManager, "SceneManager_GetEntity");
    // The ID is copied out of the script's object. The result is an entity handle, which still has
    // to go through a cast before methods can be called.
    EntityID      id = *Check<EntityID>(L, 2, t_EntityID, "SceneManager_GetEntity");
    PushObject(L, pScene->GetEntity(id), &t_EntityHandle, 0);
    return 1;
}
int SceneManager_Pause(lua_State* L)
{
    // Scripts control only whether the scene is paused; the other two arguments of Pause stay 0.
    Check<SceneManager>(L, 1, t_SceneManager, "SceneManager_Pause")->Pause(ToBool(L, 2), 0, 0);
    return 0;
}
int SceneManager_IsPaused(lua_State* L)
{
    PushBool(L, Check<SceneManager>(L, 1, t_SceneManager, "SceneManager_IsPaused")->IsPaused());
    return 1;
}
int SceneManager_IsUIPaused(lua_State* L)
{
    PushBool(L, Check<SceneManager>(L, 1, t_SceneManager, "SceneManager_IsUIPaused")->IsUIPaused());
    return 1;
}
// The first handle is the driver and the second the entity depending on it. RemoveDependency takes
// them in the same order, and swapping them would name a different dependency.
int SceneManager_CreateDependency(lua_State* L)
{
    SceneManager* pScene = Check<SceneManager>(L, 1, t_SceneManager, "SceneManager_CreateDependency");
    EntityHandle* pDriver = Check<EntityHandle>(L, 2, t_EntityHandle, "SceneManager_CreateDependency");
    pScene->CreateDependency(pDriver, Check<EntityHandle>(L, 3, t_EntityHandle, "SceneManager_CreateDependency"));
    return 0;
}
int SceneManager_RemoveDependency(lua_State* L)
{
    SceneManager* pScene = Check<SceneManager>(L, 1, t_SceneManager, "SceneManager_RemoveDependency");
    EntityHandle* pDriver = Check<EntityHandle>(L, 2, t_EntityHandle, "SceneManager_RemoveDependency");
    pScene->RemoveDependency(pDriver, Check<EntityHandle>(L, 3, t_EntityHandle, "SceneManager_RemoveDependency"));
    return 0;
}
const BindMethod m_SceneManager[] = {{"GetEntityFromLookup", SceneManager_GetEntityFromLookup},
                                     {"CreateDependency", SceneManager_CreateDependency},
                                     {"RemoveDependency", SceneManager_RemoveDependency},
                                     {"GetEntity", SceneManager_GetEntity},
                                     {"Pause", SceneManager_Pause},
                                     {"IsPaused", SceneManager_IsPaused},
                                     {"IsUIPaused", SceneManager_IsUIPaused},
                                     {nullptr, nullptr}};

// ---- Registry ----

int Registry_GetHandle(lua_State* L)
{
    // Argument 1 is the registry itself, so the counts here are one higher than the number of
    // values a script writes between the brackets of the method call.
    int count = lua_gettop(L);
    if (count != 2 && count != 3)
        return NoOverload(L, "Registry_GetHandle");
    Registry*   pRegistry = Check<Registry>(L, 1, t_Registry, "Registry_GetHandle");
    const char* pPath = ToText(L, 2);
    int         assertOnFailure = count == 3 ? ToBool(L, 3) : 1;
    // The same demand as in RegistryLookup: a path without a backslash cannot be split into key
    // and value.
    if (pPath == nullptr || strrchr(pPath, '\\') == nullptr)
        return luaL_error(L, "Registry_GetHandle: the path needs a key and a value name");
    PushObject(L, pRegistry->GetHandle(pPath, assertOnFailure), &t_RegistryHandle, 0);
    return 1;
}
const BindMethod m_Registry[] = {{"GetHandle", Registry_GetHandle}, {nullptr, nullptr}};

// ---- Player ----

int Player_GetPlayerType(lua_State* L)
{
    PushNumber(L, Check<Player>(L, 1, t_Player, "Player_GetPlayerType")->GetPlayerType());
    return 1;
}
int Player_GetTruePlayerType(lua_State* L)
{
    PushNumber(L, Check<Player>(L, 1, t_Player, "Player_GetTruePlayerType")->GetTruePlayerType());
    return 1;
}
// As for entities, leaving out the second argument passes null and lets the player choose the
// object.
int Player_GetLuaObjectName(lua_State* L)
{
    int count = lua_gettop(L);
    if (count != 1 && count != 2)
        return NoOverload(L, "Player_GetLuaObjectName");
    Player* pPlayer = Check<Player>(L, 1, t_Player, "Player_GetLuaObjectName");
    PushText(L, pPlayer->GetLuaObjectName(count == 2 ? ToText(L, 2) : nullptr));
    return 1;
}
int Player_GetJoystickIndex(lua_State* L)
{
    PushNumber(L, Check<Player>(L, 1, t_Player, "Player_GetJoystickIndex")->GetJoystickIndex());
    return 1;
}
int Player_GetPlayerTypeString(lua_State* L)
{
    PushText(L, Check<Player>(L, 1, t_Player, "Player_GetPlayerTypeString")->GetPlayerTypeString());
    return 1;
}
int Player_GetMovementRate(lua_State* L)
{
    PushNumber(L, Check<Player>(L, 1, t_Player, "Player_GetMovementRate")->GetMovementRate());
    return 1;
}
// The player's queue keeps the callers' texts, so a script's command text is held in the registry
// table below (counted per text) from its enqueueing until it is taken out or cleared.
const char* const kCommandTexts = "Engine.CommandTexts";

// Leaves the table of held texts on top of the stack, creating it on first use. It lives in Lua's
// registry, where scripts have no access and the garbage collector sees the texts as in use.
void PushCommandTexts(lua_State* L)
{
    lua_pushstring(L, kCommandTexts);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1))
        return;
    // Removes the value that was not a table, then stores the new one: lua_rawset takes the key
    // and the second reference off the stack, and the first reference stays behind as the result.
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushstring(L, kCommandTexts);
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

// Adds delta to the hold count of the string at index.
void HoldText(lua_State* L, int index, int delta)
{
    // A negative index counts from the top, which moves with every push below, so it is first made
    // absolute. With three values on the stack, -1 becomes 3 - 1 + 1 = 3.
    if (index < 0)
        index = lua_gettop(L) + index + 1;
    PushCommandTexts(L);
    lua_pushvalue(L, index);
    lua_rawget(L, -2);
    // A text that is not in the table reads as nil, which lua_tointeger turns into 0, so the first
    // hold counts 1 without a special case.
    int count = (int)lua_tointeger(L, -1) + delta;
    lua_pop(L, 1);
    lua_pushvalue(L, index);
    // At zero the entry is set to nil, which takes it out of the table and lets the collector have
    // the string. A text queued twice goes 1, 2; taking both out goes back to 1 and then removes
    // it.
    if (count > 0)
        lua_pushinteger(L, count);
    else
        lua_pushnil(L);
    lua_rawset(L, -3);
    // Takes the table off again, so the stack is as it was before the call.
    lua_pop(L, 1);
}

// Takes the oldest command out and pushes its text (nil when the queue is empty).
void TakeCommand(lua_State* L, Player* pPlayer)
{
    // The pointer leads into a string that the table holds. It is pushed first and released
    // afterwards; the other way round, the string could be collected while it is still being read.
    const char* pText = pPlayer->GetNextCommand();
    PushText(L, pText);
    if (pText != nullptr)
        HoldText(L, -1, -1);
}

int Player_EnqueueCommand(lua_State* L)
{
    Player* pPlayer = Check<Player>(L, 1, t_Player, "Player_EnqueueCommand");
    // Without a text nothing is queued and nothing is held, so the counts stay in step with the
    // queue.
    if (ToText(L, 2) == nullptr)
        return 0;
    lua_tostring(L, 2); // a number becomes its text in place, the string the queue then points into
    // Held before it is queued, so at no moment does the queue point to a string that the
    // collector may take.
    HoldText(L, 2, 1);
    pPlayer->EnqueueCommand(lua_tostring(L, 2));
    return 0;
}
int Player_GetNextCommand(lua_State* L)
{
    TakeCommand(L, Check<Player>(L, 1, t_Player, "Player_GetNextCommand"));
    return 1;
}
// Looks at the oldest command without taking it, so its hold stays; only TakeCommand may release
// it.
int Player_PeekNextCommand(lua_State* L)
{
    PushText(L, Check<Player>(L, 1, t_Player, "Player_PeekNextCommand")->PeekNextCommand());
    return 1;
}
int Player_ClearCommandQueue(lua_State* L)
{
    Player* pPlayer = Check<Player>(L, 1, t_Player, "Player_ClearCommandQueue");
    // The commands are taken out one by one, because clearing the queue in a single step would
    // leave their texts held. The limit keeps the loop finite whatever the queue answers.
    for (int i = 0; i < 100000 && pPlayer->PeekNextCommand() != nullptr; ++i)
    {
        TakeCommand(L, pPlayer);
        // Drops the text that TakeCommand pushed, so the stack does not grow with the length of
        // the queue.
        lua_pop(L, 1);
    }
    // Brings the queue itself to its cleared state after the texts have been released.
    pPlayer->ClearCommandQueue();
    return 0;
}
int Player_SetMovementRate(lua_State* L)
{
    Check<Player>(L, 1, t_Player, "Player_SetMovementRate")->SetMovementRate(ToFloat(L, 2));
    return 0;
}
int Player_GetTurnRate(lua_State* L)
{
    PushNumber(L, Check<Player>(L, 1, t_Player, "Player_GetTurnRate")->GetTurnRate());
    return 1;
}
int Player_SetTurnRate(lua_State* L)
{
    Check<Player>(L, 1, t_Player, "Player_SetTurnRate")->SetTurnRate(ToFloat(L, 2));
    return 0;
}
int Player_GetLookFilterConstant(lua_State* L)
{
    PushNumber(L, Check<Player>(L, 1, t_Player, "Player_GetLookFilterConstant")->GetLookFilterConstant());
    return 1;
}
int Player_SetLookFilterConstant(lua_State* L)
{
    Check<Player>(L, 1, t_Player, "Player_SetLookFilterConstant")->SetLookFilterConstant(ToFloat(L, 2));
    return 0;
}
int Player_GetCurrentLook(lua_State* L)
{
    Player* pPlayer = Check<Player>(L, 1, t_Player, "Player_GetCurrentLook");
    pPlayer->GetCurrentLook(CheckVector(L, 2, "Player_GetCurrentLook"));
    return 0;
}
// The look is passed by reference to the script's vector, whereas SetDesiredLook below passes
// pointers because its up vector may be missing.
int Player_ResetCurrentLook(lua_State* L)
{
    Player* pPlayer = Check<Player>(L, 1, t_Player, "Player_ResetCurrentLook");
    pPlayer->ResetCurrentLook(*CheckVector(L, 2, "Player_ResetCurrentLook"));
    return 0;
}
int Player_SetDesiredLook(lua_State* L)
{
    int count = lua_gettop(L);
    if (count != 2 && count != 3)
        return NoOverload(L, "Player_SetDesiredLook");
    Player* pPlayer = Check<Player>(L, 1, t_Player, "Player_SetDesiredLook");
    Vector* pLook = CheckVector(L, 2, "Player_SetDesiredLook");
    // Without a third argument the player is given null for up rather than a default direction.
    Vector* pUp = count == 3 ? CheckVector(L, 3, "Player_SetDesiredLook") : nullptr;
    pPlayer->SetDesiredLook(pLook, pUp);
    return 0;
}
const BindMethod m_Player[] = {{"GetPlayerType", Player_GetPlayerType},
                               {"ClearCommandQueue", Player_ClearCommandQueue},
                               {"EnqueueCommand", Player_EnqueueCommand},
                               {"GetNextCommand", Player_GetNextCommand},
                               {"PeekNextCommand", Player_PeekNextCommand},
                               {"SetMovementRate", Player_SetMovementRate},
                               {"GetCurrentLook", Player_GetCurrentLook},
                               {"ResetCurrentLook", Player_ResetCurrentLook},
                               {"SetDesiredLook", Player_SetDesiredLook},
                               {"GetLookFilterConstant", Player_GetLookFilterConstant},
                               {"SetLookFilterConstant", Player_SetLookFilterConstant},
                               {"GetTurnRate", Player_GetTurnRate},
                               {"SetTurnRate", Player_SetTurnRate},
                               {"GetTruePlayerType", Player_GetTruePlayerType},
                               {"GetLuaObjectName", Player_GetLuaObjectName},
                               {"GetJoystickIndex", Player_GetJoystickIndex},
                               {"GetPlayerTypeString", Player_GetPlayerTypeString},
                               {"GetMovementRate", Player_GetMovementRate},
                               {nullptr, nullptr}};

// ---- State, Link, StateMachine ----

int State_GetID(lua_State* L)
{
    // CheckLive comes before every read of a state, and the ID is returned as a copy, so it
    // outlives the state and can find it again after a reload through the machine's GetState.
    return PushOwned(L, CheckLive<State>(L, 1, t_State, "State_GetID")->GetID(), t_EntityID);
}
int State_GetName(lua_State* L)
{
    PushText(L, CheckLive<State>(L, 1, t_State, "State_GetName")->GetName());
    return 1;
}
int State_GetLuaObjectName(lua_State* L)
{
    int count = lua_gettop(L);
    if (count != 1 && count != 2)
        return NoOverload(L, "State_GetLuaObjectName");
    State* pState = CheckLive<State>(L, 1, t_State, "State_GetLuaObjectName");
    PushText(L, pState->GetLuaObjectName(count == 2 ? ToText(L, 2) : nullptr));
    return 1;
}
const BindMethod m_State[] = {{"GetID", State_GetID},
                              {"GetName", State_GetName},
                              {"GetLuaObjectName", State_GetLuaObjectName},
                              {nullptr, nullptr}};

int Link_GetID(lua_State* L)
{
    return PushOwned(L, CheckLive<Link>(L, 1, t_Link, "Link_GetID")->GetID(), t_EntityID);
}
int Link_GetName(lua_State* L)
{
    PushText(L, CheckLive<Link>(L, 1, t_Link, "Link_GetName")->GetName());
    return 1;
}
const BindMethod m_Link[] = {{"GetID", Link_GetID}, {"GetName", Link_GetName}, {nullptr, nullptr}};

int StateMachine_GetCurrentState(lua_State* L)
{
    // Pushed with its serial: the script may keep the state across a reload, and the next use then
    // ends in an error instead of reading freed memory.
    PushLive(L, CheckMachine(L, 1, "StateMachine_GetCurrentState")->GetCurrentState(), t_State);
    return 1;
}
int StateMachine_FollowLink(lua_State* L)
{
    // Machine and link are both tested for life before the link is followed. The answer is true in
    // any case and says nothing about the state the machine is in afterwards.
    StateMachine* pMachine = CheckMachine(L, 1, "StateMachine_FollowLink");
    pMachine->FollowLink(CheckLive<Link>(L, 2, t_Link, "StateMachine_FollowLink"));
    PushBool(L, 1);
    return 1;
}
int StateMachine_GetLinkState(lua_State* L)
{
    StateMachine* pMachine = CheckMachine(L, 1, "StateMachine_GetLinkState");
    PushObject(L, pMachine->GetLinkState(CheckLive<Link>(L, 2, t_Link, "StateMachine_GetLinkState")), &t_State, 0);
    return 1;
}
int StateMachine_GetState(lua_State* L)
{
    if (lua_gettop(L) != 2)
        return NoOverload(L, "StateMachine_GetState");
    StateMachine* pMachine = CheckMachine(L, 1, "StateMachine_GetState");
    void*         pId = nullptr;
    // The second argument may be an ID or a name. TestObject decides without raising an error, so
    // anything that is not an ID is then tried as text.
    if (TestObject(L, 2, &t_EntityID, &pId))
    {
        PushLive(L, pMachine->GetState(*static_cast<EntityID*>(pId)), t_State);
        return 1;
    }
    const char* pName = ToText(L, 2);
    // Without a usable name the script gets what it would get for an unknown state, not an error.
    PushLive(L, pName != nullptr ? pMachine->GetState(pName) : nullptr, t_State);
    return 1;
}
int StateMachine_GetLink(lua_State* L)
{
    // Two arguments look a link up by its ID; three take a state and a link name. The name is
    // meant within that state, so the state has to be alive too.
    int count = lua_gettop(L);
    if (count == 2)
    {
        StateMachine* pMachine = CheckMachine(L, 1, "StateMachine_GetLink");
        EntityID      id = *Check<EntityID>(L, 2, t_EntityID, "StateMachine_GetLink");
        PushLive(L, pMachine->GetLink(id), t_Link);
        return 1;
    }
    if (count == 3)
    {
        StateMachine* pMachine = CheckMachine(L, 1, "StateMachine_GetLink");
        State*        pState = CheckLive<State>(L, 2, t_State, "StateMachine_GetLink");
        const char*   pName = ToText(L, 3);
        PushLive(L, pName != nullptr ? pMachine->GetLink(pState, pName) : nullptr, t_Link);
        return 1;
    }
    return NoOverload(L, "StateMachine_GetLink");
}
int StateMachine_GetStateDuration(lua_State* L)
{
    PushNumber(L, CheckMachine(L, 1, "StateMachine_GetStateDuration")->GetStateDuration());
    return 1;
}
const BindMethod m_StateMachine[] = {{"GetCurrentState", StateMachine_GetCurrentState},
                                     {"FollowLink", StateMachine_FollowLink},
                                     {"GetLinkState", StateMachine_GetLinkState},
                                     {"GetState", StateMachine_GetState},
                                     {"GetLink", StateMachine_GetLink},
                                     {"GetStateDuration", StateMachine_GetStateDuration},
                                     {nullptr, nullptr}};

// ---- LuaEventArgs ----

LuaEventArgs* Args(lua_State* L, const char* pFunction)
{
    // Argument lists carry no serial and are not tested for life: a script should fetch them anew
    // from the context and not store them.
    return Check<LuaEventArgs>(L, 1, t_LuaEventArgs, pFunction);
}
int Args_GetArgsSize(lua_State* L)
{
    PushNumber(L, Args(L, "LuaEventArgs_GetArgsSize")->GetArgsSize());
    return 1;
}
int Args_Reset(lua_State* L)
{
    Args(L, "LuaEventArgs_Reset")->Reset();
    return 0;
}
int Args_ClearArgs(lua_State* L)
{
    Args(L, "LuaEventArgs_ClearArgs")->ClearArgs();
    return 0;
}
int Args_BeginRead(lua_State* L)
{
    Args(L, "LuaEventArgs_BeginRead")->BeginRead();
    return 0;
}
// The getters take no position: the list keeps its own place, which BeginRead sets to the start. A
// handler therefore has to read the arguments in the order and with the types in which the sender
// added them.
int Args_GetInt(lua_State* L)
{
    PushNumber(L, Args(L, "LuaEventArgs_GetInt")->GetInt());
    return 1;
}
int Args_GetUnsignedInt(lua_State* L)
{
    PushNumber(L, Args(L, "LuaEventArgs_GetUnsignedInt")->GetUnsignedInt());
    return 1;
}
int Args_GetFloat(lua_State* L)
{
    PushNumber(L, Args(L, "LuaEventArgs_GetFloat")->GetFloat());
    return 1;
}
int Args_GetBOOL(lua_State* L)
{
    PushBool(L, Args(L, "LuaEventArgs_GetBOOL")->GetBOOL());
    return 1;
}
int Args_GetString(lua_State* L)
{
    PushText(L, Args(L, "LuaEventArgs_GetString")->GetString());
    return 1;
}
// Gives the handle as it was sent. The entity behind it may have been unloaded since, which a cast
// and the later entity checks will show.
int Args_GetEntityHandle(lua_State* L)
{
    PushObject(L, Args(L, "LuaEventArgs_GetEntityHandle")->GetEntityHandle(), &t_EntityHandle, 0);
    return 1;
}
int Args_GetVector(lua_State* L)
{
    return PushOwned(L, Args(L, "LuaEventArgs_GetVector")->GetVector<Vector>(), t_Vector);
}
int Args_GetStateMachine(lua_State* L)
{
    // The serial is taken now, when the event is read, so the handle stands for the machine that
    // lives at this address at that time.
    PushLive(L, Args(L, "LuaEventArgs_GetStateMachine")->GetStateMachine(), t_StateMachine);
    return 1;
}
// The Add methods append to the list that SendEvent and QueueEvent will send. Lua knows a single
// number type, so the script chooses between integer, unsigned and float by the method it calls.
int Args_AddInt(lua_State* L)
{
    Args(L, "LuaEventArgs_AddInt")->AddInt(ToInt(L, 2));
    return 0;
}
int Args_AddUnsignedInt(lua_State* L)
{
    Args(L, "LuaEventArgs_AddUnsignedInt")->AddUnsignedInt(ToUnsigned(L, 2));
    return 0;
}
int Args_AddFloat(lua_State* L)
{
    Args(L, "LuaEventArgs_AddFloat")->AddFloat(ToFloat(L, 2));
    return 0;
}
int Args_AddBOOL(lua_State* L)
{
    Args(L, "LuaEventArgs_AddBOOL")->AddBOOL(ToBool(L, 2));
    return 0;
}
int Args_AddString(lua_State* L)
{
    Args(L, "LuaEventArgs_AddString")->AddString(ToText(L, 2));
    return 0;
}
int Args_AddEntityHandle(lua_State* L)
{
    LuaEventArgs* pArgs = Args(L, "LuaEventArgs_AddEntityHandle");
    pArgs->AddEntityHandle(Check<EntityHandle>(L, 2, t_EntityHandle, "LuaEventArgs_AddEntityHandle"));
    return 0;
}
int Args_AddStateMachine(lua_State* L)
{
    LuaEventArgs* pArgs = Args(L, "LuaEventArgs_AddStateMachine");
    pArgs->AddStateMachine(Check<StateMachine>(L, 2, t_StateMachine, "LuaEventArgs_AddStateMachine"));
    return 0;
}
int Args_AddVector(lua_State* L)
{
    LuaEventArgs* pArgs = Args(L, "LuaEventArgs_AddVector");
    // Copied from the script's vector before it is added, so changing that vector afterwards has
    // no effect on this argument.
    Vector        value = *CheckVector(L, 2, "LuaEventArgs_AddVector");
    pArgs->AddVector(value);
    return 0;
}
const BindMethod m_LuaEventArgs[] = {{"GetArgsSize", Args_GetArgsSize},
                                     {"Reset", Args_Reset},
                                     {"ClearArgs", Args_ClearArgs},
                                     {"BeginRead", Args_BeginRead},
                                     {"GetInt", Args_GetInt},
                                     {"GetUnsignedInt", Args_GetUnsignedInt},
                                     {"GetFloat", Args_GetFloat},
                                     {"GetBOOL", Args_GetBOOL},
                                     {"GetString", Args_GetString},
                                     {"GetEntityHandle", Args_GetEntityHandle},
                                     {"GetVector", Args_GetVector},
                                     {"GetStateMachine", Args_GetStateMachine},
                                     {"AddInt", Args_AddInt},
                                     {"AddUnsignedInt", Args_AddUnsignedInt},
                                     {"AddFloat", Args_AddFloat},
                                     {"AddBOOL", Args_AddBOOL},
                                     {"AddString", Args_AddString},
                                     {"AddEntityHandle", Args_AddEntityHandle},
                                     {"AddStateMachine", Args_AddStateMachine},
                                     {"AddVector", Args_AddVector},
                                     {nullptr, nullptr}};

// ---- class tables ----

const BindMethod kNoMethods[] = {{nullptr, nullptr}};

// A class record lists the script name, type record, constructor, delete function, methods,
// attributes and base class. Without a constructor scripts cannot create the object, and a base
// makes the methods of that class available too.
BindClass c_CameraBehaviorEntity = {"CameraBehaviorEntity", &t_CameraBehaviorEntity, nullptr, nullptr,
                                    m_CameraBehaviorEntity, nullptr, &c_Entity};
// Here constructor and delete function come as a pair: what new_VIMotionSensorData allocates,
// DeleteValue frees. The fields are reached through attributes, so the method table is empty.
BindClass c_VIMotionSensorData = {"VIMotionSensorData", &t_VIMotionSensorData, new_VIMotionSensorData,
                                  DeleteValue<VIMotionSensorData>, kNoMethods, r_VIMotionSensorData, nullptr};
BindClass c_VIImpulseData = {"VIImpulseData", &t_VIImpulseData, new_VIImpulseData, DeleteValue<VIImpulseData>,
                             kNoMethods, r_VIImpulseData, nullptr};
// The states and the manager belong to the engine: handles never own them.
BindClass c_VIState = {"VIState", &t_VIState, nullptr, nullptr, m_VIState, nullptr, nullptr};
// Names VIState as its base, so PrepareForTick and RecognizePattern work on it without being
// listed again.
BindClass c_VIMotionSensorState = {"VIMotionSensorState", &t_VIMotionSensorState, nullptr, nullptr,
                                   m_VIMotionSensorState, nullptr, &c_VIState};
BindClass c_InputManager = {"InputManager", &t_InputManager, nullptr, nullptr, m_InputManager, nullptr, nullptr};
BindClass c_Spline = {"Spline", &t_Spline, new_Spline, DeleteValue<Spline>, m_Spline, nullptr, nullptr};
BindClass c_DebugGraphics = {"DebugGraphics", &t_DebugGraphics, nullptr, nullptr, m_DebugGraphics, nullptr, nullptr};
BindClass c_Vector = {"Vector", &t_Vector, new_Vector, DeleteValue<Vector>, m_Vector, nullptr, nullptr};
BindClass c_Matrix = {"Matrix", &t_Matrix, new_Matrix, DeleteValue<Matrix>, m_Matrix, nullptr, nullptr};
BindClass c_EntityID = {"EntityID", &t_EntityID, new_EntityID, DeleteValue<EntityID>, m_EntityID, nullptr, nullptr};
// Entities, states, machines and argument lists belong to the engine: their handles are never owned,
// and destruction from a script is refused.
BindClass c_Entity = {"Entity", &t_Entity, nullptr, nullptr, m_Entity, nullptr, nullptr};
BindClass c_ModelEntity = {"ModelEntity", &t_ModelEntity, nullptr, nullptr, m_ModelEntity, nullptr, &c_Entity};
// The chain goes through ModelEntity to Entity, so an animated model has the methods of all three
// tables.
BindClass c_AnimatedModelEntity = {"AnimatedModelEntity", &t_AnimatedModelEntity, nullptr, nullptr,
                                   m_AnimatedModelEntity, nullptr, &c_ModelEntity};
BindClass c_VideoEntity = {"VideoEntity", &t_VideoEntity, nullptr, nullptr, m_VideoEntity, nullptr, &c_Entity};
// The method table is defined in another source file, and only its address is needed here. That is
// why it is the one table declared outside the unnamed namespace.
BindClass c_UIFlashEntity = {"UIFlashEntity", &t_UIFlashEntity, nullptr, nullptr, g_UIFlashEntityMethods, nullptr, &c_Entity};
BindClass c_CollisionEntity = {"CollisionEntity", &t_CollisionEntity, nullptr, nullptr, m_CollisionEntity, nullptr,
                               &c_Entity};
// Adds nothing of its own: a marker offers the methods of Entity, and the class exists so that
// scripts can cast to it.
BindClass c_MarkerEntity = {"MarkerEntity", &t_MarkerEntity, nullptr, nullptr, kNoMethods, nullptr, &c_Entity};
BindClass c_SceneManager = {"SceneManager", &t_SceneManager, nullptr, nullptr, m_SceneManager, nullptr, nullptr};
// The registry and its values have no delete function at all.
BindClass c_Registry = {"Registry", &t_Registry, nullptr, nullptr, m_Registry, nullptr, nullptr, 1};
// Scripts read and write values through the free functions that take the handle, so the class has
// no methods.
BindClass c_RegistryHandle = {"RegistryHandle", &t_RegistryHandle, nullptr, nullptr, kNoMethods, nullptr, nullptr, 1};
BindClass c_Player = {"Player", &t_Player, nullptr, nullptr, m_Player, nullptr, nullptr};
BindClass c_State = {"State", &t_State, nullptr, nullptr, m_State, nullptr, nullptr};
BindClass c_Link = {"Link", &t_Link, nullptr, nullptr, m_Link, nullptr, nullptr};
BindClass c_StateMachine = {"StateMachine", &t_StateMachine, nullptr, nullptr, m_StateMachine, nullptr, nullptr};
BindClass c_LuaEventArgs = {"LuaEventArgs", &t_LuaEventArgs, nullptr, nullptr, m_LuaEventArgs, nullptr, nullptr};
// Volumes are the engine's records: scripts reach them through the records that hold them.
BindClass c_Volume = {"Volume", &t_Volume, nullptr, DeleteValue<Volume>, m_Volume, nullptr, nullptr};

// Sorted by type record name, the order classes are registered in.
BindClass* const kClasses[] = {&c_AnimatedModelEntity,
                               &c_CameraBehaviorEntity,
                               &c_CollisionEntity,
                               &c_DebugGraphics,
                               &c_Entity,
                               &c_EntityID,
                               &c_Link,
                               &c_LuaEventArgs,
                               &c_MarkerEntity,
                               &c_Matrix,
                               &c_ModelEntity,
                               &c_Player,
                               &c_Registry,
                               &c_RegistryHandle,
                               &c_SceneManager,
                               &c_Spline,
                               &c_State,
                               &c_StateMachine,
                               &c_Vector,
                               &c_VideoEntity,
                               &c_Volume,
                               &c_UIFlashEntity,
                               &c_InputManager,
                               &c_VIImpulseData,
                               &c_VIMotionSensorData,
                               &c_VIMotionSensorState,
                               &c_VIState,
                               &c_CharacterEntity,
                               CharacterEntityBinding_CollisionDataClass(),
                               nullptr};

// The free functions of the module, by the name scripts use. New ones, including those made by
// PLAYER_INPUT, become visible to Lua only through a row here; the null row has to stay last.
const BindMethod kFunctions[] = {{"GetDebugGraphics", GetDebugGraphics},
                                 {"GetSceneManager", GetSceneManager},
                                 {"GetInputManager", GetInputManager},
                                 {"GetRegistry", GetRegistry},
                                 {"GetPlayer", GetPlayer},
                                 {"SetTimeScale", SetTimeScale},
                                 {"SetTriggerLock", SetTriggerLock},
                                 {"CastCollisionRay", CastCollisionRay},
                                 {"GetLastCollisionBoneName", GetLastCollisionBoneName},
                                 {"GetGravity", GetGravity},
                                 {"DoCameraCut", DoCameraCut},
                                 {"Unproject", Unproject},
                                 {"UnprojectScreenCoords", UnprojectScreenCoords},
                                 {"ProjectToScreenCoords", ProjectToScreenCoords},
                                 {"GetScreenPointerPosition", GetScreenPointerPosition},
                                 {"MakeARGB", MakeARGB},
                                 {"FadeIn3DSound", FadeIn3DSound},
                                 {"FadeOutSound", FadeOutSound},
                                 {"SetSoundPosition", SetSoundPosition},
                                 {"GetCurrentStateMachine", GetCurrentStateMachine},
                                 {"GetCurrentCharacterHandle", GetCurrentCharacterHandle},
                                 {"GetCurrentEntity", GetCurrentEntity},
                                 {"GetReceiveEventArgs", GetReceiveEventArgs},
                                 {"GetSendEventArgs", GetSendEventArgs},
                                 {"RegisterEventHandler", RegisterEventHandler},
                                 {"UnregisterEventHandler", UnregisterEventHandler},
                                 {"SendEvent", SendEvent},
                                 {"QueueEvent", QueueEvent},
                                 {"CastToEntity", CastToEntity},
                                 {"CastToCollisionEntity", CastToCollisionEntity},
                                 {"CastToMarkerEntity", CastToMarkerEntity},
                                 {"CastToModelEntity", CastToModelEntity},
                                 {"CastToVideoEntity", CastToVideoEntity},
                                 {"CastToUIFlashEntity", CastToUIFlashEntity},
                                 {"CastToCameraBehaviorEntity", CastToCameraBehaviorEntity},
                                 {"IsTypeOf", IsTypeOf},
                                 {"VIImpulseData_GetIndex", VIImpulseData_GetIndex},
                                 {"VIState_RemoveDeadZone", VIState_RemoveDeadZone},
                                 {"IsSameEntityHandle", IsSameEntityHandle},
                                 {"GetLuaObjectName", GetLuaObjectName},
                                 {"GetRegistryBool", GetRegistryBool},
                                 {"GetRegistryInt", GetRegistryInt},
                                 {"GetRegistryFloat", GetRegistryFloat},
                                 {"GetRegistryString", GetRegistryString},
                                 {"GetRegistryHandleBool", GetRegistryHandleBool},
                                 {"GetRegistryHandleInt", GetRegistryHandleInt},
                                 {"GetRegistryHandleFloat", GetRegistryHandleFloat},
                                 {"GetRegistryHandleString", GetRegistryHandleString},
                                 {"SetRegistryValueInt", SetRegistryValueInt},
                                 {"SetRegistryValueBOOL", SetRegistryValueBOOL},
                                 {"SetRegistryValueFloat", SetRegistryValueFloat},
                                 {"SetRegistryValueString", SetRegistryValueString},
                                 {"DotProduct", DotProduct},
                                 {"Magnitude", Magnitude},
                                 {"Add", Add},
                                 {"Subtract", Subtract},
                                 {"CrossProduct", CrossProduct},
                                 {"Normalize", Normalize},
                                 {"CopyVector", CopyVector},
                                 {"Scale", Scale},
                                 {"Multiply", Multiply},
                                 {"Inverse", Inverse},
                                 {"CopyMatrix", CopyMatrix},
                                 {"Transform", Transform},
                                 {"Rotate", Rotate},
                                 {"RotationX", RotationX},
                                 {"RotationY", RotationY},
                                 {"RotationZ", RotationZ},
                                 {"RotateFromTo", RotateFromTo},
                                 {"GetNoiseVector", GetNoiseVector},
                                 {"SlerpMatrices", SlerpMatrices},
                                 {"GetMatrixPointingAtEntity", GetMatrixPointingAtEntity},
                                 {"GetDistanceSquaredBetween", GetDistanceSquaredBetween},
                                 {"RayIntersectsOBB", RayIntersectsOBB},
                                 {"GetPlayerKeyDown", GetPlayerKeyDown},
                                 {"GetPlayerKeyPressed", GetPlayerKeyPressed},
                                 {"GetPlayerKeyReleased", GetPlayerKeyReleased},
                                 {"GetPlayerKeyDownTime", GetPlayerKeyDownTime},
                                 {"GetPlayerKeyUpTime", GetPlayerKeyUpTime},
                                 {"GetPlayerAnalogValueX", GetPlayerAnalogValueX},
                                 {"GetPlayerAnalogValueY", GetPlayerAnalogValueY},
                                 {nullptr, nullptr}};

// Records without a class: handles scripts only pass on, values, and pointers scripts cannot make.
BindType t_EntityIDValue = {"_EntityID", "EntityID", nullptr, nullptr};
BindType t_VectorValue = {"_Vector", "Vector", nullptr, nullptr};
BindType t_char = {"_p_char", "char *", nullptr, nullptr};
BindType t_unsigned_int = {"_p_unsigned_int", "unsigned int *|ActionType *", nullptr, nullptr};
// Types without a class have to be handed to the module separately, since it finds the others
// through their class records. The list ends with null like the others.
BindType* const kClasslessTypes[] = {&t_EntityHandle, &t_EntityIDValue, &t_VectorValue, &t_char, &t_float,
                                     &t_unsigned_int, nullptr};

// The numbers are written out rather than taken from the engine's enums, and scripts pass them
// back to functions that cast them to those enums, so both have to be kept in step. Directions are
// bits: left 1, right 2, up 4, down 8, in 16, out 32. VIDirection_UpLeft is 4 + 1 = 5, and
// VIDirection_OutDownRight is 32 + 8 + 2 = 42.
const BindConstant kConstants[] = {
    {"VIDevice_Joystick", 1}, {"VIDevice_Keyboard", 2}, {"VIDevice_Mouse", 4}, {"VIDevice_Any", 7},
    {"VIForceEffect_CoreStartID", 0}, {"VIForceEffect_SmallShaker", 0}, {"VIForceEffect_BigShaker", 1},
    {"VIForceEffect_CoreEndID", 1}, {"VIForceEffect_CoreTotal", 2},
    {"VIDirection_Invalid", -1}, {"VIDirection_Center", 0}, {"VIDirection_Left", 1}, {"VIDirection_Right", 2},
    {"VIDirection_Up", 4}, {"VIDirection_Down", 8}, {"VIDirection_In", 16}, {"VIDirection_Out", 32},
    {"VIDirection_UpLeft", 5}, {"VIDirection_UpRight", 6}, {"VIDirection_DownLeft", 9},
    {"VIDirection_DownRight", 10}, {"VIDirection_InUp", 20}, {"VIDirection_InDown", 24},
    {"VIDirection_InLeft", 17}, {"VIDirection_InRight", 18}, {"VIDirection_OutUp", 36},
    {"VIDirection_OutDown", 40}, {"VIDirection_OutLeft", 33}, {"VIDirection_OutRight", 34},
    {"VIDirection_InUpLeft", 21}, {"VIDirection_InUpRight", 22}, {"VIDirection_InDownLeft", 25},
    {"VIDirection_InDownRight", 26}, {"VIDirection_OutUpLeft", 37}, {"VIDirection_OutUpRight", 38},
    {"VIDirection_OutDownLeft", 41}, {"VIDirection_OutDownRight", 42},
    {"VIJoystick_MotionSensor", 4}, {"VIJoystick_MotionSensor_N", 5},
    {"Unknown", 0}, {"Key", 1}, {"AnalogStick", 2}, {"MotionSensor", 3}, {"Pointer", 4},
    {"PlayerNone", 0}, {"PlayerHuman", 1}, {"PlayerAI", 2}, {"PlayerGhost", 3}, {"PlayerNetwork", 4},
    {"PlayerScripted", 5},
    {"ShapeType_Cube", 0}, {"ShapeType_Box", 1}, {"ShapeType_Sphere", 2}, {"ShapeType_Capsule", 3},
    {"ShapeType_Cylinder", 4},
    {"TraversableType_None", 0}, {"TraversableType_Ground", 2}, {"TraversableType_Wall", 4},
    {"TraversableType_Ceiling", 8}, {"TraversableType_Diggable", 16}, {"TraversableType_AIOnly", 32},
    {"GestureSource_Wiimote", 0}, {"GestureSource_Nunchuk", 1}, {"GestureSource_Dual", 2},
    {"CameraType_Fly", 0}, {"CameraType_Follow3D", 1}, {"CameraType_Region", 2}, {"CameraType_Cut", 3},
    {"CameraType_Combat", 4}, {"CameraType_Combat2", 5}, {"CameraType_Aiming", 6}, {"CameraType_Climb", 7},
    {"CameraType_Editor", 8}, {"CameraType_TotalCameras", 9},
    {"BlendType_None", 0}, {"BlendType_Filtered", 1}, {"BlendType_Linear", 2}, {"NumBlendTypes", 3},
    {nullptr, 0}};
} // namespace

// Finds the type record for a class name as scripts write it, or null for a null or unknown name.
// It works on the static tables and needs no open Lua state. One entry of kClasses comes from a
// function call made while static data is set up, so look-ups belong after that.
BindType* Engine_FindClassType(const char* pClassName)
{
    if (pClassName == nullptr)
        return nullptr;
    // Handles travel without a class of their own.
    if (strcmp(pClassName, "EntityHandle") == 0)
        return &t_EntityHandle;
    // The engine's own classes are searched before those of the entity type records, so a name
    // that occurred in both would give the engine's.
    for (BindClass* const* ppClass = kClasses; *ppClass != nullptr; ++ppClass)
        if (strcmp((*ppClass)->name, pClassName) == 0)
            return (*ppClass)->type;
    for (BindClass* const* ppClass = EntityTypeRecordBinding_Classes(); *ppClass != nullptr; ++ppClass)
        if (strcmp((*ppClass)->name, pClassName) == 0)
            return (*ppClass)->type;
    return nullptr;
}

namespace
{
// Eight places, filled from the front; null marks a free one. The array is zero before any code
// runs, so other source files can register during their own static set-up.
EngineModuleExtension s_EngineExtensions[8] = {};
} // namespace

// Remembers a function that Engine_Init will call for each Lua state it opens. It has to be
// registered before then: a state that is already open does not get it later.
void Engine_AddExtension(EngineModuleExtension pExtension)
{
    for (EngineModuleExtension& slot : s_EngineExtensions)
    {
        // Registering the same function twice has no effect. The places fill without gaps, so a
        // copy is met before the first free place. A null pointer equals the first free place and
        // returns here as well.
        if (slot == pExtension)
            return;
        if (slot == nullptr)
        {
            slot = pExtension;
            return;
        }
    }
}

int Engine_Init(lua_State* L)
{
    // Comes first because the character class is among the classes opened below and needs these
    // records by then. The order follows CharacterEntityBindingTypes; seven of the eight are plain
    // BindType pointers, so the compiler would not notice two that were swapped.
    CharacterEntityBinding_Prepare({&c_ModelEntity, &t_EntityHandle, &t_Vector, &t_Matrix, &t_Player, &t_StateMachine,
                                    &t_RegistryHandle, &t_float});
    // The engine's classes and the entity type records' classes, registered together.
    static BindClass* s_AllClasses[96];
    // The joined list is built once and shared by all Lua states; a first entry that is still null
    // shows that this has not happened yet.
    if (s_AllClasses[0] == nullptr)
    {
        size_t count = 0;
        // count + 1 keeps the last of the 96 places free for the closing null, so at most 95
        // classes fit. The engine's own classes go in first.
        for (BindClass* const* pp = kClasses; *pp != nullptr && count + 1 < 96; ++pp)
            s_AllClasses[count++] = *pp;
        for (BindClass* const* pp = EntityTypeRecordBinding_Classes(); *pp != nullptr && count + 1 < 96; ++pp)
            s_AllClasses[count++] = *pp;
        s_AllClasses[count] = nullptr;
    }
    // The order is functions, variables, classes, constants, types without a class. The functions
    // and constants come from this module, while the variables belong to the entity type records.
    ModuleTables tables = {kFunctions, EntityTypeRecordBinding_Variables(), s_AllClasses, kConstants, kClasslessTypes};
    // The module has to be open before the camera, character and extension bindings run, since
    // they add to what it has created.
    OpenModule(L, tables);
    OpenCameraBindings(L, &t_EntityHandle);
    CharacterEntityBinding_Open(L);
    for (EngineModuleExtension pExtension : s_EngineExtensions)
        if (pExtension != nullptr)
            pExtension(L);
    // Tells Lua that one value is returned, the one on top of the stack. Each binding called above
    // therefore has to leave the stack as it found it, or the script would receive something other
    // than the module table.
    return 1;
}

// The name follows Lua's rule for C modules: luaopen_ and the module's name is what the loader
// looks for when a script requires "Engine".
int luaopen_Engine(lua_State* L)
{
    return Engine_Init(L);
}
