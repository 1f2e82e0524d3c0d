/*
 * Turns level data into calls on the effects manager. Populate reads the XML into an
 * EffectEntityDesc, and Initialize copies that into the entity, picks the mode and computes the
 * LOD radius. In Point and VolumeEffect mode Start plays one effect and m_EffectID is the link
 * used later to stop it. In EffectEmitter mode Start only resets the loop count, and Tick does the
 * spawning without keeping the IDs. Script events reach the same methods through static handlers
 * that resolve the entity handle first.
 */
#include "Engine/Render/Effects/EffectEntity.h"

#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Data/AssetHandle.h"
#include "Engine/Data/IXMLReader.h"
#include "Engine/Data/ObjectUtil.h"
#include "Engine/Data/RegistryBool.h"
#include "Engine/DevTools/DebugGraphics.h"
#include "Engine/Entities/EntityChannel.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Render/Effects/Effect.h"
#include "Engine/Render/Effects/EffectAsset.h"
#include "Engine/Render/Effects/EffectsManager.h"

#include <string.h>

RegistryBool g_RenderEffectEntityLODRadius("Entity\\EffectEntity", "Show LOD Radius", false);

DEFINE_ENTITY_TYPE(EffectEntity, "EffectEntity", Entity, "VX.Data.Level.EffectEntityData")

EffectEntityChannel::EffectEntityChannel()
    : TEntityTypeChannel<EffectEntityChannel>(TEntityTypeChannel<EntityChannel>::Instance())
{
    if (m_pChannel == nullptr)
        return;
    // The argument types given here have to agree with the static handlers that Register adds
    // under the same names: Start and Stop take the handle alone, the two turn-off events a handle
    // and a float.
    m_pChannel->RegisterEvent<EntityHandle*>("Start");
    m_pChannel->RegisterEvent<EntityHandle*>("Stop");
    m_pChannel->RegisterEvent<EntityHandle*, float>("TurnOff");
    m_pChannel->RegisterEvent<EntityHandle*, float>("Deactivate_TurnOff");
    m_pChannel->RegisterEvent<EntityHandle*>("Started");
    m_pChannel->RegisterEvent<EntityHandle*>("Stopped");
}

EffectEntityDesc::EffectEntityDesc() : m_pEffectAsset(nullptr), m_LoopCount(0), m_DelayMin(1.0f), m_DelayMax(1.0f)
{
    m_EffectMode[0] = '\0';
}

// Returns the base class result alone; a missing EffectEntity tag is not reported and leaves the
// constructor's defaults in place.
int EffectEntityDesc::Populate(IXMLReader* pIXMLReader)
{
    int   result = EntityDesc::Populate(pIXMLReader);
    // The reader's current tag is shared state. It is remembered here and put back at the end, so
    // that the caller goes on reading from where it was.
    void* hRemembered = pIXMLReader->GetCurrentTag();
    void* hOwn = hRemembered != nullptr ? ObjectUtil::GetBaseTag(pIXMLReader, EffectEntity::Type.Name) : nullptr;
    if (hOwn != nullptr)
    {
        pIXMLReader->SetCurrentTag(hOwn);
        m_pEffectAsset = ObjectUtil::GetAssetHandle(pIXMLReader, "EffectAsset", 1);
        ObjectUtil::GetEnum(pIXMLReader, "EffectMode", m_EffectMode, sizeof(m_EffectMode), "");
        ObjectUtil::GetVolume(pIXMLReader, "Volume", &m_Volume);
        // A missing LoopCount reads as 0, which Tick takes as no limit, so an emitter without the
        // setting runs until it is stopped.
        m_LoopCount = ObjectUtil::GetInt(pIXMLReader, "LoopCount", 0);
        m_DelayMin = ObjectUtil::GetFloat(pIXMLReader, "DelayMin", 1.0f);
        m_DelayMax = ObjectUtil::GetFloat(pIXMLReader, "DelayMax", 1.0f);
    }
    pIXMLReader->SetCurrentTag(hRemembered);
    return result;
}

