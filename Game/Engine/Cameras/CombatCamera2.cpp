/*
 * Frames a fight from behind a pivot that slides between a character and its enemy. Each working
 * tick smooths the character's matrix, turns the enemy's distance into a fraction from 0 to 1, and
 * uses that fraction to choose the angles, the follow distance and the pivot. The result is built
 * in a frame at the smoothed pivot, carried to world space, tested against level geometry and
 * written to the camera. The last look, the last pivot and the collision offset pass from one tick
 * to the next, so SwitchOn calls Reset to seed them before the behaviour runs. Numbers come from a
 * tuning entity of the matching type, or else from built-in defaults.
 */
#include "Engine/Cameras/CombatCamera2.h"

#include "Engine/Cameras/Camera.h"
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

#include <math.h>

DEFINE_ENTITY_TYPE(CombatCamera2TuningEntity, "CombatCamera2TuningEntity", CameraTuningEntity,
                   "VX.Data.Level.CombatCamera2TuningEntityData")

namespace
{
const float kCombat2NoClamp = 3.4028235e38f;

// Values used when no tuning entity of the right type is current. Min and Max in the angle names
// don't both mean near and far: Tick pans by the Max angle when the enemy is near and the Min
// angle when it is far, but dollies from the Min angle near to the Max angle far. Here that gives
// a pan of 18 down to 10 degrees and a dolly of 15 down to 12.5.
CombatCamera2TuningEntityDesc MakeCombat2Defaults()
{
    CombatCamera2TuningEntityDesc d;
    d.m_ObjectOffset = Vector(0.0f, 5.0f, 0.0f);
    d.m_FOV = 70.0f;
    d.m_MinDot = 0.05f;
    d.m_LookFilter = 0.15f, d.m_PositionFilter = 0.4f;
    d.m_MinPanAngle = 10.0f, d.m_MaxPanAngle = 18.0f, d.m_MinDollyAngle = 15.0f, d.m_MaxDollyAngle = 12.5f;
    d.m_MinEnemyDistance = 10.0f, d.m_MaxEnemyDistance = 85.0f;
    d.m_MinFollowDistance = 40.0f, d.m_MaxFollowDistance = 40.0f;
    d.m_VerticalLookPercentage = 0.2f, d.m_EnemyVerticalPercentage = 0.0f, d.m_VerticalTranslatePercentage = 0.1f;
    d.m_CharacterMatrixPosFilter = 0.25f, d.m_CharacterMatrixRotFilter = 0.75f;
    d.m_CollisionSurfaceBuffer = 15.0f;
    d.m_UseWorldUp = 0;
    return d;
}
const CombatCamera2TuningEntityDesc s_Combat2Defaults = MakeCombat2Defaults();

float Combat2Clamp(float v, float lo, float hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// The fraction is clamped, so the result stays between a and b whichever of them is larger. With
// 18, 10 and 0.25 it gives 16.
float Combat2Lerp(float a, float b, float t)
{
    return a + (b - a) * Combat2Clamp(t, 0.0f, 1.0f);
}

// Returns what CastRay gives, which Tick uses as a distance along the ray, or
// RAYCAST_MISS_DISTANCE. The hit point is written on a hit only, so callers must test the result
// before they read it.
float Combat2Ray(const Vector& from, const Vector& direction, float length, Vector* pHitPoint)
{
    Vector dir;
    // Written as a negated comparison so that a NaN length counts as a miss too, as does a
    // direction that can't be normalised.
    if (!(length > 0.0f) || !CameraNormalize(&dir, direction))
        return SceneManager::RAYCAST_MISS_DISTANCE;
    dir.SetW(0.0f);
    Vector hit, normal;
    float  result = SceneManager::Instance()->CastRay(CollisionLayer_UserRaycast, CameraPoint(from), dir, &hit, &normal,
                                                      length, nullptr, "EnvironmentFixed");
    if (pHitPoint != nullptr && result < SceneManager::RAYCAST_MISS_DISTANCE)
        *pHitPoint = CameraPoint(hit);
    return result;
}

// A null handle and a handle without an entity both come out as null, which leaves callers a
// single test.
Entity* Combat2Entity(EntityHandle* pHandle)
{
    return pHandle != nullptr ? pHandle->GetEntity() : nullptr;
}

// A rotation matrix of the frame's 3×3 part only.
Matrix Combat2Rotation(const Matrix& frame)
{
    Matrix rotation = frame;
    // With the translation cleared, the matrix and its inverse turn directions between the
    // character's frame and the world without moving them.
    rotation.SetTranslation(Vector(0.0f, 0.0f, 0.0f, 1.0f));
    return rotation;
}
} // namespace

// A description starts at zero, not at the built-in defaults. GetTunings returns a tuning entity's
// values whole, so nothing fills in a field that was left at zero.
CombatCamera2TuningEntityDesc::CombatCamera2TuningEntityDesc()
    : m_ObjectOffset(0.0f, 0.0f, 0.0f), m_FOV(0.0f), m_MinDot(0.0f), m_LookFilter(0.0f), m_PositionFilter(0.0f),
      m_MinPanAngle(0.0f), m_MaxPanAngle(0.0f), m_MinDollyAngle(0.0f), m_MaxDollyAngle(0.0f), m_MinEnemyDistance(0.0f),
      m_MaxEnemyDistance(0.0f), m_MinFollowDistance(0.0f), m_MaxFollowDistance(0.0f), m_VerticalLookPercentage(0.0f),
      m_EnemyVerticalPercentage(0.0f), m_VerticalTranslatePercentage(0.0f), m_CharacterMatrixPosFilter(0.0f),
      m_CharacterMatrixRotFilter(0.0f), m_CollisionSurfaceBuffer(0.0f), m_UseWorldUp(0)
{
}

// Reads the base class's fields first, then its own from the tag that belongs to this entity type.
// Without such a tag the fields stay as they were, and the result is the base class's in either
// case.
int CombatCamera2TuningEntityDesc::Populate(IXMLReader* pIXMLReader)
{
    int   result = CameraTuningEntityDesc::Populate(pIXMLReader);
    void* hRemembered = pIXMLReader->GetCurrentTag();
    void* hBase = hRemembered != nullptr ? ObjectUtil::GetBaseTag(pIXMLReader, CombatCamera2TuningEntity::Type.Name) : nullptr;
    if (hBase != nullptr)
    {
        pIXMLReader->SetCurrentTag(hBase);
        ObjectUtil::GetVector(pIXMLReader, "ObjectOffset", &m_ObjectOffset, Vector(0.0f, 0.0f, 0.0f));
        // Ties each key to the member it fills. A new float tuning needs a row here as well as a
        // start value in the constructor and in MakeCombat2Defaults.
        struct Key { const char* pName; float* pValue; };
        const Key kKeys[] = {{"FOV", &m_FOV},
                             {"MinDot", &m_MinDot},
                             {"LookFilter", &m_LookFilter},
                             {"PositionFilter", &m_PositionFilter},
                             {"MinPanAngle", &m_MinPanAngle},
                             {"MaxPanAngle", &m_MaxPanAngle},
                             {"MinDollyAngle", &m_MinDollyAngle},
                             {"MaxDollyAngle", &m_MaxDollyAngle},
                             {"MinEnemyDistance", &m_MinEnemyDistance},
                             {"MaxEnemyDistance", &m_MaxEnemyDistance},
                             {"MinFollowDistance", &m_MinFollowDistance},
                             {"MaxFollowDistance", &m_MaxFollowDistance},
                             {"VerticalLookPercentage", &m_VerticalLookPercentage},
                             {"EnemyVerticalPercentage", &m_EnemyVerticalPercentage},
                             {"VerticalTranslatePercentage", &m_VerticalTranslatePercentage},
                             {"CharacterMatrixPosFilter", &m_CharacterMatrixPosFilter},
                             {"CharacterMatrixRotFilter", &m_CharacterMatrixRotFilter},
                             {"CollisionSurfaceBuffer", &m_CollisionSurfaceBuffer}};
        for (const Key& key : kKeys)
            ObjectUtil::GetFloat(pIXMLReader, key.pName, key.pValue, 0.0f);
        ObjectUtil::GetBOOL(pIXMLReader, "UseWorldUp", &m_UseWorldUp, 0);
    }
    // The reader goes back to the tag it had on entry, so whoever reads next isn't left inside
    // this type's tag.
    pIXMLReader->SetCurrentTag(hRemembered);
    return result;
}

// The filters are made here and live as long as the camera. Their first constants are provisional:
// Reset sets the matrix filter's from the tunings once there is a character.
CombatCamera2::CombatCamera2()
    : m_LastObjectPosition(0.0f, 0.0f, 0.0f), m_LastObjectLook(0.0f, 0.0f, 1.0f, 0.0f), m_CollisionOffset(0.0f),
      m_pCharacterEntityHandle(nullptr), m_pEnemyEntityHandle(nullptr)
{
    m_TranslationPlaneMatrix = Math::IdentityMatrix;
    VXSetMemoryInfo(__FILE__, __LINE__);
    m_pCharacterMatrixFilter = new MatrixFilter(Math::IdentityMatrix, 0.25f, 0.65f);
    VXSetMemoryInfo(__FILE__, __LINE__);
    m_pCollisionOffsetFilter = new Filter(0.0f, 0.3f, kCombat2NoClamp);
}

// The two filters are owned here and the class can't be copied, so each is deleted once. The
// entity handles are only borrowed.
CombatCamera2::~CombatCamera2()
{
    delete m_pCharacterMatrixFilter;
    delete m_pCollisionOffsetFilter;
}

int CombatCamera2::Initialize(Camera* pCamera)
{
    return CameraBehavior::Initialize(pCamera);
}

// Reset comes first so that smoothing starts from the present view and character, not from where
// this behaviour last stopped.
int CombatCamera2::SwitchOn(int resetToDefault, CameraBlendType blendType, float blendRate)
{
    Reset();
    return CameraBehavior::SwitchOn(resetToDefault, blendType, blendRate);
}

// The type is checked before the cast because the current tuning handle may hold another kind of
// entity. It is asked afresh on each call, so a changed tuning entity is picked up by the next
// tick.
const CombatCamera2TuningEntityDesc& CombatCamera2::GetTunings() const
{
    Entity* pTuning = Combat2Entity(m_pCurrentTuning);
    if (pTuning != nullptr && pTuning->IsTypeOf(CombatCamera2TuningEntity::Type.Id))
        return *static_cast<const CombatCamera2TuningEntityDesc*>(static_cast<CombatCamera2TuningEntity*>(pTuning)->GetCurrentTunings());
    return s_Combat2Defaults;
}

float CombatCamera2::PivotShare(float t)
{
    if (t == 0.0f)
        return 0.0f;
    // Below 0.05 the result fades from t itself into the log curve, which would otherwise plunge
    // below zero near t = 0. At 0.01, k is 0.2 and the result about 0.048.
    const float k = Combat2Clamp(20.0f * t, 0.0f, 1.0f);
    // The log is taken of a positive number only; t is a clamped fraction.
    const float curve = 1.07f + 0.4f * log10f(0.6667f * (t > 1e-6f ? t : 1e-6f));
    return Combat2Clamp(Combat2Lerp(t, curve, k), 0.0f, 1.0f);
}

// Seeds the state that Tick smooths from. The matrix filter takes its constants here and nowhere
// else in Tick's path, so a change to those two tunings waits for the next Reset, while the others
// act on the next tick.
void CombatCamera2::Reset()
{
    const CombatCamera2TuningEntityDesc& t = GetTunings();
    if (m_pCamera != nullptr)
        m_pCamera->GetDirection(&m_LastObjectLook);
    Entity* pCharacter = Combat2Entity(m_pCharacterEntityHandle);
    if (pCharacter != nullptr)
    {
        Matrix world;
        pCharacter->GetWorldMatrix(&world);
        world.GetTranslation(&m_LastObjectPosition);
        // The reference plane needs a value now, since the first tick may find the character
        // outside locomotion and would then use this matrix as it stands.
        m_TranslationPlaneMatrix = world;
        m_pCharacterMatrixFilter->Reset(world, t.m_CharacterMatrixPosFilter, t.m_CharacterMatrixRotFilter);
    }
    else
        m_LastObjectPosition = Vector(0.0f, 0.0f, 0.0f);
    m_CollisionOffset = 0.0f;
    m_pCollisionOffsetFilter->Reset(0.0f, 0.3f, kCombat2NoClamp);
}

// Works in order: smooth the character, flatten its vertical motion, find the enemy fraction,
// choose pivot and angles, smooth, compose, test for collision, apply. Later steps use the earlier
// results, so the order matters.
void CombatCamera2::Tick(float deltaSeconds)
{
    Entity* pCharacter = Combat2Entity(m_pCharacterEntityHandle);
    // Without a character or a camera only the base tick runs, and the smoothed state is left
    // alone.
    if (pCharacter == nullptr || m_pCamera == nullptr)
    {
        CameraBehavior::Tick(deltaSeconds);
        return;
    }
    const CombatCamera2TuningEntityDesc& t = GetTunings();
    // An enemy set explicitly wins. Otherwise the character's target is asked for every tick, so
    // the view follows a change of target.
    Entity* pEnemy = Combat2Entity(m_pEnemyEntityHandle);
    if (pEnemy == nullptr)
        pEnemy = Combat2Entity(CameraCharacter::GetTargetedEnemy(pCharacter));
    // The fraction is taken between squared distances, which saves a square root but bends the
    // scale. With limits of 10 and 85, an enemy at 40 gives (1600 - 100) / 7125, about 0.21, where
    // plain distances would give 0.4.
    const float minSq = t.m_MinEnemyDistance * t.m_MinEnemyDistance, maxSq = t.m_MaxEnemyDistance * t.m_MaxEnemyDistance;
    const float range = maxSq - minSq;

    Matrix world;
    pCharacter->GetWorldMatrix(&world);
    Matrix m = m_pCharacterMatrixFilter->Update(world, deltaSeconds);
    // In locomotion the smoothed matrix becomes the reference plane. In other states the last such
    // plane is kept, and movement along its up axis is scaled down: with 0.1, a rise of 10 units
    // lifts the view by 1.
    if (CameraCharacter::IsInState(pCharacter, "locomotion"))
        m_TranslationPlaneMatrix = m;
    else
    {
        Vector translation, local;
        m.GetTranslation(&translation);
        Matrix inverse;
        Math::Inverse(&inverse, m_TranslationPlaneMatrix);
        Math::Transform(&local, CameraPoint(translation), inverse);
        local.SetY(local.GetY() * t.m_VerticalTranslatePercentage);
        Vector back;
        Math::Transform(&back, local, m_TranslationPlaneMatrix);
        m.SetTranslation(CameraPoint(back));
    }
    Vector myPos, myLook, myUp;
    m.GetTranslation(&myPos);
    myPos = CameraPoint(myPos);
    m.GetLook(&myLook);
    m.GetUp(&myUp);
    CameraNormalize(&myLook, myLook);
    CameraNormalize(&myUp, myUp);
    const Matrix rotation = Combat2Rotation(m);
    Matrix inverseRotation;
    Math::Inverse(&inverseRotation, rotation);

    Vector enemyPoint;
    float  tt = 0.5f;
    if (pEnemy != nullptr)
    {
        Vector enemy;
        pEnemy->GetPosition(&enemy);
        Vector local;
        Math::Rotate(&local, enemy - myPos, inverseRotation);
        // Height is judged in the character's own frame, and only an enemy above it is scaled.
        // With the default of 0 such an enemy counts as level with the character, while one below
        // keeps its full drop.
        if (local.GetY() > 0.0f)
            local.SetY(local.GetY() * t.m_EnemyVerticalPercentage);
        Vector back;
        Math::Rotate(&back, local, rotation);
        enemyPoint = CameraPoint(myPos + back);
        const float distanceSq = Math::MagnitudeSquared(enemyPoint - myPos);
        // Equal limits leave no range to divide by, so the fraction becomes a step: 1 from the
        // limit outwards, 0 inside it.
        tt = fabsf(range) > 1e-6f ? Combat2Clamp((distanceSq - minSq) / range, 0.0f, 1.0f) : (distanceSq >= maxSq ? 1.0f : 0.0f);
    }
    else
        enemyPoint = CameraPoint(myPos + myLook * 40.0f);

    Vector lookLocal, look;
    Math::Rotate(&lookLocal, enemyPoint - myPos, inverseRotation);
    // Flattens the look in the character's frame, so a difference in height tilts the view less
    // than it really is. With 0.2, an enemy 10 units below counts as 2.
    lookLocal.SetY(lookLocal.GetY() * t.m_VerticalLookPercentage);
    Math::Rotate(&look, lookLocal, rotation);
    Vector up = t.m_UseWorldUp ? Vector(0.0f, 1.0f, 0.0f, 0.0f) : myUp;
    up.SetW(0.0f);

    // The collision offset is the one found on the previous tick, since this tick's rays need the
    // position that follow helps to make. A follow of 40 with an offset of 10 gives 30.
    const float follow = Combat2Lerp(t.m_MinFollowDistance, t.m_MaxFollowDistance, tt) - m_CollisionOffset;
    const float pan = Math::DegreesToRadians(Combat2Lerp(t.m_MaxPanAngle, t.m_MinPanAngle, tt));
    const float dolly = Math::DegreesToRadians(Combat2Lerp(t.m_MinDollyAngle, t.m_MaxDollyAngle, tt));
    const float fov = Math::DegreesToRadians(t.m_FOV);

    // The look must still have its full length here, because half of it leads to the midpoint. The
    // pivot then moves from that midpoint towards the character by PivotShare, so the halving has
    // to come before the normalising below.
    const Vector half = look * 0.5f;
    const float  s = PivotShare(tt);
    Vector       pivot = CameraPoint((myPos + half) + (myPos - (myPos + half)) * s);
    Vector       lookOffset = t.m_ObjectOffset;
    // As the pivot draws back to the character, the point looked at moves ahead of it by up to
    // half the look's length, which keeps the space between the fighters in the picture.
    lookOffset.SetZ(lookOffset.GetZ() + tt * Math::Magnitude(half));
    lookOffset.SetW(1.0f);
    Vector lookDirection = m_LastObjectLook;
    // An enemy on the character's own position gives a look without length. The last look then
    // stands in for it.
    if (CameraNormalize(&lookDirection, look))
        look = lookDirection;
    else
        look = m_LastObjectLook;
    look.SetW(0.0f);

    // The camera's offset: back along the look of the pan about y followed by the dolly about x.
    Vector axis(0.0f, 0.0f, 1.0f, 0.0f), panned, dollied;
    Math::Rotate(&panned, axis, Vector(0.0f, 1.0f, 0.0f, 0.0f), pan);
    Math::Rotate(&dollied, panned, Vector(1.0f, 0.0f, 0.0f, 0.0f), dolly);
    // Without pan and dolly this is follow units straight behind the pivot, (0, 0, -40) for a
    // follow of 40. It is a point in the fight frame, not in the world.
    Vector offset = dollied * -follow;
    offset.SetW(1.0f);

    // Each tick covers a fixed share of the remaining gap. With a position filter of 0.4, a pivot
    // 10 units off moves 4, then 2.4. The results are stored because the next tick starts from
    // them.
    look = m_LastObjectLook + (look - m_LastObjectLook) * t.m_LookFilter;
    pivot = CameraPoint(m_LastObjectPosition + (pivot - m_LastObjectPosition) * t.m_PositionFilter);
    look.SetW(0.0f);
    m_LastObjectLook = look;
    m_LastObjectPosition = pivot;

    // A blend of two directions is shorter than either, so it is normalised before it orients the
    // frame. If it has no length, the character's look is used.
    Vector fightLook = look;
    if (!CameraNormalize(&fightLook, look))
        fightLook = myLook;
    Matrix fight = Math::IdentityMatrix;
    fight.SetOrientation(fightLook, up);
    fight.SetTranslation(pivot);
    Vector localLook(0.0f, 0.0f, 1.0f, 0.0f);
    // Both points carry a w of 1, so their difference is a direction from the camera's offset to
    // the point looked at, still in the fight frame.
    CameraNormalize(&localLook, lookOffset - offset);
    localLook.SetW(0.0f);
    Matrix local = Math::IdentityMatrix;
    local.SetOrientation(localLook, Vector(0.0f, 1.0f, 0.0f, 0.0f));
    local.SetTranslation(offset);
    Matrix camera;
    // The local placement comes first and the fight frame second, which carries the camera's
    // offset and orientation from the pivot's frame to the world.
    Math::Multiply(&camera, local, fight);
    Vector position, cameraLook, cameraUp;
    camera.GetTranslation(&position);
    position = CameraPoint(position);
    camera.GetLook(&cameraLook);
    camera.GetUp(&cameraUp);
    CameraNormalize(&cameraLook, cameraLook);
    CameraNormalize(&cameraUp, cameraUp);
    cameraLook.SetW(0.0f), cameraUp.SetW(0.0f);

    float  newOffset = 0.0f;
    Vector hit;
    const float length = Math::Magnitude(position - myPos);
    // The first ray runs from the character to the camera, so a hit means that something stands
    // between them. The offset is the distance lost plus the buffer: a hit 12 units short of the
    // camera with a buffer of 15 asks for 27.
    if (Combat2Ray(myPos, position - myPos, length, &hit) < SceneManager::RAYCAST_MISS_DISTANCE)
        newOffset = Math::Magnitude(position - hit) + t.m_CollisionSurfaceBuffer;
    else
    {
        // With a clear line to the character, the space behind the camera is probed over the
        // buffer's length. A wall 5 units back with a buffer of 15 asks for 10.
        const float back = Combat2Ray(position, -cameraLook, t.m_CollisionSurfaceBuffer, nullptr);
        if (back < SceneManager::RAYCAST_MISS_DISTANCE)
            newOffset = t.m_CollisionSurfaceBuffer - back;
    }
    // The filter eases the offset in and out, so the camera doesn't jump when geometry enters or
    // leaves the line. It takes effect in the next tick's follow distance.
    m_CollisionOffset = m_pCollisionOffsetFilter->Update(newOffset, deltaSeconds);

    m_pCamera->SetOrientation(cameraLook, cameraUp);
    m_pCamera->SetPosition(position);
    m_pCamera->SetFOV(fov);
    CameraBehavior::Tick(deltaSeconds);
}
