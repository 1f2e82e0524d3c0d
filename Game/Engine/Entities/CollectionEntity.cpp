/*
 * Keeps one saved bit per member of a set of entities and measures the number of set bits against
 * a goal. Initialize opens the registry words holding the bits, and PostInitialize settles the
 * goal and starts listening. A SetCollectionFlags event for a member not yet marked sets its bit
 * and, until the goal is met, recounts and sends progress. The words are the real record;
 * m_CurrentCount is derived from them by UpdateCount. A member's place in m_EntityIdList selects
 * its bit, so reordering that list changes what the saved bits refer to.
 */
#include "Engine/Entities/CollectionEntity.h"

#include "Engine/Core/Debug.h"
#include "Engine/Core/StringUtil.h"
#include "Engine/Data/IXMLReader.h"
#include "Engine/Data/ObjectUtil.h"
#include "Engine/Data/Registry.h"
#include "Engine/Data/RegistryBool.h"
#include "Engine/Data/RegistryHandle.h"
#include "Engine/Entities/EntityChannel.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/GameEntity.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Memory/AllocationScope.h"

#include <strings.h>

DEFINE_ENTITY_TYPE(CollectionEntity, "CollectionEntity", Entity, "VX.Data.Level.CollectionEntityData")

RegistryBool g_GameDataCreateCollectionNames("GameData", "CreateCollectionNames", false);

CollectionEntityChannel::CollectionEntityChannel()
    : TEntityTypeChannel<CollectionEntityChannel>(TEntityTypeChannel<EntityChannel>::Instance())
{
    if (m_pChannel == nullptr)
        return;
    // The sends further down must pass arguments in these orders. "Updated" carries description,
    // count, goal and points after the handle; "Status" adds a completed flag.
    m_pChannel->RegisterEvent<EntityHandle*, const char*, int>("Completed");
    m_pChannel->RegisterEvent<EntityHandle*, const char*, int, int, int>("Updated");
    m_pChannel->RegisterEvent<EntityHandle*, const char*, int, int, int, int>("Status");
    m_pChannel->RegisterEvent<EntityHandle*>("RequestStatus");
}

CollectionEntityDesc::CollectionEntityDesc()
    : m_EntityIdList(25), m_Description(), m_GoalPoints(0), m_GoalRequiredTotal(0), m_ReactivateIfComplete(0),
      m_CollectionType(), m_Shared(0), m_ExposeToFlash(0)
{
    VXCopy(m_CollectionType, "None", sizeof(m_CollectionType));
}

int CollectionEntityDesc::Populate(IXMLReader* pIXMLReader)
{
    if (!EntityDesc::Populate(pIXMLReader))
        return 0;
    void* hRemembered = pIXMLReader->GetCurrentTag();
    void* hOwn = ObjectUtil::GetBaseTag(pIXMLReader, CollectionEntity::Type.Name);
    // A missing tag is not an error: the constructor's defaults stay and the load still succeeds.
    if (hOwn != nullptr)
    {
        pIXMLReader->SetCurrentTag(hOwn);
        ObjectUtil::GetEntityIDList(pIXMLReader, "Nodes", &m_EntityIdList);
        ObjectUtil::GetString(pIXMLReader, "Description", m_Description, sizeof(m_Description), "");
        m_GoalPoints = ObjectUtil::GetInt(pIXMLReader, "GoalPoints", 0);
        const char* pGoalType = ObjectUtil::GetEnum(pIXMLReader, "GoalRequired", nullptr);
        VX_ASSERT(pGoalType, "An entity has no Goal Type, the level must be reexported");
        // The total is read for "Partial" only, in any letter case. Otherwise it stays 0, which
        // PostInitialize turns into "all members".
        if (pGoalType != nullptr && strcasecmp(pGoalType, "Partial") == 0)
            m_GoalRequiredTotal = ObjectUtil::GetInt(pIXMLReader, "GoalRequiredTotal", 0);
        m_ReactivateIfComplete = ObjectUtil::GetBOOL(pIXMLReader, "ReactivateIfComplete", 0);
        ObjectUtil::GetEnum(pIXMLReader, "CollectionType", m_CollectionType, sizeof(m_CollectionType), "None");
        m_Shared = ObjectUtil::GetBOOL(pIXMLReader, "Shared", 0);
        m_ExposeToFlash = ObjectUtil::GetBOOL(pIXMLReader, "ExposeToFlash", 0);
    }
    pIXMLReader->SetCurrentTag(hRemembered);
    return 1;
}

