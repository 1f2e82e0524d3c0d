/*
 * Drives the view from a camera entity placed in the level, or just counts time when the cut has a
 * duration and no entity. SetCutParams and SetModelEntity supply the handles, SwitchOn resets the
 * clock and the smoothed look point, and Tick then places the camera, checks for the end and
 * advances the clock. The clock also picks the frame of an animated path and carries the remainder
 * over from one clip to the next. Leaving the cut is a request sent on the camera behaviour
 * channel, either when time runs out or when an EndCameraCut event names this cut's entity.
 */
#include "Engine/Cameras/CutCamera.h"

#include "Engine/Cameras/Camera.h"
#include "Engine/Cameras/CameraBehaviorEntity.h"
#include "Engine/Cameras/CameraEntity.h"
#include "Engine/Cameras/CameraPath.h"
#include "Engine/Core/Debug.h"
#include "Engine/Data/AssetHandle.h"
#include "Engine/DevTools/DebugOverlay.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Math/Filters.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Memory/MemoryManager.h"

#include <stdio.h>
#include <strings.h>

namespace
{
// Callers test the result, since there may be no channel to hand out.
EventSystem::Channel* BehaviorChannel()
{
    return TEntityTypeChannel<CameraBehaviorEntityChannel>::Instance()->GetChannel();
}

// The handle is checked for a loaded entity before it is followed, so a null handle and an
// unloaded entity both give null.
Entity* LoadedEntity(EntityHandle* pHandle)
{
    return pHandle != nullptr && EntityHandle::IsEntityLoaded(pHandle, __FILE__, __LINE__) ? pHandle->GetEntity()
                                                                                             : nullptr;
}

// Turns the view to the point; a point on the camera keeps the view it had.
void LookAt(const Vector& position, const Vector& point, Vector* pLook, Vector* pUp)
{
    Vector toPoint;
    Math::Subtract(&toPoint, point, position);
    if (Math::MagnitudeSquared(toPoint) <= 0.0f)
        return;
    Vector right;
    Math::Normalize(pLook, toPoint);
    // Crossing with the world's up and back again gives an up vector without roll. For a look
    // along (0, 0, 1), right is (-1, 0, 0) and up is (0, 1, 0).
    Math::CrossProduct(&right, *pLook, Vector(0.0f, 1.0f, 0.0f));
    Math::CrossProduct(pUp, right, *pLook);
}
} // namespace

CutCamera::CutCamera()
    : m_pEntityHandle(nullptr), m_pObjectPosFilter(nullptr), m_pCameraHandle(nullptr), m_TimeOn(-1.0f),
      m_CutDuration(-1.0f), m_BlendOutType(BlendType_None), m_BlendOutRate(0.3f), m_ResetToDefault(1), m_IsPaused(0)
{
    VXSetMemoryInfo(__FILE__, __LINE__);
    m_pObjectPosFilter = new VectorFilter(Vector(0.0f, 0.0f, 0.0f), 0.3f, 3.4028235e38f);
    // The channel holds this object's address from here on, so the destructor has to take the
    // handler away before the memory goes.
    if (EventSystem::Channel* pChannel = BehaviorChannel())
        pChannel->AddHandler("EndCameraCut", this, &CutCamera::OnEndCut);
}

CutCamera::~CutCamera()
{
    if (EventSystem::Channel* pChannel = BehaviorChannel())
        pChannel->RemoveHandler("EndCameraCut", this, &CutCamera::OnEndCut);
    delete m_pObjectPosFilter;
}

// Looked up again by each method that needs it instead of being kept as a pointer, because the
// entity may be unloaded between calls.
CameraEntity* CutCamera::GetCameraEntity() const
{
    Entity* pEntity = LoadedEntity(m_pCameraHandle);
    return pEntity != nullptr ? ENTITY_FROM_HANDLE(m_pCameraHandle, CameraEntity) : nullptr;
}

// Resolves the name and leaves the rest to the handle version. A name that isn't found gives a
// warning and a null handle: with a duration of 5 the cut still runs as a timed one, with -1 it
// trips the assert there.
void CutCamera::SetCutParams(const char* pCameraEntityName, float cutDuration, int resetToDefault,
                             CameraBlendType blendOutType, float blendOutRate)
{
    VX_ASSERT(pCameraEntityName || cutDuration >= 0.0f,
              "CutCamera::SetCutParams - trying to set invalid params - you need to specify either a CameraEntity or a "
              "duration!");
    EntityHandle* pHandle =
        pCameraEntityName != nullptr ? SceneManager::Instance()->GetEntityFromLookup(pCameraEntityName) : nullptr;
    if (pCameraEntityName != nullptr && pHandle == nullptr)
        StatusPrintf(SU_Engine, SI_Warning, "Cut camera: no camera entity named %s\n", pCameraEntityName);
    SetCutParams(pHandle, cutDuration, resetToDefault, blendOutType, blendOutRate);
}

