/*
 * Loads an FMOD event project from an asset stream and flattens its group tree into tables
 * addressed by index. Load checks the header, gives the image to FMOD, then walks the tree twice:
 * one pass counts, the other fills arrays of that size. An event's table index is what name
 * lookup, the 3D query and instance creation work with. The tables point into one another, and
 * FMOD's groups point back into them, so they stay in place until they are freed together.
 * Registration with the sound manager ends Load, and Unload closes the client channels before
 * undoing it.
 */
#include "Engine/Audio/DesignerAsset.h"

#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Core/Lock.h"
#include "Engine/Core/StringUtil.h"
#include "Engine/IO/IInputStream.h"
#include "Engine/Memory/MemoryManager.h"

#include <cstring>
#include <strings.h>

const AssetTypeDefinition<DesignerAsset> DesignerAsset::Type(AssetTypeFromName("designer"));

namespace
{
// Paths longer than this are not made; the kit's own limits keep every real path far shorter.
const int kMaxPath = 1024;

// Assembles the value byte by byte, so the result does not depend on the processor's byte order:
// 00 00 01 02 gives 258.
unsigned int ReadBigEndian(const unsigned char* p)
{
    return (unsigned int)p[0] << 24 | (unsigned int)p[1] << 16 | (unsigned int)p[2] << 8 | p[3];
}

// Projects load on the loader thread while the main thread registers and unregisters others.
Lock& RegistrationLock()
{
    // A function-local static is built on first use, so the lock exists no matter which asset asks
    // for it first.
    static Lock s_Lock;
    return s_Lock;
}

// Gives null when FMOD fails or has no name; both walks then leave the group out together with
// everything below it.
const char* GroupName(FMOD::EventGroup* pGroup)
{
    char*       pName = nullptr;
    FMOD_RESULT result = pGroup->getInfo(nullptr, &pName);
    VX_ASSERT(result == FMOD_OK, "FMOD::EventGroup::getInfo() failed");
    return result == FMOD_OK && pName != nullptr ? pName : nullptr;
}

const char* EventName(FMOD::Event* pEvent)
{
    char*       pName = nullptr;
    FMOD_RESULT result = pEvent->getInfo(nullptr, &pName, nullptr);
    VX_ASSERT(result == FMOD_OK, "FMOD::Event::getInfo() failed");
    return result == FMOD_OK && pName != nullptr ? pName : nullptr;
}

// FMOD_EVENT_INFOONLY yields an event that can be queried but not played. MakeEventInstance asks
// for the playable one.
FMOD::Event* InfoEvent(FMOD::EventGroup* pGroup, int index)
{
    FMOD::Event* pEvent = nullptr;
    FMOD_RESULT  result = pGroup->getEventByIndex(index, FMOD_EVENT_INFOONLY, &pEvent);
    VX_ASSERT(result == FMOD_OK, "FMOD::EventGroup::getEventByIndex() failed");
    return result == FMOD_OK ? pEvent : nullptr;
}

// The false argument keeps FMOD from caching the group's events while the tree is merely being
// listed.
FMOD::EventGroup* SubGroup(FMOD::EventGroup* pGroup, int index)
{
    FMOD::EventGroup* pSub = nullptr;
    FMOD_RESULT       result = pGroup->getGroupByIndex(index, false, &pSub);
    VX_ASSERT(result == FMOD_OK, "FMOD::EventGroup::getGroupByIndex() failed");
    return result == FMOD_OK ? pSub : nullptr;
}

// A failed or negative count becomes 0, so the loops over it do not run.
int NumEvents(FMOD::EventGroup* pGroup)
{
    int         count = 0;
    FMOD_RESULT result = pGroup->getNumEvents(&count);
    VX_ASSERT(result == FMOD_OK, "FMOD::EventGroup::getNumEvents() failed");
    return result == FMOD_OK && count > 0 ? count : 0;
}

int NumGroups(FMOD::EventGroup* pGroup)
{
    int         count = 0;
    FMOD_RESULT result = pGroup->getNumGroups(&count);
    VX_ASSERT(result == FMOD_OK, "FMOD::EventGroup::getNumGroups() failed");
    return result == FMOD_OK && count > 0 ? count : 0;
}
}

