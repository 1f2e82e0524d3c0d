/*
 * Keeps a set of camera behaviours, one to a type, that share one camera, and runs the current
 * one. Requests to switch, the developer keys and a behaviour's done event lead to
 * SetCurrentBehavior, which turns the old behaviour off, remembers its type and turns the new one
 * on; ForceSetCurrentBehavior is the shorter way round. A tick reads the keys first and then ticks
 * whichever behaviour is current by then. Two shake modifiers are shared among the behaviours and
 * reached from scripts through a table of calls. Initialize builds all this and UnInitialize takes
 * it down.
 */
#include "Engine/Cameras/CameraBehaviorEntity.h"

#include "Engine/Cameras/AimingCamera.h"
#include "Engine/Cameras/Camera.h"
#include "Engine/Cameras/CameraBehavior.h"
#include "Engine/Cameras/CameraModifier.h"
#include "Engine/Cameras/CameraTriggerEntity.h"
#include "Engine/Cameras/ClimbCamera.h"
#include "Engine/Cameras/CombatCamera.h"
#include "Engine/Cameras/CombatCamera2.h"
#include "Engine/Cameras/CutCamera.h"
#include "Engine/Cameras/EditorCamera.h"
#include "Engine/Cameras/FlyCamera.h"
#include "Engine/Cameras/FollowCamera3D.h"
#include "Engine/Cameras/PerlinCameraShake.h"
#include "Engine/Cameras/RegionCamera.h"
#include "Engine/Cameras/ScreenCameraShake.h"
#include "Engine/Core/Debug.h"
#include "Engine/Data/RegistryBool.h"
#include "Engine/Input/KeyMap.h"
#include "Engine/Input/KeyMappings.h"
#include "Engine/Script/CameraShakeAction.h"
#include "Engine/Entities/EntityChannel.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Memory/MemoryManager.h"

DEFINE_ENTITY_TYPE(CameraBehaviorEntity, "CameraBehaviorEntity", Entity, "CameraBehaviorEntity")

CameraBehaviorEntity* CameraBehaviorEntity::m_pInstance = nullptr;

namespace
{
RegistryBool g_Cheats_EnableFlyCam("Cheats", "Enable_FlyCam", false);

// Indexed by camera type, so the names must stay in the order of the enum.
const char* const kBehaviorNames[CameraType_TotalCameras] = {"Fly",     "Follow3D", "Region", "Cut",   "Combat",
                                                             "Combat2", "Aiming",   "Climb",  "Editor"};

// A plain function, so that its address can go into the table of calls below; without a camera
// entity the shake is dropped.
void MainCameraPerlinShake(CameraBehaviorEntity* pCamera, const Vector& lookScale, const Vector& posScale, float speed,
                           float time)
{
    if (pCamera != nullptr)
        pCamera->DoPerlinShake(lookScale, posScale, speed, time);
}

void MainCameraScreenShake(CameraBehaviorEntity* pCamera, const Vector& scale, const Vector& speed, float time)
{
    if (pCamera != nullptr)
        pCamera->DoScreenShake(scale, speed, time);
}

// DeleteBehaviors compares the installed table with this address to tell whether the calls are
// still its own.
const CameraShakeCalls kMainCameraShakeCalls = {&MainCameraPerlinShake, &MainCameraScreenShake};
} // namespace

const char* CameraBehaviorEntity::GetBehaviorName(int cameraType)
{
    return cameraType >= 0 && cameraType < CameraType_TotalCameras ? kBehaviorNames[cameraType] : "?";
}

// The types given with each event are its arguments in order, and handlers have to take the same
// ones. CameraBehaviorDone carries its blend type as an int, which is why OnCameraBehaviorDone
// casts it back.
CameraBehaviorEntityChannel::CameraBehaviorEntityChannel()
    : TEntityTypeChannel<CameraBehaviorEntityChannel>(TEntityTypeChannel<EntityChannel>::Instance())
{
    if (m_pChannel == nullptr)
        return;
    m_pChannel->RegisterEvent<int, int>("CameraBehaviorChanged");
    m_pChannel->RegisterEvent<CameraBehavior*, int, int, float>("CameraBehaviorDone");
    m_pChannel->RegisterEvent<const char*>("EndCameraCut");
    m_pChannel->RegisterEvent<RegionCamera*, EntityHandle*, EntityHandle*>("RegionCameraIndexChanged");
}