// Stores the cut without starting its clock, which is left to Reset. Call it before SwitchOn,
// since Reset reads the camera entity from the handle set here.
void CutCamera::SetCutParams(EntityHandle* pCameraHandle, float cutDuration, int resetToDefault,
                             CameraBlendType blendOutType, float blendOutRate)
{
    VX_ASSERT(pCameraHandle || cutDuration >= 0.0f,
              "CutCamera::SetCutParams - trying to set invalid params - you need to specify either a CameraEntity or a "
              "duration!");
    m_pCameraHandle = pCameraHandle;
    m_CutDuration = cutDuration;
    m_ResetToDefault = resetToDefault;
    m_BlendOutType = blendOutType;
    m_BlendOutRate = blendOutRate;
    if (CameraEntity* pCameraEntity = GetCameraEntity())
        pCameraEntity->Reset();
}

int CutCamera::SwitchOn(int resetToDefault, CameraBlendType blendType, float blendRate)
{
    // The clock and the look point are set before the base class switches the behaviour on, so the
    // first tick doesn't start from the previous cut's values.
    Reset();
    return CameraBehavior::SwitchOn(resetToDefault, blendType, blendRate);
}

void CutCamera::Reset()
{
    if (Entity* pFocal = LoadedEntity(m_pEntityHandle))
    {
        Vector rawObjectPos(0.0f, 0.0f, 0.0f), objectLookPos;
        pFocal->GetPosition(&rawObjectPos);
        objectLookPos = rawObjectPos;
        if (CameraEntity* pCameraEntity = GetCameraEntity())
        {
            pCameraEntity->Start();
            Matrix focalMatrix;
            pFocal->GetWorldMatrix(&focalMatrix);
            // The look offset is given in the focal entity's own space. Passing it through the
            // world matrix makes the point turn and move with the entity.
            Math::Transform(&objectLookPos, pCameraEntity->GetTargetLookOffset(), focalMatrix);
        }
        // Puts the filter straight on the target, or the first ticks would swing the view over
        // from wherever the last cut was looking.
        m_pObjectPosFilter->Reset(objectLookPos, FILTER_KEEP_VALUE, FILTER_KEEP_VALUE);
        EndBlend();
    }
    m_TimeOn = 0.0f;
}

