/*
 * Level cameras are read from XML into a description, copied into an entity and given a path when
 * their spline type calls for one. Populate fills the description, Initialize copies it and builds
 * the CameraPath, and PostInitialize may claim the shared view pointer, which UnInitialize and the
 * destructor give up again. The static handlers answer events on the type channel by setting up
 * the cut camera and making it current. Register binds them, so it has to run before a cut command
 * can arrive.
 */
#include "Engine/Cameras/CameraEntity.h"

#include "Engine/Animation/AnimAsset.h"
#include "Engine/Cameras/CameraBehavior.h"
#include "Engine/Cameras/CameraBehaviorEntity.h"
#include "Engine/Cameras/CutCamera.h"
#include "Engine/Core/Debug.h"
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

// Tick draws a level spline only while this switch reads true.
RegistryBool g_Cameras_RenderCameraSplines("Cameras", "RenderCameraSplines", false);

// The argument types registered here have to match the handlers that Register binds:
// "StartBlended" carries a handle, two ints and a float, just as OnStartBlended takes them.
CameraEntityChannel::CameraEntityChannel()
    : TEntityTypeChannel<CameraEntityChannel>(TEntityTypeChannel<EntityChannel>::Instance())
{
    if (m_pChannel == nullptr)
        return;
    m_pChannel->RegisterEvent<EntityHandle*, int>("Start");
    m_pChannel->RegisterEvent<EntityHandle*, int, int, float>("StartBlended");
    // The duration comes straight after the handle, ahead of the two ints, in the order
    // OnStartBlendedWithDuration expects.
    m_pChannel->RegisterEvent<EntityHandle*, float, int, int, float>("StartBlendedWithDuration");
    m_pChannel->RegisterEvent<EntityHandle*, int, float>("BlendOut");
    m_pChannel->RegisterEvent<EntityHandle*>("Stop");
    // These two report outward: Start() and Stop() queue them, and Register binds no handler to
    // them.
    m_pChannel->RegisterEvent<EntityHandle*>("Started");
    m_pChannel->RegisterEvent<EntityHandle*>("Stopped");
}

// These values also serve a camera whose description is of another type, because Initialize then
// copies from a default-built one.
CameraEntityDesc::CameraEntityDesc()
    : m_MaxFOV(0.0f), m_LookAtTarget(0), m_TargetLookOffset(0.0f, 0.0f, 0.0f), m_MinFOV(0.0f), m_MaxFOVDistance(0.0f),
      m_MinFOVDistance(0.0f), m_TrackingDistance(0.0f), m_AnimHandleList(25), m_SplineType(0), m_SplineTraversalType(0)
{
}

// The result is the base class's alone. If the tag for this type is not found, the fields keep
// their constructor values and the call does not report it.
int CameraEntityDesc::Populate(IXMLReader* pIXMLReader)
{
    int   result = EntityDesc::Populate(pIXMLReader);
    // The reader's position is shared state. It is remembered here and put back at the end on both
    // paths, so the caller goes on from the tag it was at.
    void* hRemembered = pIXMLReader->GetCurrentTag();
    void* hBase = hRemembered != nullptr ? ObjectUtil::GetBaseTag(pIXMLReader, CameraEntity::Type.Name) : nullptr;
    if (hBase != nullptr)
    {
        pIXMLReader->SetCurrentTag(hBase);
        ObjectUtil::GetBOOL(pIXMLReader, "LookAtTarget", &m_LookAtTarget, 0);
        ObjectUtil::GetVector(pIXMLReader, "TargetLookOffset", &m_TargetLookOffset, Vector(0.0f, 0.0f, 0.0f));
        ObjectUtil::GetFloat(pIXMLReader, "MaximumFOV", &m_MaxFOV, 0.0f);
        ObjectUtil::GetFloat(pIXMLReader, "MinimumFOV", &m_MinFOV, 0.0f);
        // Level data holds degrees and the fields hold radians, so 60 becomes about 1.047. Each
        // value is converted once, straight after reading; a missing one stays 0.
        m_MaxFOV = Math::DegreesToRadians(m_MaxFOV);
        m_MinFOV = Math::DegreesToRadians(m_MinFOV);
        ObjectUtil::GetFloat(pIXMLReader, "MaximumFOVDistance", &m_MaxFOVDistance, 0.0f);
        ObjectUtil::GetFloat(pIXMLReader, "MinimumFOVDistance", &m_MinFOVDistance, 0.0f);
        ObjectUtil::GetFloat(pIXMLReader, "TrackingDistance", &m_TrackingDistance, 0.0f);
        ObjectUtil::GetInt(pIXMLReader, "SplineType", &m_SplineType, 0);
        ObjectUtil::GetInt(pIXMLReader, "SplineTraversalType", &m_SplineTraversalType, 0);
        ObjectUtil::GetSpline(pIXMLReader, "Spline", &m_Spline);
        ObjectUtil::GetAssetHandleList(pIXMLReader, "CameraPaths", &m_AnimHandleList, 1);
        // The points of a level spline are moved into world space here, once. Initialize therefore
        // gives the path an identity offset; passing the entity's matrix there as well would
        // suggest a second placement.
        if (m_SplineType == SplineType_LESpline)
            m_Spline.Transform(m_WorldMatrix);
    }
    pIXMLReader->SetCurrentTag(hRemembered);
    return result;
}

