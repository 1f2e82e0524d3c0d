#include "Engine/Cameras/CameraEntity.h"

#include "Engine/Animation/AnimAsset.h"
#include "Engine/Cameras/Camera.h"
#include "Engine/Cameras/CameraPath.h"
#include "Engine/Data/RegistryBool.h"
#include "Engine/DevTools/DebugGraphics.h"
#include "Engine/Core/Core.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Data/IXMLReader.h"
#include "Engine/Data/ObjectUtil.h"
#include "Engine/Entities/EntityChannel.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Render/IViewport.h"

DEFINE_ENTITY_TYPE(CameraEntity, "CameraEntity", Entity, "VX.Data.Level.CameraEntityData")

CameraEntity* CameraEntity::s_pViewEntity = nullptr;

RegistryBool g_Cameras_RenderCameraSplines("Cameras", "RenderCameraSplines", false);

CameraEntityChannel::CameraEntityChannel()
    : TEntityTypeChannel<CameraEntityChannel>(TEntityTypeChannel<EntityChannel>::Instance())
{
    if (m_pChannel == nullptr)
        return;
    m_pChannel->RegisterEvent<EntityHandle*, int>("Start");
    m_pChannel->RegisterEvent<EntityHandle*, int, int, float>("StartBlended");
    m_pChannel->RegisterEvent<EntityHandle*, float, int, int, float>("StartBlendedWithDuration");
    m_pChannel->RegisterEvent<EntityHandle*, int, float>("BlendOut");
    m_pChannel->RegisterEvent<EntityHandle*>("Stop");
    m_pChannel->RegisterEvent<EntityHandle*>("Started");
    m_pChannel->RegisterEvent<EntityHandle*>("Stopped");
}

CameraEntityDesc::CameraEntityDesc()
    : m_MaxFOV(0.0f), m_LookAtTarget(0), m_TargetLookOffset(0.0f, 0.0f, 0.0f), m_MinFOV(0.0f), m_MaxFOVDistance(0.0f),
      m_MinFOVDistance(0.0f), m_TrackingDistance(0.0f), m_AnimHandleList(25), m_SplineType(0), m_SplineTraversalType(0)
{
}

int CameraEntityDesc::Populate(IXMLReader* pIXMLReader)
{
    int   result = EntityDesc::Populate(pIXMLReader);
    void* hRemembered = pIXMLReader->GetCurrentTag();
    void* hBase = hRemembered != nullptr ? ObjectUtil::GetBaseTag(pIXMLReader, CameraEntity::Type.Name) : nullptr;
    if (hBase != nullptr)
    {
        pIXMLReader->SetCurrentTag(hBase);
        ObjectUtil::GetBOOL(pIXMLReader, "LookAtTarget", &m_LookAtTarget, 0);
        ObjectUtil::GetVector(pIXMLReader, "TargetLookOffset", &m_TargetLookOffset, Vector(0.0f, 0.0f, 0.0f));
        ObjectUtil::GetFloat(pIXMLReader, "MaximumFOV", &m_MaxFOV, 0.0f);
        ObjectUtil::GetFloat(pIXMLReader, "MinimumFOV", &m_MinFOV, 0.0f);
        m_MaxFOV = Math::DegreesToRadians(m_MaxFOV);
        m_MinFOV = Math::DegreesToRadians(m_MinFOV);
        ObjectUtil::GetFloat(pIXMLReader, "MaximumFOVDistance", &m_MaxFOVDistance, 0.0f);
        ObjectUtil::GetFloat(pIXMLReader, "MinimumFOVDistance", &m_MinFOVDistance, 0.0f);
        ObjectUtil::GetFloat(pIXMLReader, "TrackingDistance", &m_TrackingDistance, 0.0f);
        ObjectUtil::GetInt(pIXMLReader, "SplineType", &m_SplineType, 0);
        ObjectUtil::GetInt(pIXMLReader, "SplineTraversalType", &m_SplineTraversalType, 0);
        ObjectUtil::GetSpline(pIXMLReader, "Spline", &m_Spline);
        ObjectUtil::GetAssetHandleList(pIXMLReader, "CameraPaths", &m_AnimHandleList, 1);
        if (m_SplineType == SplineType_LESpline)
            m_Spline.Transform(m_WorldMatrix);
    }
    pIXMLReader->SetCurrentTag(hRemembered);
    return result;
}

CameraEntity::CameraEntity()
    : m_pCameraPath(nullptr), m_CurrentAnimIndex(0), m_AnimHandleList(25), m_TrackingDistance(0.0f), m_TargetLookOffset(0.0f, 0.0f, 0.0f), m_LookAtTarget(0), m_MaxFOV(0.0f), m_MinFOV(0.0f),
      m_MaxFOVDistance(0.0f), m_MinFOVDistance(0.0f), m_SplineType(0), m_SplineTraversalType(0)
{
    m_WorldMatrix.SetIdentity();
    m_ProposedMatrix.SetIdentity();
}

CameraEntity::~CameraEntity()
{
    delete m_pCameraPath;
    if (s_pViewEntity == this)
        s_pViewEntity = nullptr;
}

void CameraEntity::Register()
{
    Type.Register();
    TEntityTypeChannel<CameraEntityChannel>::Instance();
}

EntityTypeChannel* CameraEntity::GetEntityTypeChannel()
{
    return TEntityTypeChannel<CameraEntityChannel>::Instance();
}

