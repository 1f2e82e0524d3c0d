/*
 * Chooses a camera region by testing the focal entity's position against the region boxes, then
 * poses the camera from the camera entity tied to that region. m_OnAir and m_LastCamera are
 * indices into m_RegionList, and a difference between them is what starts a blend. Tick smooths
 * the look point, lets GetTheBestCamera move m_OnAir, and takes the pose from a path or from the
 * camera entity's own matrix. SwitchOn and Reset make the first choice, which Tick needs because
 * the box search does not start from -1. UnInitialize has to run before destruction, since the
 * unload handler is bound to this object.
 */
#include "Engine/Cameras/RegionCamera.h"

#include "Engine/Cameras/Camera.h"
#include "Engine/Cameras/CameraBehaviorEntity.h"
#include "Engine/Cameras/CameraEntity.h"
#include "Engine/Cameras/CameraMath.h"
#include "Engine/Cameras/CameraPath.h"
#include "Engine/Cameras/CameraRegionEntity.h"
#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Data/Database.h"
#include "Engine/DevTools/DebugOverlay.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Input/KeyMap.h"
#include "Engine/Input/KeyMappings.h"
#include "Engine/Math/Filters.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Physics/BasicCollision.h"

#include <math.h>
#include <stdio.h>

namespace
{
// Smooths the focal look point between ticks and across switches, for the whole program.
Vector g_RegionLookPoint(0.0f, 0.0f, 0.0f, 1.0f);
}

RegionCamera::RegionCamera()
    : m_LastCameraPosition(0.0f, 0.0f, 0.0f, 1.0f), m_pModelEntityHandle(nullptr), m_OnAir(-1), m_LastCamera(-1),
      m_RegionList(10, 10, 2147483647), m_DebugNextCamera(0), m_Listening(0)
{
    VXSetMemoryInfo(__FILE__, __LINE__);
    // Owned by this object and deleted in the destructor.
    m_pObjectPosFilter = new VectorFilter(Vector(0.0f, 0.0f, 0.0f), 0.5f, 3.4028235e38f);
}

RegionCamera::~RegionCamera()
{
    delete m_pObjectPosFilter;
}

// The base class is initialized and the unload handler added even when the list is empty; only the
// result becomes 0 then. m_Listening keeps a second call from adding the handler twice.
int RegionCamera::Initialize(Camera* pCamera)
{
    RebuildRegionList();
    int result = CameraBehavior::Initialize(pCamera);
    Database* pDatabase = Core::GetDatabase();
    if (!m_Listening && pDatabase != nullptr && pDatabase->GetChannel() != nullptr)
    {
        pDatabase->GetChannel()->AddHandler("PackageUnloaded", this, &RegionCamera::OnPackageUnloaded);
        m_Listening = 1;
    }
    return m_RegionList.GetSize() == 0 ? 0 : result;
}

void RegionCamera::UnInitialize()
{
    Database* pDatabase = Core::GetDatabase();
    if (m_Listening && pDatabase != nullptr && pDatabase->GetChannel() != nullptr)
        pDatabase->GetChannel()->RemoveHandler("PackageUnloaded", this, &RegionCamera::OnPackageUnloaded);
    // Cleared even if the database or its channel has already gone, so a later Initialize can
    // register again.
    m_Listening = 0;
    m_RegionList.Clear();
}

// Replaces the list with the regions now in the scene. The indices held in m_OnAir and
// m_LastCamera are not adjusted here.
void RegionCamera::RebuildRegionList()
{
    m_RegionList.Clear();
    ContainerList<EntityHandle*> found(10, 10, 2147483647);
    SceneManager::Instance()->GetEntityByType(CameraRegionEntity::Type.Id, &found);
    for (int i = 0; i < found.GetSize(); ++i)
        m_RegionList.AddUnique(found.Get(i));
}

