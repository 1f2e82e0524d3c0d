// What 2D and 3D particle systems share: a fixed pool of particles, emission at a random rate inside
// a box and a cone, motion under gravity and drag, spin, retirement at the end of each life, and a
// loose bounding box for the visibility search.
#pragma once

#include "Engine/Math/Matrix.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Math/Vector.h"
#include "Engine/Render/Effects/Element.h"

#include <stdint.h>

#include <new>

class Model;
class ModelEntity;

namespace Effects
{
class ParticleSystemElementData;

struct Particle
{
    float  m_LifeTime;
    float  m_CurrentLife;
    Vector m_Pos;
    Vector m_WorldPos;
    Vector m_Vel;
    float  m_BlendInTime;
    float  m_BlendOutTime;
    float  m_RotationSpeed;
    float  m_RotationAngle;
};

struct Particle2D : public Particle
{
    float   m_U0, m_V0, m_U1, m_V1;
    float   m_SizeX, m_SizeY;
    Vector  m_Color;
    float   m_FrameTime;
    uint8_t m_FrameIndex;
};

struct Particle3D : public Particle
{
    Particle3D() : m_pModel(nullptr), m_pModelEntity(nullptr) {}
    Model*       m_pModel;
    ModelEntity* m_pModelEntity;
    Vector       m_RotationAxis;
    Matrix       m_Matrix;
};

class ParticleSystemElement : public Element
{
public:
    ParticleSystemElement();
    ~ParticleSystemElement() override {}

    void  Restart() override {}
    int   Initialize(ElementData* pElementData) override;
    void  Uninitialize() override;
    int   Tick(float deltaSeconds) override;
    void  SetMatrix(const Matrix* pMatrix) override;
    float GetDuration() override;
    float GetBoundingBox(const Vector** ppCenter, const Vector** ppHalf) override;
    const Matrix* GetWorldMatrix() override { return &Math::IdentityMatrix; }

    virtual Particle* EmitParticle();
    virtual int       RetireParticles(float deltaSeconds);
    // Retires the dead and moves the rest, as RetireParticles and then MoveParticle on each would.
    virtual void      RetireAndMoveParticles(float deltaSeconds);

    void CreateParticleOrientation(Vector* pos, Vector* vel);
    void OverrideEmitterDims(Vector dims);
    int  IsInLocalSpace() const;
    void FormConeVectors(Vector& dir, Vector& up, Vector& right, float coneAngle);

    int       GetParticleCount() const { return m_ParticleCount; }
    int       GetMaxParticles() const { return m_MaxParticles; }
    float     GetParticleEmitCount() const { return m_ParticleEmitCount; }
    void      SetParticleEmitCount(float count) { m_ParticleEmitCount = count; }
    Particle* GetParticle(int index) const { return index >= 0 && index < m_ParticleCount ? m_pParticles[index] : nullptr; }
    // The live particles first, then the free slots.
    Particle** GetParticles() const { return m_pParticles; }
    const Vector& GetBoundingCenter() const { return m_BoundingCenter; }
    const Vector& GetBoundingHalfExtent() const { return m_BoundingHalfExtent; }

protected:
    // One pool of particles of the concrete kind and its pointer array; 0 when either cannot be had.
    template <class P>
    int AllocatePool();
    void FreePool();
    void MoveParticle(Particle* p, float t);

    ParticleSystemElementData* m_pParticleSystemElementData;
    Particle*                  m_pParticleMemory;
    Particle**                 m_pParticles;
    int                        m_ParticleCount;
    int                        m_MaxParticles;
    float                      m_ParticleEmitCount;
    Vector                     m_Gravity;
    Vector                     m_ConeRight;
    Vector                     m_ConeUp;
    Vector                     m_Direction;
    Matrix                     m_EmissionMatrix;
    int                        m_EmitterOverrided;
    Vector                     m_EmitterOverrideDims;
    Vector                     m_BoundingCenter;
    Vector                     m_BoundingHalfExtent;
    float                      m_BoundingRadius;
    int                        m_BoundingCheckCount;
    int                        m_BoundingCheckPeriodicCount;
    // Frees the pool of its concrete kind.
    void (*m_pFreeParticleMemory)(Particle*);
};

template <class P>
int ParticleSystemElement::AllocatePool()
{
    FreePool();
    m_pParticles = new (std::nothrow) Particle*[m_MaxParticles];
    P* pPool = new (std::nothrow) P[m_MaxParticles];
    if (m_pParticles == nullptr || pPool == nullptr)
    {
        delete[] m_pParticles;
        delete[] pPool;
        m_pParticles = nullptr;
        return 0;
    }
    for (int i = 0; i < m_MaxParticles; ++i)
        m_pParticles[i] = &pPool[i];
    m_pParticleMemory = pPool;
    m_pFreeParticleMemory = [](Particle* p) { delete[] static_cast<P*>(p); };
    return 1;
}
} // namespace Effects