CameraBehaviorEntity::CameraBehaviorEntity()
    : m_pCurrentBehavior(nullptr), m_CurrentBehaviorIndex(0), m_PreviousBehaviorIndex(0), m_pCamera(nullptr)
{
    for (CameraBehavior*& pBehavior : m_pCameraBehaviors)
        pBehavior = nullptr;
    m_pCameraModifiers[0] = m_pCameraModifiers[1] = nullptr;
}

CameraBehaviorEntity::~CameraBehaviorEntity()
{
    // Must run while m_pInstance still points here, because it removes the shake calls only for
    // the current instance. After UnInitialize the slots are already null and nothing is deleted
    // twice.
    DeleteBehaviors();
    if (m_pInstance == this)
        m_pInstance = nullptr;
}

void CameraBehaviorEntity::Register()
{
    Type.Register();
    TEntityTypeChannel<CameraBehaviorEntityChannel>::Instance();
}

EntityTypeChannel* CameraBehaviorEntity::GetEntityTypeChannel()
{
    return TEntityTypeChannel<CameraBehaviorEntityChannel>::Instance();
}

EntityDesc* CameraBehaviorEntity::GetLoadingDesc()
{
    VXSetMemoryInfo(__FILE__, __LINE__);
    return new CameraBehaviorEntityDesc;
}

void CameraBehaviorEntity::Initialize(const EntityDesc* pEntityDesc)
{
    Entity::Initialize(pEntityDesc);
    VX_ASSERT(m_pInstance == NULL, "Attempting to initialize multiple CameraBehaviorEntities!\n");
    m_pInstance = this;
    const CameraBehaviorEntityDesc* pCamDesc = dynamic_cast<const CameraBehaviorEntityDesc*>(pEntityDesc);
    VX_ASSERT(pCamDesc != NULL && pCamDesc->m_pCamera != NULL,
              "Cannot create a CameraBehaviorEntity without a camera!\n");
    SetCanTick(1);
    SetCanPauseTick(1);

    // Frees the set left by an earlier Initialize. It may also remove the shake calls, so they are
    // installed again further down, after the new modifiers exist.
    DeleteBehaviors();
    m_pCamera = pCamDesc != nullptr ? pCamDesc->m_pCamera : nullptr;
    // CreateBehaviors makes the first switch itself, and that switch reads the current index as
    // the old type, so both indices need a valid value before it runs.
    m_CurrentBehaviorIndex = m_PreviousBehaviorIndex = 0;
    m_pCurrentBehavior = nullptr;
    CreateBehaviors();
    CameraShakeAction::SetCalls(&kMainCameraShakeCalls);

    EventSystem::Channel* pChannel = TEntityTypeChannel<CameraBehaviorEntityChannel>::Instance()->GetChannel();
    // Added after the behaviours are built and paired with the removal in UnInitialize; the
    // channel would otherwise keep a handler to an entity that is gone.
    if (pChannel != nullptr)
        pChannel->AddHandler("CameraBehaviorDone", this, &CameraBehaviorEntity::OnCameraBehaviorDone);
}

