// Coordinates the characters fighting the player: at most ten in the encounter, four positions around
// the player, one attack token on a timer, and the weight of the fight for the combat camera.
#pragma once

#include "Engine/Containers/ContainerList.h"
#include "Engine/Events/EventSystem.h"
#include "Engine/Math/Vector.h"

class EntityHandle;

class EncounterManager
{
public:
    enum
    {
        MAX_ENTITIES = 10,
        NUM_POSITIONS = 4
    };

    struct PositionData
    {
        Vector Slot;  // the slot's direction in the player's frame, Y up
        Vector Right; // Slot x up
        char   Label[64];
    };

    struct EncounterData
    {
        EncounterData();
        explicit EncounterData(EntityHandle* pHandle);

        EntityHandle* m_pEntityHandle;
        char          m_Attack[256]; // empty while not attacking
        PositionData* m_pPositionSlot;
        int           m_CombatCameraValue;
        float         m_Health; // the largest float until a health is reported
    };

    static EncounterManager* Instance();
    EventSystem::Channel*    GetChannel() { return m_pChannel; }

    void Initialize();
    void Uninitialize();
    void Tick(float deltaSeconds);

    int    RequestPosition(EntityHandle* pHandle, const Vector* pWantedSlot, Vector* pOutSlot);
    int    RequestAttack(EntityHandle* pHandle, float interval);
    void   GetCurrentPositionSlot(const Vector* pDirection, Vector* pOutSlot, Vector* pOutRight);
    Vector AlignToPlayerOrientation(const Vector& offset, const Vector& referenceUp);
    int    CanLayWidowWebTrapHere(const Vector& position, float radius);

    // The combat camera weight of a character's kind.
    static int         GetCombatCameraValue(EntityHandle* pHandle);
    // The debug page's code of a character's kind ("SCO"); empty for an unknown kind.
    static const char* GetCharacterEntityString(unsigned int entityType);

    // ---- read access for the debug page, the camera and tests ----
    int                  GetNumEncounters() const { return m_EncounterList.GetSize(); }
    const EncounterData& GetEncounter(int index) const { return m_EncounterList[index]; }
    int                  FindEncounter(EntityHandle* pHandle);
    int                  GetNumPositionsAvailable() const { return m_PositionsAvailable.GetSize(); }
    EntityHandle*        GetPlayer() const { return m_pPlayer; }
    EntityHandle*        GetCurrentAttacker() const { return m_pCurrentAttacker; }
    float                GetAttackerTimer() const { return m_AttackerTimer; }
    int                  GetWeightSum();
    const PositionData&  GetPosition(int index) const { return m_PositionList[index]; }

private:
    EncounterManager();
    ~EncounterManager();
    EncounterManager(const EncounterManager&) = delete;
    EncounterManager& operator=(const EncounterManager&) = delete;

    void AddEncounter(EntityHandle* pHandle, int callForHelp, float range);
    void RemoveEncounter(EntityHandle* pHandle);
    void ReleasePosition(int index);
    void ResetPositions();
    void UpdateNumAttacking();
    void SumCombatCameraValues();
    void SortEncounters();
    void PrintDebugPage();

    static void OnNPCJoinedEncounter(EntityHandle* pHandle, int callForHelp, float range);
    static void OnNPCLeftEncounter(EntityHandle* pHandle);
    static void OnAttackAnnounce(EntityHandle* pHandle, int started, const char* pAttack);
    static void OnRegisterPlayer(EntityHandle* pHandle);
    static void OnUnRegisterPlayer(EntityHandle* pHandle);
    static void OnHealthChanged(EntityHandle* pHandle, float, float health, float);
    static int  EncounterListSort(const void* pA, const void* pB);

    ContainerList<EncounterData> m_EncounterList;
    ContainerList<PositionData*> m_PositionsAvailable;
    PositionData                 m_PositionList[NUM_POSITIONS];
    EventSystem::Channel*        m_pChannel;
    EntityHandle*                m_pPlayer;
    EntityHandle*                m_pCurrentAttacker;
    float                        m_AttackerTimer;
    int                          m_HandlersAdded;
};
