/*
 * Runs a pool of particles that are drawn as tumbling models. EmitParticle takes a slot from the
 * base class, gives it an orientation, a spin axis and, if it has none yet, a model, then puts
 * that model in the scene. Tick turns the live particles and hands their matrices to the models,
 * and RetireParticles takes the models of expired ones out of the scene. A model stays with its
 * slot from one life to the next and is deleted only in Uninitialize. PostInitialize must have
 * succeeded before anything is emitted, because GiveSlotAModel uses the model set unchecked.
 */
#include "Engine/Render/Effects/ParticleSystemElement3D.h"

#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Core/Profiler.h"
#include "Engine/Data/AssetHandle.h"
#include "Engine/Data/Database.h"
#include "Engine/DevTools/DebugGraphics.h"
#include "Engine/Render/Effects/Effect.h"
#include "Engine/Render/Effects/EffectAsset.h"
#include "Engine/Render/Effects/EffectsManager.h"
#include "Engine/Render/MaterialAsset.h"
#include "Engine/Render/Model.h"
#include "Engine/Render/ModelAsset.h"
#include "Engine/Math/Quaternion.h"

namespace Effects
{
namespace
{
const float kTwoPiFor3D = 6.2831855f;

AssetHandle* DefaultEffectAsset(long long type)
{
    Database* pDatabase = Core::GetDatabase();
    return pDatabase != nullptr ? pDatabase->GetAssetHandle("default", type, 0) : nullptr;
}
} // namespace

ParticleSystemElement3D::ParticleSystemElement3D() : m_pParticleSystem3DElementData(nullptr), m_pModelSet(nullptr)
{
    m_Type = eParticle3D;
    SetRenderType(RenderType_Dynamic);
    // Particles take light but neither cast nor receive shadows.
    SetCastShadow(0);
    SetReceiveShadow(0);
}

ParticleSystemElement3D::~ParticleSystemElement3D()
{
    // Inside a destructor this call reaches the version of this class, so the models are deleted
    // while the base part still exists.
    Uninitialize();
}

int ParticleSystemElement3D::Initialize(ElementData* pElementData)
{
    if (!ParticleSystemElement::Initialize(pElementData))
        return 0;
    m_pParticleSystem3DElementData = static_cast<ParticleSystem3DElementData*>(pElementData);
    if (m_pParticleSystem3DElementData->m_SimulatePhysics)
        StatusPrintf(SU_Engine, SI_Warning, "Effect: physical 3D particles are drawn as tumbling models\n");
    // The slots are made as full Particle3D objects, which is what allows the casts from Particle*
    // and the array indexing in Uninitialize.
    return AllocatePool<Particle3D>();
}

int ParticleSystemElement3D::PostInitialize(Effect* pEffect)
{
    m_pModelSet = pEffect->FindModelSet(m_pParticleSystem3DElementData->m_ModelSet);
    // An empty set fails as well as a missing one, since GiveSlotAModel needs at least one model
    // to pick from.
    return m_pModelSet != nullptr && m_pModelSet->GetModelCount() > 0 ? 1 : 0;
}

void ParticleSystemElement3D::Uninitialize()
{
    // Walks the whole pool and not just the live particles, because retired slots keep their
    // models too. It has to come before the base class tears down.
    for (int i = 0; i < m_MaxParticles && m_pParticleMemory != nullptr; ++i)
    {
        Particle3D* p = &static_cast<Particle3D*>(m_pParticleMemory)[i];
        delete p->m_pModel;
        p->m_pModel = nullptr;
    }
    ParticleSystemElement::Uninitialize();
}

void ParticleSystemElement3D::GiveSlotAModel(Particle3D* p)
{
    // Scales a random fraction by the model count and cuts it to an index: with 4 models a draw of
    // 0.6 gives 2.4, so model 2.
    int                index = (int)((float)m_pModelSet->GetModelCount() * Math::VXRand.frand());
    ParticleModelData* m = m_pModelSet->GetModel(index);
    // Leaving without a model is allowed: m_pModel stays null, the other methods skip it, and
    // EmitParticle tries again the next time this slot is used.
    if (m == nullptr)
        return;
    p->m_pModel = Core::CreateModel();
    if (p->m_pModel == nullptr)
        return;
    p->m_pModel->SetRenderType(RenderType_Dynamic);
    // The pebbles of one system share its lights.
    p->m_pModel->SetLightContainer(&m_LightContainer);
    p->m_pModel->SetCastShadow(0);
    // The choice is made once per slot. A slot filled with the default model keeps it even if the
    // real asset finishes loading later.
    if (m->m_ModelAsset != nullptr && m->m_ModelAsset->IsAssetLoaded())
    {
        p->m_pModel->SetModelAssetHandle(m->m_ModelAsset);
        for (int i = 0; i < m->m_MaterialAssets.GetSize(); ++i)
        {
            AssetHandle* pMaterial = m->m_MaterialAssets.Get(i);
            // Each material falls back on its own, so one that isn't loaded doesn't cost the model
            // its others.
            if (pMaterial == nullptr || !pMaterial->IsAssetLoaded())
                pMaterial = DefaultEffectAsset(MaterialAsset::Type.Id);
            p->m_pModel->SetMaterialAssetHandle(i, pMaterial);
        }
    }
    else
    {
        p->m_pModel->SetModelAssetHandle(DefaultEffectAsset(ModelAsset::Type.Id));
        p->m_pModel->SetMaterialAssetHandle(0, DefaultEffectAsset(MaterialAsset::Type.Id));
    }
}

Particle* ParticleSystemElement3D::EmitParticle()
{
    Particle3D* p = static_cast<Particle3D*>(ParticleSystemElement::EmitParticle());
    if (p == nullptr)
        return nullptr;
    const ParticleSystem3DElementData* d = m_pParticleSystem3DElementData;
    // In local space the emitter's matrix is left out here, because Tick multiplies it in on every
    // update.
    p->m_Matrix = d->m_InLocalSpace ? m_Matrix : m_CurrentMatrix;
    if (d->m_RotationInitialize)
    {
        // The three random turns pass the product back and forth between out and p->m_Matrix, so
        // no Multiply writes to a matrix it is reading.
        Matrix r, out;
        Math::RotationX(&r, kTwoPiFor3D * Math::VXRand.frand());
        Math::Multiply(&out, p->m_Matrix, r);
        Math::RotationY(&r, kTwoPiFor3D * Math::VXRand.frand());
        Math::Multiply(&p->m_Matrix, out, r);
        Math::RotationZ(&r, kTwoPiFor3D * Math::VXRand.frand());
        Math::Multiply(&out, p->m_Matrix, r);
        p->m_Matrix = out;
    }
    Vector a;
    // A moving particle gets an axis derived from its flight direction. The test is on the squared
    // speed, so the limit is a speed of about 0.032.
    if (Math::MagnitudeSquared(p->m_Vel) > 0.001f)
    {
        Vector dir, b, up;
        Math::Normalize(&dir, p->m_Vel);
        // Flying almost along m_Direction would make that cross product vanish, so m_ConeUp serves
        // as the second vector instead.
        if (Math::DotProduct(dir, m_Direction) > 0.999f)
            Math::CrossProduct(&b, dir, m_ConeUp);
        else
            Math::CrossProduct(&b, dir, m_Direction);
        a = b;
        if (Math::MagnitudeSquared(m_ConeUp) > 0.0f)
        {
            Math::Normalize(&up, m_ConeUp);
            // Swings the axis about the cone's up vector by pi * (draw - 0.2): a draw of 0.2
            // leaves it alone and 0.7 turns it by 90 degrees.
            Math::Rotate(&a, b, up, 3.1415927f * (Math::VXRand.frand() - 0.2f));
        }
        // b is zero if the two crossed vectors were parallel, and a zero vector can't be
        // normalized into a rotation axis.
        if (Math::MagnitudeSquared(b) > 0.0f)
        {
            Vector bUnit;
            Math::Normalize(&bUnit, b);
            Math::Rotate(&a, a, bUnit, kTwoPiFor3D * Math::VXRand.frand());
        }
    }
    else
    {
        // Without a usable flight direction, the Z axis is turned by a random angle about X, Y and
        // Z in turn.
        a = Vector(0.0f, 0.0f, 1.0f);
        Math::Rotate(&a, a, Vector(1.0f, 0.0f, 0.0f), kTwoPiFor3D * Math::VXRand.frand());
        Math::Rotate(&a, a, Vector(0.0f, 1.0f, 0.0f), kTwoPiFor3D * Math::VXRand.frand());
        Math::Rotate(&a, a, Vector(0.0f, 0.0f, 1.0f), kTwoPiFor3D * Math::VXRand.frand());
    }
    if (Math::MagnitudeSquared(a) > 0.0f)
        Math::Normalize(&a, a);
    p->m_RotationAxis = a;
    if (p->m_pModel == nullptr)
        GiveSlotAModel(p);
    if (p->m_pModel != nullptr)
    {
        // Only the copy gets the particle's position. p->m_Matrix is kept apart as the matrix that
        // Tick goes on turning.
        Matrix drawn = p->m_Matrix;
        drawn.SetTranslation(p->m_WorldPos);
        p->m_pModel->SetWorldMatrix(drawn);
        if (Core::GetEffectsManager() != nullptr)
            Core::GetEffectsManager()->AddRenderableToScene(p->m_pModel);
    }
    return p;
}

int ParticleSystemElement3D::RetireParticles(float deltaSeconds)
{
    int died = 0;
    // Runs backwards because a dead entry is swapped with the last live one. With 5 live and index
    // 2 expired, entries 2 and 4 trade places and the count drops to 4; the particle now at 2 has
    // already been aged in this pass. Swapping rather than overwriting keeps the dead slot's
    // pointer, and with it the model, behind the live range.
    for (int i = m_ParticleCount - 1; i >= 0; --i)
    {
        Particle3D* p = static_cast<Particle3D*>(m_pParticles[i]);
        p->m_CurrentLife -= deltaSeconds;
        if (p->m_CurrentLife < 0.0f)
        {
            if (p->m_pModel != nullptr && Core::GetEffectsManager() != nullptr)
                Core::GetEffectsManager()->RemoveRenderableFromScene(p->m_pModel);
            m_pParticles[i] = m_pParticles[m_ParticleCount - 1];
            m_pParticles[m_ParticleCount - 1] = p;
            --m_ParticleCount;
            died = 1;
        }
    }
    return died;
}

// A dying particle's model leaves the scene first, so the two steps stay apart here.
void ParticleSystemElement3D::RetireAndMoveParticles(float deltaSeconds)
{
    RetireParticles(deltaSeconds);
    for (int i = 0; i < m_ParticleCount; ++i)
        MoveParticle(m_pParticles[i], deltaSeconds);
}

int ParticleSystemElement3D::Tick(float deltaSeconds)
{
    ProfilerTimer_Scope timer("Effects3D");
    if (!ParticleSystemElement::Tick(deltaSeconds))
        return 0;
    const ParticleSystem3DElementData* d = m_pParticleSystem3DElementData;
    for (int i = 0; i < m_ParticleCount; ++i)
    {
        Particle3D* p = static_cast<Particle3D*>(m_pParticles[i]);
        if (Math::Abs(p->m_RotationSpeed) > 0.0002f)
        {
            Quaternion spin;
            // m_RotationSpeed goes in as it stands, without deltaSeconds, so it acts as the turn
            // for one Tick call.
            spin.Set(p->m_RotationAxis, p->m_RotationSpeed);
            Matrix r, out;
            r.Set(spin, Vector(0.0f, 0.0f, 0.0f, 1.0f));
            Math::Multiply(&out, p->m_Matrix, r);
            p->m_Matrix = out;
        }
        if (p->m_pModel == nullptr)
            continue;
        Matrix drawn = p->m_Matrix;
        // Brings in the emitter's present matrix each time, so particles in local space turn along
        // with their emitter.
        if (d->m_InLocalSpace)
            Math::Multiply(&drawn, p->m_Matrix, m_CurrentMatrix);
        // Must follow the multiplication, which would otherwise leave its own translation in the
        // matrix.
        drawn.SetTranslation(p->m_WorldPos);
        p->m_pModel->SetWorldMatrix(drawn);
    }
    DebugGraphics* pDebug = Core::GetDebugGraphics();
    if (g_RenderEffectEmitterVolumes && pDebug != nullptr)
    {
        Vector centre(0.0f, 0.0f, 0.0f, 1.0f);
        const Vector& half = m_EmitterOverrided ? m_EmitterOverrideDims : d->m_EmitterVolume;
        pDebug->RenderBox(&centre, &half, &m_CurrentMatrix);
    }
    return 1;
}

void ParticleSystemElement3D::GetRenderables(ContainerList<Renderable*>* pList)
{
    // Lists the models of live particles only; retired slots still hold one but aren't drawn.
    for (int i = 0; i < m_ParticleCount; ++i)
    {
        Particle3D* p = static_cast<Particle3D*>(m_pParticles[i]);
        if (p->m_pModel != nullptr)
            pList->Add(p->m_pModel);
    }
}
} // namespace Effects