// Accepts any index, including the -1 that means no region. A handle whose entity is gone or of
// another type also gives null, so callers need only the null check.
CameraRegionEntity* RegionCamera::GetRegion(int index) const
{
    if (index < 0 || index >= m_RegionList.GetSize())
        return nullptr;
    Entity* pEntity = m_RegionList.Get(index) != nullptr ? m_RegionList.Get(index)->GetEntity() : nullptr;
    return pEntity != nullptr && pEntity->IsTypeOf(CameraRegionEntity::Type.Id) ? static_cast<CameraRegionEntity*>(pEntity)
                                                                                 : nullptr;
}

CameraEntity* RegionCamera::GetRegionCamera(int index) const
{
    CameraRegionEntity* pRegion = GetRegion(index);
    EntityHandle*       pHandle = pRegion != nullptr ? pRegion->GetAssociatedCamera() : nullptr;
    Entity*             pEntity = pHandle != nullptr ? pHandle->GetEntity() : nullptr;
    return pEntity != nullptr && pEntity->IsTypeOf(CameraEntity::Type.Id) ? static_cast<CameraEntity*>(pEntity) : nullptr;
}

EntityHandle* RegionCamera::GetCurrentRegion() const
{
    return m_OnAir >= 0 && m_OnAir < m_RegionList.GetSize() ? m_RegionList.Get(m_OnAir) : nullptr;
}

// Moves the shared look point straight to the new entity, so that the smoothing in Tick does not
// sweep the view across from the old one. With no entity the look point stays as it was.
void RegionCamera::SetModelEntity(EntityHandle* pEntityHandle)
{
    m_pModelEntityHandle = pEntityHandle;
    Entity* pEntity = pEntityHandle != nullptr ? pEntityHandle->GetEntity() : nullptr;
    if (pEntity != nullptr)
    {
        pEntity->GetPosition(&g_RegionLookPoint);
        g_RegionLookPoint = CameraPoint(g_RegionLookPoint);
    }
}

int RegionCamera::SwitchOn(int resetToDefault, CameraBlendType blendType, float blendRate)
{
    // With -1 GetTheBestCamera gives up at once, so Reset takes the closest region afresh, with no
    // change event and no blend from the region used before.
    m_OnAir = -1;
    Reset();
    return CameraBehavior::SwitchOn(resetToDefault, blendType, blendRate);
}

// Gives two points: the entity's own position, used for the box tests, and a point to look at. The
// second adds the region camera's target offset through the entity's world matrix, so the offset
// turns with the entity. Without an entity both are the origin; without a region camera both are
// the entity's position.
void RegionCamera::GetObjectPositions(Vector* pRaw, Vector* pLook)
{
    *pRaw = *pLook = Vector(0.0f, 0.0f, 0.0f, 1.0f);
    Entity* pModel = m_pModelEntityHandle != nullptr ? m_pModelEntityHandle->GetEntity() : nullptr;
    if (pModel == nullptr)
        return;
    pModel->GetPosition(pRaw);
    *pRaw = CameraPoint(*pRaw);
    *pLook = *pRaw;
    CameraEntity* pCamera = GetRegionCamera(m_OnAir);
    if (pCamera != nullptr)
    {
        Matrix world;
        pModel->GetWorldMatrix(&world);
        Math::Transform(pLook, CameraPoint(pCamera->GetTargetLookOffset()), world);
    }
}

void RegionCamera::Reset()
{
    RebuildRegionList();
    Entity* pModel = m_pModelEntityHandle != nullptr ? m_pModelEntityHandle->GetEntity() : nullptr;
    // With no focal entity or no region nothing is chosen. After SwitchOn m_OnAir then stays -1,
    // and Tick sets no pose of its own until a later Reset succeeds.
    if (pModel == nullptr || m_RegionList.GetSize() == 0)
        return;
    Vector raw, look;
    GetObjectPositions(&raw, &look);
    // Both indices are set together, so the next GetTheBestCamera sees no change and starts no
    // blend for this choice.
    if (!GetTheBestCamera(&raw))
        m_OnAir = m_LastCamera = GetClosestRegion(&raw);
    m_pObjectPosFilter->Reset(look, FILTER_KEEP_VALUE, FILTER_KEEP_VALUE);
    // Ends any blend that GetTheBestCamera has just begun, so a reset cuts to its view.
    EndBlend();
    g_RegionLookPoint = look;
}

