#include "Engine/Script/Binding/CameraBindings.h"

#include "Engine/Cameras/CameraBehaviorEntity.h"
#include "Engine/Cameras/CameraTriggerEntity.h"
#include "Engine/Cameras/ClimbCamera.h"
#include "Engine/Cameras/CombatCamera.h"
#include "Engine/Cameras/CombatCamera2.h"
#include "Engine/Cameras/CameraCharacterQueries.h"
#include "Engine/Cameras/RegionCamera.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Script/Binding/BindingRuntime.h"

#include "Host/Lua/Lua.h"

namespace
{
using namespace Binding;

// The module's own record of "EntityHandle *", handed over when the functions are added.
BindType* s_pEntityHandleType = nullptr;

struct CameraSwitch
{
    int   enable;
    CameraBehaviorEntity* pController;
    EntityHandle*         pFocal;
    int   blendType;
    float blendRate;
    int   resetToDefault;
};

// Reads (enable, controller, focal, [extra...], blendType, blendRate, reset) with the extra handles
// at 4..3+extras; 0 when the controller is not a camera behaviour entity (reported by the lookup).
int ReadCameraSwitch(lua_State* L, const char* pName, int extras, int withDefaults, CameraSwitch* pOut)
{
    const int count = lua_gettop(L);
    const int least = 3 + extras + (withDefaults ? 0 : 3);
    if (count < least || count > 6 + extras)
        return NoOverload(L, pName), 0;
    pOut->enable = ToBool(L, 1);
    EntityHandle* pControllerHandle = static_cast<EntityHandle*>(CheckObject(L, 2, s_pEntityHandleType, pName));
    pOut->pFocal = static_cast<EntityHandle*>(CheckObject(L, 3, s_pEntityHandleType, pName));
    int n = 4 + extras;
    pOut->blendType = count >= n ? ToInt(L, n) : BlendType_None;
    pOut->blendRate = count >= n + 1 ? ToFloat(L, n + 1) : 0.0f;
    pOut->resetToDefault = count >= n + 2 ? ToBool(L, n + 2) : 1;
    if (pOut->blendType < 0 || pOut->blendType >= NumBlendTypes)
        pOut->blendType = BlendType_None;
    pOut->pController = static_cast<CameraBehaviorEntity*>(
        pControllerHandle != nullptr ? pControllerHandle->GetEntity(CameraBehaviorEntity::Type, __FILE__, __LINE__)
                                     : nullptr);
    if (pOut->pFocal != nullptr)
        pOut->pFocal->CheckEntityLoaded(__FILE__, __LINE__);
    return pOut->pController != nullptr;
}

// Off: back to the camera the triggers chose last, only when this one is current. On: only when
// neither this one nor the region camera is current, so a script never replaces a region's view.
// Returns 1 when the behaviour should get its targets and be switched on.
int SwitchCamera(const CameraSwitch& s, int type)
{
    CameraBehaviorEntity* pMain = s.pController;
    // A kind with no behaviour built would leave the view where it is: the switch is not made.
    if (pMain->GetBehavior((CameraType)type) == nullptr)
        return 0;
    const int current = pMain->GetCurrentBehavior();
    if (!s.enable)
    {
        if (current == type)
            pMain->SetCurrentBehavior(CameraTriggerEntity::s_LastTriggeredCameraType, s.resetToDefault,
                                      (CameraBlendType)s.blendType, s.blendRate);
        return 0;
    }
    return current != type && current != CameraType_Region;
}

void SwitchOnCamera(const CameraSwitch& s, int type)
{
    s.pController->SetCurrentBehavior(type, s.resetToDefault, (CameraBlendType)s.blendType, s.blendRate);
}

int EnableCombatCamera(lua_State* L)
{
    CameraSwitch s;
    if (ReadCameraSwitch(L, "EnableCombatCamera", 0, 1, &s) && SwitchCamera(s, CameraType_Combat))
    {
        static_cast<CombatCamera*>(s.pController->GetBehavior(CameraType_Combat))->SetCharacterEntity(s.pFocal);
        SwitchOnCamera(s, CameraType_Combat);
    }
    return 0;
}

int EnableCombatCamera2(lua_State* L)
{
    CameraSwitch s;
    if (lua_gettop(L) >= 4)
        CheckObject(L, 4, s_pEntityHandleType, "EnableCombatCamera2");
    if (ReadCameraSwitch(L, "EnableCombatCamera2", 1, 1, &s) && SwitchCamera(s, CameraType_Combat2))
    {
        CombatCamera2* pCombat2 = static_cast<CombatCamera2*>(s.pController->GetBehavior(CameraType_Combat2));
        EntityHandle*  pEnemy = static_cast<EntityHandle*>(CheckObject(L, 4, s_pEntityHandleType, "EnableCombatCamera2"));
        // The enemy must be a character; anything else leaves the camera to the character's target.
        Entity* pEnemyEntity = pEnemy != nullptr ? pEnemy->GetEntity() : nullptr;
        pCombat2->SetCharacterEntity(s.pFocal);
        pCombat2->SetEnemyEntity(pEnemyEntity != nullptr && CameraCharacter::IsCharacter(pEnemyEntity) ? pEnemy : nullptr);
        SwitchOnCamera(s, CameraType_Combat2);
    }
    return 0;
}

int EnableClimbCamera(lua_State* L)
{
    CameraSwitch s;
    if (lua_gettop(L) >= 4)
        CheckObject(L, 4, s_pEntityHandleType, "EnableClimbCamera");
    if (ReadCameraSwitch(L, "EnableClimbCamera", 1, 1, &s) && SwitchCamera(s, CameraType_Climb))
    {
        ClimbCamera*  pClimb = static_cast<ClimbCamera*>(s.pController->GetBehavior(CameraType_Climb));
        EntityHandle* pObject = static_cast<EntityHandle*>(CheckObject(L, 4, s_pEntityHandleType, "EnableClimbCamera"));
        pClimb->SetCharacterEntity(s.pFocal);
        pClimb->SetClimbObject(pObject);
        SwitchOnCamera(s, CameraType_Climb);
    }
    return 0;
}

int EnableRegionCamera(lua_State* L)
{
    CameraSwitch s;
    if (!ReadCameraSwitch(L, "EnableRegionCamera", 0, 0, &s))
        return 0;
    CameraBehaviorEntity* pMain = s.pController;
    RegionCamera* pRegion = static_cast<RegionCamera*>(pMain->GetBehavior(CameraType_Region));
    if (pRegion == nullptr)
        return 0;
    if (!s.enable)
    {
        if (pMain->GetCurrentBehavior() == CameraType_Region)
            pMain->SetCurrentBehavior(CameraTriggerEntity::s_LastTriggeredCameraType, s.resetToDefault,
                                      (CameraBlendType)s.blendType, s.blendRate);
        return 0;
    }
    if (pMain->GetCurrentBehavior() == CameraType_Region)
        return 0;
    pRegion->SetModelEntity(s.pFocal);
    SwitchOnCamera(s, CameraType_Region);
    return 0;
}

const luaL_Reg kCameraFunctions[] = {{"EnableCombatCamera", EnableCombatCamera},
                                     {"EnableCombatCamera2", EnableCombatCamera2},
                                     {"EnableClimbCamera", EnableClimbCamera},
                                     {"EnableRegionCamera", EnableRegionCamera},
                                     {nullptr, nullptr}};
} // namespace

void OpenCameraBindings(lua_State* L, BindType* pEntityHandleType)
{
    s_pEntityHandleType = pEntityHandleType;
    lua_getglobal(L, "Engine");
    if (!lua_istable(L, -1))
    {
        lua_pop(L, 1);
        return;
    }
    for (const luaL_Reg* pEntry = kCameraFunctions; pEntry->name != nullptr; ++pEntry)
    {
        // Raw: the module's table may refuse plain assignments once it is closed.
        lua_pushstring(L, pEntry->name);
        lua_pushcfunction(L, pEntry->func);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
}
