// The element records of an effect asset: what one 2D or 3D particle system, or one reference to
// another effect, is made of. Every playing effect holds its own copies (CreateCopy).
#pragma once

#include "Engine/Entities/EntityID.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Math/Vector.h"

class AssetHandle;
class IXMLReader;

namespace Effects
{
// Scoped: the particle kinds share their names with the particle records.
enum class ElementType
{
    Reference = 0,
    Particle2D = 1,
    Particle3D = 2,
    Unknown = 3
};

class ElementData
{
public:
    // The record of the element object at the reader's current tag, or null (unknown type, or
    // values no pool can be made from: refused with a line).
    static ElementData* Create(IXMLReader* pXMLReader);

    ElementData();
    virtual ~ElementData() {}
    virtual int          Initialize(IXMLReader* pXMLReader);
    virtual void         UnInitialize() {}
    virtual void         Copy(ElementData* pElementData);
    virtual ElementData* CreateCopy();
    virtual float        GetFullDuration();

    ElementType GetElementType() const { return m_ElementType; }
    float       GetDurationMin() const { return m_DurationMin; }
    float       GetDurationMax() const { return m_DurationMax; }
    float       GetStartTimeMin() const { return m_StartTimeMin; }
    float       GetStartTimeMax() const { return m_StartTimeMax; }

    ElementType m_ElementType;
    float       m_DurationMin;
    float       m_DurationMax;
    float       m_StartTimeMin;
    float       m_StartTimeMax;
};

class ParticleSystemElementData : public ElementData
{
public:
    // Vertex counts are 16-bit: four vertices a particle.
    enum
    {
        MAX_POOL = 2047
    };

    ParticleSystemElementData();
    int          Initialize(IXMLReader* pXMLReader) override;
    void         Copy(ElementData* pElementData) override;
    ElementData* CreateCopy() override;
    float        GetFullDuration() override;

    // The pool the element's emission can fill, applied after "LifeSpanMax".
    void CapMaxParticles();
    // 0, with a line, for values no particle system can run on.
    int  Validate(const char* pWhat);

    Matrix m_LocalMatrix;
    float  m_EmissionRateMin;
    float  m_EmissionRateMax;
    int    m_MaxParticles;
    float  m_LifeSpanMin;
    float  m_LifeSpanMax;
    Vector m_EmitterVolume;
    float  m_EmissionSpeedMin;
    float  m_EmissionSpeedMax;
    Vector m_EmissionDirection;
    float  m_EmissionCone;
    Vector m_ForceGravity;
    float  m_ForceDrag;
    int    m_InLocalSpace;
    float  m_FadeIn;
    float  m_FadeOut;
    float  m_SizeMin;
    float  m_SizeMax;
    float  m_RotationSpeedMin;
    float  m_RotationSpeedMax;
    float  m_RotationDrag;
    int    m_RotationSpeedSpaceFollow;
    int    m_RotationInitialize;

protected:
    int ReadParticleSystemPart(IXMLReader* pXMLReader);
};

class ParticleSystem2DElementData : public ParticleSystemElementData
{
public:
    ParticleSystem2DElementData();
    int          Initialize(IXMLReader* pXMLReader) override;
    void         Copy(ElementData* pElementData) override;
    ElementData* CreateCopy() override;

    int          m_FaceCamera;
    AssetHandle* m_pMaterialAsset;
    float        m_AspectRatio;
    float        m_GrowthRate;
    Vector       m_Color1;
    Vector       m_Color2;
    Vector       m_Color3;
    Vector       m_Color4;
    EntityID     m_FrameSet;
};

class ParticleSystem3DElementData : public ParticleSystemElementData
{
public:
    ParticleSystem3DElementData();
    int          Initialize(IXMLReader* pXMLReader) override;
    void         Copy(ElementData* pElementData) override;
    ElementData* CreateCopy() override;
    int          UsingHavok() const { return m_SimulatePhysics; }

    EntityID m_ModelSet;
    int      m_SimulatePhysics;
};

class EffectReferenceElementData : public ElementData
{
public:
    EffectReferenceElementData();
    int          Initialize(IXMLReader* pXMLReader) override;
    void         Copy(ElementData* pElementData) override;
    ElementData* CreateCopy() override;

    Matrix       m_LocalMatrix;
    AssetHandle* m_pEffectAsset;
    int          m_UseEffectDuration;
};
} // namespace Effects
