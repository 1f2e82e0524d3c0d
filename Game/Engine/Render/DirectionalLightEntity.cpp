/*
 * Places a directional light in a level, set up from XML and driven by ticks. Populate reads the
 * description, Initialize applies it through SetUpLight and switches ticking on, and Tick advances
 * the colour fade and can turn the light with the view camera. That turn is written to
 * m_ProposedWorldMatrix, not to the light itself. A fade is started by Interpolate, which is also
 * offered as a channel event.
 */
#include "Engine/Render/DirectionalLightEntity.h"

#include "Engine/Cameras/Camera.h"
#include "Engine/Entities/EntityChannel.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Render/IViewport.h"
#include "Engine/Render/LightEntityData.h"


DEFINE_ENTITY_TYPE(DirectionalLightEntity, "DirectionalLightEntity", LightEntity, "VX.Data.Level.DirectionalLightEntityData")

DirectionalLightEntityChannel::DirectionalLightEntityChannel()
    : TEntityTypeChannel<DirectionalLightEntityChannel>(TEntityTypeChannel<EntityChannel>::Instance())
{
    // After the entity handle, the types follow the parameters of Interpolate: the time, then red,
    // green and blue. A change to that signature has to be made here too.
    if (m_pChannel != nullptr)
        m_pChannel->RegisterEvent<EntityHandle*, float, int, int, int>("Interpolate");
}

// ---- Description

DirectionalLightEntityDesc::DirectionalLightEntityDesc()
    : m_ShadowNear(0.0f), m_ShadowFar(0.0f), m_ShadowWidth(0.0f), m_ShadowHeight(0.0f), m_UseCameraOrientation(0),
      m_CameraAngleX(0), m_CameraAngleY(0)
{
}

int DirectionalLightEntityDesc::Populate(IXMLReader* pIXMLReader)
{
    int   result = EntityDesc::Populate(pIXMLReader);
    void* hRemembered = nullptr;
    // When the base tag is missing, the zeros from the constructor stay in place and the result is
    // still that of EntityDesc.
    if (LightEntityData::EnterBase(pIXMLReader, DirectionalLightEntity::Type.Name, &hRemembered) != nullptr)
    {
        ReadLightKeys(pIXMLReader);
        ObjectUtil::GetFloat(pIXMLReader, "ShadowVolumeNear", &m_ShadowNear, 0.0f);
        ObjectUtil::GetFloat(pIXMLReader, "ShadowVolumeFar", &m_ShadowFar, 0.0f);
        ObjectUtil::GetFloat(pIXMLReader, "ShadowVolumeWidth", &m_ShadowWidth, 0.0f);
        ObjectUtil::GetFloat(pIXMLReader, "ShadowVolumeHeight", &m_ShadowHeight, 0.0f);
        ObjectUtil::GetInt(pIXMLReader, "CameraAngleX", &m_CameraAngleX, 0);
        ObjectUtil::GetInt(pIXMLReader, "CameraAngleY", &m_CameraAngleY, 0);
        ObjectUtil::GetBOOL(pIXMLReader, "UseCameraOrientation", &m_UseCameraOrientation, 0);
    }
    pIXMLReader->SetCurrentTag(hRemembered);
    return result;
}

// ---- Shared set-up

void DirectionalLightEntity::SetUpLight(DirectionalLight* pLight, const DirectionalLightEntityDesc* pDesc)
{
    // Lights need unique names, so each gets a fresh ID; two lights set up from one description do
    // not clash.
    EntityID name = EntityID::Create();
    // The comparison turns every filter except SearchFilter_None into 1, the one value that
    // DirectionalLight::Prepare accepts as casting.
    pLight->Initialize(name.GetString(), pDesc->m_CastShadow != Light::SearchFilter_None);
    pLight->SetShadowIntensity(pDesc->m_ShadowIntensity);
    // The light has no camera before its Initialize, so these calls cannot move above it.
    Camera* pCamera = pLight->GetCamera();
    pCamera->SetNearClipPlane(pDesc->m_ShadowNear);
    pCamera->SetFarClipPlane(pDesc->m_ShadowFar);
    pCamera->SetOrthographicDimensions(pDesc->m_ShadowWidth, pDesc->m_ShadowHeight);
    pCamera->SetMode(Camera::Mode_Orthographic);
    // This is the description's own method, not a recursive call of this one.
    pDesc->SetUpLight(pLight);
}

