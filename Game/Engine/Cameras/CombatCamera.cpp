/*
 * Places a fight camera behind a character that has a targeted enemy, with smoothing filters
 * between the computed targets and the camera. Tick builds a focal frame from the two entities,
 * measures a pan angle from where the camera now stands, works out a ground place and a wall
 * place, and blends them. Rays cast from the blended position give collision offsets that are
 * stored and used by the following Tick, so the placement reacts one tick late. The character must
 * be set before SwitchOn, which calls Reset to load the tuned rates and starting values into the
 * filters. Tuned numbers come from an entity read from XML, or from a built-in set when no such
 * entity is current.
 */
#include "Engine/Cameras/CombatCamera.h"

#include "Engine/Cameras/Camera.h"
#include "Engine/Cameras/CameraCharacterQueries.h"
#include "Engine/Cameras/CameraMath.h"
#include "Engine/Core/Debug.h"
#include "Engine/Data/IXMLReader.h"
#include "Engine/Data/ObjectUtil.h"
#include "Engine/DevTools/DebugOverlay.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Math/Filters.h"
#include "Engine/Math/Quaternion.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Physics/CollisionLayer.h"

#include <math.h>
#include <stdio.h>

DEFINE_ENTITY_TYPE(CombatCameraTuningEntity, "CombatCameraTuningEntity", CameraTuningEntity,
                   "VX.Data.Level.CombatCameraTuningEntityData")

