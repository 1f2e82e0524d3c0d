// The character's animation trees, its enemy search and targeting, its searches, triggers and bones,
// and its debug display.
#include "Engine/Physics/CharacterEntity.h"

#include "Engine/Animation/AnimTree.h"
#include "Engine/Animation/AnimTreeAsset.h"
#include "Engine/Animation/AnimTreeComposite.h"
#include "Engine/Cameras/Camera.h"
#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Data/AssetHandle.h"
#include "Engine/Data/Database.h"
#include "Engine/Data/Registry.h"
#include "Engine/Data/RegistryHandle.h"
#include "Engine/DevTools/CollisionRenderer.h"
#include "Engine/DevTools/DebugGraphics.h"
#include "Engine/DevTools/DebugOverlay.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Input/Player.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Physics/BasicCollision.h"
#include "Engine/Physics/CollisionLayer.h"
#include "Engine/Physics/HavokWorldScopedWriteLock.h"
#include "Engine/Physics/PhantomHierarchyComponent.h"
#include "Engine/Render/IViewport.h"
#include "Engine/Render/ModelAsset.h"
#include "Host/Havok/Animation/hkaPose.h"
#include "Host/Havok/Animation/hkaSkeleton.h"
#include "Host/Havok/Collide/Shape.h"
#include "Host/Havok/Dynamics/CharacterProxy.h"
#include "Host/Havok/Dynamics/Phantom.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

namespace
{
// Serves two tests in this code: the seconds of blend-out time still left, and the squared length
// below which a ray direction counts as zero.
const float kQueryEpsilon = 1.1920929e-07f;

// Rows of a world matrix are read as 0 right, 1 up, 2 look and 3 translation. The fourth component
// is cleared so that the translation row too can be subtracted, scaled and dotted as a plain
// vector.
Vector QAxis(const Matrix& m, int row)
{
    Vector v;
    m.GetRow((unsigned int)row, &v);
    v.SetW(0.0f);
    return v;
}

// A null entity gives the zero vector, so callers that must tell a missing entity from one at the
// origin test the pointer first.
Vector QPosition(Entity* pEntity)
{
    Vector v(0.0f, 0.0f, 0.0f, 0.0f);
    if (pEntity != nullptr)
        pEntity->GetPosition(&v);
    v.SetW(0.0f);
    return v;
}

// A vector of length zero comes back as zero instead of being divided by its length. A dot product
// with such a result is 0, which callers see as a right angle.
Vector QNormalized(const Vector& v)
{
    Vector out = v;
    if (Math::MagnitudeSquared(v) > 0.0f)
        Math::Normalize(&out, v);
    out.SetW(0.0f);
    return out;
}

// Looks the setting up in the registry on each call, so a change takes effect at once. A setting
// that has no handle reads as false.
bool QSetting(const char* pName)
{
    RegistryHandle* pHandle = Registry::Instance()->GetHandle("Character", pName, 0);
    bool            value = false;
    if (pHandle != nullptr)
        pHandle->GetValue(&value);
    return value;
}

// The type test must come before the cast, because handles from ray casts and entity lists can
// refer to things that are not characters. A null handle, a handle without an entity and a
// different type all give null.
CharacterEntity* QCharacter(EntityHandle* pHandle)
{
    Entity* pEntity = pHandle != nullptr ? pHandle->GetEntity() : nullptr;
    if (pEntity == nullptr || !pEntity->IsTypeOf(CharacterEntity::Type.Id))
        return nullptr;
    return static_cast<CharacterEntity*>(pEntity);
}
} // namespace

// ---- animation trees ----

AnimTree* CharacterEntity::FindPlayingTree(const char* pName)
{
    // Looks in the playing table alone. A tree that is blending out counts as not playing for the
    // lookups, setters and getters built on this.
    AnimTree* pTree = nullptr;
    if (pName == nullptr || !m_AnimTrees_Playing.Get(pName, &pTree))
        return nullptr;
    return pTree;
}

// Frees the tree but leaves the tables alone. They hold raw pointers, so a caller must take the
// entry out first or clear the table right after, or a later walk would reach freed memory.
void CharacterEntity::DeleteTree(AnimTree* pTree)
{
    if (pTree == nullptr)
        return;
    pTree->Uninitialize();
    delete pTree;
}

// StartAnimTree stores the character's own pointer as the event parameter, and this turns it back
// before queueing the event on the character's channel. The round trip needs an unsigned long as
// wide as a pointer. Without a channel the event is dropped and 0 is returned.
int CharacterEntity::AnimTreeEventCallback(const char* pName, unsigned long param)
{
    CharacterEntity* pMe = reinterpret_cast<CharacterEntity*>(param);
    if (pMe == nullptr || pMe->GetChannel() == nullptr)
        return 0;
    return pMe->GetChannel()->Queue("AnimTreeEvent", pMe->GetOwnHandle(), pName);
}

// Gets its tree in one of three ways: it restarts one that is playing, revives one that is
// blending out, or builds a new one from a loaded asset. All three then take the same loop and
// blend-out settings. The early returns leave those settings, ground alignment and combat
// collision as they were.
void CharacterEntity::StartAnimTree(const char* pAnimTreeName, int loopAmount, float blendOutTime)
{
    if (pAnimTreeName == nullptr)
        return;
    if (QSetting("OutputAnimTreeMessages"))
        StatusPrintf(SU_Engine, SI_Info, "\n%s's Currently Starting %s\n", m_Name, pAnimTreeName);
    // Opened before the tables can grow and the tree is created, so that this work happens under
    // the character's own heap.
    AllocationScope scope(m_HeapID);
    AnimTree*       pTree = FindPlayingTree(pAnimTreeName);
    if (pTree != nullptr)
        pTree->ResetAnimations();
    else if (m_AnimTrees_BlendingOut.Get(pAnimTreeName, &pTree))
    {
        // The tree object itself moves between the tables. The old entry must go, or both tables
        // would own one pointer and StopAllAnimTrees would delete it twice.
        m_AnimTrees_BlendingOut.Remove(pAnimTreeName, nullptr, nullptr);
        pTree->ResetAnimations();
        m_AnimTrees_Playing.Add(pTree->GetFullName(), pTree);
    }
    else
    {
        // Nothing is loaded on demand here. The asset must already be in memory, and a missing
        // database ends in the same report as an unknown name.
        Database*    pDatabase = Core::GetDatabase();
        AssetHandle* pHandle = pDatabase != nullptr ? pDatabase->GetAssetHandle(pAnimTreeName, AnimTreeAsset::Type.Id, 0) : nullptr;
        if (pHandle == nullptr)
        {
            VX_ASSERT(FALSE, "%s.animtree:  AnimTree not found.", pAnimTreeName);
            return;
        }
        if (!pHandle->IsAssetLoaded())
        {
            VX_ASSERT(FALSE, "%s.animtree:  AnimTree not loaded.", pAnimTreeName);
            return;
        }
        AnimTree::InitializeDesc desc;
        desc.pWorldMatrix = GetWorldMatrix();
        desc.pEventCallback = &CharacterEntity::AnimTreeEventCallback;
        desc.eventParam = (unsigned long)this;
        desc.pAnimTreeHandle = pHandle;
        desc.pEntityHandle = GetOwnHandle();
        desc.pRagdoll = nullptr;
        VXSetMemoryInfo(__FILE__, __LINE__);
        pTree = new AnimTree;
        // The tree enters the playing table only after it has initialized, so the walks in
        // BlendAnimTrees don't meet one that failed to set up.
        if (!pTree->Initialize(&desc))
        {
            DeleteTree(pTree);
            return;
        }
        m_AnimTrees_Playing.Add(pTree->GetFullName(), pTree);
    }
    // Applied to restarted and revived trees as well, so the newest call decides the loop count
    // and blend-out time, whatever an earlier call had asked for.
    pTree->ResetLoop(loopAmount);
    pTree->ResetBlendOut(blendOutTime);
    // Each successful start, a restart included, switches ground alignment off and puts the combat
    // collision back to all hot bones with three iteration steps.
    m_AlignToGround = 0;
    if (m_pCombatCollision != nullptr)
    {
        m_pCombatCollision->EnableAllHotBones(1);
        m_pCombatCollision->SetIterationSteps(3);
    }
}

// Moves a tree from the playing table to the blending-out table, or deletes it at once if it has
// no time to blend. Listeners hear of the end when it leaves the playing table, not when its blend
// finishes. A name that isn't playing changes nothing and queues no event.
void CharacterEntity::StopAnimTree(const char* pAnimTreeName, float blendOutTime, bool ranToEnd)
{
    // Remove hands the stored pointer back through its last argument. From here on this method
    // owns the tree and must either delete it or put it in the other table.
    AnimTree* pTree = nullptr;
    if (pAnimTreeName == nullptr || !m_AnimTrees_Playing.Remove(pAnimTreeName, nullptr, &pTree))
        return;
    // Must run before the tree can be deleted below, because the event takes its name from the
    // tree. The last value tells listeners whether it ran to its end (1) or was cut short (0).
    if (m_pChannel != nullptr)
        m_pChannel->Queue("AnimTreeEnded", GetOwnHandle(), pTree->GetFullName(), ranToEnd ? 1 : 0);
    // Exactly -1 means keep the tree's own duration. With a stored duration of 0.3, passing -1
    // blends for 0.3 seconds, 0.5 replaces it with 0.5, and 0 leads to deletion just below.
    if (blendOutTime == -1.0f)
        blendOutTime = pTree->GetBlendOutDuration();
    else
        pTree->ResetBlendOut(blendOutTime);
    // Written as a negated test so that zero, negative and not-a-number times all delete the tree
    // at once. The weights in BlendAnimTrees divide by this duration.
    if (!(blendOutTime > 0.0f))
    {
        DeleteTree(pTree);
        return;
    }
    // Keeps at most two trees blending out by dropping the one that is furthest through its blend
    // and so has the least weight left to lose. With one at 0.1 of 0.4 seconds (0.25 done) and one
    // at 0.15 of 0.2 (0.75 done), the second goes.
    if (m_AnimTrees_BlendingOut.GetSize() >= 2)
    {
        const char* pKey = nullptr;
        AnimTree*   pCandidate = nullptr;
        AnimTree*   pFurthest = nullptr;
        float       furthest = -1.0f;
        m_AnimTrees_BlendingOut.EnumReset();
        while (m_AnimTrees_BlendingOut.EnumNext(&pKey, &pCandidate))
        {
            const float duration = pCandidate->GetBlendOutDuration();
            // A tree without a duration counts as fully done, which also avoids a division by
            // zero.
            const float done = duration > 0.0f ? pCandidate->GetCurrentBlendOutTime() / duration : 1.0f;
            if (done > furthest)
            {
                furthest = done;
                pFurthest = pCandidate;
            }
        }
        // The victim is taken out after the walk has ended, so the table doesn't change while it
        // is being enumerated. On a tie the first one met is dropped, because the comparison above
        // is strict.
        if (pFurthest != nullptr)
        {
            m_AnimTrees_BlendingOut.Remove(pFurthest->GetFullName(), nullptr, nullptr);
            DeleteTree(pFurthest);
        }
    }
    AllocationScope scope(m_HeapID);
    m_AnimTrees_BlendingOut.Add(pTree->GetFullName(), pTree);
}

