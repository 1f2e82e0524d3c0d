#include "Engine/Memory/AllocationScope.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Data/Registry.h"
#include "Engine/Data/RegistryBool.h"
#include "Engine/Core/Thread.h"
#include "Engine/Math/Vector.h"
#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Tests/Engine/Core/FunctionThread.h"
#include "Tests/Engine/Data/XMLTestSupport.h"

#include <gtest/gtest.h>

#include "Host/WiiSDK/DVDHost.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace
{
const std::string kFixtures = std::string(QM_SOURCE_DIR) + "/Tests/Fixtures/Registry/";

Registry* R() { return Registry::Instance(); }

void LoadFixture(const char* pName)
{
    XMLTesting::ByteInputStream stream(XMLTesting::ReadFile(kFixtures + pName + ".registry"));
    ASSERT_GT(stream.GetLength(), 0) << pName;
    R()->Load(&stream);
}

RegistryHandle* Find(const char* pKey, const char* pValue)
{
    return R()->GetHandle(pKey, pValue, 0);
}

// The fixture folder plays the disc.
struct InFixtureFolder
{
    InFixtureFolder() { DVDHostSetRoot(kFixtures.c_str()); }
    ~InFixtureFolder() { DVDHostSetRoot(nullptr); }
};
} // namespace

TEST(RegistryLoadTest, EveryValueTypeOfTheDocumentReachesItsHandle)
{
    AssertCapture capture;
    LoadFixture("Settings");

    float        f = 0.0f;
    int          i = 0;
    unsigned int u = 0;
    bool         b = false;
    const char*  pText = nullptr;
    Matrix       m;
    ASSERT_NE(nullptr, Find("RegistryFixture", "Float"));
    Find("RegistryFixture", "Float")->GetValue(&f);
    EXPECT_EQ(2.5f, f);
    Find("RegistryFixture", "Int")->GetValue(&i);
    EXPECT_EQ(-7, i);
    Find("RegistryFixture", "UInt")->GetValue(&u);
    EXPECT_EQ(0xFFFFFFFFu, u);
    Find("RegistryFixture", "BoolOne")->GetValue(&b);
    EXPECT_TRUE(b);
    b = true;
    Find("RegistryFixture", "BoolTwo")->GetValue(&b);   // only 1 is true
    EXPECT_FALSE(b);
    Find("RegistryFixture", "Text")->GetValue(&pText);
    EXPECT_STREQ("hello registry", pText);
    Find("RegistryFixture", "Matrix")->GetValue(&m);
    Vector t;
    m.GetTranslation(&t);
    EXPECT_EQ(20.0f, t.GetY());
    Find("RegistryFixture", "Twice")->GetValue(&i);   // the later of two entries wins
    EXPECT_EQ(2, i);

    // Sub-keys join the path; a key's own values keep the key's path.
    Find("RegistryFixture\\Debug\\Collision", "RenderCollision")->GetValue(&b);
    EXPECT_TRUE(b);
    Find("RegistryFixture\\Debug", "Level")->GetValue(&i);
    EXPECT_EQ(3, i);
}

TEST(RegistryLoadTest, UnsupportedValuesAreReportedAndLeaveAnInvalidHandle)
{
    AssertCapture capture;
    LoadFixture("Settings");
    std::vector<CapturedAssert> reports = capture.GetReports();
    // The reader's report of the value without elements as the document is read, then the two
    // unsupported values once the merge has let the registry's lock go.
    ASSERT_EQ(3u, reports.size());
    EXPECT_EQ("Not enough elements.", reports[0].message);
    for (int n = 1; n < 3; ++n)
    {
        EXPECT_EQ("FALSE", reports[n].condition);
        EXPECT_EQ("Attempting to load unsuppored RegistryHandle data type", reports[n].message);
    }
    for (const char* pName : {"Vector3c", "Double"})
    {
        RegistryHandle* pHandle = Find("RegistryFixture", pName);
        ASSERT_NE(nullptr, pHandle) << pName;
        EXPECT_EQ(RegistryHandle::DataType_Invalid, pHandle->GetDataType()) << pName;
    }
}

TEST(RegistryLoadTest, IncompleteEntriesChangeNothing)
{
    AssertCapture capture(AssertAction_Continue);
    LoadFixture("Settings");
    EXPECT_EQ(nullptr, Find("RegistryFixture", "NoData"));
    ASSERT_NE(nullptr, Find("RegistryFixture", "EmptyInt"));
    EXPECT_EQ(RegistryHandle::DataType_Invalid, Find("RegistryFixture", "EmptyInt")->GetDataType());
    // A value without a name and a key without a name are skipped, not written under an empty text.
    EXPECT_EQ(nullptr, Find("RegistryFixture", ""));
    ContainerList<RegistryHandle*> lost(8, -1, 2147483647);
    R()->GetHandles(&lost, "");
    for (int n = 0; n < lost.GetSize(); ++n)
        EXPECT_STRNE("Lost", lost[n]->GetValueName());
}

