/*
 * Gives camera behaviours their shared ticking and the blend from the previous view when one is
 * switched on. SwitchOn stores what the camera shows at that moment; Tick then runs the modifiers,
 * takes the camera's present view as the target, and writes a mix of stored and target view back
 * into the camera. A derived behaviour therefore has to place its own view before the base Tick in
 * each tick, or the last mix would be taken for the target. While a blend runs, a sphere swept
 * through the physics world keeps the mixed position out of fixed geometry.
 */
#include "Engine/Cameras/CameraBehavior.h"

#include "Engine/Cameras/Camera.h"
#include "Engine/Cameras/CameraMath.h"
#include "Engine/Cameras/CameraModifier.h"
#include "Engine/DevTools/DebugOverlay.h"
#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Math/Filters.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Physics/CollisionLayer.h"
#include "Engine/Physics/HavokManager.h"
#include "Engine/Physics/HavokWorldScopedWriteLock.h"
#include "Engine/Render/ModelEntity.h"
#include "Host/Havok/Collide/Collidable.h"
#include "Host/Havok/Collide/GroupFilter.h"
#include "Host/Havok/Collide/Shape.h"
#include "Host/Havok/Dynamics/Phantom.h"
#include "Host/Havok/Dynamics/World.h"

#include <stdio.h>

namespace
{
const float kLargestFloat = 3.4028235e38f;
const char  kInfoPage[] = "CameraInfo";
// Wider than the near plane (1 by default), so no blended picture shows a surface's inside, and
// narrower than the follow camera's own proxy (5), so a behaviour's view starts the sweep clear.
const float kBlendClearance = 2.5f;
}

float CameraBehavior::GetBlendClearance()
{
    return kBlendClearance;
}

CameraBehavior::CameraBehavior()
    : m_pSwitchFilter(nullptr), m_LastCameraFOV(Math::DegreesToRadians(90.0f)), m_LastBlendAmount(0.0f),
      m_CurrentBlendType(BlendType_None), m_CurrentBlendRate(0.3f), m_CameraModifierList(4, 4, 2147483647),
      m_pCurrentTuning(nullptr), m_IgnoreInputs(0), m_pCamera(nullptr), m_pBlendProbeShape(nullptr),
      m_pBlendProbe(nullptr)
{
    m_LastCalculatedCamera.SetIdentity();
    m_LastCameraMatrix.SetIdentity();
    // One page for all behaviours.
    static bool s_PageAdded = false;
    if (!s_PageAdded)
    {
        s_PageAdded = true;
        DebugOverlay::Instance()->AddPage(kInfoPage);
    }
}

CameraBehavior::~CameraBehavior()
{
    m_CameraModifierList.Clear();
    delete m_pSwitchFilter;
    // Gives up the references taken when Initialize created the probe and its shape.
    if (m_pBlendProbe != nullptr)
        m_pBlendProbe->removeReference();
    if (m_pBlendProbeShape != nullptr)
        m_pBlendProbeShape->removeReference();
}

int CameraBehavior::Initialize(Camera* pCamera)
{
    m_pCamera = pCamera;
    // Initialize may run again: the filter is replaced, while an existing probe is kept. With a
    // null camera everything is still set up, but the result is 0.
    delete m_pSwitchFilter;
    VXSetMemoryInfo(__FILE__, __LINE__);
    m_pSwitchFilter = new Filter(1.0f, 0.3f, kLargestFloat);
    if (m_pBlendProbe == nullptr)
    {
        VXSetMemoryInfo(__FILE__, __LINE__);
        m_pBlendProbeShape = new hkpSphereShape(kBlendClearance);
        hkTransform identity;
        identity.setIdentity();
        // The user ray layer meets what the behaviours' own rays are told to test.
        VXSetMemoryInfo(__FILE__, __LINE__);
        m_pBlendProbe = new hkpSimpleShapePhantom(m_pBlendProbeShape, identity,
                                                  hkpGroupFilter::calcFilterInfo(CollisionLayer_UserRaycast, 0, 0, 0));
    }
    return pCamera != nullptr ? 1 : 0;
}

// The reset argument is ignored here.
int CameraBehavior::SwitchOn(int, CameraBlendType blendType, float blendRate)
{
    BeginBlend(blendType, blendRate);
    return 1;
}

void CameraBehavior::BeginBlend(CameraBlendType blendType, float blendRate)
{
    // The camera still shows what the previous behaviour, or a blend in progress, left there.
    GetCameraParameters(&m_LastCameraFOV, &m_LastCameraMatrix);
    m_CurrentBlendType = blendType;
    m_CurrentBlendRate = blendRate;
    // Linear blends count up from this value, filtered ones from the filter's, so both are set
    // back to 0.
    m_LastBlendAmount = 0.0f;
    // A rate of zero or less becomes 0.1 for the filter alone; m_CurrentBlendRate keeps the value
    // as given.
    if (m_pSwitchFilter != nullptr)
        m_pSwitchFilter->Reset(0.0f, blendRate > 0.0f ? blendRate : 0.1f, FILTER_KEEP_VALUE);
}

