/*
 * Gives each pooled particle a sprite's size, colour and texture frame, and feeds the live ones to
 * a batch renderer. Initialize allocates the pool, and PostInitialize then finds the frame set and
 * creates the renderer sized to that pool. Each Tick lets the base class emit and move particles,
 * then ages their looks. SetupRenderEvent queues the element for its material's stage and rebuilds
 * the vertices, which PerformRenderEvent later draws. The frame set is shared by these steps: it
 * supplies texture coordinates, timing and the material.
 */
#include "Engine/Render/Effects/ParticleSystemElement2D.h"

#include "Engine/Core/Core.h"
#include "Engine/Core/Profiler.h"
#include "Engine/Data/AssetHandle.h"
#include "Engine/DevTools/DebugGraphics.h"
#include "Engine/Render/Effects/Effect.h"
#include "Engine/Render/Effects/EffectAsset.h"
#include "Engine/Render/Effects/EffectsManager.h"
#include "Engine/Render/Effects/ParticleSystem2DRenderer.h"
#include "Engine/Render/MaterialAsset.h"
#include "Engine/Render/Renderer.h"
#include "Engine/Render/WiiVertexManager.h"

#include <new>

namespace Effects
{
namespace
{
// A particle straddles two cache lines and the pool is walked out of order: both lines are asked
// for this many particles ahead, far enough to hide a miss to the shared cache.
const int kElement2DPrefetchAhead = 16;
} // namespace

namespace
{
// The fourth component is blended along with the colour. The factor t is not clamped, so callers
// have to keep it between 0 and 1.
void LerpColour(Vector* pOut, const Vector& from, const Vector& to, float t)
{
    *pOut = Vector(from.vector.x + (to.vector.x - from.vector.x) * t, from.vector.y + (to.vector.y - from.vector.y) * t,
                   from.vector.z + (to.vector.z - from.vector.z) * t, from.constant + (to.constant - from.constant) * t);
}

// The type is checked before the cast, since a handle can refer to another kind of asset.
// SetupRenderEvent asks again each time, so a material that becomes ready later is picked up then.
MaterialAsset* UsableMaterial(AssetHandle* pHandle)
{
    if (pHandle == nullptr || pHandle->GetType() != MaterialAsset::Type.Id)
        return nullptr;
    MaterialAsset* pMaterial = static_cast<MaterialAsset*>(pHandle->GetAssetPointer());
    return pMaterial != nullptr && pMaterial->HasAllDependencies() ? pMaterial : nullptr;
}
} // namespace

ParticleSystemElement2D::ParticleSystemElement2D()
    : m_pParticleSystem2DElementData(nullptr), m_pRenderer(nullptr), m_pFrameSet(nullptr)
{
    m_Type = eParticle2D;
    SetRenderType(RenderType_Dynamic);
    // Particles take light but neither cast nor receive shadows.
    SetCastShadow(0);
    SetReceiveShadow(0);
}

// The base destructor does not free the pool, so it has to be released here, together with the
// renderer.
ParticleSystemElement2D::~ParticleSystemElement2D()
{
    Uninitialize();
}

// The base call must come first, because AllocatePool sizes the pool from the m_MaxParticles it
// sets. The pool holds Particle2D objects, which is what makes the downcasts elsewhere in this
// class valid.
int ParticleSystemElement2D::Initialize(ElementData* pElementData)
{
    if (!ParticleSystemElement::Initialize(pElementData))
        return 0;
    m_pParticleSystem2DElementData = static_cast<ParticleSystem2DElementData*>(pElementData);
    return AllocatePool<Particle2D>();
}

// Needs a successful Initialize, whose record and pool size it reads. A missing or empty frame set
// fails with 0 before a renderer is created.
int ParticleSystemElement2D::PostInitialize(Effect* pEffect)
{
    m_pFrameSet = pEffect->FindFrameSet(m_pParticleSystem2DElementData->m_FrameSet);
    if (m_pFrameSet == nullptr || m_pFrameSet->GetFrameCount() <= 0)
        return 0;
    m_pRenderer = new (std::nothrow) ParticleSystem2DRenderer();
    if (m_pRenderer == nullptr)
        return 0;
    // On failure the renderer stays in m_pRenderer, and Uninitialize deletes it.
    if (!m_pRenderer->Create(m_MaxParticles, GetLightContainer()))
        return 0;
    m_pRenderer->SetMaterialAssetHandle(m_pFrameSet->GetMaterial());
    return 1;
}

void ParticleSystemElement2D::Uninitialize()
{
    delete m_pRenderer;
    m_pRenderer = nullptr;
    ParticleSystemElement::Uninitialize();
}

// Tick in the base class reaches this override through the virtual call, so a new particle has its
// sprite fields before its first move. A full pool passes null through.
Particle* ParticleSystemElement2D::EmitParticle()
{
    Particle2D* p = static_cast<Particle2D*>(ParticleSystemElement::EmitParticle());
    if (p == nullptr)
        return nullptr;
    const ParticleSystem2DElementData* d = m_pParticleSystem2DElementData;
    p->m_FrameTime = m_pFrameSet != nullptr ? m_pFrameSet->GetFrameDuration() : 100000.0f;
    p->m_FrameIndex = 0;
    const FrameData* pFrame = m_pFrameSet != nullptr ? m_pFrameSet->GetFrame(0) : nullptr;
    // Without a frame the coordinates run from 0 to 1 and cover the whole texture.
    p->m_U0 = pFrame != nullptr ? pFrame->m_U0 : 0.0f;
    p->m_V0 = pFrame != nullptr ? pFrame->m_V0 : 0.0f;
    p->m_U1 = pFrame != nullptr ? pFrame->m_U1 : 1.0f;
    p->m_V1 = pFrame != nullptr ? pFrame->m_V1 : 1.0f;
    // Set before SetParticleColor, which in one branch compares against the particle's present
    // colour; a reused slot would otherwise bring in the colour of its former life.
    p->m_Color = d->m_Color1;
    SetParticleColor(p);
    float size = d->m_SizeMin + Math::VXRand.frand() * (d->m_SizeMax - d->m_SizeMin);
    p->m_SizeX = size;
    p->m_SizeY = size * d->m_AspectRatio;
    return p;
}

// Picks the colour from the remaining life. With a lifetime of 4 and blend marks at 3 and 1,
// colour 1 turns into colour 2 from 4 to 3, colour 2 into colour 3 from 3 to 1, and colour 3 into
// colour 4 from 1 to 0. At 2 the result is halfway between colours 2 and 3.
void ParticleSystemElement2D::SetParticleColor(Particle2D* p)
{
    const ParticleSystem2DElementData* d = m_pParticleSystem2DElementData;
    const float L = p->m_LifeTime, c = p->m_CurrentLife, In = p->m_BlendInTime, Out = p->m_BlendOutTime;
    if (c > In && c > Out)
    {
        float D = L - In;
        if (D > 0.0f)
            LerpColour(&p->m_Color, d->m_Color1, d->m_Color2, (L - c) / D);
        else
            p->m_Color = d->m_Color1;
    }
    else if (c > In)
    {
        // Reached when the fades overlap, as with marks at 1 and 3 and a life of 2. The fade-out
        // colour is taken only if its fourth component is below the present one, so that component
        // cannot rise here.
        Vector fade = d->m_Color4;
        if (Out > 0.0f)
            LerpColour(&fade, d->m_Color4, d->m_Color3, c / Out);
        if (fade.constant < p->m_Color.constant)
            p->m_Color = fade;
    }
    else if (c < Out)
    {
        if (Out > 0.0f)
            LerpColour(&p->m_Color, d->m_Color4, d->m_Color3, c / Out);
        else
            p->m_Color = d->m_Color4;
    }
    else
    {
        // Here life lies between Out and In inclusive, so D is zero only when all three are equal;
        // the test avoids dividing by it.
        float D = In - Out;
        if (D > 0.0f)
            LerpColour(&p->m_Color, d->m_Color3, d->m_Color2, (c - Out) / D);
        else
            p->m_Color = d->m_Color3;
    }
}

int ParticleSystemElement2D::Tick(float deltaSeconds)
{
    ProfilerTimer_Scope timer("Effects2D");
    if (!ParticleSystemElement::Tick(deltaSeconds))
        return 0;
    const ParticleSystem2DElementData* d = m_pParticleSystem2DElementData;
    // Growth compounds, because each update adds a share of the present size: a rate of 0.5 over
    // 0.1 seconds adds 5 percent.
    const float  growth = deltaSeconds * d->m_GrowthRate;
    const int    animated = m_pFrameSet != nullptr && m_pFrameSet->GetFrameDuration() > 0.0f;
    // The longer of the two times is added back to the frame timer, so long updates cannot drive
    // it ever further below zero. With frames of 0.02 and an update of 0.05, the timer goes from
    // 0.02 to -0.03 and back to 0.02.
    const float  step = animated ? Math::Max(deltaSeconds, m_pFrameSet->GetFrameDuration()) : 0.0f;
    const int    frames = animated ? m_pFrameSet->GetFrameCount() : 0;
    for (int i = 0; i < m_ParticleCount; ++i)
    {
        // The pool's entries are scattered once particles have died out of order.
        if (i + kElement2DPrefetchAhead < m_ParticleCount)
        {
            __builtin_prefetch(m_pParticles[i + kElement2DPrefetchAhead], 1);
            __builtin_prefetch((const char*)m_pParticles[i + kElement2DPrefetchAhead] + sizeof(Particle2D) - 1, 1);
        }
        Particle2D* p = static_cast<Particle2D*>(m_pParticles[i]);
        p->m_SizeX += growth * p->m_SizeX;
        p->m_SizeY += growth * p->m_SizeY;
        SetParticleColor(p);
        if (!animated)
            continue;
        // At most one frame further an update.
        p->m_FrameTime -= deltaSeconds;
        if (p->m_FrameTime < 0.0f && frames > 1)
        {
            // The index wraps to the first frame after the last, so the animation loops for as
            // long as the particle lives.
            p->m_FrameIndex = (uint8_t)((p->m_FrameIndex + 1) % frames);
            p->m_FrameTime += step;
            const FrameData* pFrame = m_pFrameSet->GetFrame(p->m_FrameIndex);
            if (pFrame != nullptr)
            {
                p->m_U0 = pFrame->m_U0;
                p->m_V0 = pFrame->m_V0;
                p->m_U1 = pFrame->m_U1;
                p->m_V1 = pFrame->m_V1;
            }
        }
    }
    return 1;
}

// Queues the draw only when the material is usable, but rebuilds the vertices either way. The
// bounds and particle positions come from the latest Tick.
void ParticleSystemElement2D::SetupRenderEvent()
{
    ProfilerTimer_Scope timer("Effects");
    const Matrix& camera = WiiVertexManager::Instance()->GetFrameCameraWorld();
    MaterialAsset* pMaterial = m_pFrameSet != nullptr ? UsableMaterial(m_pFrameSet->GetMaterial()) : nullptr;
    Renderer*      pRenderer = Core::GetRenderer();
    if (pMaterial != nullptr && pRenderer != nullptr)
    {
        Renderer::RenderStage stage = pMaterial->GetRenderStage();
        float                 key;
        if (stage == Renderer::RenderStage_Opaque || stage == Renderer::RenderStage_Transparency ||
            stage == Renderer::RenderStage_UI || stage == Renderer::RenderStage_PostScreenEffects)
        {
            // These stages sort by the depth of the box centre along the camera's look direction;
            // the others use the position given by the material.
            Vector position, direction, offset;
            camera.GetTranslation(&position);
            camera.GetLook(&direction);
            Math::Subtract(&offset, m_BoundingCenter, position);
            key = Math::DotProduct(offset, direction);
        }
        else
            key = pMaterial->GetRenderPosition();
        if (stage >= 0 && stage < Renderer::RenderStage_Count)
            pRenderer->Insert(stage, Renderer::RenderEventDesc(this, nullptr, key));
    }
    const ParticleSystem2DElementData* d = m_pParticleSystem2DElementData;
    if (m_pRenderer != nullptr && d != nullptr)
    {
        Matrix frame;
        if (d->m_FaceCamera)
            frame = camera;
        else
        {
            // Sprites that do not face the camera lie in a fixed frame, a quarter turn about the X
            // axis. In local space it is also turned by the element's matrix, and the translation
            // is then cleared so that only orientation is passed on.
            frame = Matrix(Vector(1.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f), Vector(0.0f, -1.0f, 0.0f),
                           Vector(0.0f, 0.0f, 0.0f, 1.0f));
            if (d->m_InLocalSpace)
            {
                Matrix carried;
                Math::Multiply(&carried, frame, m_CurrentMatrix);
                frame = carried;
            }
            frame.SetTranslation(Vector(0.0f, 0.0f, 0.0f, 1.0f));
        }
        // Replaces the spin angle with one taken from the direction of travel, so sprites point
        // along their path.
        if (d->m_RotationSpeedSpaceFollow)
        {
            Vector L, R, U;
            frame.GetLook(&L);
            frame.GetRight(&R);
            frame.GetUp(&U);
            for (int i = 0; i < m_ParticleCount; ++i)
            {
                Particle* p = m_pParticles[i];
                // A particle at rest has no direction to normalise, so it keeps the angle it had.
                if (Math::MagnitudeSquared(p->m_Vel) <= 0.0f)
                    continue;
                Vector v;
                Math::Normalize(&v, p->m_Vel);
                // Local velocities must be turned into world space before they are compared with
                // the axes of the frame.
                if (d->m_InLocalSpace)
                    Math::Rotate(&v, v, m_CurrentMatrix);
                Vector r;
                // The cross product is at right angles to both the velocity and the look axis, so
                // it lies in the sprite's plane, where its angle is measured from the right axis
                // towards the up axis.
                Math::CrossProduct(&r, v, L);
                p->m_RotationAngle = Math::ATan2(Math::DotProduct(r, U), Math::DotProduct(r, R));
            }
        }
        m_pRenderer->UpdateParticles(m_ParticleCount, m_pParticles, &frame, m_BoundingCenter, m_BoundingHalfExtent);
    }
    DebugGraphics* pDebug = Core::GetDebugGraphics();
    if (pDebug != nullptr && d != nullptr)
    {
        if (g_RenderEffectMatricies)
            pDebug->RenderMatrix(&m_CurrentMatrix, 5.0f, 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu);
        if (g_RenderEffectEmitterVolumes)
        {
            Vector centre(0.0f, 0.0f, 0.0f, 1.0f);
            const Vector& half = m_EmitterOverrided ? m_EmitterOverrideDims : d->m_EmitterVolume;
            pDebug->RenderBox(&centre, &half, &m_CurrentMatrix);
        }
        // The bounds are already in world space, so no matrix goes with them.
        if (g_RenderEffectParticleBoundingBox)
            pDebug->RenderBox(&m_BoundingCenter, &m_BoundingHalfExtent, nullptr);
    }
}

// Draws what the last SetupRenderEvent prepared; the handle passed in is not used, as the renderer
// was given its material in PostInitialize.
void ParticleSystemElement2D::PerformRenderEvent(AssetHandle*)
{
    ProfilerTimer_Scope timer("Effects 2D");
    if (m_pRenderer != nullptr)
        m_pRenderer->Render();
}
} // namespace Effects