// Ends everything abruptly: no blend, and no AnimTreeEnded event for listeners. Use StopAnimTree
// where either matters.
void CharacterEntity::StopAllAnimTrees()
{
    AnimTreeTable* const tables[] = {&m_AnimTrees_Playing, &m_AnimTrees_BlendingOut};
    for (AnimTreeTable* pTable : tables)
    {
        // The tables may not be touched until the containers are ready, so a call before that
        // point skips both of them.
        if (!m_ContainersReady)
            continue;
        const char* pKey = nullptr;
        AnimTree*   pTree = nullptr;
        pTable->EnumReset();
        // Entries stay in the table while their trees are deleted, which keeps the walk
        // undisturbed. The clear that follows must come before any other use of the table, as it
        // holds dead pointers until then.
        while (pTable->EnumNext(&pKey, &pTree))
            DeleteTree(pTree);
        pTable->Clear();
    }
    // The composite was handed these same pointers by BlendAnimTrees, so it must forget them too.
    if (m_pAnimTreeComposite != nullptr)
        m_pAnimTreeComposite->ClearAdditiveTrees();
}

// Changes the time used when the tree is stopped later. A tree already blending out isn't found
// here and keeps the time it has.
void CharacterEntity::SetAnimTreeBlendOutTime(const char* pAnimTreeName, float blendOutTime)
{
    if (AnimTree* pTree = FindPlayingTree(pAnimTreeName))
        pTree->ResetBlendOut(blendOutTime);
}

// Runs one animation step: drop finished blends, advance the playing trees, stop those that ended,
// share out the weights, then let the composite mix them and move the proposed matrix. The order
// matters, because a tree that ends in this step must already be in the blending-out table when
// the weights are computed. The weights add up to 1.
void CharacterEntity::BlendAnimTrees(float deltaSeconds)
{
    if (m_pAnimTreeComposite == nullptr)
        return;
    DebugOverlay* pOverlay = DebugOverlay::Instance();
    const int     showPage = pOverlay != nullptr && pOverlay->IsPageDisplayed("CharacterEntity");
    if (showPage)
    {
        pOverlay->SetPage("CharacterEntity");
        pOverlay->PrintLine(" AnimTrees", 0xFFFFFFFFu);
    }
    // The composite's list is rebuilt on each call. Emptying it before the deletions below keeps
    // it from holding a tree that is about to be freed.
    m_pAnimTreeComposite->ClearAdditiveTrees();
    const char* pKey = nullptr;
    AnimTree*   pTree = nullptr;

    // Removing an entry upsets the enumeration, so after each deletion the walk stops and starts
    // again, until a full pass finds nothing to drop. A tree with 0.3 seconds of blend and 0.3
    // used has nothing left and goes.
    for (int again = 1; again;)
    {
        again = 0;
        m_AnimTrees_BlendingOut.EnumReset();
        while (m_AnimTrees_BlendingOut.EnumNext(&pKey, &pTree))
            if (pTree->GetBlendOutDuration() - pTree->GetCurrentBlendOutTime() < kQueryEpsilon)
            {
                // The key is used for the removal before the tree is deleted, in case the two
                // share memory.
                m_AnimTrees_BlendingOut.Remove(pKey, nullptr, nullptr);
                DeleteTree(pTree);
                again = 1;
                break;
            }
    }

    // Trees that end are stopped after the walk, which must not change the table under it.
    AnimTree* ended[8];
    // Up to eight ended trees are handled in one call. A further one stays in the playing table
    // and is ticked again on the next call.
    int       numEnded = 0;
    m_AnimTrees_Playing.EnumReset();
    while (m_AnimTrees_Playing.EnumNext(&pKey, &pTree))
    {
        int looped = 0;
        // Tick must stay on the left of the test. With the count checked first, trees met after
        // the array is full would no longer advance.
        if (!pTree->Tick(deltaSeconds, &looped) && numEnded < 8)
            ended[numEnded++] = pTree;
    }
    for (int i = 0; i < numEnded; ++i)
    {
        // The name is copied so that it doesn't depend on a tree that StopAnimTree may delete.
        // strncpy leaves no terminator when the source fills the buffer, so the last byte is set
        // by hand.
        char name[AnimTree::STATE_NAME_LENGTH];
        strncpy(name, ended[i]->GetStateName(), sizeof(name) - 1);
        name[sizeof(name) - 1] = '\0';
        // Passing the tree's own duration leaves the blend length unchanged, and true marks the
        // end as natural for listeners.
        StopAnimTree(name, ended[i]->GetBlendOutDuration(), true);
    }

    if (m_AnimTrees_Playing.GetSize() > 0)
    {
        // A fading tree gets its remaining fraction divided by the number of fading trees, and the
        // playing trees share what is left. Two fading trees at 0.25 and 0.75 done get 0.75 / 2 =
        // 0.375 and 0.25 / 2 = 0.125. That makes 0.5, so two playing trees get 0.25 each.
        float     sum = 0.0f;
        const int numOut = m_AnimTrees_BlendingOut.GetSize();
        m_AnimTrees_BlendingOut.EnumReset();
        while (m_AnimTrees_BlendingOut.EnumNext(&pKey, &pTree))
        {
            const float duration = pTree->GetBlendOutDuration();
            const float amount = (1.0f - (duration > 0.0f ? pTree->GetCurrentBlendOutTime() / duration : 1.0f)) / (float)numOut;
            pTree->SetAdditiveBlendAmount(amount);
            sum += amount;
            m_pAnimTreeComposite->AddAdditiveTree(pTree);
            if (showPage)
            {
                char line[128];
                snprintf(line, sizeof(line), "  Stopped: %s (%.2f)", pTree->GetFullName(), (double)amount);
                pOverlay->PrintLine(line, 0xFFFFFFFFu);
            }
            // Moved on after the share was taken, so this step's weight reflects the time before
            // the step. Blend-out time advances here alone, so it stands still while nothing is
            // playing.
            pTree->SetCurrentBlendOutTime(pTree->GetCurrentBlendOutTime() + deltaSeconds);
        }
        const int numPlaying = m_AnimTrees_Playing.GetSize();
        m_AnimTrees_Playing.EnumReset();
        while (m_AnimTrees_Playing.EnumNext(&pKey, &pTree))
        {
            // The division is sound because this branch needs at least one playing tree. With
            // nothing fading the sum is 0 and the playing trees share the full weight.
            const float amount = (1.0f - sum) / (float)numPlaying;
            pTree->SetAdditiveBlendAmount(amount);
            m_pAnimTreeComposite->AddAdditiveTree(pTree);
            if (showPage)
            {
                char line[128];
                snprintf(line, sizeof(line), "  Started: %s (%.2f)", pTree->GetFullName(), (double)amount);
                pOverlay->PrintLine(line, 0xFFFFFFFFu);
            }
        }
        // Process has to run after the trees were added with their weights and before the delta is
        // read. The delta is multiplied on the left of the world matrix, so it applies in the
        // character's own space: a step forward follows the way the character faces.
        m_pAnimTreeComposite->Process();
        Matrix delta, moved;
        m_pAnimTreeComposite->GetProposedDeltaMatrix(&delta);
        Math::Multiply(&moved, delta, m_ProposedWorldMatrix);
        SetProposedWorldMatrix(&moved);
    }
    else
        m_pAnimTreeComposite->CopyCurrentToProposed();

    // Cleared after the composite has had its turn, so that movement already applied to the
    // proposed matrix isn't counted again in the next step.
    m_AnimTrees_Playing.EnumReset();
    while (m_AnimTrees_Playing.EnumNext(&pKey, &pTree))
        pTree->ClearDeltaTransform();
}

// Answers 0 as soon as the tree has been stopped, even while its blend-out is still visible.
int CharacterEntity::IsAnimTreePlaying(const char* pAnimTreeName)
{
    return FindPlayingTree(pAnimTreeName) != nullptr ? 1 : 0;
}

// May be asked before the containers are ready, in which case the table isn't touched and the
// answer is 0.
int CharacterEntity::IsAnimTreePlaying()
{
    return m_ContainersReady && m_AnimTrees_Playing.GetSize() > 0 ? 1 : 0;
}

// A tree that isn't playing gives -1, so callers must test for it before doing arithmetic with the
// result. GetAnimTreeCurrentTime follows the same rule.
float CharacterEntity::GetAnimTreeDuration(const char* pAnimTreeName)
{
    AnimTree* pTree = FindPlayingTree(pAnimTreeName);
    return pTree != nullptr ? pTree->GetDuration() : -1.0f;
}

float CharacterEntity::GetAnimTreeCurrentTime(const char* pAnimTreeName)
{
    AnimTree* pTree = FindPlayingTree(pAnimTreeName);
    return pTree != nullptr ? pTree->GetCurrentTime() : -1.0f;
}

// The output matrix is left untouched when 0 is returned, so a caller that ignores the result must
// fill it beforehand.
int CharacterEntity::GetAnimTreeDeltaFrame(const char* pAnimTreeName, float startTime, float endTime, Matrix& deltaFrame)
{
    AnimTree* pTree = FindPlayingTree(pAnimTreeName);
    if (pTree == nullptr)
        return 0;
    pTree->GetDeltaMatrix(startTime, endTime, &deltaFrame);
    return 1;
}

// Without a composite the root counts as unmoved, and the caller still gets a usable matrix.
void CharacterEntity::GetRootBoneMatrix(Matrix* pOut)
{
    if (m_pAnimTreeComposite != nullptr)
        m_pAnimTreeComposite->GetRootBoneMatrix(pOut);
    else
        pOut->SetIdentity();
}

// Generates one setter per variable type. The trailing arguments give the value in the form the
// log needs, apart from the value that is stored: a float is widened to double for printing, and a
// null string prints as empty text but is still passed on as null. If the tree isn't playing, the
// value is reported and dropped, not kept for a later start.
#define CHARACTER_TREE_SETTER(Name, Type, Kind, LogValue, ...)                                                         \
    void CharacterEntity::Name(const char* pTree, const char* pVar, Type value, int debugOuput)                         \
    {                                                                                                                  \
        AnimTree* p = FindPlayingTree(pTree);                                                                          \
        if (p == nullptr)                                                                                              \
        {                                                                                                              \
            VX_ASSERT(FALSE, "Animtree not playing: %s\nUnable to set " Kind                                           \
                             " variable: %s\nPlease make sure the animtree is playing first",                          \
                      pTree != nullptr ? pTree : "", pVar != nullptr ? pVar : "");                                     \
            return;                                                                                                    \
        }                                                                                                              \
        if (debugOuput)                                                                                                \
            StatusPrintf(SU_Engine, SI_Info, LogValue, m_Name, pVar, pTree, __VA_ARGS__);                              \
        p->SetVariable(pVar, value);                                                                                   \
    }
CHARACTER_TREE_SETTER(SetAnimTreeInt, int, "int", "%s's setting AnimTreeInt %s in %s to %d\n", value)
CHARACTER_TREE_SETTER(SetAnimTreeFloat, float, "float", "%s's setting AnimTreeFloat %s in %s to %g\n", (double)value)
CHARACTER_TREE_SETTER(SetAnimTreeString, const char*, "string", "%s's setting AnimTreeString %s in %s to %s\n",
                      value != nullptr ? value : "")
#undef CHARACTER_TREE_SETTER

void CharacterEntity::SetAnimTreeBool(const char* pTree, const char* pVar, int value, int debugOuput)
{
    AnimTree* p = FindPlayingTree(pTree);
    if (p == nullptr)
    {
        VX_ASSERT(FALSE, "Animtree not playing: %s\nUnable to set bool variable: %s\nPlease make sure the animtree is playing first",
                  pTree != nullptr ? pTree : "", pVar != nullptr ? pVar : "");
        return;
    }
    if (debugOuput)
        StatusPrintf(SU_Engine, SI_Info, "%s's setting AnimTreeBool %s in %s to %s\n", m_Name, pVar, pTree,
                     value ? "true" : "false");
    // Bools travel as int, so other non-zero values are folded to 1. A value of 4 is stored as 1,
    // and reading it back with GetAnimTreeBool can be compared with 1.
    p->SetVariable(pVar, value ? 1 : 0);
}