// Returns nonzero when a region's box holds the point. The region in use is tested first, so where
// boxes overlap the view stays put until the entity leaves the current one. If no box holds the
// point, m_OnAir is kept and the last region goes on giving the view.
int RegionCamera::GetTheBestCamera(Vector* pObjectPos)
{
    if (m_OnAir < 0)
        return 0;
    int count = m_RegionList.GetSize();
    if (m_OnAir >= count)
    {
        m_OnAir = -1;
        return 0;
    }
    int found = 0;
    CameraRegionEntity* pCurrent = GetRegion(m_OnAir);
    // The box is centered on the region's local origin; its world matrix supplies the place and
    // the turn.
    Vector center(0.0f, 0.0f, 0.0f, 1.0f), half;
    if (pCurrent != nullptr)
    {
        half = pCurrent->GetHalfSize();
        found = BasicCollision::PointInOBB(pObjectPos, &center, &half, pCurrent->GetWorldMatrix());
    }
    for (int pass = 0; !found && pass < 2; ++pass)
    {
        // Forward from the region in use first, then backward from the nearest below it.
        int from = pass == 0 ? m_OnAir + 1 : m_OnAir - 1;
        int step = pass == 0 ? 1 : -1;
        // With region 2 of five in use, the first pass tries 3 and 4 and the second tries 1 and 0.
        for (int i = from; !found && i >= 0 && i < count; i += step)
        {
            CameraRegionEntity* pRegion = GetRegion(i);
            if (pRegion == nullptr)
                continue;
            half = pRegion->GetHalfSize();
            if (BasicCollision::PointInOBB(pObjectPos, &center, &half, pRegion->GetWorldMatrix()))
            {
                m_OnAir = i;
                found = 1;
            }
        }
    }
    // A debug step is taken only if the search has not already changed the region. It wraps at the
    // end: with three regions, 2 goes to 0.
    if (m_OnAir == m_LastCamera && m_DebugNextCamera)
    {
        m_OnAir = m_OnAir + 1 >= count ? 0 : m_OnAir + 1;
        m_DebugNextCamera = 0;
    }
    if (m_OnAir != m_LastCamera)
    {
        // A last index of -1 means there is no earlier region to leave, so the new one is only
        // recorded, without an event or a blend.
        if (m_LastCamera != -1)
        {
            EventSystem::Channel* pChannel = TEntityTypeChannel<CameraBehaviorEntityChannel>::Instance()->GetChannel();
            EntityHandle* pOld = m_LastCamera < count ? m_RegionList.Get(m_LastCamera) : nullptr;
            if (pChannel != nullptr)
                pChannel->Send("RegionCameraIndexChanged", this, pOld, m_RegionList.Get(m_OnAir));
            CameraRegionEntity* pNew = GetRegion(m_OnAir);
            if (pNew != nullptr)
                BeginBlend(pNew->GetBlendType(), pNew->GetBlendRate());
            StatusPrintf(SU_Engine, SI_Info, "RegionCamera: region %s\n", pNew != nullptr ? pNew->GetName() : "?");
        }
        m_LastCamera = m_OnAir;
    }
    return found;
}

// Compares squared distances, which order the regions the same way as true distances. On a tie the
// lower index wins, and -1 comes back when no entry resolves to a region.
int RegionCamera::GetClosestRegion(Vector* pObjectPos)
{
    int   best = -1;
    float bestDistance = 0.0f;
    Vector center(0.0f, 0.0f, 0.0f, 1.0f);
    for (int i = 0; i < m_RegionList.GetSize(); ++i)
    {
        CameraRegionEntity* pRegion = GetRegion(i);
        if (pRegion == nullptr)
            continue;
        Vector half = pRegion->GetHalfSize();
        float  d = BasicCollision::DistanceSquaredFromOBB(pObjectPos, &center, &half, pRegion->GetWorldMatrix());
        if (best < 0 || d < bestDistance)
            best = i, bestDistance = d;
    }
    return best;
}

