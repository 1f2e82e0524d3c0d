/*
 * Places the camera outside an object that a character climbs and aims it at the character. Tick
 * smooths the character's matrix, asks CalculatePosition for a place worked out in the object's
 * own space, slows the move while falling, pulls the place in front of blocking geometry and then
 * sets the camera. SwitchOn calls Reset so that the filters start from the present state.
 * Distances and filter rates come from GetTunings, which falls back to built-in defaults when no
 * climb tuning entity is current.
 */
#include "Engine/Cameras/ClimbCamera.h"

#include "Engine/Cameras/Camera.h"
#include "Engine/Cameras/CameraBehaviorEntity.h"
#include "Engine/Cameras/CameraCharacterQueries.h"
#include "Engine/Cameras/CameraMath.h"
#include "Engine/Data/IXMLReader.h"
#include "Engine/Data/ObjectUtil.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Math/Filters.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Physics/CollisionLayer.h"
#include "Engine/Render/ModelEntity.h"

#include <math.h>

DEFINE_ENTITY_TYPE(ClimbCameraTuningEntity, "ClimbCameraTuningEntity", CameraTuningEntity,
                   "VX.Data.Level.ClimbCameraTuningEntityData")

namespace
{
const float kClimbNoClamp = 3.4028235e38f;
// Tunings hold the FOV in degrees and the camera is given radians: 70 becomes about 1.22.
const float kClimbDegrees = 3.14159265f / 180.0f;

// The values the camera uses while no tuning entity is current.
ClimbCameraTuningEntityDesc MakeClimbDefaults()
{
    ClimbCameraTuningEntityDesc d;
    d.m_ObjectOffset = Vector(0.0f, 5.0f, 0.0f);
    d.m_FOV = 70.0f;
    d.m_PositionFilter = 0.4f;
    d.m_StillToMovingFilter = 0.3f;
    d.m_StillFollowDistance = 40.0f;
    d.m_MovingFollowDistance = 40.0f;
    d.m_ColRayLength = 15.0f;
    d.m_ColSurfaceBuffer = 7.5f;
    d.m_DesiredVerticalOffset = -10.0f;
    d.m_MinHeightFromBottom = 10.0f;
    d.m_BottomStillFollowDistanceMultiplier = 4.0f;
    d.m_BottomMovingFollowDistanceMultiplier = 4.0f;
    d.m_FallInterpolation = 0.1f;
    return d;
}
const ClimbCameraTuningEntityDesc s_ClimbDefaults = MakeClimbDefaults();

float ClimbLerp(float a, float b, float t)
{
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    return a + (b - a) * t;
}

Entity* ClimbEntity(EntityHandle* pHandle)
{
    return pHandle != nullptr ? pHandle->GetEntity() : nullptr;
}
} // namespace

ClimbCameraTuningEntityDesc::ClimbCameraTuningEntityDesc()
    : m_ObjectOffset(0.0f, 0.0f, 0.0f), m_FOV(0.0f), m_PositionFilter(0.3f), m_StillToMovingFilter(0.3f),
      m_StillFollowDistance(0.0f), m_MovingFollowDistance(0.0f), m_ColRayLength(0.0f), m_ColSurfaceBuffer(0.0f),
      m_DesiredVerticalOffset(0.0f), m_MinHeightFromBottom(0.0f), m_BottomStillFollowDistanceMultiplier(0.0f),
      m_BottomMovingFollowDistanceMultiplier(0.0f), m_FallInterpolation(0.0f)
{
}

