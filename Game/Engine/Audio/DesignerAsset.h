// A sound event project asset ("designer"): one project of the sound kit loaded from memory, its tree
// of event groups flattened into tables addressed by index and by full path ("group/sub/event").
#pragma once

#include "Engine/Audio/SoundManager.h"
#include "Engine/Data/Asset.h"
#include "Engine/Data/AssetTypeDefinition.h"

// Record header in a package, big-endian words; the project image follows.
struct DesignerAssetHeader
{
    enum : unsigned int
    {
        Id = 0x44455349, // 'DESI'
        Version = 0,
        Size = 16,
        // Far above any project the game ships; a size beyond it is refused before anything is allocated.
        MaxImageSize = 16u * 1024u * 1024u
    };

    unsigned int id;
    unsigned int version;
    unsigned int size;
    unsigned int flags;
};

class DesignerAsset : public Asset
{
public:
    struct GroupDesc
    {
        FMOD::EventGroup* pGroup;
        const char*       name;
        int               baseEventIndex;
    };

    struct EventDesc
    {
        FMOD::Event*     pEventInfo;
        const char*      name;
        const GroupDesc* pGroupDesc;
        int              groupEventIndex;
        int              numParams;
    };

    DesignerAsset();
    ~DesignerAsset() override;

    long long GetType() override { return Type.Id; }
    int       Load(IInputStream* pInputStream) override;
    void      Unload() override;

    int            GetNumEvents() const { return m_numEvents; }
    int            GetNumGroups() const { return m_numGroups; }
    const char*    GetEventName(int eventIndex) const;
    int            GetEventIndex(const char* pEventPath) const;
    int            Is3D(int eventIndex) const;
    FMOD::Event*   MakeEventInstance(int eventIndex);
    DesignerAsset* GetMyPtr() { return this; }
    const GroupDesc* GetGroup(int groupIndex) const;
    const EventDesc* GetEvent(int eventIndex) const;

    // The sound system goes before the assets: the project goes with it, and the tables with the project.
    void DropProject();

    void AddClientChannel(SoundManager::Channel* pChannel);
    void RemoveClientChannel(SoundManager::Channel* pChannel);

    static const AssetTypeDefinition<DesignerAsset> Type;

    DesignerAsset*         m_pNextDesignerAsset;
    DesignerAsset*         m_pPrevDesignerAsset;
    FMOD::EventProject*    m_pProject;
    GroupDesc*             m_pGroups;
    int                    m_numGroups;
    int                    m_numEvents;
    EventDesc*             m_pEvents;
    char*                  m_pNameData;
    SoundManager::Channel* m_pHeadClientChannel;
    SoundManager::Channel* m_pTailClientChannel;

private:
    struct Walk;
    void CountGroupsAndEvents(FMOD::EventGroup* pGroup, int pathLength, int* pNameTotal);
    void GatherGroupsAndEvents(FMOD::EventGroup* pGroup, const char* pParentPath, Walk& walk);
    void FreeTables();
};
