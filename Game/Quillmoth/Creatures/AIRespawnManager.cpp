/*
 * Keeps a list of characters waiting to come back, each with the seconds it has left. The "Die"
 * and "Evade" events of the character channel put entries in, Tick counts them down, and an entry
 * that is due leaves the list as a "Respawn" event on the character's own channel. A character
 * that is uninitialized while waiting is taken out through a listener, so Initialize has to run
 * before events can be queued and Uninitialize undoes both hookups. Entries hold entity IDs rather
 * than pointers, and Tick looks the character up again when its time comes.
 */
#include "Quillmoth/Creatures/AIRespawnManager.h"

#include "Engine/Cameras/CameraBehaviorEntity.h"
#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Input/Player.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Events/EventSystem.h"
#include "Engine/Physics/CharacterEntity.h"

namespace
{
// Gives null for a null handle, for a handle whose entity is gone and for an entity that is no
// character, so callers need just one test before they use the result.
CharacterEntity* RespawnCharacterOf(EntityHandle* pHandle)
{
    Entity* pEntity = pHandle != nullptr ? pHandle->GetEntity() : nullptr;
    return pEntity != nullptr && pEntity->IsTypeOf(CharacterEntity::Type.Id) ? static_cast<CharacterEntity*>(pEntity)
                                                                               : nullptr;
}
} // namespace

AIRespawnManager* AIRespawnManager::Instance()
{
    // The manager is built on the first call, so the scope has to be open before the static below
    // is reached.
    ResidentScope scope;
    static AIRespawnManager s_Instance;
    return &s_Instance;
}

AIRespawnManager::AIRespawnManager() : m_RespawnList(200, 200, 0x7FFFFFFF), m_HandlersAdded(0) {}

void AIRespawnManager::Initialize()
{
    AllocationScope       scope(EventSystem::GetEngineHeap());
    EventSystem::Channel* pChannel = TEntityTypeChannel<CharacterEntityChannel>::Instance()->GetChannel();
    // The flag keeps a second Initialize from adding the handlers again, which would handle each
    // event twice. It stays 0 when there is no channel, so a later call can still add them.
    if (pChannel != nullptr && !m_HandlersAdded)
    {
        pChannel->AddHandler("Die", &AIRespawnManager::OnDie);
        pChannel->AddHandler("Evade", &AIRespawnManager::OnEvade);
        m_HandlersAdded = 1;
    }
    CharacterEntity::SetUninitializeListener(&AIRespawnManager::OnCharacterUninitialized);
}

void AIRespawnManager::Uninitialize()
{
    AllocationScope       scope(EventSystem::GetEngineHeap());
    EventSystem::Channel* pChannel = TEntityTypeChannel<CharacterEntityChannel>::Instance()->GetChannel();
    if (pChannel != nullptr && m_HandlersAdded)
    {
        pChannel->RemoveHandler("Die", &AIRespawnManager::OnDie);
        pChannel->RemoveHandler("Evade", &AIRespawnManager::OnEvade);
        m_HandlersAdded = 0;
    }
    CharacterEntity::SetUninitializeListener(nullptr);
    // Whatever is still waiting is dropped without a "Respawn" event.
    m_RespawnList.Clear();
}

// A linear search that gives the first match. On a miss index becomes -1, so it must not be used
// unless the result is 1.
int AIRespawnManager::CheckRespawnList(EntityID id, int& index)
{
    for (int i = 0; i < m_RespawnList.GetSize(); ++i)
        if (m_RespawnList[i].id == id)
        {
            index = i;
            return 1;
        }
    index = -1;
    return 0;
}

int AIRespawnManager::CheckRespawnList(EntityID id)
{
    int index = -1;
    return CheckRespawnList(id, index);
}

int AIRespawnManager::IsQueued(EntityID& id)
{
    return CheckRespawnList(id);
}

void AIRespawnManager::RemoveCharacterNotification(EntityID& id)
{
    AllocationScope scope(EventSystem::GetEngineHeap());
    int             index = -1;
    if (CheckRespawnList(id, index))
        m_RespawnList.RemoveSorted(index);
}

void AIRespawnManager::OnCharacterUninitialized(const EntityID& id)
{
    // The listener is given a const ID while RemoveCharacterNotification takes a plain reference,
    // hence the copy.
    EntityID copy = id;
    Instance()->RemoveCharacterNotification(copy);
}

