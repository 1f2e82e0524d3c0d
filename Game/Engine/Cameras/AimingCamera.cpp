/*
 * Runs a camera that sits at an offset from a model, turns with the pointer within limits and
 * zooms by key. SwitchOn captures the base frame and the entry circle; Tick then takes in tuning
 * changes, reads input, integrates heading and pitch, smooths and limits them, and sets position,
 * orientation and field of view. Angles are relative to m_BaseMatrix, which Reset captures and
 * Tick does not refresh. The wanted position is corrected by a ray cast before it is smoothed.
 * Without a tuning entity of the right type, Tick works from built-in defaults.
 */
#include "Engine/Cameras/AimingCamera.h"

#include "Engine/Cameras/Camera.h"
#include "Engine/Cameras/CameraMath.h"
#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Data/IXMLReader.h"
#include "Engine/Data/ObjectUtil.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Framework/Engine.h"
#include "Engine/Input/InputManager.h"
#include "Engine/Input/KeyMap.h"
#include "Engine/Input/KeyMappings.h"
#include "Engine/Input/VIRingBufferItems.h"
#include "Engine/Input/VIState.h"
#include "Engine/Math/Filters.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Physics/CollisionLayer.h"

#include <math.h>

DEFINE_ENTITY_TYPE(AimingCameraTuningEntity, "AimingCameraTuningEntity", CameraTuningEntity,
                   "VX.Data.Level.AimingCameraTuningEntityData")