TEST(RegistryLoadTest, ALaterDocumentOverridesAndNothingIsRemoved)
{
    AssertCapture capture;
    LoadFixture("Settings");
    LoadFixture("Override");
    float f = 0.0f;
    Find("RegistryFixture", "Float")->GetValue(&f);
    EXPECT_EQ(9.5f, f);
    unsigned int u = 0;
    Find("RegistryFixture", "Added")->GetValue(&u);
    EXPECT_EQ(4u, u);
    int i = 0;
    Find("RegistryFixture", "Int")->GetValue(&i);
    EXPECT_EQ(-7, i);
}

TEST(RegistryLoadTest, ADocumentValueOfAnotherTypeRetypesTheSetting)
{
    AssertCapture capture;
    RegistryBool  flag("RegistryMismatch", "Flag", true);
    LoadFixture("Mismatch");
    std::vector<CapturedAssert> reports = capture.GetReports();
    ASSERT_EQ(1u, reports.size());
    EXPECT_EQ("Loaded registry data does not match existing RegistryHandle type (DataType_Bool)", reports[0].message);
    EXPECT_EQ("pRegistryHandle->GetDataType() == RegistryHandle::DataType_Invalid || pRegistryHandle->GetDataType() == "
              "RegistryHandle::DataType_Float",
              reports[0].condition);
    EXPECT_EQ(RegistryHandle::DataType_Float, flag.GetHandle()->GetDataType());
    (void)(bool)flag;
    EXPECT_EQ(2u, capture.GetCount());
    EXPECT_EQ("Attempting to access of DataType DataType_Float as DataType DataType_Bool", capture.GetReports()[1].message);
}

TEST(RegistryLoadTest, DocumentsWithoutKeysChangeNothing)
{
    AssertCapture capture;
    int before = R()->GetNumRegistryHandles();
    LoadFixture("NoKeys");
    LoadFixture("NoRootKey");
    EXPECT_EQ(before, R()->GetNumRegistryHandles());
}

TEST(RegistryLoadTest, HostileDocumentsChangeNothing)
{
    AssertCapture         capture;
    int                   before = R()->GetNumRegistryHandles();
    XMLTesting::Bytes     good = XMLTesting::ReadFile(kFixtures + "Settings.registry");
    const size_t          kCuts[] = {0, 4, 31, good.size() / 2, good.size() - 1};
    for (size_t cut : kCuts)
    {
        XMLTesting::ByteInputStream stream(XMLTesting::Bytes(good.begin(), good.begin() + cut));
        R()->Load(&stream);
    }
    EXPECT_EQ(before, R()->GetNumRegistryHandles());
}

TEST(RegistryLoadTest, ByNameAnyExtensionReadsTheSameFile)
{
    InFixtureFolder folder;
    struct Case { const char* pName; int loads; };
    const Case cases[] = {{"Override", 1}, {"Override.registry", 1}, {"Override.any", 1}, {"Missing", 0}};
    for (const Case& c : cases)
    {
        AssertCapture capture;
        RegistryHandle* pHandle = R()->AllocHandle("RegistryFixture", "Added");
        pHandle->SetValue(0u);
        R()->Load(c.pName);
        unsigned int u = 0;
        pHandle->GetValue(&u);
        EXPECT_EQ(c.loads ? 4u : 0u, u) << c.pName;
        if (!c.loads)
        {
            ASSERT_EQ(1u, capture.GetCount());
            EXPECT_EQ("unable to open file 'Missing.registry'", capture.GetReports()[0].message);
        }
        R()->FreeHandle(pHandle);
    }
}

namespace
{
std::atomic<int> s_RegistryLoadTransfers{0};
void CountRegistryLoadTransfer(const DVDFileInfo*, const void*, int32_t, int32_t)
{
    ++s_RegistryLoadTransfers;
}
} // namespace

