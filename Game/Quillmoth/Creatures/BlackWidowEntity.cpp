/*
 * Gives the black widow three web traps of her own, made once and then laid and reset again and
 * again instead of being created on demand. PostInitialize builds them disabled, OnLayWebTrap puts
 * the first idle one under her body and remembers its index, and OnKillCurrentWebTrap resets the
 * web that index names. UnInitialize takes them out of the scene and deletes them. An index of -1
 * means that there is no current web.
 */
#include "Quillmoth/Creatures/CreatureEntities.h"

#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Core/Debug.h"
#include "Engine/Memory/MemoryManager.h"
#include "Quillmoth/Level/LevelPickups.h"

namespace
{
BlackWidowEntity* WidowOf(EntityHandle* pHandle)
{
    return pHandle != nullptr ? ENTITY_FROM_HANDLE(pHandle, BlackWidowEntity) : nullptr;
}
} // namespace

BlackWidowEntity::BlackWidowEntity() : m_WebsDeployed(0), m_CurrentWebIndex(-1)
{
    m_Webs[0] = m_Webs[1] = m_Webs[2] = nullptr;
}

void BlackWidowEntity::Initialize(const EntityDesc* pEntityDesc)
{
    CharacterEntity::Initialize(pEntityDesc);
    ToggleWallTraversable(1);
    ToggleCeilingTraversable(1);
    // The slots stay empty until PostInitialize, which fills only those that are null.
    m_Webs[0] = m_Webs[1] = m_Webs[2] = nullptr;
    m_CurrentWebIndex = -1;
    m_RootBoneUpIsX = 1;
}

void BlackWidowEntity::PostInitialize(const EntityDesc* pEntityDesc)
{
    CharacterEntity::PostInitialize(pEntityDesc);
    for (int i = 0; i < 3; ++i)
    {
        // A filled slot is kept, so a repeated call neither leaks a web nor replaces one.
        if (m_Webs[i] != nullptr)
            continue;
        // The widow's own webs: built from their built-in description, stored disabled in the scene.
        WidowWebSpotEntityDesc desc;
        desc.Populate();
        VXSetMemoryInfo(__FILE__, __LINE__);
        WidowWebSpotEntity* pWeb = new WidowWebSpotEntity;
        pWeb->Initialize(&desc);
        pWeb->PostInitialize(&desc);
        m_Webs[i] = pWeb;
        // The inner call registers the web with the scene asset and yields the handle that the
        // scene manager needs, so the two cannot be swapped.
        SceneManager::Instance()->AddEntity(SceneAsset::AddEntity(pWeb));
        pWeb->Enable(0);
    }
}

void BlackWidowEntity::UnInitialize()
{
    // Stopped while the webs still exist, so that nothing the state machine runs can meet a
    // deleted one.
    StopStateMachine();
    for (int i = 0; i < 3; ++i)
    {
        WidowWebSpotEntity* pWeb = m_Webs[i];
        if (pWeb == nullptr)
            continue;
        // The handle is looked up by ID in the scene asset, so the scene manager has to let go of
        // the web before SceneAsset::RemoveEntity. The widow owns the web and deletes it last.
        if (EntityHandle* pHandle = SceneAsset::GetEntityHandle(pWeb->GetEntityID()))
            SceneManager::Instance()->RemoveEntity(pHandle);
        pWeb->UnInitialize();
        SceneAsset::RemoveEntity(pWeb);
        delete pWeb;
        m_Webs[i] = nullptr;
    }
    CharacterEntity::UnInitialize();
}

int BlackWidowEntity::IsWebActive(int index)
{
    // An index out of range or an empty slot reads as inactive, so -1 can be passed straight in.
    return index >= 0 && index < 3 && m_Webs[index] != nullptr && m_Webs[index]->IsActive() ? 1 : 0;
}

void BlackWidowEntity::GetWebPosition(int index, Vector* pOut)
{
    // For a bad index or an empty slot *pOut is left as it was; the caller should set it
    // beforehand.
    if (index >= 0 && index < 3 && m_Webs[index] != nullptr)
        m_Webs[index]->GetPosition(pOut);
}

void BlackWidowEntity::OnLayWebTrap(EntityHandle* pHandle)
{
    BlackWidowEntity* p = WidowOf(pHandle);
    if (p == nullptr)
        return;
    // Also serves as the failure mark for the test after the loop. A failed attempt therefore
    // forgets the earlier web, and a kill event that follows it does nothing.
    p->m_CurrentWebIndex = -1;
    if (WidowWebSpotEntity::CanLay())
    {
        for (int i = 0; i < 3; ++i)
        {
            // Takes the lowest idle slot: with web 0 standing and web 1 idle, web 1 is laid and
            // the loop ends.
            if (p->m_Webs[i] == nullptr || p->m_Webs[i]->IsActive())
                continue;
            p->m_CurrentWebIndex = i;
            // A widow whose model lacks the body bone lays at its own place, where the bone query
            // would fall back to after stopping the game on an assert each time.
            p->m_Webs[i]->Lay(p->HasBone("WID_Body") ? p->GetBoneMatrix("WID_Body", nullptr) : *p->GetWorldMatrix());
            Vector at;
            p->m_Webs[i]->GetPosition(&at);
            StatusPrintf(SU_Engine, SI_Info, "BlackWidowEntity %s: lays web trap %d at %.0f %.0f %.0f, %d standing\n",
                         p->GetName(), i, at.GetX(), at.GetY(), at.GetZ(), WidowWebSpotEntity::GetWebsDeployed());
            break;
        }
    }
    // Still -1 when CanLay refused or when no slot held an idle web; both cases are reported by
    // the same event.
    if (p->m_CurrentWebIndex >= 0)
        return;
    StatusPrintf(SU_Engine, SI_Info, "BlackWidowEntity %s: LayWebTrapFailed\n", p->GetName());
    if (p->GetChannel() != nullptr)
        p->GetChannel()->Send("LayWebTrapFailed", pHandle);
}

void BlackWidowEntity::OnKillCurrentWebTrap(EntityHandle* pHandle)
{
    BlackWidowEntity* p = WidowOf(pHandle);
    if (p == nullptr || p->m_CurrentWebIndex < 0 || p->m_Webs[p->m_CurrentWebIndex] == nullptr)
        return;
    p->m_Webs[p->m_CurrentWebIndex]->Reset();
}
