/*
 * Flies a free camera from a move control, a pointer and four held actions. Inputs change target
 * values for position, heading, pitch and field of view; filters ease the shown values towards
 * them, and Tick writes the result to the camera. SwitchOn takes the targets and filters over from
 * the camera's present placement, so flight starts where the view already is. A small text label
 * follows the pointer while a debug setting asks for it; Initialize makes it and UnInitialize
 * takes it away. Filter constants are cached beside the filters and refreshed when the tunings
 * change.
 */
#include "Engine/Cameras/FlyCamera.h"

#include "Engine/Cameras/Camera.h"
#include "Engine/Cameras/CameraMath.h"
#include "Engine/Core/Core.h"
#include "Engine/Data/Database.h"
#include "Engine/Data/IXMLReader.h"
#include "Engine/Data/Registry.h"
#include "Engine/Data/RegistryBool.h"
#include "Engine/Data/RegistryHandle.h"
#include "Engine/Data/ObjectUtil.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/EntityID.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Framework/Engine.h"
#include "Engine/Input/InputManager.h"
#include "Engine/Input/VIRingBufferItems.h"
#include "Engine/Input/KeyMap.h"
#include "Engine/Input/KeyMappings.h"
#include "Engine/Input/VIState.h"
#include "Engine/Math/Filters.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Render/MaterialAsset.h"
#include "Engine/Render/Renderer.h"
#include "Engine/UI/FontAsset.h"
#include "Engine/UI/UILabelEntity.h"

#include <math.h>
#include <string.h>

DEFINE_ENTITY_TYPE(FlyCameraTuningEntity, "FlyCameraTuningEntity", CameraTuningEntity,
                   "VX.Data.Level.FlyCameraTuningEntityData")

namespace
{
const float kFlyPi = 3.14159265f;

// Bends an input so that small movements are finer, and keeps its sign: -0.5 becomes -0.25 with a
// ramp of 2 and -0.125 with 3. The square needs the absolute value for that, the cube doesn't. Any
// ramp other than exactly 2 or 3 is linear.
float FlyRamp(float value, float ramp)
{
    if (ramp == 2.0f)
        return value * fabsf(value);
    if (ramp == 3.0f)
        return value * value * value;
    return value;
}

// An action may have no mapping, so callers test for null and treat it as not pressed.
KeyMap* FlyKey(const char* pName)
{
    return KeyMappings::Instance()->FindKeyMapAction(pName);
}

// The setting is a static inside the function so that it is created on first use, not during
// static initialisation. Initialize and UpdateReticle share this one object.
RegistryBool& FlyShowInfo()
{
    static RegistryBool s_ShowInfo("Debug", "ShowInfo", true);
    return s_ShowInfo;
}
} // namespace

// These values are in use as they stand whenever no fly camera tuning entity is current, because
// Tick then builds a description and reads it directly. Angles and field of view rates are in
// degrees, the filters' field of view in radians.
FlyCameraTuningEntityDesc::FlyCameraTuningEntityDesc()
    : m_InitialPosition(0.0f, 0.0f, 0.0f), m_InitialLook(0.0f, 0.0f, 0.0f), m_PanRamp(1.0f), m_LookRamp(1.0f),
      m_MinFOV(40.0f), m_MaxFOV(80.0f), m_FOVRate(20.0f), m_MaxPanSpeedXZ(200.0f), m_MaxPanSpeedY(200.0f),
      m_MinRotationFOV(60.0f), m_MinRotationRate(0.75f), m_MaxRotationFOV(60.0f), m_MaxRotationRate(4.63f),
      m_FOVFilter(0.01f), m_PanSpeedFilterXZ(0.2f), m_PanSpeedFilterY(0.15f), m_RotationFilter(0.01f),
      m_HandleTranslation(1), m_InvertLook(1)
{
}