// Fills the slots in a fixed order, with the first switch in the middle of it. At that point only
// the fly, follow and region behaviours exist, so the first choice must be one of those. m_pCamera
// has to be set before the call, since it is handed to each behaviour here.
void CameraBehaviorEntity::CreateBehaviors()
{
    VXSetMemoryInfo(__FILE__, __LINE__);
    m_pCameraBehaviors[CameraType_Fly] = new FlyCamera;
    m_pCameraBehaviors[CameraType_Fly]->Initialize(m_pCamera);
    VXSetMemoryInfo(__FILE__, __LINE__);
    m_pCameraBehaviors[CameraType_Follow3D] = new FollowCamera3D;
    m_pCameraBehaviors[CameraType_Follow3D]->Initialize(m_pCamera);
    VXSetMemoryInfo(__FILE__, __LINE__);
    RegionCamera* pRegion = new RegionCamera;
    m_pCameraBehaviors[CameraType_Region] = pRegion;
    // A level normally starts with no regions loaded: the fly camera until the level start forces the
    // follow camera.
    if (pRegion->Initialize(m_pCamera))
    {
        // The class name in front makes this a direct call, so an override in a derived class is
        // not used here. The last triggered type is set along with it, so that the triggers start
        // from the same camera as this entity.
        CameraBehaviorEntity::SetCurrentBehavior(CameraType_Region, 1, BlendType_None, 0.3f);
        CameraTriggerEntity::s_LastTriggeredCameraType = CameraType_Region;
    }
    else
    {
        CameraBehaviorEntity::SetCurrentBehavior(CameraType_Fly, 1, BlendType_None, 0.3f);
        CameraTriggerEntity::s_LastTriggeredCameraType = CameraType_Fly;
    }
    VXSetMemoryInfo(__FILE__, __LINE__);
    m_pCameraBehaviors[CameraType_Cut] = new CutCamera;
    m_pCameraBehaviors[CameraType_Cut]->Initialize(m_pCamera);
    VXSetMemoryInfo(__FILE__, __LINE__);
    m_pCameraBehaviors[CameraType_Combat] = new CombatCamera;
    m_pCameraBehaviors[CameraType_Combat]->Initialize(m_pCamera);
    VXSetMemoryInfo(__FILE__, __LINE__);
    m_pCameraBehaviors[CameraType_Combat2] = new CombatCamera2;
    m_pCameraBehaviors[CameraType_Combat2]->Initialize(m_pCamera);
    VXSetMemoryInfo(__FILE__, __LINE__);
    m_pCameraBehaviors[CameraType_Aiming] = new AimingCamera;
    m_pCameraBehaviors[CameraType_Aiming]->Initialize(m_pCamera);
    VXSetMemoryInfo(__FILE__, __LINE__);
    m_pCameraBehaviors[CameraType_Climb] = new ClimbCamera;
    m_pCameraBehaviors[CameraType_Climb]->Initialize(m_pCamera);
    VXSetMemoryInfo(__FILE__, __LINE__);
    m_pCameraBehaviors[CameraType_Editor] = new EditorCamera;
    m_pCameraBehaviors[CameraType_Editor]->Initialize(m_pCamera);

    VXSetMemoryInfo(__FILE__, __LINE__);
    // The entity owns both modifiers; the behaviours only get pointers to them. Slot 0 must hold
    // the Perlin shake and slot 1 the screen shake, because the casts in DoPerlinShake,
    // DoScreenShake and DeleteBehaviors rely on it.
    m_pCameraModifiers[0] = new PerlinCameraShake;
    VXSetMemoryInfo(__FILE__, __LINE__);
    m_pCameraModifiers[1] = new ScreenCameraShake;
    // Every behaviour but the fly and editor cameras is shaken, Perlin shake first.
    for (int type = 0; type < CameraType_TotalCameras; ++type)
    {
        if (type == CameraType_Fly || type == CameraType_Editor || m_pCameraBehaviors[type] == nullptr)
            continue;
        m_pCameraBehaviors[type]->AddModifier(m_pCameraModifiers[0]);
        m_pCameraBehaviors[type]->AddModifier(m_pCameraModifiers[1]);
    }
}

void CameraBehaviorEntity::UnInitialize()
{
    EventSystem::Channel* pChannel = TEntityTypeChannel<CameraBehaviorEntityChannel>::Instance()->GetChannel();
    if (pChannel != nullptr)
        pChannel->RemoveHandler("CameraBehaviorDone", this, &CameraBehaviorEntity::OnCameraBehaviorDone);
    DeleteBehaviors();
    if (m_pInstance == this)
        m_pInstance = nullptr;
    Entity::UnInitialize();
}

// Leaves the entity with empty slots and no current behaviour, so a later tick moves nothing. The
// two type indices keep their values; Initialize sets them back to 0.
void CameraBehaviorEntity::DeleteBehaviors()
{
    for (CameraBehavior*& pBehavior : m_pCameraBehaviors)
    {
        if (pBehavior == nullptr)
            continue;
        pBehavior->UnInitialize();
        delete pBehavior;
        pBehavior = nullptr;
    }
    m_pCurrentBehavior = nullptr;
    // The behaviours go first because their modifier lists still point at these two. Each is
    // deleted as the class CreateBehaviors put in that slot.
    delete static_cast<PerlinCameraShake*>(m_pCameraModifiers[0]);
    delete static_cast<ScreenCameraShake*>(m_pCameraModifiers[1]);
    m_pCameraModifiers[0] = m_pCameraModifiers[1] = nullptr;
    // A table installed by someone else stays in place, and so does this one when another entity
    // has become the instance.
    if (CameraShakeAction::GetCalls() == &kMainCameraShakeCalls && m_pInstance == this)
        CameraShakeAction::SetCalls(nullptr);
}

// Checks the range only. A type within it may still have an empty slot, so callers test the
// pointer as well.
int CameraBehaviorEntity::IsSupported(int cameraType) const
{
    if (cameraType >= 0 && cameraType < CameraType_TotalCameras)
        return 1;
    VX_ASSERT(FALSE, "Attempt to set unsupported Camera Behavior type: %d", cameraType);
    return 0;
}