int ClimbCameraTuningEntityDesc::Populate(IXMLReader* pIXMLReader)
{
    int   result = CameraTuningEntityDesc::Populate(pIXMLReader);
    void* hRemembered = pIXMLReader->GetCurrentTag();
    void* hBase = hRemembered != nullptr ? ObjectUtil::GetBaseTag(pIXMLReader, ClimbCameraTuningEntity::Type.Name) : nullptr;
    if (hBase != nullptr)
    {
        pIXMLReader->SetCurrentTag(hBase);
        // An attribute left out of the level data becomes 0 or 0.3 here, not the value in
        // MakeClimbDefaults, so a tuning entity has to state the FOV and the distances itself.
        ObjectUtil::GetVector(pIXMLReader, "ObjectOffset", &m_ObjectOffset, Vector(0.0f, 0.0f, 0.0f));
        ObjectUtil::GetFloat(pIXMLReader, "FOV", &m_FOV, 0.0f);
        ObjectUtil::GetFloat(pIXMLReader, "PositionFilter", &m_PositionFilter, 0.3f);
        ObjectUtil::GetFloat(pIXMLReader, "StillToMovingFilter", &m_StillToMovingFilter, 0.3f);
        ObjectUtil::GetFloat(pIXMLReader, "StillFollowDistance", &m_StillFollowDistance, 0.0f);
        ObjectUtil::GetFloat(pIXMLReader, "MovingFollowDistance", &m_MovingFollowDistance, 0.0f);
        ObjectUtil::GetFloat(pIXMLReader, "ColRayLength", &m_ColRayLength, 0.0f);
        ObjectUtil::GetFloat(pIXMLReader, "ColSurfaceBuffer", &m_ColSurfaceBuffer, 0.0f);
        ObjectUtil::GetFloat(pIXMLReader, "DesiredVerticalOffset", &m_DesiredVerticalOffset, 0.0f);
        ObjectUtil::GetFloat(pIXMLReader, "MinHeightFromBottom", &m_MinHeightFromBottom, 0.0f);
        ObjectUtil::GetFloat(pIXMLReader, "BottomStillFollowDistanceMultiplier", &m_BottomStillFollowDistanceMultiplier, 0.0f);
        ObjectUtil::GetFloat(pIXMLReader, "BottomMovingFollowDistanceMultiplier", &m_BottomMovingFollowDistanceMultiplier,
                             0.0f);
        ObjectUtil::GetFloat(pIXMLReader, "FallInterpolation", &m_FallInterpolation, 0.0f);
    }
    pIXMLReader->SetCurrentTag(hRemembered);
    return result;
}

ClimbCamera::ClimbCamera()
    : m_LastPosition(0.0f, 0.0f, 0.0f), m_LastLook(0.0f, 0.0f, 1.0f), m_LastOutward(0.0f, 0.0f, -1.0f, 0.0f),
      m_CollisionOffset(0.0f), m_GroundCollisionOffset(0.0f), m_pCharacterEntityHandle(nullptr),
      m_pClimbObjectHandle(nullptr)
{
    VXSetMemoryInfo(__FILE__, __LINE__);
    m_pObjectMatrixFilter = new MatrixFilter(Math::IdentityMatrix, 0.4f, 0.1f);
    VXSetMemoryInfo(__FILE__, __LINE__);
    m_pCollisionOffsetFilter = new Filter(0.0f, 0.2f, kClimbNoClamp);
    VXSetMemoryInfo(__FILE__, __LINE__);
    m_pGroundCollisionOffsetFilter = new Filter(0.0f, 0.2f, kClimbNoClamp);
    VXSetMemoryInfo(__FILE__, __LINE__);
    m_pStillToMovingFilter = new Filter(0.0f, 0.3f, kClimbNoClamp);
}

ClimbCamera::~ClimbCamera()
{
    delete m_pObjectMatrixFilter;
    delete m_pCollisionOffsetFilter;
    delete m_pGroundCollisionOffsetFilter;
    delete m_pStillToMovingFilter;
}

int ClimbCamera::Initialize(Camera* pCamera)
{
    return CameraBehavior::Initialize(pCamera);
}

int ClimbCamera::SwitchOn(int resetToDefault, CameraBlendType blendType, float blendRate)
{
    // Comes before the base call, so the filters start from the view the camera had when the
    // switch was asked for.
    Reset();
    return CameraBehavior::SwitchOn(resetToDefault, blendType, blendRate);
}

const ClimbCameraTuningEntityDesc& ClimbCamera::GetTunings() const
{
    Entity* pTuning = ClimbEntity(m_pCurrentTuning);
    // GetCurrentTunings returns a bare pointer, so the type check must come before the cast. The
    // reference can point into the tuning entity: fetch it afresh rather than keep it between
    // ticks.
    if (pTuning != nullptr && pTuning->IsTypeOf(ClimbCameraTuningEntity::Type.Id))
        return *static_cast<const ClimbCameraTuningEntityDesc*>(static_cast<ClimbCameraTuningEntity*>(pTuning)->GetCurrentTunings());
    return s_ClimbDefaults;
}