// The view camera turned half round about Y, then by the two angles; the light keeps its place.
void DirectionalLightEntity::FollowViewCamera(Matrix* pProposed, float radiansX, float radiansY)
{
    SceneManager* pScene = SceneManager::Instance();
    IViewport*    pViewport = pScene->GetNumViewports() > 0 ? pScene->GetIViewport(0u) : nullptr;
    Camera*       pCamera = pViewport != nullptr ? pViewport->GetCamera() : nullptr;
    // With no viewport or no camera the proposed matrix stays as it was.
    if (pCamera == nullptr)
        return;
    Matrix m = pCamera->GetWorldMatrix();
    Matrix rotation;
    Math::RotationY(&rotation, Math::PI);
    // Each rotation goes in as the first factor and the matrix so far as the second. Rotations do
    // not commute, so swapping the factors or reordering the three turns gives another
    // orientation.
    Math::Multiply(&m, rotation, m);
    Math::RotationX(&rotation, radiansX);
    Math::Multiply(&m, rotation, m);
    Math::RotationY(&rotation, radiansY);
    Math::Multiply(&m, rotation, m);
    Vector translation;
    // The matrix still carries the camera's position here. The light's own is read from *pProposed
    // before the last line overwrites it.
    pProposed->GetTranslation(&translation);
    m.SetTranslation(translation);
    *pProposed = m;
}

// ---- The entity

DirectionalLightEntity::DirectionalLightEntity() : LightEntity(&m_DirectionalLight)
{
    m_Color.Reset(Vector(1.0f, 1.0f, 1.0f, 1.0f));
    m_CameraOrientation = CameraOrientation{0, 0.0f, 0.0f};
}

DirectionalLightEntity::~DirectionalLightEntity()
{
}

void DirectionalLightEntity::Register()
{
    // Handed over by address, so repeated Register calls share one record of whether the handler
    // was added.
    static bool s_HandlerAdded = false;
    Type.Register();
    RegisterInterpolate<DirectionalLightEntity>(
        TEntityTypeChannel<DirectionalLightEntityChannel>::Instance()->GetChannel(), &s_HandlerAdded);
}

EntityTypeChannel* DirectionalLightEntity::GetEntityTypeChannel()
{
    return TEntityTypeChannel<DirectionalLightEntityChannel>::Instance();
}

void DirectionalLightEntity::Initialize(const EntityDesc* pEntityDesc)
{
    Entity::Initialize(pEntityDesc);
    // Stands in for a null description, so the code below needs no null checks.
    DirectionalLightEntityDesc        defaults;
    const DirectionalLightEntityDesc* pDesc =
        pEntityDesc != nullptr ? static_cast<const DirectionalLightEntityDesc*>(pEntityDesc) : &defaults;
    SetUpLight(&m_DirectionalLight, pDesc);
    m_ProposedWorldMatrix = pDesc->m_WorldMatrix;
    Update();
    // The description holds degrees and Tick needs radians: 90 becomes about 1.571.
    m_CameraOrientation.cameraRadianX = Math::DegreesToRadians((float)pDesc->m_CameraAngleX);
    m_CameraOrientation.cameraRadianY = Math::DegreesToRadians((float)pDesc->m_CameraAngleY);
    m_CameraOrientation.useCameraOrientation = pDesc->m_UseCameraOrientation;
    m_Color.Reset(pDesc->m_Color);
    SetCanTick(1);
}

void DirectionalLightEntity::Tick(float deltaSeconds)
{
    // The call both advances the fade and returns the colour, so a second call in one tick would
    // run the fade too fast.
    m_DirectionalLight.SetColor(m_Color.Tick(deltaSeconds));
    if (m_CameraOrientation.useCameraOrientation == 1)
        FollowViewCamera(&m_ProposedWorldMatrix, m_CameraOrientation.cameraRadianX, m_CameraOrientation.cameraRadianY);
}

