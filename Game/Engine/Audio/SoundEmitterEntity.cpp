/*
 * Turns level data into one positioned sound that depends on the camera's distance. Populate reads
 * the descriptor, Initialize copies it into the SoundParams handed to the sound manager, and Tick
 * compares the squared camera distance with the squared outer radius to call Start or Stop.
 * m_hSound is the live sound's handle, 0 when there is none; the manager's stop callback clears
 * it, so moves and pauses then do nothing.
 */
#include "Engine/Audio/SoundEmitterEntity.h"

#include "Engine/Core/Core.h"
#include "Engine/Core/StringUtil.h"
#include "Engine/Data/ObjectUtil.h"

#include <string.h>

DEFINE_ENTITY_TYPE(SoundEmitterEntity, "SoundEmitterEntity", Entity, "VX.Data.Level.SoundEmitterEntityData")

SoundEmitterEntityDesc::SoundEmitterEntityDesc()
    : pAssetHandle(nullptr), volume(1.0f), loopCount(0), radius(10.0f), outerRadius(100.0f), dopplerLevel(0.0f)
{
    designerEventName[0] = '\0';
}

int SoundEmitterEntityDesc::Populate(IXMLReader* pIXMLReader)
{
    int result = EntityDesc::Populate(pIXMLReader);
    pAssetHandle = ObjectUtil::GetAssetHandle(pIXMLReader, "SoundAsset", 1);
    ObjectUtil::GetString(pIXMLReader, "DesignerEventName", designerEventName, sizeof(designerEventName), "");
    ObjectUtil::GetFloat(pIXMLReader, "Volume", &volume, 1.0f);
    ObjectUtil::GetUInt(pIXMLReader, "Count", &loopCount, 0);
    ObjectUtil::GetFloat(pIXMLReader, "Radius", &radius, 10.0f);
    ObjectUtil::GetFloat(pIXMLReader, "OuterRadius", &outerRadius, 100.0f);
    ObjectUtil::GetFloat(pIXMLReader, "DopplerLevel", &dopplerLevel, 0.0f);
    return result;
}

SoundEmitterEntity::SoundEmitterEntity()
    : m_pAssetHandle(nullptr), m_OuterRadiusSquared(0.0f), m_InsideRadius(0), m_Started(0), m_hSound(0)
{
    m_designerEventName[0] = '\0';
    m_worldMatrix.SetIdentity();
}

SoundEmitterEntity::~SoundEmitterEntity()
{
}

void SoundEmitterEntity::Initialize(const EntityDesc* pEntityDesc)
{
    Entity::Initialize(pEntityDesc);
    const SoundEmitterEntityDesc* pDesc = static_cast<const SoundEmitterEntityDesc*>(pEntityDesc);
    m_pAssetHandle = pDesc->pAssetHandle;
    m_soundParams = SoundParams();
    pDesc->m_WorldMatrix.GetRow(3, &m_soundParams.pos);
    // The parameters point at the entity's own copy of the name, which lives as long as the entity
    // and not just as long as the descriptor.
    VXCopy(m_designerEventName, pDesc->designerEventName, sizeof(m_designerEventName));
    m_soundParams.designerEventName = m_designerEventName;
    m_soundParams.volume = pDesc->volume;
    m_soundParams.loopCount = (int)pDesc->loopCount;
    // A radius of 0 is replaced by 10, the descriptor's default.
    m_soundParams.radius = pDesc->radius == 0.0f ? 10.0f : pDesc->radius;
    m_soundParams.outerRadius = pDesc->outerRadius;
    m_soundParams.dopplerLevel = pDesc->dopplerLevel;
    m_soundParams.callbackFn = &SoundEmitterEntity::SoundStoppedCallback;
    // The callback gets the entity back from this address, so a sound must not outlive the entity;
    // UnInitialize stops it first.
    m_soundParams.callbackParam = (unsigned long)(uintptr_t)this;
    m_OuterRadiusSquared = pDesc->outerRadius * pDesc->outerRadius;
    m_InsideRadius = 0;
    Matrix world = pDesc->m_WorldMatrix;
    world.SetRow(3, m_soundParams.pos);
    SetProposedWorldMatrix(&world);
    m_hSound = 0;
    SetCanTick(1);
}

void SoundEmitterEntity::UnInitialize()
{
    Stop();
    Entity::UnInitialize();
}

void SoundEmitterEntity::SoundStoppedCallback(unsigned int, unsigned long callbackParam)
{
    SoundEmitterEntity* pEntity = reinterpret_cast<SoundEmitterEntity*>((uintptr_t)callbackParam);
    if (pEntity != nullptr)
        pEntity->SoundStopped();
}

void SoundEmitterEntity::Start()
{
    SoundManager* pManager = Core::GetSoundManager();
    m_hSound = pManager != nullptr ? pManager->PlaySound(m_pAssetHandle, &m_soundParams) : 0;
    m_Started = 1;
}

void SoundEmitterEntity::Stop()
{
    if (m_hSound != 0)
    {
        // The member is cleared before the stop, since stopping can run SoundStoppedCallback on
        // this entity in the middle of the call.
        unsigned int hSound = m_hSound;
        m_hSound = 0;
        if (Core::GetSoundManager() != nullptr)
            Core::GetSoundManager()->StopSound(hSound);
        m_Started = 0;
    }
    // With the flag cleared, the next Tick that finds the camera inside starts the sound again.
    m_InsideRadius = 0;
}

void SoundEmitterEntity::Tick(float)
{
    SoundManager* pManager = Core::GetSoundManager();
    if (pManager == nullptr)
        return;
    Matrix cameraMatrix;
    if (!SoundManager::GetMainCameraMatrix(&cameraMatrix))
        return;
    Vector position, camera;
    m_worldMatrix.GetRow(3, &position);
    cameraMatrix.GetRow(3, &camera);
    float dx = position.GetX() - camera.GetX(), dy = position.GetY() - camera.GetY(), dz = position.GetZ() - camera.GetZ();
    float d = dx * dx + dy * dy + dz * dz;
    // Squares are compared to spare the root: for an outer radius of 100 the limit is 10000. At
    // exactly that value neither branch runs. A sound that ends by itself leaves m_InsideRadius at
    // 1, so Tick does not restart it while the camera stays inside.
    if (d < m_OuterRadiusSquared && m_InsideRadius == 0)
    {
        Start();
        m_InsideRadius = 1;
    }
    else if (d > m_OuterRadiusSquared && m_InsideRadius == 1)
        Stop();
}

void SoundEmitterEntity::SetProposedWorldMatrix(const Matrix* pWorldMatrix)
{
    if (pWorldMatrix == nullptr)
        return;
    m_worldMatrix = *pWorldMatrix;
    if (m_hSound != 0 && Core::GetSoundManager() != nullptr)
    {
        Vector pos;
        m_worldMatrix.GetRow(3, &pos);
        Core::GetSoundManager()->SetSoundPos(m_hSound, &pos);
    }
}

void SoundEmitterEntity::Pause(int pause)
{
    if (m_hSound != 0 && Core::GetSoundManager() != nullptr)
        Core::GetSoundManager()->PauseSound(m_hSound, pause);
}

void SoundEmitterEntity::Enable(int enable)
{
    if (!enable)
        Stop();
    Entity::Enable(enable);
}

EntityDesc* SoundEmitterEntity::GetLoadingDesc()
{
    VXSetMemoryInfo(__FILE__, __LINE__);
    return new SoundEmitterEntityDesc;
}
