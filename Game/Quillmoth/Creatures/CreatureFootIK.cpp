// The kinds' foot and feeler set-ups: bones by name from the model's rig (-1 when the rig lacks one).
#include "Quillmoth/Creatures/CreatureEntities.h"

#include "Engine/Memory/MemoryManager.h"
#include "Engine/Render/Model.h"
#include "Engine/Render/ModelAsset.h"

#include <stdio.h>

namespace
{
typedef CharacterEntity::IKSetup IKSetupOfKind;

// Falls back to -1 when the model is null or has no asset yet. Callers store the result without
// checking it, so a -1 ends up in the set-up as the bone index and no error is raised here.
int KindRigBone(Model* pModel, const char* pName)
{
    ModelAsset* pAsset = pModel != nullptr ? pModel->GetModelAsset() : nullptr;
    return pAsset != nullptr ? pAsset->GetRig().GetBoneIndex(pName) : -1;
}

// The set-up's own Uninitialize frees the legs.
void AllocKindLegs(IKSetupOfKind& s, int numLegs)
{
    // Frees the array of an earlier call, so running InitFootIK again doesn't leak it. The pointer
    // must therefore be null or a VXmalloc block when this is entered.
    if (s.pFootIKSetup != nullptr)
        VXfree(s.pFootIKSetup);
    s.numLegs = numLegs;
    VXSetMemoryInfo(__FILE__, __LINE__);
    s.pFootIKSetup = static_cast<CharacterEntity::FootIKSetup*>(
        VXmalloc(sizeof(CharacterEntity::FootIKSetup) * numLegs, __FILE__, __LINE__));
    for (int i = 0; i < numLegs; ++i)
    {
        // VXmalloc returns raw memory and runs no constructors, so the vector is built in place.
        // Both bones start at -1 until SetKindLeg names them.
        new (&s.pFootIKSetup[i].m_OrientationPoint) Vector(0.0f, 0.0f, 0.0f, 0.0f);
        s.pFootIKSetup[i].m_FirstBone = s.pFootIKSetup[i].m_LastBone = -1;
    }
}

// Needs AllocKindLegs to have run with a count above leg; the index isn't checked.
void SetKindLeg(IKSetupOfKind& s, Model* pModel, int leg, const char* pFirst, const char* pLast)
{
    s.pFootIKSetup[leg].m_FirstBone = KindRigBone(pModel, pFirst);
    s.pFootIKSetup[leg].m_LastBone = KindRigBone(pModel, pLast);
}

// Eight legs named "<prefix>_Leg-<side>-<pair>-<n>": left before right, pairs A to D.
void SetEightLegsByPair(IKSetupOfKind& s, Model* pModel, const char* pPrefix, int first, int last)
{
    AllocKindLegs(s, 8);
    static const char kPairs[] = {'A', 'B', 'C', 'D'};
    for (int d = 0; d < 4; ++d)
        for (int side = 0; side < 2; ++side)
        {
            // The buffers are rebuilt for each leg and serve only as lookup keys during the
            // SetKindLeg call.
            char a[128], b[128];
            const char sideName = side == 0 ? 'L' : 'R';
            snprintf(a, sizeof(a), "%s_Leg-%c-%c-%d", pPrefix, sideName, kPairs[d], first);
            snprintf(b, sizeof(b), "%s_Leg-%c-%c-%d", pPrefix, sideName, kPairs[d], last);
            // Even indices are left legs and odd ones right. With "SCO", 2 and 4, d = 1 and side =
            // 1 give leg 3, from "SCO_Leg-R-B-2" to "SCO_Leg-R-B-4". The wolf spider's feelers
            // rely on this order.
            SetKindLeg(s, pModel, 2 * d + side, a, b);
        }
}

// Unpacks a flat table, three entries to a triangle: t = 1, i = 2 takes indices[5]. The parameter
// is a reference to an array of exactly nine, so a table of another size doesn't compile.
void SetKindTriangle(IKSetupOfKind& s, const unsigned int (&indices)[9])
{
    for (int t = 0; t < 3; ++t)
        for (int i = 0; i < 3; ++i)
            s.orientationTriangle[t].indices[i] = indices[3 * t + i];
}

// The entries run from 0 to 7, the same range as the indices of eight legs; the gila monster's own
// table stays within 0 to 3 for its four.
const unsigned int kEightLegTriangle[9] = {0, 6, 5, 1, 4, 7, 3, 2, 6};

// Fills bones, offsets and the count, but neither weight nor distance, which stay the caller's
// job. Both names may be the same bone, as for the black widow.
void SetKindFeelers(IKSetupOfKind& s, Model* pModel, const char* pFirst, const char* pSecond, const Vector& first,
                    const Vector& second)
{
    s.wallFeeler[0] = KindRigBone(pModel, pFirst);
    s.wallFeeler[1] = KindRigBone(pModel, pSecond);
    s.numFeelers = 2;
    s.feelerOffset[0] = first;
    s.feelerOffset[1] = second;
}

// Two pincer-like feelers ahead of the body, the set-up that the beetles, the mantis and the leopard
// lizard share.
void SetForwardFeelers(IKSetupOfKind& s, Model* pModel, const char* pLeft, const char* pRight)
{
    SetKindFeelers(s, pModel, pLeft, pRight, Vector(-1.5f, 1.0f, -3.0f, 0.0f), Vector(1.5f, 1.0f, -3.0f, 0.0f));
    // A kind that wants another reach has to set it after this call, or it is overwritten: the
    // leopard lizard's 11 replaces the 6 below.
    s.feelerWeight = 1.5f;
    s.feelerDistance = 6.0f;
}
} // namespace