EffectEntity::EffectEntity()
    : m_pEffectAsset(nullptr), m_WorldMatrix(Math::IdentityMatrix), m_Mode(Point), m_EffectID(0), m_LoopCount(0),
      m_CurrentLoopCount(0), m_DelayMin(1.0f), m_DelayMax(1.0f), m_CurrentDelayTime(0.0f), m_LODRadius(0.0f),
      m_LODRadiusSquared(0.0f)
{
}

EffectEntity::~EffectEntity()
{
}

// May be called repeatedly: the static flag keeps the handlers from being added twice, which would
// run each event twice. The flag is set only once the channel exists, so a call that came too
// early can be made again.
void EffectEntity::Register()
{
    static bool s_HandlersAdded = false;
    Type.Register();
    EventSystem::Channel* pChannel = TEntityTypeChannel<EffectEntityChannel>::Instance()->GetChannel();
    if (pChannel == nullptr || s_HandlersAdded)
        return;
    s_HandlersAdded = true;
    pChannel->AddHandler("Start", &EffectEntity::OnStart);
    pChannel->AddHandler("Stop", &EffectEntity::OnStop);
    pChannel->AddHandler("TurnOff", &EffectEntity::OnTurnOff);
    pChannel->AddHandler("Deactivate_TurnOff", &EffectEntity::OnDeactivate_TurnOff);
}

EntityTypeChannel* EffectEntity::GetEntityTypeChannel()
{
    return TEntityTypeChannel<EffectEntityChannel>::Instance();
}

void EffectEntity::Initialize(const EntityDesc* pEntityDesc)
{
    Entity::Initialize(pEntityDesc);
    SetCanTick(1);
    // The cast is unchecked, so a non-null descriptor has to be an EffectEntityDesc. A null one is
    // replaced by the local defaults, which live until the end of this method; everything needed
    // from them is copied.
    const EffectEntityDesc* pDesc = static_cast<const EffectEntityDesc*>(pEntityDesc);
    EffectEntityDesc        defaults;
    if (pDesc == nullptr)
        pDesc = &defaults;
    m_pEffectAsset = pDesc->m_pEffectAsset;
    m_WorldMatrix = pDesc->m_WorldMatrix;
    m_Volume = pDesc->m_Volume;
    m_LoopCount = pDesc->m_LoopCount;
    m_DelayMin = pDesc->m_DelayMin;
    m_DelayMax = pDesc->m_DelayMax;
    m_EffectID = 0;
    m_CurrentDelayTime = 0.0f;
    m_CurrentLoopCount = 0;
    m_LODRadius = m_LODRadiusSquared = 0.0f;
    // The comparison is exact, including case. Any other text, a misspelling included, selects
    // Point.
    if (strcmp(pDesc->m_EffectMode, "VolumeEffect") == 0)
        m_Mode = VolumeEffect;
    else if (strcmp(pDesc->m_EffectMode, "EffectEmitter") == 0)
        m_Mode = EffectEmitter;
    else
        m_Mode = Point;
    if (m_pEffectAsset == nullptr)
    {
        VX_ASSERT(FALSE, "EffectEntity: %s has no EffectAsset\n", GetName());
        // Leaves before the enabled check, so an entity without an asset is not started here even
        // when its descriptor asks for it.
        return;
    }
    // The asset is expected to be loaded with the level; one that is not gives no radius yet.
    Effects::EffectAsset* pAsset = m_pEffectAsset->GetType() == Effects::EffectAsset::Type.Id
                                       ? static_cast<Effects::EffectAsset*>(m_pEffectAsset->GetAssetPointer())
                                       : nullptr;
    if (pAsset != nullptr)
        m_LODRadius = pAsset->GetLODDistace();
    // Spawn points are spread over the volume while Tick measures from its centre, so the volume's
    // bounding radius is added. An asset radius of 50 and a volume radius of 10 let the emitter
    // spawn while the camera is closer than 60.
    if (m_Mode == EffectEmitter)
        m_LODRadius += m_Volume.GetBoundingRadius();
    m_LODRadiusSquared = m_LODRadius * m_LODRadius;
    // Comes last because Start uses the mode, asset, matrix and volume set above.
    if (pDesc->m_Enabled)
        Start();
}