void CameraBehavior::EndBlend()
{
    // Puts the filter at its goal, so that later updates towards 1 stay there and Tick leaves the
    // camera alone.
    if (m_pSwitchFilter != nullptr)
        m_pSwitchFilter->Reset(1.0f, FILTER_KEEP_VALUE, FILTER_KEEP_VALUE);
}

float CameraBehavior::DoBlend(float deltaSeconds)
{
    // Returns the share of the new view, where 1 or more means finished. For a linear blend the
    // rate is a share per second: 0.5 takes two seconds, and a tick of 0.1 seconds moves 0.2 to
    // 0.25. For a filtered blend the rate was handed to the filter in BeginBlend.
    switch (m_CurrentBlendType)
    {
    case BlendType_Filtered:
        return m_pSwitchFilter != nullptr ? m_pSwitchFilter->Update(1.0f, deltaSeconds) : 1.0f;
    case BlendType_Linear:
        return m_LastBlendAmount + m_CurrentBlendRate * deltaSeconds;
    default:
        return 1.0f;
    }
}

void CameraBehavior::Tick(float deltaSeconds)
{
    // Runs before the view is read, so whatever a modifier does to the camera becomes part of the
    // blend's target.
    for (int i = 0; i < m_CameraModifierList.GetSize(); ++i)
        m_CameraModifierList.Get(i)->Update(deltaSeconds, m_pCamera);

    float  fov = 0.0f;
    Matrix m = Math::IdentityMatrix;
    GetCameraParameters(&fov, &m);
    float t = DoBlend(deltaSeconds);
    if (t < 1.0f && m_pCamera != nullptr)
    {
        // A filter can creep towards 1 without arriving. From here on the blend counts as
        // complete, and this tick writes the target view itself.
        if (t > 0.99999f)
        {
            t = 1.0f;
            EndBlend();
        }
        // Orientation is interpolated on its own, as a rotation, so the axes stay perpendicular;
        // mixing the two matrices element by element would skew them.
        Quaternion target, source, blended;
        target.Set(m);
        source.Set(m_LastCameraMatrix);
        Math::Slerp(&blended, source, target, t);
        Vector look, up;
        blended.Get(&look, &up);
        Vector from, to, position;
        m_LastCameraMatrix.GetTranslation(&from);
        m.GetTranslation(&to);
        Math::Lerp(&position, from, to, t);
        // At 1 the position is the behaviour's own and is left as it is.
        if (t < 1.0f)
            position = KeepBlendOutOfGeometry(position, to);
        m_pCamera->SetPosition(position);
        m_pCamera->SetOrientation(look, up);
        // Going from 90 to 60 degrees, a share of 0.25 gives 82.5.
        m_pCamera->SetFOV(m_LastCameraFOV + t * (fov - m_LastCameraFOV));
        m = m_pCamera->GetWorldMatrix();
    }
    // The next linear step continues from here, so this has to be stored in every tick.
    m_LastBlendAmount = t;
    if (m_pCamera != nullptr)
        m_LastCalculatedCamera = m_pCamera->GetWorldMatrix();

    DebugOverlay* pOverlay = DebugOverlay::Instance();
    pOverlay->SetPage(kInfoPage);
    // Formatting four lines a tick for a page nobody is looking at is most of the base tick's cost.
    if (!pOverlay->IsCurrentPageShown())
        return;
    char   line[256];
    Vector v;
    m.GetTranslation(&v);
    snprintf(line, sizeof(line), " POS: %4.2f,%4.2f,%4.2f", v.GetX(), v.GetY(), v.GetZ());
    pOverlay->PrintLine(line, 0xFFFFFFFF);
    m.GetLook(&v);
    snprintf(line, sizeof(line), "LOOK: %1.3f,%1.3f,%1.3f", v.GetX(), v.GetY(), v.GetZ());
    pOverlay->PrintLine(line, 0xFFFFFFFF);
    m.GetUp(&v);
    snprintf(line, sizeof(line), "  UP: %1.3f,%1.3f,%1.3f", v.GetX(), v.GetY(), v.GetZ());
    pOverlay->PrintLine(line, 0xFFFFFFFF);
    snprintf(line, sizeof(line), " FOV: %f", fov * 57.2958f);
    pOverlay->PrintLine(line, 0xFFFFFFFF);
}