// Runs the base class's reading first, then moves the reader to this type's tag and back again at
// the end. Without that tag the constructor's values stay.
int FlyCameraTuningEntityDesc::Populate(IXMLReader* pIXMLReader)
{
    int   result = CameraTuningEntityDesc::Populate(pIXMLReader);
    void* hRemembered = pIXMLReader->GetCurrentTag();
    void* hBase = hRemembered != nullptr ? ObjectUtil::GetBaseTag(pIXMLReader, FlyCameraTuningEntity::Type.Name) : nullptr;
    if (hBase != nullptr)
    {
        pIXMLReader->SetCurrentTag(hBase);
        const Vector zero(0.0f, 0.0f, 0.0f);
        ObjectUtil::GetVector(pIXMLReader, "InitialPosition", &m_InitialPosition, zero);
        ObjectUtil::GetVector(pIXMLReader, "InitialLook", &m_InitialLook, zero);
        // Pairs each key with its member, so one loop reads them. A new float tuning needs a row
        // here and a start value in the constructor.
        struct { const char* pKey; float* pValue; } floats[] = {
            {"PanRamp", &m_PanRamp}, {"LookRamp", &m_LookRamp}, {"MinFOV", &m_MinFOV}, {"MaxFOV", &m_MaxFOV},
            {"FOVRate", &m_FOVRate}, {"MaxPanSpeedXZ", &m_MaxPanSpeedXZ}, {"MaxPanSpeedY", &m_MaxPanSpeedY},
            {"MinRotationFOV", &m_MinRotationFOV}, {"MinRotationRate", &m_MinRotationRate},
            {"MaxRotationFOV", &m_MaxRotationFOV}, {"MaxRotationRate", &m_MaxRotationRate}, {"FOVFilter", &m_FOVFilter},
            {"PanSpeedFilterXZ", &m_PanSpeedFilterXZ}, {"PanSpeedFilterY", &m_PanSpeedFilterY},
            {"RotationFilter", &m_RotationFilter}};
        for (auto& f : floats)
            ObjectUtil::GetFloat(pIXMLReader, f.pKey, f.pValue, 0.0f);
        ObjectUtil::GetBOOL(pIXMLReader, "HandleTranslation", &m_HandleTranslation, 0);
        ObjectUtil::GetBOOL(pIXMLReader, "InvertLook", &m_InvertLook, 0);
    }
    pIXMLReader->SetCurrentTag(hRemembered);
    return result;
}

void FlyCameraTuningEntity::Initialize(const EntityDesc* pEntityDesc)
{
    CameraTuningEntity::Initialize(pEntityDesc);
    // A null description or one of another type gives null here, and the current tunings then stay
    // as they were.
    const FlyCameraTuningEntityDesc* pDesc = dynamic_cast<const FlyCameraTuningEntityDesc*>(pEntityDesc);
    if (pDesc != nullptr)
        m_CurrentTuningDesc = *pDesc;
}

// Makes a new description on each call and keeps no pointer to it, so its lifetime is in the
// caller's hands.
EntityDesc* FlyCameraTuningEntity::GetLoadingDesc()
{
    VXSetMemoryInfo(__FILE__, __LINE__);
    return new FlyCameraTuningEntityDesc;
}

// The target field of view starts at 90 degrees in radians and seeds its filter, so the two agree.
// The first tick clamps the target to the tuned range, which with the default limits brings it to
// 80.
FlyCamera::FlyCamera()
    : m_CurrentPosition(0.0f, 0.0f, 0.0f, 1.0f), m_CurrentTargetPosition(0.0f, 0.0f, 0.0f, 1.0f), m_Pitch(0.0f),
      m_Heading(0.0f), m_NewFOV(Math::DegreesToRadians(90.0f)), m_ZTranslation(0.0f), m_XTranslation(0.0f),
      m_HeadingValue(0.0f), m_PitchValue(0.0f), m_MoveUp(0), m_MoveDown(0), m_ZoomIn(0), m_ZoomOut(0),
      m_FOVFilterConstant(0.1f), m_PanSpeedFilterConstantXZ(0.1f), m_PanSpeedFilterConstantY(0.1f),
      m_RotationFilterConstant(0.1f), m_LastValidLook(0.0f, 0.0f, 0.0f), m_ShowInfo(1), m_pReticleLabel(nullptr)
{
    const float kNoClamp = 3.4028235e38f;
    VXSetMemoryInfo(__FILE__, __LINE__);
    m_pPitchFilter = new Filter(0.0f, 0.1f, kNoClamp);
    VXSetMemoryInfo(__FILE__, __LINE__);
    m_pHeadingFilter = new Filter(0.0f, 0.1f, kNoClamp);
    VXSetMemoryInfo(__FILE__, __LINE__);
    m_pFOVFilter = new Filter(m_NewFOV, 0.1f, kNoClamp);
    VXSetMemoryInfo(__FILE__, __LINE__);
    // Position has a constant per axis, so height can be eased differently from movement over the
    // ground.
    m_pPositionFilter = new VectorFilter(Vector(0.0f, 0.0f, 0.0f), Vector(0.1f, 0.1f, 0.1f),
                                         Vector(kNoClamp, kNoClamp, kNoClamp));
}