void CharacterEntity::SetAnimTreeVector(const char* pTree, const char* pVar, const Vector* pValue, int debugOuput)
{
    AnimTree* p = FindPlayingTree(pTree);
    if (p == nullptr)
    {
        VX_ASSERT(FALSE, "Animtree not playing: %s\nUnable to set vector variable: %s\nPlease make sure the animtree is playing first",
                  pTree != nullptr ? pTree : "", pVar != nullptr ? pVar : "");
        return;
    }
    // A null vector skips the log, which would read through the pointer, but is still handed to
    // the tree.
    if (debugOuput && pValue != nullptr)
        StatusPrintf(SU_Engine, SI_Info, "%s's setting AnimTreeVector %s in %s to %03f, %03f, %03f\n", m_Name, pVar, pTree,
                     (double)pValue->GetX(), (double)pValue->GetY(), (double)pValue->GetZ());
    p->SetVariable(pVar, pValue);
}

void CharacterEntity::SetAnimTreeMatrix(const char* pTree, const char* pVar, const Matrix* pValue, int debugOuput)
{
    AnimTree* p = FindPlayingTree(pTree);
    if (p == nullptr)
    {
        VX_ASSERT(FALSE, "Animtree not playing: %s\nUnable to set matrix variable: %s\nPlease make sure the animtree is playing first",
                  pTree != nullptr ? pTree : "", pVar != nullptr ? pVar : "");
        return;
    }
    if (debugOuput && pValue != nullptr)
    {
        // The log prints translation, look, right and up, so the rows are read in the order 3, 2,
        // 0, 1.
        const Vector t = QAxis(*pValue, 3), l = QAxis(*pValue, 2), r = QAxis(*pValue, 0), u = QAxis(*pValue, 1);
        StatusPrintf(SU_Engine, SI_Info,
                     "%s's setting AnimTreeMatrix %s in %s to:\nTrans\t%03f, %03f, %03f\nLook\t%03f, %03f, %03f\nRight\t%03f, "
                     "%03f, %03f\nUp\t%03f, %03f, %03f\n",
                     m_Name, pVar, pTree, (double)t.GetX(), (double)t.GetY(), (double)t.GetZ(), (double)l.GetX(),
                     (double)l.GetY(), (double)l.GetZ(), (double)r.GetX(), (double)r.GetY(), (double)r.GetZ(),
                     (double)u.GetX(), (double)u.GetY(), (double)u.GetZ());
    }
    p->SetVariable(pVar, pValue);
}

// Generates one getter per type. The stored and returned types are separate because the tree fills
// in a plain char pointer while callers get a const one. A tree that isn't playing and an unknown
// variable both report and return the fallback.
#define CHARACTER_TREE_GETTER(Name, Result, Store, Kind, Fallback)                                                    \
    Result CharacterEntity::Name(const char* pTree, const char* pVar)                                                 \
    {                                                                                                                 \
        AnimTree* p = FindPlayingTree(pTree);                                                                         \
        if (p == nullptr)                                                                                             \
        {                                                                                                             \
            VX_ASSERT(FALSE, "AnimTree %s does not exist!\nPlease make sure the animtree is playing before getting a variable", \
                      pTree != nullptr ? pTree : "");                                                                 \
            return Fallback;                                                                                          \
        }                                                                                                             \
        Store value = Fallback;                                                                                       \
        if (!p->GetVariable(pVar, &value))                                                                            \
        {                                                                                                             \
            VX_ASSERT(FALSE, "Could not find " Kind " Variable: %s\nIn AnimTree %s", pVar != nullptr ? pVar : "", pTree); \
            return Fallback;                                                                                          \
        }                                                                                                             \
        return (Result)value;                                                                                         \
    }
// The int fallback of -1 can't be told from a variable that really holds -1. Where that matters,
// ask HasAnimTreeInt first; the same goes for the float and its -1.0.
CHARACTER_TREE_GETTER(GetAnimTreeInt, int, int, "Int", -1)
CHARACTER_TREE_GETTER(GetAnimTreeFloat, float, float, "Float", -1.0f)
CHARACTER_TREE_GETTER(GetAnimTreeBool, int, int, "Bool", 0)
CHARACTER_TREE_GETTER(GetAnimTreeString, const char*, char*, "String", nullptr)
CHARACTER_TREE_GETTER(GetAnimTreeVector, Vector, Vector, "Vector", Vector(0.0f, 0.0f, 0.0f, 0.0f))
#undef CHARACTER_TREE_GETTER

Matrix CharacterEntity::GetAnimTreeMatrix(const char* pTree, const char* pVar)
{
    // Written out by hand because its fallback, the identity, is set by a call and isn't a single
    // expression the macro could take.
    Matrix    value;
    value.SetIdentity();
    AnimTree* p = FindPlayingTree(pTree);
    if (p == nullptr)
    {
        VX_ASSERT(FALSE, "AnimTree %s does not exist!\nPlease make sure the animtree is playing before getting a variable",
                  pTree != nullptr ? pTree : "");
        return value;
    }
    if (!p->GetVariable(pVar, &value))
    {
        VX_ASSERT(FALSE, "Could not find Matrix Variable: %s\nIn AnimTree %s", pVar != nullptr ? pVar : "", pTree);
        // Set again because the failed lookup was given the matrix to write into.
        value.SetIdentity();
    }
    return value;
}

// Asks for the variable and throws the value away. A missing variable is a normal answer of 0 here
// and isn't reported, unlike in the getters, but a tree that isn't playing still is.
#define CHARACTER_TREE_HAS(Name, Store)                                                                           \
    int CharacterEntity::Name(const char* pTree, const char* pVar)                                                 \
    {                                                                                                              \
        AnimTree* p = FindPlayingTree(pTree);                                                                      \
        if (p == nullptr)                                                                                          \
        {                                                                                                          \
            VX_ASSERT(FALSE, "AnimTree %s does not exist!", pTree != nullptr ? pTree : "");                        \
            return 0;                                                                                              \
        }                                                                                                          \
        Store value;                                                                                               \
        return p->GetVariable(pVar, &value) ? 1 : 0;                                                               \
    }
// The int and bool versions expand to the same lookup, because both are read as int.
// HasAnimTreeBool therefore can't tell the two kinds apart.
CHARACTER_TREE_HAS(HasAnimTreeInt, int)
CHARACTER_TREE_HAS(HasAnimTreeFloat, float)
CHARACTER_TREE_HAS(HasAnimTreeBool, int)
CHARACTER_TREE_HAS(HasAnimTreeVector, Vector)
CHARACTER_TREE_HAS(HasAnimTreeMatrix, Matrix)
CHARACTER_TREE_HAS(HasAnimTreeString, char*)
#undef CHARACTER_TREE_HAS

void CharacterEntity::AddBonesToPartialBlend(const char* pTree, const char* pBone, int propogateChildren)
{
    // The change goes to the playing instance, so the tree must be started first.
    // RemoveBonesFromPartialBlend and IncludeDeltaTransform have the same condition, and a call
    // made too early is reported and lost.
    AnimTree* p = FindPlayingTree(pTree);
    if (p == nullptr)
    {
        VX_ASSERT(FALSE, "%s - animtree not playing: %s\nUnable to add bones to partial blend for bone: %s\nPlease make sure the animtree is playing first",
                  m_Name, pTree != nullptr ? pTree : "", pBone != nullptr ? pBone : "");
        return;
    }
    p->AddBonesToPartialBlend(pBone, propogateChildren);
}

void CharacterEntity::RemoveBonesFromPartialBlend(const char* pTree, const char* pBone, int propogateChildren)
{
    AnimTree* p = FindPlayingTree(pTree);
    if (p == nullptr)
    {
        VX_ASSERT(FALSE, "%s - animtree not playing: %s\nUnable to remove bones from partial blend for bone: %s\nPlease make sure the animtree is playing first",
                  m_Name, pTree != nullptr ? pTree : "", pBone != nullptr ? pBone : "");
        return;
    }
    p->RemoveBonesFromPartialBlend(pBone, propogateChildren);
}

void CharacterEntity::IncludeDeltaTransform(const char* pTree, int includeDeltaTransform)
{
    AnimTree* p = FindPlayingTree(pTree);
    if (p == nullptr)
    {
        VX_ASSERT(FALSE, "%s - animtree not playing: %s\nUnable to include delta transform\nPlease make sure the animtree is playing first",
                  m_Name, pTree != nullptr ? pTree : "");
        return;
    }
    p->IncludeDeltaTransform(includeDeltaTransform);
}

// The numbers are the weights that BlendAnimTrees last gave the trees. A tree started or stopped
// since then shows its old weight until the next blend.
void CharacterEntity::PrintCurrentAnimTrees()
{
    StatusPrintf(SU_Engine, SI_Info, "\n%s's Currently Playing Animtrees:\n", m_Name);
    const char* pKey = nullptr;
    AnimTree*   pTree = nullptr;
    m_AnimTrees_BlendingOut.EnumReset();
    while (m_AnimTrees_BlendingOut.EnumNext(&pKey, &pTree))
        StatusPrintf(SU_Engine, SI_Info, "Blending Out: %s (%.2f)\n", pTree->GetFullName(), (double)pTree->GetAdditiveBlendAmount());
    m_AnimTrees_Playing.EnumReset();
    while (m_AnimTrees_Playing.EnumNext(&pKey, &pTree))
        StatusPrintf(SU_Engine, SI_Info, "Playing: %s (%.2f)\n", pTree->GetFullName(), (double)pTree->GetAdditiveBlendAmount());
    StatusPrintf(SU_Engine, SI_Info, "\n");
}

namespace
{
// Gives the asset itself, so a variable can be read without the tree playing. An asset that isn't
// loaded is treated like one that doesn't exist. The cast relies on the lookup having asked for
// this asset type.
AnimTreeAsset* QTreeAsset(const char* pTree)
{
    Database*    pDatabase = Core::GetDatabase();
    AssetHandle* pHandle =
        (pDatabase != nullptr && pTree != nullptr) ? pDatabase->GetAssetHandle(pTree, AnimTreeAsset::Type.Id, 0) : nullptr;
    if (pHandle == nullptr || !pHandle->IsAssetLoaded())
        return nullptr;
    return static_cast<AnimTreeAsset*>((Asset*)pHandle->GetAsset());
}
} // namespace

// Mirrors the playing-tree getters but reads from the asset. The asset has to be loaded, while the
// tree need not have been started.
#define CHARACTER_TREE_ASSET_GETTER(Name, Result, Store, Kind, Fallback)                                              \
    Result CharacterEntity::Name(const char* pTree, const char* pVar)                                                 \
    {                                                                                                                 \
        AnimTreeAsset* pAsset = QTreeAsset(pTree);                                                                    \
        if (pAsset == nullptr)                                                                                        \
        {                                                                                                             \
            VX_ASSERT(FALSE, "AnimTree Asset does not exist! %s", pTree != nullptr ? pTree : "");                    \
            return Fallback;                                                                                          \
        }                                                                                                             \
        Store value = Fallback;                                                                                       \
        if (!pAsset->GetVariable(pVar, &value))                                                                       \
        {                                                                                                             \
            VX_ASSERT(FALSE, "Could not find " Kind " Variable: %s\nIn AnimTree Asset: %s", pVar != nullptr ? pVar : "", \
                      pTree);                                                                                         \
            return Fallback;                                                                                          \
        }                                                                                                             \
        return (Result)value;                                                                                         \
    }
