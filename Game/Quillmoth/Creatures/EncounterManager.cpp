/*
 * Keeps the list of creatures fighting the player and shares out what they compete for: four
 * positions around the player and one attack token. Joins, leaves, attacks and health changes
 * arrive as events, whose static handlers forward to the singleton, while positions and the token
 * are requested by direct calls. Each join or leave re-sorts the list and sends the summed weight
 * to the game root. The constructor registers the channel and its events, Initialize attaches the
 * handlers and resets the fight, and Tick advances the timer that the token depends on.
 */
#include "Quillmoth/Creatures/EncounterManager.h"

#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Data/Registry.h"
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Data/RegistryBool.h"
#include "Engine/DevTools/DebugGraphics.h"
#include "Engine/DevTools/DebugOverlay.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/GameEntity.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Physics/CharacterEntity.h"
#include "Quillmoth/Creatures/CreatureBindings.h"
#include "Quillmoth/Creatures/CreatureEntities.h"

#include <float.h>
#include <stdio.h>
#include <string.h>

namespace
{
const char kEncounterPage[] = "Encounter Manager";

// A handle can outlive its entity, so null here means either no handle or a handle that no longer
// resolves. Callers have to cope with both.
Entity* EncounterEntityOf(EntityHandle* pHandle)
{
    return pHandle != nullptr ? pHandle->GetEntity() : nullptr;
}

const char* EncounterNameOf(EntityHandle* pHandle)
{
    Entity* pEntity = EncounterEntityOf(pHandle);
    return pEntity != nullptr ? pEntity->GetName() : "?";
}

// The game root hears how heavy the fight is; a root that does not declare the event hears nothing.
void SendEncounteredChange(int weightSum)
{
    // The event goes out on the root's own channel, not the manager's, and the lookup comes first
    // so that nothing is sent for an undeclared event.
    GameEntity* pRoot = GameEntity::Instance();
    EventSystem::Channel* pChannel = pRoot != nullptr ? pRoot->GetChannel() : nullptr;
    if (pChannel != nullptr && pChannel->FindEventInHeirarchy("NPCEncounteredChange") != nullptr)
        pChannel->Send("NPCEncounteredChange", pRoot->GetHandle(), weightSum);
}
} // namespace

// FLT_MAX in m_Health marks a creature whose health has not been reported yet; the debug page
// prints a blank for it.
EncounterManager::EncounterData::EncounterData()
    : m_pEntityHandle(nullptr), m_pPositionSlot(nullptr), m_CombatCameraValue(1), m_Health(FLT_MAX)
{
    m_Attack[0] = '\0';
}

// The weight is read once, when the creature joins, and stays fixed in the entry. An entity that
// does not resolve at that moment counts as 1.
EncounterManager::EncounterData::EncounterData(EntityHandle* pHandle)
    : m_pEntityHandle(pHandle), m_pPositionSlot(nullptr), m_CombatCameraValue(GetCombatCameraValue(pHandle)),
      m_Health(FLT_MAX)
{
    m_Attack[0] = '\0';
}

EncounterManager* EncounterManager::Instance()
{
    // Opened before the static is first built, so whatever the constructor allocates is allocated
    // inside this scope.
    ResidentScope scope;
    static EncounterManager s_Instance;
    return &s_Instance;
}

