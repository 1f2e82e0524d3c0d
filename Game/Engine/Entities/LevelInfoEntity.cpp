/*
 * Reads a level's global settings and puts them into effect: Initialize writes the ambient colour
 * to the shader constants, the gravity to the Havok world and the time scale to the time scaler.
 * The description checks and scales the values first, so the entity copies them as they are. The
 * background colour is not pushed anywhere; GetBackColor works it out from the fade state, which
 * OnInterpolateBackColor starts and Tick advances.
 */
#include "Engine/Entities/LevelInfoEntity.h"

#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Core/TimeScaler.h"
#include "Engine/Data/IXMLReader.h"
#include "Engine/Data/ObjectUtil.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Physics/HavokWorldScopedWriteLock.h"
#include "Engine/Render/MaterialOrderComponent.h"
#include "Engine/Render/ShaderAsset.h"
#include "Host/Havok/Dynamics/World.h"

#include <math.h>

DEFINE_ENTITY_TYPE(LevelInfoEntity, "LevelInfoEntity", Entity, "VX.Data.Level.LevelInfoEntityData")

LevelInfoEntity* LevelInfoEntity::s_pInstance = nullptr;

namespace
{
const Vector kZero(0.0f, 0.0f, 0.0f, 0.0f);

// Values that are not finite would spread through the physics world and the renderer.
int IsFinite(const Vector& v)
{
    return isfinite(v.GetX()) && isfinite(v.GetY()) && isfinite(v.GetZ()) && isfinite(v.GetW());
}
} // namespace

LevelInfoEntityDesc::LevelInfoEntityDesc()
    : m_AmbientColor(kZero), m_BackColor(kZero), m_UseBackColor(0), m_TimeScale(1.0f), m_Gravity(kZero),
      m_pMaterialOrder(nullptr)
{
}

LevelInfoEntityDesc::~LevelInfoEntityDesc()
{
    // Still set only if no entity took the material order over; Initialize clears the pointer when
    // it does.
    if (m_pMaterialOrder != nullptr)
    {
        m_pMaterialOrder->Uninitialize();
        delete m_pMaterialOrder;
    }
}

int LevelInfoEntityDesc::Populate(IXMLReader* pIXMLReader)
{
    if (!EntityDesc::Populate(pIXMLReader))
        return 0;
    // The reader's position is shared with the caller, so it is put back at the end. Without a
    // section of its own type the defaults stay and the result is still 1.
    void* hRemembered = pIXMLReader->GetCurrentTag();
    void* hOwn = ObjectUtil::GetBaseTag(pIXMLReader, LevelInfoEntity::Type.Name);
    if (hOwn != nullptr)
    {
        pIXMLReader->SetCurrentTag(hOwn);
        ObjectUtil::GetColor(pIXMLReader, "AmbientColor", &m_AmbientColor, kZero);
        ObjectUtil::GetColor(pIXMLReader, "BackColor", &m_BackColor, kZero);
        m_UseBackColor = ObjectUtil::GetBOOL(pIXMLReader, "UseBackColor", 0);
        m_TimeScale = ObjectUtil::GetFloat(pIXMLReader, "TimeScale", 1.0f);
        ObjectUtil::GetVector(pIXMLReader, "Gravity", &m_Gravity, kZero);
        ObjectUtil::GetEntityID(pIXMLReader, "DefaultFog", &m_DefaultFog);
        ObjectUtil::GetEntityID(pIXMLReader, "DefaultRimLight", &m_DefaultRimLight);
        ObjectUtil::GetEntityID(pIXMLReader, "DefaultDirectionalLight", &m_DefaultDirectionalLight);
        ObjectUtil::GetEntityID(pIXMLReader, "DefaultDirectionalLight2", &m_DefaultDirectionalLight2);
        ObjectUtil::GetEntityID(pIXMLReader, "DefaultDirectionalLight3", &m_DefaultDirectionalLight3);
        // One bad value resets all four: a time scale of -1 also drops a good gravity. A time
        // scale of 0 is accepted.
        if (!IsFinite(m_AmbientColor) || !IsFinite(m_BackColor) || !IsFinite(m_Gravity) || !isfinite(m_TimeScale) ||
            m_TimeScale < 0.0f)
        {
            StatusPrintf(SU_Engine, SI_Error,
                         "LevelInfoEntity %s: a colour, the gravity or the time scale is not a usable number; the "
                         "defaults are used.\n",
                         m_Name);
            m_AmbientColor = kZero;
            m_BackColor = kZero;
            m_Gravity = kZero;
            m_TimeScale = 1.0f;
        }
        // Scaling comes after the check, so the entity holds world units: -9.81 becomes about
        // -121.15.
        Math::Scale(&m_Gravity, m_Gravity, kGravityScale);
        VXSetMemoryInfo(__FILE__, __LINE__);
        m_pMaterialOrder = new MaterialOrderComponent;
        m_pMaterialOrder->Initialize(pIXMLReader);
    }
    pIXMLReader->SetCurrentTag(hRemembered);
    return 1;
}

LevelInfoEntity::LevelInfoEntity()
    : m_AmbientColor(kZero), m_Gravity(kZero), m_UseBackColor(0), m_TimeScale(1.0f), m_BackColorLerp(),
      m_pMaterialOrder(nullptr)
{
    m_BackColorLerp.startColor = kZero;
    m_BackColorLerp.endColor = kZero;
    m_BackColorLerp.currentTime = 0.0f;
    m_BackColorLerp.interpolateTime = 0.0f;
}