// A load by name holds the registry's lock from before the file opens until it closes, and a load
// from a stream merges under it: while another thread holds the lock, neither the disc is read nor
// a value changes.
TEST(RegistryLoadTest, LoadsWaitForTheRegistryLockBeforeReadingOrMerging)
{
    InFixtureFolder folder;
    struct Case
    {
        const char* pWhat;
        int         readsTheDisc;
        void (*load)();
    };
    const Case cases[] = {
        {"by name", 1, [] { R()->Load("Override"); }},
        {"from a stream", 0, [] { LoadFixture("Override"); }},
    };
    DVDHostSetTransferHook(CountRegistryLoadTransfer);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pWhat);
        RegistryHandle* pHandle = R()->AllocHandle("RegistryFixture", "Added");
        pHandle->SetValue(0u);
        s_RegistryLoadTransfers = 0;
        std::atomic<int> done{0};
        R()->Lock();
        FunctionThread loader([&] {
            AllocationScope scope("Engine");
            c.load();
            done = 1;
        });
        loader.Start(0);
        Thread::Sleep(50);
        EXPECT_EQ(0, done.load());
        EXPECT_EQ(0, s_RegistryLoadTransfers.load()) << "the disc was read while another thread held the lock";
        unsigned int u = 0;
        pHandle->GetValue(&u);
        EXPECT_EQ(0u, u) << "merged while another thread held the lock";
        R()->Unlock();
        while (!loader.IsDone())
            Thread::Sleep(1);
        pHandle->GetValue(&u);
        EXPECT_EQ(4u, u);
        if (c.readsTheDisc)
            EXPECT_GT(s_RegistryLoadTransfers.load(), 0);
        R()->FreeHandle(pHandle);
    }
    DVDHostSetTransferHook(nullptr);
}

TEST(RegistryLoadTest, AFullStopInADirectoryCutsThere)
{
    InFixtureFolder folder;
    AssertCapture   capture;
    R()->Load("Sub.dir\\Override");   // the only full stop is the directory's
    ASSERT_EQ(1u, capture.GetCount());
    EXPECT_EQ("unable to open file 'Sub.registry'", capture.GetReports()[0].message);
}

// A document's nesting is outside data: keys below the depth at which key paths stop growing are
// reported and skipped instead of running the stack dry.
TEST(RegistryLoadTest, KeysNestedTooDeeplyAreSkipped)
{
    AssertCapture capture;
    LoadFixture("Deep");
    int top = -1;
    ASSERT_NE(nullptr, Find("RegistryDeep", "Top"));
    Find("RegistryDeep", "Top")->GetValue(&top);
    EXPECT_EQ(0, top);
    ContainerList<RegistryHandle*> deep(8, -1, 2147483647);
    R()->GetHandles(&deep, "RegistryDeep\\K");
    EXPECT_EQ(0, deep.GetSize());
    ASSERT_EQ(1u, capture.GetCount());
    EXPECT_NE(std::string::npos, capture.GetReports()[0].message.find("nested deeper than 128 levels"));
}

// Registry assets are merged on the loader thread, whose stack is the engine threads' 256 KB.
TEST(RegistryLoadTest, TheDeepestMergeFitsAnEngineThreadsStack)
{
    class Merger : public Thread
    {
    public:
        void OnThreadRun() override
        {
            AllocationScope scope("Engine");
            LoadFixture("Deep");
        }
    };
    AssertCapture capture;
    Merger        merger;
    merger.Start(0);
    merger.Stop();
    EXPECT_EQ(1u, capture.GetCount());
}

namespace
{
// Asks from another thread whether the registry's lock is free, while an assert is being shown.
int s_AssertsUnderTheLock = 0;
struct LockProbe
{
    std::atomic<int> taken{0};
    FunctionThread   thread{[this] {
        Registry::Instance()->Lock();
        Registry::Instance()->Unlock();
        taken = 1;
    }};
};
// Kept until the case ends: a probe that waited finishes once the registry lets go.
std::vector<LockProbe*> s_Probes;
void ProbeTheRegistryLock()
{
    LockProbe* pProbe = new LockProbe;
    s_Probes.push_back(pProbe);
    pProbe->thread.Start(0);
    for (int waited = 0; waited < 2000 && !pProbe->taken; ++waited)
        Thread::Sleep(1);
    if (!pProbe->taken)
        ++s_AssertsUnderTheLock;
}
} // namespace

// The assert window takes the input's and its own locks, which code takes before the registry's (an
// input tick reads settings): the registry reports nothing while it holds its lock.
TEST(RegistryLoadTest, TheRegistryReportsWithItsLockFree)
{
    InFixtureFolder folder;
    RegistryBool    flag("RegistryMismatch", "Flag", true);
    struct Case
    {
        const char*           pWhat;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"a value of another type in a document", [] { LoadFixture("Mismatch"); }},
        {"values the reader cannot hand out", [] { LoadFixture("Settings"); }},
        {"a document missing from the disc", [] { R()->Load("Missing"); }},
        {"a lookup that misses", [] { R()->GetHandle("RegistryFixture", "Nowhere", 1); }},
        {"a read of another type", [&] {
             int value = 0;
             flag.GetHandle()->GetValue(&value);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pWhat);
        AssertCapture capture;
        capture.SetOnAssert(ProbeTheRegistryLock);
        s_AssertsUnderTheLock = 0;
        c.run();
        EXPECT_GT(capture.GetCount(), 0u);
        EXPECT_EQ(0, s_AssertsUnderTheLock);
        for (LockProbe* pProbe : s_Probes)
        {
            while (!pProbe->thread.IsDone())
                Thread::Sleep(1);
            delete pProbe;
        }
        s_Probes.clear();
    }
}