// Stops the single effect of the non-emitter modes. Effects spawned by an emitter are unknown here
// and play on to their own end in the manager.
void EffectEntity::UnInitialize()
{
    if (m_Mode != EffectEmitter && Core::GetEffectsManager() != nullptr)
        Core::GetEffectsManager()->Stop(m_EffectID);
    m_EffectID = 0;
    Entity::UnInitialize();
}

void EffectEntity::Start()
{
    Effects::EffectsManager* pManager = Core::GetEffectsManager();
    // An emitter plays nothing at this point; clearing the count lets Tick spawn again after an
    // earlier run used up its loops.
    if (m_Mode == EffectEmitter)
        m_CurrentLoopCount = 0;
    else if (pManager != nullptr && !pManager->IsPlaying(m_EffectID) && m_pEffectAsset != nullptr)
    {
        m_EffectID = pManager->Play(m_pEffectAsset, &m_WorldMatrix);
        // The volume can be set only after Play, since the manager finds the effect by the ID that
        // Play returns.
        if (m_Mode == VolumeEffect)
            pManager->SetEmitterVolume(m_EffectID, m_Volume);
    }
    // Calls the base class directly: this class's own Enable would call Start again.
    Entity::Enable(1);
}

void EffectEntity::Stop()
{
    if (m_Mode != EffectEmitter && Core::GetEffectsManager() != nullptr)
        Core::GetEffectsManager()->Stop(m_EffectID);
    if (m_Mode != EffectEmitter)
        m_EffectID = 0;
    // Marks the loops as used up, so that an emitter with a limit spawns nothing more until Start
    // clears the count.
    m_CurrentLoopCount = m_LoopCount;
    Entity::Enable(0);
}

void EffectEntity::TurnOff(float)
{
    // The effect stops emitting at once whatever the delay; its particles die out.
    if (m_Mode != EffectEmitter)
    {
        if (Core::GetEffectsManager() != nullptr)
            Core::GetEffectsManager()->TurnOff(m_EffectID, 0.0f);
        // The entity lets go of the fading effect, which the manager keeps ticking until it ends.
        // A Start in the meantime therefore plays a second effect beside it.
        m_EffectID = 0;
    }
    m_CurrentLoopCount = m_LoopCount;
    Entity::Enable(0);
}

void EffectEntity::Deactivate_TurnOff(float delay)
{
    TurnOff(delay);
}

void EffectEntity::Enable(int enable)
{
    // Both values are reduced to true or false first, so an enable of 2 on an enabled entity
    // counts as no change and does not restart the effect.
    if ((enable != 0) == (IsEnabled() != 0))
        return;
    if (enable)
        Start();
    else
        Stop();
}