// Finds the focal point, smooths it, places the camera, then runs the base tick and the clock. The
// picture therefore shows the time before deltaSeconds is added.
void CutCamera::Tick(float deltaSeconds)
{
    CameraEntity* pCameraEntity = GetCameraEntity();
    Vector        rawObjectPos(0.0f, 0.0f, 0.0f), objectLookPos(0.0f, 0.0f, 0.0f);
    if (Entity* pFocal = LoadedEntity(m_pEntityHandle))
    {
        pFocal->GetPosition(&rawObjectPos);
        objectLookPos = rawObjectPos;
        if (pCameraEntity != nullptr)
        {
            Matrix focalMatrix;
            pFocal->GetWorldMatrix(&focalMatrix);
            Math::Transform(&objectLookPos, pCameraEntity->GetTargetLookOffset(), focalMatrix);
        }
    }
    else if (pCameraEntity != nullptr)
    {
        VX_ASSERT(FALSE == pCameraEntity->GetLookAtTarget(),
                  "LookAtTarget set for camera entity, but no focal point object is specified");
    }
    objectLookPos = m_pObjectPosFilter->Update(objectLookPos, deltaSeconds);

    // A cut with only a duration keeps the view it found and counts its time.
    if (pCameraEntity != nullptr && m_pCamera != nullptr)
    {
        Vector position, look, up;
        float  fov = 0.0f;
        m_pCamera->GetFOV(&fov);
        // The entity's own look and up are the starting values. The path or LookAt below may
        // replace them, and where neither does the camera keeps the entity's orientation.
        const Matrix* pWorld = pCameraEntity->GetWorldMatrix();
        pWorld->GetLook(&look);
        pWorld->GetUp(&up);
        // A path supplies position, look and field of view from its frames. Without one the
        // entity's placement is used, turned to the smoothed point if it looks at its target.
        if (pCameraEntity->GetCameraPath() != nullptr)
        {
            pWorld->GetTranslation(&position);
            ComputePathCameraData(rawObjectPos, objectLookPos, &position, &look, &up, &fov);
        }
        else
        {
            pCameraEntity->GetPosition(&position);
            fov = ComputeFOV(position, objectLookPos);
            if (pCameraEntity->GetLookAtTarget())
                LookAt(position, objectLookPos, &look, &up);
        }
        m_pCamera->SetPosition(position);
        m_pCamera->SetOrientation(look, up);
        // A camera entity without a field of view keeps the camera's: a zero one has no projection.
        if (fov > 0.0f)
            m_pCamera->SetFOV(fov);

        DebugOverlay* pOverlay = DebugOverlay::Instance();
        pOverlay->SetPage("CameraInfo");
        char line[256];
        snprintf(line, sizeof(line), "Camera: %s",
                 pCameraEntity->GetName()[0] != '\0' ? pCameraEntity->GetName() : pCameraEntity->GetEntityID().GetString());
        pOverlay->PrintLine(line, 0xFFFFFFFF);
        const AssetHandleList& anims = pCameraEntity->GetAnimHandleList();
        int                    index = pCameraEntity->GetCurrentAnimIndex();
        // The index is checked against the list before it is used, as the current clip may have no
        // entry there.
        if (pCameraEntity->GetCameraPath() != nullptr && index < anims.GetSize() && anims.Get(index) != nullptr)
        {
            snprintf(line, sizeof(line), "  Anim: %s", anims.Get(index)->GetName());
            pOverlay->PrintLine(line, 0xFFFFFFFF);
        }
    }

    CameraBehavior::Tick(deltaSeconds);
    if (!m_IsPaused)
    {
        // The check comes before the time is added, so the picture at the end time is shown before
        // the cut ends. With a duration of 1 and ticks of 0.5, the checks see 0, 0.5 and 1, and
        // the third one exits.
        CheckDone();
        m_TimeOn += deltaSeconds;
    }
}

// The camera is still placed while paused, so it keeps up with its focal entity, but the flag
// holds the clock and the end check. It is cleared right after, which limits the pause to this one
// tick.
void CutCamera::PauseTick(float deltaSeconds)
{
    m_IsPaused = 1;
    Tick(deltaSeconds);
    m_IsPaused = 0;
}

// Turns the clock into a frame of the current clip and moves on to later clips when time has run
// past the end. Without a path the output values are left as the caller set them.
void CutCamera::ComputePathCameraData(Vector rawObjectPos, Vector objectLookPos, Vector* pNewPos, Vector* pNewLook,
                                      Vector* pNewUp, float* pNewFOV)
{
    CameraEntity* pCameraEntity = GetCameraEntity();
    CameraPath*   pPath = pCameraEntity != nullptr ? pCameraEntity->GetCameraPath() : nullptr;
    if (pPath == nullptr)
        return;
    for (;;)
    {
        // A path without a clip (a level spline) has no length in time: it shows its end.
        float duration = pPath->GetDuration();
        float percent = duration > 0.0f ? m_TimeOn / duration : 1.0f;
        float t = percent < 1.0f ? percent : 1.0f;
        // The whole part picks the frame and the rest blends towards the next. A 2 second clip of
        // 60 frames at 0.75 seconds gives 22.5: frame 22, half way to 23.
        float frame = t * (float)pPath->GetTotalFrames();
        int   i = (int)frame;
        // At the very start and end there is nothing to blend, and at the end there is no later
        // frame to blend towards.
        if (t == 0.0f || t == 1.0f)
            pPath->GetCameraData(i, pNewPos, pNewLook, pNewUp, pNewFOV);
        else
            pPath->GetInterpolatedCameraData(i, frame - (float)i, pNewPos, pNewLook, pNewUp, pNewFOV);
        // Only time strictly past the end moves on, so a path without length, whose percent is
        // exactly 1, leaves the loop at once. A long tick may pass several clips, one per round.
        if (!(percent > 1.0f) || !pCameraEntity->HasNextPathAnim())
            break;
        // The next clip takes the time left over.
        pCameraEntity->IncrementPathAnim();
        // This is the duration read before the step to the next clip. At 2.1 seconds into a 2
        // second clip the next one starts at 0.1, so the clock holds time within the current clip.
        m_TimeOn -= duration;
    }
    // Looking at the target overrides the orientation and field of view that came from the path,
    // but keeps its position.
    if (pCameraEntity->GetLookAtTarget())
    {
        LookAt(*pNewPos, objectLookPos, pNewLook, pNewUp);
        *pNewFOV = ComputeFOV(*pNewPos, rawObjectPos);
    }
}