LevelInfoEntity::~LevelInfoEntity()
{
    if (s_pInstance == this)
        s_pInstance = nullptr;
}

EntityDesc* LevelInfoEntity::GetLoadingDesc()
{
    VXSetMemoryInfo(__FILE__, __LINE__);
    return new LevelInfoEntityDesc;
}

void LevelInfoEntity::Initialize(const EntityDesc* pEntityDesc)
{
    Entity::Initialize(pEntityDesc);
    SetCanTick(1);
    // With both fade times at 0, the first Tick pauses the entity again.
    Pause(0);
    // Code may initialise one from a plain description: it keeps the defaults.
    const LevelInfoEntityDesc  defaults;
    // Any other description type gives null here, and the local defaults stand in until the
    // function ends.
    const LevelInfoEntityDesc* pDesc = dynamic_cast<const LevelInfoEntityDesc*>(pEntityDesc);
    if (pDesc == nullptr)
        pDesc = &defaults;
    m_AmbientColor = pDesc->m_AmbientColor;
    m_Gravity = pDesc->m_Gravity;
    m_TimeScale = pDesc->m_TimeScale;
    m_DefaultFog = pDesc->m_DefaultFog;
    m_UseBackColor = pDesc->m_UseBackColor;
    m_DefaultRimLight = pDesc->m_DefaultRimLight;
    m_DefaultDirectionalLight = pDesc->m_DefaultDirectionalLight;
    m_DefaultDirectionalLight2 = pDesc->m_DefaultDirectionalLight2;
    m_DefaultDirectionalLight3 = pDesc->m_DefaultDirectionalLight3;
    // Equal start and end colours make GetBackColor return the level's colour before any fade.
    m_BackColorLerp.startColor = pDesc->m_BackColor;
    m_BackColorLerp.endColor = pDesc->m_BackColor;
    m_BackColorLerp.currentTime = 0.0f;
    m_BackColorLerp.interpolateTime = 0.0f;

    ShaderAsset::m_sGlobalConstants.m_AmbientColor = m_AmbientColor;
    {
        // The lock is held only for this block; without a world the gravity is kept in the member
        // alone.
        HavokWorldScopedWriteLock lock;
        if (lock.GetWorld() != nullptr)
            lock.GetWorld()->setGravity(hkVector4(m_Gravity.GetX(), m_Gravity.GetY(), m_Gravity.GetZ(), 0.0f));
    }
    SetTimeScaleValue(m_TimeScale);

    // Ownership moves here. The description's pointer is mutable so that it can be cleared through
    // a const pointer; otherwise both destructors' owners would delete the same object.
    m_pMaterialOrder = pDesc->m_pMaterialOrder;
    pDesc->m_pMaterialOrder = nullptr;
    if (m_pMaterialOrder != nullptr)
        m_pMaterialOrder->SetRenderStages();
    s_pInstance = this;
}

void LevelInfoEntity::UnInitialize()
{
    if (s_pInstance == this)
        s_pInstance = nullptr;
    if (m_pMaterialOrder != nullptr)
    {
        m_pMaterialOrder->Uninitialize();
        delete m_pMaterialOrder;
        m_pMaterialOrder = nullptr;
    }
    Entity::UnInitialize();
}

void LevelInfoEntity::SetTimeScaleValue(float timeScale)
{
    TimeScaler* pTimeScaler = Core::GetTimeScaler();
    if (pTimeScaler != nullptr)
        pTimeScaler->SetTimeScaleValue(timeScale, 1);
    else
        SceneManager::Instance()->SetTimeScale(timeScale);
}

void LevelInfoEntity::GetBackColor(Vector* pBackColor) const
{
    // A fade time of 0 or less counts as finished, which also avoids dividing by zero. Half a
    // second into a two-second fade gives 0.25.
    float t = m_BackColorLerp.interpolateTime > 0.0f ? m_BackColorLerp.currentTime / m_BackColorLerp.interpolateTime
                                                     : 1.0f;
    Math::Lerp(pBackColor, m_BackColorLerp.startColor, m_BackColorLerp.endColor, t);
}

void LevelInfoEntity::OnInterpolateBackColor(EntityHandle*, float interpolateTime, int red, int green, int blue)
{
    // Must run before the times are reset: the colour shown now becomes the new start, so a fade
    // begun in the middle of another does not jump.
    GetBackColor(&m_BackColorLerp.startColor);
    m_BackColorLerp.currentTime = 0.0f;
    m_BackColorLerp.interpolateTime = interpolateTime;
    // About 1/255, so 128 becomes roughly 0.502 and the fixed alpha of 255 becomes 1.
    const float kScale = 0.003921569f;
    m_BackColorLerp.endColor = Vector(red * kScale, green * kScale, blue * kScale, 255 * kScale);
    m_UseBackColor = 1;
    // Tick paused the entity when the last fade ended, so a new one has to wake it.
    Pause(0);
}

void LevelInfoEntity::Tick(float deltaSeconds)
{
    m_BackColorLerp.currentTime += deltaSeconds;
    if (m_BackColorLerp.currentTime >= m_BackColorLerp.interpolateTime)
    {
        // Clamping keeps the blend from passing the end colour: 2.02 seconds into a two-second
        // fade counts as 2, a factor of exactly 1.
        m_BackColorLerp.currentTime = m_BackColorLerp.interpolateTime;
        Pause(1);
    }
}