CameraBehavior* CameraBehaviorEntity::GetBehavior(CameraType type)
{
    if ((int)type < 0 || type >= CameraType_TotalCameras)
    {
        VX_ASSERT(type < CameraType_TotalCameras, "CameraBehaviorEntity::GetBehavior - type: %d is unrecognized!",
                  (int)type);
        return nullptr;
    }
    return m_pCameraBehaviors[type];
}

// Choosing the type that is already current is allowed: the behaviour is switched off and on
// again, and the previous type is kept. An unsupported type returns 0 and changes nothing. A type
// with an empty slot still becomes current, but returns 0 and leaves nothing to tick.
int CameraBehaviorEntity::SetCurrentBehavior(int cameraType, int resetToDefault, CameraBlendType blendType,
                                             float blendRate)
{
    if (!IsSupported(cameraType))
        return 0;
    AllocationScope scope(GetHeapID(), "CameraBehaviorEntity");
    int old = m_CurrentBehaviorIndex;
    if (m_pCameraBehaviors[old] != nullptr)
        m_pCameraBehaviors[old]->SwitchOff();
    // Without this test, switching to the current type again would make it its own previous type,
    // and there would be no way back. From Follow3D to Combat and then Combat again, the previous
    // type is still Follow3D.
    if (old != cameraType)
        m_PreviousBehaviorIndex = old;
    // Set before SwitchOn, so a behaviour that asks for the current type while it is switched on
    // gets the new one.
    m_CurrentBehaviorIndex = cameraType;
    m_pCurrentBehavior = m_pCameraBehaviors[cameraType];
    int result = m_pCurrentBehavior != nullptr ? m_pCurrentBehavior->SwitchOn(resetToDefault, blendType, blendRate) : 0;
    AnnounceSwitch(old, cameraType);
    return result;
}

// Only the log line is held back for an unchanged type; the event is sent either way, so its
// handlers must expect an old type equal to the new one.
void CameraBehaviorEntity::AnnounceSwitch(int oldType, int newType)
{
    // The same switch again (the fly camera re-chosen every tick) is not worth a line each time.
    if (oldType != newType)
        StatusPrintf(SU_Engine, SI_Info, "MainCamera: %s -> %s\n", GetBehaviorName(oldType), GetBehaviorName(newType));
    EventSystem::Channel* pChannel = TEntityTypeChannel<CameraBehaviorEntityChannel>::Instance()->GetChannel();
    if (pChannel != nullptr)
        pChannel->Send("CameraBehaviorChanged", oldType, newType);
}

int CameraBehaviorEntity::ForceSetCurrentBehavior(int cameraType)
{
    if (!IsSupported(cameraType))
        return 0;
    AllocationScope scope(GetHeapID());
    int old = m_CurrentBehaviorIndex;
    // A later restore therefore leads to the fly camera. After forcing Follow3D, a restore makes
    // Fly current and Follow3D previous; with the cheat off, the next GetInputs then goes back to
    // Follow3D.
    m_PreviousBehaviorIndex = CameraType_Fly;
    m_CurrentBehaviorIndex = cameraType;
    m_pCurrentBehavior = m_pCameraBehaviors[cameraType];
    int result = m_pCurrentBehavior != nullptr ? m_pCurrentBehavior->SwitchOn(1, BlendType_None, 0.0f) : 0;
    AnnounceSwitch(old, cameraType);
    return result;
}

// The switch stores the type it leaves as the previous one, so two calls in a row go back and
// forth: with Combat current and Follow3D previous, the first gives Follow3D and the second Combat
// again.
int CameraBehaviorEntity::RestorePreviousBehavior(int resetToDefault, CameraBlendType blendType, float blendRate)
{
    return SetCurrentBehavior(m_PreviousBehaviorIndex, resetToDefault, blendType, blendRate);
}

void CameraBehaviorEntity::OnCameraBehaviorDone(CameraBehavior* pBehavior, int resetToDefault, int blendType,
                                                float blendRate)
{
    // A behaviour that is no longer current has nothing to hand back.
    if (pBehavior != nullptr && pBehavior == GetBehavior(GetCurrentBehavior()))
        SetCurrentBehavior(m_PreviousBehaviorIndex, resetToDefault, (CameraBlendType)blendType, blendRate);
}