FlyCamera::~FlyCamera()
{
    delete m_pPitchFilter;
    delete m_pHeadingFilter;
    delete m_pFOVFilter;
    delete m_pPositionFilter;
}

// Sets the filters up, then makes the label if a font is named in the settings, there is a
// database and no label exists yet. A second call therefore doesn't add another one.
int FlyCamera::Initialize(Camera* pCamera)
{
    LoadCameraParameters();
    RegistryHandle* pFontSetting = Registry::Instance()->GetHandle("Debug\\Console", "Font", 0);
    const char*     pFontName = nullptr;
    // The type is checked first because the value is read as a string pointer. Otherwise the name
    // stays null and no label is made.
    if (pFontSetting != nullptr && pFontSetting->GetDataType() == RegistryHandle::DataType_String)
        pFontSetting->GetValue(&pFontName);
    m_ShowInfo = FlyShowInfo() ? 1 : 0;
    Database* pDB = Core::GetDatabase();
    if (m_pReticleLabel == nullptr && pFontName != nullptr && pDB != nullptr)
    {
        AllocationScope   scope("Engine");
        UILabelEntityDesc desc;
        desc.m_EntityID = EntityID::Create();
        // The description's own colour is clear black, which would draw nothing.
        desc.m_Color = Vector(1.0f, 1.0f, 1.0f, 1.0f);
        // The setting outlives the packages that hold its font, and the camera may be made before
        // the font's package is in: a font not there yet is no fault, and its handle binds once it is.
        desc.m_pFontHandle = pDB->GetAssetHandle(pFontName, FontAsset::Type.Id, 0);
        desc.m_pMaterialHandle = pDB->GetAssetHandle(pFontName, MaterialAsset::Type.Id, 0);
        strcpy(desc.m_Text, "o");
        VXSetMemoryInfo(__FILE__, __LINE__);
        UILabelEntity* pLabel = new UILabelEntity;
        pLabel->Initialize(&desc);
        // The camera keeps the handle, not the pointer, and asks it for the entity at each use.
        m_pReticleLabel = SceneAsset::AddEntity(pLabel);
        SceneManager::Instance()->AddEntity(m_pReticleLabel);
        // The label has to agree with m_ShowInfo from the start, because UpdateReticle acts only
        // when the setting differs from that flag.
        if (!m_ShowInfo)
            pLabel->Enable(0);
    }
    return CameraBehavior::Initialize(pCamera);
}

// Undoes Initialize in order: out of the running scene, uninitialised, out of the scene asset,
// then deleted. The handle is dropped in either case, so later calls don't reach a label that is
// gone or no longer the camera's.
void FlyCamera::UnInitialize()
{
    Entity* pLabel = m_pReticleLabel != nullptr ? m_pReticleLabel->GetEntity() : nullptr;
    // Refused while a frame is drawn: the label then stays with its scene, which deletes it.
    if (pLabel != nullptr && SceneManager::Instance()->RemoveEntity(m_pReticleLabel))
    {
        pLabel->UnInitialize();
        SceneAsset::RemoveEntity(pLabel);
        delete pLabel;
    }
    m_pReticleLabel = nullptr;
    CameraBehavior::UnInitialize();
}

