/*
 * Lets a camera spline take hold of the view when the camera itself moves into one of two trigger
 * volumes. Populate reads the spline and triggers from level data, Initialize places the triggers
 * in the world, and Tick queues the camera's entity into the triggers that hold it. The enter
 * callback then leads to EnterCameraSpline, which puts one shared modifier on several camera
 * behaviours. m_pModifiedBehavior marks the spline as in use until Tick sees that the modifier has
 * left it or UnInitialize runs.
 */
#include "Engine/Cameras/CameraSplineEntity.h"

#include "Engine/Cameras/Camera.h"
#include "Engine/Cameras/CameraBehavior.h"
#include "Engine/Cameras/CameraBehaviorEntity.h"
#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Data/IXMLReader.h"
#include "Engine/Data/ObjectUtil.h"
#include "Engine/Data/RegistryBool.h"
#include "Engine/DevTools/DebugGraphics.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Physics/BasicCollision.h"

DEFINE_ENTITY_TYPE(CameraSplineEntity, "CameraSplineEntity", MarkerEntity, "VX.Data.Level.CameraSplineEntityData")

extern RegistryBool g_Cameras_RenderCameraSplines;

namespace
{
// Adding and removing the modifier both walk this list, so a kind put here is attached and
// detached alike.
const CameraType kSplineBehaviors[] = {CameraType_Follow3D, CameraType_Combat, CameraType_Combat2};

// Boxes are tested in the trigger's own frame, hence the zero centre; other shapes count as a
// sphere round the matrix's translation. Squares are compared to spare a square root: with radius
// 5, a point 3 and 4 units off on two axes gives 25 <= 25 and is inside.
int SplineTriggerHolds(const Trigger& trigger, const Matrix& matrix, const Vector& point)
{
    Vector center(0.0f, 0.0f, 0.0f, 1.0f), half = trigger.GetVolume().GetExtents();
    if (trigger.GetVolume().GetShape() == ShapeType_Box)
        return BasicCollision::PointInOBB(&point, &center, &half, &matrix);
    Vector origin;
    matrix.GetTranslation(&origin);
    float r = trigger.GetVolume().GetBoundingRadius();
    return Math::MagnitudeSquared(point - origin) <= r * r;
}
} // namespace

int CameraSplineEntityDesc::Populate(IXMLReader* pIXMLReader)
{
    int   result = MarkerEntityDesc::Populate(pIXMLReader);
    void* hRemembered = pIXMLReader->GetCurrentTag();
    void* hBase = hRemembered != nullptr ? ObjectUtil::GetBaseTag(pIXMLReader, CameraSplineEntity::Type.Name) : nullptr;
    if (hBase != nullptr)
    {
        pIXMLReader->SetCurrentTag(hBase);
        ObjectUtil::GetSpline(pIXMLReader, "Spline", &m_Spline);
        // This needs the base's m_WorldMatrix, so the base Populate comes first. The triggers,
        // unlike the spline, stay relative to the entity until Initialize.
        m_Spline.Transform(m_WorldMatrix);
        ObjectUtil::GetTrigger(pIXMLReader, "EnterTrigger0", &m_EnterTrigger[0]);
        ObjectUtil::GetTrigger(pIXMLReader, "EnterTrigger1", &m_EnterTrigger[1]);
        ObjectUtil::GetFloat(pIXMLReader, "BreakDistance", &m_BreakDistance, 0.0f);
    }
    pIXMLReader->SetCurrentTag(hRemembered);
    return result;
}

CameraSplineEntity::CameraSplineEntity()
    : m_pModifiedBehavior(nullptr), m_pCameraPhantom(nullptr), m_BreakDistance(0.0f)
{
}

CameraSplineEntity::~CameraSplineEntity()
{
}

EntityDesc* CameraSplineEntity::GetLoadingDesc()
{
    VXSetMemoryInfo(__FILE__, __LINE__);
    return new CameraSplineEntityDesc;
}

void CameraSplineEntity::Initialize(const EntityDesc* pEntityDesc)
{
    MarkerEntity::Initialize(pEntityDesc);
    SetCanTick(1);
    m_pModifiedBehavior = nullptr;
    const CameraSplineEntityDesc* pDesc = dynamic_cast<const CameraSplineEntityDesc*>(pEntityDesc);
    if (pDesc != nullptr)
    {
        m_Spline = pDesc->m_Spline;
        m_EnterTrigger[0] = pDesc->m_EnterTrigger[0];
        m_EnterTrigger[1] = pDesc->m_EnterTrigger[1];
        m_BreakDistance = pDesc->m_BreakDistance;
    }
    EntityHandle* pMe = SceneAsset::GetEntityHandle(m_EntityID);
    m_SplineCameraModifier.SetCameraSpline(pMe);
    for (int i = 0; i < 2; ++i)
    {
        Matrix m;
        // pEntityDesc is read here even when the cast above failed, so it must not be null. The
        // world matrix is stored back into the trigger because QueueViewIntoTriggers tests against
        // it.
        Math::Multiply(&m, m_EnterTrigger[i].GetMatrix(), pEntityDesc->m_WorldMatrix);
        m_EnterTrigger[i].SetMatrix(m);
        m_EnterTriggerComponent[i].Initialize(m_EnterTrigger[i], m, pMe);
        // There is no exit callback: leaving the trigger does not end the spline, Tick does. The
        // user data is the handle rather than this pointer, so the callback can find out that the
        // entity is gone.
        m_EnterTriggerComponent[i].SetCallbacks(&CameraSplineEntity::OnTriggerEntered, nullptr, pMe);
    }
}