// Switches the current behaviour off and on with its defaults and stops both shakes. The previous
// type survives, since the type does not change. ResetBehaviors, by contrast, resets all the
// behaviours without a switch.
void CameraBehaviorEntity::Reset()
{
    SetCurrentBehavior(m_CurrentBehaviorIndex, 1, BlendType_None, 0.3f);
    for (CameraModifier* pModifier : m_pCameraModifiers)
        if (pModifier != nullptr)
            pModifier->Stop();
}

void CameraBehaviorEntity::ResetBehaviors()
{
    AllocationScope scope(GetHeapID(), "CameraBehaviorEntity");
    for (CameraBehavior* pBehavior : m_pCameraBehaviors)
        if (pBehavior != nullptr)
            pBehavior->Reset();
}

void CameraBehaviorEntity::IgnoreInputs(int ignore)
{
    AllocationScope scope(GetHeapID(), "CameraBehaviorEntity");
    for (CameraBehavior* pBehavior : m_pCameraBehaviors)
        if (pBehavior != nullptr)
            pBehavior->IgnoreInputs(ignore);
}

void CameraBehaviorEntity::Tick(float deltaSeconds)
{
    // Comes first because it may change m_pCurrentBehavior; the new behaviour then places the
    // camera in this same tick.
    GetInputs();
    if (m_pCurrentBehavior != nullptr)
        m_pCurrentBehavior->Tick(deltaSeconds);
}

// A menu pause freezes the view; a script or game pause keeps it moving.
void CameraBehaviorEntity::PauseTick(float deltaSeconds)
{
    if (SceneManager::Instance()->IsUIPaused())
        return;
    GetInputs();
    if (m_pCurrentBehavior != nullptr)
        m_pCurrentBehavior->PauseTick(deltaSeconds);
}

// Without a camera the output keeps what the caller put in it, as in the two matrix getters below.
void CameraBehaviorEntity::GetPosition(Vector* pOutPosition)
{
    if (m_pCamera != nullptr)
        m_pCamera->GetPosition(pOutPosition);
}

void CameraBehaviorEntity::GetViewMatrix(Matrix* pOut)
{
    if (m_pCamera != nullptr)
        m_pCamera->GetViewMatrix(pOut);
}

void CameraBehaviorEntity::GetWorldMatrix(Matrix* pOut)
{
    if (m_pCamera != nullptr)
        m_pCamera->GetWorldMatrix(pOut);
}

void CameraBehaviorEntity::SetWorldMatrix(Matrix* pMatrix)
{
    if (m_pCamera != nullptr)
        m_pCamera->SetWorldMatrix(pMatrix);
}

// Moves the camera with a player who is moved at once, keeping its place relative to him.
// Multiplying by the inverse of the old matrix gives the view in the player's own space, and the
// new matrix takes it back to the world. Without rotation, a player going from (10,0,0) to
// (100,0,0) takes a camera at (10,2,-5) through (0,2,-5) to (100,2,-5).
void CameraBehaviorEntity::WarpCamera(const Matrix& fromInvMatrix, const Matrix& toMatrix)
{
    // Gives the products a defined start when there is no camera to fill it in.
    Matrix m = Math::IdentityMatrix;
    GetWorldMatrix(&m);
    Math::Multiply(&m, m, fromInvMatrix);
    Math::Multiply(&m, m, toMatrix);
    SetWorldMatrix(&m);
    // The behaviour remembers views of its own; left at the old place, they would make a running
    // blend start from there.
    if (m_pCurrentBehavior != nullptr)
        m_pCurrentBehavior->WarpCamera(fromInvMatrix, toMatrix);
}

void CameraBehaviorEntity::UpdateEditorBehavior(const Vector& position, const Vector& look, const Vector& up)
{
    // Switches only on the first update, so a stream of positions does not switch the behaviour on
    // anew each time.
    if (m_CurrentBehaviorIndex != CameraType_Editor)
        SetCurrentBehavior(CameraType_Editor, 1, BlendType_None, 0.3f);
    Camera* pCamera = m_pCurrentBehavior != nullptr ? m_pCurrentBehavior->GetCamera() : nullptr;
    if (pCamera == nullptr)
        return;
    pCamera->SetPosition(position);
    pCamera->SetOrientation(look, up);
    pCamera->RenormalizeAxes();
}