namespace
{
// Largest finite float, given to the filters as their third argument.
const float kAimNoClamp = 3.4028235e38f;

// Many of these numbers also stand as literals in the constructor, LoadCameraParameters, SwitchOn
// and GetInputs, so a changed default has to be changed there too.
AimingCameraTuningEntityDesc MakeAimingDefaults()
{
    AimingCameraTuningEntityDesc d;
    d.m_ModelOffset = Vector(0.0f, 6.5f, -20.0f);
    d.m_MinFOV = 50.0f, d.m_MaxFOV = 70.0f, d.m_FOVRate = 20.0f;
    d.m_MinRotationFOV = 60.0f, d.m_MinRotationRate = 3.0f, d.m_MaxRotationFOV = 60.0f, d.m_MaxRotationRate = 6.0f;
    d.m_LookRamp = 2.0f;
    d.m_FOVFilter = 0.01f, d.m_PanSpeedFilterXZ = 0.2f, d.m_PanSpeedFilterY = 0.15f, d.m_RotationFilter = 0.01f;
    // Angle limits are fractions of pi: 0.4 allows 72 degrees of yaw to each side, 0.1 allows 18
    // degrees of pitch.
    d.m_YawLimit = 0.4f, d.m_PitchLimitUp = 0.1f, d.m_PitchLimitDown = -0.1f;
    d.m_DeadZone = 0.6f;
    d.m_MinEntryRadius = 0.15f, d.m_MaxEntryRadius = 0.45f;
    d.m_InvertLook = 1;
    d.m_LimitsMatchFloorCeiling = 0;
    d.m_PitchCeiling = 0.1f, d.m_PitchFloor = -0.1f;
    return d;
}
const AimingCameraTuningEntityDesc s_AimingDefaults = MakeAimingDefaults();

// Makes small deflections turn more slowly while keeping their sign: -0.5 becomes -0.25 with ramp
// 2 and -0.125 with ramp 3. The ramp is compared exactly, so any other value, 2.5 included, leaves
// the input linear.
float AimRamp(float value, float ramp)
{
    if (ramp == 2.0f)
        return value * fabsf(value);
    if (ramp == 3.0f)
        return value * value * value;
    return value;
}

float AimClamp(float v, float lo, float hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// Looks the action up by name on each call, so no KeyMap pointer is kept between frames. Callers
// test the result for null.
KeyMap* AimKey(const char* pName)
{
    return KeyMappings::Instance()->FindKeyMapAction(pName);
}

// The newest pointer sample of the look action; 0 without one.
int AimPointer(Vector2RingBufferItem* pItem)
{
    KeyMap* pLook = AimKey("AimingCamera_Look");
    return pLook != nullptr && pLook->GetPointerScreenPos(pItem, 1, 1, VIDevice_Any, 0) >= 1;
}
} // namespace

AimingCameraTuningEntityDesc::AimingCameraTuningEntityDesc()
    : m_ModelOffset(0.0f, 0.0f, 0.0f), m_MinFOV(0.0f), m_MaxFOV(0.0f), m_FOVRate(0.0f), m_MinRotationFOV(0.0f),
      m_MinRotationRate(0.0f), m_MaxRotationFOV(0.0f), m_MaxRotationRate(0.0f), m_LookRamp(0.0f), m_FOVFilter(0.0f),
      m_PanSpeedFilterXZ(0.0f), m_PanSpeedFilterY(0.0f), m_RotationFilter(0.0f), m_YawLimit(0.0f), m_PitchLimitUp(0.0f),
      m_PitchLimitDown(0.0f), m_DeadZone(0.0f), m_MinEntryRadius(0.0f), m_MaxEntryRadius(0.0f), m_InvertLook(0),
      m_LimitsMatchFloorCeiling(0), m_PitchCeiling(0.0f), m_PitchFloor(0.0f)
{
}

// Lets the base class read its fields, then moves the reader to the tag of this type. Without that
// tag the fields here keep the values they had. The result is the base class's alone.
int AimingCameraTuningEntityDesc::Populate(IXMLReader* pIXMLReader)
{
    int   result = CameraTuningEntityDesc::Populate(pIXMLReader);
    void* hRemembered = pIXMLReader->GetCurrentTag();
    void* hBase = hRemembered != nullptr ? ObjectUtil::GetBaseTag(pIXMLReader, AimingCameraTuningEntity::Type.Name) : nullptr;
    if (hBase != nullptr)
    {
        pIXMLReader->SetCurrentTag(hBase);
        ObjectUtil::GetVector(pIXMLReader, "ModelOffset", &m_ModelOffset, Vector(0.0f, 0.0f, 0.0f));
        // Pairs each key with the member it fills, so one loop reads them all; a new float setting
        // needs a row here.
        struct Key { const char* pName; float* pValue; };
        const Key kKeys[] = {{"MinFOV", &m_MinFOV},
                             {"MaxFOV", &m_MaxFOV},
                             {"FOVRate", &m_FOVRate},
                             {"MinRotationFOV", &m_MinRotationFOV},
                             {"MinRotationRate", &m_MinRotationRate},
                             {"MaxRotationFOV", &m_MaxRotationFOV},
                             {"MaxRotationRate", &m_MaxRotationRate},
                             {"LookRamp", &m_LookRamp},
                             {"FOVFilter", &m_FOVFilter},
                             {"PanSpeedFilterXZ", &m_PanSpeedFilterXZ},
                             {"PanSpeedFilterY", &m_PanSpeedFilterY},
                             {"RotationFilter", &m_RotationFilter},
                             {"YawLimit", &m_YawLimit},
                             {"PitchLimitUp", &m_PitchLimitUp},
                             {"PitchLimitDown", &m_PitchLimitDown},
                             {"DeadZone", &m_DeadZone},
                             {"MinEntryRadius", &m_MinEntryRadius},
                             {"MaxEntryRadius", &m_MaxEntryRadius}};
        for (const Key& key : kKeys)
            ObjectUtil::GetFloat(pIXMLReader, key.pName, key.pValue, 0.0f);
        ObjectUtil::GetBOOL(pIXMLReader, "InvertLook", &m_InvertLook, 0);
        ObjectUtil::GetBOOL(pIXMLReader, "LimitsMatchFloorCeiling", &m_LimitsMatchFloorCeiling, 0);
        ObjectUtil::GetFloat(pIXMLReader, "PitchCeiling", &m_PitchCeiling, 0.0f);
        ObjectUtil::GetFloat(pIXMLReader, "PitchFloor", &m_PitchFloor, 0.0f);
    }
    // Runs whether or not the tag was found, so the caller finds the reader where it left it.
    pIXMLReader->SetCurrentTag(hRemembered);
    return result;
}

// The camera owns the five filters and deletes them in its destructor. They start with a constant
// of 0.1; LoadCameraParameters gives the ones used by Tick their working values. The field of view
// is 90 degrees until then.
AimingCamera::AimingCamera()
    : m_CurrentPosition(0.0f, 0.0f, 0.0f), m_CurrentTargetPosition(0.0f, 0.0f, 0.0f), m_Pitch(0.0f), m_Heading(0.0f),
      m_KeepAboveGround(0), m_ClearedDeadZone(0), m_EntryCircleCenterX(0.0f), m_EntryCircleCenterY(0.0f),
      m_EntryCircleRadius(0.0f), m_pEntityHandle(nullptr), m_NewFOV(Math::DegreesToRadians(90.0f)), m_HeadingValue(0.0f),
      m_PitchValue(0.0f), m_ZoomIn(0), m_ZoomOut(0), m_FOVFilterConstant(0.01f), m_PanSpeedFilterConstantXZ(0.2f),
      m_PanSpeedFilterConstantY(0.15f), m_RotationFilterConstant(0.01f), m_YawLimit(0.4f), m_PitchLimitUp(0.1f),
      m_PitchLimitDown(-0.1f), m_PitchCeiling(0.1f), m_PitchFloor(-0.1f), m_LastValidLookX(0.0f), m_LastValidLookY(0.0f)
{
    m_BaseMatrix = Math::IdentityMatrix;
    VXSetMemoryInfo(__FILE__, __LINE__);
    m_pPositionFilter = new VectorFilter(m_CurrentPosition, 0.1f, kAimNoClamp);
    VXSetMemoryInfo(__FILE__, __LINE__);
    m_pTargetLookAheadFilter = new VectorFilter(m_CurrentPosition, 0.1f, kAimNoClamp);
    VXSetMemoryInfo(__FILE__, __LINE__);
    m_pPitchFilter = new Filter(m_Pitch, 0.1f, kAimNoClamp);
    VXSetMemoryInfo(__FILE__, __LINE__);
    m_pHeadingFilter = new Filter(m_Heading, 0.1f, kAimNoClamp);
    VXSetMemoryInfo(__FILE__, __LINE__);
    m_pFOVFilter = new Filter(m_NewFOV, 0.1f, kAimNoClamp);
}

AimingCamera::~AimingCamera()
{
    delete m_pPositionFilter;
    delete m_pTargetLookAheadFilter;
    delete m_pPitchFilter;
    delete m_pHeadingFilter;
    delete m_pFOVFilter;
}

int AimingCamera::Initialize(Camera* pCamera)
{
    // Can run before the base class receives the camera, since it touches only members and
    // filters.
    LoadCameraParameters();
    return CameraBehavior::Initialize(pCamera);
}

void AimingCamera::UnInitialize()
{
    CameraBehavior::UnInitialize();
}

// Checks the type before the cast and falls back to s_AimingDefaults, so callers need no null
// test.
const AimingCameraTuningEntityDesc& AimingCamera::GetTunings() const
{
    Entity* pTuning = m_pCurrentTuning != nullptr ? m_pCurrentTuning->GetEntity() : nullptr;
    if (pTuning != nullptr && pTuning->IsTypeOf(AimingCameraTuningEntity::Type.Id))
        return *static_cast<const AimingCameraTuningEntityDesc*>(static_cast<AimingCameraTuningEntity*>(pTuning)->GetCurrentTunings());
    return s_AimingDefaults;
}

// Sets the built-in values, not those of a tuning entity; CheckForFilterUpdates brings those in on
// the next Tick.
void AimingCamera::LoadCameraParameters()
{
    m_FOVFilterConstant = 0.01f;
    m_PanSpeedFilterConstantXZ = 0.2f;
    m_PanSpeedFilterConstantY = 0.15f;
    m_RotationFilterConstant = 0.01f;
    m_YawLimit = 0.4f, m_PitchLimitUp = 0.1f, m_PitchLimitDown = -0.1f, m_PitchCeiling = 0.1f, m_PitchFloor = -0.1f;
    // The middle of the default 50 to 70 degree range: 60 degrees, about 1.047 radians.
    m_NewFOV = Math::DegreesToRadians(50.0f + 0.5f * (70.0f - 50.0f));
    // X and Z share one constant while Y has its own, so height can be smoothed differently from
    // movement in the plane.
    m_pPositionFilter->SetTimeConstant(Vector(m_PanSpeedFilterConstantXZ, m_PanSpeedFilterConstantY, m_PanSpeedFilterConstantXZ));
    m_pFOVFilter->SetTimeConstant(m_FOVFilterConstant);
    m_pHeadingFilter->SetTimeConstant(m_RotationFilterConstant);
    m_pPitchFilter->SetTimeConstant(m_RotationFilterConstant);
}

// Lets tuning changes take effect while the camera runs. Without a matching entity the cached
// values stay as they are.
void AimingCamera::CheckForFilterUpdates()
{
    Entity* pTuning = m_pCurrentTuning != nullptr ? m_pCurrentTuning->GetEntity() : nullptr;
    if (pTuning == nullptr || !pTuning->IsTypeOf(AimingCameraTuningEntity::Type.Id))
        return;
    const AimingCameraTuningEntityDesc& t = GetTunings();
    // A time constant is passed on only when it differs from the cached copy, here and in the two
    // tests below.
    if (t.m_FOVFilter != m_FOVFilterConstant)
    {
        m_FOVFilterConstant = t.m_FOVFilter;
        m_pFOVFilter->SetTimeConstant(m_FOVFilterConstant);
    }
    if (t.m_PanSpeedFilterXZ != m_PanSpeedFilterConstantXZ || t.m_PanSpeedFilterY != m_PanSpeedFilterConstantY)
    {
        m_PanSpeedFilterConstantXZ = t.m_PanSpeedFilterXZ;
        m_PanSpeedFilterConstantY = t.m_PanSpeedFilterY;
        m_pPositionFilter->SetTimeConstant(
            Vector(m_PanSpeedFilterConstantXZ, m_PanSpeedFilterConstantY, m_PanSpeedFilterConstantXZ));
    }
    if (t.m_RotationFilter != m_RotationFilterConstant)
    {
        m_RotationFilterConstant = t.m_RotationFilter;
        m_pHeadingFilter->SetTimeConstant(m_RotationFilterConstant);
        m_pPitchFilter->SetTimeConstant(m_RotationFilterConstant);
    }
    // Tick reads the limits straight from these members, so copying them is enough.
    m_YawLimit = t.m_YawLimit, m_PitchLimitUp = t.m_PitchLimitUp, m_PitchLimitDown = t.m_PitchLimitDown;
    m_PitchCeiling = t.m_PitchCeiling, m_PitchFloor = t.m_PitchFloor;
}

int AimingCamera::SwitchOn(int resetToDefault, CameraBlendType blendType, float blendRate)
{
    Reset();
    // Holds turning back until the pointer has left the entry circle once, so the view does not
    // swing off merely because of where the pointer was at switch-on.
    m_ClearedDeadZone = 0;
    float   minRadius = 0.15f, maxRadius = 0.45f;
    Entity* pTuning = m_pCurrentTuning != nullptr ? m_pCurrentTuning->GetEntity() : nullptr;
    if (pTuning != nullptr)
    {
        VX_ASSERT(AimingCameraTuningEntity::Type.Id == pTuning->GetEntityType(), "Invalid tuning type given to AimingCamera");
        if (pTuning->IsTypeOf(AimingCameraTuningEntity::Type.Id))
            minRadius = GetTunings().m_MinEntryRadius, maxRadius = GetTunings().m_MaxEntryRadius;
    }
    Vector2RingBufferItem item;
    float                 x = 0.0f, y = 0.0f;
    if (AimPointer(&item))
        x = item.m_Value[0], y = item.m_Value[1];
    m_EntryCircleCenterX = x, m_EntryCircleCenterY = y;
    // Distance from the screen centre by the larger axis, 0 at the centre and 1 at an edge. With
    // the default radii a pointer at (0.75, 0.5) gives d = 0.5 and a radius of 0.15 + 0.3 * 0.5 =
    // 0.30. Without a sample x and y stay 0, so d is 1 and the radius is the full 0.45.
    float dx = fabsf(2.0f * (x - 0.5f)), dy = fabsf(2.0f * (y - 0.5f));
    float d = dx > dy ? dx : dy;
    m_EntryCircleRadius = minRadius + (maxRadius - minRadius) * d;
    return CameraBehavior::SwitchOn(resetToDefault, blendType, blendRate);
}

// Takes the model's world matrix as the new base frame, or the camera's when there is no model,
// and restarts heading and pitch from 0 relative to it.
void AimingCamera::Reset()
{
    Entity* pModel = m_pEntityHandle != nullptr ? m_pEntityHandle->GetEntity() : nullptr;
    if (pModel != nullptr)
        pModel->GetWorldMatrix(&m_BaseMatrix);
    else if (m_pCamera != nullptr)
        m_pCamera->GetWorldMatrix(&m_BaseMatrix);
    if (m_pCamera != nullptr)
        m_pCamera->GetPosition(&m_CurrentPosition);
    m_Pitch = m_Heading = 0.0f;
    // The filters restart with the angles; otherwise they would go on easing from values that
    // belong to the old frame.
    m_pPitchFilter->Reset(0.0f, m_RotationFilterConstant, kAimNoClamp);
    m_pHeadingFilter->Reset(0.0f, m_RotationFilterConstant, kAimNoClamp);
    m_pPositionFilter->Reset(m_CurrentPosition, m_PanSpeedFilterConstantXZ, kAimNoClamp);
    // Reset takes a single constant for the three axes, so the separate Y constant has to be set
    // again after it.
    m_pPositionFilter->SetTimeConstant(Vector(m_PanSpeedFilterConstantXZ, m_PanSpeedFilterConstantY, m_PanSpeedFilterConstantXZ));
    m_HeadingValue = m_PitchValue = 0.0f;
    if (m_pCamera == nullptr)
        return;
    // The camera's direction levelled in the base frame.
    Vector direction, up;
    m_pCamera->GetDirection(&direction);
    m_pCamera->GetWorldMatrix().GetUp(&up);
    Matrix inverse;
    // The direction is turned into the base frame, loses its height there and is turned back, so
    // it is level relative to the base even when the base itself is tilted.
    Math::Inverse(&inverse, m_BaseMatrix);
    Vector local;
    Math::Rotate(&local, direction, inverse);
    local.SetY(0.0f);
    Vector levelled;
    // Stands in when the camera looks along the base's up axis and nothing is left after
    // levelling.
    m_BaseMatrix.GetLook(&levelled);
    if (CameraNormalize(&local, local))
        Math::Rotate(&levelled, local, m_BaseMatrix);
    CameraNormalize(&levelled, levelled);
    CalculateTargetPosition(levelled, up);
    m_CurrentPosition = m_CurrentTargetPosition;
    // Restarts the filter at the computed target instead of the camera's former position.
    m_pPositionFilter->Reset(m_CurrentPosition, m_PanSpeedFilterConstantXZ, kAimNoClamp);
    m_pPositionFilter->SetTimeConstant(Vector(m_PanSpeedFilterConstantXZ, m_PanSpeedFilterConstantY, m_PanSpeedFilterConstantXZ));
}

void AimingCamera::GetInputs(int invertLook, float lookRamp)
{
    InputManager* pInput = Core::GetInputManager();
    if (pInput == nullptr || pInput->GetNumAttachedDevices(VIDevice_Joystick) <= 0)
        return;
    Entity* pTuning = m_pCurrentTuning != nullptr ? m_pCurrentTuning->GetEntity() : nullptr;
    float   deadZone = pTuning != nullptr && pTuning->IsTypeOf(AimingCameraTuningEntity::Type.Id) ? GetTunings().m_DeadZone : 0.6f;
    Vector2RingBufferItem item;
    // These stay 0 when there is no pointer sample, which stops the turning.
    float                 x = 0.0f, y = 0.0f;
    if (AimPointer(&item))
    {
        float cx = item.m_Value[0] - m_EntryCircleCenterX, cy = item.m_Value[1] - m_EntryCircleCenterY;
        // Once set, this stays until the next SwitchOn, so the pointer may return into the circle
        // and still steer.
        if (sqrtf(cx * cx + cy * cy) > m_EntryCircleRadius)
            m_ClearedDeadZone = 1;
        Engine* pEngine = Core::GetEngine();
        // Only a sample stamped with the engine's current time counts as fresh; an older one takes
        // the other branch, as do ignored inputs and an entry circle not yet left.
        if (!m_IgnoreInputs && m_ClearedDeadZone && pEngine != nullptr && item.m_Timestamp == pEngine->GetTimestamp())
        {
            // Maps screen positions from 0..1 to -1..1, so 0.75 becomes 0.5. x is then negated,
            // and because Tick subtracts the heading input, the two signs cancel.
            x = 2.0f * (item.m_Value[0] - 0.5f), y = 2.0f * (item.m_Value[1] - 0.5f);
            VIState::RemoveDeadZone(&x, &y, deadZone);
            x = -x;
            m_LastValidLookX = x, m_LastValidLookY = y;
        }
        else
        {
            // A stale or held-back sample keeps a fifth of the last look, its negative parts dropped.
            x = 0.2f * m_LastValidLookX, y = 0.2f * m_LastValidLookY;
            // The stored look is not overwritten, so the result does not shrink further from frame
            // to frame: 0.5 keeps giving 0.1, while -0.5 gives -0.1 and ends as 0.
            x = x < 0.0001f ? 0.0f : x;
            y = y < 0.0001f ? 0.0f : y;
        }
    }
    m_HeadingValue = AimRamp(x, lookRamp);
    m_PitchValue = AimRamp(invertLook ? y : -y, lookRamp);
    KeyMap* pIn = AimKey("AimingCamera_ZoomIn");
    KeyMap* pOut = AimKey("AimingCamera_ZoomOut");
    m_ZoomIn = pIn != nullptr && pIn->IsKeyHeld(VIDevice_Any, 0);
    m_ZoomOut = pOut != nullptr && pOut->IsKeyHeld(VIDevice_Any, 0);
}

// Builds world look and up vectors from angles in the base frame. Pitch must come before heading:
// in the other order, a pitch at a heading of 90 degrees would turn the look vector about itself
// and change nothing.
void AimingCamera::TurnedAxes(float pitch, float heading, Vector* pLook, Vector* pUp) const
{
    Vector z(0.0f, 0.0f, 1.0f, 0.0f), pitched, turned, look;
    Math::Rotate(&pitched, z, Vector(1.0f, 0.0f, 0.0f, 0.0f), pitch);
    Math::Rotate(&turned, pitched, Vector(0.0f, 1.0f, 0.0f, 0.0f), heading);
    Math::Rotate(&look, turned, m_BaseMatrix);
    CameraNormalize(&look, look);
    Vector baseUp, baseLook;
    m_BaseMatrix.GetUp(&baseUp);
    CameraNormalize(&baseUp, baseUp);
    // Within about 8 degrees of the up axis the cross product below becomes too short for a steady
    // right vector, so the base look is used instead.
    if (fabsf(Math::DotProduct(baseUp, look)) > 0.99f)
    {
        m_BaseMatrix.GetLook(&baseLook);
        CameraNormalize(&look, baseLook);
    }
    Vector cross, right(1.0f, 0.0f, 0.0f, 0.0f), up;
    // right comes from baseUp and look, and up from look and right, so up is perpendicular to look
    // and leans with it instead of staying on baseUp.
    Math::CrossProduct(&cross, baseUp, look);
    CameraNormalize(&right, cross);
    Math::CrossProduct(&up, look, right);
    // A W of 0 marks directions, which a translation must not move.
    look.SetW(0.0f), up.SetW(0.0f);
    *pLook = look;
    *pUp = up;
}

void AimingCamera::Tick(float deltaSeconds)
{
    CheckForFilterUpdates();
    Entity* pModel = m_pEntityHandle != nullptr ? m_pEntityHandle->GetEntity() : nullptr;
    // Without a model or a camera there is nothing to place, so only the base class runs.
    if (pModel == nullptr || m_pCamera == nullptr)
    {
        CameraBehavior::Tick(deltaSeconds);
        return;
    }
    const AimingCameraTuningEntityDesc& t = GetTunings();
    const float minFOV = Math::DegreesToRadians(t.m_MinFOV), maxFOV = Math::DegreesToRadians(t.m_MaxFOV);
    const float fovRate = Math::DegreesToRadians(t.m_FOVRate);
    GetInputs(t.m_InvertLook, t.m_LookRamp);

    float rate = t.m_MinRotationRate;
    // Equal bounds would divide by zero. The defaults are equal, 60 and 60, so the rate then stays
    // at the minimum of 3.
    if (t.m_MaxRotationFOV != t.m_MinRotationFOV)
    {
        float f = (m_NewFOV - t.m_MinRotationFOV) / (t.m_MaxRotationFOV - t.m_MinRotationFOV);
        rate = t.m_MinRotationRate + (t.m_MaxRotationRate - t.m_MinRotationRate) * AimClamp(f, 0.0f, 1.0f);
    }
    // The raw angles are integrated and the filters follow them. The rate is in radians per second
    // at full input: 3 over a sixtieth of a second turns 0.05 radians.
    m_Heading -= deltaSeconds * m_HeadingValue * rate;
    m_Pitch += deltaSeconds * m_PitchValue * rate;
    float heading = Math::WrapAngle(m_pHeadingFilter->Update(m_Heading, deltaSeconds));
    float pitch = m_pPitchFilter->Update(m_Pitch, deltaSeconds);
    const float pi = Math::PI;
    // The limit is tested on the smoothed heading and written back to m_Heading, so input held
    // against the stop does not pile up and have to be unwound before the view turns back.
    if (heading <= -pi * m_YawLimit)
        heading = m_Heading = -pi * m_YawLimit;
    else if (heading >= pi * m_YawLimit)
        heading = m_Heading = pi * m_YawLimit;
    // One input yields two pitches: floor and ceiling bound the one that places the camera, the up
    // and down limits the one that aims it. With a ceiling of 0.1 and an up limit of 0.2, the
    // position stops at 18 degrees while the view tilts on to 36.
    float posPitch = AimClamp(pitch, pi * m_PitchFloor, pi * m_PitchCeiling);
    float clamped = AimClamp(pitch, pi * m_PitchLimitDown, pi * m_PitchLimitUp);
    // Only the view limits are written back; reaching the floor or ceiling leaves m_Pitch free to
    // go on.
    if (clamped != pitch)
        m_Pitch = clamped;
    pitch = clamped;

    Vector look, up;
    // This first pair of axes serves the position only. The second call replaces it for the
    // orientation, so CalculateTargetPosition has to run in between.
    TurnedAxes(Math::WrapAngle(posPitch), heading, &look, &up);
    CalculateTargetPosition(look, up);
    // Smooths the target after its collision correction, so a jump caused by a hit is eased as
    // well.
    m_CurrentPosition = CameraPoint(m_pPositionFilter->Update(m_CurrentTargetPosition, deltaSeconds));
    TurnedAxes(Math::WrapAngle(pitch), heading, &look, &up);

    // With both keys held the two changes cancel. The default rate of 20 degrees per second
    // crosses the range from 50 to 70 in one second.
    if (m_ZoomIn)
        m_NewFOV -= fovRate * deltaSeconds;
    if (m_ZoomOut)
        m_NewFOV += fovRate * deltaSeconds;
    // Clamps the goal before the filter, so a key held at the end of the range builds up no excess
    // and reversing takes effect from the limit.
    m_NewFOV = AimClamp(m_NewFOV, minFOV, maxFOV);
    float fov = m_pFOVFilter->Update(m_NewFOV, deltaSeconds);

    m_pCamera->SetPosition(m_CurrentPosition);
    m_pCamera->SetOrientation(look, up);
    m_pCamera->SetFOV(fov);
    CameraBehavior::Tick(deltaSeconds);
}

// Returns 1 when a hit moved the target, else 0. Reset and Tick ignore the result and use
// m_CurrentTargetPosition, which stays unchanged when there is no model.
int AimingCamera::CalculateTargetPosition(const Vector& newLookVector, const Vector& newUpVector)
{
    Entity* pModel = m_pEntityHandle != nullptr ? m_pEntityHandle->GetEntity() : nullptr;
    if (pModel == nullptr)
        return 0;
    // The offset is applied in the turned frame, so the camera orbits the base point: the default
    // (0, 6.5, -20) lies 20 units behind it along the look and 6.5 along up.
    Vector offset = GetTunings().m_ModelOffset;
    Vector base;
    m_BaseMatrix.GetTranslation(&base);
    Matrix frame = Math::IdentityMatrix;
    frame.SetOrientation(newLookVector, newUpVector);
    frame.SetTranslation(CameraPoint(base));
    Math::Transform(&m_CurrentTargetPosition, CameraPoint(offset), frame);
    Vector hit;
    // The ray starts at the base point, so a hit means that something stands between it and the
    // wanted position.
    if (!HasCollision(&hit, base, m_CurrentTargetPosition))
        return 0;
    m_CurrentTargetPosition = CameraPoint(hit);
    return 1;
}

// Writes pHitAt only when it returns 1, so callers must test the result first.
int AimingCamera::HasCollision(Vector* pHitAt, const Vector& startPoint, const Vector& endPoint)
{
    Vector direction;
    float  length = Math::Magnitude(endPoint - startPoint);
    // Two equal points give no direction to cast along, which counts as no hit.
    if (!CameraNormalize(&direction, endPoint - startPoint))
        return 0;
    direction.SetW(0.0f);
    Vector        hitPoint, normal;
    EntityHandle* pHit = nullptr;
    float result = SceneManager::Instance()->CastRay(CollisionLayer_UserRaycast, CameraPoint(startPoint), direction, &hitPoint,
                                                     &normal, length, &pHit, "CameraOnly, EnvironmentFixed");
    // Results from the miss distance up mean nothing was hit. A hit point is moved off the surface
    // by 4 times the normal, so the camera does not sit in it: a hit at z = -12 with normal (0, 0,
    // 1) gives z = -8.
    if (result >= SceneManager::RAYCAST_MISS_DISTANCE)
        return 0;
    *pHitAt = CameraPoint(hitPoint + normal * 4.0f);
    return 1;
}