// The write position of the second pass, shared by reference through the whole recursion. The
// indices name the next free table entries, namePos the next free byte of m_pNameData, and
// nameTotal the size of that block.
struct DesignerAsset::Walk
{
    int groupIndex;
    int eventIndex;
    int namePos;
    int nameTotal;
};

DesignerAsset::DesignerAsset()
    : m_pNextDesignerAsset(nullptr), m_pPrevDesignerAsset(nullptr), m_pProject(nullptr), m_pGroups(nullptr),
      m_numGroups(0), m_numEvents(0), m_pEvents(nullptr), m_pNameData(nullptr), m_pHeadClientChannel(nullptr),
      m_pTailClientChannel(nullptr)
{
}

// Frees nothing itself; the tables and the project are given up through Unload.
DesignerAsset::~DesignerAsset()
{
}

// Adds up entries and name bytes, terminators included, for a group and everything below it. Group
// "sfx" with event "hit" and subgroup "ui" needs 4 bytes for "sfx", 8 for "sfx/hit" and 7 for
// "sfx/ui", 19 in all. GatherGroupsAndEvents has to skip by the same rules, or the sizes no longer
// match.
void DesignerAsset::CountGroupsAndEvents(FMOD::EventGroup* pGroup, int pathLength, int* pNameTotal)
{
    const char* pName = GroupName(pGroup);
    if (pName == nullptr)
        return;
    // For a nested group pathLength already includes the slash after the parent, which is why the
    // recursion passes groupPathLength + 1.
    int groupPathLength = pathLength + (int)strlen(pName);
    // Too long a path drops the whole subtree, since the paths below could only be longer.
    if (groupPathLength >= kMaxPath)
        return;
    ++m_numGroups;
    *pNameTotal += groupPathLength + 1;
    int numEvents = NumEvents(pGroup);
    for (int i = 0; i < numEvents; ++i)
    {
        FMOD::Event* pEvent = InfoEvent(pGroup, i);
        const char*  pEventName = pEvent != nullptr ? EventName(pEvent) : nullptr;
        if (pEventName == nullptr)
            continue;
        ++m_numEvents;
        *pNameTotal += groupPathLength + 1 + (int)strlen(pEventName) + 1;
    }
    int numGroups = NumGroups(pGroup);
    for (int i = 0; i < numGroups; ++i)
        if (FMOD::EventGroup* pSub = SubGroup(pGroup, i))
            CountGroupsAndEvents(pSub, groupPathLength + 1, pNameTotal);
}

