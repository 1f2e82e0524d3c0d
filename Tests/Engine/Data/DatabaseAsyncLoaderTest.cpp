/*
 * Tests how the assets of a package are read from a database file, with ReadPackage called
 * directly on the test's thread or with requests queued to a loader thread. A hand-made index and
 * its bytes go in, a stream records the reads made of them, and each asset logs what it received
 * under a shared mutex. Threaded tests shut a gate before they queue the package, wait until its
 * asset "Gate" is inside Load, arrange the queue, then open the gate. The last tests go through
 * Database, where a finished load waits until Tick binds it.
 */
#include "Tests/Engine/Data/AssetTestSupport.h"

#include "Engine/Core/Timer.h"
#include "Engine/Data/Database.h"
#include "Engine/IO/CompressedOutputStream.h"
#include "Engine/Data/DatabaseAsyncLoader.h"
#include "Engine/IO/ZLibCompression.h"
#include "Host/WiiSDK/OSHost.h"

#include <atomic>
#include <thread>
#include <chrono>
#include <memory>
#include <mutex>
#include <string.h>

using namespace assettest;

namespace
{
// Guards LoadLog, which the loader thread appends to while the test thread copies or clears it.
// The mutex is not recursive, so TakeLoadLog must not be called with it held.
std::mutex& LoadLogMutex()
{
    static std::mutex s_Mutex;
    return s_Mutex;
}

// What the loader thread loaded, in order: "name size first-byte last-byte".
std::vector<std::string>& LoadLog()
{
    static std::vector<std::string> s_Log;
    return s_Log;
}

// Returns a copy made under the lock and leaves the log as it was, despite the name. A test that
// runs several cases has to clear the log itself between them.
std::vector<std::string> TakeLoadLog()
{
    std::lock_guard<std::mutex> lock(LoadLogMutex());
    return LoadLog();
}

// The loader thread sets g_GateEntered once it is inside the Load of "Gate", then spins until the
// test sets g_GateOpen. The gate starts open, so an asset of that name passes straight through
// unless a test shuts it first.
std::atomic<int> g_GateEntered(0);
std::atomic<int> g_GateOpen(1);

// Reads its bytes in pieces of PIECE, so any larger read of the file is a read-ahead block. The asset
// named "Gate" waits in its Load until the test opens the gate.
template <long long TypeId>
class LoaderAsset : public Asset
{
public:
    // BlockReads tells the two kinds of read apart by this size alone: a request for more than 512
    // bytes counts as a block. A block of 512 bytes or fewer would go unnoticed, so tests that
    // check blocks use larger groups.
    enum
    {
        PIECE = 512
    };

    long long GetType() override { return TypeId; }
    int       Load(IInputStream* pInputStream) override
    {
        if (strcmp(GetName(), "Gate") == 0)
        {
            // Set before the spin, so a test that sees the flag knows the loader thread is held
            // inside this Load and will stay there until the gate opens.
            g_GateEntered.store(1);
            while (!g_GateOpen.load())
                Thread::YieldCurrentThread();
        }
        std::string data;
        char        piece[PIECE];
        int         read;
        while ((read = pInputStream->Read(piece, PIECE)) > 0)
            data.append(piece, (size_t)read);
        // A stream may answer a short last read with 0 and report the bytes it did deliver through
        // GetLastNumBytesRead. For 1000 bytes that would be one piece of 512 and then a tail of
        // 488, which would be lost without this step.
        if (read == 0 && pInputStream->GetLastNumBytesRead() > 0)
            data.append(piece, (size_t)pInputStream->GetLastNumBytesRead());
        // A 100-byte asset "Before" filled with 'b' gives "Before 100 bb": the first and last byte
        // stand together without a space. An asset of no bytes ends after its size, as in "Empty
        // 0", because front and back are undefined on an empty string.
        std::string line = std::string(GetName()) + " " + std::to_string(data.size());
        if (!data.empty())
            line += std::string(" ") + data.front() + data.back();
        // The lock is taken after all reading and waiting is done. Held across the gate's spin, it
        // would block a test that looks at the log while the gate is shut.
        std::lock_guard<std::mutex> lock(LoadLogMutex());
        LoadLog().push_back(line);
        return 1;
    }
    void Unload() override {}

    static const AssetTypeDefinition<LoaderAsset> Type;
};

template <long long TypeId>
const AssetTypeDefinition<LoaderAsset<TypeId>> LoaderAsset<TypeId>::Type(TypeId);

// One template gives three distinct types because the loader treats them differently: a "wav" is
// read directly instead of joining a block, and a "scene" asset in a referenced package raises an
// assert.
typedef LoaderAsset<AssetTypeFromName("ldr")>   PlainAsset;
typedef LoaderAsset<AssetTypeFromName("wav")>   WavAsset;
typedef LoaderAsset<AssetTypeFromName("scene")> SceneAsset;

// A seekable stream over bytes in memory that records every read by position and size.
class CountingFileStream : public ISeekableInputStream
{
public:
    struct ReadRecord
    {
        unsigned int position;
        int          size;
        bool operator==(const ReadRecord& other) const { return position == other.position && size == other.size; }
    };