void AIRespawnManager::OnDie(EntityHandle* pHandle, float delay)
{
    AllocationScope  scope(EventSystem::GetEngineHeap());
    CharacterEntity* p = RespawnCharacterOf(pHandle);
    AIRespawnManager* pManager = Instance();
    // Written as !(delay > 0) so that zero, negative and NaN delays are all turned away. A
    // character already waiting keeps its first entry and the time left on it; a second "Die" does
    // not restart the count.
    if (p == nullptr || !p->GetRespawnEnable() || !(delay > 0.0f) || pManager->CheckRespawnList(pHandle->GetEntityID()))
        return;
    pManager->m_RespawnList.Add(Respawn{delay, pHandle->GetEntityID()});
    StatusPrintf(SU_Engine, SI_Info, "Respawn: %s queued, back in %.1f s\n", p->GetName(), delay);
}

void AIRespawnManager::OnEvade(EntityHandle* pHandle, float delay)
{
    AllocationScope scope(EventSystem::GetEngineHeap());
    if (pHandle == nullptr || !(delay > 0.0f))
        return;
    // The type of the entity is not looked at here; Tick drops the entry when it comes due if its
    // handle does not lead to a character.
    Instance()->m_RespawnList.Add(Respawn{delay, pHandle->GetEntityID()});
}

void AIRespawnManager::Tick(float deltaSeconds)
{
    AllocationScope scope(EventSystem::GetEngineHeap());
    SceneManager*   pScene = SceneManager::Instance();
    // The index moves on only when an entry stays. After a removal the next entry has slid into
    // place i, and stepping on would skip it for this tick.
    for (int i = 0; i < m_RespawnList.GetSize();)
    {
        Respawn& entry = m_RespawnList[i];
        // With a delay of 2.0 and ticks of 0.5 the fourth tick brings the time to 0, which counts
        // as due. An entry that is due but has to wait stays in the list at or below zero, so the
        // view test is repeated on each later tick.
        entry.time -= deltaSeconds;
        if (entry.time > 0.0f)
        {
            ++i;
            continue;
        }
        EntityHandle* pHandle = SceneAsset::FindEntityHandle(entry.id);
        CharacterEntity* p = RespawnCharacterOf(pHandle);
        // A character that is gone has nothing to come back to.
        if (p == nullptr)
        {
            m_RespawnList.RemoveSorted(i);
            continue;
        }
        // A human's character does not wait for the camera to turn away.
        const int human = p->GetPlayer() != nullptr && p->GetPlayer()->GetTruePlayerType() == PlayerHuman;
        EntityHandle* pCameraHandle = pScene != nullptr ? pScene->GetEntityFromLookup("MainCamera") : nullptr;
        Entity*       pCamera = pCameraHandle != nullptr ? pCameraHandle->GetEntity() : nullptr;
        float         d = 0.0f;
        Matrix view;
        view.SetIdentity();
        // A camera behavior hands out its matrix through a call of its own, other entities through
        // the pointer version. A camera that offers neither is treated below as no camera at all.
        if (pCamera != nullptr && pCamera->IsTypeOf(CameraBehaviorEntity::Type.Id))
            static_cast<CameraBehaviorEntity*>(pCamera)->GetWorldMatrix(&view);
        else if (pCamera != nullptr && pCamera->GetWorldMatrix() != nullptr)
            view = *pCamera->GetWorldMatrix();
        else
            pCamera = nullptr;
        if (pCamera != nullptr)
        {
            const Matrix* pView = &view;
            Vector        look, eye, at, toCharacter;
            pView->GetLook(&look);
            pView->GetTranslation(&eye);
            p->GetWorldMatrix()->GetTranslation(&at);
            Math::Subtract(&toCharacter, at, eye);
            // Clearing W on both vectors leaves a pure direction product, with no share from the
            // fourth component.
            toCharacter.SetW(0.0f);
            look.SetW(0.0f);
            // The sign tells the side. Looking along +Z from the origin, a character at Z -5 gives
            // -5 and may return, one at Z 5 gives 5 and waits. One exactly to the side gives 0 and
            // waits too.
            d = Math::DotProduct(look, toCharacter);
        }
        // Without a main camera nobody sees the spot, but nobody can say it is unseen either: wait.
        if ((pCamera != nullptr && d < 0.0f) || human)
        {
            // The entry goes before the event is sent, so a handler that asks IsQueued no longer
            // finds this entry. The reference to it must not be used from here on.
            m_RespawnList.RemoveSorted(i);
            StatusPrintf(SU_Engine, SI_Info, "Respawn: %s respawns %s\n", p->GetName(),
                         human ? "for its human player" : "behind the camera");
            if (p->GetChannel() != nullptr)
                p->GetChannel()->Send("Respawn");
            continue;
        }
        ++i;
    }
}