CHARACTER_TREE_ASSET_GETTER(GetAnimTreeAssetInt, int, int, "Int", -1)
CHARACTER_TREE_ASSET_GETTER(GetAnimTreeAssetFloat, float, float, "Float", -1.0f)
CHARACTER_TREE_ASSET_GETTER(GetAnimTreeAssetBool, int, int, "Bool", 0)
CHARACTER_TREE_ASSET_GETTER(GetAnimTreeAssetString, const char*, char*, "String", nullptr)
#undef CHARACTER_TREE_ASSET_GETTER

#define CHARACTER_TREE_ASSET_HAS(Name, Store)                                                  \
    int CharacterEntity::Name(const char* pTree, const char* pVar)                              \
    {                                                                                           \
        AnimTreeAsset* pAsset = QTreeAsset(pTree);                                              \
        if (pAsset == nullptr)                                                                  \
        {                                                                                       \
            VX_ASSERT(FALSE, "AnimTree Asset does not exist! %s", pTree != nullptr ? pTree : ""); \
            return 0;                                                                           \
        }                                                                                       \
        Store value;                                                                            \
        return pAsset->GetVariable(pVar, &value) ? 1 : 0;                                       \
    }
CHARACTER_TREE_ASSET_HAS(HasAnimTreeAssetInt, int)
CHARACTER_TREE_ASSET_HAS(HasAnimTreeAssetFloat, float)
CHARACTER_TREE_ASSET_HAS(HasAnimTreeAssetBool, int)
CHARACTER_TREE_ASSET_HAS(HasAnimTreeAssetString, char*)
#undef CHARACTER_TREE_ASSET_HAS

// ---- enemies ----

int CharacterEntity::IsValidEnemy(EntityHandle* pTestHandle, int acceptHumanPlayers, int acceptAIPlayers)
{
    // The other side must be an enabled character with a player, and this character needs a player
    // too, or there are no types to compare. It doesn't rule out the character itself;
    // UpdateEnemies does that on its own.
    CharacterEntity* pOther = QCharacter(pTestHandle);
    if (pOther == nullptr || !pOther->IsEnabled() || pOther->GetPlayer() == nullptr || m_pPlayer == nullptr)
        return 0;
    // Whether the AI has to be active is decided by the true player type, while the matching below
    // goes by GetPlayerType. Keep the two apart when changing either test.
    if (pOther->GetPlayer()->GetTruePlayerType() == PlayerAI && !pOther->IsAIActive())
        return 0;
    const PlayerType theirs = pOther->GetPlayer()->GetPlayerType();
    const PlayerType mine = m_pPlayer->GetPlayerType();
    // Scripted characters ignore both accept flags. A human or scripted character may target them,
    // but an AI character gets 0 here even with both flags set.
    if (theirs == PlayerScripted)
        return (mine == PlayerScripted || mine == PlayerHuman) ? 1 : 0;
    return ((acceptHumanPlayers && theirs == PlayerHuman) || (acceptAIPlayers && theirs == PlayerAI)) ? 1 : 0;
}

// Rebuilds the left, right and combined enemy tables that the Find methods read, so their answers
// are as fresh as the last call of this. Candidates pass the cheap tests first (validity,
// distance, arc, view) and the ray cast last. Returns 1 if one survived.
int CharacterEntity::UpdateEnemies()
{
    // Both distances are measured from an apex that lies the search offset behind the search
    // position. With an offset of 50 and a range of 300, an enemy 100 straight ahead is 150 from
    // the apex, between 50 and 350, and passes.
    const float inner = m_EnemySearchOffset;
    const float outer = m_EnemySearchOffset + m_EnemySearchRange;
    // The arc is the full angle in degrees, so half of it is compared. An arc of 90 gives 45
    // degrees and a cosine of about 0.707; an enemy with a dot product of 0.8 is inside, one with
    // 0.6 is outside.
    const float halfArc = 0.5f * m_EnemySearchArc * 3.14159265f / 180.0f;
    const float cosHalfArc = Math::Cos(halfArc);
    SceneManager* pScene = Core::GetSceneManager();
    // Leaves before the tables are cleared, so without a scene the results of the previous run
    // stay in place.
    if (pScene == nullptr || !m_ContainersReady)
        return 0;
    IViewport*         pViewport = pScene->GetIViewport("MainViewport");
    Camera*            pCamera = pViewport != nullptr ? pViewport->GetCamera() : nullptr;
    // The view test depends on a viewport with a camera. If there is none the frustum is null and
    // candidates aren't filtered by visibility.
    const ViewFrustum* pFrustum = pCamera != nullptr ? pCamera->GetFrustum() : nullptr;

    Vector searchPosition = m_UseEnemySearchOverride ? m_EnemySearchPositionOverride : QPosition(this);
    searchPosition.SetW(0.0f);
    const Vector look = QAxis(*GetWorldMatrix(), 2);
    const Vector right = QAxis(*GetWorldMatrix(), 0);
    Vector       rayStart = searchPosition;
    float        rayOffset = 0.0f;
    // For a human player the ray starts at the camera, so what blocks the camera's view blocks the
    // target. The ray must then be longer: with the camera 400 away and a range of 300 it runs
    // 700, which still covers a candidate 300 beyond the search position.
    if (m_pPlayer != nullptr && m_pPlayer->GetPlayerType() == PlayerHuman && pCamera != nullptr)
    {
        rayStart = QAxis(pCamera->GetWorldMatrix(), 3);
        rayOffset = Math::Magnitude(searchPosition - rayStart);
    }
    // With an offset of zero the apex still moves back by one unit. A candidate standing exactly
    // at the search position then has a direction to compare with the look axis.
    const Vector apex = searchPosition - look * (m_EnemySearchOffset != 0.0f ? m_EnemySearchOffset : 1.0f);
    const int    isAI = m_pPlayer != nullptr && m_pPlayer->GetPlayerType() == PlayerAI;
    EntityHandle* pMe = GetOwnHandle();

    m_LeftEnemies.Clear();
    m_RightEnemies.Clear();
    m_AllEnemies.Clear();
    ContainerList<EntityHandle*>* pList = pScene->GetCharacterEntityList();
    Vector                        myCenter, myHalf;
    GetBoundingBox(&myCenter, &myHalf);
    for (int i = 0; i < pList->GetSize(); ++i)
    {
        EntityHandle* pHandle = (*pList)[i];
        // The accept flags are those stored by the latest targeting query, for example
        // FindTargetedEnemy or GetNextTargetedEnemy. What a query asks for therefore also shapes
        // the next rebuild.
        if (pHandle == pMe || !IsValidEnemy(pHandle, m_TargetHumans, m_TargetAI))
            continue;
        Entity*      pEntity = pHandle->GetEntity();
        const Vector candidate = QPosition(pEntity);
        const Vector toCandidate = candidate - apex;
        const float  d2 = Math::MagnitudeSquared(toCandidate);
        // Compared as squares, which saves a square root for each candidate.
        if (d2 < inner * inner || d2 > outer * outer)
            continue;
        const float dot = Math::DotProduct(look, QNormalized(toCandidate));
        if (!(dot > cosHalfArc))
            continue;
        if (pFrustum != nullptr)
        {
            Vector worldCenter, worldHalf;
            // The box being tested is this character's own local box, placed with the candidate's
            // world matrix. The candidate's own size plays no part in the view test.
            BasicCollision::TransformAndAlignBoundingBox(&worldCenter, &worldHalf, &myCenter, &myHalf, pEntity->GetWorldMatrix());
            int completely = 0;
            if (!AxisAlignedBoxInFrustum(&worldCenter, &worldHalf, pFrustum, &completely))
                continue;
        }
        // A candidate at the very start of the ray gives no direction, so the look axis is used
        // and the cast still gets a direction.
        Vector      direction = candidate - rayStart;
        if (Math::MagnitudeSquared(direction) < kQueryEpsilon)
            direction = look;
        direction = QNormalized(direction);
        float firstHit = 0.0f;
        int   accepted = 0;
        float collisionDistance = 0.0f;
        float hitDistance = 0.0f;
        if (pScene->CastRayToEntityList(CollisionLayer_UserRaycast, rayStart, direction, m_EnemySearchRange + rayOffset,
                                        "CharacterRagdoll,EnvironmentFixed,EnvironmentMovable"))
        {
            Vector        hitPoint;
            EntityHandle* pHit = nullptr;
            while ((pHit = pScene->GetNextEntityFromRayCast(&hitPoint, &hitDistance)) != nullptr)
            {
                // An AI's ray starts inside its own body. The distance at which it meets that body
                // is kept and later subtracted, so the result is the gap between bodies: own hit
                // at 20 and enemy hit at 170 give 150.
                if (pHit == pMe && isAI)
                {
                    firstHit = hitDistance;
                    continue;
                }
                if (pHit->GetEntityID() == pHandle->GetEntityID())
                {
                    accepted = 1;
                    collisionDistance = hitDistance - firstHit;
                    break;
                }
                // Other characters don't hide the candidate, so the walk goes on past them. The
                // first hit on something that isn't a character ends it with the candidate
                // rejected.
                if (QCharacter(pHit) != nullptr)
                    continue;
                break;
            }
        }
        if (!accepted)
            continue;
        EnemyListData data;
        data.DotProduct = dot;
        data.CollisionDistance = collisionDistance;
        // The sign along the right axis picks the side, and an enemy exactly ahead goes to the
        // right table. Each accepted enemy is thus in one side table and in the combined one.
        if (Math::DotProduct(candidate - searchPosition, right) < 0.0f)
            m_LeftEnemies.Add(pHandle, data);
        else
            m_RightEnemies.Add(pHandle, data);
        m_AllEnemies.Add(pHandle, data);
        if (QSetting("RenderRayCast") && Core::GetDebugGraphics() != nullptr)
        {
            const Vector dir = QNormalized(candidate - searchPosition);
            const Vector from = searchPosition + dir * firstHit;
            const Vector to = searchPosition + dir * hitDistance;
            Core::GetDebugGraphics()->SetColor(0xFF00FF00u);
            Core::GetDebugGraphics()->RenderVector(&from, &to);
        }
    }
    return (m_LeftEnemies.GetSize() > 0 || m_RightEnemies.GetSize() > 0) ? 1 : 0;
}

EntityHandle* CharacterEntity::FindNearestEnemy(int setAsCurrent, int acceptHumanPlayers, int acceptAIPlayers)
{
    // Picks from the combined table, so UpdateEnemies must have run. Entries are validated again
    // because a character may have been disabled or made untargetable since. When asked to set the
    // target it also stores null, which clears the old one.
    EntityHandle* pBest = nullptr;
    float         best = 0.0f;
    const int     human = m_pPlayer != nullptr && m_pPlayer->GetPlayerType() == PlayerHuman;
    EntityHandle* pKey = nullptr;
    EnemyListData data;
    m_AllEnemies.EnumReset();
    while (m_AllEnemies.EnumNext(&pKey, &data))
    {
        // For a human the stored distance was measured from the camera, so it doesn't say how near
        // the enemy is to the character. It is measured afresh from the body, which may cost a ray
        // for each entry.
        const float distance = human ? GetEnemyCollisionDistance(pKey) : data.CollisionDistance;
        if (pBest != nullptr && !(distance < best))
            continue;
        CharacterEntity* pOther = QCharacter(pKey);
        if (pOther == nullptr || !IsValidEnemy(pKey, acceptHumanPlayers, acceptAIPlayers) || !pOther->GetAllowTargeting())
            continue;
        pBest = pKey;
        best = distance;
    }
    if (setAsCurrent)
        m_pTargetedEnemy = pBest;
    return pBest;
}