// The timer starts at FLT_MAX so that the first attack request passes for any ordinary interval
// instead of waiting for one to elapse.
EncounterManager::EncounterManager()
    : m_EncounterList(10, 0, 10), m_PositionsAvailable(4, 0, 4), m_pChannel(nullptr), m_pPlayer(nullptr),
      m_pCurrentAttacker(nullptr), m_AttackerTimer(FLT_MAX), m_HandlersAdded(0)
{
    // Each Right equals the Slot of the next row: Slot 1 faces (0,0,1) with right (-1,0,0), which
    // is Slot 2's direction, and Slot 4 wraps round to Slot 1. Keep that cycle when changing a
    // row.
    static const struct
    {
        float       slot[3], right[3];
        const char* pLabel;
    } kSlots[NUM_POSITIONS] = {{{0, 0, 1}, {-1, 0, 0}, "Slot 1"},
                               {{-1, 0, 0}, {0, 0, -1}, "Slot 2"},
                               {{0, 0, -1}, {1, 0, 0}, "Slot 3"},
                               {{1, 0, 0}, {0, 0, 1}, "Slot 4"}};
    for (int i = 0; i < NUM_POSITIONS; ++i)
    {
        // W is 0 because these are directions, not points. RequestPosition compares whole vectors,
        // so a wanted slot has to carry the same W to match.
        m_PositionList[i].Slot.Set(kSlots[i].slot[0], kSlots[i].slot[1], kSlots[i].slot[2], 0.0f);
        m_PositionList[i].Right.Set(kSlots[i].right[0], kSlots[i].right[1], kSlots[i].right[2], 0.0f);
        snprintf(m_PositionList[i].Label, sizeof(m_PositionList[i].Label), "%s", kSlots[i].pLabel);
    }
    m_pChannel = EventSystem::Instance()->RegisterChannel("EncounterManager", nullptr);
    if (m_pChannel != nullptr)
    {
        // The argument types here must agree with both the Send calls and the static handlers that
        // Initialize attaches under the same names.
        m_pChannel->RegisterEvent<EntityHandle*, int, float>("NPCJoinedEncounter");
        m_pChannel->RegisterEvent<EntityHandle*>("NPCLeftEncounter");
        m_pChannel->RegisterEvent<EntityHandle*, int, const char*>("AttackAnnounce");
        m_pChannel->RegisterEvent<int>("AttackingUpdate");
        m_pChannel->RegisterEvent<EntityHandle*>("RegisterPlayer");
        m_pChannel->RegisterEvent<EntityHandle*>("UnRegisterPlayer");
        m_pChannel->RegisterEvent<EntityHandle*, Vector, float>("CallForHelp");
    }
    ResetPositions();
}

EncounterManager::~EncounterManager()
{
    if (m_pChannel != nullptr)
        EventSystem::Instance()->UnregisterChannel(m_pChannel);
    m_pChannel = nullptr;
}

// Can run again for a new fight: state is reset each time, while the handlers and the debug page
// are guarded against being added twice.
void EncounterManager::Initialize()
{
    CreatureBindings::Install();
    m_pPlayer = nullptr;
    m_pCurrentAttacker = nullptr;
    m_AttackerTimer = FLT_MAX;
    // The entries go before the positions are refilled. An entry that survived would still point
    // to a slot that the free list also offers, and two creatures could then hold it.
    m_EncounterList.Clear();
    ResetPositions();
    if (m_pChannel != nullptr && !m_HandlersAdded)
    {
        m_pChannel->AddHandler("NPCJoinedEncounter", &EncounterManager::OnNPCJoinedEncounter);
        m_pChannel->AddHandler("NPCLeftEncounter", &EncounterManager::OnNPCLeftEncounter);
        m_pChannel->AddHandler("AttackAnnounce", &EncounterManager::OnAttackAnnounce);
        m_pChannel->AddHandler("RegisterPlayer", &EncounterManager::OnRegisterPlayer);
        m_pChannel->AddHandler("UnRegisterPlayer", &EncounterManager::OnUnRegisterPlayer);
        // Health comes from the channel shared by all characters, so OnHealthChanged also hears
        // about characters outside the encounter.
        if (EventSystem::Channel* pCharacters = TEntityTypeChannel<CharacterEntityChannel>::Instance()->GetChannel())
            pCharacters->AddHandler("HealthChanged", &EncounterManager::OnHealthChanged);
        m_HandlersAdded = 1;
    }
    static int s_PageAdded = 0;
    if (!s_PageAdded)
    {
        s_PageAdded = 1;
        if (DebugOverlay* pOverlay = DebugOverlay::Instance())
            pOverlay->AddPage(kEncounterPage);
    }
    // Made only when the registry has no such value, so an existing setting is kept. Tick looks it
    // up by the same two names.
    if (Registry::Instance()->GetHandle("EncounterManager", "RenderSlots", 0) == nullptr)
        new RegistryBool("EncounterManager", "RenderSlots", false);
}