// Returns the clear share of the path: 1 when nothing is in the way, or when there is no probe or
// world, and -1 when the sphere already touches something at the start. The world stays locked
// until the function returns.
float CameraBehavior::SweepBlendProbe(const Vector& from, const Vector& to)
{
    if (m_pBlendProbe == nullptr)
        return 1.0f;
    HavokWorldScopedWriteLock lock;
    hkpWorld*                 pWorld = lock.GetWorld();
    if (pWorld == nullptr)
        return 1.0f;
    HavokManager::Instance()->SetUserRaycastLayers("EnvironmentFixed");
    m_pBlendProbe->setPosition(hkVector4(from.GetX(), from.GetY(), from.GetZ()));
    hkpLinearCastInput input;
    input.m_to.set(to.GetX(), to.GetY(), to.GetZ());
    hkpClosestCdPointCollector hit;
    hkpAllCdPointCollector     start;
    pWorld->linearCast(m_pBlendProbe->getCollidable(), input, hit, &start);
    // Has to be tested before the hit, since a touching start makes the travelled share
    // meaningless.
    if (start.hasHit())
        return -1.0f;
    if (!hit.hasHit())
        return 1.0f;
    // For a linear cast the contact's distance is a share of the path, not a length. The sphere's
    // centre stops one radius short: on a path of 100 towards a wall 60 ahead, radius 2.5 gives
    // about 0.575.
    float fraction = hit.getHit().getContact().getDistance();
    return fraction < 0.0f ? 0.0f : (fraction < 1.0f ? fraction : 1.0f);
}

Vector CameraBehavior::KeepBlendOutOfGeometry(const Vector& blended, const Vector& own)
{
    // Swept from the focal entity's middle the pull-in fades as the blend nears this behaviour's own
    // view and starts near the old one, both of which keep that entity in sight; when the entity
    // does not see this behaviour's view, the sweep starts from that view instead.
    Vector  pivot = CameraPoint(own);
    int     fromFocal = 0;
    Entity* pFocal = GetFocalEntity() != nullptr ? GetFocalEntity()->GetEntity() : nullptr;
    if (pFocal != nullptr)
    {
        Vector middle;
        pFocal->GetPosition(&middle);
        // A model's position may lie at its feet or elsewhere, so the centre of its bounding box,
        // carried into the world, serves as the middle. Other entities use their position.
        if (pFocal->IsTypeOf(ModelEntity::Type.Id))
        {
            Vector center(0.0f, 0.0f, 0.0f, 1.0f), half(0.0f, 0.0f, 0.0f);
            static_cast<ModelEntity*>(pFocal)->GetBoundingBox(&center, &half);
            Matrix world = Math::IdentityMatrix;
            pFocal->GetWorldMatrix(&world);
            Math::Transform(&middle, CameraPoint(center), world);
        }
        middle = CameraPoint(middle);
        // The entity becomes the pivot only if the sphere gets from it to this behaviour's view
        // unhindered. Points within 0.001 units of each other count as clear without a sweep.
        if (Math::MagnitudeSquared(own - middle) < 1e-6f || SweepBlendProbe(middle, own) >= 1.0f)
            pivot = middle, fromFocal = 1;
    }
    Vector along = blended - pivot;
    // With w at 0, adding a scaled part of this vector leaves the pivot's w as it was.
    along.SetW(0.0f);
    // Too short a path has no usable direction to sweep.
    if (Math::MagnitudeSquared(along) < 1e-6f)
        return CameraPoint(blended);
    float fraction = SweepBlendProbe(pivot, blended);
    // A view that already touches something where the sweep would start gives no safer place.
    if (fraction < 0.0f && !fromFocal)
        return CameraPoint(blended);
    // Touching at the focal pivot puts the camera on the pivot itself.
    if (fraction < 0.0f)
        fraction = 0.0f;
    // With the pivot at the origin, a blended position of (0, 0, 100) and a share of 0.4, the
    // camera goes to (0, 0, 40).
    return CameraPoint(pivot + along * fraction);
}

// Carries the stored views along when the world around the camera is moved: first into the frame
// of the old place, then out from the new one. Unrotated, with the old place at x = 10 and the new
// one at x = 100, a view at x = 12 becomes 2 and then 102. The blend's source moves too, so a
// running blend does not sweep across from the old place. The camera itself is not changed here.
void CameraBehavior::WarpCamera(const Matrix& fromInvMatrix, const Matrix& toMatrix)
{
    Math::Multiply(&m_LastCalculatedCamera, m_LastCalculatedCamera, fromInvMatrix);
    Math::Multiply(&m_LastCalculatedCamera, m_LastCalculatedCamera, toMatrix);
    Math::Multiply(&m_LastCameraMatrix, m_LastCameraMatrix, fromInvMatrix);
    Math::Multiply(&m_LastCameraMatrix, m_LastCameraMatrix, toMatrix);
}

void CameraBehavior::AddModifier(CameraModifier* pModifier)
{
    // Adding a modifier twice keeps one entry, so it is updated once a tick and a single removal
    // is enough.
    m_CameraModifierList.AddUnique(pModifier);
}

void CameraBehavior::RemoveModifier(CameraModifier* pModifier)
{
    int index = m_CameraModifierList.GetIndex(pModifier);
    // Removing a modifier that is not in the list does nothing.
    if (index != -1)
        m_CameraModifierList.RemoveSorted(index);
}

void CameraBehavior::GetCameraParameters(float* pFOV, Matrix* pMatrix) const
{
    // Without a camera the outputs stay untouched, so callers set them first: Tick starts from 0
    // and identity, and BeginBlend keeps its former source.
    if (m_pCamera == nullptr)
        return;
    m_pCamera->GetFOV(pFOV);
    m_pCamera->GetWorldMatrix(pMatrix);
}