void ClimbCamera::Reset()
{
    const ClimbCameraTuningEntityDesc& t = GetTunings();
    if (m_pCamera == nullptr)
        return;
    m_pCamera->GetDirection(&m_LastLook);
    m_pCamera->GetPosition(&m_LastPosition);
    Matrix  start = Math::IdentityMatrix;
    Vector  at = m_LastPosition;
    if (Entity* pCharacter = ClimbEntity(m_pCharacterEntityHandle))
        pCharacter->GetPosition(&at);
    // The rotation starts as identity and the place at the character, or at the camera when there
    // is no character, so the first smoothed place does not sweep in from the origin.
    start.SetTranslation(CameraPoint(at));
    m_pObjectMatrixFilter->Reset(start, t.m_PositionFilter, 0.1f);
    float   moving = 0.0f;
    Entity* pObject = ClimbEntity(m_pClimbObjectHandle);
    if (pObject != nullptr && pObject->IsTypeOf(ModelEntity::Type.Id))
    {
        Vector velocity;
        static_cast<ModelEntity*>(pObject)->GetLinearVelocity(&velocity);
        // The velocity's own W goes into the zero vector so that W cannot make a still object
        // count as moving. Starting at 0 or 1 spares a blend from the wrong follow distance.
        moving = velocity.IsApproximatelyEqualTo(Vector(0.0f, 0.0f, 0.0f, velocity.GetW()), 0.001f) ? 0.0f : 1.0f;
    }
    m_pStillToMovingFilter->Reset(moving, t.m_StillToMovingFilter, kClimbNoClamp);
    m_CollisionOffset = m_GroundCollisionOffset = 0.0f;
    m_pCollisionOffsetFilter->Reset(0.0f, 0.2f, kClimbNoClamp);
    m_pGroundCollisionOffsetFilter->Reset(0.0f, 0.2f, kClimbNoClamp);
}

// myUp must be of unit length for the 0.95 test below; Tick normalises it. The call advances the
// still-to-moving filter by deltaSeconds, so it is made once per tick.
Vector ClimbCamera::CalculatePosition(const Vector& myPosition, const Vector& myUp, float deltaSeconds)
{
    const ClimbCameraTuningEntityDesc& t = GetTunings();
    Entity* pObjectEntity = ClimbEntity(m_pClimbObjectHandle);
    if (pObjectEntity == nullptr || !pObjectEntity->IsTypeOf(ModelEntity::Type.Id))
        return CameraPoint(myPosition + m_LastLook);
    ModelEntity* pObject = static_cast<ModelEntity*>(pObjectEntity);

    Vector velocity;
    pObject->GetLinearVelocity(&velocity);
    // In spite of the name, 1 means the object moves and 0 that it stands.
    float still = velocity.IsApproximatelyEqualTo(Vector(0.0f, 0.0f, 0.0f, velocity.GetW()), 0.01f) ? 0.0f : 1.0f;
    float m = m_pStillToMovingFilter->Update(still, deltaSeconds);
    float follow = ClimbLerp(t.m_StillFollowDistance, t.m_MovingFollowDistance, m);
    float bottomFactor = ClimbLerp(t.m_BottomStillFollowDistanceMultiplier, t.m_BottomMovingFollowDistanceMultiplier, m);

    // In the object's space its sides and bottom keep fixed axes however it turns or tilts, so the
    // camera is carried round with it.
    Matrix object;
    static_cast<Entity*>(pObject)->GetWorldMatrix(&object);
    Matrix inverse;
    Math::Inverse(&inverse, object);
    Vector center, half;
    pObject->GetBoundingBox(&center, &half);
    float bottomY = -half.GetY();
    float minY = bottomY + t.m_MinHeightFromBottom;

    Vector local;
    Math::Transform(&local, CameraPoint(myPosition), inverse);
    float h = local.GetY();
    float percent = 1.0f;
    if (t.m_DesiredVerticalOffset < 0.0f)
    {
        // With an offset of -10, a character 5 above the bottom gets 0.5. An offset of 0 or more
        // skips this and keeps 1, which also avoids dividing by zero.
        percent = (h - bottomY) / fabsf(t.m_DesiredVerticalOffset);
        // Below the object's bottom the distance would grow without end: it stays the bottom's.
        percent = percent < 0.0f ? 0.0f : (percent < 1.0f ? percent : 1.0f);
    }
    local.SetY(0.0f);

    Vector objectUp;
    object.GetUp(&objectUp);
    CameraNormalize(&objectUp, objectUp);
    Vector outward;
    // When the two ups lie within about 18 degrees, the character's place relative to the object's
    // vertical axis gives the side. Otherwise the character's own up, turned into object space,
    // does.
    if (Math::DotProduct(objectUp, myUp) > 0.95f)
        outward = local;
    else
        Math::Rotate(&outward, myUp, inverse);
    outward.SetY(0.0f);
    outward.SetW(0.0f);
    // A character under the object's bottom or on its axis has no side: it keeps the last one.
    if (CameraNormalize(&outward, outward))
        m_LastOutward = outward;
    else
        outward = m_LastOutward;

    // percent blends from the bottom's distance to the plain one: with follow 40 and factor 4, 0
    // gives 160, 0.5 gives 100 and 1 gives 40. This is added to the character's own place, not
    // measured from the object's axis.
    Vector pos = local + outward * (follow * (bottomFactor + (1.0f - bottomFactor) * percent));
    float  height = h + t.m_DesiredVerticalOffset;
    // With the bottom at -50 and a minimum of 10 above it, a wanted height of -55 becomes -40.
    pos.SetY(height > minY ? height : minY);
    Vector world;
    Math::Transform(&world, CameraPoint(pos), object);
    return CameraPoint(world);
}

