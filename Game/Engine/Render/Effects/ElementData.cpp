/*
 * Builds the records that describe an effect's elements from XML and duplicates them. Create picks
 * the record class from the object's type name and runs its Initialize, which reads the parts from
 * the common base down to the most specific one. Each part is looked up under the reader's current
 * tag, so every read moves that tag and puts it back afterwards. Particle records then have their
 * pool size cut to what their emission can fill, and the 2D and 3D kinds are validated, which can
 * make Create return null. CreateCopy makes a new object of the same class and fills it through
 * the chain of Copy methods.
 */
#include "Engine/Render/Effects/ElementData.h"

#include "Engine/Core/Debug.h"
#include "Engine/Data/IXMLReader.h"
#include "Engine/Data/ObjectUtil.h"
#include "Engine/Math/VXMath.h"

#include <string.h>

#include <new>

namespace Effects
{
namespace
{
// These names serve twice: Create compares the object's type with four of them, and ReadPart uses
// them to find the matching base part. A changed name therefore affects both the choice of class
// and the reading of its values.
const char* const kElementDataPart = "VX.Data.Asset.Effect.ElementData";
const char* const kParticleSystemPart = "VX.Data.Asset.Effect.ParticleSystemElementData";
const char* const k2DPart = "VX.Data.Asset.Effect.ParticleSystem2DElementData";
const char* const k3DPart = "VX.Data.Asset.Effect.ParticleSystem3DElementData";
const char* const kReferencePart = "VX.Data.Asset.Effect.EffectReferenceElementData";

// Reads the base part named, with the current tag set to it and restored after; 0 when it is absent.
template <typename Read>
int ReadPart(IXMLReader* pXMLReader, const char* pPart, Read read)
{
    void* hRemembered = pXMLReader->GetCurrentTag();
    void* hPart = ObjectUtil::GetBaseTag(pXMLReader, pPart);
    // Puts the tag back before the null test, so the reader is where the caller left it on the
    // early return too.
    pXMLReader->SetCurrentTag(hRemembered);
    if (hPart == nullptr)
        return 0;
    pXMLReader->SetCurrentTag(hPart);
    // The reader stands on the part while the callback runs, so calls can be nested: an inner
    // ReadPart looks up its part from the outer one and returns the reader there.
    int result = read();
    pXMLReader->SetCurrentTag(hRemembered);
    return result;
}

template <class T>
ElementData* NewCopy(T* pSource)
{
    // T comes from the static type of the caller's this. That is why each record class overrides
    // CreateCopy with the same single line: an inherited version would build the parent class and
    // drop the added fields. Null is returned when memory runs out.
    T* pCopy = new (std::nothrow) T();
    if (pCopy != nullptr)
        pCopy->Copy(pSource);
    return pCopy;
}
} // namespace

ElementData* ElementData::Create(IXMLReader* pXMLReader)
{
    const char*  pType = ObjectUtil::GetObjectType(pXMLReader);
    ElementData* pData = nullptr;
    if (pType != nullptr && strcmp(pType, kParticleSystemPart) == 0)
        pData = new (std::nothrow) ParticleSystemElementData();
    else if (pType != nullptr && strcmp(pType, k2DPart) == 0)
        pData = new (std::nothrow) ParticleSystem2DElementData();
    else if (pType != nullptr && strcmp(pType, k3DPart) == 0)
        pData = new (std::nothrow) ParticleSystem3DElementData();
    else if (pType != nullptr && strcmp(pType, kReferencePart) == 0)
        pData = new (std::nothrow) EffectReferenceElementData();
    else
    {
        VX_ASSERT(FALSE, "Effect:ElementData:  Unknown Element Type:  %s", pType != nullptr ? pType : "");
        return nullptr;
    }
    // A failed allocation skips this block and comes out as null as well, so callers have one
    // failure value to test. A record that refuses its values is deleted here; the virtual
    // destructor makes that right through the base pointer.
    if (pData != nullptr && !pData->Initialize(pXMLReader))
    {
        delete pData;
        return nullptr;
    }
    return pData;
}

// These values remain when the whole part is absent from the XML. The same ones are passed as
// defaults to the Get calls in Initialize, so change both together.
ElementData::ElementData()
    : m_ElementType(ElementType::Unknown), m_DurationMin(1.0f), m_DurationMax(1.0f), m_StartTimeMin(0.0f), m_StartTimeMax(0.0f)
{
}

int ElementData::Initialize(IXMLReader* pXMLReader)
{
    // The result is dropped on purpose of the flow: an absent part is no error and leaves the
    // constructor's values standing.
    ReadPart(pXMLReader, kElementDataPart, [&] {
        ObjectUtil::GetFloat(pXMLReader, "DurationMin", &m_DurationMin, 1.0f);
        ObjectUtil::GetFloat(pXMLReader, "DurationMax", &m_DurationMax, 1.0f);
        ObjectUtil::GetFloat(pXMLReader, "StartTimeMin", &m_StartTimeMin, 0.0f);
        ObjectUtil::GetFloat(pXMLReader, "StartTimeMax", &m_StartTimeMax, 0.0f);
        return 1;
    });
    return 1;
}

void ElementData::Copy(ElementData* pElementData)
{
    m_ElementType = pElementData->m_ElementType;
    m_DurationMin = pElementData->m_DurationMin;
    m_DurationMax = pElementData->m_DurationMax;
    m_StartTimeMin = pElementData->m_StartTimeMin;
    m_StartTimeMax = pElementData->m_StartTimeMax;
}

ElementData* ElementData::CreateCopy()
{
    return NewCopy(this);
}

// The longest time the element can take: the latest start plus the longest duration. A DurationMax
// of 2 with a StartTimeMax of 0.5 gives 2.5 seconds. Here exactly -1 stands for no set end and
// counts as 100000 seconds.
float ElementData::GetFullDuration()
{
    return (m_DurationMax == -1.0f ? 100000.0f : m_DurationMax) + m_StartTimeMax;
}

ParticleSystemElementData::ParticleSystemElementData()
    : m_LocalMatrix(Math::IdentityMatrix), m_EmissionRateMin(1.0f), m_EmissionRateMax(1.0f), m_MaxParticles(100),
      m_LifeSpanMin(1.0f), m_LifeSpanMax(1.0f), m_EmitterVolume(0.0f, 1.0f, 0.0f), m_EmissionSpeedMin(1.0f),
      m_EmissionSpeedMax(1.0f), m_EmissionDirection(0.0f, 1.0f, 0.0f), m_EmissionCone(0.5f),
      m_ForceGravity(0.0f, -1.0f, 0.0f), m_ForceDrag(1.0f), m_InLocalSpace(0), m_FadeIn(0.1f), m_FadeOut(0.1f),
      m_SizeMin(1.0f), m_SizeMax(1.0f), m_RotationSpeedMin(1.0f), m_RotationSpeedMax(1.0f), m_RotationDrag(1.0f),
      m_RotationSpeedSpaceFollow(0), m_RotationInitialize(1)
{
}

// Lowers the pool to the number of particles that can be alive together and never raises it. When
// emission outlasts a particle's life, that is rate times life: 10 a second living 2 seconds give
// 21.1, so 21. When emission stops sooner, it is all that are ever emitted plus a tenth: 10 a
// second for 1 second give 11.
void ParticleSystemElementData::CapMaxParticles()
{
    float cap;
    // The endless case is tested apart, since -1 would otherwise compare as shorter than the life
    // span and lead to a negative cap.
    if (m_DurationMax == -1.0f || m_DurationMin == -1.0f || m_DurationMax > m_LifeSpanMax)
        cap = m_EmissionRateMax * m_LifeSpanMax + 1.1f;
    else
        cap = 1.1f * (m_EmissionRateMax * m_DurationMax);
    // Truncation toward zero; a cap beyond the int range leaves the pool as it is.
    if (cap < 2147483647.0f && cap > -2147483648.0f && (int)cap < m_MaxParticles)
        m_MaxParticles = (int)cap;
}

int ParticleSystemElementData::Validate(const char* pWhat)
{
    if (m_MaxParticles <= 0)
    {
        StatusPrintf(SU_Engine, SI_Warning, "Effect:ElementData: %s has a pool of %d particles: refused\n", pWhat,
                     m_MaxParticles);
        return 0;
    }
    // Written as negated comparisons so that a NaN is refused too; testing for <= 0 would let it
    // through.
    if (!(m_LifeSpanMax > 0.0f) || !(m_LifeSpanMin >= 0.0f))
    {
        StatusPrintf(SU_Engine, SI_Warning, "Effect:ElementData: %s has a life span of %g..%g s: refused\n", pWhat,
                     m_LifeSpanMin, m_LifeSpanMax);
        return 0;
    }
    // Too large a pool is reduced rather than refused, so this is the one check that changes the
    // record.
    if (m_MaxParticles > MAX_POOL)
    {
        StatusPrintf(SU_Engine, SI_Warning, "Effect:ElementData: %s asks for %d particles: kept to %d\n", pWhat,
                     m_MaxParticles, (int)MAX_POOL);
        m_MaxParticles = MAX_POOL;
    }
    return 1;
}

int ParticleSystemElementData::ReadParticleSystemPart(IXMLReader* pXMLReader)
{
    // The call is qualified to bypass virtual dispatch. A plain Initialize would land in the
    // derived class's override, which calls this method again, and so on without end.
    ElementData::Initialize(pXMLReader);
    ReadPart(pXMLReader, kParticleSystemPart, [&] {
        ObjectUtil::GetMatrix(pXMLReader, "LocalMatrix", &m_LocalMatrix, Math::IdentityMatrix);
        ObjectUtil::GetFloat(pXMLReader, "EmissionRateMin", &m_EmissionRateMin, 1.0f);
        ObjectUtil::GetFloat(pXMLReader, "EmissionRateMax", &m_EmissionRateMax, 1.0f);
        ObjectUtil::GetInt(pXMLReader, "MaxParticles", &m_MaxParticles, 100);
        ObjectUtil::GetFloat(pXMLReader, "LifeSpanMin", &m_LifeSpanMin, 1.0f);
        ObjectUtil::GetFloat(pXMLReader, "LifeSpanMax", &m_LifeSpanMax, 1.0f);
        // Needs the durations from the base part and the rate, pool size and life span read just
        // above, so it cannot move up. With the default values it gives 1.1 * (1 * 1), which cuts
        // the pool from 100 to 1.
        CapMaxParticles();
        ObjectUtil::GetVector(pXMLReader, "EmitterVolume", &m_EmitterVolume, Vector(0.0f, 1.0f, 0.0f));
        ObjectUtil::GetFloat(pXMLReader, "EmissionSpeedMin", &m_EmissionSpeedMin, 1.0f);
        ObjectUtil::GetFloat(pXMLReader, "EmissionSpeedMax", &m_EmissionSpeedMax, 1.0f);
        ObjectUtil::GetVector(pXMLReader, "EmissionDirection", &m_EmissionDirection, Vector(0.0f, 1.0f, 0.0f));
        ObjectUtil::GetFloat(pXMLReader, "EmissionCone", &m_EmissionCone, 0.5f);
        ObjectUtil::GetVector(pXMLReader, "ForceGravity", &m_ForceGravity, Vector(0.0f, -1.0f, 0.0f));
        ObjectUtil::GetFloat(pXMLReader, "ForceDrag", &m_ForceDrag, 1.0f);
        ObjectUtil::GetBOOL(pXMLReader, "InLocalSpace", &m_InLocalSpace, 0);
        ObjectUtil::GetFloat(pXMLReader, "FadeIn", &m_FadeIn, 0.1f);
        ObjectUtil::GetFloat(pXMLReader, "FadeOut", &m_FadeOut, 0.1f);
        ObjectUtil::GetFloat(pXMLReader, "SizeMin", &m_SizeMin, 1.0f);
        ObjectUtil::GetFloat(pXMLReader, "SizeMax", &m_SizeMax, 1.0f);
        ObjectUtil::GetFloat(pXMLReader, "RotationSpeedMin", &m_RotationSpeedMin, 1.0f);
        ObjectUtil::GetFloat(pXMLReader, "RotationSpeedMax", &m_RotationSpeedMax, 1.0f);
        ObjectUtil::GetFloat(pXMLReader, "RotationDrag", &m_RotationDrag, 1.0f);
        ObjectUtil::GetBOOL(pXMLReader, "RotationSpeedSpaceFollow", &m_RotationSpeedSpaceFollow, 0);
        ObjectUtil::GetBOOL(pXMLReader, "RotationInitialize", &m_RotationInitialize, 1);
        return 1;
    });
    return 1;
}

int ParticleSystemElementData::Initialize(IXMLReader* pXMLReader)
{
    ReadParticleSystemPart(pXMLReader);
    // The plain kind has no element type of its own; the 2D and 3D records set theirs after the
    // shared part has been read.
    m_ElementType = ElementType::Unknown;
    return 1;
}

// The source must be of this class or one derived from it, as the cast below is not checked. Every
// field is copied by hand: a new one has to be added here, or the copies will keep the
// constructor's default.
void ParticleSystemElementData::Copy(ElementData* pElementData)
{
    ElementData::Copy(pElementData);
    ParticleSystemElementData* p = static_cast<ParticleSystemElementData*>(pElementData);
    m_LocalMatrix = p->m_LocalMatrix;
    m_EmissionRateMin = p->m_EmissionRateMin;
    m_EmissionRateMax = p->m_EmissionRateMax;
    m_MaxParticles = p->m_MaxParticles;
    m_LifeSpanMin = p->m_LifeSpanMin;
    m_LifeSpanMax = p->m_LifeSpanMax;
    m_EmitterVolume = p->m_EmitterVolume;
    m_EmissionSpeedMin = p->m_EmissionSpeedMin;
    m_EmissionSpeedMax = p->m_EmissionSpeedMax;
    m_EmissionDirection = p->m_EmissionDirection;
    m_EmissionCone = p->m_EmissionCone;
    m_ForceGravity = p->m_ForceGravity;
    m_ForceDrag = p->m_ForceDrag;
    m_InLocalSpace = p->m_InLocalSpace;
    m_FadeIn = p->m_FadeIn;
    m_FadeOut = p->m_FadeOut;
    m_SizeMin = p->m_SizeMin;
    m_SizeMax = p->m_SizeMax;
    m_RotationSpeedMin = p->m_RotationSpeedMin;
    m_RotationSpeedMax = p->m_RotationSpeedMax;
    m_RotationDrag = p->m_RotationDrag;
    m_RotationSpeedSpaceFollow = p->m_RotationSpeedSpaceFollow;
    m_RotationInitialize = p->m_RotationInitialize;
}

ElementData* ParticleSystemElementData::CreateCopy()
{
    return NewCopy(this);
}

// Particles emitted at the last moment still live out their span, so it is added: 2.5 seconds of
// delay and emission with a LifeSpanMax of 1 make 3.5.
float ParticleSystemElementData::GetFullDuration()
{
    return ElementData::GetFullDuration() + m_LifeSpanMax;
}

ParticleSystem2DElementData::ParticleSystem2DElementData()
    : m_FaceCamera(1), m_pMaterialAsset(nullptr), m_AspectRatio(1.0f), m_GrowthRate(1.0f),
      m_Color1(0.0f, 0.0f, 0.0f, 0.0f), m_Color2(0.0f, 0.0f, 0.0f, 1.0f), m_Color3(0.0f, 0.0f, 0.0f, 1.0f),
      m_Color4(0.0f, 0.0f, 0.0f, 0.0f)
{
    m_ElementType = ElementType::Particle2D;
}

int ParticleSystem2DElementData::Initialize(IXMLReader* pXMLReader)
{
    // The shared part is read with the reader already on the particle system part, so the
    // ElementData part is looked up from there. If the particle system part is absent, the
    // callback does not run and all the shared values stay at their defaults.
    ReadPart(pXMLReader, kParticleSystemPart, [&] { return ReadParticleSystemPart(pXMLReader); });
    m_ElementType = ElementType::Particle2D;
    ReadPart(pXMLReader, k2DPart, [&] {
        ObjectUtil::GetBOOL(pXMLReader, "FaceCamera", &m_FaceCamera, 1);
        m_pMaterialAsset = ObjectUtil::GetAssetHandle(pXMLReader, "MaterialAsset", 1);
        ObjectUtil::GetFloat(pXMLReader, "AspectRatio", &m_AspectRatio, 1.0f);
        ObjectUtil::GetFloat(pXMLReader, "GrowthRate", &m_GrowthRate, 1.0f);
        const Vector kZero(0.0f, 0.0f, 0.0f, 0.0f);
        Vector* pColors[4] = {&m_Color1, &m_Color2, &m_Color3, &m_Color4};
        const char* const kColorNames[4] = {"Color1", "Color2", "Color3", "Color4"};
        const char* const kAlphaNames[4] = {"Alpha1", "Alpha2", "Alpha3", "Alpha4"};
        const float       kAlphas[4] = {0.0f, 1.0f, 1.0f, 0.0f};
        for (int i = 0; i < 4; ++i)
            ObjectUtil::GetColor(pXMLReader, kColorNames[i], pColors[i], kZero);
        // Runs after the colours because each alpha goes into the constant member of a vector that
        // GetColor has just filled. The default alphas 0, 1, 1, 0 match the constructor's.
        for (int i = 0; i < 4; ++i)
            ObjectUtil::GetFloat(pXMLReader, kAlphaNames[i], &pColors[i]->constant, kAlphas[i]);
        ObjectUtil::GetEntityID(pXMLReader, "FrameSetGuid", &m_FrameSet);
        return 1;
    });
    // The answer becomes Initialize's own, so a refusal here makes Create delete the record and
    // return null.
    return Validate("a 2D particle system");
}

void ParticleSystem2DElementData::Copy(ElementData* pElementData)
{
    ParticleSystemElementData::Copy(pElementData);
    ParticleSystem2DElementData* p = static_cast<ParticleSystem2DElementData*>(pElementData);
    m_FaceCamera = p->m_FaceCamera;
    // Only the pointer is copied, so the original and its copies refer to the same asset handle.
    m_pMaterialAsset = p->m_pMaterialAsset;
    m_AspectRatio = p->m_AspectRatio;
    m_GrowthRate = p->m_GrowthRate;
    m_Color1 = p->m_Color1;
    m_Color2 = p->m_Color2;
    m_Color3 = p->m_Color3;
    m_Color4 = p->m_Color4;
    m_FrameSet = p->m_FrameSet;
}

ElementData* ParticleSystem2DElementData::CreateCopy()
{
    return NewCopy(this);
}

ParticleSystem3DElementData::ParticleSystem3DElementData() : m_SimulatePhysics(0)
{
    m_ElementType = ElementType::Particle3D;
}

int ParticleSystem3DElementData::Initialize(IXMLReader* pXMLReader)
{
    // Same nesting as in the 2D record: go to the particle system part first, then read the shared
    // values from inside it.
    ReadPart(pXMLReader, kParticleSystemPart, [&] { return ReadParticleSystemPart(pXMLReader); });
    m_ElementType = ElementType::Particle3D;
    ReadPart(pXMLReader, k3DPart, [&] {
        ObjectUtil::GetEntityID(pXMLReader, "ModelSetGuid", &m_ModelSet);
        ObjectUtil::GetBOOL(pXMLReader, "SimulatePhysics", &m_SimulatePhysics, 0);
        return 1;
    });
    return Validate("a 3D particle system");
}

void ParticleSystem3DElementData::Copy(ElementData* pElementData)
{
    ParticleSystemElementData::Copy(pElementData);
    ParticleSystem3DElementData* p = static_cast<ParticleSystem3DElementData*>(pElementData);
    m_ModelSet = p->m_ModelSet;
    m_SimulatePhysics = p->m_SimulatePhysics;
}

ElementData* ParticleSystem3DElementData::CreateCopy()
{
    return NewCopy(this);
}

EffectReferenceElementData::EffectReferenceElementData()
    : m_LocalMatrix(Math::IdentityMatrix), m_pEffectAsset(nullptr), m_UseEffectDuration(1)
{
    m_ElementType = ElementType::Reference;
}

int EffectReferenceElementData::Initialize(IXMLReader* pXMLReader)
{
    // A reference has no particle values, so it takes only the timing part from its base and has
    // no pool to validate.
    ElementData::Initialize(pXMLReader);
    ReadPart(pXMLReader, kReferencePart, [&] {
        ObjectUtil::GetMatrix(pXMLReader, "LocalMatrix", &m_LocalMatrix, Math::IdentityMatrix);
        m_pEffectAsset = ObjectUtil::GetAssetHandle(pXMLReader, "ReferenceEffectAsset", 1);
        ObjectUtil::GetBOOL(pXMLReader, "EffectDefinesDuration", &m_UseEffectDuration, 1);
        return 1;
    });
    return 1;
}

void EffectReferenceElementData::Copy(ElementData* pElementData)
{
    ElementData::Copy(pElementData);
    EffectReferenceElementData* p = static_cast<EffectReferenceElementData*>(pElementData);
    m_LocalMatrix = p->m_LocalMatrix;
    m_pEffectAsset = p->m_pEffectAsset;
    m_UseEffectDuration = p->m_UseEffectDuration;
}

ElementData* EffectReferenceElementData::CreateCopy()
{
    return NewCopy(this);
}
} // namespace Effects