// Fills the tables in the order of the count: a group, its own events, then its subgroups. A
// group's events therefore lie side by side, starting at baseEventIndex.
void DesignerAsset::GatherGroupsAndEvents(FMOD::EventGroup* pGroup, const char* pParentPath, Walk& walk)
{
    const char* pName = GroupName(pGroup);
    if (pName == nullptr)
        return;
    int parentLength = (int)strlen(pParentPath);
    int groupPathLength = parentLength + (int)strlen(pName);
    // Both walks skip the same groups and events, so the tables hold what the count made room for.
    if (groupPathLength >= kMaxPath || walk.groupIndex >= m_numGroups)
        return;
    // The path is at most 1023 characters here, so the slash and terminator added for the
    // subgroups still fit in 1025 bytes. Each level of recursion keeps its own copy on the stack.
    char path[kMaxPath + 1];
    memcpy(path, pParentPath, (size_t)parentLength);
    memcpy(path + parentLength, pName, strlen(pName) + 1);

    GroupDesc& group = m_pGroups[walk.groupIndex++];
    group.pGroup = pGroup;
    group.name = m_pNameData + walk.namePos;
    group.baseEventIndex = walk.eventIndex;
    memcpy(m_pNameData + walk.namePos, path, (size_t)groupPathLength + 1);
    walk.namePos += groupPathLength + 1;
    // FMOD keeps the address of this entry, so m_pGroups must not be moved or reallocated while
    // the project is in use.
    FMOD_RESULT result = pGroup->setUserData(&group);
    VX_ASSERT(result == FMOD_OK, "FMOD::EventGroup::setUserData() failed");

    int numEvents = NumEvents(pGroup);
    for (int i = 0; i < numEvents; ++i)
    {
        FMOD::Event* pEvent = InfoEvent(pGroup, i);
        const char*  pEventName = pEvent != nullptr ? EventName(pEvent) : nullptr;
        if (pEventName == nullptr || walk.eventIndex >= m_numEvents)
            continue;
        int nameLength = (int)strlen(pEventName);
        // Counts the slash and the terminator too. An event whose name would run past the block is
        // left out.
        if (walk.namePos + groupPathLength + 1 + nameLength + 1 > walk.nameTotal)
            continue;
        EventDesc& event = m_pEvents[walk.eventIndex++];
        event.pEventInfo = pEvent;
        event.pGroupDesc = &group;
        event.name = m_pNameData + walk.namePos;
        memcpy(m_pNameData + walk.namePos, path, (size_t)groupPathLength);
        m_pNameData[walk.namePos + groupPathLength] = '/';
        memcpy(m_pNameData + walk.namePos + groupPathLength + 1, pEventName, (size_t)nameLength + 1);
        walk.namePos += groupPathLength + 1 + nameLength + 1;
        // This is FMOD's index within the group, not the table position. If event 0 of a group is
        // skipped, event 1 takes the group's first table entry but keeps 1 here, which
        // MakeEventInstance needs to find it again.
        event.groupEventIndex = i;
        event.numParams = 0;
        result = pEvent->getNumParameters(&event.numParams);
        VX_ASSERT(result == FMOD_OK, "FMOD::Event::getNumParameters() failed");
    }
    // The slash goes on only after the events are done, and turns the path into the prefix for the
    // subgroups.
    path[groupPathLength] = '/';
    path[groupPathLength + 1] = '\0';
    int numGroups = NumGroups(pGroup);
    for (int i = 0; i < numGroups; ++i)
        if (FMOD::EventGroup* pSub = SubGroup(pGroup, i))
            GatherGroupsAndEvents(pSub, path, walk);
}

