// Asset classes that record what the database does with them, and a disc of databases built with the
// engine's own writer, for the asset and database tests.
#pragma once

#include "Engine/Data/Asset.h"
#include "Engine/Data/AssetTypeDefinition.h"
#include "Engine/Data/BXMLAsset.h"
#include "Engine/Data/DatabaseWriter.h"
#include "Engine/Events/EventSystem.h"
#include "Engine/IO/IInputStream.h"
#include "Engine/Data/SMachineAsset.h"
#include "Engine/Core/Thread.h"

#include "Tests/Engine/IO/StreamTestUtil.h"
#include "Tests/Engine/Data/XMLTestSupport.h"

#include "Engine/Memory/AllocationScope.h"
#include "Engine/Memory/MemoryManager.h"
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace assettest
{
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

inline int& LiveAssets()
{
    static int s_Live = 0;
    return s_Live;
}

// Reads all its bytes; data beginning with "FAIL" makes Load fail.
template <int Kind>
class RecordingAsset : public Asset
{
public:
    RecordingAsset() { ++LiveAssets(); }
    ~RecordingAsset() override { --LiveAssets(); }

    long long GetType() override { return Type.Id; }
    int       Load(IInputStream* pInputStream) override
    {
        char buffer[256];
        int  read;
        while ((read = pInputStream->Read(buffer, sizeof(buffer))) > 0)
            m_Data.append(buffer, (size_t)read);
        // A compressed stream hands over its last short piece with a result of 0.
        if (pInputStream->GetLastNumBytesRead() > 0 && read == 0)
            m_Data.append(buffer, (size_t)pInputStream->GetLastNumBytesRead());
        JournalAdd("load " + std::string(GetName()) + " " + m_Data);
        return m_Data.compare(0, 4, "FAIL") != 0;
    }
    void Unload() override { JournalAdd("unload " + std::string(GetName()) + " " + m_Data); }
    void Bind() override { JournalAdd("bind " + std::string(GetName()) + " " + m_Data); }

    std::string m_Data;

    static const AssetTypeDefinition<RecordingAsset> Type;
};

template <int Kind>
const AssetTypeDefinition<RecordingAsset<Kind>> RecordingAsset<Kind>::Type(AssetTypeFromName(Kind == 0 ? "tsta" : "tstb"));

typedef RecordingAsset<0> AssetA;
typedef RecordingAsset<1> AssetB;

// Registers the test types and the engine's own for one test, and makes the test's thread the main one.
class AssetTypesFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Thread::SetMainThreadId(Thread::GetCurrentThreadId());
        Journal().clear();
        AssetA::Type.Register();
        AssetB::Type.Register();
        if (!g_AssetTypeRegistrar.IsRegistered(BXMLAsset::Type.Id))
            BXMLAsset::Type.Register();
        if (!g_AssetTypeRegistrar.IsRegistered(SMachineAsset::Type.Id))
            SMachineAsset::Type.Register();
    }
    void TearDown() override
    {
        g_AssetTypeRegistrar.Unregister(AssetA::Type.Id);
        g_AssetTypeRegistrar.Unregister(AssetB::Type.Id);
    }
};

inline XMLTesting::Bytes WriteDatabase(DatabaseWriter& writer, ICompression::CompressionLevelID indexLevel = ICompression::COMPLEVEL_NONE)
{
    XMLTesting::ByteOutputStream out;
    EXPECT_EQ(1, writer.Write(&out, indexLevel)) << writer.GetError();
    return out.m_Bytes;
}

// Adds an uncompressed asset whose data is its text.
inline void AddText(DatabaseWriter& writer, const char* pType, const char* pName, const std::string& text,
                    ICompression::CompressionLevelID level = ICompression::COMPLEVEL_NONE)
{
    EXPECT_EQ(1, writer.AddAsset(pType, pName, text.data(), (int)text.size(), level)) << writer.GetError();
}
// The package announcements of the channel "Database", each marked with whether a flush delivered it.
struct Announcement
{
    std::string  event;
    unsigned int packageID;
    int          queued;
};

inline std::vector<Announcement>& Announcements()
{
    static std::vector<Announcement> s_Announcements;
    return s_Announcements;
}

inline int& Flushing()
{
    static int s_Flushing = 0;
    return s_Flushing;
}

inline void OnPackageLoaded(unsigned int packageID)
{
    Announcements().push_back({"PackageLoaded", packageID, Flushing()});
}
inline void OnPackageCancelled(unsigned int packageID)
{
    Announcements().push_back({"PackageCancelled", packageID, Flushing()});
}
inline void OnPackageUnloaded(unsigned int packageID)
{
    Announcements().push_back({"PackageUnloaded", packageID, Flushing()});
}

inline void ListenToPackages(EventSystem::Channel* pChannel)
{
    Announcements().clear();
    pChannel->AddHandler("PackageLoaded", &OnPackageLoaded);
    pChannel->AddHandler("PackageCancelled", &OnPackageCancelled);
    pChannel->AddHandler("PackageUnloaded", &OnPackageUnloaded);
}

inline void ExpectAnnouncement(size_t index, const char* pEvent, unsigned int packageID, int queued)
{
    ASSERT_LT(index, Announcements().size());
    EXPECT_EQ(pEvent, Announcements()[index].event);
    EXPECT_EQ(packageID, Announcements()[index].packageID);
    EXPECT_EQ(queued, Announcements()[index].queued) << "1 when a flush delivered it";
}

// Queued events reach their handlers here, as in the frame's flush.
inline void Flush()
{
    Flushing() = 1;
    EventSystem::Instance()->Flush();
    Flushing() = 0;
}
} // namespace assettest