void RegionCamera::GetInputs()
{
    KeyMap* pNext = KeyMappings::Instance()->FindKeyMapAction("RegionCamera_NextCamera");
    m_DebugNextCamera = pNext != nullptr && pNext->WasKeyReleased(VIDevice_Any, 0);
}

// Turns the entity's place along one axis of the box into a fraction from 0 to 1. Beyond either
// end it gives an end frame instead and leaves pDoSplineInterpolation alone, so the caller must
// set that to 0 first. With a width of 10 and a local x of 2.5, the fraction is (2.5 + 5) / 10 =
// 0.75. A missing region leaves all the outputs untouched.
void RegionCamera::GetRegionPlacementInfo(int regionIndex, int alignment, const Vector& objectPos,
                                          int* pDoSplineInterpolation, float* pPercent, int* pCurrentFrame)
{
    CameraRegionEntity* pRegion = GetRegion(regionIndex);
    if (pRegion == nullptr)
        return;
    CameraEntity* pCamera = GetRegionCamera(regionIndex);
    int           lastFrame = pCamera != nullptr && pCamera->GetCameraPath() != nullptr
                                  ? pCamera->GetCameraPath()->GetTotalFrames() - 1 : 0;
    if (lastFrame < 0)
        lastFrame = 0;
    Matrix inverse = Math::IdentityMatrix;
    Math::Inverse(&inverse, *pRegion->GetWorldMatrix());
    Vector p;
    Math::Transform(&p, CameraPoint(objectPos), inverse);
    float c = 0.0f, h = 0.0f;
    switch (alignment)
    {
    case RegionAlignment_Width: case RegionAlignment_NegativeWidth: c = p.GetX(), h = pRegion->GetWidth() * 0.5f; break;
    case RegionAlignment_Height: case RegionAlignment_NegativeHeight: c = p.GetY(), h = pRegion->GetHeight() * 0.5f; break;
    default: c = p.GetZ(), h = pRegion->GetLength() * 0.5f; break;
    }
    if (c < -h)
        *pPercent = 0.0f, *pCurrentFrame = 0;
    else if (c > h)
        *pPercent = 1.0f, *pCurrentFrame = lastFrame;
    else
    {
        *pDoSplineInterpolation = 1;
        // A flat box has nowhere to go along the axis: its start.
        *pPercent = h > 0.0f ? (c + h) / (2.0f * h) : 0.0f;
    }
    // Relies on the negative alignments having the highest enum values. They run the path the
    // other way: 0.75 becomes 0.25, and outside the box the first and last frames swap.
    if (alignment >= RegionAlignment_NegativeWidth)
    {
        *pPercent = 1.0f - *pPercent;
        if (!*pDoSplineInterpolation)
            *pCurrentFrame = *pCurrentFrame == 0 ? lastFrame : 0;
    }
}