// Returns 1 once the asset is registered and 0 on failure. The counts are cleared first, so after
// an early failure every index is out of range and lookups find nothing.
int DesignerAsset::Load(IInputStream* pInputStream)
{
    const char* pName = GetName() != nullptr ? GetName() : "";
    m_numGroups = 0;
    m_numEvents = 0;
    unsigned char raw[DesignerAssetHeader::Size];
    if (pInputStream->Read(raw, (int)sizeof(raw)) != (int)sizeof(raw))
    {
        StatusPrintf(SU_Engine, SI_Warning, "Designer asset %s: header truncated\n", pName);
        return 0;
    }
    DesignerAssetHeader header = {ReadBigEndian(raw), ReadBigEndian(raw + 4), ReadBigEndian(raw + 8),
                                  ReadBigEndian(raw + 12)};
    VX_ASSERT(header.id == DesignerAssetHeader::Id, "Invalid Designer Asset");
    VX_ASSERT(header.version == DesignerAssetHeader::Version,
              "Invalid designer asset version %u, was expecting version %u", header.version,
              (unsigned)DesignerAssetHeader::Version);
    // The image must lie inside the record: a larger size would read past the asset.
    int available = pInputStream->GetLength() - (int)DesignerAssetHeader::Size;
    // The negative case is tested first because the cast would turn -1 into 4294967295 and make
    // any size appear to fit.
    if (available < 0 || header.size > (unsigned int)available || header.size > DesignerAssetHeader::MaxImageSize ||
        header.size == 0)
    {
        StatusPrintf(SU_Engine, SI_Warning, "Designer asset %s: image of %u bytes, record holds %d\n", pName,
                     header.size, available < 0 ? 0 : available);
        return 0;
    }
    SoundManager*      pManager = Core::GetSoundManager();
    FMOD::EventSystem* pEventSystem = pManager != nullptr ? pManager->GetEventSystem() : nullptr;
    if (pEventSystem == nullptr)
    {
        StatusPrintf(SU_Engine, SI_Warning, "Designer asset %s: no sound system to load it into\n", pName);
        return 0;
    }

    // The inner block limits the allocation scope to the image; the tables further down are
    // allocated outside it.
    unsigned char* pImage = nullptr;
    {
        AllocationScope engine("Engine");
        VXSetMemoryInfo(__FILE__, __LINE__);
        pImage = new unsigned char[header.size];
    }
    if (pInputStream->Read(pImage, (int)header.size) != (int)header.size)
    {
        StatusPrintf(SU_Engine, SI_Warning, "Designer asset %s: image truncated\n", pName);
        delete[] pImage;
        return 0;
    }
    // The length in the last field tells FMOD that the first argument of load is an image in
    // memory, not a file name.
    FMOD_EVENT_LOADINFO info = {16, nullptr, 0.0f, header.size};
    FMOD_RESULT         result = pEventSystem->load((const char*)pImage, &info, &m_pProject);
    // The image is needed only during the load call, so it is freed before the result is looked
    // at, whichever way that went.
    delete[] pImage;
    VX_ASSERT(result == FMOD_OK, "FMOD::EventSystem::load_mem() failed");
    if (result != FMOD_OK || m_pProject == nullptr)
    {
        m_pProject = nullptr;
        return 0;
    }

    int numTop = 0;
    result = m_pProject->getNumGroups(&numTop);
    VX_ASSERT(result == FMOD_OK, "FMOD::EventProject::getNumGroups() failed");
    // A project whose groups cannot be counted still loads, with empty tables.
    if (result != FMOD_OK)
        numTop = 0;
    int nameTotal = 0;
    for (int i = 0; i < numTop; ++i)
    {
        FMOD::EventGroup* pGroup = nullptr;
        result = m_pProject->getGroupByIndex(i, false, &pGroup);
        VX_ASSERT(result == FMOD_OK, "FMOD::EventProject::getGroupByIndex() failed");
        if (result == FMOD_OK && pGroup != nullptr)
            CountGroupsAndEvents(pGroup, 0, &nameTotal);
    }

    VXSetMemoryInfo(__FILE__, __LINE__);
    // At least one element is allocated, so the table pointers are not null even for an empty
    // project.
    m_pGroups = new GroupDesc[m_numGroups > 0 ? m_numGroups : 1];
    VXSetMemoryInfo(__FILE__, __LINE__);
    m_pEvents = new EventDesc[m_numEvents > 0 ? m_numEvents : 1];
    VXSetMemoryInfo(__FILE__, __LINE__);
    m_pNameData = new char[nameTotal > 0 ? nameTotal : 1];
    Walk walk = {0, 0, 0, nameTotal};
    for (int i = 0; i < numTop; ++i)
    {
        FMOD::EventGroup* pGroup = nullptr;
        if (m_pProject->getGroupByIndex(i, false, &pGroup) == FMOD_OK && pGroup != nullptr)
            GatherGroupsAndEvents(pGroup, "", walk);
    }
    // Whatever the kit answered the second time, only filled entries count.
    m_numGroups = walk.groupIndex;
    m_numEvents = walk.eventIndex;

    if (pManager != nullptr)
    {
        // Registering comes after the tables are filled and the counts settled, so code that
        // reaches the asset through the manager does not see them half built.
        ScopeLock lock(RegistrationLock());
        pManager->RegisterDesignerAsset(this);
    }
    return 1;
}

// Can be called again at no cost, since deleting null does nothing. With the counts at zero, the
// index checks turn away every later lookup.
void DesignerAsset::FreeTables()
{
    delete[] m_pGroups;
    delete[] m_pEvents;
    delete[] m_pNameData;
    m_pGroups = nullptr;
    m_pEvents = nullptr;
    m_pNameData = nullptr;
    m_numGroups = 0;
    m_numEvents = 0;
}

// Forgets the project without releasing it, unlike Unload, and leaves channels and registration as
// they are.
void DesignerAsset::DropProject()
{
    FreeTables();
    m_pProject = nullptr;
}

