/*
 * Carries a fixed pool of particles from emission to death and keeps a loose box around them. The
 * pointer array is split at m_ParticleCount: live particles lie below it and free slots from it
 * on, so emission takes the slot at the boundary and death swaps a pointer back across it. Tick
 * sets the order: old particles are retired or moved, new ones are emitted across the elapsed
 * time, then the bounds are refreshed now and then. Initialize has to come first, because the
 * other steps read the data record and pool size it stores.
 */
#include "Engine/Render/Effects/ParticleSystemElement.h"

#include "Engine/Render/Effects/ElementData.h"

namespace Effects
{
namespace
{
// A particle straddles two cache lines and the pool is walked out of order: both lines are asked
// for this many particles ahead, far enough to hide a miss to the shared cache.
const int kElementPrefetchAhead = 16;
} // namespace

namespace
{
const float kTwoPi = 6.2831855f;

float RandomIn(float minimum, float maximum)
{
    return minimum + Math::VXRand.frand() * (maximum - minimum);
}

Vector TranslationOfMatrix(const Matrix& matrix)
{
    Vector t;
    matrix.GetTranslation(&t);
    return t;
}
} // namespace

// The periodic count starts at 6, above the threshold of 5 in Tick, so the bounds can be measured
// on the first update instead of after a wait.
ParticleSystemElement::ParticleSystemElement()
    : m_pParticleSystemElementData(nullptr), m_pParticleMemory(nullptr), m_pParticles(nullptr), m_ParticleCount(0),
      m_MaxParticles(0), m_ParticleEmitCount(0.0f), m_Gravity(0.0f, 0.0f, 0.0f), m_ConeRight(1.0f, 0.0f, 0.0f),
      m_ConeUp(0.0f, 0.0f, 1.0f), m_Direction(0.0f, 1.0f, 0.0f), m_EmissionMatrix(Math::IdentityMatrix),
      m_EmitterOverrided(0), m_EmitterOverrideDims(0.0f, 0.0f, 0.0f), m_BoundingCenter(0.0f, 0.0f, 0.0f),
      m_BoundingHalfExtent(1.0f, 1.0f, 1.0f), m_BoundingRadius(1.0f), m_BoundingCheckCount(0),
      m_BoundingCheckPeriodicCount(6), m_pFreeParticleMemory(nullptr)
{
    SetRenderType(RenderType_Dynamic);
}

// Keeps a pointer to the record, which must outlive its use here because emission and motion read
// it on every update. No pool is allocated at this point; the result only says whether the size is
// usable.
int ParticleSystemElement::Initialize(ElementData* pElementData)
{
    Element::Initialize(pElementData);
    m_pParticleSystemElementData = static_cast<ParticleSystemElementData*>(pElementData);
    ParticleSystemElementData* d = m_pParticleSystemElementData;
    m_Matrix = d->m_LocalMatrix;
    m_MaxParticles = d->m_MaxParticles;
    m_Gravity = d->m_ForceGravity;
    // A squared length under 0.001, a length of about 0.03, is too short to give a dependable
    // heading, so +Y stands in before the normalisation.
    m_Direction = Math::MagnitudeSquared(d->m_EmissionDirection) < 0.001f ? Vector(0.0f, 1.0f, 0.0f)
                                                                          : d->m_EmissionDirection;
    Math::Normalize(&m_Direction, m_Direction);
    m_ParticleEmitCount = 0.0f;
    m_BoundingCenter = Vector(0.0f, 0.0f, 0.0f);
    m_BoundingHalfExtent = Vector(1.0f, 1.0f, 1.0f);
    m_BoundingRadius = 1.0f;
    m_BoundingCheckCount = 0;
    m_BoundingCheckPeriodicCount = 6;
    FormConeVectors(m_Direction, m_ConeUp, m_ConeRight, d->m_EmissionCone);
    m_EmitterOverrided = 0;
    // The record refuses pools the vertex buffers cannot hold; this is the last guard.
    return m_MaxParticles > 0 && m_MaxParticles <= ParticleSystemElementData::MAX_POOL ? 1 : 0;
}

// The pool was allocated as an array of a derived particle type and must be deleted as that type,
// hence the stored function. Clearing the pointers leaves a repeated call nothing to free.
void ParticleSystemElement::FreePool()
{
    if (m_pParticleMemory != nullptr && m_pFreeParticleMemory != nullptr)
        m_pFreeParticleMemory(m_pParticleMemory);
    delete[] m_pParticles;
    m_pParticleMemory = nullptr;
    m_pParticles = nullptr;
    m_ParticleCount = 0;
}

void ParticleSystemElement::Uninitialize()
{
    FreePool();
}

// Crosses dir with a fixed skew vector to get two axes at right angles to it. Both are scaled by
// the sine of the cone angle, so a zero angle gives zero vectors, which CreateParticleOrientation
// reads as no tilt.
void ParticleSystemElement::FormConeVectors(Vector& dir, Vector& up, Vector& right, float coneAngle)
{
    Vector n;
    Math::Normalize(&n, Vector(6.0f, 2.0f, 3.0f));
    Math::CrossProduct(&up, n, dir);
    Math::CrossProduct(&right, dir, up);
    float s = Math::Sin(coneAngle);
    Math::Scale(&up, up, s);
    Math::Scale(&right, right, s);
}

int ParticleSystemElement::IsInLocalSpace() const
{
    return m_pParticleSystemElementData != nullptr ? m_pParticleSystemElementData->m_InLocalSpace : 0;
}

// Takes effect for later emissions only, and lasts until Initialize clears the flag.
void ParticleSystemElement::OverrideEmitterDims(Vector dims)
{
    m_EmitterOverrided = 1;
    m_EmitterOverrideDims = dims;
}

// Tilts the emission direction by up to the cone angle either way, then turns the result about the
// untilted direction by a random part of a full circle, which spreads headings around the cone.
void ParticleSystemElement::CreateParticleOrientation(Vector* pos, Vector* vel)
{
    ParticleSystemElementData* d = m_pParticleSystemElementData;
    Vector                     dir = m_Direction;
    float                      tilt = d->m_EmissionCone * (2.0f * Math::VXRand.frand() - 1.0f);
    if (Math::MagnitudeSquared(m_ConeUp) > 0.0f)
    {
        Vector axis;
        Math::Normalize(&axis, m_ConeUp);
        Math::Rotate(&dir, dir, axis, tilt);
    }
    Math::Rotate(&dir, dir, m_Direction, kTwoPi * Math::VXRand.frand());
    const Vector& box = m_EmitterOverrided ? m_EmitterOverrideDims : d->m_EmitterVolume;
    // The box holds full lengths centred on the origin: with frand between 0 and 1, a width of 4
    // gives x between -2 and 2.
    float x = box.vector.x * (Math::VXRand.frand() - 0.5f);
    float y = box.vector.y * (Math::VXRand.frand() - 0.5f);
    float z = box.vector.z * (Math::VXRand.frand() - 0.5f);
    Vector local(x, y, z, 1.0f);
    // A local-space particle keeps its heading as it is, because MoveParticle applies
    // m_CurrentMatrix later. A world-space one gets the emission matrix now, for point and
    // heading, and does not follow the emitter afterwards.
    if (d->m_InLocalSpace)
        Math::Transform(pos, local, m_Matrix);
    else
    {
        Math::Transform(pos, local, m_EmissionMatrix);
        Math::Rotate(&dir, dir, m_EmissionMatrix);
    }
    Math::Scale(vel, dir, RandomIn(d->m_EmissionSpeedMin, d->m_EmissionSpeedMax));
}

// Returns null when the pool is full. A slot may still hold values from an earlier life, so this
// method and its overrides must set every field that is read later.
Particle* ParticleSystemElement::EmitParticle()
{
    if (m_ParticleCount >= m_MaxParticles)
        return nullptr;
    ParticleSystemElementData* d = m_pParticleSystemElementData;
    Particle*                  p = m_pParticles[m_ParticleCount];
    p->m_LifeTime = RandomIn(d->m_LifeSpanMin, d->m_LifeSpanMax);
    p->m_CurrentLife = p->m_LifeTime;
    // Life counts down, so both blend times are marks of remaining life: a lifetime of 4 with both
    // fades at 0.25 ends the fade-in at 3 and starts the fade-out at 1.
    p->m_BlendInTime = p->m_LifeTime - p->m_LifeTime * d->m_FadeIn;
    p->m_BlendOutTime = p->m_LifeTime * d->m_FadeOut;
    CreateParticleOrientation(&p->m_Pos, &p->m_Vel);
    p->m_WorldPos = p->m_Pos;
    p->m_RotationSpeed = RandomIn(d->m_RotationSpeedMin, d->m_RotationSpeedMax);
    p->m_RotationAngle =
        p->m_RotationSpeed > -0.0001f && p->m_RotationSpeed < 0.0001f ? 0.0f : kTwoPi * Math::VXRand.frand();
    ++m_ParticleCount;
    return p;
}

// Walks down so that the entry swapped into a dead one's place has already been aged. If B dies
// among A B C D, the array becomes A D C B with a count of 3. Returns 1 if any particle died.
int ParticleSystemElement::RetireParticles(float deltaSeconds)
{
    int died = 0;
    for (int i = m_ParticleCount - 1; i >= 0; --i)
    {
        Particle* p = m_pParticles[i];
        p->m_CurrentLife -= deltaSeconds;
        if (p->m_CurrentLife < 0.0f)
        {
            m_pParticles[i] = m_pParticles[m_ParticleCount - 1];
            m_pParticles[m_ParticleCount - 1] = p;
            --m_ParticleCount;
            died = 1;
        }
    }
    return died;
}

// One pass instead of two: walking down, a survivor moves at once, and the entry swapped into a
// dead one's place comes from above, so it has moved already. Each particle sees the same steps in the
// same order as retiring all and then moving all.
void ParticleSystemElement::RetireAndMoveParticles(float deltaSeconds)
{
    Particle** pParticles = m_pParticles;
    for (int i = m_ParticleCount - 1; i >= 0; --i)
    {
        // The pool's entries are scattered once particles have died out of order.
        if (i >= kElementPrefetchAhead)
        {
            __builtin_prefetch(pParticles[i - kElementPrefetchAhead], 1);
            __builtin_prefetch((const char*)pParticles[i - kElementPrefetchAhead] + sizeof(Particle) - 1, 1);
        }
        Particle* p = pParticles[i];
        p->m_CurrentLife -= deltaSeconds;
        if (p->m_CurrentLife < 0.0f)
        {
            pParticles[i] = pParticles[m_ParticleCount - 1];
            pParticles[m_ParticleCount - 1] = p;
            --m_ParticleCount;
        }
        else
            MoveParticle(p, deltaSeconds);
    }
}

// Moves the position with the velocity held before this step, then changes the velocity. Without
// gravity, a speed of 10 with drag 0.5 and t 0.1 moves the particle by 1 and slows it to 9.5.
void ParticleSystemElement::MoveParticle(Particle* p, float t)
{
    // Written out per component: this runs for every live particle every update.
    const ParticleSystemElementData* d = m_pParticleSystemElementData;
    const float                      vx = p->m_Vel.vector.x, vy = p->m_Vel.vector.y, vz = p->m_Vel.vector.z;
    Vector&                          moved = d->m_InLocalSpace ? p->m_Pos : p->m_WorldPos;
    moved.vector.x += vx * t;
    moved.vector.y += vy * t;
    moved.vector.z += vz * t;
    const float k = d->m_ForceDrag;
    p->m_Vel.vector.x = vx + (d->m_ForceGravity.vector.x - k * vx) * t;
    p->m_Vel.vector.y = vy + (d->m_ForceGravity.vector.y - k * vy) * t;
    p->m_Vel.vector.z = vz + (d->m_ForceGravity.vector.z - k * vz) * t;
    // In local space only m_Pos was moved, so the world position is derived again each step, which
    // makes the particle follow the emitter.
    if (d->m_InLocalSpace)
        Math::Transform(&p->m_WorldPos, p->m_Pos, m_CurrentMatrix);
    p->m_RotationSpeed -= t * p->m_RotationSpeed * d->m_RotationDrag;
    p->m_RotationAngle += p->m_RotationSpeed;
}

// Returns 0 only when no particle is left and the emission time has run out.
int ParticleSystemElement::Tick(float deltaSeconds)
{
    // Read before Element::Tick, so emission is based on the time left when the update began.
    const float d0 = m_CurrentDuration;
    if (!Element::Tick(deltaSeconds))
        return 1;
    ParticleSystemElementData* d = m_pParticleSystemElementData;
    RetireAndMoveParticles(deltaSeconds);
    if (m_Paused)
        return 1;

    // The final update counts only the time left: 0.01 of a 0.03 step, for example. Fractions stay
    // in m_ParticleEmitCount between updates, so low rates still emit.
    if (d0 > 0.0f)
        m_ParticleEmitCount += RandomIn(d->m_EmissionRateMin, d->m_EmissionRateMax) * Math::Min(deltaSeconds, d0);
    m_EmissionMatrix = m_CurrentMatrix;
    // Spreads births over the update. With 2.5 due in 0.05 the slice is 0.02: two particles are
    // moved by 0.05 and 0.03, and 0.5 is carried over.
    const float timeSlice = m_ParticleEmitCount > 0.0f ? deltaSeconds / m_ParticleEmitCount : deltaSeconds;
    float       partial = deltaSeconds;
    const int   world = !d->m_InLocalSpace;
    Vector      p0, step;
    int         moved = 0;
    if (world)
    {
        Vector p1 = TranslationOfMatrix(m_CurrentMatrix);
        p0 = TranslationOfMatrix(m_PreviousCurrentMatrix);
        Math::Subtract(&step, p1, p0);
        Math::Scale(&step, step, m_ParticleEmitCount > 0.0f ? 1.0f / m_ParticleEmitCount : 1.0f);
        // Births from a moving emitter start at its previous position and step towards the current
        // one, so they form a trail instead of a clump. A move of 5 with 2.5 due gives steps of 2.
        if (!(m_CurrentMatrix == m_PreviousCurrentMatrix))
        {
            moved = 1;
            m_EmissionMatrix = m_PreviousCurrentMatrix;
        }
    }
    while (m_ParticleEmitCount > 1.0f)
    {
        m_ParticleEmitCount -= 1.0f;
        Particle* p = EmitParticle();
        if (p == nullptr)
            break;
        MoveParticle(p, partial);
        partial -= timeSlice;
        if (world && partial > 0.0f && moved)
        {
            Math::Add(&p0, p0, step);
            m_EmissionMatrix.SetTranslation(p0);
        }
        else
            m_EmissionMatrix = m_CurrentMatrix;
    }

    // While particles live, this measures on every sixth update and stops once five measurements
    // in a row have fitted the box.
    if (m_BoundingCheckCount < 5 && m_BoundingCheckPeriodicCount > 5)
    {
        if (m_ParticleCount > 0)
        {
            m_BoundingCheckPeriodicCount = 0;
            Vector low = m_pParticles[0]->m_WorldPos, high = low;
            for (int i = 1; i < m_ParticleCount; ++i)
            {
                Math::Min(&low, low, m_pParticles[i]->m_WorldPos);
                Math::Max(&high, high, m_pParticles[i]->m_WorldPos);
            }
            Vector centre, extents;
            Math::Add(&centre, high, low);
            Math::Scale(&centre, centre, 0.5f);
            Math::Subtract(&extents, high, low);
            Math::Scale(&extents, extents, 0.5f);
            m_BoundingCenter = centre;
            // A box that is too small is replaced with half as much room again: measured half
            // extents of (2, 1, 1) against (1, 1, 1) give (3, 1.5, 1.5).
            if (extents.vector.x < m_BoundingHalfExtent.vector.x && extents.vector.y < m_BoundingHalfExtent.vector.y &&
                extents.vector.z < m_BoundingHalfExtent.vector.z)
                ++m_BoundingCheckCount;
            else
            {
                Math::Scale(&m_BoundingHalfExtent, extents, 1.5f);
                m_BoundingRadius = Math::Magnitude(m_BoundingHalfExtent);
                m_BoundingCheckCount = 0;
            }
        }
        else
            m_BoundingCenter = TranslationOfMatrix(m_CurrentMatrix);
    }
    ++m_BoundingCheckPeriodicCount;
    return m_ParticleCount == 0 && m_CurrentDuration <= 0.0f ? 0 : 1;
}

// A new matrix can carry particles out of a settled box, so the run of fits starts again and Tick
// resumes measuring.
void ParticleSystemElement::SetMatrix(const Matrix* pMatrix)
{
    Element::SetMatrix(pMatrix);
    if (m_pParticleSystemElementData != nullptr)
        Math::Transform(&m_Gravity, m_pParticleSystemElementData->m_ForceGravity, m_CurrentMatrix);
    m_BoundingCheckCount = 0;
}

// Adds the longest possible life to the remaining delay and emission time, so that the last
// particle emitted is covered too.
float ParticleSystemElement::GetDuration()
{
    return m_CurrentDuration + m_CurrentStartDelay +
           (m_pParticleSystemElementData != nullptr ? m_pParticleSystemElementData->m_LifeSpanMax : 0.0f);
}

// The pointers refer to members, so what they show changes with later updates.
float ParticleSystemElement::GetBoundingBox(const Vector** ppCenter, const Vector** ppHalf)
{
    *ppCenter = &m_BoundingCenter;
    *ppHalf = &m_BoundingHalfExtent;
    return m_BoundingRadius;
}
} // namespace Effects
