/*
 * Drives one other entity from a keyframe animation tree. PostInitialize resolves the controlled
 * entity's handle, sets up the tree and records the entity's starting matrix, then either
 * activates the controller or disables it. Tick advances the tree and sends each track's value to
 * the controlled entity under the track's name. OnActivate restarts from the recorded matrix, so
 * that matrix has to be taken before activation. A handler on the database channel enables the
 * controller again after a matching asset reload, and UnInitialize removes it.
 */
#include "Engine/Entities/ControllerEntity.h"

#include "Engine/Animation/AnimAsset.h"
#include "Engine/Animation/AnimKeyframe.h"
#include "Engine/Animation/IBlendedAnim.h"
#include "Engine/Animation/KeyframeBlendedAnim.h"
#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Data/AssetHandle.h"
#include "Engine/Data/Database.h"
#include "Engine/Data/IXMLReader.h"
#include "Engine/Data/ObjectUtil.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Math/VXMath.h"

DEFINE_ENTITY_TYPE(ControllerEntity, "ControllerEntity", Entity, "VX.Data.Level.ControllerEntityData")

int ControllerEntityDesc::Populate(IXMLReader* pIXMLReader)
{
    if (!EntityDesc::Populate(pIXMLReader))
        return 0;
    void* hRemembered = pIXMLReader->GetCurrentTag();
    void* hOwn = ObjectUtil::GetBaseTag(pIXMLReader, ControllerEntity::Type.Name);
    // An element without this part is still accepted: the description keeps no controlled entity,
    // no tree and not started, which PostInitialize turns into a disabled controller.
    if (hOwn != nullptr)
    {
        pIXMLReader->SetCurrentTag(hOwn);
        ObjectUtil::GetEntityID(pIXMLReader, "ControlledNode", &m_EntityId);
        m_Started = ObjectUtil::GetBOOL(pIXMLReader, "StartedByDefault", 0);
        m_pAnimTreeHandle = ObjectUtil::GetAssetHandle(pIXMLReader, "AnimTreeAsset", 1);
    }
    pIXMLReader->SetCurrentTag(hRemembered);
    return 1;
}

ControllerEntity::ControllerEntity()
    : m_InitialEntityMatrix(Math::IdentityMatrix), m_pAnimTreeHandle(nullptr),
      m_pEntityHandle(nullptr), m_Listening(0)
{
}

ControllerEntity::~ControllerEntity()
{
    // A tree whose asset never loaded still holds its handle.
    if (m_AnimTree.GetAnimTreeHandle() != nullptr)
        m_AnimTree.Uninitialize();
}

EntityDesc* ControllerEntity::GetLoadingDesc()
{
    VXSetMemoryInfo(__FILE__, __LINE__);
    return new ControllerEntityDesc;
}

void ControllerEntity::PostInitialize(const EntityDesc* pEntityDesc)
{
    Entity::PostInitialize(pEntityDesc);
    SetCanTick(1);
    // Stands in when the description is null or of another class, so the code below needs no null
    // checks on it.
    const ControllerEntityDesc  defaults;
    const ControllerEntityDesc* pDesc = dynamic_cast<const ControllerEntityDesc*>(pEntityDesc);
    if (pDesc == nullptr)
        pDesc = &defaults;
    // The handle is kept, not the entity: OnActivate and Tick ask it for the entity each time, so
    // they cope with one that is not loaded.
    m_pEntityHandle = pDesc->m_EntityId.IsEmpty() ? nullptr : SceneManager::Instance()->GetEntity(pDesc->m_EntityId);
    m_pAnimTreeHandle = pDesc->m_pAnimTreeHandle;
    // Drops any tree set up earlier before the member is initialized again. With no tree asset it
    // stays uninitialized, and Tick then does nothing.
    m_AnimTree.Uninitialize();
    if (m_pAnimTreeHandle != nullptr)
    {
        AnimTree::InitializeDesc treeDesc = {};
        treeDesc.pAnimTreeHandle = m_pAnimTreeHandle;
        treeDesc.pEntityHandle = m_pEntityHandle;
        m_AnimTree.Initialize(&treeDesc);
    }
    Entity* pControlled = m_pEntityHandle != nullptr ? m_pEntityHandle->GetEntity() : nullptr;
    // Must come before OnActivate below, which writes this matrix back to the controlled entity.
    if (pControlled != nullptr)
        pControlled->GetWorldMatrix(&m_InitialEntityMatrix);
    EntityHandle* pMe = SceneAsset::GetEntityHandle(m_EntityID);
    // Starting needs all three: a loaded controlled entity, the start flag and a tree asset.
    // Otherwise Enable(0) is needed, because Entity::Initialize leaves every entity enabled.
    if (pControlled != nullptr && pDesc->m_Started && pDesc->m_pAnimTreeHandle != nullptr)
        OnActivate(pMe);
    else
        Enable(0);

    Database* pDatabase = Core::GetDatabase();
    if (pDatabase != nullptr && pDatabase->GetChannel() != nullptr)
    {
        pDatabase->GetChannel()->AddHandler("PostAssetReloaded", this, &ControllerEntity::OnPostAssetReloaded);
        // Records that the handler was really added, so UnInitialize does not try to remove one
        // that never was.
        m_Listening = 1;
    }
}