// Works out Extra minus the box's lowest y. With center y 2, half y 3 and Extra -2.5 the result is
// -2.5 + 3 - 2 = -1.5. It uses members, so it expands only inside an entity's methods, and it
// brings its own braces, so its uses take no semicolon.
#define KIND_Y_PIVOT(Extra)                                                   \
    {                                                                         \
        Vector center, half;                                                  \
        GetBoundingBox(&center, &half);                                       \
        m_IKSetup.yPivotOffset = (Extra) + half.GetY() - center.GetY();       \
    }

void BlackWidowEntity::InitFootIK()
{
    // The base set-up runs first, so the values assigned after it are the ones that stand. The
    // other kinds that call the base keep the same order.
    CharacterEntity::InitFootIK();
    // One bone carries both feelers, so only the sign of x in the offsets tells left from right.
    SetKindFeelers(m_IKSetup, m_pModel, "WID_Body", "WID_Body", Vector(-3.5f, 2.5f, 3.5f, 0.0f),
                   Vector(3.5f, 2.5f, 3.5f, 0.0f));
    m_IKSetup.feelerWeight = 1.5f;
    m_IKSetup.feelerDistance = 6.0f;
}

void BombardierBeetleEntity::InitFootIK()
{
    CharacterEntity::InitFootIK();
    SetForwardFeelers(m_IKSetup, m_pModel, "TB1_Pincer-L", "TB1_Pincer-R");
}

void SoldierBeetleEntity::InitFootIK()
{
    CharacterEntity::InitFootIK();
    // Both beetle kinds have the prefix TB1, so the same pincer names serve both.
    SetForwardFeelers(m_IKSetup, m_pModel, "TB1_Pincer-L", "TB1_Pincer-R");
}

// Doesn't call the base, so legs, triangles, pivot and distances are all set here, and a field
// that isn't assigned keeps its earlier value. The scorpion, tarantula and wolf spider work the
// same way.
void GilaMonsterEntity::InitFootIK()
{
    AllocKindLegs(m_IKSetup, 4);
    SetKindLeg(m_IKSetup, m_pModel, 0, "GIL_LLegCalf", "GIL_LLegAnkle");
    // The right-hand bone names aren't mirror images of the left ones ("AnkleR", "Palm2"), so all
    // four legs are spelled out instead of being built from a pattern.
    SetKindLeg(m_IKSetup, m_pModel, 1, "GIL_RRearLegCalf", "GIL_RRearLegAnkleR");
    SetKindLeg(m_IKSetup, m_pModel, 2, "GIL_LFrontLegLower", "GIL_LFrontLegPalm");
    SetKindLeg(m_IKSetup, m_pModel, 3, "GIL_RFrontLegLower", "GIL_RFrontLegPalm2");
    m_IKSetup.numFeelers = 0;
    m_IKSetup.rayIKDistance = 3.0f;
    m_IKSetup.yIKBoneOffset = 5.0f;
    static const unsigned int kTriangle[9] = {0, 3, 2, 3, 2, 1, 3, 2, 1};
    SetKindTriangle(m_IKSetup, kTriangle);
    KIND_Y_PIVOT(-2.5f)
    m_IKSetup.alignment.type = 4;
    m_IKSetup.groundNodeRayLength = 35.0f;
}

void HornedLizardEntity::InitFootIK()
{
    CharacterEntity::InitFootIK();
    // Replaces whatever feeler count the base left, so this kind has none.
    m_IKSetup.numFeelers = 0;
    m_IKSetup.rayIKDistance = 5.0f;
}

void TarantulaHawkWaspEntity::InitFootIK()
{
    CharacterEntity::InitFootIK();
    m_IKSetup.numFeelers = 0;
    m_IKSetup.rayIKDistance = 5.0f;
}

void LeopardLizardEntity::InitFootIK()
{
    CharacterEntity::InitFootIK();
    SetForwardFeelers(m_IKSetup, m_pModel, "LLZ_Leg-FL_Collarbone", "LLZ_Leg-FR_Collarbone");
    m_IKSetup.feelerDistance = 11.0f;
    m_IKSetup.rayIKDistance = 15.0f;
}

void PrayingMantisEntity::InitFootIK()
{
    CharacterEntity::InitFootIK();
    SetForwardFeelers(m_IKSetup, m_pModel, "PRA_Arm-L-3", "PRA_Arm-R-3");
    m_IKSetup.yPivotOffset = 5.0f;
    m_IKSetup.rayIKDistance = 7.0f;
}