    // Keeps a reference to the bytes, so the vector must outlive the stream. The readable end is
    // taken from the size at this moment, which is why the tests add all their assets before they
    // make the stream.
    explicit CountingFileStream(const std::vector<char>& bytes) : m_Bytes(bytes), m_ReadableEnd((unsigned int)bytes.size()) {}

    // Reads deliver nothing past this position, whatever the length says: a read that fails part-way.
    void SetReadableEnd(unsigned int end) { m_ReadableEnd = end; }

    void Close() override {}
    int  Read(void* pBuffer, int numBytes) override
    {
        // Records the size asked for, before it is cut to what is left. A request for 2000 bytes
        // that delivers 1500 therefore still appears as {0, 2000}.
        m_Reads.push_back({m_Position, numBytes});
        int left = (int)m_ReadableEnd - (int)m_Position;
        int count = numBytes < left ? numBytes : left;
        // Seek allows positions up to the full length, which can lie past the readable end. At
        // position 1600 with an end of 1500, left is -100, and without this clamp the cast to
        // size_t would turn it into a huge copy.
        if (count < 0)
            count = 0;
        memcpy(pBuffer, m_Bytes.data() + m_Position, (size_t)count);
        m_Position += (unsigned int)count;
        m_Last = count;
        return count;
    }
    int          GetLastNumBytesRead() override { return m_Last; }
    int          Skip(int numBytes) override { return Seek(SeekOrigin_Current, numBytes); }
    // Reports the full size even when SetReadableEnd has lowered what can be read. The difference
    // lets a test make a read fall short although the length promised enough.
    int          GetLength() override { return (int)m_Bytes.size(); }
    unsigned int Tell() override { return m_Position; }
    int          Seek(SeekOrigin origin, int numBytes) override
    {
        long long base = origin == SeekOrigin_Start ? 0 : origin == SeekOrigin_Current ? m_Position : m_Bytes.size();
        long long target = base + numBytes;
        // A target outside the bytes fails and leaves the position unchanged, while one exactly at
        // the end is allowed. The sum is done in long long so that a negative offset cannot wrap
        // around.
        if (target < 0 || target > (long long)m_Bytes.size())
            return 0;
        m_Position = (unsigned int)target;
        return 1;
    }

    // Reads larger than an asset's own piece: the read-ahead blocks.
    std::vector<ReadRecord> BlockReads() const
    {
        std::vector<ReadRecord> blocks;
        for (const ReadRecord& read : m_Reads)
            if (read.size > PlainAsset::PIECE)
                blocks.push_back(read);
        return blocks;
    }

private:
    const std::vector<char>& m_Bytes;
    std::vector<ReadRecord>  m_Reads;
    unsigned int             m_Position = 0;
    int                      m_Last = 0;
    unsigned int             m_ReadableEnd;
};

// A database made by hand, so that gaps, sizes and orders the writer never produces can be laid out:
// every package starts at file position 0 and its assets carry absolute positions.
class HandDatabase
{
public:
    // The package descriptions and the database struct point at each other, and the pointers into
    // m_DB hold only while this object stays at its address. IDs run from 1 in the order of the
    // names given.
    HandDatabase(const char* pName, const std::vector<std::string>& packages)
        : m_Descs(new DatabaseDBStruct::PackageDesc[packages.size()]()), m_Assets(packages.size()),
          m_References(packages.size())
    {
        // Zeroes only what lies before m_BorrowedHandles. The members from there on keep the state
        // their constructors gave them, which a memset of the whole struct would overwrite.
        memset(static_cast<void*>(&m_DB), 0, offsetof(DatabaseDBStruct, m_BorrowedHandles));
        strcpy(m_DB.m_Name, pName);
        strcpy(m_DB.m_Path, "Database/");
        m_DB.m_pPackageList = m_Descs.get();
        m_DB.m_NumPackages = (unsigned int)packages.size();
        for (size_t i = 0; i < packages.size(); ++i)
        {
            DatabaseDBStruct::PackageDesc& desc = m_Descs[i];
            desc.pDBStruct = &m_DB;
            desc.m_ID = (unsigned int)(i + 1);
            desc.m_Package.m_pParentDB = &m_DB;
            strcpy(desc.m_Package.m_Name, packages[i].c_str());
        }
    }

    // An asset of `size` bytes of `fill` at `position`; a null name lists an entry without a handle.
    void Add(int package, const char* pName, long long type, unsigned int position, unsigned int size, char fill,
             int compressionLevel = 0)
    {
        Add(package, pName, type, position, size, std::string(size, fill), compressionLevel);
    }
    // An asset of `size` bytes at `position` whose file bytes there are `bytes`, which may run past it.
    void Add(int package, const char* pName, long long type, unsigned int position, unsigned int size,
             const std::string& bytes, int compressionLevel)
    {
        AssetHandle* pHandle = nullptr;
        if (pName != nullptr)
        {
            // Each handle is allocated separately, so its address stays the same when m_Handles
            // grows. The asset entries keep that raw pointer, and this list owns the handle.
            m_Handles.emplace_back(new AssetHandle);
            pHandle = m_Handles.back().get();
            pHandle->SetName(pName);
            pHandle->SetType(type);
        }
        // The file must cover both the declared size and the bytes given, whichever is longer.
        // With size 100 and 250 bytes at position 50 it grows to 300; with fewer bytes than size,
        // the rest of a newly grown file stays zero.
        size_t end = position + (bytes.size() > size ? bytes.size() : size);
        if (m_File.size() < end)
            m_File.resize(end, 0);
        // Bytes that run past the asset's size land where a neighbour may lie. A later Add at that
        // position overwrites them, so the order of the calls decides what the file holds there.
        memcpy(m_File.data() + position, bytes.data(), bytes.size());
        m_Assets[package].push_back({pHandle, size, position, compressionLevel});
        Refresh(package);
    }
    void Reference(int package, const char* pName)
    {
        DatabasePackageStruct::Reference reference = {};
        strcpy(reference.m_Name, pName);
        m_References[package].push_back(reference);
        Refresh(package);
    }