// Mirrors the handler list in Initialize; a handler added there needs its removal here. The free
// positions and the timer are left as they are, since Initialize resets both.
void EncounterManager::Uninitialize()
{
    if (m_pChannel != nullptr && m_HandlersAdded)
    {
        m_pChannel->RemoveHandler("NPCJoinedEncounter", &EncounterManager::OnNPCJoinedEncounter);
        m_pChannel->RemoveHandler("NPCLeftEncounter", &EncounterManager::OnNPCLeftEncounter);
        m_pChannel->RemoveHandler("AttackAnnounce", &EncounterManager::OnAttackAnnounce);
        m_pChannel->RemoveHandler("RegisterPlayer", &EncounterManager::OnRegisterPlayer);
        m_pChannel->RemoveHandler("UnRegisterPlayer", &EncounterManager::OnUnRegisterPlayer);
        if (EventSystem::Channel* pCharacters = TEntityTypeChannel<CharacterEntityChannel>::Instance()->GetChannel())
            pCharacters->RemoveHandler("HealthChanged", &EncounterManager::OnHealthChanged);
        m_HandlersAdded = 0;
    }
    m_EncounterList.Clear();
    m_pPlayer = nullptr;
    m_pCurrentAttacker = nullptr;
}

int EncounterManager::FindEncounter(EntityHandle* pHandle)
{
    if (pHandle == nullptr)
        return -1;
    for (int i = 0; i < m_EncounterList.GetSize(); ++i)
    {
        EntityHandle* pListed = m_EncounterList[i].m_pEntityHandle;
        // Compares entity IDs rather than pointers, so two different handles to one entity find
        // the same entry.
        if (pListed != nullptr && pListed->GetEntityID() == pHandle->GetEntityID())
            return i;
    }
    return -1;
}

// Two crickets, a scorpion and a tarantula hawk wasp give 1 + 1 + 2 + 4 = 8. An empty list gives
// 0.
int EncounterManager::GetWeightSum()
{
    int sum = 0;
    for (int i = 0; i < m_EncounterList.GetSize(); ++i)
        sum += m_EncounterList[i].m_CombatCameraValue;
    return sum;
}

void EncounterManager::SumCombatCameraValues()
{
    SendEncounteredChange(GetWeightSum());
}

// Groups creatures by entity type. An entity that does not resolve counts as type 0 and so goes
// ahead of any nonzero type. The IDs are compared rather than subtracted, because an unsigned
// difference could wrap and give the wrong sign.
int EncounterManager::EncounterListSort(const void* pA, const void* pB)
{
    const EncounterData* a = static_cast<const EncounterData*>(pA);
    const EncounterData* b = static_cast<const EncounterData*>(pB);
    Entity*      pEntityA = EncounterEntityOf(a->m_pEntityHandle);
    Entity*      pEntityB = EncounterEntityOf(b->m_pEntityHandle);
    unsigned int typeA = pEntityA != nullptr ? pEntityA->GetEntityType() : 0;
    unsigned int typeB = pEntityB != nullptr ? pEntityB->GetEntityType() : 0;
    return typeA < typeB ? -1 : typeA > typeB ? 1 : 0;
}

// Sorting moves entries, so an index or entry reference taken before this call must not be used
// after it.
void EncounterManager::SortEncounters()
{
    m_EncounterList.Sort(&EncounterManager::EncounterListSort);
}

void EncounterManager::AddEncounter(EntityHandle* pHandle, int callForHelp, float range)
{
    // A creature already listed returns here, so a repeated join neither adds weight nor calls for
    // help again.
    if (pHandle == nullptr || FindEncounter(pHandle) >= 0)
        return;
    if (m_EncounterList.GetSize() < MAX_ENTITIES)
    {
        m_EncounterList.Add(EncounterData(pHandle));
        SortEncounters();
        StatusPrintf(SU_Engine, SI_Info, "Encounter: %s joined (%d in the encounter, weight %d)\n",
                     EncounterNameOf(pHandle), m_EncounterList.GetSize(), GetWeightSum());
        SumCombatCameraValues();
    }
    else
    {
        VX_ASSERT(m_EncounterList.GetSize() < MAX_ENTITIES, "EncounterManager: Too many entities registered!\n");
    }
    // Outside the size check, so the call goes out even when the list was full. The position falls
    // back to the origin if the entity does not resolve.
    if (callForHelp != 0 && m_pChannel != nullptr)
    {
        Vector  position(0.0f, 0.0f, 0.0f, 1.0f);
        Entity* pEntity = EncounterEntityOf(pHandle);
        if (pEntity != nullptr)
            pEntity->GetPosition(&position);
        m_pChannel->Send("CallForHelp", pHandle, position, range);
    }
}