// Shown or hidden within a tick of the setting's change.
void FlyCamera::UpdateReticle()
{
    Entity* pLabel = m_pReticleLabel != nullptr ? m_pReticleLabel->GetEntity() : nullptr;
    if (pLabel == nullptr)
        return;
    // Compares the setting with the state last applied, so Enable is called on a change and not on
    // every tick.
    const int showInfo = FlyShowInfo() ? 1 : 0;
    if (showInfo && !m_ShowInfo)
    {
        pLabel->Enable(1);
        m_ShowInfo = 1;
    }
    else if (!showInfo && m_ShowInfo)
    {
        pLabel->Enable(0);
        m_ShowInfo = 0;
    }
}

// Sets the cached constants and the filters together. CheckForFilterUpdates compares tunings with
// the cache, not with the filters, so the two must not drift apart.
void FlyCamera::LoadCameraParameters()
{
    m_FOVFilterConstant = 0.01f;
    m_PanSpeedFilterConstantXZ = 0.2f;
    m_PanSpeedFilterConstantY = 0.15f;
    m_RotationFilterConstant = 0.01f;
    m_pFOVFilter->SetTimeConstant(m_FOVFilterConstant);
    m_pPositionFilter->SetTimeConstant(Vector(m_PanSpeedFilterConstantXZ, m_PanSpeedFilterConstantY, m_PanSpeedFilterConstantXZ));
    m_pPitchFilter->SetTimeConstant(m_RotationFilterConstant);
    m_pHeadingFilter->SetTimeConstant(m_RotationFilterConstant);
    m_CurrentPosition = m_CurrentTargetPosition = Vector(0.0f, 0.0f, 0.0f, 1.0f);
    // These are the angles of a look straight along +z, with no pitch and no heading. SwitchOn
    // replaces them when there is a camera.
    m_Pitch = asinf(-0.0f);
    m_Heading = atan2f(0.0f, 1.0f);
}

// Position and angles come from the camera, and the filters are reset to the same values. Without
// the reset the view would glide in from wherever the filters last stood. The field of view isn't
// taken over and keeps its own target.
int FlyCamera::SwitchOn(int resetToDefault, CameraBlendType blendType, float blendRate)
{
    if (m_pCamera != nullptr)
    {
        Vector position, direction;
        m_pCamera->GetPosition(&position);
        m_pCamera->GetDirection(&direction);
        m_CurrentPosition = m_CurrentTargetPosition = CameraPoint(position);
        // Rounding can push a unit vector's y slightly past 1, for which asinf returns NaN, and a
        // NaN pitch would then stay in the filter.
        float y = direction.GetY() < -1.0f ? -1.0f : (direction.GetY() > 1.0f ? 1.0f : direction.GetY());
        // Positive pitch looks down and heading is measured from +z towards +x. A direction with y
        // = -0.5 gives a pitch of 30 degrees, and one along +x a heading of 90.
        m_Pitch = asinf(-y);
        m_Heading = atan2f(direction.GetX(), direction.GetZ());
        m_pPositionFilter->Reset(m_CurrentPosition, FILTER_KEEP_VALUE, FILTER_KEEP_VALUE);
        m_pPitchFilter->Reset(m_Pitch, FILTER_KEEP_VALUE, FILTER_KEEP_VALUE);
        m_pHeadingFilter->Reset(m_Heading, FILTER_KEEP_VALUE, FILTER_KEEP_VALUE);
    }
    return CameraBehavior::SwitchOn(resetToDefault, blendType, blendRate);
}

// Touches a filter only when its tuning differs from the cached value, and updates both together.
// The two horizontal axes share one constant, as do pitch and heading.
void FlyCamera::CheckForFilterUpdates(const FlyCameraTuningEntityDesc& t)
{
    if (t.m_FOVFilter != m_FOVFilterConstant)
        m_pFOVFilter->SetTimeConstant(m_FOVFilterConstant = t.m_FOVFilter);
    if (t.m_PanSpeedFilterXZ != m_PanSpeedFilterConstantXZ || t.m_PanSpeedFilterY != m_PanSpeedFilterConstantY)
    {
        m_PanSpeedFilterConstantXZ = t.m_PanSpeedFilterXZ;
        m_PanSpeedFilterConstantY = t.m_PanSpeedFilterY;
        m_pPositionFilter->SetTimeConstant(Vector(m_PanSpeedFilterConstantXZ, m_PanSpeedFilterConstantY, m_PanSpeedFilterConstantXZ));
    }
    if (t.m_RotationFilter != m_RotationFilterConstant)
    {
        m_RotationFilterConstant = t.m_RotationFilter;
        m_pPitchFilter->SetTimeConstant(m_RotationFilterConstant);
        m_pHeadingFilter->SetTimeConstant(m_RotationFilterConstant);
    }
}

