/*
 * Raises dust under the player's feet, both when a step event arrives and when a fall ends. Start
 * looks up the player and the effect and adds a handler to the player's channel; from then on
 * events bring the steps, while Tick compares the falling state with that of the previous tick to
 * catch landings. Both paths end in the same puff function and share one file-wide state, which
 * Stop clears after taking the handler off.
 */
#include "Quillmoth/QMFootDust.h"

#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Data/AssetHandle.h"
#include "Engine/Data/Database.h"
#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Events/EventSystem.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Physics/CharacterEntity.h"
#include "Engine/Render/Effects/Effect.h"
#include "Engine/Render/Effects/EffectAsset.h"
#include "Engine/Render/Effects/EffectsManager.h"

#include <string.h>

namespace
{
const char  kFootDustPlayer[] = "Player1";
const char  kFootDustAsset[] = "FootDust";
const char  kFootDustLeft[] = "HindLeg_L_04";
const char  kFootDustRight[] = "HindLeg_R_04";
// Below this speed (cm/s) a foot set down in place raises nothing.
const float kFootDustMinSpeed = 20.0f;

struct FootDustState
{
    EntityHandle* pPlayer = nullptr;
    AssetHandle*  pDust = nullptr;
    int           wasFalling = 0;
    // Set only once the handler has been added, so Stop takes it off only if Start got that far.
    int           listening = 0;
};
FootDustState s_FootDust;

// Resolves the handle anew on each call instead of keeping an entity pointer, since the entity
// behind it may have been unloaded. The type check is what makes the cast valid; callers must
// expect null.
CharacterEntity* FootDustCharacter()
{
    EntityHandle* pHandle = s_FootDust.pPlayer;
    if (pHandle == nullptr || !EntityHandle::IsEntityLoaded(pHandle, __FILE__, __LINE__))
        return nullptr;
    Entity* pEntity = pHandle->GetEntity();
    return pEntity != nullptr && pEntity->IsTypeOf(CharacterEntity::Type.Id) ? static_cast<CharacterEntity*>(pEntity)
                                                                            : nullptr;
}

// The dust takes the foot's position once and stays where it rose; it does not follow the foot.
void FootDustPuff(CharacterEntity* pCharacter, const char* pBone, const char* pWhy)
{
    Effects::EffectsManager* pEffects = Core::GetEffectsManager();
    if (pEffects == nullptr || s_FootDust.pDust == nullptr || !s_FootDust.pDust->IsAssetLoaded())
        return;
    const unsigned int id = pEffects->Play(s_FootDust.pDust, s_FootDust.pPlayer, pBone, 1, 0, 0);
    if (id == Effects::EffectsManager::INVALID_HANDLE)
        return;
    // The puff is already playing; this search by id only finds its matrix for the log line, and
    // logs nothing if the effect is not in the list.
    for (int i = 0; i < pEffects->GetNumEffects(); ++i)
    {
        Effects::Effect* pEffect = pEffects->GetEffect(i);
        if (pEffect == nullptr || pEffect->GetEffectID() != id)
            continue;
        Vector at, stand;
        pEffect->GetDescription().m_Matrix.GetTranslation(&at);
        pCharacter->GetWorldMatrix()->GetTranslation(&stand);
        StatusPrintf(SU_Engine, SI_Info, "FootDust: %s %s at %.0f %.0f %.0f, hero at %.0f %.0f %.0f\n", pWhy, pBone,
                     at.GetX(), at.GetY(), at.GetZ(), stand.GetX(), stand.GetY(), stand.GetZ());
        break;
    }
}

void OnFootDustTreeEvent(EntityHandle* pMe, const char* pEvent)
{
    if (pMe != s_FootDust.pPlayer || pEvent == nullptr)
        return;
    // The match is exact, and any other tree event leaves the bone null and ends at the check
    // below.
    const char* pBone = strcmp(pEvent, "FootDown_L") == 0   ? kFootDustLeft
                        : strcmp(pEvent, "FootDown_R") == 0 ? kFootDustRight
                                                            : nullptr;
    CharacterEntity* pCharacter = FootDustCharacter();
    // Steps in mid-air are dropped here; the touchdown itself is left to Tick.
    if (pBone == nullptr || pCharacter == nullptr || pCharacter->IsFalling())
        return;
    Vector velocity;
    pCharacter->GetLinearVelocity(&velocity);
    // Squared speed is compared with the squared limit, 20 * 20 = 400, which saves a root. A
    // velocity of (12, 0, 16) gives exactly 400 and raises dust, (10, 0, 10) gives 200 and does
    // not. Vertical motion counts too.
    const float speedSquared =
        velocity.GetX() * velocity.GetX() + velocity.GetY() * velocity.GetY() + velocity.GetZ() * velocity.GetZ();
    if (speedSquared < kFootDustMinSpeed * kFootDustMinSpeed)
        return;
    FootDustPuff(pCharacter, pBone, "step");
}
} // namespace

void QMFootDust::Start()
{
    s_FootDust = FootDustState();
    s_FootDust.pPlayer = SceneManager::Instance()->GetEntityFromLookup(kFootDustPlayer);
    Database* pDatabase = Core::GetDatabase();
    if (pDatabase != nullptr)
        s_FootDust.pDust = pDatabase->GetAssetHandle(kFootDustAsset, Effects::EffectAsset::Type.Id, 0);
    CharacterEntity* pCharacter = FootDustCharacter();
    if (pCharacter == nullptr || s_FootDust.pDust == nullptr || pCharacter->GetChannel() == nullptr)
    {
        StatusPrintf(SU_Engine, SI_Warning, "FootDust: no player character or no dust effect; the feet raise none.\n");
        return;
    }
    pCharacter->GetChannel()->AddHandler("AnimTreeEvent", &OnFootDustTreeEvent);
    s_FootDust.listening = 1;
    // Starting from the present state keeps a player who already stands from getting a landing
    // puff on the first tick.
    s_FootDust.wasFalling = pCharacter->IsFalling();
}

void QMFootDust::Tick(float)
{
    CharacterEntity* pCharacter = FootDustCharacter();
    if (pCharacter == nullptr)
        return;
    const int falling = pCharacter->IsFalling() ? 1 : 0;
    // Only the change from falling to not falling counts: over ticks reading 0, 1, 1, 0 the puffs
    // come on the fourth alone. No speed limit applies, so a straight drop raises dust under both
    // feet.
    if (s_FootDust.wasFalling && !falling)
    {
        FootDustPuff(pCharacter, kFootDustLeft, "landing");
        FootDustPuff(pCharacter, kFootDustRight, "landing");
    }
    s_FootDust.wasFalling = falling;
}

void QMFootDust::Stop()
{
    CharacterEntity* pCharacter = FootDustCharacter();
    // Removal names the same event and function as the add in Start. If the player is already gone
    // this is skipped, and the state is still cleared.
    if (s_FootDust.listening && pCharacter != nullptr && pCharacter->GetChannel() != nullptr)
        pCharacter->GetChannel()->RemoveHandler("AnimTreeEvent", &OnFootDustTreeEvent);
    s_FootDust = FootDustState();
}