CollectionEntity::CollectionEntity()
    : m_EntityIdList(25), m_Description(), m_GoalPoints(0), m_CurrentCount(0), m_GoalRequiredTotal(0), m_NumKeys(0),
      m_pKeys(nullptr), m_ReactivateIfComplete(0), m_CollectionType(), m_Shared(0), m_ExposeToFlash(0)
{
}

CollectionEntity::~CollectionEntity()
{
    delete[] m_pKeys;
}

void CollectionEntity::Register()
{
    Type.Register();
    static bool           s_Bound = false;
    EventSystem::Channel* pChannel = TEntityTypeChannel<CollectionEntityChannel>::Instance()->GetChannel();
    if (pChannel == nullptr || s_Bound)
        return;
    // Marked only when the channel exists, so an early call can be retried and repeated calls do
    // not bind the handler twice.
    s_Bound = true;
    pChannel->AddHandler("RequestStatus", &CollectionEntity::OnRequestStatus);
}

EntityTypeChannel* CollectionEntity::GetEntityTypeChannel()
{
    return TEntityTypeChannel<CollectionEntityChannel>::Instance();
}

EntityDesc* CollectionEntity::GetLoadingDesc()
{
    VXSetMemoryInfo(__FILE__, __LINE__);
    return new CollectionEntityDesc;
}

void CollectionEntity::Initialize(const EntityDesc* pEntityDesc)
{
    AllocationScope scope("Engine", "CollectionEntity");
    Entity::Initialize(pEntityDesc);
    // Used when the desc is null or of another type, giving an empty collection. It lives as long
    // as pDesc needs it.
    const CollectionEntityDesc  defaults;
    const CollectionEntityDesc* pDesc = dynamic_cast<const CollectionEntityDesc*>(pEntityDesc);
    if (pDesc == nullptr)
        pDesc = &defaults;
    m_EntityIdList.Copy(&pDesc->m_EntityIdList);
    VXCopy(m_Description, pDesc->m_Description, sizeof(m_Description));
    m_GoalPoints = pDesc->m_GoalPoints;
    m_GoalRequiredTotal = pDesc->m_GoalRequiredTotal;
    m_ReactivateIfComplete = pDesc->m_ReactivateIfComplete;
    m_Shared = pDesc->m_Shared;
    m_ExposeToFlash = pDesc->m_ExposeToFlash;
    // "None" in the data becomes an empty string here, so callers of GetCollectionType test for
    // empty, not for the word.
    if (strcasecmp(pDesc->m_CollectionType, "None") == 0)
        m_CollectionType[0] = '\0';
    else
        VXCopy(m_CollectionType, pDesc->m_CollectionType, sizeof(m_CollectionType));
    // Stays 0 even when the keys found below already hold bits; UpdateCount brings it into line
    // with them.
    m_CurrentCount = 0;

    // One 32-bit word per 32 members, rounded up: 0 members need 0 words, 32 need 1 and 33 need 2.
    m_NumKeys = (m_EntityIdList.GetSize() + 31) / 32;
    delete[] m_pKeys;
    m_pKeys = nullptr;
    if (m_NumKeys > 0)
    {
        VXSetMemoryInfo(__FILE__, __LINE__);
        // The empty parentheses set every pointer to null, which GetValue and SetValue check for.
        m_pKeys = new RegistryHandle*[m_NumKeys]();
    }

    char key[256];
    if (m_Shared)
    {
        StatusPrintf(SU_Engine, SI_Info, "\nSetting Shared Keys for Collection: \"%s\"\n", m_Name);
        // No chapter in this path, so every chapter reaches the same bits. Both paths end in the
        // entity ID, so renaming a collection keeps its progress while a new ID starts afresh.
        VXFormat(key, sizeof(key), "SaveData\\Shared\\Collections\\%s", m_EntityID.ToString());
    }
    else
    {
        StatusPrintf(SU_Engine, SI_Info, "\nSetting Chapter Keys for Collection: \"%s\"\n", m_Name);
        GameEntity* pGame = GameEntity::Instance();
        // Without a game entity the chapter falls back to 0.
        VXFormat(key, sizeof(key), "SaveData\\Chapter%d\\Collections\\%s", pGame != nullptr ? pGame->GetLevelChapter() : 0,
                 m_EntityID.ToString());
    }

    Registry* pRegistry = Registry::Instance();
    if (g_GameDataCreateCollectionNames)
    {
        RegistryHandle* pName = pRegistry->GetHandle(key, "_Name", 0);
        const char*     pVerb = "Found Key";
        if (pName == nullptr)
        {
            pName = pRegistry->AllocHandle(key, "_Name");
            pVerb = "Created Key";
        }
        if (pName != nullptr)
        {
            pName->SetValue(m_Name);
            StatusPrintf(SU_Engine, SI_Warning, "%s: \"\\%s\\%s\" - type: %s\n", pVerb, key, "_Name",
                         pName->GetDataTypeName());
        }
    }
    for (int k = 0; k < m_NumKeys; ++k)
    {
        char valueName[10];
        VXFormat(valueName, sizeof(valueName), "Data%d", k);
        RegistryHandle* pHandle = pRegistry->GetHandle(key, valueName, 0);
        // Only a newly created word is set to 0. One that is found keeps its value, which is how
        // earlier progress carries over.
        if (pHandle == nullptr)
        {
            pHandle = pRegistry->AllocHandle(key, valueName);
            if (pHandle != nullptr)
            {
                pHandle->SetValue(0u);
                StatusPrintf(SU_Engine, SI_Warning, "Created Key: \"\\%s\\%s\" - type: %s\n", key, valueName,
                             pHandle->GetDataTypeName());
            }
        }
        else
        {
            StatusPrintf(SU_Engine, SI_Warning, "Found Key: \"\\%s\\%s\" - type: %s\n", key, valueName,
                         pHandle->GetDataTypeName());
        }
        // May be null if the allocation failed. Members in that word then read as not collected
        // and their bits are not stored.
        m_pKeys[k] = pHandle;
    }
}