void CameraSplineEntity::OnTriggerEntered(TriggerComponent*, EntityHandle* pEntering, void* pUserData)
{
    Entity* pEntity = pEntering != nullptr ? pEntering->GetEntity() : nullptr;
    EntityHandle* pMe = static_cast<EntityHandle*>(pUserData);
    Entity* pSelf = pMe != nullptr ? pMe->GetEntity() : nullptr;
    // QueueViewIntoTriggers queues the camera behaviour entity, so characters and other entities
    // that enter are ignored.
    if (pEntity == nullptr || !pEntity->IsTypeOf(CameraBehaviorEntity::Type.Id) || pSelf == nullptr ||
        !pSelf->IsTypeOf(CameraSplineEntity::Type.Id))
        return;
    CameraSplineEntity* pSpline = static_cast<CameraSplineEntity*>(pSelf);
    if (!pSpline->IsInUse())
        pSpline->EnterCameraSpline();
}

void CameraSplineEntity::EnterCameraSpline()
{
    CameraBehaviorEntity* pMain = CameraBehaviorEntity::GetInstance();
    if (m_pModifiedBehavior != nullptr || pMain == nullptr)
        return;
    // The current behaviour supplies the starting view and the in-use mark; it need not be one of
    // the kinds in kSplineBehaviors. When there is none, nothing has been attached yet and the
    // spline stays free.
    m_pModifiedBehavior = pMain->GetBehavior(pMain->GetCurrentBehavior());
    if (m_pModifiedBehavior == nullptr)
        return;
    for (CameraType type : kSplineBehaviors)
        if (CameraBehavior* pBehavior = pMain->GetBehavior(type))
            pBehavior->AddModifier(&m_SplineCameraModifier);
    float  fov = 0.0f;
    Matrix m = Math::IdentityMatrix;
    m_pModifiedBehavior->GetCameraParameters(&fov, &m);
    Vector position, look;
    m.GetTranslation(&position);
    m.GetLook(&look);
    m_SplineCameraModifier.Reset(m_pModifiedBehavior->GetFocalEntity(), look, position, m_BreakDistance);
    StatusPrintf(SU_Engine, SI_Info, "CameraSplineEntity: the view is on %s\n", GetName());
}

void CameraSplineEntity::RemoveModifierFromBehaviors()
{
    CameraBehaviorEntity* pMain = CameraBehaviorEntity::GetInstance();
    if (pMain == nullptr)
        return;
    for (CameraType type : kSplineBehaviors)
        if (CameraBehavior* pBehavior = pMain->GetBehavior(type))
            pBehavior->RemoveModifier(&m_SplineCameraModifier);
}

void CameraSplineEntity::QueueViewIntoTriggers()
{
    CameraBehaviorEntity* pMain = CameraBehaviorEntity::GetInstance();
    Camera*               pCamera = pMain != nullptr ? pMain->GetCamera() : nullptr;
    if (pCamera == nullptr)
        return;
    EntityHandle* pView = SceneAsset::GetEntityHandle(pMain->GetEntityID());
    Vector        position;
    pCamera->GetPosition(&position);
    position.SetW(1.0f);
    // Both triggers are tested, so the view can be in both at once; a second entry then finds the
    // spline in use and does nothing.
    for (int i = 0; i < 2; ++i)
        if (SplineTriggerHolds(m_EnterTrigger[i], m_EnterTrigger[i].GetMatrix(), position))
            m_EnterTriggerComponent[i].AddToIntersectingQueue(pView);
}

void CameraSplineEntity::Tick(float deltaSeconds)
{
    QueueViewIntoTriggers();
    for (TriggerComponent& trigger : m_EnterTriggerComponent)
        trigger.Tick(deltaSeconds);
    if (m_pModifiedBehavior != nullptr && m_SplineCameraModifier.HasLeftSpline())
    {
        RemoveModifierFromBehaviors();
        m_pModifiedBehavior = nullptr;
        StatusPrintf(SU_Engine, SI_Info, "CameraSplineEntity: the view left %s\n", GetName());
    }
    DebugGraphics* pDebug = Core::GetDebugGraphics();
    if (!g_Cameras_RenderCameraSplines || pDebug == nullptr)
        return;
    pDebug->SetColor(m_pModifiedBehavior != nullptr ? 0xFFFFFF00 : 0xFFFF0000);
    for (int i = 0; i + 1 < m_Spline.GetNumVertices(); ++i)
    {
        Vector from = m_Spline.GetVertex(i), to = m_Spline.GetVertex(i + 1);
        pDebug->RenderVector(&from, &to);
    }
    for (TriggerComponent& trigger : m_EnterTriggerComponent)
        trigger.Render();
}

void CameraSplineEntity::UnInitialize()
{
    // The behaviours were given a pointer to a member of this entity, so it has to be taken out
    // before the entity goes away, even in mid-use.
    RemoveModifierFromBehaviors();
    m_pModifiedBehavior = nullptr;
    for (TriggerComponent& trigger : m_EnterTriggerComponent)
        trigger.UnInitialize();
    Entity::UnInitialize();
}