void EncounterManager::RemoveEncounter(EntityHandle* pHandle)
{
    const int index = FindEncounter(pHandle);
    if (index < 0)
        return;
    // Must come before the entry is removed, because the entry holds the only link to its slot and
    // the slot would never return to the free list.
    ReleasePosition(index);
    // Only the holder is cleared, not the timer, so the next attacker still waits until its
    // interval has passed since the last grant.
    if (m_pCurrentAttacker != nullptr && m_pCurrentAttacker->GetEntityID() == pHandle->GetEntityID())
        m_pCurrentAttacker = nullptr;
    m_EncounterList.RemoveSorted(index);
    SortEncounters();
    StatusPrintf(SU_Engine, SI_Info, "Encounter: %s left (%d in the encounter)\n", EncounterNameOf(pHandle),
                 m_EncounterList.GetSize());
    SumCombatCameraValues();
    // The creature may have left in the middle of an attack, so the count is sent again without
    // it.
    UpdateNumAttacking();
}

// Gives the slot back and clears the entry's pointer together, which keeps a slot from being free
// and held at once. A second call for the same entry does nothing.
void EncounterManager::ReleasePosition(int index)
{
    if (index < 0 || index >= m_EncounterList.GetSize())
        return;
    EncounterData& entry = m_EncounterList[index];
    if (entry.m_pPositionSlot == nullptr)
        return;
    m_PositionsAvailable.Add(entry.m_pPositionSlot);
    entry.m_pPositionSlot = nullptr;
}

// Refills the free list without touching the encounter entries, so it is meant for when no entry
// holds a slot.
void EncounterManager::ResetPositions()
{
    m_PositionsAvailable.Clear();
    for (int i = 0; i < NUM_POSITIONS; ++i)
        m_PositionsAvailable.Add(&m_PositionList[i]);
}

// Returns 1 with a slot assigned, or 0 with the output set to zero when the creature is not
// listed, no wish is given or no slot is free. The wish is a preference: if that slot is taken,
// another free one is assigned, so callers should use pOutSlot rather than their own request.
int EncounterManager::RequestPosition(EntityHandle* pHandle, const Vector* pWantedSlot, Vector* pOutSlot)
{
    const Vector zero(0.0f, 0.0f, 0.0f, 0.0f);
    const int    index = FindEncounter(pHandle);
    if (index < 0 || pWantedSlot == nullptr)
    {
        if (pOutSlot != nullptr)
            *pOutSlot = zero;
        return 0;
    }
    PositionData* pHeld = m_EncounterList[index].m_pPositionSlot;
    // The creature's own slot is freed first so that it can be chosen again. A creature that
    // already holds one therefore never fails for lack of free slots.
    ReleasePosition(index);
    if (m_PositionsAvailable.GetSize() == 0)
    {
        if (pOutSlot != nullptr)
            *pOutSlot = zero;
        return 0;
    }
    // The last free entry is the fallback; the loop replaces it only on an exact match with the
    // wanted direction.
    int taken = m_PositionsAvailable.GetSize() - 1;
    for (int i = 0; i < m_PositionsAvailable.GetSize(); ++i)
        if (m_PositionsAvailable[i]->Slot == *pWantedSlot)
        {
            taken = i;
            break;
        }
    PositionData* pSlot = m_PositionsAvailable.RemoveSorted(taken);
    m_EncounterList[index].m_pPositionSlot = pSlot;
    if (pOutSlot != nullptr)
        *pOutSlot = pSlot->Slot;
    // pHeld was saved before the release so that renewing the same slot each time does not fill
    // the log.
    if (pSlot != pHeld)
        StatusPrintf(SU_Engine, SI_Info, "Encounter: %s takes %s\n", EncounterNameOf(pHandle), pSlot->Label);
    return 1;
}

// The holder may renew at any time, and each renewal restarts the timer. With an interval of 2,
// another creature is refused at 1.5 seconds after the last grant, and also at exactly 2, but
// succeeds at 2.1. If the holder renews at 1.5, the others wait the full 2 seconds again.
int EncounterManager::RequestAttack(EntityHandle* pHandle, float interval)
{
    if (pHandle == nullptr)
        return 0;
    const int holds = m_pCurrentAttacker != nullptr && m_pCurrentAttacker->GetEntityID() == pHandle->GetEntityID();
    if (!holds && !(m_AttackerTimer > interval))
        return 0;
    if (!holds)
        StatusPrintf(SU_Engine, SI_Info, "Encounter: %s holds the attack token\n", EncounterNameOf(pHandle));
    m_pCurrentAttacker = pHandle;
    m_AttackerTimer = 0.0f;
    return 1;
}