// Picks the enemy closest to the look direction, whatever its distance: a dot product of 0.95 wins
// over 0.8. It stores the accept flags for the next UpdateEnemies but chooses from the table as it
// stands, and setting the target with no match clears it.
EntityHandle* CharacterEntity::FindTargetedEnemy(int setAsCurrent, int acceptHumanPlayers, int acceptAIPlayers)
{
    m_TargetHumans = acceptHumanPlayers;
    m_TargetAI = acceptAIPlayers;
    EntityHandle* pBest = nullptr;
    float         best = -1.0f;
    EntityHandle* pKey = nullptr;
    EnemyListData data;
    m_AllEnemies.EnumReset();
    while (m_AllEnemies.EnumNext(&pKey, &data))
    {
        if (!(data.DotProduct > -1.0f && data.DotProduct > best))
            continue;
        CharacterEntity* pOther = QCharacter(pKey);
        if (pOther == nullptr || !IsValidEnemy(pKey, acceptHumanPlayers, acceptAIPlayers) || !pOther->GetAllowTargeting())
            continue;
        pBest = pKey;
        best = data.DotProduct;
    }
    if (setAsCurrent)
        m_pTargetedEnemy = pBest;
    return pBest;
}

namespace
{
// Steps to the neighbour of a given dot product within one side table, either the next lower or
// the next higher. With entries 0.9, 0.8 and 0.6 and a current value of 0.8, taking below gives
// 0.6 and taking above gives 0.9.
EntityHandle* QFindOnSide(CharacterEntity* pMe, CharacterEntity::EnemyTable* pTable, int takeBelow, float currentDP,
                          float* pCollisionDistance, int acceptHumanPlayers, int acceptAIPlayers)
{
    EntityHandle* pBest = nullptr;
    // Two is the largest difference two dot products can have. The distance starts at -1, which is
    // what the caller receives if nothing fits.
    float         bestDiff = 2.0f;
    float         bestDistance = -1.0f;
    EntityHandle* pKey = nullptr;
    EnemyListData data;
    pTable->EnumReset();
    while (pTable->EnumNext(&pKey, &data))
    {
        const float diff = Math::Abs(data.DotProduct - currentDP);
        if (!(diff < bestDiff))
            continue;
        CharacterEntity* pOther = QCharacter(pKey);
        if (pOther == nullptr || !pMe->IsValidEnemy(pKey, acceptHumanPlayers, acceptAIPlayers) || !pOther->GetAllowTargeting())
            continue;
        // The comparisons are strict, so the current target, whose value equals the limit, isn't
        // returned as its own neighbour.
        if (takeBelow ? !(data.DotProduct < currentDP) : !(data.DotProduct > currentDP))
            continue;
        pBest = pKey;
        bestDiff = diff;
        bestDistance = data.CollisionDistance;
    }
    if (pCollisionDistance != nullptr)
        *pCollisionDistance = bestDistance;
    return pBest;
}
} // namespace

// A dot product falls as an enemy lies further from the look axis. In the left table, looking left
// means moving outwards, so the next lower value is wanted; looking right moves inwards to a
// higher one.
EntityHandle* CharacterEntity::FindEnemyOnLeft(int lookLeft, float currentDP, float* pCollisionDistance,
                                               int acceptHumanPlayers, int acceptAIPlayers)
{
    m_TargetHumans = acceptHumanPlayers;
    m_TargetAI = acceptAIPlayers;
    return QFindOnSide(this, &m_LeftEnemies, lookLeft ? 1 : 0, currentDP, pCollisionDistance, acceptHumanPlayers,
                       acceptAIPlayers);
}

// The mirror image of the left side: here looking left moves inwards to a higher dot product and
// looking right moves outwards to a lower one. That is why the flag is inverted.
EntityHandle* CharacterEntity::FindEnemyOnRight(int lookLeft, float currentDP, float* pCollisionDistance,
                                                int acceptHumanPlayers, int acceptAIPlayers)
{
    m_TargetHumans = acceptHumanPlayers;
    m_TargetAI = acceptAIPlayers;
    return QFindOnSide(this, &m_RightEnemies, lookLeft ? 0 : 1, currentDP, pCollisionDistance, acceptHumanPlayers,
                       acceptAIPlayers);
}

// Steps the target to the next enemy on the left or right and wraps around at the outer edge. It
// searches the current side first, then the other side from the edge where the step would enter,
// then the current side again from its far end. The last search may return the current target when
// it is alone.
EntityHandle* CharacterEntity::GetNextTargetedEnemy(int lookLeft, int acceptHumanPlayers, int acceptAIPlayers)
{
    m_TargetHumans = acceptHumanPlayers;
    m_TargetAI = acceptAIPlayers;
    // Two is above what a dot product can reach, so with no target a look to the left starts at
    // the most central enemy on the left. A look to the right finds nothing above 2 in the left
    // table and goes on to the most central one on the right.
    float         currentDP = 2.0f;
    int           startRight = 0;
    EnemyListData data;
    if (m_pTargetedEnemy != nullptr)
    {
        if (m_LeftEnemies.Get(m_pTargetedEnemy, &data))
            currentDP = data.DotProduct;
        else if (m_RightEnemies.Get(m_pTargetedEnemy, &data))
        {
            currentDP = data.DotProduct;
            // A target found in neither table dropped out at the last UpdateEnemies, so there is
            // no place to step from and the nearest enemy is taken instead.
            startRight = 1;
        }
        else
            return FindNearestEnemy(1, acceptHumanPlayers, acceptAIPlayers);
    }
    float         distance = 0.0f;
    EntityHandle* pFound = nullptr;
    if (startRight)
    {
        pFound = FindEnemyOnRight(lookLeft, currentDP, &distance, acceptHumanPlayers, acceptAIPlayers);
        // The start value picks the entry edge. Looking left crosses the centre, so the left table
        // is entered just below 1.0, at its most central enemy. Looking right wraps, so it is
        // entered just above 0.0, at its outermost. With right 0.9 (current) and 0.6 and left 0.7,
        // a step left finds nothing above 0.9 and takes 0.7.
        if (pFound == nullptr)
            pFound = FindEnemyOnLeft(lookLeft, lookLeft ? 1.0f : 0.0f, &distance, acceptHumanPlayers, acceptAIPlayers);
        if (pFound == nullptr)
            pFound = FindEnemyOnRight(lookLeft, lookLeft ? 0.0f : 1.0f, &distance, acceptHumanPlayers, acceptAIPlayers);
    }
    else
    {
        pFound = FindEnemyOnLeft(lookLeft, currentDP, &distance, acceptHumanPlayers, acceptAIPlayers);
        if (pFound == nullptr)
            pFound = FindEnemyOnRight(lookLeft, lookLeft ? 0.0f : 1.0f, &distance, acceptHumanPlayers, acceptAIPlayers);
        if (pFound == nullptr)
            pFound = FindEnemyOnLeft(lookLeft, lookLeft ? 1.0f : 0.0f, &distance, acceptHumanPlayers, acceptAIPlayers);
    }
    // If nothing was found the old target stays, unlike in FindNearestEnemy and FindTargetedEnemy.
    if (pFound != nullptr)
        m_pTargetedEnemy = pFound;
    return pFound;
}

// Accepts human and AI enemies alike. An invalid enemy, null included, is ignored, so this can't
// be used to clear the target.
void CharacterEntity::SetTargetedEnemy(EntityHandle* pEnemy)
{
    if (IsValidEnemy(pEnemy, 1, 1))
        m_pTargetedEnemy = pEnemy;
}

// Measures the gap from this character's body to the enemy's along a ray. A null enemy gives -1; a
// missing scene, a missing entity or a ray that doesn't meet the enemy gives 0.
float CharacterEntity::GetEnemyCollisionDistance(EntityHandle* pEnemy)
{
    if (pEnemy == nullptr)
        return -1.0f;
    EnemyListData data;
    // For an AI without a spine length, UpdateEnemies has already measured the distance, so the
    // stored value saves a ray cast.
    if (m_pPlayer != nullptr && m_pPlayer->GetTruePlayerType() == PlayerAI && m_SpineLength == 0.0f &&
        m_AllEnemies.Get(pEnemy, &data))
        return data.CollisionDistance;
    SceneManager* pScene = Core::GetSceneManager();
    Entity*       pEnemyEntity = pEnemy->GetEntity();
    if (pScene == nullptr || pEnemyEntity == nullptr)
        return 0.0f;
    Vector       start = QPosition(this);
    const Vector target = QPosition(pEnemyEntity);
    // With a spine length the ray starts further along the body. The start slides along the look
    // axis to the point level with the target, but by at most 40: a target 100 ahead moves it 40,
    // one 25 ahead moves it 25, and one behind leaves it in place.
    if (m_SpineLength > 0.0f)
    {
        const Vector look = QAxis(m_ProposedWorldMatrix, 2);
        start = start + look * Math::Clamp(Math::DotProduct(target - start, look), 0.0f, 40.0f);
    }
    const Vector difference = target - start;
    const float  length = Math::Magnitude(difference);
    const Vector direction = QNormalized(difference);
    float        result = 0.0f, firstHit = 0.0f, last = 0.0f;
    EntityHandle* pMe = GetOwnHandle();
    // Casts against character bodies alone, so scenery between the two doesn't affect the
    // distance, unlike in UpdateEnemies.
    if (pScene->CastRayToEntityList(CollisionLayer_UserRaycast, start, direction, length, "CharacterRagdoll"))
    {
        Vector        hitPoint;
        float         distance = 0.0f;
        EntityHandle* pHit = nullptr;
        while ((pHit = pScene->GetNextEntityFromRayCast(&hitPoint, &distance)) != nullptr)
        {
            last = distance;
            // The last own hit before the enemy is subtracted from the enemy's distance. Hits on
            // other characters are passed over without ending the walk.
            if (pHit == pMe)
            {
                firstHit = distance;
                continue;
            }
            if (pHit->GetEntityID() == pEnemy->GetEntityID())
            {
                result = distance - firstHit;
                break;
            }
        }
    }
    else if (QSetting("RenderRayCast"))
        StatusPrintf(SU_Engine, SI_Info, "GetEnemyCollisionDistance: enemy not found with raycast, no combat collision!\n");
    if (QSetting("RenderRayCast") && Core::GetDebugGraphics() != nullptr)
    {
        const Vector from = start + direction * firstHit;
        const Vector to = start + direction * last;
        Core::GetDebugGraphics()->SetColor(0xFFFF0000u);
        Core::GetDebugGraphics()->RenderVector(&from, &to);
    }
    return result;
}

// Also drops a search position set earlier. To use both, call SetEnemySearchPosition after this.
void CharacterEntity::SetEnemySearchParams(float searchRangeInCM, float searchOffsetInCM, float searchArcInDegrees)
{
    m_EnemySearchRange = searchRangeInCM;
    m_EnemySearchOffset = searchOffsetInCM;
    m_EnemySearchArc = searchArcInDegrees;
    m_UseEnemySearchOverride = 0;
}

// Null pointers are skipped, so a caller can ask for just the values it needs.
void CharacterEntity::GetEnemySearchParams(float* pRange, float* pOffset, float* pArc)
{
    if (pRange != nullptr)
        *pRange = m_EnemySearchRange;
    if (pOffset != nullptr)
        *pOffset = m_EnemySearchOffset;
    if (pArc != nullptr)
        *pArc = m_EnemySearchArc;
}

// Makes UpdateEnemies search around this point instead of the character, until
// SetEnemySearchParams is called. Null is ignored and doesn't end an override already in place.
void CharacterEntity::SetEnemySearchPosition(const Vector* pPosition)
{
    if (pPosition == nullptr)
        return;
    m_EnemySearchPositionOverride = *pPosition;
    m_UseEnemySearchOverride = 1;
}