void CollectionEntity::PostInitialize(const EntityDesc* pEntityDesc)
{
    Entity::PostInitialize(pEntityDesc);
    int members = m_EntityIdList.GetSize();
    // A goal of 0 or less, or one that could not be reached, becomes the full member count: with 5
    // members, 0 and 8 both become 5 and 3 stays 3. An empty collection gets goal 0, so
    // GetCompleted returns 1 for it.
    if (m_GoalRequiredTotal <= 0 || m_GoalRequiredTotal > members)
        m_GoalRequiredTotal = members;
    // Listens on the channel of the base entity type instead of the collection's own, as members
    // can be entities of other types. UnInitialize must remove the handler from the same channel.
    EventSystem::Channel* pChannel = TEntityTypeChannel<EntityChannel>::Instance()->GetChannel();
    if (pChannel != nullptr)
        pChannel->AddHandler("SetCollectionFlags", this, &CollectionEntity::OnSetCollectionFlags);
}

void CollectionEntity::UnInitialize()
{
    // Frees only the array of pointers; the registry handles are not deleted here. Null and a zero
    // count keep GetValue, SetValue and the destructor harmless afterwards.
    delete[] m_pKeys;
    m_pKeys = nullptr;
    m_NumKeys = 0;
    EventSystem::Channel* pChannel = TEntityTypeChannel<EntityChannel>::Instance()->GetChannel();
    if (pChannel != nullptr)
        pChannel->RemoveHandler("SetCollectionFlags", this, &CollectionEntity::OnSetCollectionFlags);
    Entity::UnInitialize();
}

unsigned int CollectionEntity::GetValue(int index)
{
    // Preset because a bad index or a missing handle skips the read, and callers then see no bits
    // set.
    unsigned int value = 0;
    if (index >= 0 && index < m_NumKeys && m_pKeys[index] != nullptr)
        m_pKeys[index]->GetValue(&value);
    return value;
}