namespace
{
// The largest finite float. It is passed as the last argument when a scalar or vector filter is
// made or reset, and Reset also borrows it as an active time that passes the pan hold.
const float kCombatNoClamp = 3.4028235e38f;
int         s_CombatOverlayAdded = 0;

// These values replace a missing tuning entity as a whole. They are not merged into an entity that
// exists, so a field left at zero there stays zero.
CombatCameraTuningEntityDesc MakeCombatDefaults()
{
    CombatCameraTuningEntityDesc d;
    d.m_FocalPointOffset = Vector(0.0f, 4.0f, 0.0f);
    d.m_FOV = 70.0f;
    d.m_MaxPanAngle = 120.0f;
    d.m_MinEnemyDistance = 15.0f, d.m_MaxEnemyDistance = 65.0f;
    d.m_MinGroundFollowDistance = 50.0f, d.m_MaxGroundFollowDistance = 75.0f;
    d.m_MinWallFollowDistance = 60.0f, d.m_MaxWallFollowDistance = 85.0f;
    d.m_VerticalLookPercentage = 0.2f, d.m_EnemyVerticalPercentage = 0.0f, d.m_VerticalTranslatePercentage = 0.1f;
    d.m_StartingAngle = 15.0f;
    d.m_FocalMatrixPosFilter = 0.25f, d.m_FocalMatrixRotFilter = 0.75f, d.m_RotationAngleFilter = 0.45f;
    d.m_CharacterPosFilter = 0.2f;
    d.m_FollowHeight = 2.0f;
    d.m_GroundToWallFilter = 0.4f, d.m_GroundPosFilter = 0.35f, d.m_WallPosFilter = 0.7f;
    d.m_ColRayLength = 15.0f, d.m_ColSurfaceBuffer = 7.5f, d.m_ColCorrectionRate = 0.85f;
    return d;
}
const CombatCameraTuningEntityDesc s_CombatDefaults = MakeCombatDefaults();

float CombatClamp(float v, float lo, float hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// The fraction is clamped first, so the result stays between a and b: 50 and 75 with t = 0.4 give
// 60, and t = 1.3 gives 75.
float CombatLerp(float a, float b, float t)
{
    return a + (b - a) * CombatClamp(t, 0.0f, 1.0f);
}

// Where d² lies between the two ends of the distance range; a range of no width is a step.
float CombatRangeFraction(float distanceSq, float minSq, float maxSq)
{
    // With defaults 15 and 65 the squares are 225 and 4225, so a distance of 40 gives (1600 - 225)
    // / 4000 = 0.34. Below the minimum the result is negative and above the maximum it exceeds 1,
    // so callers clamp it.
    float range = maxSq - minSq;
    if (!(fabsf(range) > 1e-6f))
        return distanceSq >= maxSq ? 1.0f : 0.0f;
    return (distanceSq - minSq) / range;
}

// A ray against the level's fixed geometry: the distance of the hit, or the miss distance.
float CombatRay(const Vector& from, const Vector& direction, float length)
{
    // A zero or negative length, or a direction that cannot be normalized, counts as a miss, so
    // callers need just one comparison against RAYCAST_MISS_DISTANCE. The negated test also
    // catches a NaN length.
    Vector dir;
    if (!(length > 0.0f) || !CameraNormalize(&dir, direction))
        return SceneManager::RAYCAST_MISS_DISTANCE;
    dir.SetW(0.0f);
    Vector hit, normal;
    return SceneManager::Instance()->CastRay(CollisionLayer_UserRaycast, CameraPoint(from), dir, &hit, &normal, length,
                                             nullptr, "EnvironmentFixed");
}

Vector CombatToLocal(const Matrix& frame, const Vector& point)
{
    // The inverse is computed anew on each call, so the frame must be invertible.
    Matrix inverse;
    Math::Inverse(&inverse, frame);
    Vector local;
    Math::Transform(&local, CameraPoint(point), inverse);
    return local;
}

Vector CombatToWorld(const Matrix& frame, const Vector& local)
{
    Vector world;
    Math::Transform(&world, CameraPoint(local), frame);
    return world;
}
} // namespace

CombatCameraTuningEntityDesc::CombatCameraTuningEntityDesc()
    : m_FocalPointOffset(0.0f, 0.0f, 0.0f), m_FOV(0.0f), m_MaxPanAngle(0.0f), m_MinEnemyDistance(0.0f),
      m_MaxEnemyDistance(0.0f), m_MinGroundFollowDistance(0.0f), m_MaxGroundFollowDistance(0.0f),
      m_MinWallFollowDistance(0.0f), m_MaxWallFollowDistance(0.0f), m_VerticalLookPercentage(0.0f),
      m_EnemyVerticalPercentage(0.0f), m_VerticalTranslatePercentage(0.0f), m_StartingAngle(0.0f),
      m_FocalMatrixPosFilter(0.0f), m_FocalMatrixRotFilter(0.0f), m_RotationAngleFilter(0.0f), m_CharacterPosFilter(0.0f),
      m_FollowHeight(0.0f), m_GroundToWallFilter(0.0f), m_GroundPosFilter(0.0f), m_WallPosFilter(0.0f),
      m_ColRayLength(0.0f), m_ColSurfaceBuffer(0.0f), m_ColCorrectionRate(0.0f)
{
}

int CombatCameraTuningEntityDesc::Populate(IXMLReader* pIXMLReader)
{
    // The returned result is the base class's alone. When no tag for this type is found, the
    // fields below keep their earlier values, which are the constructor's zeros for a new object.
    int   result = CameraTuningEntityDesc::Populate(pIXMLReader);
    void* hRemembered = pIXMLReader->GetCurrentTag();
    void* hBase = hRemembered != nullptr ? ObjectUtil::GetBaseTag(pIXMLReader, CombatCameraTuningEntity::Type.Name) : nullptr;
    if (hBase != nullptr)
    {
        // Reading moves the reader to this type's tag. The remembered tag is put back at the end,
        // on both paths, so the caller finds the reader where it left it.
        pIXMLReader->SetCurrentTag(hBase);
        ObjectUtil::GetVector(pIXMLReader, "FocalPointOffset", &m_FocalPointOffset, Vector(0.0f, 0.0f, 0.0f));
        struct Key { const char* pName; float* pValue; };
        const Key kKeys[] = {{"FOV", &m_FOV},
                             {"MaxPanAngle", &m_MaxPanAngle},
                             {"MinEnemyDistance", &m_MinEnemyDistance},
                             {"MaxEnemyDistance", &m_MaxEnemyDistance},
                             {"MinGroundFollowDistance", &m_MinGroundFollowDistance},
                             {"MaxGroundFollowDistance", &m_MaxGroundFollowDistance},
                             {"MinWallFollowDistance", &m_MinWallFollowDistance},
                             {"MaxWallFollowDistance", &m_MaxWallFollowDistance},
                             {"VerticalLookPercentage", &m_VerticalLookPercentage},
                             {"EnemyVerticalPercentage", &m_EnemyVerticalPercentage},
                             {"VerticalTranslatePercentage", &m_VerticalTranslatePercentage},
                             {"StartingAngle", &m_StartingAngle},
                             {"FocalMatrixPosFilter", &m_FocalMatrixPosFilter},
                             {"FocalMatrixRotFilter", &m_FocalMatrixRotFilter},
                             {"RotationAngleFilter", &m_RotationAngleFilter},
                             {"CharacterPosFilter", &m_CharacterPosFilter},
                             {"FollowHeight", &m_FollowHeight},
                             {"GroundToWallFilter", &m_GroundToWallFilter},
                             {"GroundPosFilter", &m_GroundPosFilter},
                             {"WallPosFilter", &m_WallPosFilter},
                             {"ColRayLength", &m_ColRayLength},
                             {"ColSurfaceBuffer", &m_ColSurfaceBuffer},
                             {"ColCorrectionRate", &m_ColCorrectionRate}};
        for (const Key& key : kKeys)
            ObjectUtil::GetFloat(pIXMLReader, key.pName, key.pValue, 0.0f);
    }
    pIXMLReader->SetCurrentTag(hRemembered);
    return result;
}

CombatCamera::CombatCamera()
    : m_pCharacterEntityHandle(nullptr), m_ActiveTime(0.0f), m_LongRangeTime(-1.0f),
      m_CurrentStartAngle(Math::DegreesToRadians(15.0f)), m_CollisionOffset(0.0f), m_GroundCollisionOffset(0.0f),
      m_LastPan(0.0f)
{
    // Identity holds the place until Reset stores the character's real matrix. The filter rates
    // below are provisional too: Reset replaces them with the tuned ones, apart from the two
    // collision filters, which get 0.2 in both places.
    m_RotationPlaneMatrix = Math::IdentityMatrix;
    const Vector zero(0.0f, 0.0f, 0.0f);
    // Passes the file and line of this spot, so the call stands directly before the allocation it
    // describes and should move with it.
    VXSetMemoryInfo(__FILE__, __LINE__);
    m_pFocalMatrixFilter = new MatrixFilter(Math::IdentityMatrix, 0.25f, 0.65f);
    VXSetMemoryInfo(__FILE__, __LINE__);
    m_pCharacterPosFilter = new VectorFilter(zero, 0.2f, kCombatNoClamp);
    VXSetMemoryInfo(__FILE__, __LINE__);
    m_pGroundToWallFilter = new Filter(0.0f, 0.5f, kCombatNoClamp);
    VXSetMemoryInfo(__FILE__, __LINE__);
    m_pGroundPosFilter = new VectorFilter(zero, 0.35f, kCombatNoClamp);
    VXSetMemoryInfo(__FILE__, __LINE__);
    m_pWallPosFilter = new VectorFilter(zero, 0.7f, kCombatNoClamp);
    VXSetMemoryInfo(__FILE__, __LINE__);
    m_pRotationAngleFilter = new Filter(m_CurrentStartAngle, 0.25f, kCombatNoClamp);
    VXSetMemoryInfo(__FILE__, __LINE__);
    m_pCollisionOffsetFilter = new Filter(0.0f, 0.2f, kCombatNoClamp);
    VXSetMemoryInfo(__FILE__, __LINE__);
    m_pGroundCollisionOffsetFilter = new Filter(0.0f, 0.2f, kCombatNoClamp);
}

CombatCamera::~CombatCamera()
{
    // The camera owns the filters it made in the constructor. The character handle comes from
    // outside through SetCharacterEntity and is not deleted here.
    delete m_pFocalMatrixFilter;
    delete m_pCharacterPosFilter;
    delete m_pGroundToWallFilter;
    delete m_pGroundPosFilter;
    delete m_pWallPosFilter;
    delete m_pRotationAngleFilter;
    delete m_pCollisionOffsetFilter;
    delete m_pGroundCollisionOffsetFilter;
}

int CombatCamera::Initialize(Camera* pCamera)
{
    // The flag is shared by the instances, so a second combat camera does not add the page again.
    if (!s_CombatOverlayAdded)
    {
        s_CombatOverlayAdded = 1;
        DebugOverlay::Instance()->AddPage("Combat Camera");
    }
    return CameraBehavior::Initialize(pCamera);
}

int CombatCamera::SwitchOn(int resetToDefault, CameraBlendType blendType, float blendRate)
{
    // The filters are restarted whatever resetToDefault says, and before the base class switches
    // on, so the view does not glide in from values left by an earlier fight.
    Reset();
    return CameraBehavior::SwitchOn(resetToDefault, blendType, blendRate);
}

const CombatCameraTuningEntityDesc& CombatCamera::GetTunings() const
{
    // The type id is checked before the downcast, since the handle may resolve to nothing or to an
    // entity of another type. Both cases give the built-in values, so the returned reference is
    // valid either way.
    Entity* pTuning = m_pCurrentTuning != nullptr ? m_pCurrentTuning->GetEntity() : nullptr;
    if (pTuning != nullptr && pTuning->IsTypeOf(CombatCameraTuningEntity::Type.Id))
        return *static_cast<const CombatCameraTuningEntityDesc*>(static_cast<CombatCameraTuningEntity*>(pTuning)->GetCurrentTunings());
    return s_CombatDefaults;
}

Entity* CombatCamera::GetEnemy() const
{
    // The handles are resolved again on each call rather than cached, so a target that changes or
    // vanishes is noticed. Null means there is no character, no target, or a target whose entity
    // is gone.
    Entity*       pCharacter = m_pCharacterEntityHandle != nullptr ? m_pCharacterEntityHandle->GetEntity() : nullptr;
    EntityHandle* pEnemy = pCharacter != nullptr ? CameraCharacter::GetTargetedEnemy(pCharacter) : nullptr;
    return pEnemy != nullptr ? pEnemy->GetEntity() : nullptr;
}

void CombatCamera::Reset()
{
    VX_ASSERT(m_pCharacterEntityHandle, "Can't use this camera behavior without having the focal character set first.");
    Entity* pCharacter = m_pCharacterEntityHandle != nullptr ? m_pCharacterEntityHandle->GetEntity() : nullptr;
    if (pCharacter == nullptr || m_pCamera == nullptr)
        return;
    const CombatCameraTuningEntityDesc& t = GetTunings();
    // The reference frame must be set before CalculateFocalMatrix runs, because outside locomotion
    // that method measures the character against it.
    pCharacter->GetWorldMatrix(&m_RotationPlaneMatrix);
    const float startAngle = Math::DegreesToRadians(t.m_StartingAngle);
    m_CurrentStartAngle = startAngle;
    if (GetEnemy() != nullptr)
    {
        Matrix focal;
        CalculateFocalMatrix(&focal);
        m_pFocalMatrixFilter->Reset(focal, t.m_FocalMatrixPosFilter, t.m_FocalMatrixRotFilter);
        // The camera keeps the side of the fight it is on.
        m_ActiveTime = kCombatNoClamp;
        // Just the sign of this pan is used. With a starting angle of 15 degrees, a measured pan
        // of -40 degrees gives a start of -15. The huge active time above is needed, or
        // CalculatePanAngle would return the held start angle without measuring.
        float pan = CalculatePanAngle(focal);
        m_CurrentStartAngle = pan >= 0.0f ? startAngle : -startAngle;
    }
    Vector cameraPosition, up;
    m_pCamera->GetPosition(&cameraPosition);
    Matrix world;
    pCharacter->GetWorldMatrix(&world);
    world.GetUp(&up);
    CameraNormalize(&up, up);
    // This comes after the side has been chosen, so the filtered pan starts at the signed angle
    // and does not sweep across from the other side.
    m_pRotationAngleFilter->Reset(m_CurrentStartAngle, t.m_RotationAngleFilter, kCombatNoClamp);
    m_pCharacterPosFilter->Reset(cameraPosition, t.m_CharacterPosFilter, kCombatNoClamp);
    m_pGroundToWallFilter->Reset(Math::DotProduct(up, Vector(0.0f, 1.0f, 0.0f, 0.0f)), t.m_GroundToWallFilter, kCombatNoClamp);
    m_pWallPosFilter->Reset(cameraPosition, t.m_WallPosFilter, kCombatNoClamp);
    m_pGroundPosFilter->Reset(cameraPosition, t.m_GroundPosFilter, kCombatNoClamp);
    m_CollisionOffset = m_GroundCollisionOffset = 0.0f;
    m_pCollisionOffsetFilter->Reset(0.0f, 0.2f, kCombatNoClamp);
    m_pGroundCollisionOffsetFilter->Reset(0.0f, 0.2f, kCombatNoClamp);
    // Undoes what the measurement above left behind: the borrowed active time, and a long-range
    // start that CalculatePanAngle may have taken from it. From here the pan is held for its first
    // 0.75 seconds.
    m_ActiveTime = 0.0f;
    m_LongRangeTime = -1.0f;
}

void CombatCamera::CalculateFocalMatrix(Matrix* pFocalMatrix)
{
    VX_ASSERT(m_pCharacterEntityHandle, "Can't use this camera behavior without having the focal character set first.");
    Entity* pCharacter = m_pCharacterEntityHandle != nullptr ? m_pCharacterEntityHandle->GetEntity() : nullptr;
    Entity* pEnemy = GetEnemy();
    // Leaves *pFocalMatrix untouched, so a caller must check for an enemy first or pass in a
    // matrix that already holds a usable frame.
    if (pCharacter == nullptr || pEnemy == nullptr)
        return;
    const CombatCameraTuningEntityDesc& t = GetTunings();
    Matrix main, enemy;
    pCharacter->GetWorldMatrix(&main);
    pEnemy->GetWorldMatrix(&enemy);
    const float minSq = t.m_MinEnemyDistance * t.m_MinEnemyDistance, maxSq = t.m_MaxEnemyDistance * t.m_MaxEnemyDistance;

    // The plane is refreshed after 0.1 seconds in locomotion. Until then, and in other states, it
    // stays at the last frame stored, and the branch below measures the character's movement from
    // it.
    if (CameraCharacter::GetStateDuration(pCharacter) >= 0.1f && CameraCharacter::IsInState(pCharacter, "locomotion"))
        m_RotationPlaneMatrix = main;
    else
    {
        // Out of plain locomotion (a leap, a climb) the frame follows only part of the character's
        // turn and height, so the view does not swing with every move.
        Quaternion plane, now, softened;
        plane.Set(m_RotationPlaneMatrix);
        now.Set(main);
        Math::Slerp(&softened, plane, now, t.m_VerticalLookPercentage);
        Vector position;
        main.GetTranslation(&position);
        Vector local = CombatToLocal(m_RotationPlaneMatrix, position);
        // With the default 0.1, a leap of 10 units above the stored plane lifts the frame by 1.
        // Movement along the plane is kept in full.
        local.SetY(local.GetY() * t.m_VerticalTranslatePercentage);
        main.Set(softened, CombatToWorld(m_RotationPlaneMatrix, local));
    }
    Vector mainPos, enemyPos;
    main.GetTranslation(&mainPos);
    enemy.GetTranslation(&enemyPos);
    const float distanceSq = Math::MagnitudeSquared(enemyPos - mainPos);
    const float g = m_pGroundToWallFilter->GetLastValue();
    // On the ground g is near 1 and distance alone decides. On a wall g nears 0, which adds up to
    // 1 and moves the focal point towards the character.
    const float tt = CombatClamp((1.0f - g) + CombatRangeFraction(distanceSq, minSq, maxSq), 0.0f, 1.0f);
    // f runs from 0.5, halfway to the enemy, down to 0.1, close to the character. With the default
    // range, an upright character and an enemy 40 away, tt is 0.34 and f is 0.36, so the focal
    // point lies about 14.5 units from the character.
    const float f = 0.5f + (0.1f - 0.5f) * tt;
    Vector focalPosition = CameraPoint(mainPos + (enemyPos - mainPos) * f);

    Matrix planeRotation = m_RotationPlaneMatrix;
    // Clearing the translation leaves a pure rotation, which suits a direction. The enemy's height
    // is then scaled along the plane's own up axis, not the world's.
    planeRotation.SetTranslation(Vector(0.0f, 0.0f, 0.0f, 1.0f));
    Matrix inverse;
    Math::Inverse(&inverse, planeRotation);
    Vector lookLocal;
    Math::Rotate(&lookLocal, enemyPos - mainPos, inverse);
    lookLocal.SetY(lookLocal.GetY() * t.m_EnemyVerticalPercentage);
    Vector look;
    Math::Rotate(&look, lookLocal, planeRotation);
    Vector up(0.0f, 1.0f, 0.0f, 0.0f), right(1.0f, 0.0f, 0.0f, 0.0f), cross;
    // With no usable direction to the enemy, such as when both stand on one spot, the character's
    // own look takes over.
    if (!CameraNormalize(&look, look))
        main.GetLook(&look);
    Math::CrossProduct(&cross, up, look);
    CameraNormalize(&right, cross);
    // Levelled: the look lies in the horizontal plane, at right angles to the right axis.
    Math::CrossProduct(&cross, right, up);
    CameraNormalize(&look, cross);
    look.SetW(0.0f);

    Matrix frame = Math::IdentityMatrix;
    frame.SetOrientation(look, up);
    frame.SetTranslation(focalPosition);
    Vector offset;
    // The offset is turned with the finished frame, whose up is the world's Y axis, so the default
    // (0, 4, 0) raises the focal point by 4.
    Math::Rotate(&offset, t.m_FocalPointOffset, frame);
    frame.SetTranslation(CameraPoint(focalPosition + offset));
    *pFocalMatrix = frame;
}

float CombatCamera::CalculatePanAngle(const Matrix& focalMatrix)
{
    // Early in a fight the angle stays at the chosen start, giving the filtered camera time to
    // reach its place before its position is measured.
    if (m_ActiveTime <= 0.75f)
        return m_CurrentStartAngle;
    const CombatCameraTuningEntityDesc& t = GetTunings();
    Entity* pCharacter = m_pCharacterEntityHandle != nullptr ? m_pCharacterEntityHandle->GetEntity() : nullptr;
    Entity* pEnemy = GetEnemy();
    if (pCharacter == nullptr || m_pCamera == nullptr)
        return m_CurrentStartAngle;
    Vector cameraPosition, characterPosition;
    m_pCamera->GetPosition(&cameraPosition);
    pCharacter->GetPosition(&characterPosition);
    Vector c = CombatToLocal(focalMatrix, cameraPosition), p = CombatToLocal(focalMatrix, characterPosition);
    // Heights are dropped so the angle is measured in the focal frame's level plane. If the camera
    // or the character lies straight above or below the focal point, the angle stays 0.
    c.SetY(0.0f), p.SetY(0.0f), c.SetW(0.0f), p.SetW(0.0f);
    float angle = 0.0f;
    if (CameraNormalize(&c, c) && CameraNormalize(&p, p))
    {
        // The clamp keeps rounding from pushing the dot product past 1, where acosf returns NaN.
        // acosf gives no sign, so the cross product's Y supplies it: positive means turning from
        // the camera to the character about Y.
        angle = acosf(CombatClamp(Math::DotProduct(c, p), -1.0f, 1.0f));
        Vector cross;
        Math::CrossProduct(&cross, c, p);
        if (cross.GetY() < 0.0f)
            angle = -angle;
    }
    const float startAngle = Math::DegreesToRadians(t.m_StartingAngle);
    if (pEnemy != nullptr)
    {
        Vector enemyPosition;
        pEnemy->GetPosition(&enemyPosition);
        const float maxSq = t.m_MaxEnemyDistance * t.m_MaxEnemyDistance;
        const float distanceSq = Math::MagnitudeSquared(enemyPosition - characterPosition);
        // Compares squared distances. With a maximum of zero, an enemy at some distance counts as
        // far (2) and one on the same spot as near (0).
        const float ratio = maxSq > 0.0f ? distanceSq / maxSq : (distanceSq > 0.0f ? 2.0f : 0.0f);
        // The timer starts beyond the maximum distance but stops only at a squared ratio of 0.75,
        // about 0.87 of that distance: with 65, it starts past 65 and stops at about 56. The gap
        // keeps an enemy hovering at the limit from restarting it. A value of -1 means it is not
        // running.
        if (ratio > 1.0f && m_LongRangeTime == -1.0f)
            m_LongRangeTime = m_ActiveTime;
        else if (ratio <= 0.75f)
            m_LongRangeTime = -1.0f;
        else if (m_LongRangeTime != -1.0f && m_ActiveTime - m_LongRangeTime > 1.5f)
        {
            // After more than 1.5 seconds at long range, each call closes 40% of the gap to the
            // start angle on the current side: 90 degrees with a start of 15 becomes 60.
            const float target = angle >= 0.0f ? startAngle : -startAngle;
            angle += (target - angle) * 0.4f;
        }
    }
    float hint = 0.0f;
    // The collision hint is left out once the long-range pull is at work, so the two do not push
    // the angle in opposite directions.
    if (m_LongRangeTime == -1.0f || m_ActiveTime - m_LongRangeTime <= 1.5f)
    {
        const float from = t.m_ColRayLength - t.m_ColSurfaceBuffer, to = t.m_ColRayLength;
        if (to > from)
            hint = CombatClamp((m_CollisionOffset - from) / (to - from), 0.0f, 1.0f) * t.m_ColCorrectionRate;
        else
            hint = m_CollisionOffset >= to ? t.m_ColCorrectionRate : 0.0f;
    }
    const float maxPan = Math::DegreesToRadians(t.m_MaxPanAngle);
    // The hint widens the swing on the side the camera is already on, so it does not change the
    // sign, and the limit applies to both sides alike.
    if (angle >= 0.0f)
    {
        angle += hint;
        angle = angle < maxPan ? angle : maxPan;
    }
    else
    {
        angle -= hint;
        angle = angle > -maxPan ? angle : -maxPan;
    }
    return angle;
}

float CombatCamera::CalculateCollisionOffset(const Vector& cameraPosition, const Vector& cameraLook, const Vector& myPosition)
{
    const CombatCameraTuningEntityDesc& t = GetTunings();
    const float length = Math::Magnitude(cameraPosition - myPosition);
    // Something stands between character and camera. The excess is how far the camera must come in
    // to reach it: with the camera 60 away and a hit at 45, the result is 15. This case goes
    // before the check behind the camera.
    const float forward = CombatRay(myPosition, cameraPosition - myPosition, length);
    if (forward < SceneManager::RAYCAST_MISS_DISTANCE)
        return length - forward;
    // With a clear line of sight, looks for a surface behind the camera. A hit at 5 with a buffer
    // of 7.5 returns 2.5, the clearance that is lacking.
    const float backward = CombatRay(cameraPosition, -cameraLook, t.m_ColRayLength);
    if (backward < SceneManager::RAYCAST_MISS_DISTANCE && backward < t.m_ColSurfaceBuffer)
        return t.m_ColSurfaceBuffer - backward;
    return 0.0f;
}

float CombatCamera::CalculateGroundCollisionOffset(const Vector& cameraPosition, const Vector& cameraUp)
{
    const CombatCameraTuningEntityDesc& t = GetTunings();
    // Measures against the camera's own up, not the world's. The result does not shorten the
    // follow distance; Tick uses it to lean the blend towards the wall place.
    const float down = CombatRay(cameraPosition, -cameraUp, t.m_ColRayLength);
    if (down < SceneManager::RAYCAST_MISS_DISTANCE && down < t.m_ColSurfaceBuffer)
        return t.m_ColSurfaceBuffer - down;
    return 0.0f;
}

void CombatCamera::Tick(float deltaSeconds)
{
    VX_ASSERT(m_pCharacterEntityHandle, "Can't use this camera behavior without having the focal character set first.");
    Entity* pCharacter = m_pCharacterEntityHandle != nullptr ? m_pCharacterEntityHandle->GetEntity() : nullptr;
    Entity* pEnemy = GetEnemy();
    if (pCharacter == nullptr || pEnemy == nullptr || m_pCamera == nullptr)
    {
        // Without an enemy the camera is not moved here and the filters keep their last values,
        // but time still runs, so the pan hold can expire meanwhile.
        m_ActiveTime += deltaSeconds;
        CameraBehavior::Tick(deltaSeconds);
        return;
    }
    const CombatCameraTuningEntityDesc& t = GetTunings();
    const float fov = Math::DegreesToRadians(t.m_FOV);
    const float minSq = t.m_MinEnemyDistance * t.m_MinEnemyDistance, maxSq = t.m_MaxEnemyDistance * t.m_MaxEnemyDistance;

    // Starts from the last filtered frame, so the filter would hold still if CalculateFocalMatrix
    // wrote nothing.
    Matrix target = m_pFocalMatrixFilter->GetLastValue();
    CalculateFocalMatrix(&target);
    Matrix focal = m_pFocalMatrixFilter->Update(target, deltaSeconds);
    Vector focalPosition;
    focal.GetTranslation(&focalPosition);
    focalPosition = CameraPoint(focalPosition);
    Vector my, enemy;
    pCharacter->GetPosition(&my);
    pEnemy->GetPosition(&enemy);
    Vector enemyLocal = CombatToLocal(focal, enemy);
    // The default percentage of 0 puts the enemy at the focal frame's height, so its climbing or
    // jumping does not enter the distance through its own height.
    enemyLocal.SetY(enemyLocal.GetY() * t.m_EnemyVerticalPercentage);
    enemy = CombatToWorld(focal, enemyLocal);

    const float tt = CombatClamp(CombatRangeFraction(Math::MagnitudeSquared(enemy - my), minSq, maxSq), 0.0f, 1.0f);
    const float unfiltered = CalculatePanAngle(focal);
    const float pan = m_pRotationAngleFilter->Update(unfiltered, deltaSeconds);
    m_LastPan = pan;
    // Enemy distance pulls the camera back only as far as the view is from the side. At full range
    // and a pan of 15 degrees the sine is 0.26, so the ground distance is 50 + 25 * 0.26 = 56.5
    // before the collision offset; at 90 degrees it is 75.
    const float side = sinf(fabsf(unfiltered));
    const float groundDistance =
        CombatLerp(t.m_MinGroundFollowDistance, t.m_MaxGroundFollowDistance, tt * side) - m_CollisionOffset;
    const float wallDistance = CombatLerp(t.m_MinWallFollowDistance, t.m_MaxWallFollowDistance, tt * side) - m_CollisionOffset;
    my = CameraPoint(m_pCharacterPosFilter->Update(my, deltaSeconds));

    // The ground place: behind the character from the focal point, swung by the pan.
    Matrix focalRotation = focal;
    focalRotation.SetTranslation(Vector(0.0f, 0.0f, 0.0f, 1.0f));
    Matrix inverse;
    Math::Inverse(&inverse, focalRotation);
    Vector away;
    Math::Rotate(&away, my - focalPosition, inverse);
    away.SetY(0.0f);
    away.SetW(0.0f);
    // When the character is level with the focal point's centre there is no direction to use, so
    // the camera goes behind along the frame's negative Z.
    if (!CameraNormalize(&away, away))
        away = Vector(0.0f, 0.0f, -1.0f, 0.0f);
    Vector swung;
    // The pan was measured from the camera to the character, so going from the character to the
    // camera needs the opposite sign.
    Math::Rotate(&swung, away, Vector(0.0f, 1.0f, 0.0f, 0.0f), -pan);
    Vector groundLocal = swung * groundDistance;
    groundLocal.SetY(groundLocal.GetY() + t.m_FollowHeight);
    Vector ground = CameraPoint(m_pGroundPosFilter->Update(CombatToWorld(focal, groundLocal), deltaSeconds));

    Matrix characterWorld;
    pCharacter->GetWorldMatrix(&characterWorld);
    Vector characterUp;
    characterWorld.GetUp(&characterUp);
    CameraNormalize(&characterUp, characterUp);
    characterUp.SetW(0.0f);
    // 1 for an upright character, 0 on a vertical wall, negative when hanging upside down, which
    // the clamp below turns into 0.
    float blend = Math::DotProduct(characterUp, Vector(0.0f, 1.0f, 0.0f, 0.0f));
    // Obstruction also shifts the blend. With a ray length of 15, an upright character and a
    // collision offset of 15, the blend falls from 1 to 0.1, nearly the wall place, which for that
    // character lies overhead. The check avoids dividing by zero.
    if (t.m_ColRayLength > 0.0f)
        blend -= 0.9f * (m_CollisionOffset / t.m_ColRayLength) + 0.6f * (m_GroundCollisionOffset / t.m_ColRayLength);
    const float g = m_pGroundToWallFilter->Update(CombatClamp(blend, 0.0f, 1.0f), deltaSeconds);
    Vector wall = CameraPoint(m_pWallPosFilter->Update(focalPosition + characterUp * wallDistance, deltaSeconds));

    // A g of 1 gives the ground place and 0 the wall place.
    Vector position = CameraPoint(wall + (ground - wall) * g);
    Vector look(0.0f, 0.0f, 1.0f, 0.0f), up, right(1.0f, 0.0f, 0.0f, 0.0f), cross;
    CameraNormalize(&look, focalPosition - position);
    look.SetW(0.0f);
    focal.GetUp(&up);
    // The focal frame's up is not generally at right angles to the new look, so right is derived
    // first and up is rebuilt from look and right.
    Math::CrossProduct(&cross, up, look);
    CameraNormalize(&right, cross);
    Math::CrossProduct(&cross, look, right);
    CameraNormalize(&up, cross);
    up.SetW(0.0f);

    // Must follow the final position and look, which the rays start from. The results are smoothed
    // and take effect in the next Tick's pan, distances and blend.
    m_CollisionOffset = m_pCollisionOffsetFilter->Update(CalculateCollisionOffset(position, look, my), deltaSeconds);
    m_GroundCollisionOffset = m_pGroundCollisionOffsetFilter->Update(CalculateGroundCollisionOffset(position, up), deltaSeconds);

    m_pCamera->SetOrientation(look, up);
    m_pCamera->SetPosition(position);
    m_pCamera->SetFOV(fov);
    DebugOverlay* pOverlay = DebugOverlay::Instance();
    pOverlay->SetPage("Combat Camera");
    char line[96];
    snprintf(line, sizeof(line), "t:         %1.3f", tt);
    pOverlay->PrintLine(line, 0xFFFFFFFF);
    snprintf(line, sizeof(line), "Pan Angle: %4.3f (%4.3f)", pan, Math::RadiansToDegrees(pan));
    pOverlay->PrintLine(line, 0xFFFFFFFF);

    m_ActiveTime += deltaSeconds;
    CameraBehavior::Tick(deltaSeconds);
}
