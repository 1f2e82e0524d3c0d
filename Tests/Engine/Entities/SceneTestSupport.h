// Level data built with the engine's own builder, and an entity class that records what the scene
// does with it, for the entity and scene tests.
#pragma once

#include <functional>

#include "Engine/Data/ObjectUtil.h"
#include "Engine/Data/XMLBuilder.h"
#include "Engine/Data/XMLReader.h"
#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityDesc.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Entities/SceneRenderLists.h"
#include "Engine/Events/EventSystem.h"
#include "Tests/Engine/Data/XMLTestSupport.h"

#include "Engine/Memory/AllocationScope.h"
#include "Engine/Memory/MemoryManager.h"
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

namespace scenetest
{
typedef std::vector<unsigned char> Bytes;

inline void PutWord(Bytes* pBytes, const void* pValue)
{
    const unsigned char* p = static_cast<const unsigned char*>(pValue);
    pBytes->insert(pBytes->end(), p, p + 4); // the host is little-endian, as the block is
}

// The base block "Data" of level data: identifier, enabled flag, tick order, matrix, name, export flag.
inline Bytes BaseBlock(const std::string& guid, int enabled, float tickOrder, const std::string& name, int exportName,
                       const float* pMatrix16 = nullptr)
{
    static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Bytes bytes(37, 0);
    memcpy(bytes.data(), guid.data(), guid.size() < 36 ? guid.size() : 36);
    PutWord(&bytes, &enabled);
    PutWord(&bytes, &tickOrder);
    for (int i = 0; i < 16; ++i)
        PutWord(&bytes, &(pMatrix16 != nullptr ? pMatrix16 : kIdentity)[i]);
    bytes.insert(bytes.end(), name.begin(), name.end());
    bytes.push_back(0);
    PutWord(&bytes, &exportName);
    return bytes;
}

inline std::string Guid(int n)
{
    char text[40];
    snprintf(text, sizeof(text), "00000000-0000-4000-8000-%012d", n);
    return text;
}

struct ElementSpec
{
    std::string type;        // the element's data type
    Bytes       block;       // the base block; empty: no "Data" value at all
    float       interval = 0.0f;
};

// "_Object" name="..." type="..."
inline void* AddObject(XMLBuilder* pBuilder, void* hParent, const char* pName, const char* pType)
{
    void* hTag = pBuilder->AddTag(hParent, "_Object");
    pBuilder->AddAttrib(hTag, "name", pName);
    pBuilder->AddAttrib(hTag, "type", pType);
    return hTag;
}

// A scene document: root > "Entities" > one "Element" per spec, each nesting its base part.
inline Bytes SceneDocument(const std::vector<ElementSpec>& elements)
{
    XMLBuilder builder;
    void*      hRoot = builder.AddTag(nullptr, "Scene");
    void*      hList = AddObject(&builder, hRoot, "Entities", "System.Collections.IEnumerable");
    for (const ElementSpec& e : elements)
    {
        void* hElement = AddObject(&builder, hList, "Element", e.type.c_str());
        void* hBase = hElement;
        if (e.type != "VX.Data.Level.EntityData")
        {
            void* hInterval = AddObject(&builder, hElement, "TickInterval", "System.Single");
            builder.SetTagValue(hInterval, &e.interval, 1);
            hBase = AddObject(&builder, hElement, "BaseClass", "VX.Data.Level.EntityData");
        }
        if (!e.block.empty())
        {
            void* hData = AddObject(&builder, hBase, "Data", "System.Byte[]");
            builder.SetTagValue(hData, static_cast<const void*>(e.block.data()), (int)e.block.size());
        }
    }
    XMLTesting::ByteOutputStream out;
    EXPECT_EQ(1, builder.WriteBinaryXML(&out, ICompression::COMPLEVEL_NONE));
    return out.m_Bytes;
}

// What the test entities did, in order: "tick A 0.100", "pause A", "post A", "enable A 0", "~A".
inline std::vector<std::string>& Journal()
{
    static std::vector<std::string> s_Journal;
    return s_Journal;
}

// A line is written from inside whatever heap the writer has current (a sector's or a package's, which
// a level's end resets): the journal keeps its lines and its array with what lasts the run.
inline void JournalAdd(const std::string& line)
{
    ResidentScope resident;
    Journal().push_back(line);
}

inline int& LiveEntities()
{
    static int s_Live = 0;
    return s_Live;
}

class RecordingEntityDesc : public EntityDesc
{
public:
    int Populate(IXMLReader* pIXMLReader) override;
    float m_TickInterval = 0.0f;
};

// Ticks and pause-ticks; its tick may remove another entity or add one.
class RecordingEntity : public Entity
{
    DECLARE_ENTITY_TYPE(RecordingEntity)

public:
    RecordingEntity() { ++LiveEntities(); }
    ~RecordingEntity() override
    {
        JournalAdd(std::string("~") + GetName());
        --LiveEntities();
    }