// Stores values as if they had come from the controls. GetInputs overwrites them in the next tick
// unless inputs are ignored or no joystick is attached, so they last only in those cases.
void FlyCamera::SetInputs(float x, float z, float heading, float pitch)
{
    m_XTranslation = x;
    m_ZTranslation = z;
    m_HeadingValue = heading;
    m_PitchValue = pitch;
}

void FlyCamera::SetActions(int moveUp, int moveDown, int zoomIn, int zoomOut)
{
    m_MoveUp = moveUp;
    m_MoveDown = moveDown;
    m_ZoomIn = zoomIn;
    m_ZoomOut = zoomOut;
}

// Reads the move control, the pointer and the action keys, and leaves ramped values for Tick.
// Without the enabling key the look stays zero, so the view turns only while that key is held.
void FlyCamera::GetInputs(int invertLook, float lookRamp, float panRamp)
{
    // With no remote the inputs keep what they held.
    InputManager* pInput = Core::GetInputManager();
    if (m_IgnoreInputs || pInput == nullptr || pInput->GetNumAttachedDevices(VIDevice_Joystick) <= 0)
        return;
    KeyMap* pMove = FlyKey("FlyCamera_Move");
    float   x = pMove != nullptr ? pMove->GetAnalogValue(VIAxis_X, VIDevice_Any, 0) : 0.0f;
    float   y = pMove != nullptr ? pMove->GetAnalogValue(VIAxis_Y, VIDevice_Any, 0) : 0.0f;
    Vector  look(0.0f, 0.0f, 0.0f);
    KeyMap* pEnable = FlyKey("FlyCamera_EnableLook");
    KeyMap* pLook = FlyKey("FlyCamera_Look");
    Vector2RingBufferItem item;
    if (pEnable != nullptr && pEnable->IsKeyHeld(VIDevice_Any, 0) && pLook != nullptr &&
        pLook->GetPointerScreenPos(&item, 1, 1, VIDevice_Any, 0) >= 1)
    {
        Engine* pEngine = Core::GetEngine();
        // Only a sample stamped with the engine's current time counts as new. The label moves with
        // such samples and stays where it was for older ones.
        if (pEngine != nullptr && item.m_Timestamp == pEngine->GetTimestamp())
        {
            ShortRect back = {0, 0, 0, 0};
            Renderer* pRenderer = Core::GetRenderer();
            if (pRenderer != nullptr)
                pRenderer->GetBackBufferRect(&back);
            Entity* pLabel = m_pReticleLabel != nullptr ? m_pReticleLabel->GetEntity() : nullptr;
            if (pLabel != nullptr)
                static_cast<UILabelEntity*>(pLabel)->GetTextIcon()->SetPosition(
                    item.m_Value[0] * (float)(back.m_Right - back.m_Left), item.m_Value[1] * (float)(back.m_Bottom - back.m_Top));
            // Pointer coordinates with their middle at 0.5 become offsets from the middle: 0.75
            // gives 0.5 and 0.25 gives -0.5. The dead zone is then taken off, so that a pointer
            // held near the middle doesn't turn the view.
            float lx = 2.0f * (item.m_Value[0] - 0.5f), ly = 2.0f * (item.m_Value[1] - 0.5f);
            VIState::RemoveDeadZone(&lx, &ly, 0.35f);
            // The x part is negated here and Tick subtracts the heading value, so a pointer right
            // of the middle raises the heading.
            m_LastValidLook = Vector(-lx, ly, 0.0f);
            look = m_LastValidLook;
        }
        else
        {
            // An older sample keeps a fifth of the last look, its negative parts dropped.
            float lx = 0.2f * m_LastValidLook.GetX(), ly = 0.2f * m_LastValidLook.GetY();
            look = Vector(lx < 0.0001f ? 0.0f : lx, ly < 0.0001f ? 0.0f : ly, 0.0f);
        }
    }
    m_ZTranslation = FlyRamp(y, panRamp);
    m_XTranslation = FlyRamp(x, panRamp);
    m_HeadingValue = FlyRamp(look.GetX(), lookRamp);
    m_PitchValue = FlyRamp(invertLook ? look.GetY() : -look.GetY(), lookRamp);
    KeyMap* pKeys[4] = {FlyKey("FlyCamera_MoveUp"), FlyKey("FlyCamera_MoveDown"), FlyKey("FlyCamera_ZoomIn"),
                        FlyKey("FlyCamera_ZoomOut")};
    // The flags match the keys above by position, so the two lists have to keep the same order.
    int* pFlags[4] = {&m_MoveUp, &m_MoveDown, &m_ZoomIn, &m_ZoomOut};
    for (int i = 0; i < 4; ++i)
        *pFlags[i] = pKeys[i] != nullptr && pKeys[i]->IsKeyHeld(VIDevice_Any, 0);
}