void DesignerAsset::Unload()
{
    SoundManager* pManager = Core::GetSoundManager();
    // The loop moves on only because CloseChannel takes the head off this asset's list. Channels
    // are closed first, while the tables and the project still exist.
    while (m_pHeadClientChannel != nullptr && pManager != nullptr)
        pManager->CloseChannel(m_pHeadClientChannel);
    if (pManager != nullptr)
    {
        ScopeLock lock(RegistrationLock());
        pManager->UnregisterDesignerAsset(this);
    }
    FreeTables();
    if (m_pProject != nullptr)
    {
        FMOD_RESULT result = m_pProject->release();
        VX_ASSERT(result == FMOD_OK, "FMOD::EventProject::release() failed");
        m_pProject = nullptr;
    }
}

// The text lies in m_pNameData, so the pointer is good only until the tables are freed. An index
// out of range gives an empty string, not null.
const char* DesignerAsset::GetEventName(int eventIndex) const
{
    if (eventIndex < 0 || eventIndex >= m_numEvents)
        return "";
    return m_pEvents[eventIndex].name;
}

// Searches the full path without regard to case, so "SFX/Hit" finds "sfx/hit". It is a linear scan
// in which the first match wins, so a caller that needs the event often should keep the index.
int DesignerAsset::GetEventIndex(const char* pEventPath) const
{
    if (pEventPath == nullptr)
        return -1;
    for (int i = 0; i < m_numEvents; ++i)
        if (strcasecmp(m_pEvents[i].name, pEventPath) == 0)
            return i;
    return -1;
}

// Reads the mode from the info-only event, so no instance is created. A bad index or an FMOD
// failure is reported as not 3D.
int DesignerAsset::Is3D(int eventIndex) const
{
    if (eventIndex < 0 || eventIndex >= m_numEvents)
        return 0;
    unsigned int mode = 0;
    FMOD_RESULT  result = m_pEvents[eventIndex].pEventInfo->getPropertyByIndex(FMOD_EVENTPROPERTY_MODE, &mode);
    VX_ASSERT(result == FMOD_OK, "FMOD::Event::getPropertyByIndex() failed");
    return result == FMOD_OK && (mode & FMOD_3D) != 0 ? 1 : 0;
}

FMOD::Event* DesignerAsset::MakeEventInstance(int eventIndex)
{
    if (!(eventIndex >= 0 && eventIndex < m_numEvents))
    {
        VX_ASSERT((eventIndex >= 0) && (eventIndex < m_numEvents),
                  "DesignerAsset::MakeEventInstance() - Illegal event index %d (%s only has %d events)", eventIndex,
                  GetName() != nullptr ? GetName() : "", m_numEvents);
        return nullptr;
    }
    const EventDesc& event = m_pEvents[eventIndex];
    FMOD::Event*     pInstance = nullptr;
    // Goes back to the owning group with the event's index there, since the stored pEventInfo
    // cannot be played. The result is null when FMOD provides no instance, so callers have to
    // check it.
    FMOD_RESULT      result =
        event.pGroupDesc->pGroup->getEventByIndex(event.groupEventIndex, FMOD_EVENT_DEFAULT, &pInstance);
    VX_ASSERT(result == FMOD_OK, "FMOD::EventGroup::getEventByIndex() failed");
    return result == FMOD_OK ? pInstance : nullptr;
}

// The pointer leads into the table itself and is invalid once FreeTables has run.
const DesignerAsset::GroupDesc* DesignerAsset::GetGroup(int groupIndex) const
{
    return groupIndex >= 0 && groupIndex < m_numGroups ? &m_pGroups[groupIndex] : nullptr;
}

const DesignerAsset::EventDesc* DesignerAsset::GetEvent(int eventIndex) const
{
    return eventIndex >= 0 && eventIndex < m_numEvents ? &m_pEvents[eventIndex] : nullptr;
}

void DesignerAsset::AddClientChannel(SoundManager::Channel* pChannel)
{
    // Both ends are passed by address so that the shared list code can update them when the first
    // channel arrives or the last one leaves.
    SoundManager::AddClientChannel(&m_pHeadClientChannel, &m_pTailClientChannel, pChannel);
}

void DesignerAsset::RemoveClientChannel(SoundManager::Channel* pChannel)
{
    SoundManager::RemoveClientChannel(&m_pHeadClientChannel, &m_pTailClientChannel, pChannel);
}