// Makes at most one switch per call, as each branch returns after its own. During a cut nothing is
// read, so a change of the cheat takes effect once the cut camera is no longer current.
void CameraBehaviorEntity::GetInputs()
{
    if (m_CurrentBehaviorIndex == CameraType_Cut)
        return;
    bool flyCam = g_Cheats_EnableFlyCam;
    if (flyCam && m_CurrentBehaviorIndex != CameraType_Fly)
    {
        SetCurrentBehavior(CameraType_Fly, 1, BlendType_None, 0.3f);
        return;
    }
    // Turning the cheat off gives back the type that was left for the fly camera. If the previous
    // type is the fly camera too, it is simply chosen again on each call, and the keys below are
    // not reached until someone else switches.
    if (!flyCam && m_CurrentBehaviorIndex == CameraType_Fly)
    {
        SetCurrentBehavior(m_PreviousBehaviorIndex, 1, BlendType_None, 0.3f);
        return;
    }
    KeyMappings* pKeys = KeyMappings::Instance();
    KeyMap*      pLB = pKeys->FindKeyMapAction("MapKey_UI_LB");
    KeyMap*      pRB = pKeys->FindKeyMapAction("MapKey_UI_RB");
    KeyMap*      pCorrect = pKeys->FindKeyMapAction("FollowCamera3D_Correct");
    // Both shoulder keys must be held while the correct key goes down. Any of the three maps may
    // be missing, which turns the chord off.
    if (pLB != nullptr && pRB != nullptr && pCorrect != nullptr && pLB->IsKeyHeld(VIDevice_Any, 0) &&
        pRB->IsKeyHeld(VIDevice_Any, 0) && pCorrect->WasKeyPressed(VIDevice_Any, 0) &&
        !SceneManager::Instance()->IsUIPaused() && m_CurrentBehaviorIndex != CameraType_Follow3D)
        SetCurrentBehavior(CameraType_Follow3D, 1, BlendType_None, 0.3f);
}

void CameraBehaviorEntity::SwitchTuningEntity(CameraType type, EntityHandle* pTuningEntity)
{
    CameraBehavior* pBehavior = GetBehavior(type);
    if (pBehavior != nullptr)
        pBehavior->SwitchTuningEntity(pTuningEntity);
}

// Starts the one Perlin shake shared by the behaviours, so a switch in the middle of a shake
// carries it on. The fly and editor cameras do not have it in their lists and stay still.
void CameraBehaviorEntity::DoPerlinShake(const Vector& lookScale, const Vector& posScale, float speed, float time)
{
    if (m_pCameraModifiers[0] != nullptr)
        static_cast<PerlinCameraShake*>(m_pCameraModifiers[0])->Shake(lookScale, posScale, speed, time);
}

void CameraBehaviorEntity::DoScreenShake(const Vector& scale, const Vector& speed, float time)
{
    if (m_pCameraModifiers[1] == nullptr)
        return;
    // The far plane is read at the moment of the shake; a later change to it does not reach a
    // shake already started from here.
    float farDistance = m_pCamera != nullptr ? m_pCamera->GetFarClipPlane() : 0.0f;
    static_cast<ScreenCameraShake*>(m_pCameraModifiers[1])->Shake(scale, speed, farDistance, time);
}

// Tells the behaviours whether or not they are current, so a later switch already has its entity.
// The casts hold because CreateBehaviors puts exactly these classes in these slots. The fly, cut
// and editor cameras are not told.
void CameraBehaviorEntity::SetFocalEntity(EntityHandle* pFocalEntity)
{
    if (FollowCamera3D* pFollow = static_cast<FollowCamera3D*>(m_pCameraBehaviors[CameraType_Follow3D]))
        pFollow->SetModelEntity(pFocalEntity);
    if (RegionCamera* pRegion = static_cast<RegionCamera*>(m_pCameraBehaviors[CameraType_Region]))
        pRegion->SetModelEntity(pFocalEntity);
    if (CombatCamera* pCombat = static_cast<CombatCamera*>(m_pCameraBehaviors[CameraType_Combat]))
        pCombat->SetCharacterEntity(pFocalEntity);
    if (CombatCamera2* pCombat2 = static_cast<CombatCamera2*>(m_pCameraBehaviors[CameraType_Combat2]))
        pCombat2->SetCharacterEntity(pFocalEntity);
    if (AimingCamera* pAiming = static_cast<AimingCamera*>(m_pCameraBehaviors[CameraType_Aiming]))
        pAiming->SetModelEntity(pFocalEntity);
    if (ClimbCamera* pClimb = static_cast<ClimbCamera*>(m_pCameraBehaviors[CameraType_Climb]))
        pClimb->SetCharacterEntity(pFocalEntity);
}