// Picks the slot direction nearest to pDirection by the largest dot product, whether or not that
// slot is free. For (0.6, 0, 0.8) the products are 0.8, -0.6, -0.8 and 0.6, so Slot 1 wins. On a
// tie the earlier slot stays. The result can be passed to RequestPosition as the wanted slot.
void EncounterManager::GetCurrentPositionSlot(const Vector* pDirection, Vector* pOutSlot, Vector* pOutRight)
{
    if (pDirection == nullptr)
        return;
    // Below any product a unit direction can give. The slots form opposite pairs, so the best
    // product of a finite direction is at least 0 and an index is always found.
    float best = -5.0f;
    int   closest = -1;
    for (int i = 0; i < NUM_POSITIONS; ++i)
    {
        const float dot = Math::DotProduct(*pDirection, m_PositionList[i].Slot);
        if (dot > best)
        {
            best = dot;
            closest = i;
        }
    }
    VX_ASSERT(closest != -1, "EncounterManager::GetCurrentPosition: No valid position found!, should never get here!\n");
    if (closest < 0)
        return;
    if (pOutSlot != nullptr)
        *pOutSlot = m_PositionList[closest].Slot;
    if (pOutRight != nullptr)
        *pOutRight = m_PositionList[closest].Right;
}

// Tilts an offset by the rotation that takes referenceUp to the player's up axis. The player's
// heading is not applied. When both ups agree, (50, 0, 50) comes back unchanged. The result is
// relative, so the caller adds the player's position.
Vector EncounterManager::AlignToPlayerOrientation(const Vector& offset, const Vector& referenceUp)
{
    Entity* pPlayer = EncounterEntityOf(m_pPlayer);
    if (pPlayer == nullptr)
    {
        VX_ASSERT(pPlayer != NULL, "EncounterManager::AlignToPlayerOrientation: No player registered!\n");
        return Vector(0.0f, 0.0f, 0.0f, 0.0f);
    }
    Vector up;
    pPlayer->GetWorldMatrix()->GetUp(&up);
    Matrix rotation, translation, result;
    Math::RotateFromTo(&rotation, referenceUp, up);
    translation.SetIdentity();
    // The offset is carried as a translation, so that multiplying by the rotation turns it and it
    // can be read back from the result.
    translation.SetTranslation(Vector(offset.GetX(), offset.GetY(), offset.GetZ(), 1.0f));
    Math::Multiply(&result, translation, rotation);
    Vector out;
    result.GetTranslation(&out);
    out.SetW(0.0f);
    return out;
}

// Returns 0 if an active web of a widow in the encounter lies closer than radius. Widows outside
// the list are not considered.
int EncounterManager::CanLayWidowWebTrapHere(const Vector& position, float radius)
{
    for (int i = 0; i < m_EncounterList.GetSize(); ++i)
    {
        Entity* pEntity = EncounterEntityOf(m_EncounterList[i].m_pEntityHandle);
        if (pEntity == nullptr || pEntity->GetEntityType() != BlackWidowEntity::Type.Id)
            continue;
        BlackWidowEntity* pWidow = static_cast<BlackWidowEntity*>(pEntity);
        for (int web = 0; web < 3; ++web)
        {
            if (!pWidow->IsWebActive(web))
                continue;
            Vector at, d;
            pWidow->GetWebPosition(web, &at);
            Math::Subtract(&d, at, position);
            // Clears W so that it cannot add to the squared length.
            d.SetW(0.0f);
            // Comparing squares avoids a square root. With radius 4, a web at offset (3, 0, 2)
            // gives 13 < 16 and blocks the spot; one at exactly 4 does not.
            if (Math::MagnitudeSquared(d) < radius * radius)
                return 0;
        }
    }
    return 1;
}

void EncounterManager::UpdateNumAttacking()
{
    int count = 0;
    // A non-empty attack name is the sole mark of an attacker, so an attack announced with a null
    // or empty name is not counted.
    for (int i = 0; i < m_EncounterList.GetSize(); ++i)
        if (m_EncounterList[i].m_Attack[0] != '\0')
            ++count;
    if (m_pChannel != nullptr)
        m_pChannel->Send("AttackingUpdate", count);
}