EntityHandle* CharacterEntity::GetNextEnemy()
{
    // Continues the table's own enumeration, which FindNearestEnemy and FindTargetedEnemy also
    // reset and use. Calling one of them between two steps moves this walk. The numbers that go
    // with the returned enemy are kept in members until the next step.
    EntityHandle* pKey = nullptr;
    EnemyListData data;
    if (!m_AllEnemies.EnumNext(&pKey, &data))
        return nullptr;
    m_LastEnemyDot = data.DotProduct;
    m_LastEnemyCollisionDistance = data.CollisionDistance;
    return pKey;
}

// Stores what to do and moves nothing itself; PerformFaceEnemy carries it out against the target.
// Without a target the call is ignored and an earlier request stays as it was.
void CharacterEntity::FaceEnemy(float, int rotate, int translateXZ, int translateY, float attackDistanceThreshold,
                                float maxTranslateDistance, const char* pTargetBoneName, Vector* pAlignPosition)
{
    if (m_pTargetedEnemy == nullptr)
        return;
    if (pTargetBoneName != nullptr)
    {
        strncpy(m_FaceEnemyBone, pTargetBoneName, sizeof(m_FaceEnemyBone) - 1);
        m_FaceEnemyBone[sizeof(m_FaceEnemyBone) - 1] = '\0';
    }
    else
        m_FaceEnemyBone[0] = '\0';
    m_FaceEnemyRotate = rotate;
    m_FaceEnemyTranslateXZ = translateXZ;
    m_FaceEnemyTranslateY = translateY;
    if (pAlignPosition != nullptr)
    {
        m_FaceEnemyAlignPosition = *pAlignPosition;
        m_FaceEnemyUseAlignPosition = 1;
    }
    else
        m_FaceEnemyUseAlignPosition = 0;
    m_FaceEnemyDistanceThreshold = attackDistanceThreshold;
    m_FaceEnemyMaxTranslate = maxTranslateDistance;
}

// Turns and moves the proposed matrix towards the stored target. It works on a copy and writes it
// back once at the end, so leaving early changes nothing.
void CharacterEntity::PerformFaceEnemy(float deltaSeconds)
{
    if (m_pTargetedEnemy == nullptr || !(m_FaceEnemyRotate || m_FaceEnemyTranslateXZ || m_FaceEnemyTranslateY))
        return;
    CharacterEntity* pTarget = QCharacter(m_pTargetedEnemy);
    Entity*          pTargetEntity = m_pTargetedEnemy->GetEntity();
    if (pTargetEntity == nullptr)
        return;
    Matrix       matrix = m_ProposedWorldMatrix;
    const Vector position = QAxis(matrix, 3);
    Vector       targetPoint;
    // The first source available wins: the given position, then the named bone of the target, then
    // the target's own position. A bone name on a target that isn't a character falls through to
    // the last.
    if (m_FaceEnemyUseAlignPosition)
        targetPoint = m_FaceEnemyAlignPosition;
    else if (m_FaceEnemyBone[0] != '\0' && pTarget != nullptr)
        targetPoint = QAxis(pTarget->GetBoneMatrix(m_FaceEnemyBone, nullptr), 3);
    else
        targetPoint = QPosition(pTargetEntity);
    targetPoint.SetW(0.0f);
    const Vector direction = QNormalized(targetPoint - position);
    // The share is taken of what remains, with the remaining time shrinking on each call. With 0.4
    // seconds left and steps of 0.1, the shares are 1/4, then 1/3 of the rest, then 1/2, then 1,
    // so a still target is reached in equal steps. Once time has run out the share is 1 and the
    // character snaps to the target.
    const float  share = (m_RotationTime > 0.0f && deltaSeconds < m_RotationTime) ? deltaSeconds / m_RotationTime : 1.0f;
    if (m_FaceEnemyRotate)
    {
        const Vector look = QAxis(matrix, 2), right = QAxis(matrix, 0);
        // The direction is measured along the character's own look and right axes, so its height
        // drops out. If both parts are zero the target is straight above, below or at the same
        // spot, and there is no angle to turn.
        const float  l = Math::DotProduct(direction, look), r = Math::DotProduct(direction, right);
        if (l != 0.0f || r != 0.0f)
        {
            const float norm = Math::Sqrt(l * l + r * r);
            // The arc cosine gives no sign, so the right axis supplies it. With l = 0.5 and r =
            // -0.5 the length is 0.707 and the angle is 45 degrees, which becomes -45.
            float       angle = Math::ACos(l / norm);
            if (r < 0.0f)
                angle = -angle;
            angle *= share;
            Matrix rotation, turned;
            Math::RotationY(&rotation, angle);
            // The rotation stands on the left so that the turn is about the character's own up
            // axis and its position doesn't change.
            Math::Multiply(&turned, rotation, matrix);
            matrix = turned;
        }
    }
    Vector move(0.0f, 0.0f, 0.0f, 0.0f);
    if (m_FaceEnemyTranslateXZ || m_FaceEnemyTranslateY)
    {
        // An explicit point or bone is measured in a straight line from the character's position.
        // Otherwise the gap between the two bodies is used, so the threshold means different
        // things in the two cases.
        const float distance = (m_FaceEnemyUseAlignPosition || m_FaceEnemyBone[0] != '\0')
                                   ? Math::Magnitude(targetPoint - position)
                                   : GetEnemyCollisionDistance(m_pTargetedEnemy);
        const float excess = distance - m_FaceEnemyDistanceThreshold;
        // Closes in when too far and backs off when too near, up to the maximum. With a threshold
        // of 100 and a maximum of 30, a distance of 150 moves 30 forward and 80 moves 20 back,
        // each scaled by the share.
        const float amount = Math::Min(Math::Abs(excess), m_FaceEnemyMaxTranslate) * (excess > 0.0f ? 1.0f : -1.0f) * share;
        move = direction * amount;
        // The axes are read after the turn, so the split between level and vertical movement fits
        // the new orientation. When both kinds are allowed the move is left whole.
        const Vector up = QAxis(matrix, 1), right = QAxis(matrix, 0), look = QAxis(matrix, 2);
        if (m_FaceEnemyTranslateXZ && !m_FaceEnemyTranslateY)
            move = move - up * Math::DotProduct(move, up);
        else if (m_FaceEnemyTranslateY && !m_FaceEnemyTranslateXZ)
            move = move - right * Math::DotProduct(move, right) - look * Math::DotProduct(move, look);
    }
    // Counts down for moves without a turn as well, since both use the same share.
    m_RotationTime -= deltaSeconds;
    Vector moved = position + move;
    moved.SetW(0.0f);
    matrix.SetTranslation(moved);
    SetProposedWorldMatrix(&matrix);
    // The player keeps a look direction of its own, so it is given the new one to match the turned
    // matrix.
    if (m_pPlayer != nullptr)
        m_pPlayer->ResetCurrentLook(QAxis(matrix, 2));
}

// ---- searches, triggers and bones ----

void CharacterEntity::PerformEntitySearch(float searchRangeInCM, unsigned int searchType)
{
    // Marks the list as usable, and FindNearbyEntity doesn't search again while this is set. Call
    // this directly to refresh the list or to change the type or range.
    m_EntitySearchValid = 1;
    EntityHandle*               pMe = GetOwnHandle();
    ClosestEntityPointCollector collector(pMe);
    if (m_pEntitySearchShape != nullptr && m_pEntitySearchPhantom != nullptr)
    {
        // The lock covers both the new radius and the query, and is released at the end of this
        // block, before the lists are rebuilt.
        HavokWorldScopedWriteLock lock;
        // A negative range becomes a radius of zero. The phantom can be queried only while it is
        // in a world; outside one the collector stays empty.
        m_pEntitySearchShape->setRadius(searchRangeInCM > 0.0f ? searchRangeInCM : 0.0f);
        if (m_pEntitySearchPhantom->getWorld() != nullptr)
            m_pEntitySearchPhantom->getClosestPoints(collector);
    }
    AllocationScope scope(m_HeapID);
    m_NearbyEntityList.Clear();
    for (int i = 0; i < collector.m_Found.GetSize(); ++i)
    {
        const ClosestEntityPoint& point = collector.m_Found[i];
        Entity*                   pEntity = point.m_pEntityHandle != nullptr ? point.m_pEntityHandle->GetEntity() : nullptr;
        // Type 0 lets everything through, even an entry whose entity is gone, so readers of the
        // list must check the entity again.
        if (searchType == 0 || (pEntity != nullptr && pEntity->IsTypeOf(searchType)))
            m_NearbyEntityList.Add(point);
    }
    SceneManager* pScene = Core::GetSceneManager();
    if (searchType == 0 || pScene == nullptr)
        return;
    m_TempEntityList.Clear();
    // With a type given, entities of that type are added from the scene as well, without a range
    // test. One that the phantom also touched can then be listed twice, and the range is left for
    // FindNearbyEntity to apply.
    pScene->GetEntityByType(searchType, &m_TempEntityList);
    const Vector mine = QPosition(this);
    for (int i = 0; i < m_TempEntityList.GetSize(); ++i)
    {
        Entity* pEntity = m_TempEntityList[i] != nullptr ? m_TempEntityList[i]->GetEntity() : nullptr;
        if (pEntity == nullptr)
            continue;
        ClosestEntityPoint entry;
        entry.m_pEntityHandle = m_TempEntityList[i];
        // These entries use the entity's origin, whereas those above carry the point the collector
        // found. The normal points from the entity back to this character.
        entry.m_Position = QPosition(pEntity);
        entry.m_Distance = Math::Magnitude(entry.m_Position - mine);
        entry.m_Normal = QNormalized(mine - entry.m_Position);
        m_NearbyEntityList.Add(entry);
    }
}

EntityHandle* CharacterEntity::FindNearbyEntity(float searchRangeInCM, float searchArcInDegrees, unsigned int entityType,
                                                int includeEnabled, int includeDisabled)
{
    // Range and type steer a new search, but a list that is still valid is reused as it is. The
    // filters below then work on what that earlier search had found.
    if (!m_EntitySearchValid)
        PerformEntitySearch(searchRangeInCM, entityType);
    Vector center, half;
    GetBoundingBox(&center, &half);
    // Height is dropped here and from each entry further down, so range and arc are judged on the
    // ground plane, from the middle of the bounding box.
    center.SetY(0.0f);
    center.SetW(0.0f);
    const Vector forward(0.0f, 0.0f, 1.0f, 0.0f);
    const float  halfArc = 0.5f * searchArcInDegrees * 3.14159265f / 180.0f;
    const float  range2 = searchRangeInCM * searchRangeInCM;
    Matrix       inverse;
    // Entries are brought into the character's own space, where forward is simply +Z and dropping
    // Y removes height even if the character is tilted.
    Math::Inverse(&inverse, *GetWorldMatrix());
    EntityHandle* pBest = nullptr;
    float         best = 3.40282e38f;
    for (int i = 0; i < m_NearbyEntityList.GetSize(); ++i)
    {
        const ClosestEntityPoint& entry = m_NearbyEntityList[i];
        Entity* pEntity = entry.m_pEntityHandle != nullptr ? entry.m_pEntityHandle->GetEntity() : nullptr;
        if (pEntity == nullptr)
            continue;
        // Each entity is judged by the flag for the state it is in, so with both flags at zero
        // nothing can be found.
        if (pEntity->IsEnabled() ? !includeEnabled : !includeDisabled)
            continue;
        // The type must match exactly here, while the search itself used IsTypeOf.
        if (entityType != 0 && pEntity->GetEntityType() != entityType)
            continue;
        Vector point = entry.m_Position;
        // The fourth component must be 1 for the inverse's translation to take effect.
        point.SetW(1.0f);
        Vector local;
        Math::Transform(&local, point, inverse);
        local.SetY(0.0f);
        local.SetW(0.0f);
        const Vector offset = local - center;
        const float  d2 = Math::MagnitudeSquared(offset);
        if (d2 > range2)
            continue;
        const Vector dir = QNormalized(offset);
        const float  dot = Math::DotProduct(dir, forward);
        // With an arc of up to 180 degrees nothing behind the character can qualify, so it is
        // dropped before the arc cosine. An arc of 90 then keeps an entity at 30 degrees and
        // rejects one at 60. An entity at the very centre has no direction and counts as 90
        // degrees.
        if (searchArcInDegrees <= 180.0f && dot < 0.0f)
            continue;
        const float angle = Math::ACos(dot);
        if (angle < 0.0f || angle > halfArc)
            continue;
        // Distances are compared as squares. On a tie the later entry wins, so the choice depends
        // on list order.
        if (d2 <= best)
        {
            best = d2;
            pBest = entry.m_pEntityHandle;
        }
    }
    if (pBest != nullptr && QSetting("RenderNearbyEntities"))
        DrawBoundingBoxes();
    return pBest;
}