    DatabaseDBStruct::PackageDesc* Desc(int package) { return &m_Descs[package]; }
    DatabaseDBStruct*              DB() { return &m_DB; }
    const std::vector<char>&       File() const { return m_File; }

private:
    // Has to run after each push_back, since the vector may have moved its elements and the
    // package holds raw pointers to them. A package without references gets a null pointer and a
    // count of 0.
    void Refresh(int package)
    {
        DatabasePackageStruct& p = m_Descs[package].m_Package;
        p.m_pAssets = m_Assets[package].data();
        p.m_NumAssets = (unsigned int)m_Assets[package].size();
        p.m_pReferences = m_References[package].empty() ? nullptr : m_References[package].data();
        p.m_NumReferences = (unsigned int)m_References[package].size();
    }

    DatabaseDBStruct                                         m_DB;
    std::unique_ptr<DatabaseDBStruct::PackageDesc[]>         m_Descs;
    std::vector<std::vector<DatabaseAsset>>                  m_Assets;
    std::vector<std::vector<DatabasePackageStruct::Reference>> m_References;
    std::vector<std::unique_ptr<AssetHandle>>                m_Handles;
    std::vector<char>                                        m_File;
};

// The index entries carry these ids, and they must equal those of the asset types registered in
// SetUp, which are made from the same three names.
const long long PLAIN = AssetTypeFromName("ldr");
const long long WAV = AssetTypeFromName("wav");
const long long SCENE = AssetTypeFromName("scene");
typedef DatabaseDBStruct::PackageDesc Desc;

class DatabaseAsyncLoaderTest : public AssetTypesFixture
{
protected:
    // Starts each test with an empty log, an open gate and a new database. All three are needed
    // because the log and the gate flags are globals that outlive a fixture.
    void SetUp() override
    {
        AssetTypesFixture::SetUp();
        PlainAsset::Type.Register();
        WavAsset::Type.Register();
        SceneAsset::Type.Register();
        {
            std::lock_guard<std::mutex> lock(LoadLogMutex());
            LoadLog().clear();
        }
        g_GateEntered.store(0);
        g_GateOpen.store(1);
        m_pDatabase = new Database;
    }
    void TearDown() override
    {
        // A test that stopped early may have left the gate shut. A load still spinning in it could
        // then never finish, so the gate is opened before anything is torn down.
        g_GateOpen.store(1);
        delete m_pDatabase; // frees the assets still pending
        // The types are unregistered after the database is gone, because it may hold pending
        // assets of these types until its destructor runs.
        g_AssetTypeRegistrar.Unregister(PlainAsset::Type.Id);
        g_AssetTypeRegistrar.Unregister(WavAsset::Type.Id);
        g_AssetTypeRegistrar.Unregister(SceneAsset::Type.Id);
        AssetTypesFixture::TearDown();
    }

    // A database named "Hand" is written to "Database/Hand.wii.database", matching the path and
    // name in its struct. Tests that call ReadPackage pass their own stream and do not need this
    // file.
    void PutHand(HandDatabase& db)
    {
        std::string path = std::string("Database/") + db.DB()->m_Name + ".wii.database";
        m_Disc.Write(path.c_str(), db.File().data(), db.File().size());
    }

    // Puts the database on the disc, starts the loader and leaves it loading package 0, whose asset
    // "Gate" waits until the gate opens.
    void StartAtTheGate(DatabaseAsyncLoader& loader, HandDatabase& db)
    {
        PutHand(db);
        loader.Start(0);
        // The gate must shut before the request goes in. If it shut afterwards, the loader thread
        // could already have passed through "Gate", and the test would arrange its queue too late.
        g_GateOpen.store(0);
        loader.LoadPackage(db.DB(), db.Desc(0), "Engine", 0, 0.0f);
        WaitForGate();
    }

    static void WaitWhileBusy(Desc* pDesc)
    {
        // The order of the two checks matters. A request may go from queued to loading between
        // them; testing for queued first catches that, while testing for loading first could miss
        // both states and end the wait early. There is no time limit here.
        while (pDesc->m_Status.load() == Desc::Status_LoadQueued || pDesc->m_Status.load() == Desc::Status_Loading)
            Thread::YieldCurrentThread();
    }
    // The flag stays set until the next SetUp, so this wait tells something once per test: that
    // the first "Gate" asset has entered its Load.
    static void WaitForGate()
    {
        while (!g_GateEntered.load())
            Thread::YieldCurrentThread();
    }