void BrannickEntity::InitFootIK()
{
    CharacterEntity::InitFootIK();
    m_IKSetup.groundNodeRayLength = 150.0f;
}

void ScorpionEntity::InitFootIK()
{
    SetEightLegsByPair(m_IKSetup, m_pModel, "SCO", 2, 4);
    // The offsets can be equal because each feeler hangs on its own claw.
    SetKindFeelers(m_IKSetup, m_pModel, "SCO_Pincer-L-Claw", "SCO_Pincer-R-Claw", Vector(0.0f, 1.0f, -4.0f, 0.0f),
                   Vector(0.0f, 1.0f, -4.0f, 0.0f));
    m_IKSetup.rayIKDistance = 3.0f;
    m_IKSetup.yIKBoneOffset = 2.5f;
    m_IKSetup.feelerWeight = 1.0f;
    SetKindTriangle(m_IKSetup, kEightLegTriangle);
    // Reads m_Proxy, which has to hold its pivot offset before this method runs.
    KIND_Y_PIVOT(m_Proxy.yPivotOffset)
    m_IKSetup.feelerDistance = 5.5f;
    m_IKSetup.alignment.type = 12;
}

// The tarantula names its legs after the prefix its level data gives.
void TarantulaEntity::InitFootIK()
{
    AllocKindLegs(m_IKSetup, 8);
    for (int d = 1; d <= 4; ++d)
    {
        char first[128], last[128];
        // The 3 after %d is a literal digit: with prefix "TAR", d = 2 gives "TAR_LLeg23" and,
        // below, "TAR_LLeg24". That pair becomes leg 2, and its right-hand partner leg 3.
        snprintf(first, sizeof(first), "%s_LLeg%d3", m_CharacterPrefix, d);
        snprintf(last, sizeof(last), "%s_LLeg%d4", m_CharacterPrefix, d);
        SetKindLeg(m_IKSetup, m_pModel, 2 * (d - 1), first, last);
        snprintf(first, sizeof(first), "%s_RLeg%d3", m_CharacterPrefix, d);
        snprintf(last, sizeof(last), "%s_RLeg%d4", m_CharacterPrefix, d);
        SetKindLeg(m_IKSetup, m_pModel, 2 * (d - 1) + 1, first, last);
    }
    // Takes the bones that the loop has just looked up, so it must come after it. If a leg bone
    // was not found, its feeler gets the same -1.
    m_IKSetup.wallFeeler[0] = m_IKSetup.pFootIKSetup[0].m_LastBone;
    m_IKSetup.wallFeeler[1] = m_IKSetup.pFootIKSetup[1].m_LastBone;
    m_IKSetup.numFeelers = 2;
    m_IKSetup.feelerOffset[0].Set(0.0f, 1.75f, -4.0f, 0.0f);
    m_IKSetup.feelerOffset[1].Set(0.0f, 1.75f, -4.0f, 0.0f);
    SetKindTriangle(m_IKSetup, kEightLegTriangle);
    m_IKSetup.rayIKDistance = 5.0f;
    m_IKSetup.yIKBoneOffset = 3.0f;
    KIND_Y_PIVOT(m_Proxy.yPivotOffset)
    m_IKSetup.feelerDistance = 6.0f;
    m_IKSetup.alignment.type = 12;
}

void WolfSpiderEntity::InitFootIK()
{
    SetEightLegsByPair(m_IKSetup, m_pModel, "WLF", 2, 3);
    // Legs 0 and 1 are the left and right legs of pair A, already filled by SetEightLegsByPair.
    m_IKSetup.wallFeeler[0] = m_IKSetup.pFootIKSetup[0].m_LastBone;
    m_IKSetup.wallFeeler[1] = m_IKSetup.pFootIKSetup[1].m_LastBone;
    m_IKSetup.numFeelers = 2;
    m_IKSetup.feelerOffset[0].Set(1.0f, 1.75f, -1.0f, 0.0f);
    m_IKSetup.feelerOffset[1].Set(1.0f, 1.75f, -1.0f, 0.0f);
    SetKindTriangle(m_IKSetup, kEightLegTriangle);
    m_IKSetup.rayIKDistance = 5.0f;
    m_IKSetup.yIKBoneOffset = 3.0f;
    KIND_Y_PIVOT(m_Proxy.yPivotOffset)
    m_IKSetup.feelerDistance = 4.0f;
    m_IKSetup.alignment.type = 12;
}

void WoodRatEntity::InitFootIK()
{
    CharacterEntity::InitFootIK();
    // Set by hand because SetKindFeelers always writes two feelers and this kind has one.
    m_IKSetup.wallFeeler[0] = KindRigBone(m_pModel, "RAT_Head");
    m_IKSetup.numFeelers = 1;
    m_IKSetup.feelerOffset[0].Set(0.0f, 1.0f, -3.0f, 0.0f);
    m_IKSetup.feelerWeight = 1.5f;
    m_IKSetup.feelerDistance = 6.0f;
    m_IKSetup.yPivotOffset = 5.0f;
    m_IKSetup.rayIKDistance = 7.0f;
}