// Takes the first entry of the list, without looking at distance or type. FindTrigger picks by
// distance and FindTriggerDot by direction.
EntityHandle* CharacterEntity::FindFirstTrigger()
{
    return m_InTriggerList.GetSize() > 0 ? m_InTriggerList[0] : nullptr;
}

int CharacterEntity::InTrigger(const char* pName)
{
    if (pName == nullptr)
        return 0;
    for (int i = 0; i < m_InTriggerList.GetSize(); ++i)
    {
        Entity* pEntity = m_InTriggerList[i] != nullptr ? m_InTriggerList[i]->GetEntity() : nullptr;
        // The name is compared without regard to case, and entries whose entity is gone are passed
        // over.
        if (pEntity != nullptr && strcasecmp(pEntity->GetName(), pName) == 0)
            return 1;
    }
    return 0;
}

// Takes the nearest trigger of exactly this type, measured between origins. Testing for a null
// best lets the first match in whatever its distance.
EntityHandle* CharacterEntity::FindTrigger(unsigned int entityType)
{
    EntityHandle* pBest = nullptr;
    float         best = 0.0f;
    const Vector  mine = QPosition(this);
    for (int i = 0; i < m_InTriggerList.GetSize(); ++i)
    {
        Entity* pEntity = m_InTriggerList[i] != nullptr ? m_InTriggerList[i]->GetEntity() : nullptr;
        if (pEntity == nullptr || pEntity->GetEntityType() != entityType)
            continue;
        const float d2 = Math::MagnitudeSquared(QPosition(pEntity) - mine);
        if (pBest == nullptr || d2 < best)
        {
            pBest = m_InTriggerList[i];
            best = d2;
        }
    }
    return pBest;
}

// Takes the trigger of this type that lies closest to the proposed look direction. The minimum
// serves as the score to beat: with 0.5, a trigger must be less than 60 degrees off to be found. A
// minimum of 1 could not be beaten, which is why the check excludes it.
EntityHandle* CharacterEntity::FindTriggerDot(unsigned int entityType, float minDot)
{
    VX_ASSERT(minDot >= -1.0f && minDot < 1.0f,
              "CharacterEntity::FindTriggerDot - Warning: minDot argument should contain a value between -1.0 and 1.0\nCurrent value for minDot is %f",
              (double)minDot);
    EntityHandle* pBest = nullptr;
    float         best = minDot;
    const Vector  mine = QPosition(this);
    const Vector  look = QAxis(m_ProposedWorldMatrix, 2);
    for (int i = 0; i < m_InTriggerList.GetSize(); ++i)
    {
        Entity* pEntity = m_InTriggerList[i] != nullptr ? m_InTriggerList[i]->GetEntity() : nullptr;
        if (pEntity == nullptr || pEntity->GetEntityType() != entityType)
            continue;
        const Vector offset = QPosition(pEntity) - mine;
        // A trigger at the character's own position has no direction to judge, so it is left out.
        if (Math::MagnitudeSquared(offset) == 0.0f)
            continue;
        const float dot = Math::DotProduct(QNormalized(offset), look);
        if (dot > best)
        {
            best = dot;
            pBest = m_InTriggerList[i];
        }
    }
    return pBest;
}

namespace
{
// Turns a matrix to face a direction while keeping its up axis. Two cross products remove the part
// of the direction along up: with up (0,1,0) and direction (3,4,0), right becomes (0,0,-1) and
// look (1,0,0). Position is kept, and the result goes to the proposed matrix.
void QAlignTo(CharacterEntity* pMe, const Matrix& world, const Vector& direction)
{
    const Vector up = QAxis(world, 1);
    if (Math::MagnitudeSquared(direction) == 0.0f)
        return;
    Vector right;
    Math::CrossProduct(&right, up, direction);
    right.SetW(0.0f);
    // A direction parallel to up leaves no heading, so the character stays as it is.
    if (Math::MagnitudeSquared(right) == 0.0f)
        return;
    right = QNormalized(right);
    Vector look;
    Math::CrossProduct(&look, right, up);
    look.SetW(0.0f);
    Matrix result = world;
    result.SetRight(right);
    result.SetUp(up);
    result.SetLook(QNormalized(look));
    pMe->SetProposedWorldMatrix(&result);
}
} // namespace

void CharacterEntity::AlignToEntity(EntityHandle* pEntity)
{
    Entity* pOther = pEntity != nullptr ? pEntity->GetEntity() : nullptr;
    if (pOther == nullptr)
        return;
    // The direction is taken from the current world matrix, so turns already proposed in this step
    // are replaced, not added to.
    QAlignTo(this, *GetWorldMatrix(), QPosition(pOther) - QAxis(*GetWorldMatrix(), 3));
}

void CharacterEntity::AlignToEntityLook(EntityHandle* pEntity)
{
    Entity* pOther = pEntity != nullptr ? pEntity->GetEntity() : nullptr;
    if (pOther == nullptr)
        return;
    Vector direction = QAxis(*pOther->GetProposedWorldMatrix(), 2);
    // A look axis that points against this character's own is flipped, so the character lines up
    // along the same axis with a turn of at most 90 degrees instead of spinning round.
    if (Math::DotProduct(direction, QAxis(*GetWorldMatrix(), 2)) < 0.0f)
        direction = -direction;
    QAlignTo(this, *GetWorldMatrix(), direction);
}

Matrix CharacterEntity::GetBoneMatrix(const char* pBoneName, const char* pAnimTreeName)
{
    // Without a tree name the bone comes from the blended pose. With one it comes from that tree
    // alone, before it is mixed with the others.
    if (pAnimTreeName == nullptr)
        return GetBoneMatrixNoAnimtree(pBoneName);
    Matrix    result;
    result.SetIdentity();
    AnimTree* pTree = FindPlayingTree(pAnimTreeName);
    if (pTree == nullptr)
    {
        StatusPrintf(SU_Engine, SI_Warning, "No AnimTree found named '%s'\r\n", pAnimTreeName);
        // An unknown tree gives the plain identity, while an unknown bone further down gives the
        // character's world matrix. Callers that use the position see a point at the origin in the
        // first case.
        return result;
    }
    const int bone = pTree->GetBoneIndex(pBoneName);
    int       looped = 0;
    // A tick of zero seconds comes before the bone is read, so that the tree can be evaluated
    // without its time moving on.
    pTree->Tick(0.0f, &looped);
    Matrix local;
    local.SetIdentity();
    if (bone < 0)
        StatusPrintf(SU_Engine, SI_Info, "No bone found named '%s' in '%s'\r\n", pBoneName != nullptr ? pBoneName : "",
                     pAnimTreeName);
    else
        local = pTree->GetBoneModelSpace(bone);
    Math::Multiply(&result, local, *GetWorldMatrix());
    return result;
}

Matrix CharacterEntity::GetBoneMatrixNoAnimtree(const char* pBoneName)
{
    Matrix local;
    local.SetIdentity();
    int    found = 0;
    ModelAsset* pAsset = m_pModel != nullptr ? m_pModel->GetModelAsset() : nullptr;
    const hkaPose* pPose = m_pAnimTreeComposite != nullptr ? m_pAnimTreeComposite->GetCurrentPose() : nullptr;
    if (pAsset != nullptr && pBoneName != nullptr && pPose != nullptr)
    {
        const int bone = pAsset->GetRig().GetBoneIndex(pBoneName);
        // The index comes from the model's rig but is used on the pose's skeleton, which is a
        // separate object, so it is checked against that one's bone count.
        if (bone >= 0 && bone < (int)pPose->getSkeleton()->m_bones.size())
        {
            local = pPose->getBoneModelSpace(bone);
            found = 1;
        }
    }
    if (!found && pBoneName != nullptr)
    {
        const char* pKey = nullptr;
        AnimTree*   pTree = nullptr;
        // Restarts the playing table's enumeration, so this must not be called from within another
        // walk of that table. HasBone does the same.
        m_AnimTrees_Playing.EnumReset();
        while (!found && m_AnimTrees_Playing.EnumNext(&pKey, &pTree))
        {
            const int bone = pTree->GetBoneIndex(pBoneName);
            if (bone >= 0)
            {
                local = pTree->GetBoneModelSpace(bone);
                found = 1;
            }
        }
    }
    if (!found)
    {
        if (pPose != nullptr && !pPose->getSkeleton()->m_bones.empty())
            local = pPose->getBoneModelSpace(0);
        VX_ASSERT(FALSE, "Bone with name (%s) not found in Character (%s).", pBoneName != nullptr ? pBoneName : "", m_Name);
    }
    Matrix result;
    Math::Multiply(&result, local, *GetWorldMatrix());
    return result;
}

int CharacterEntity::HasBone(const char* pBoneName)
{
    // Searches the model's rig and then the playing trees. A bone known to a tree alone counts as
    // present only as long as that tree plays.
    if (pBoneName == nullptr)
        return 0;
    ModelAsset* pAsset = m_pModel != nullptr ? m_pModel->GetModelAsset() : nullptr;
    if (pAsset != nullptr && pAsset->GetRig().GetBoneIndex(pBoneName) >= 0)
        return 1;
    const char* pKey = nullptr;
    AnimTree*   pTree = nullptr;
    m_AnimTrees_Playing.EnumReset();
    while (m_AnimTrees_Playing.EnumNext(&pKey, &pTree))
        if (pTree->GetBoneIndex(pBoneName) >= 0)
            return 1;
    return 0;
}

// The name must exist both as a physics object and as a link to a model bone. GetModelBoneName
// relies on the second part.
int CharacterEntity::HasPhysicsBone(const char* pPhysicsBoneName)
{
    return m_pCombatCollision != nullptr && pPhysicsBoneName != nullptr &&
                   m_pCombatCollision->GetWorldObjectIndex(pPhysicsBoneName) >= 0 &&
                   m_pCombatCollision->GetMappedBoneIndex(pPhysicsBoneName) >= 0
               ? 1
               : 0;
}

const char* CharacterEntity::GetModelBoneName(const char* pPhysicsBoneName)
{
    if (!HasPhysicsBone(pPhysicsBoneName))
        return nullptr;
    ModelAsset* pAsset = m_pModel != nullptr ? m_pModel->GetModelAsset() : nullptr;
    if (pAsset == nullptr)
        return nullptr;
    const int bone = m_pCombatCollision->GetMappedBoneIndex(pPhysicsBoneName);
    // The mapped index comes from the combat collision and not from this rig, so it is checked
    // against the rig before a name is read with it.
    if (bone < 0 || bone >= (int)pAsset->GetRig().GetNumBones())
        return nullptr;
    return pAsset->GetRig().GetBoneName((int16_t)bone);
}