void ClimbCamera::Tick(float deltaSeconds)
{
    Entity* pCharacter = ClimbEntity(m_pCharacterEntityHandle);
    if (pCharacter == nullptr || m_pCamera == nullptr)
    {
        CameraBehavior::Tick(deltaSeconds);
        return;
    }
    const ClimbCameraTuningEntityDesc& t = GetTunings();
    Vector my;
    pCharacter->GetPosition(&my);
    Matrix world;
    pCharacter->GetWorldMatrix(&world);
    Matrix filtered = m_pObjectMatrixFilter->Update(world, deltaSeconds);
    Vector fPos, fUp;
    filtered.GetTranslation(&fPos);
    filtered.GetUp(&fUp);
    CameraNormalize(&fUp, fUp);

    Vector position = CalculatePosition(fPos, fUp, deltaSeconds);
    // The share is taken per tick from where the camera last stood: with 0.1 a gap of 100 closes
    // by 10, then by 9 if the target holds still.
    if (CameraCharacter::IsInState(pCharacter, "Fall"))
        position = CameraPoint(m_LastPosition + (position - m_LastPosition) * t.m_FallInterpolation);

    // A climb round a corner can put the place inside the level's own geometry: the camera then
    // stays in front of the first surface between the character and that place.
    Vector lookPoint = CameraPoint(my + t.m_ObjectOffset);
    Vector toCamera;
    float  distance = Math::Magnitude(position - lookPoint);
    if (CameraNormalize(&toCamera, position - lookPoint))
    {
        toCamera.SetW(0.0f);
        Vector hit, normal;
        // The ray runs past the place by the buffer, so a wall just behind the camera counts too.
        // With distance 40 and buffer 7.5, a hit at 45 puts the camera at 37.5; a hit nearer than
        // the buffer puts it on the look point.
        float  at = SceneManager::Instance()->CastRay(CollisionLayer_UserRaycast, lookPoint, toCamera, &hit, &normal,
                                                     distance + t.m_ColSurfaceBuffer, nullptr, "EnvironmentFixed");
        if (at < SceneManager::RAYCAST_MISS_DISTANCE)
        {
            float kept = at - t.m_ColSurfaceBuffer;
            position = CameraPoint(lookPoint + toCamera * (kept > 0.0f ? kept : 0.0f));
        }
    }
    Vector look = m_LastLook;
    CameraNormalize(&look, (my + t.m_ObjectOffset) - position);
    look.SetW(0.0f);
    Vector right(1.0f, 0.0f, 0.0f, 0.0f), cross, up(0.0f, 1.0f, 0.0f, 0.0f);
    Math::CrossProduct(&cross, Vector(0.0f, 1.0f, 0.0f), look);
    // Looking straight up or down, the cross product has no length, and the world up set above
    // stays in use.
    if (CameraNormalize(&right, cross))
    {
        Math::CrossProduct(&cross, look, right);
        CameraNormalize(&up, cross);
    }
    m_pCamera->SetOrientation(look, up);
    m_pCamera->SetPosition(CameraPoint(position));
    m_pCamera->SetFOV(t.m_FOV * kClimbDegrees);
    // Stored after the pull-in, so the next fall step starts from where the camera really is.
    m_LastPosition = position;
    CameraBehavior::Tick(deltaSeconds);
}