// The path pointer must start null, because Initialize deletes whatever it holds before building a
// new path.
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
    // Without this, GetViewEntity would go on returning a destroyed entity.
    if (s_pViewEntity == this)
        s_pViewEntity = nullptr;
}

void CameraEntity::Register()
{
    Type.Register();
    EventSystem::Channel* pChannel = TEntityTypeChannel<CameraEntityChannel>::Instance()->GetChannel();
    // A second start-up in one process finds the handlers of the first.
    static bool s_Registered = false;
    if (pChannel == nullptr || s_Registered)
        return;
    // The flag is set only once a channel exists, so a call that found none can be repeated later
    // and still bind the handlers.
    s_Registered = true;
    pChannel->AddHandler("Start", &CameraEntity::OnStart);
    pChannel->AddHandler("StartBlended", &CameraEntity::OnStartBlended);
    pChannel->AddHandler("StartBlendedWithDuration", &CameraEntity::OnStartBlendedWithDuration);
    pChannel->AddHandler("BlendOut", &CameraEntity::OnBlendOut);
    pChannel->AddHandler("Stop", &CameraEntity::OnStop);
}

EntityTypeChannel* CameraEntity::GetEntityTypeChannel()
{
    return TEntityTypeChannel<CameraEntityChannel>::Instance();
}

// The description must not be null: its matrix is read even when the cast fails and the other
// fields come from the defaults.
void CameraEntity::Initialize(const EntityDesc* pEntityDesc)
{
    Entity::Initialize(pEntityDesc);
    CameraEntityDesc        defaults;
    const CameraEntityDesc* pDesc = dynamic_cast<const CameraEntityDesc*>(pEntityDesc);
    if (pDesc == nullptr)
        pDesc = &defaults;
    // Both matrices start equal, so an Update before any proposed move leaves the camera where it
    // was placed.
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
    // The spline path built below keeps a pointer to this member, not to the description's spline,
    // so the path does not depend on the description staying alive.
    m_Spline = pDesc->m_Spline;

    m_CurrentAnimIndex = 0;
    // A repeated Initialize drops the earlier path first. If neither branch below applies, for
    // example an animated type with an empty clip list, the camera is left as a fixed view.
    delete m_pCameraPath;
    m_pCameraPath = nullptr;
    if (m_SplineType == SplineType_Anim && m_AnimHandleList.GetSize() > 0)
    {
        m_pCameraPath = new CameraPath;
        // The first clip is placed by the entity's matrix, since clip transforms are relative to
        // it.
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

// This only announces the start to listeners; the cut itself is set up by OnStart and its blended
// variants.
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
    // With three clips the answer is yes at index 0 and 1 and no at index 2.
    return m_pCameraPath != nullptr && m_CurrentAnimIndex + 1 < m_AnimHandleList.GetSize();
}

// On the last clip nothing changes, so the index never runs past the list. The test also covers a
// null path, which is why the pointer is used unchecked below.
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
    // Each step joins a point to the next, so four points draw three segments and a spline of one
    // point or none draws nothing.
    for (int i = 0; i + 1 < m_Spline.GetNumVertices(); ++i)
    {
        Vector from = m_Spline.GetVertex(i), to = m_Spline.GetVertex(i + 1);
        pDebug->RenderVector(&from, &to);
    }
}

// The first camera entity to get here holds the view and later ones leave it alone. Once the
// holder goes, the pointer stays null until another camera entity runs this method.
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
    // Nulling the pointer leaves the destructor nothing to delete a second time.
    m_pCameraPath = nullptr;
    if (s_pViewEntity == this)
        s_pViewEntity = nullptr;
    Entity::UnInitialize();
}