// Narrows the view as the target gets farther away. A result of 0 means there is no camera entity,
// and Tick then leaves the camera's field of view alone.
float CutCamera::ComputeFOV(Vector cameraPosition, Vector objectPos)
{
    CameraEntity* pCameraEntity = GetCameraEntity();
    if (pCameraEntity == nullptr)
        return 0.0f;
    const float minFOV = pCameraEntity->GetMinFOV(), maxFOV = pCameraEntity->GetMaxFOV();
    if (minFOV == maxFOV)
        return minFOV;
    if (!pCameraEntity->GetLookAtTarget())
        return maxFOV;
    // Only the horizontal distance counts, so a target that jumps or climbs doesn't change the
    // zoom.
    const float dx = cameraPosition.GetX() - objectPos.GetX(), dz = cameraPosition.GetZ() - objectPos.GetZ();
    const float dist = Math::Sqrt(dx * dx + dz * dz);
    const float nearest = pCameraEntity->GetMinFOVDistance(), farthest = pCameraEntity->GetMaxFOVDistance();
    // Equal distances leave no range to spread the view over: at or beyond them it is narrowest.
    if (farthest == nearest)
        return dist >= farthest ? minFOV : maxFOV;
    // With views of 30 to 60 over distances of 100 to 300, a target at 200 gets 45, one at 100
    // gets 60 and one at 300 gets 30.
    float fov = minFOV + (maxFOV - minFOV) * (farthest - dist) / (farthest - nearest);
    // The limits are sorted first so that the clamp also works when the entity's minimum is larger
    // than its maximum. Outside the two distances the view stays at the nearer limit.
    const float low = minFOV < maxFOV ? minFOV : maxFOV, high = minFOV < maxFOV ? maxFOV : minFOV;
    return fov < low ? low : (fov > high ? high : fov);
}

// A duration of exactly -1 switches the check off, even for a path that has run out. With any
// other value a path ends by its own length, and the duration given counts only for a cut without
// a path.
void CutCamera::CheckDone()
{
    if (m_CutDuration == -1.0f)
        return;
    CameraEntity* pCameraEntity = GetCameraEntity();
    CameraPath*   pPath = pCameraEntity != nullptr ? pCameraEntity->GetCameraPath() : nullptr;
    // A clip that ends exactly on this tick hands over to the next one on the next tick: only the
    // last clip ends the cut.
    if (pPath != nullptr && pCameraEntity->HasNextPathAnim())
        return;
    float end = pPath != nullptr ? pPath->GetDuration() : m_CutDuration;
    if (m_TimeOn >= end)
        Exit();
}

void CutCamera::SendDone()
{
    // The cast sends the address as the base class pointer and the blend type goes as an int,
    // which fixes the argument types that a handler for this event receives.
    if (EventSystem::Channel* pChannel = BehaviorChannel())
        pChannel->Send("CameraBehaviorDone", (CameraBehavior*)this, m_ResetToDefault, (int)m_BlendOutType,
                       m_BlendOutRate);
}

void CutCamera::Exit()
{
    // The request goes out first and the entity is stopped afterwards. It is looked up only then,
    // so the stop is skipped if it is no longer loaded.
    SendDone();
    if (CameraEntity* pCameraEntity = GetCameraEntity())
        pCameraEntity->Stop();
}

// The event reaches this handler whichever cut it is meant for, so the name decides, without
// regard to case. A cut without a camera entity ignores it.
void CutCamera::OnEndCut(const char* pCameraEntityName)
{
    CameraEntity* pCameraEntity = GetCameraEntity();
    if (pCameraEntity == nullptr || pCameraEntityName == nullptr ||
        strcasecmp(pCameraEntity->GetName(), pCameraEntityName) != 0)
        return;
    SendDone();
    // This way out doesn't call Stop on the entity. It announces the end on the entity's own
    // channel instead.
    if (EventSystem::Channel* pChannel = pCameraEntity->GetChannel())
        pChannel->Send("Stopped", m_pCameraHandle);
}