void EffectEntity::Tick(float deltaSeconds)
{
    Vector position;
    m_WorldMatrix.GetTranslation(&position);
    if (g_RenderEffectEntityLODRadius && Core::GetDebugGraphics() != nullptr)
    {
        Core::GetDebugGraphics()->SetColor(0x0000FF00u);
        Core::GetDebugGraphics()->RenderSphere(&position, m_LODRadius, 30);
    }
    if (m_Mode != EffectEmitter)
        return;
    m_CurrentDelayTime -= deltaSeconds;
    if (m_LoopCount != 0 && m_CurrentLoopCount >= m_LoopCount)
        return;
    Effects::EffectsManager* pManager = Core::GetEffectsManager();
    Matrix                   camera;
    Effects::Effect::GetCameraMatrix(&camera);
    Vector cameraPosition, offset;
    camera.GetTranslation(&cameraPosition);
    // One pass for each interval that has run out, so a long frame catches up. With both delays
    // 0.1, a timer at 0 and a frame of 0.35, the timer goes from -0.35 through -0.25, -0.15 and
    // -0.05 to 0.05: four passes.
    while (m_CurrentDelayTime < 0.0f)
    {
        // The new delay is added to the negative rest, not assigned, so the overshoot is carried
        // over and the average rate holds. Delays of 1 and 3 with a random value of 0.5 add 2
        // seconds.
        m_CurrentDelayTime += m_DelayMin + Math::VXRand.frand() * (m_DelayMax - m_DelayMin);
        ++m_CurrentLoopCount;
        // Guards the loop: delays of 0 would never end it.
        if (m_CurrentDelayTime < 0.0f && m_DelayMin <= 0.0f && m_DelayMax <= 0.0f)
            m_CurrentDelayTime = 0.0f;
        Math::Subtract(&offset, position, cameraPosition);
        // The loop was already counted above, so spawns skipped for distance still use up the
        // limit. A radius of 0 skips every spawn, as no squared distance is below 0.
        if (Math::MagnitudeSquared(offset) >= m_LODRadiusSquared)
            continue;
        const Vector& dims = m_Volume.GetDimensions();
        // Subtracting 0.5 centres the box on the entity: a dimension of 4 and a random value of
        // 0.75 give an offset of 1.
        Vector point(dims.vector.x * (Math::VXRand.frand() - 0.5f), dims.vector.y * (Math::VXRand.frand() - 0.5f),
                     dims.vector.z * (Math::VXRand.frand() - 0.5f), 1.0f);
        Matrix local = Math::IdentityMatrix, spawn;
        local.SetTranslation(point);
        // The offset is in the entity's own space; going through the world matrix makes the spawn
        // box follow the entity's placement.
        Math::Multiply(&spawn, local, m_WorldMatrix);
        if (m_pEffectAsset == nullptr || pManager == nullptr)
            continue;
        unsigned int id = pManager->Play(m_pEffectAsset, &spawn);
        // An ID of 0 means nothing was played, which is accepted. An effect the manager no longer
        // knows reports -1 and passes as well.
        VX_ASSERT(id == 0 || pManager->GetDuration(id) < 200.0f,
                  "EffectEntity(%s): EffectAsset duration is really long for emitter (Asset = %s)\n", GetName(),
                  m_pEffectAsset->GetName());
    }
    if (m_LoopCount != 0 && m_CurrentLoopCount >= m_LoopCount)
    {
        Enable(0);
        // Enable does nothing when the entity is already disabled, so the count is also set here;
        // it may have gone past the limit when one frame made several passes.
        m_CurrentLoopCount = m_LoopCount;
    }
}

void EffectEntity::OnStart(EntityHandle* pMe)
{
    // The handle may no longer lead to an entity of this type, hence the null check here and in
    // the other handlers.
    EffectEntity* p = ENTITY_FROM_HANDLE(pMe, EffectEntity);
    if (p != nullptr)
        p->Start();
}

void EffectEntity::OnStop(EntityHandle* pMe)
{
    EffectEntity* p = ENTITY_FROM_HANDLE(pMe, EffectEntity);
    if (p != nullptr)
        p->Stop();
}

void EffectEntity::OnTurnOff(EntityHandle* pMe, float delay)
{
    EffectEntity* p = ENTITY_FROM_HANDLE(pMe, EffectEntity);
    if (p != nullptr)
        p->TurnOff(delay);
}

void EffectEntity::OnDeactivate_TurnOff(EntityHandle* pMe, float delay)
{
    EffectEntity* p = ENTITY_FROM_HANDLE(pMe, EffectEntity);
    if (p != nullptr)
        p->Deactivate_TurnOff(delay);
}