void CollectionEntity::SetValue(int index, unsigned int value)
{
    if (index >= 0 && index < m_NumKeys && m_pKeys[index] != nullptr)
        m_pKeys[index]->SetValue(value);
}

void CollectionEntity::UpdateCount()
{
    int members = m_EntityIdList.GetSize();
    int count = 0;
    for (int k = 0; k < m_NumKeys; ++k)
    {
        unsigned int word = GetValue(k);
        // Limits the last word to bits that have a member: 40 members give 32 bits for word 0 and
        // 8 for word 1. Bits beyond the list are not counted.
        int          bits = members - k * 32 < 32 ? members - k * 32 : 32;
        for (int i = 0; i < bits; ++i)
            if (word & (1u << i))
                ++count;
    }
    // Capped so that extra members do not overshoot: 7 collected with a goal of 5 gives 5. The
    // equality test in OnSetCollectionFlags depends on this.
    m_CurrentCount = count < m_GoalRequiredTotal ? count : m_GoalRequiredTotal;
}

void CollectionEntity::OnSetCollectionFlags(EntityHandle* pEntity)
{
    if (pEntity == nullptr)
        return;
    int position = m_EntityIdList.GetIndex(pEntity->GetEntityID());
    if (position < 0)
        return;
    // Position 37 falls in word 1, bit 5, so the mask is 0x20.
    int          k = position / 32;
    unsigned int bit = 1u << (position % 32);
    unsigned int word = GetValue(k);
    // A member that reports again changes nothing and sends nothing.
    if (word & bit)
        return;
    SetValue(k, word | bit);
    // Tested after the bit is stored, so members collected beyond the goal are still recorded,
    // just without further events.
    if (m_CurrentCount >= m_GoalRequiredTotal)
        return;
    UpdateCount();
    EntityHandle* pMe = SceneAsset::GetEntityHandle(m_EntityID);
    if (m_pChannel == nullptr)
        return;
    // The channel may go during a send (a listener unloading the level): hold it for this handler.
    EventSystem::Channel* pChannel = m_pChannel;
    // m_Description is an array; the cast passes it as the const char* the event was registered
    // with.
    pChannel->Send("Updated", pMe, (const char*)m_Description, m_CurrentCount, m_GoalRequiredTotal, m_GoalPoints);
    if (m_CurrentCount == m_GoalRequiredTotal)
    {
        pChannel->Send("Completed", pMe, (const char*)m_Description, m_GoalPoints);
        pChannel->Send("SetCollectionFlags", pMe);
    }
}

void CollectionEntity::GetCompletedEntities(EntityIDList* pDisableList, EntityIDList* pEnableList)
{
    // Has to precede GetCompleted, which compares the stored count and does not look at the bits.
    UpdateCount();
    int reenable = m_ReactivateIfComplete && GetCompleted();
    int members = m_EntityIdList.GetSize();
    for (int position = 0; position < members; ++position)
    {
        if (!(GetValue(position / 32) & (1u << (position % 32))))
            continue;
        EntityID id = m_EntityIdList.Get(position);
        if (reenable)
        {
            // Enabling wins whichever collection is visited first. If another collection has
            // already listed the entity for disabling, it is taken off that list here; if this one
            // comes first, the other finds it in the enable list and leaves it alone.
            if (pEnableList != nullptr && pEnableList->AddUnique(id) && pDisableList != nullptr)
                pDisableList->Remove(id);
        }
        else if (pDisableList != nullptr && (pEnableList == nullptr || !pEnableList->Contains(id)))
        {
            pDisableList->AddUnique(id);
        }
    }
}

void CollectionEntity::OnRequestStatus(EntityHandle* pMe)
{
    if (pMe == nullptr || pMe->GetEntity() == nullptr)
        return;
    CollectionEntity* pCollection = ENTITY_FROM_HANDLE(pMe, CollectionEntity);
    if (pCollection == nullptr || pCollection->m_pChannel == nullptr)
        return;
    // Reports the count as last computed, without recounting the bits.
    pCollection->m_pChannel->Send("Status", pMe, (const char*)pCollection->m_Description, pCollection->m_CurrentCount,
                                  pCollection->m_GoalRequiredTotal, pCollection->m_GoalPoints,
                                  pCollection->GetCompleted());
}