void RegionCamera::ComputePathCameraData(int regionIndex, Vector rawObjectPos, Vector objectLookPos, Vector* pNewPos,
                                         Vector* pNewLook, Vector* pNewUp, float* pNewFOV)
{
    CameraRegionEntity* pRegion = GetRegion(regionIndex);
    CameraEntity*       pCamera = GetRegionCamera(regionIndex);
    CameraPath*         pPath = pCamera != nullptr ? pCamera->GetCameraPath() : nullptr;
    // The outputs keep the caller's starting values when there is no region or path. A path also
    // implies a camera entity, so pCamera needs no check below.
    if (pRegion == nullptr || pPath == nullptr)
        return;
    int   interpolate = 0, frame = 0;
    float percent = 0.0f;
    GetRegionPlacementInfo(regionIndex, pRegion->GetAlignment(), rawObjectPos, &interpolate, &percent, &frame);
    int lastFrame = pPath->GetTotalFrames() - 1;
    if (interpolate)
    {
        if (pCamera->GetSplineTraversalType() == SplineTraversalType_Distance)
            pPath->GetInterpolatedCameraData(percent * pPath->GetTotalDistance(), pNewPos, pNewLook, pNewUp, pNewFOV);
        else
        {
            // With 10 frames, 0.55 gives frame 5 and a fraction of 0.5, while 0.95 gives 9.5 and
            // is held on frame 9.
            float f = percent * (float)pPath->GetTotalFrames();
            int   i = (int)f;
            float fraction = f - (float)i;
            // Percent 1 would ask for the frame one past the last.
            if (i >= lastFrame)
                i = lastFrame > 0 ? lastFrame : 0, fraction = 0.0f;
            pPath->GetInterpolatedCameraData(i, fraction, pNewPos, pNewLook, pNewUp, pNewFOV);
        }
    }
    else
        pPath->GetCameraData(frame, pNewPos, pNewLook, pNewUp, pNewFOV);
    // Slides the camera sideways as the entity crosses the secondary axis: a tracking distance of
    // 4 and a side of 0.25 add the axis vector times 1. Beyond the box side stays at 0 or 1.
    if (pCamera->GetTrackingDistance() > 0.0f)
    {
        int   dummy = 0, dummyFrame = 0;
        float side = 0.0f;
        GetRegionPlacementInfo(regionIndex, pRegion->GetSecondaryAlignment(), rawObjectPos, &dummy, &side, &dummyFrame);
        *pNewPos = *pNewPos + pRegion->GetWorldAlignmentVector(pRegion->GetSecondaryAlignment()) *
                                  (pCamera->GetTrackingDistance() * side);
    }
    // Comes after the sideways shift, because the direction and the field of view depend on the
    // final position. Crossing with the world's up keeps the right vector level, so the view does
    // not roll. ComputeFOV reads the region in m_OnAir, so regionIndex should be that one, as it
    // is from Tick.
    if (pCamera->GetLookAtTarget())
    {
        CameraNormalize(pNewLook, objectLookPos - *pNewPos);
        Vector right(1.0f, 0.0f, 0.0f), cross;
        Math::CrossProduct(&cross, *pNewLook, Vector(0.0f, 1.0f, 0.0f));
        CameraNormalize(&right, cross);
        Math::CrossProduct(pNewUp, right, *pNewLook);
        *pNewFOV = ComputeFOV(*pNewPos, rawObjectPos);
    }
}

float RegionCamera::ComputeFOV(Vector cameraPosition, Vector objectPos)
{
    CameraEntity* pCamera = GetRegionCamera(m_OnAir);
    if (pCamera == nullptr)
        return Math::DegreesToRadians(70.0f);
    float minFOV = pCamera->GetMinFOV(), maxFOV = pCamera->GetMaxFOV();
    if (minFOV == maxFOV)
        return minFOV;
    if (!pCamera->GetLookAtTarget())
        return maxFOV;
    // Height is left out, so a jump does not change the field of view.
    float dx = cameraPosition.GetX() - objectPos.GetX(), dz = cameraPosition.GetZ() - objectPos.GetZ();
    float dist = sqrtf(dx * dx + dz * dz);
    float range = fabsf(pCamera->GetMaxFOVDistance() - pCamera->GetMinFOVDistance());
    // Equal distances leave no range to widen over: the widest view at once.
    float fov = range > 0.0f ? minFOV + (maxFOV - minFOV) * dist / range : maxFOV;
    // The limits are sorted because the minimum may be the larger one, which makes the view narrow
    // with distance. With a minimum of 1.0, a maximum of 0.5 and a range of 10, a distance of 5
    // gives 0.75 and one of 20 is held at 0.5.
    float lo = minFOV < maxFOV ? minFOV : maxFOV, hi = minFOV < maxFOV ? maxFOV : minFOV;
    return fov < lo ? lo : (fov > hi ? hi : fov);
}