void ControllerEntity::OnActivate(EntityHandle*)
{
    Entity* pControlled = m_pEntityHandle != nullptr ? m_pEntityHandle->GetEntity() : nullptr;
    // Transform tracks are applied on top of the proposed matrix, so a restart has to put it back
    // first. If the entity began at x = 10 and the animation carried it to 15, it is proposed at
    // 10 again; without this the second run would begin from 15.
    if (pControlled != nullptr)
        pControlled->SetProposedWorldMatrix(&m_InitialEntityMatrix);
    if (m_AnimTree.IsInitialized())
        m_AnimTree.ResetAnimations();
    Enable(1);
}

void ControllerEntity::OnPostAssetReloaded(AssetHandle* pAssetHandle)
{
    if (pAssetHandle == nullptr)
        return;
    // The tree asset is matched by handle, but an animation asset by type alone, so reloading any
    // animation of that type enables this controller. The tree is not reset here.
    if (pAssetHandle == m_pAnimTreeHandle || pAssetHandle->GetType() == AnimAsset::Type.Id)
        Enable(1);
}

void ControllerEntity::UnInitialize()
{
    Database* pDatabase = Core::GetDatabase();
    // The database and its channel are tested again because either may be gone by now.
    if (m_Listening && pDatabase != nullptr && pDatabase->GetChannel() != nullptr)
        pDatabase->GetChannel()->RemoveHandler("PostAssetReloaded", this, &ControllerEntity::OnPostAssetReloaded);
    m_Listening = 0;
    m_AnimTree.Uninitialize();
    Entity::UnInitialize();
}

void ControllerEntity::Tick(float deltaSeconds)
{
    Entity* pControlled = m_pEntityHandle != nullptr ? m_pEntityHandle->GetEntity() : nullptr;
    // Returns before the tree advances, so the animation does not run on while the controlled
    // entity is absent.
    if (!m_AnimTree.IsInitialized() || pControlled == nullptr)
        return;
    int looped = 0;
    m_AnimTree.Tick(deltaSeconds, &looped);
    AnimTreeNodes::IBlendedAnim* pBlendedAnim = m_AnimTree.GetBlendedAnim();
    // The type test is what makes the static cast below valid; a missing result or another kind of
    // blend ends the tick with nothing sent.
    if (pBlendedAnim == nullptr || pBlendedAnim->GetType() != AnimTreeNodes::IBlendedAnim::Keyframe)
    {
        VX_ASSERT(pBlendedAnim != nullptr && pBlendedAnim->GetType() == AnimTreeNodes::IBlendedAnim::Keyframe,
                  "ConrollerEntity is being called on a node which is not a keyframe Animation");
        return;
    }
    KeyframeBlendedAnim* pKeyframes = static_cast<KeyframeBlendedAnim*>(pBlendedAnim);
    // The same index selects the track and its blended value, so a null track is skipped without
    // shifting the others.
    for (int i = 0; i < pKeyframes->GetNumControllers(); ++i)
    {
        const AnimKeyframe::Controller* pTrack = pKeyframes->GetController(i);
        if (pTrack == nullptr)
            continue;
        const char* pName = pTrack->GetName();
        switch ((int)pTrack->GetType())
        {
        case AnimKeyframe::Float:
        {
            float value = 0.0f;
            pKeyframes->GetValueFloat(i, &value);
            pControlled->SetDeltaValueFloat(pName, value);
            break;
        }
        case AnimKeyframe::Vector:
        {
            ::Vector value;
            pKeyframes->GetValueVector(i, &value);
            pControlled->SetDeltaValueVector(pName, &value);
            break;
        }
        // Colors travel in a Vector too, but through their own getter and setter, so the entity
        // can tell them from plain vectors.
        case AnimKeyframe::Color:
        {
            ::Vector value;
            pKeyframes->GetValueColor(i, &value);
            pControlled->SetDeltaValueColor(pName, &value);
            break;
        }
        // The base entity multiplies this matrix into its proposed world matrix when the track is
        // named "Transform" and ignores other names.
        case AnimKeyframe::Transform:
        {
            Matrix value;
            pKeyframes->GetValueMatrix(i, &value);
            pControlled->SetDeltaValueMatrix(pName, &value);
            break;
        }
        // The break leaves only the switch, so the remaining tracks are still sent after an
        // unknown type.
        default:
            VX_ASSERT(FALSE, "Unrecognized keyframe value: %d", (int)pTrack->GetType());
            break;
        }
    }
}