// Takes the point into the character's own space and looks at the sign of Z. A point exactly level
// with the character, at Z = 0, counts as behind.
int CharacterEntity::IsPointBehindMe(Vector& point)
{
    Matrix inverse;
    Math::Inverse(&inverse, *GetWorldMatrix());
    Vector p = point;
    p.SetW(1.0f);
    Vector local;
    Math::Transform(&local, p, inverse);
    return local.GetZ() <= 0.0f ? 1 : 0;
}

Vector CharacterEntity::GetDesiredIKPlacement(const Vector& worldPosition)
{
    SceneManager* pScene = Core::GetSceneManager();
    // Looks for ground along the character's up axis, first below the point and then from above
    // it. The point comes back unchanged if neither ray hits or there is no scene.
    Vector        position = worldPosition;
    position.SetW(0.0f);
    if (pScene == nullptr)
        return position;
    const Vector  up = QAxis(m_ProposedWorldMatrix, 1);
    Vector        hit, normal;
    EntityHandle* pHit = nullptr;
    if (pScene->CastRay(CollisionLayer_UserRaycast, position, -up, &hit, &normal, m_IKSetup.groundNodeRayLength, &pHit,
                        m_TraversableLayerString) < SceneManager::RAYCAST_MISS_DISTANCE)
    {
        hit.SetW(0.0f);
        // The pivot offset is added only for ground this character may walk on. On other surfaces
        // the bare hit point is returned.
        if (pHit != nullptr && IsEntityTraversable(pHit))
            return hit + up * m_IKSetup.yPivotOffset;
        return hit;
    }
    // Handles a point that has sunk into the ground. The ray starts 3 above and is 3 long, so it
    // ends at the point itself and finds a surface just over it.
    if (pScene->CastRay(CollisionLayer_UserRaycast, position + up * 3.0f, -up, &hit, &normal, 3.0f, nullptr,
                        m_TraversableLayerString) < SceneManager::RAYCAST_MISS_DISTANCE)
    {
        hit.SetW(0.0f);
        return hit + up * m_IKSetup.yPivotOffset;
    }
    return position;
}

Matrix CharacterEntity::GetDesiredIKPlacement(const Matrix& worldMatrix)
{
    // Places a whole matrix on the ground and tilts it to the surface. Unlike the version for a
    // point, it adds the pivot offset on whatever surface was hit.
    Matrix        result = worldMatrix;
    SceneManager* pScene = Core::GetSceneManager();
    if (pScene == nullptr)
        return result;
    const Vector up = QAxis(worldMatrix, 1);
    const Vector position = QAxis(worldMatrix, 3);
    Vector       hit, normal;
    Vector       placed = position;
    Vector       newUp = up;
    // The second ray is cast only if the first misses, so hit and normal belong to the one that
    // succeeded.
    if (pScene->CastRay(CollisionLayer_UserRaycast, position, -up, &hit, &normal, m_IKSetup.groundNodeRayLength, nullptr,
                        m_TraversableLayerString) < SceneManager::RAYCAST_MISS_DISTANCE ||
        pScene->CastRay(CollisionLayer_UserRaycast, position + up * 3.0f, -up, &hit, &normal, 3.0f, nullptr,
                        m_TraversableLayerString) < SceneManager::RAYCAST_MISS_DISTANCE)
    {
        hit.SetW(0.0f);
        placed = hit + up * m_IKSetup.yPivotOffset;
        newUp = QNormalized(normal);
    }
    // The old right axis guides the new basis, which keeps the heading while up follows the
    // surface. Right is then rebuilt from the new up and look, because the old one need not be at
    // a right angle to the new up.
    Vector look;
    Math::CrossProduct(&look, QAxis(worldMatrix, 0), newUp);
    look = QNormalized(look);
    Vector right;
    Math::CrossProduct(&right, newUp, look);
    result.SetRight(QNormalized(right));
    result.SetUp(newUp);
    result.SetLook(look);
    placed.SetW(0.0f);
    result.SetTranslation(placed);
    return result;
}

// ---- debug display ----

void CharacterEntity::RenderDebugInfo()
{
    // Each drawing has a switch of its own, and those that need the graphics object test it. The
    // collision drawings go through other renderers and can work without it.
    DebugGraphics* pGraphics = Core::GetDebugGraphics();
    Vector         center, half;
    const float    radius = GetBoundingBox(&center, &half);
    if (pGraphics != nullptr && QSetting("RenderCharacterMatrix"))
    {
        // The axes reach 8 units beyond the bounding box so that the body doesn't hide them. The
        // proposed matrix is drawn at half that length, which tells it from the current one where
        // they overlap.
        const Vector L = center + half + Vector(8.0f, 8.0f, 8.0f, 0.0f);
        pGraphics->RenderMatrix(GetWorldMatrix(), L.GetX(), L.GetY(), L.GetZ(), 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu);
        pGraphics->RenderMatrix(&m_ProposedWorldMatrix, L.GetX() * 0.5f, L.GetY() * 0.5f, L.GetZ() * 0.5f, 0xFFFF0000u,
                                0xFF00FF00u, 0xFF0000FFu);
    }
    // The name of a human-controlled character isn't drawn.
    if (pGraphics != nullptr && QSetting("RenderCharacterName") && m_pPlayer != nullptr &&
        m_pPlayer->GetPlayerType() != PlayerHuman)
    {
        Vector label;
        Math::Transform(&label, Vector(0.0f, 5.0f, 0.0f, 1.0f), *GetWorldMatrix());
        RegistryHandle* pScale = Registry::Instance()->GetHandle("Character", "RenderCharacterNameScale", 0);
        float           scale = 1.0f;
        if (pScale != nullptr)
            pScale->GetValue(&scale);
        // The label is given the camera's matrix if that entity can be found, and null otherwise.
        EntityHandle* pCamera = Core::GetSceneManager() != nullptr ? Core::GetSceneManager()->GetEntityFromLookup("MainCamera") : nullptr;
        Entity*       pCameraEntity = pCamera != nullptr ? pCamera->GetEntity() : nullptr;
        pGraphics->SetColor(0xFFFFFFFFu);
        pGraphics->RenderLabel(&label, m_Name, scale, pCameraEntity != nullptr ? pCameraEntity->GetWorldMatrix() : nullptr,
                               nullptr, nullptr);
    }
    if (pGraphics != nullptr && QSetting("RenderBoundingBox"))
    {
        pGraphics->SetColor(0xFFFFFFFFu);
        pGraphics->RenderBox(&center, &half, &m_ProposedWorldMatrix);
    }
    // The proxy is drawn only while its phantom is in a world and its collision layer is switched
    // on.
    if (m_Proxy.pProxy != nullptr && m_Proxy.pProxy->getShapePhantom()->getWorld() != nullptr &&
        CollisionRenderer::RenderLayerEnabled(CollisionLayer_CharacterProxy))
        RenderProxy(m_Proxy.pProxy, m_Proxy.pPhysicsComponent);
    if (m_pCombatCollision != nullptr)
        m_pCombatCollision->CustomRender();
    if (pGraphics != nullptr && QSetting("RenderNearbyEntities"))
    {
        const Vector position = QPosition(this);
        const Vector up(0.0f, 1.0f, 0.0f, 0.0f);
        // The two circles mark the radius at the feet and at the top of the bounding box, which is
        // its centre height plus its half height.
        const Vector top = position + Vector(0.0f, center.GetY() + half.GetY(), 0.0f, 0.0f);
        pGraphics->SetColor(0xFF00FFFFu);
        pGraphics->RenderCircle(&position, radius, &up, 32);
        pGraphics->RenderCircle(&top, radius, &up, 32);
        for (int i = 0; i < m_NearbyEntityList.GetSize(); ++i)
            pGraphics->RenderMarker(&m_NearbyEntityList[i].m_Position, 1.0f);
    }
    if (pGraphics != nullptr && QSetting("RenderEnemyInfo"))
    {
        if (Entity* pTarget = m_pTargetedEnemy != nullptr ? m_pTargetedEnemy->GetEntity() : nullptr)
        {
            const Vector at = QPosition(pTarget) + Vector(0.0f, 0.1f, 0.0f, 0.0f);
            const Vector up(0.0f, 1.0f, 0.0f, 0.0f);
            // The circle under the target changes colour while the attack window is open.
            pGraphics->SetColor(m_AttackWindowOpen ? 0xFFFF0000u : 0xFF00FFFFu);
            pGraphics->RenderCircle(&at, 3.0f, &up, 10);
        }
        const Matrix& world = *GetWorldMatrix();
        Vector        P = QPosition(this) + Vector(0.0f, 2.5f, 0.0f, 0.0f);
        Vector        look = QAxis(world, 2), up = QAxis(world, 1), right = QAxis(world, 0);
        // Repeats the geometry of UpdateEnemies so the drawing shows where it searches: half the
        // arc in radians, and inner and outer radius around an apex behind the character. Change
        // both together. It is drawn around the character itself, 2.5 higher, even if a search
        // position is set.
        const float   h = 0.5f * m_EnemySearchArc * 3.14159265f / 180.0f;
        const float   r1 = m_EnemySearchOffset, r2 = m_EnemySearchOffset + m_EnemySearchRange;
        Vector        A = P - look * r1;
        pGraphics->SetColor(0xFFFFFF00u);
        // The search volume is a cone, so its arcs are drawn twice, once around the up axis and
        // once around the right axis.
        pGraphics->RenderArc(&A, &up, &look, r2, -h, h, 32);
        pGraphics->RenderArc(&A, &up, &look, r1, -h, h, 32);
        pGraphics->RenderArc(&A, &right, &look, r2, -h, h, 32);
        pGraphics->RenderArc(&A, &right, &look, r1, -h, h, 32);
        for (float angle : {h, -h})
        {
            // The sine gives the sideways part and the cosine the forward part of an edge. With
            // half the arc at 45 degrees and an outer radius of 350, the edge ends about 247 to
            // the side and 247 ahead of the apex.
            const float  s = Math::Sin(angle), c = Math::Cos(angle);
            const Vector a1 = A + right * (r1 * s) + look * (r1 * c), a2 = A + right * (r2 * s) + look * (r2 * c);
            const Vector b1 = A + up * (r1 * s) + look * (r1 * c), b2 = A + up * (r2 * s) + look * (r2 * c);
            pGraphics->RenderVector(&a1, &a2);
            pGraphics->RenderVector(&b1, &b2);
            // The circles around the look axis close the cone at both radii. They are the same for
            // both angles, so they are drawn on the first pass.
            if (angle == h)
            {
                const Vector c1 = A + look * (r1 * c), c2 = A + look * (r2 * c);
                pGraphics->RenderCircle(&c1, r1 * s, &look, 32);
                pGraphics->RenderCircle(&c2, r2 * s, &look, 32);
            }
        }
        // A copy is raised by 5, so that the axes stand clear of the character and the real matrix
        // isn't changed.
        Matrix raised = world;
        raised.SetTranslation(QAxis(world, 3) + Vector(0.0f, 5.0f, 0.0f, 0.0f));
        pGraphics->RenderMatrix(&raised, 1.0f);
    }
    if (QSetting("RenderTraversableRays") && m_HandleNontraversable == 1 && m_Proxy.pBoxPhantom != nullptr)
        CollisionRenderer::RenderShapePhantom(m_Proxy.pBoxPhantom, 0xFFFFFFFFu);
}