// Drops the regions whose entities went with the package. The region in use is remembered by its
// handle, because removals shift the indices, and is looked up again afterwards.
void RegionCamera::OnPackageUnloaded(unsigned int)
{
    EntityHandle*         pKeep = nullptr;
    CameraBehaviorEntity* pMain = CameraBehaviorEntity::GetInstance();
    if (pMain != nullptr && pMain->GetCurrentBehavior() == CameraType_Region)
    {
        EntityHandle* pCurrent = GetCurrentRegion();
        if (pCurrent != nullptr && pCurrent->GetEntity() != nullptr)
            pKeep = pCurrent;
    }
    // Runs backward so that a removal does not move entries still to be visited.
    for (int i = m_RegionList.GetSize() - 1; i >= 0; --i)
        if (m_RegionList.Get(i) == nullptr || m_RegionList.Get(i)->GetEntity() == nullptr)
            m_RegionList.RemoveSorted(i);
    m_OnAir = pKeep != nullptr ? m_RegionList.GetIndex(pKeep) : -1;
    // The old index may now name another region. With -1 the next choice is recorded without a
    // false change event or blend.
    m_LastCamera = -1;
}

void RegionCamera::Tick(float deltaSeconds)
{
    GetInputs();
    Vector raw, look;
    GetObjectPositions(&raw, &look);
    // Covers 35 percent of the gap in each tick: with a still target, a gap of 10 shrinks to 6.5
    // and then to 4.225.
    look = CameraPoint(g_RegionLookPoint + (look - g_RegionLookPoint) * 0.35f);
    g_RegionLookPoint = look;
    // Uses the raw position, so the lag of the smoothed look point does not delay a region change.
    // It may move m_OnAir, so the region and camera are fetched after it.
    GetTheBestCamera(&raw);

    CameraRegionEntity* pRegion = GetRegion(m_OnAir);
    CameraEntity*       pCamera = GetRegionCamera(m_OnAir);
    if (pRegion != nullptr && pCamera != nullptr && m_pCamera != nullptr)
    {
        Vector position(0.0f, 0.0f, 0.0f, 1.0f), lookDir(0.0f, 0.0f, 1.0f), up(0.0f, 1.0f, 0.0f);
        float  fov = 0.0f;
        m_pCamera->GetFOV(&fov);
        if (pCamera->GetCameraPath() != nullptr)
            ComputePathCameraData(m_OnAir, raw, look, &position, &lookDir, &up, &fov);
        else
        {
            const Matrix* pWorld = pCamera->GetWorldMatrix();
            pWorld->GetTranslation(&position);
            position = CameraPoint(position);
            fov = ComputeFOV(position, look);
            if (pCamera->GetLookAtTarget())
            {
                CameraNormalize(&lookDir, look - position);
                Vector right(1.0f, 0.0f, 0.0f), cross;
                Math::CrossProduct(&cross, lookDir, Vector(0.0f, 1.0f, 0.0f));
                CameraNormalize(&right, cross);
                Math::CrossProduct(&up, right, lookDir);
            }
            else
            {
                pWorld->GetLook(&lookDir);
                pWorld->GetUp(&up);
            }
        }
        m_pCamera->SetPosition(CameraPoint(position));
        m_pCamera->SetOrientation(lookDir, up);
        // A field of view of zero or less is not passed on, and the camera keeps the one it has.
        if (fov > 0.0f)
            m_pCamera->SetFOV(fov);

        DebugOverlay* pOverlay = DebugOverlay::Instance();
        pOverlay->SetPage("CameraInfo");
        char line[256];
        snprintf(line, sizeof(line), "Region: %s", pRegion->GetName());
        pOverlay->PrintLine(line, 0xFFFFFFFF);
        snprintf(line, sizeof(line), "Camera: %s", pCamera->GetName());
        pOverlay->PrintLine(line, 0xFFFFFFFF);
    }
    // Runs after the new pose is set, and also when no region or camera entity was found.
    CameraBehavior::Tick(deltaSeconds);
}