    streamtest::ScratchDisc m_Disc;
    Database*               m_pDatabase = nullptr;
};

// One package layout and the block reads it should cause, in file order. An asset that is read
// directly appears in assets but not in blocks.
struct ReadAheadCase
{
    const char*                                   name;
    std::vector<std::pair<unsigned int, unsigned int>> assets; // position, size
    std::vector<long long>                        types;  // PLAIN unless given
    std::vector<CountingFileStream::ReadRecord>   blocks;
};
} // namespace

TEST_F(DatabaseAsyncLoaderTest, SmallNeighboursShareOneReadAndGroupsStopAtLimitsWavsAndGaps)
{
    const unsigned int K = 1024;
    // The limit is 0x32000, or 204800 bytes. In the first case 10K and 20K touch and make one
    // block of 30K, 300K is over the limit and read directly, and 5K starts a new block at 330K.
    // In the last two cases 200000 plus 4800 reaches the limit and splits, while 200000 plus 4799
    // gives 204799 and stays whole.
    const std::vector<ReadAheadCase> cases = {
        {"four of the example", {{0, 10 * K}, {10 * K, 20 * K}, {30 * K, 300 * K}, {330 * K, 5 * K}}, {},
         {{0, 30 * K}, {330 * K, 5 * K}}},
        {"exactly 0x32000 is read directly", {{0, 0x32000}}, {}, {}},
        {"a byte smaller is a group of one", {{0, 0x31FFF}}, {}, {{0, 0x31FFF}}},
        {"a wav ends the group and is read directly", {{0, K}, {K, K}, {2 * K, K}}, {PLAIN, WAV, PLAIN},
         {{0, K}, {2 * K, K}}},
        {"a gap ends the group", {{0, K}, {K + 100, K}}, {}, {{0, K}, {K + 100, K}}},
        {"a total that would reach 204800 ends the group", {{0, 100000}, {100000, 100000}, {200000, 4800}}, {},
         {{0, 200000}, {200000, 4800}}},
        {"a total just below 204800 stays one group", {{0, 100000}, {100000, 100000}, {200000, 4799}}, {},
         {{0, 204799}}},
    };
    for (const ReadAheadCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        HandDatabase db("Hand", {"P"});
        for (size_t i = 0; i < c.assets.size(); ++i)
        {
            std::string name = "A" + std::to_string(i);
            // Each asset has its own letter, so a slice taken from the wrong place in a block
            // shows in the first or last byte of its log line.
            db.Add(0, name.c_str(), c.types.empty() ? PLAIN : c.types[i], c.assets[i].first, c.assets[i].second,
                   (char)('a' + i));
        }
        CountingFileStream stream(db.File());
        // The loader is never started here. ReadPackage does all its work on this thread, so the
        // log is complete when it returns.
        DatabaseAsyncLoader loader(m_pDatabase);
        std::atomic<int>    cancel(0);
        loader.ReadPackage(&stream, db.DB(), &db.Desc(0)->m_Package, 1, 0.0f, cancel);

        EXPECT_EQ(c.blocks, stream.BlockReads());
        std::vector<std::string> expected;
        for (size_t i = 0; i < c.assets.size(); ++i)
        {
            char fill = (char)('a' + i);
            expected.push_back("A" + std::to_string(i) + " " + std::to_string(c.assets[i].second) + " " + fill + fill);
        }
        EXPECT_EQ(expected, TakeLoadLog()) << "every asset sees exactly its own bytes";
        // Taken only after TakeLoadLog has let go of the same mutex; the clear keeps this case's
        // lines out of the next comparison.
        std::lock_guard<std::mutex> lock(LoadLogMutex());
        LoadLog().clear();
    }
}

// An asset of no bytes loads from an empty stream, in a group or read directly (a "wav"); a
// compressed one has no stream to open and is skipped.
TEST_F(DatabaseAsyncLoaderTest, AnAssetOfNoBytesLoadsFromAnEmptyStream)
{
    HandDatabase db("Hand", {"P"});
    db.Add(0, "Before", PLAIN, 0, 100, 'b');
    // "Empty" ends where it begins, at 100, and "After" starts there too, so the assets still
    // touch and the zero size makes no gap. "EmptyPacked" differs from "EmptyWav" in being marked
    // as compressed, and it must be missing from the log.
    db.Add(0, "Empty", PLAIN, 100, 0, 'e');
    db.Add(0, "After", PLAIN, 100, 100, 'a');
    db.Add(0, "EmptyWav", WAV, 200, 0, 'w');
    db.Add(0, "EmptyPacked", PLAIN, 200, 0, 'p', 1);
    CountingFileStream stream(db.File());
    DatabaseAsyncLoader loader(m_pDatabase);
    std::atomic<int> cancel(0);
    loader.ReadPackage(&stream, db.DB(), &db.Desc(0)->m_Package, 1, 0.0f, cancel);
    const std::vector<std::string> expected = {"Before 100 bb", "Empty 0", "After 100 aa", "EmptyWav 0"};
    EXPECT_EQ(expected, TakeLoadLog());
}