// Picks the tunings, reads the inputs, moves the targets, filters them and writes the camera. The
// filter constants are brought up to date before the filters run, and even when there is no
// camera.
void FlyCamera::Tick(float deltaSeconds)
{
    FlyCameraTuningEntityDesc defaults;
    const FlyCameraTuningEntityDesc* pTunings = &defaults;
    Entity* pTuning = m_pCurrentTuning != nullptr ? m_pCurrentTuning->GetEntity() : nullptr;
    if (pTuning != nullptr && pTuning->IsTypeOf(FlyCameraTuningEntity::Type.Id))
        pTunings = static_cast<const FlyCameraTuningEntityDesc*>(static_cast<FlyCameraTuningEntity*>(pTuning)->GetCurrentTunings());
    CheckForFilterUpdates(*pTunings);
    if (m_pCamera == nullptr)
        return;
    // This is the view as the camera holds it before the update, so movement follows the picture
    // the user is steering by.
    Vector direction, up;
    m_pCamera->GetDirection(&direction);
    m_pCamera->GetUp(&up);
    UpdateReticle();
    GetInputs(pTunings->m_InvertLook, pTunings->m_LookRamp, pTunings->m_PanRamp);

    if (pTunings->m_HandleTranslation)
    {
        Vector side(0.0f, 0.0f, 0.0f), forward(0.0f, 0.0f, 0.0f), cross;
        Math::CrossProduct(&cross, up, direction);
        // Dropping y before normalising keeps movement level and at full speed however steeply the
        // camera looks. Height is changed by the up and down actions alone.
        cross.SetY(0.0f);
        CameraNormalize(&side, cross);
        // Looking straight down, forward is where the top of the picture points.
        Vector ahead = direction.GetX() == 0.0f && direction.GetZ() == 0.0f ? up : direction;
        ahead.SetY(0.0f);
        CameraNormalize(&forward, ahead);
        // With 200 units per second and a tick of 0.05 seconds, a full push moves the target by 10
        // units.
        float speed = deltaSeconds * pTunings->m_MaxPanSpeedXZ;
        m_CurrentTargetPosition = m_CurrentTargetPosition + forward * (m_ZTranslation * speed) + side * (m_XTranslation * speed);
    }
    float rate = pTunings->m_MinRotationRate;
    float span = pTunings->m_MaxRotationFOV - pTunings->m_MinRotationFOV;
    // Equal limits leave nothing to interpolate over and would divide by zero. The minimum rate
    // then applies, as with the default limits, where it is 0.75.
    if (span != 0.0f)
    {
        float f = (m_NewFOV - pTunings->m_MinRotationFOV) / span;
        f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
        rate = pTunings->m_MinRotationRate + f * (pTunings->m_MaxRotationRate - pTunings->m_MinRotationRate);
    }
    m_Heading -= deltaSeconds * m_HeadingValue * rate;
    m_Pitch += deltaSeconds * m_PitchValue * rate;
    // Up wins when both actions are held. This lies outside the translation switch above, so
    // height can be changed even when that is off.
    if (m_MoveUp)
        m_CurrentTargetPosition.SetY(m_CurrentTargetPosition.GetY() + deltaSeconds * pTunings->m_MaxPanSpeedY);
    else if (m_MoveDown)
        m_CurrentTargetPosition.SetY(m_CurrentTargetPosition.GetY() - deltaSeconds * pTunings->m_MaxPanSpeedY);

    // The filter gets the heading unwrapped, and only its output is brought into -pi to pi.
    // Wrapping m_Heading itself would make the filter swing the long way round at the seam. An
    // output of 3.5 becomes about -2.78.
    float heading = m_pHeadingFilter->Update(m_Heading, deltaSeconds);
    heading = fmodf(heading + kFlyPi, 2.0f * kFlyPi);
    // fmodf keeps the sign of its input, so a negative remainder needs a full turn added before pi
    // is taken off.
    heading = (heading < 0.0f ? heading + 2.0f * kFlyPi : heading) - kFlyPi;
    // A little under 90 degrees, about 89.8. At the vertical the look would be parallel to the
    // world's up and their cross product below would vanish.
    const float kPitchLimit = 0.499f * kFlyPi;
    // The target is limited as well as the filtered value. If it could run on past the limit, the
    // user would have to wind it back before the view moved again.
    m_Pitch = m_Pitch < -kPitchLimit ? -kPitchLimit : (m_Pitch > kPitchLimit ? kPitchLimit : m_Pitch);
    float pitch = m_pPitchFilter->Update(m_Pitch, deltaSeconds);
    pitch = pitch < -kPitchLimit ? -kPitchLimit : (pitch > kPitchLimit ? kPitchLimit : pitch);

    Vector look(0.0f, 0.0f, 1.0f), right(1.0f, 0.0f, 0.0f), newUp;
    // Pitch is applied while the look still lies along z, then heading turns the result about the
    // vertical. In the other order the pitch axis would no longer be at the camera's side.
    Math::Rotate(&look, look, Vector(1.0f, 0.0f, 0.0f), pitch);
    Math::Rotate(&look, look, Vector(0.0f, 1.0f, 0.0f), heading);
    CameraNormalize(&look, look);
    Vector cross;
    // Builds right from the world's up and the look, then up from look and right, which keeps the
    // camera free of roll. A look along +z gives right along +x and up along +y.
    Math::CrossProduct(&cross, Vector(0.0f, 1.0f, 0.0f), look);
    CameraNormalize(&right, cross);
    Math::CrossProduct(&newUp, look, right);

    // The target moves at once with the inputs and the shown position eases after it. The target
    // is never set back from the filtered value, so no movement is lost.
    m_CurrentPosition = CameraPoint(m_pPositionFilter->Update(m_CurrentTargetPosition, deltaSeconds));
    float minFOV = Math::DegreesToRadians(pTunings->m_MinFOV), maxFOV = Math::DegreesToRadians(pTunings->m_MaxFOV);
    float fovRate = Math::DegreesToRadians(pTunings->m_FOVRate);
    // Zooming in narrows the view and wins when both actions are held. At 20 degrees per second,
    // half a second changes the target by 10 degrees.
    if (m_ZoomIn)
        m_NewFOV -= fovRate * deltaSeconds;
    else if (m_ZoomOut)
        m_NewFOV += fovRate * deltaSeconds;
    // Limiting the target before it is filtered lets the view ease up to the limit instead of
    // stopping hard, and a zoom the other way responds at once.
    m_NewFOV = m_NewFOV < minFOV ? minFOV : (m_NewFOV > maxFOV ? maxFOV : m_NewFOV);
    float fov = m_pFOVFilter->Update(m_NewFOV, deltaSeconds);

    m_pCamera->SetPosition(m_CurrentPosition);
    m_pCamera->SetOrientation(look, newUp);
    m_pCamera->SetFOV(fov);
    CameraBehavior::Tick(deltaSeconds);
}