void EncounterManager::Tick(float deltaSeconds)
{
    // Stays ahead of the early returns below, which skip only the drawing; the attack token needs
    // the time on each tick. Adding a frame's time to FLT_MAX leaves it at FLT_MAX.
    m_AttackerTimer += deltaSeconds;
    PrintDebugPage();
    RegistryHandle* pRender = Registry::Instance()->GetHandle("EncounterManager", "RenderSlots", 0);
    Entity*         pPlayer = EncounterEntityOf(m_pPlayer);
    // The player check also keeps AlignToPlayerOrientation from asserting in the loop below.
    if (pRender == nullptr || !RegistryBool(pRender).GetValue() || pPlayer == nullptr)
        return;
    DebugGraphics* pGraphics = Core::GetDebugGraphics();
    if (pGraphics == nullptr)
        return;
    pGraphics->SetColor(0xFF0F0FFF);
    Vector at;
    pPlayer->GetPosition(&at);
    // Four corners of a square 100 units wide around the player, plus one point straight along +Z
    // that shows which side is which.
    static const float kBorders[5][3] = {{50, 0, 50}, {-50, 0, 50}, {50, 0, -50}, {-50, 0, -50}, {0, 0, 50}};
    for (const auto& border : kBorders)
    {
        Vector tip = AlignToPlayerOrientation(Vector(border[0], border[1], border[2], 0.0f), Vector(0.0f, 1.0f, 0.0f, 0.0f));
        Vector end(at.GetX() + tip.GetX(), at.GetY() + tip.GetY(), at.GetZ() + tip.GetZ(), 1.0f);
        pGraphics->RenderVector(&at, &end);
    }
}

// Ten lines, one per list place; skipped while another page is shown.
void EncounterManager::PrintDebugPage()
{
    DebugOverlay* pOverlay = DebugOverlay::Instance();
    if (pOverlay == nullptr || !pOverlay->IsPageDisplayed(kEncounterPage))
        return;
    // Runs over all places rather than the current size; unused ones print an empty line, so the
    // page keeps its height.
    for (int i = 0; i < MAX_ENTITIES; ++i)
    {
        char line[254];
        line[0] = '\0';
        if (i < m_EncounterList.GetSize())
        {
            const EncounterData& entry = m_EncounterList[i];
            Entity*              pEntity = EncounterEntityOf(entry.m_pEntityHandle);
            // A character whose level went keeps its line until it leaves.
            const char*          pCode = pEntity != nullptr ? GetCharacterEntityString(pEntity->GetEntityType()) : "";
            const char*          pSlot = entry.m_pPositionSlot != nullptr ? entry.m_pPositionSlot->Label : "Float";
            // An exact comparison works because the marker is stored and never computed with.
            if (entry.m_Health == FLT_MAX)
                snprintf(line, sizeof(line), "%s\t%3s\t%7s\t%s", pCode, "", pSlot, entry.m_Attack);
            else
                snprintf(line, sizeof(line), "%s\t%3.0f\t%7s\t%s", pCode, entry.m_Health, pSlot, entry.m_Attack);
        }
        pOverlay->PrintLine(line, 0xFFFFFFFF);
    }
}

// Sets how much a creature adds to the weight sent to the root. A weight of 0 leaves the sum
// unchanged, though the creature still takes a place in the list.
int EncounterManager::GetCombatCameraValue(EntityHandle* pHandle)
{
    Entity* pEntity = EncounterEntityOf(pHandle);
    if (pEntity == nullptr)
        return 1;
    const unsigned int type = pEntity->GetEntityType();
    if (type == ScorpionEntity::Type.Id || type == TarantulaEntity::Type.Id || type == LeopardLizardEntity::Type.Id ||
        type == PrayingMantisEntity::Type.Id || type == WoodRatEntity::Type.Id || type == HornedLizardEntity::Type.Id)
        return 2;
    if (type == TarantulaHawkWaspEntity::Type.Id)
        return 4;
    if (type == BombardierBeetleEntity::Type.Id)
        return 0;
    return 1;
}