    void Initialize(const EntityDesc* pDesc) override
    {
        Entity::Initialize(pDesc);
        SetCanTick(1);
        SetCanPauseTick(1);
        SetTickInterval(static_cast<const RecordingEntityDesc*>(pDesc)->m_TickInterval);
        JournalAdd(std::string("init ") + GetName());
    }
    int  WantsPostInitialize() override { return 1; }
    void PostInitialize(const EntityDesc*) override { JournalAdd(std::string("post ") + GetName()); }
    void Enable(int enable) override
    {
        JournalAdd(std::string("enable ") + GetName() + " " + std::to_string(enable));
        Entity::Enable(enable);
    }
    void Tick(float delta) override
    {
        char line[96];
        snprintf(line, sizeof(line), "tick %s %.3f", GetName(), delta);
        JournalAdd(line);
        if (m_pRemoveOnTick != nullptr)
            SceneManager::Instance()->RemoveEntity(m_pRemoveOnTick);
        if (m_pAddOnTick != nullptr)
            SceneManager::Instance()->AddEntity(m_pAddOnTick);
        if (m_OnTick)
            m_OnTick();
    }
    void PauseTick(float) override { JournalAdd(std::string("pause ") + GetName()); }
    EntityDesc* GetLoadingDesc() override { return new RecordingEntityDesc; }

    EntityHandle* m_pRemoveOnTick = nullptr;
    EntityHandle* m_pAddOnTick = nullptr;
    std::function<void()> m_OnTick;
};

inline int RecordingEntityDesc::Populate(IXMLReader* pIXMLReader)
{
    if (!EntityDesc::Populate(pIXMLReader))
        return 0;
    void* hRemembered = pIXMLReader->GetCurrentTag();
    void* hOwn = ObjectUtil::GetBaseTag(pIXMLReader, RecordingEntity::Type.Name);
    if (hOwn != nullptr)
    {
        pIXMLReader->SetCurrentTag(hOwn);
        m_TickInterval = ObjectUtil::GetFloat(pIXMLReader, "TickInterval", 0.0f);
    }
    pIXMLReader->SetCurrentTag(hRemembered);
    return 1;
}

// Registers the recording type for one test and takes every entity it made out of the scene again.
class SceneFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Journal().clear();
        SceneManager::Instance()->SetTimeScale(1.0f);
        if (!g_EntityTypeRegistrar.IsRegistered(RecordingEntity::Type.Name))
            RecordingEntity::Type.Register();
        m_EntitiesBefore = SceneManager::Instance()->GetNumEntities();
        m_SceneListsBefore = SceneRenderLists::Instance()->GetRenderableSearch() != nullptr;
    }
    void TearDown() override
    {
        for (RecordingEntity* pEntity : m_Spawned)
            Despawn(pEntity);
        m_Spawned.clear();
        // The channels of removed entities are freed at a flush, as at the end of a frame: a test
        // that never flushes would leave them to whichever test flushes next.
        EventSystem::Instance()->Flush();
        SceneManager* pScene = SceneManager::Instance();
        // A single step ends with its frame's physics step.
        if (pScene->IsStepPaused())
            pScene->FinishPhysics();
        pScene->Pause(0, 0, 0);
        pScene->Pause(0, 1, 0);
        pScene->Pause(0, 0, 1);
        pScene->SetTimeScale(1.0f);
        EXPECT_EQ(m_EntitiesBefore, pScene->GetNumEntities());
        // A scene a test initialised must be ended again: left standing, its render lists keep
        // pointers to renderables of later tests that never expect a search to hold them.
        EXPECT_EQ(m_SceneListsBefore, SceneRenderLists::Instance()->GetRenderableSearch() != nullptr);
        g_EntityTypeRegistrar.Unregister(RecordingEntity::Type.Name);
    }

    // Made by code and live, with a fresh identifier.
    RecordingEntity* Spawn(const char* pName, float tickOrder, float interval = 0.0f)
    {
        RecordingEntity*    pEntity = new RecordingEntity;
        RecordingEntityDesc desc;
        desc.m_EntityID = EntityID::Create();
        snprintf(desc.m_Name, sizeof(desc.m_Name), "%s", pName);
        desc.m_TickOrder = tickOrder;
        desc.m_TickInterval = interval;
        pEntity->Initialize(&desc);
        SceneManager::Instance()->AddEntity(SceneAsset::AddEntity(pEntity));
        m_Spawned.push_back(pEntity);
        return pEntity;
    }
    static EntityHandle* HandleOf(Entity* pEntity) { return SceneAsset::GetEntityHandle(pEntity->GetEntityID()); }
    void Despawn(RecordingEntity* pEntity)
    {
        SceneManager::Instance()->RemoveEntity(HandleOf(pEntity));
        pEntity->UnInitialize();
        SceneAsset::RemoveEntity(pEntity);
        delete pEntity;
    }
    // The journal's lines that begin with the prefix.
    static std::vector<std::string> Lines(const char* pPrefix)
    {
        std::vector<std::string> lines;
        for (const std::string& line : Journal())
            if (line.compare(0, strlen(pPrefix), pPrefix) == 0)
                lines.push_back(line);
        return lines;
    }

    std::vector<RecordingEntity*> m_Spawned;
    bool                          m_SceneListsBefore = false;
    int                           m_EntitiesBefore = 0;
};
} // namespace scenetest