// The move takes effect at once: Update runs before this returns, so the world and proposed
// matrices are equal afterwards.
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

// The render camera belongs to the camera behaviours: the cut and region cameras read this view,
// it never writes the camera itself.
void CameraEntity::ShowView()
{
}

// ---- Cut commands

namespace
{
// The command name serves only the warning. Null means either no main camera entity or no
// behaviour in its cut slot, and callers then drop the command.
CutCamera* FindCutCamera(const char* pCommand)
{
    CameraBehaviorEntity* pMain = CameraBehaviorEntity::GetInstance();
    CutCamera* pCut = pMain != nullptr ? static_cast<CutCamera*>(pMain->GetBehavior(CameraType_Cut)) : nullptr;
    if (pCut == nullptr)
        StatusPrintf(SU_Engine, SI_Warning, "Camera entity \"%s\": no main camera to cut to\n", pCommand);
    return pCut;
}

// The cut's start: this camera entity, no focal entity, handing the view back at once.
void StartCut(CutCamera* pCut, EntityHandle* pCamera, float duration, int resetToDefault, int switchReset,
              int blendType, float blendRate)
{
    // The cut's own parameters are filled in before it is made current below. The "no blend"
    // passed here belongs to the cut's end, while the caller's blend type and rate go to the
    // switch into it.
    pCut->SetCutParams(pCamera, duration, resetToDefault, BlendType_None, 0.3f);
    pCut->SetModelEntity(nullptr);
    // The instance is used unchecked because a cut camera can only have come from FindCutCamera,
    // which found that instance first.
    CameraBehaviorEntity::GetInstance()->SetCurrentBehavior(CameraType_Cut, switchReset, (CameraBlendType)blendType,
                                                            blendRate);
}
} // namespace

void CameraEntity::OnStart(EntityHandle* pCamera, int resetToDefault)
{
    if (CutCamera* pCut = FindCutCamera("Start"))
        StartCut(pCut, pCamera, 0.0f, resetToDefault, 1, BlendType_None, 0.3f);
}

void CameraEntity::OnStartBlended(EntityHandle* pCamera, int resetToDefault, int blendType, float blendRate)
{
    // The blended commands pass resetToDefault twice, as a cut parameter and as the switch's reset
    // flag; the plain start always passes 1 for the latter.
    CutCamera* pCut = FindCutCamera("StartBlended");
    if (pCut == nullptr)
        return;
    // The entity is needed only to see whether it has a path. A null or unloaded handle counts as
    // having none, so the duration is 1.0, and the handle is passed on to the cut either way.
    CameraEntity* pEntity = pCamera != nullptr && EntityHandle::IsEntityLoaded(pCamera, __FILE__, __LINE__)
                                ? ENTITY_FROM_HANDLE(pCamera, CameraEntity)
                                : nullptr;
    // A path sets its own length; a fixed view holds for a second.
    float duration = pEntity != nullptr && pEntity->GetCameraPath() != nullptr ? 0.0f : 1.0f;
    StartCut(pCut, pCamera, duration, resetToDefault, resetToDefault, blendType, blendRate);
}

void CameraEntity::OnStartBlendedWithDuration(EntityHandle* pCamera, float duration, int resetToDefault, int blendType,
                                              float blendRate)
{
    if (CutCamera* pCut = FindCutCamera("StartBlendedWithDuration"))
        StartCut(pCut, pCamera, duration, resetToDefault, resetToDefault, blendType, blendRate);
}

// The handle is ignored: the blend begins on whichever behaviour is current, and with no main
// camera or behaviour the command does nothing.
void CameraEntity::OnBlendOut(EntityHandle*, int blendType, float blendRate)
{
    CameraBehaviorEntity* pMain = CameraBehaviorEntity::GetInstance();
    CameraBehavior*       pCurrent = pMain != nullptr ? pMain->GetBehavior(pMain->GetCurrentBehavior()) : nullptr;
    if (pCurrent != nullptr)
        pCurrent->BeginBlend((CameraBlendType)blendType, blendRate);
}

void CameraEntity::OnStop(EntityHandle*)
{
    // The cut camera is left whichever camera entity the event names.
    if (CutCamera* pCut = FindCutCamera("Stop"))
        pCut->Exit();
}