// Types may share a code, as the three crickets do. A type without a row asserts and prints as
// blank, so a new creature that can join needs one here.
const char* EncounterManager::GetCharacterEntityString(unsigned int type)
{
    static const struct
    {
        // Holds the address of the ID, so the value is read at lookup time and not when the table
        // is built.
        const unsigned int* pId;
        const char*         pCode;
    } kCodes[] = {{&Cricket1Entity::Type.Id, "CR"},          {&Cricket2Entity::Type.Id, "CR"},
                  {&Cricket3Entity::Type.Id, "CR"},          {&PillbugEntity::Type.Id, "PIL"},
                  {&WolfSpiderEntity::Type.Id, "WLF"},       {&SoldierBeetleEntity::Type.Id, "TB1"},
                  {&TarantulaEntity::Type.Id, "TAR"},        {&ScorpionEntity::Type.Id, "SCO"},
                  {&BombardierBeetleEntity::Type.Id, "TB2"}, {&TarantulaHawkWaspEntity::Type.Id, "THA"},
                  {&WoodRatEntity::Type.Id, "RAT"},          {&LeopardLizardEntity::Type.Id, "LLZ"},
                  {&PrayingMantisEntity::Type.Id, "PRA"},    {&HornedLizardEntity::Type.Id, "HRN"},
                  {&BlackWidowEntity::Type.Id, "WID"},       {&GilaMonsterEntity::Type.Id, "GIL"},
                  {&RattlesnakeEntity::Type.Id, "RTL"},      {&BrannickEntity::Type.Id, "BRN"}};
    for (const auto& code : kCodes)
        if (*code.pId == type)
            return code.pCode;
    VX_ASSERT(false, "Unknown character entity type passed to EncounterManager::GetCharacterEntityString.");
    return "";
}

// ---- handlers ----

void EncounterManager::OnNPCJoinedEncounter(EntityHandle* pHandle, int callForHelp, float range)
{
    Instance()->AddEncounter(pHandle, callForHelp, range);
}

void EncounterManager::OnNPCLeftEncounter(EntityHandle* pHandle)
{
    Instance()->RemoveEncounter(pHandle);
}

// Announcements from creatures outside the list are ignored. A nonzero started stores the name,
// cut to fit the buffer, and zero clears it; either way the new count is sent.
void EncounterManager::OnAttackAnnounce(EntityHandle* pHandle, int started, const char* pAttack)
{
    EncounterManager* p = Instance();
    const int         index = p->FindEncounter(pHandle);
    if (index < 0)
        return;
    EncounterData& entry = p->m_EncounterList[index];
    if (started != 0)
        snprintf(entry.m_Attack, sizeof(entry.m_Attack), "%s", pAttack != nullptr ? pAttack : "");
    else
        entry.m_Attack[0] = '\0';
    StatusPrintf(SU_Engine, SI_Info, "Encounter: %s %s %s\n", EncounterNameOf(pHandle), started ? "attacks with" : "ends",
                 pAttack != nullptr ? pAttack : "");
    p->UpdateNumAttacking();
}

void EncounterManager::OnRegisterPlayer(EntityHandle* pHandle)
{
    EncounterManager* p = Instance();
    // The first player stays registered until it unregisters; a second one asserts and is ignored.
    if (p->m_pPlayer != nullptr)
    {
        VX_ASSERT(p->m_pPlayer == NULL, "EncounterManager::OnRegisterPlayer: Player already registered!\n");
        return;
    }
    p->m_pPlayer = pHandle;
    StatusPrintf(SU_Engine, SI_Info, "Encounter: player %s registered\n", EncounterNameOf(pHandle));
    // Creatures may have joined before the player did, so the current weight is sent again.
    p->SumCombatCameraValues();
}

void EncounterManager::OnUnRegisterPlayer(EntityHandle* pHandle)
{
    EncounterManager* p = Instance();
    // Compares the handle pointers, unlike FindEncounter, so it takes the same handle that was
    // registered to clear the player.
    if (p->m_pPlayer == pHandle)
        p->m_pPlayer = nullptr;
}

// Only the third argument is kept. Until the first change after joining, the entry still holds
// FLT_MAX.
void EncounterManager::OnHealthChanged(EntityHandle* pHandle, float, float health, float)
{
    EncounterManager* p = Instance();
    const int         index = p->FindEncounter(pHandle);
    if (index >= 0)
        p->m_EncounterList[index].m_Health = health;
}