TEST_F(DatabaseAsyncLoaderTest, AShortBlockReadLoadsOnlyTheAssetsThatArrivedWhole)
{
    HandDatabase db("Hand", {"P"});
    db.Add(0, "Whole", PLAIN, 0, 1000, 'w');
    db.Add(0, "Cut", PLAIN, 1000, 1000, 'c');
    struct Case
    {
        const char*                                 name;
        bool                                        truncateFile; // else the read fails past byte 1500
        std::vector<CountingFileStream::ReadRecord> blocks;
    };
    const Case cases[] = {
        // The in-file check sees the real length and keeps "Cut" out of the block.
        {"the file is shorter than its index says", true, {{0, 1000}}},
        // The block is read whole, but only 1500 bytes arrive: stale bytes stand where "Cut" should be.
        {"the block read delivers less than asked", false, {{0, 2000}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // One case really cuts the file to 1500 bytes. The other keeps all 2000, so the length
        // looks right and the shortage shows only in the result of the read.
        std::vector<char>  bytes(db.File().begin(), db.File().begin() + (c.truncateFile ? 1500 : 2000));
        CountingFileStream stream(bytes);
        stream.SetReadableEnd(1500);
        DatabaseAsyncLoader loader(m_pDatabase);
        std::atomic<int>    cancel(0);
        loader.ReadPackage(&stream, db.DB(), &db.Desc(0)->m_Package, 1, 0.0f, cancel);
        EXPECT_EQ(c.blocks, stream.BlockReads());
        // "Whole" ends at byte 1000 and has arrived in full, while "Cut" needs bytes up to 2000
        // and only 1500 exist or arrive. Both cases must give the same log although their blocks
        // differ.
        EXPECT_EQ(std::vector<std::string>{"Whole 1000 ww"}, TakeLoadLog());
        std::lock_guard<std::mutex> lock(LoadLogMutex());
        LoadLog().clear();
    }
}

TEST_F(DatabaseAsyncLoaderTest, ACompressedAssetInflatesOnlyFromItsOwnBytes)
{
    // The compressed stream's own length reaches into the next asset: only the asset's size counts.
    // Half of the packed noise is past the read-ahead limit, so that case is read straight from the file.
    std::string noise(0x80000, 0);
    unsigned int seed = 99;
    for (char& c : noise)
    {
        // A fixed seed gives the same noise on each run. The byte comes from bits 16 to 23,
        // because the low bits of this kind of generator repeat after short periods and would make
        // the data easier to compress.
        seed = seed * 1103515245u + 12345u;
        c = (char)(seed >> 16);
    }
    const std::string texts[] = {std::string(20000, 't'), noise};
    for (const std::string& text : texts)
    {
        SCOPED_TRACE(text.size());
        XMLTesting::ByteOutputStream out;
        ZLibCompression              compression;
        CompressedOutputStream       compressed;
        ASSERT_EQ(1, compressed.Open(&out, &compression, ICompression::COMPLEVEL_MAX, 65536));
        ASSERT_EQ(1, compressed.Write(text.data(), (int)text.size()));
        // Closing comes before the bytes are copied, because a compressor holds output back until
        // it is told to finish.
        compressed.Close();
        std::string  packed(out.m_Bytes.begin(), out.m_Bytes.end());
        unsigned int half = (unsigned int)packed.size() / 2;

        HandDatabase db("Hand", {"P"});
        // The entry claims only the first half, but the complete packed stream lies in the file
        // from position 0. "Next" then writes the second half over itself, so a loader that
        // ignored the size could inflate the whole text.
        db.Add(0, "Packed", PLAIN, 0, half, packed, 1);
        db.Add(0, "Next", PLAIN, half, (unsigned int)packed.size() - half, packed.substr(half), 0);
        CountingFileStream        stream(db.File());
        DatabaseAsyncLoader       loader(m_pDatabase);
        std::atomic<int>          cancel(0);
        streamtest::AssertCapture asserts;
        loader.ReadPackage(&stream, db.DB(), &db.Desc(0)->m_Package, 1, 0.0f, cancel);

        std::vector<std::string> log = TakeLoadLog();
        ASSERT_FALSE(log.empty());
        // Only the name and size are compared. The first and last byte of "Next" come from
        // compressed output, which the test does not predict.
        std::string next = "Next " + std::to_string(packed.size() - half) + " ";
        EXPECT_EQ(next, log.back().substr(0, next.size()));
        // "Packed" may be missing or may show a smaller size; just the full size is ruled out. The
        // trailing space keeps the number from matching as the start of a longer one.
        std::string whole = "Packed " + std::to_string(text.size()) + " ";
        for (const std::string& line : log)
            EXPECT_NE(whole, line.substr(0, whole.size())) << "inflated past its own bytes";
        std::lock_guard<std::mutex> lock(LoadLogMutex());
        LoadLog().clear();
    }
}

TEST_F(DatabaseAsyncLoaderTest, AnEntryWithoutAHandleKeepsItsBytesInTheBlockButIsNotLoaded)
{
    HandDatabase db("Hand", {"P"});
    db.Add(0, "First", PLAIN, 0, 1000, 'f');
    db.Add(0, nullptr, PLAIN, 1000, 1000, 'x');
    db.Add(0, "Last", PLAIN, 2000, 1000, 'l');
    CountingFileStream stream(db.File());
    DatabaseAsyncLoader loader(m_pDatabase);
    std::atomic<int>    cancel(0);
    loader.ReadPackage(&stream, db.DB(), &db.Desc(0)->m_Package, 1, 0.0f, cancel);
    // The nameless entry covers bytes 1000 to 2000. If it were dropped from the layout, it would
    // leave a gap and split the read into two blocks instead of one of 3000.
    EXPECT_EQ((std::vector<CountingFileStream::ReadRecord>{{0, 3000}}), stream.BlockReads());
    EXPECT_EQ((std::vector<std::string>{"First 1000 ff", "Last 1000 ll"}), TakeLoadLog());
}

TEST_F(DatabaseAsyncLoaderTest, ReferencesAreReadUnderTheReferrersIdAndSceneAssetsAreAsserted)
{
    HandDatabase db("Hand", {"P", "R", "S"});
    db.Add(0, "POwn", PLAIN, 0, 100, 'p');
    db.Reference(0, "R");
    db.Add(1, "RScene", SCENE, 100, 100, 'r');
    db.Reference(1, "S");
    db.Add(2, "SScene", SCENE, 300, 100, 's');
    CountingFileStream stream(db.File());
    DatabaseAsyncLoader loader(m_pDatabase);
    std::atomic<int>    cancel(0);
    streamtest::AssertCapture asserts;
    // Reading P also reads R, which P references, and S, which R references. The 7 is the id
    // handed in for the whole read and differs from the ID of 1 in P's description.
    loader.ReadPackage(&stream, db.DB(), &db.Desc(0)->m_Package, 7, 0.0f, cancel);

    EXPECT_EQ((std::vector<std::string>{"POwn 100 pp", "RScene 100 rr", "SScene 100 ss"}), TakeLoadLog());
    EXPECT_EQ(1, asserts.Count("Package R references package S which has a scene asset"));
    EXPECT_EQ(1, asserts.Count("Package P references package R which has a scene asset"));
    EXPECT_EQ(3, m_pDatabase->GetNumPendingAssets()) << "all three wait under P's id";
    // R and S were read on behalf of P, so their own statuses do not move.
    EXPECT_EQ(Desc::Status_Unloaded, db.Desc(1)->m_Status.load());
    EXPECT_EQ(Desc::Status_Unloaded, db.Desc(2)->m_Status.load());
}

TEST_F(DatabaseAsyncLoaderTest, QueuedPackagesLoadFirstThenNewestFirst)
{
    HandDatabase db("Hand", {"P1", "P2", "P3", "P4"});
    db.Add(0, "Gate", PLAIN, 0, 10, 'g');
    db.Add(1, "Two", PLAIN, 10, 10, '2');
    db.Add(2, "Three", PLAIN, 20, 10, '3');
    db.Add(3, "Four", PLAIN, 30, 10, '4');
    DatabaseAsyncLoader loader(m_pDatabase);
    StartAtTheGate(loader, db);
    EXPECT_EQ(Desc::Status_Loading, db.Desc(0)->m_Status.load());
    // The gate holds the first package, so the other three pile up in the order P2, P3, P4. Once
    // it opens they are taken from the newest end, which gives Four, Three, Two in the log.
    for (int p = 1; p < 4; ++p)
        loader.LoadPackage(db.DB(), db.Desc(p), "Engine", 0, 0.0f);
    EXPECT_EQ(Desc::Status_LoadQueued, db.Desc(3)->m_Status.load());
    g_GateOpen.store(1);
    for (int p = 0; p < 4; ++p)
        WaitWhileBusy(db.Desc(p));

    EXPECT_EQ((std::vector<std::string>{"Gate 10 gg", "Four 10 44", "Three 10 33", "Two 10 22"}), TakeLoadLog());
    for (int p = 0; p < 4; ++p)
        EXPECT_EQ(Desc::Status_AwaitingBind, db.Desc(p)->m_Status.load());
}

TEST_F(DatabaseAsyncLoaderTest, TheQueueGrowsWhileARequestIsBeingLoaded)
{
    // Twenty requests behind the one being loaded make the list reallocate under the loader's feet.
    std::vector<std::string> names = {"Gate"};
    for (int p = 1; p <= 20; ++p)
        names.push_back("P" + std::to_string(p));
    HandDatabase db("Hand", names);
    db.Add(0, "Gate", PLAIN, 0, 10, 'g');
    db.Add(0, "AfterGate", PLAIN, 10, 10, 'h');
    for (int p = 1; p <= 20; ++p)
        db.Add(p, ("A" + std::to_string(p)).c_str(), PLAIN, 20 + 10 * (unsigned int)p, 10, 'x');
    DatabaseAsyncLoader loader(m_pDatabase);
    StartAtTheGate(loader, db);
    for (int p = 1; p <= 20; ++p)
        loader.LoadPackage(db.DB(), db.Desc(p), "Engine", 0, 0.0f);
    // By now the list has grown by twenty entries and may have moved in memory. The cancel must
    // still reach the request in progress, which shows in "AfterGate" being left out: the log
    // holds "Gate" and one asset from each of the twenty packages, 21 in all.
    loader.CancelIfQueued(db.Desc(0));
    g_GateOpen.store(1);
    for (int p = 0; p <= 20; ++p)
        WaitWhileBusy(db.Desc(p));
    EXPECT_EQ(Desc::Status_Cancelled, db.Desc(0)->m_Status.load()) << "the cancel reached the request being loaded";
    EXPECT_EQ(21u, TakeLoadLog().size());
    EXPECT_EQ(0, loader.GetNumQueued());
}

TEST_F(DatabaseAsyncLoaderTest, CancelWhileQueuedDropsTheRequestAndWhileLoadingStopsAtTheNextAsset)
{
    HandDatabase db("Hand", {"Loading", "Queued"});
    db.Add(0, "Gate", PLAIN, 0, 10, 'g');
    db.Add(0, "Second", PLAIN, 10, 10, 's');
    // "Gate" and "Second" touch and can share a block, while "Third" lies behind a gap and belongs
    // to another group. The cancel therefore has to stop both the current group and the one after
    // it.
    db.Add(0, "Third", PLAIN, 2000, 10, 't');
    db.Add(1, "Never", PLAIN, 20, 10, 'n');
    DatabaseAsyncLoader loader(m_pDatabase);
    StartAtTheGate(loader, db);
    loader.LoadPackage(db.DB(), db.Desc(1), "Engine", 0, 0.0f);
    // The count includes the request being loaded as well as the one waiting behind it.
    EXPECT_EQ(2, loader.GetNumQueued());

    // A waiting request is removed at once: its status is back to unloaded and the count falls
    // from 2 to 1 before the call returns. For the package being loaded the next cancel leaves a
    // mark, and the status stays at loading until the loader thread sees it.
    loader.CancelIfQueued(db.Desc(1));
    EXPECT_EQ(Desc::Status_Unloaded, db.Desc(1)->m_Status.load());
    EXPECT_EQ(1, loader.GetNumQueued());
    loader.CancelIfQueued(db.Desc(0));
    EXPECT_EQ(Desc::Status_Loading, db.Desc(0)->m_Status.load());

    g_GateOpen.store(1);
    WaitWhileBusy(db.Desc(0));
    EXPECT_EQ(Desc::Status_Cancelled, db.Desc(0)->m_Status.load());
    EXPECT_EQ(std::vector<std::string>{"Gate 10 gg"}, TakeLoadLog()) << "the gate's group ends at the next poll";
    EXPECT_EQ(1, m_pDatabase->GetNumPendingAssets()) << "what was loaded waits to be bound and unloaded";
    while (loader.GetNumQueued() != 0)
        Thread::YieldCurrentThread();
}

TEST_F(DatabaseAsyncLoaderTest, TheDestructorWakesAndStopsAnIdleThread)
{
    DatabaseAsyncLoader* pLoader = new DatabaseAsyncLoader(m_pDatabase);
    pLoader->Start(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the thread waits for a request
    EXPECT_FALSE(pLoader->IsDone());
    // The destructor returns only once the thread has ended; a thread left waiting keeps it there.
    std::atomic<int> deleted(0);
    // The delete runs on a thread of its own so that a destructor that hangs gives a failure after
    // about five seconds instead of stopping the whole test run.
    std::thread      deleter([&] {
        delete pLoader;
        deleted.store(1);
    });
    for (int ms = 0; ms < 5000 && !deleted.load(); ++ms)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!deleted.load())
    {
        ADD_FAILURE() << "the destructor still waits for its idle thread";
        // Joining would wait for the stuck destructor, and destroying a std::thread that is still
        // joinable ends the program, so the thread is let go.
        deleter.detach();
        return;
    }
    deleter.join();
}

namespace
{
// Every look at the clock finds the same time: no budget is ever spent.
OSTime HeldTime()
{
    return OSMillisecondsToTicks(1);
}

// Each look at the clock finds a millisecond gone, as on a machine far too slow for any budget.
OSTime s_SteppedNow = 0;
OSTime SteppedTime()
{
    s_SteppedNow += OSMillisecondsToTicks(1);
    return s_SteppedNow;
}
} // namespace

TEST_F(DatabaseAsyncLoaderTest, AQueuedLoadThroughTheDatabaseIsBoundByTheTickAfterIt)
{
    DatabaseWriter writer;
    EXPECT_EQ(1, writer.AddPackage("P"));
    // 0x34000 is 212992 bytes, above the read-ahead limit of 204800. A run of one letter packs far
    // below that limit, while the noise further down hardly shrinks, so the two assets differ
    // greatly in their size on the disc.
    std::string big(0x34000, 'b');
    EXPECT_EQ(1, writer.AddAsset("ldr", "Small", "small", 5, ICompression::COMPLEVEL_NONE));
    EXPECT_EQ(1, writer.AddAsset("ldr", "Packed", big.data(), (int)big.size(), ICompression::COMPLEVEL_MAX));
    std::string noise(0x34000, 0);
    unsigned int seed = 12345;
    for (char& c : noise)
    {
        seed = seed * 1103515245u + 12345u;
        c = (char)(seed >> 16);
    }
    // Known, different end bytes let the log line "BigPacked 212992 NZ" show that both ends of the
    // inflated data arrived.
    noise.front() = 'N';
    noise.back() = 'Z';
    EXPECT_EQ(1, writer.AddAsset("ldr", "BigPacked", noise.data(), (int)noise.size(), ICompression::COMPLEVEL_MAX));
    EXPECT_EQ(1, writer.AddAsset("ldr", "Tail", "tail", 4, ICompression::COMPLEVEL_NONE));
    XMLTesting::Bytes bytes = WriteDatabase(writer);
    m_Disc.Write("Database/Queued.wii.database", bytes.data(), bytes.size());
    m_pDatabase->LoadDB("Database\\", "Queued");

    unsigned int id = m_pDatabase->LoadPackage("Queued", "P", "Engine", 0, 0.0f);
    ASSERT_NE(0u, id);
    Desc* pDesc = m_pDatabase->GetPackageDesc(id);
    WaitWhileBusy(pDesc);
    EXPECT_EQ(Desc::Status_AwaitingBind, pDesc->m_Status.load());
    EXPECT_EQ((std::vector<std::string>{"Small 5 sl", "Packed " + std::to_string(big.size()) + " bb",
                                        "BigPacked " + std::to_string(noise.size()) + " NZ", "Tail 4 tl"}),
              TakeLoadLog());
    // The tick after the load binds all four.
    OSHostSetTimeSource(HeldTime);
    m_pDatabase->Tick();
    OSHostSetTimeSource(nullptr);
    EXPECT_EQ(Desc::Status_Loaded, pDesc->m_Status.load());
    EXPECT_TRUE(m_pDatabase->GetAssetHandle("Tail", PlainAsset::Type.Id, 1)->IsAssetLoaded());
    m_pDatabase->UnloadPackage("Queued", "P");
}

// However long binding takes, every pending asset of a finished package is bound in the tick that
// sees it, and the package is loaded by the end of that tick.
TEST_F(DatabaseAsyncLoaderTest, APackageThatTakesLongToBindIsBoundInTheTickThatSeesIt)
{
    DatabaseWriter writer;
    EXPECT_EQ(1, writer.AddPackage("P"));
    const char* kNames[] = {"A", "B", "C"};
    for (const char* pName : kNames)
        EXPECT_EQ(1, writer.AddAsset("ldr", pName, "data", 4, ICompression::COMPLEVEL_NONE));
    XMLTesting::Bytes bytes = WriteDatabase(writer);
    m_Disc.Write("Database/Slow.wii.database", bytes.data(), bytes.size());
    m_pDatabase->LoadDB("Database\\", "Slow");
    unsigned int id = m_pDatabase->LoadPackage("Slow", "P", "Engine", 0, 0.0f);
    ASSERT_NE(0u, id);
    Desc* pDesc = m_pDatabase->GetPackageDesc(id);
    WaitWhileBusy(pDesc);
    ASSERT_EQ(Desc::Status_AwaitingBind, pDesc->m_Status.load());

    // With a millisecond gone at each look, a tick that stopped on a time budget would leave some
    // of the three assets pending. The test expects none.
    OSHostSetTimeSource(SteppedTime);
    m_pDatabase->Tick();
    OSHostSetTimeSource(nullptr);
    for (const char* pName : kNames)
        EXPECT_TRUE(m_pDatabase->GetAssetHandle(pName, PlainAsset::Type.Id, 1)->IsAssetLoaded()) << pName;
    EXPECT_EQ(Desc::Status_Loaded, pDesc->m_Status.load());
    EXPECT_EQ(0, m_pDatabase->GetNumPendingAssets());
    m_pDatabase->UnloadPackage("Slow", "P");
}

// Behind the loading screen the main thread may wait for the loader: the wait ends when the loader
// runs dry, or at its deadline with the package still in hand, bound by no tick either way.
TEST_F(DatabaseAsyncLoaderTest, AWaitForQueuedLoadsEndsWhenTheLoaderRunsDryOrAtItsDeadline)
{
    DatabaseWriter writer;
    EXPECT_EQ(1, writer.AddPackage("P"));
    EXPECT_EQ(1, writer.AddAsset("ldr", "Gate", "gate", 4, ICompression::COMPLEVEL_NONE));
    XMLTesting::Bytes bytes = WriteDatabase(writer);
    m_Disc.Write("Database/Waited.wii.database", bytes.data(), bytes.size());
    m_pDatabase->LoadDB("Database\\", "Waited");
    // With nothing queued the wait succeeds even though its deadline is the present moment.
    EXPECT_EQ(1, m_pDatabase->WaitForQueuedLoads(Timer::GetTime64()));

    g_GateOpen.store(0);
    unsigned int id = m_pDatabase->LoadPackage("Waited", "P", "Engine", 0, 0.0f);
    ASSERT_NE(0u, id);
    Desc* pDesc = m_pDatabase->GetPackageDesc(id);
    WaitForGate();
    // The gate is shut, so the load cannot finish within the 2 milliseconds. The result is 0 and
    // the package is still loading, which shows that giving up does not cancel the request.
    EXPECT_EQ(0, m_pDatabase->WaitForQueuedLoads(Timer::GetTime64() + OSMillisecondsToTicks(2)));
    EXPECT_EQ(Desc::Status_Loading, pDesc->m_Status.load());

    g_GateOpen.store(1);
    // The ten seconds are an upper bound for a slow machine; the wait returns 1 as soon as the
    // loader has no more work. The package then still needs the Tick below to become loaded.
    EXPECT_EQ(1, m_pDatabase->WaitForQueuedLoads(Timer::GetTime64() + OSMillisecondsToTicks(10000)));
    EXPECT_EQ(Desc::Status_AwaitingBind, pDesc->m_Status.load());
    m_pDatabase->Tick();
    EXPECT_EQ(Desc::Status_Loaded, pDesc->m_Status.load());
    m_pDatabase->UnloadPackage("Waited", "P");
}