void CameraEntity::Initialize(const EntityDesc* pEntityDesc)
{
    Entity::Initialize(pEntityDesc);
    CameraEntityDesc        defaults;
    const CameraEntityDesc* pDesc = dynamic_cast<const CameraEntityDesc*>(pEntityDesc);
    if (pDesc == nullptr)
        pDesc = &defaults;
    m_WorldMatrix = m_ProposedMatrix = pEntityDesc->m_WorldMatrix;
    m_MaxFOV = pDesc->m_MaxFOV;
    m_MinFOV = pDesc->m_MinFOV;
    m_MaxFOVDistance = pDesc->m_MaxFOVDistance;
    m_MinFOVDistance = pDesc->m_MinFOVDistance;
    m_LookAtTarget = pDesc->m_LookAtTarget;
    m_TargetLookOffset = pDesc->m_TargetLookOffset;
    m_TrackingDistance = pDesc->m_TrackingDistance;
    m_SplineType = pDesc->m_SplineType;
    m_SplineTraversalType = pDesc->m_SplineTraversalType;
    m_AnimHandleList.Copy(pDesc->m_AnimHandleList);
    m_Spline = pDesc->m_Spline;

    m_CurrentAnimIndex = 0;
    delete m_pCameraPath;
    m_pCameraPath = nullptr;
    if (m_SplineType == SplineType_Anim && m_AnimHandleList.GetSize() > 0)
    {
        m_pCameraPath = new CameraPath;
        m_pCameraPath->Initialize(m_AnimHandleList.Get(0), m_WorldMatrix);
    }
    else if (m_SplineType == SplineType_LESpline)
    {
        m_pCameraPath = new CameraPath;
        m_pCameraPath->Initialize(&m_Spline, Math::IdentityMatrix);
    }
}

void CameraEntity::Reset()
{
    m_CurrentAnimIndex = 0;
    // A spline path has no clip to start again from.
    if (m_pCameraPath != nullptr && m_SplineType == SplineType_Anim && m_AnimHandleList.GetSize() > 0)
        m_pCameraPath->Reset(m_AnimHandleList.Get(0));
}

void CameraEntity::Start()
{
    if (m_pChannel != nullptr)
        m_pChannel->Queue("Started", SceneAsset::GetEntityHandle(m_EntityID));
}

void CameraEntity::Stop()
{
    if (m_pChannel != nullptr)
        m_pChannel->Queue("Stopped", SceneAsset::GetEntityHandle(m_EntityID));
}

int CameraEntity::HasNextPathAnim() const
{
    return m_pCameraPath != nullptr && m_CurrentAnimIndex + 1 < m_AnimHandleList.GetSize();
}

void CameraEntity::IncrementPathAnim()
{
    if (!HasNextPathAnim())
        return;
    ++m_CurrentAnimIndex;
    m_pCameraPath->Reset(m_AnimHandleList.Get(m_CurrentAnimIndex));
}

void CameraEntity::Tick(float)
{
    if (!g_Cameras_RenderCameraSplines || m_SplineType != SplineType_LESpline || Core::GetDebugGraphics() == nullptr)
        return;
    DebugGraphics* pDebug = Core::GetDebugGraphics();
    pDebug->SetColor(0xFFFFFF00);
    for (int i = 0; i + 1 < m_Spline.GetNumVertices(); ++i)
    {
        Vector from = m_Spline.GetVertex(i), to = m_Spline.GetVertex(i + 1);
        pDebug->RenderVector(&from, &to);
    }
}

void CameraEntity::PostInitialize(const EntityDesc* pEntityDesc)
{
    Entity::PostInitialize(pEntityDesc);
    if (s_pViewEntity == nullptr)
        s_pViewEntity = this;
    ShowView();
}

void CameraEntity::UnInitialize()
{
    delete m_pCameraPath;
    m_pCameraPath = nullptr;
    if (s_pViewEntity == this)
        s_pViewEntity = nullptr;
    Entity::UnInitialize();
}

void CameraEntity::SetProposedWorldMatrix(const Matrix* pWorldMatrix)
{
    m_ProposedMatrix = *pWorldMatrix;
    // Moving the camera entity carries its path along.
    if (m_pCameraPath != nullptr)
        m_pCameraPath->InitializeTranform(m_ProposedMatrix);
    Update();
}

void CameraEntity::Update()
{
    m_WorldMatrix = m_ProposedMatrix;
    ShowView();
}

// Camera behaviours own the view camera once a scene has them ("MainCamera").
void CameraEntity::ShowView()
{
    SceneManager* pScene = SceneManager::Instance();
    if (s_pViewEntity != this || pScene->GetEntityFromLookup("MainCamera") != nullptr)
        return;
    IViewport* pViewport = pScene->GetIViewport("MainViewport");
    Camera*    pCamera = pViewport != nullptr ? pViewport->GetCamera() : nullptr;
    if (pCamera == nullptr)
        return;
    Vector position, look, up;
    m_WorldMatrix.GetTranslation(&position);
    m_WorldMatrix.GetLook(&look);
    m_WorldMatrix.GetUp(&up);
    pCamera->SetPosition(position);
    pCamera->SetOrientation(look, up);
    if (m_MaxFOV > 0.0f)
        pCamera->SetFOV(m_MaxFOV);
}
