/*
 * Exercises the process-wide registry and its counted handles: allocation and lookup by key and
 * value name, prefix collection, walks over all handles, typed values, pooled texts, destruction
 * and locking. AllocHandle finds or makes the handle of a pair and adds a reference, FreeHandle
 * gives one back, and the handle goes with the last. Since the state outlives each test, tests
 * give back what they take, mostly through HeldHandle. AssertCapture collects the reports that
 * misuse raises, so that tests can count them and read their texts.
 */
#include "Engine/Math/Matrix.h"
#include "Engine/Data/Registry.h"
#include "Engine/Data/RegistryHandle.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Math/Vector.h"
#include "Engine/Core/StringRef.h"
#include "Tests/Engine/Core/DebugAssertCapture.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
Registry* R() { return Registry::Instance(); }

// Frees every reference the test took, so later tests see a registry without its handles.
struct HeldHandle
{
    // AllocHandle takes one reference and the destructor gives back one. A copy of this object
    // would give the same reference back twice, which is why the lists further down hold these
    // through unique_ptr.
    HeldHandle(const char* pKey, const char* pValue) : pHandle(R()->AllocHandle(pKey, pValue)) {}
    ~HeldHandle() { R()->FreeHandle(pHandle); }
    RegistryHandle* operator->() const { return pHandle; }
    RegistryHandle* pHandle;
};
} // namespace

TEST(RegistryTest, ASecondAllocCountsTwoAndTwoFreesRemoveTheHandle)
{
    RegistryHandle* pFirst = R()->AllocHandle("RegistryTest", "FPSLock");
    RegistryHandle* pSecond = R()->AllocHandle("RegistryTest", "FPSLock");
    EXPECT_EQ(pFirst, pSecond);
    EXPECT_EQ(2u, pFirst->GetRefCount());
    EXPECT_STREQ("RegistryTest", pFirst->GetKeyName());
    EXPECT_STREQ("FPSLock", pFirst->GetValueName());
    // A new handle has names but no value, so its type stays Invalid until the first SetValue.
    EXPECT_EQ(RegistryHandle::DataType_Invalid, pFirst->GetDataType());

    R()->FreeHandle(pFirst);
    // One of the two references is left, so the handle can still be found.
    EXPECT_EQ(pFirst, R()->GetHandle("RegistryTest", "FPSLock", 0));
    R()->FreeHandle(pSecond);
    EXPECT_EQ(nullptr, R()->GetHandle("RegistryTest", "FPSLock", 0));
}

TEST(RegistryTest, LookupsSkipLeadingBackslashesButAllocKeepsThem)
{
    HeldHandle plain("RegistryTest", "Lead");
    EXPECT_EQ(plain.pHandle, R()->GetHandle("\\RegistryTest", "Lead", 0));
    EXPECT_EQ(plain.pHandle, R()->GetHandle("\\\\RegistryTest", "Lead", 0));
    // With one string, the leading backslashes are dropped first and the rest is then split into
    // key and value name.
    EXPECT_EQ(plain.pHandle, R()->GetHandle("\\RegistryTest\\Lead", 0));
    EXPECT_EQ(plain.pHandle, R()->GetHandle("RegistryTest\\Lead", 0));

    // AllocHandle stores the key as given, so this makes a second handle beside the first instead
    // of adding a reference to it.
    HeldHandle slashed("\\RegistryTest", "Lead");
    EXPECT_NE(plain.pHandle, slashed.pHandle);
    EXPECT_STREQ("\\RegistryTest", slashed->GetKeyName());
}

TEST(RegistryTest, NamesCompareWithCase)
{
    HeldHandle upper("RegistryTest", "Case");
    EXPECT_EQ(nullptr, R()->GetHandle("registrytest", "Case", 0));
    EXPECT_EQ(nullptr, R()->GetHandle("RegistryTest", "case", 0));
    HeldHandle lower("registrytest", "Case");
    EXPECT_NE(upper.pHandle, lower.pHandle);
}

TEST(RegistryTest, PathLookupSplitsAtTheLastBackslash)
{
    HeldHandle deep("RegistryTest\\Debug\\Collision", "RenderCollision");
    EXPECT_EQ(deep.pHandle, R()->GetHandle("RegistryTest\\Debug\\Collision\\RenderCollision", 0));
    // This path splits into the key "RegistryTest\Debug" and the value name "Collision", a pair
    // that has no handle, although the same text is the key path of one.
    EXPECT_EQ(nullptr, R()->GetHandle("RegistryTest\\Debug\\Collision", 0));
}

TEST(RegistryTest, APathWithoutABackslashIsAMiss)
{
    // This handle has an empty value name. If a path without a backslash were taken as a key with
    // an empty name, the lookup would find it; the miss shows that it is not.
    HeldHandle handle("RegistryTest", "");
    AssertCapture capture;
    EXPECT_EQ(nullptr, R()->GetHandle("RegistryTest", 0));
    EXPECT_EQ(0u, capture.GetCount());
    // The same miss now reports once, because the last argument is 1. The condition text is that
    // argument's own name, negated.
    EXPECT_EQ(nullptr, R()->GetHandle("RegistryTest", 1));
    ASSERT_EQ(1u, capture.GetCount());
    EXPECT_EQ("!assertOnFailure", capture.GetReports()[0].condition);
}

TEST(RegistryTest, AMissWithAssertOnFailureReportsThePathWithoutLeadingBackslashes)
{
    AssertCapture capture;
    EXPECT_EQ(nullptr, R()->GetHandle("\\RegistryTest", "Nothing", 1));
    ASSERT_EQ(1u, capture.GetCount());
    EXPECT_EQ("RegistryHandle does not exist 'RegistryTest\\Nothing'", capture.GetReports()[0].message);
}

TEST(RegistryTest, AnOverlongPathIsCutBeforeTheSplit)
{
    std::string key(250, 'k');
    HeldHandle  handle(key.c_str(), "abcd");
    // 250 + 1 + 4 = 255 characters fit; one more character is cut from the value name.
    EXPECT_EQ(handle.pHandle, R()->GetHandle((key + "\\abcd").c_str(), 0));
    // This path has 250 + 1 + 5 = 256 characters, so the final 'e' is dropped and the lookup finds
    // "abcd". A path that is too long is shortened and not refused, so it can meet the handle of
    // another name.
    EXPECT_EQ(handle.pHandle, R()->GetHandle((key + "\\abcde").c_str(), 0));
}

TEST(RegistryTest, PrefixCollectionIsAPlainCharacterPrefix)
{
    HeldHandle game("RegistryPrefix\\Game", "A");
    HeldHandle gameData("RegistryPrefix\\GameData", "B");
    HeldHandle below("RegistryPrefix\\Game\\Sub", "C");
    HeldHandle other("RegistryPrefix\\Other", "D");

    ContainerList<RegistryHandle*> list(8, -1, 2147483647);
    list.Add(nullptr);   // what the list held before stays
    R()->GetHandles(&list, "\\RegistryPrefix\\Game");
    // The null entry plus three matches make 4. "GameData" is among them because the prefix is
    // compared as text, not by whole path parts, and the leading backslash of the prefix is
    // skipped.
    EXPECT_EQ(4, list.GetSize());
    EXPECT_EQ(nullptr, list[0]);
    for (RegistryHandle* pHandle : {game.pHandle, gameData.pHandle, below.pHandle})
        EXPECT_NE(-1, list.GetIndex(pHandle));
    EXPECT_EQ(-1, list.GetIndex(other.pHandle));

    ContainerList<RegistryHandle*> all(8, -1, 2147483647);
    // An empty prefix matches every handle, so the list must be as long as the registry's own
    // count.
    R()->GetHandles(&all, "");
    EXPECT_EQ(R()->GetNumRegistryHandles(), all.GetSize());
}

TEST(RegistryTest, EnumerationVisitsEveryHandleOnce)
{
    HeldHandle a("RegistryEnum", "A");
    HeldHandle b("RegistryEnum", "B");
    // EnumReset and EnumNext take no cursor, so the position of the walk is the registry's own.
    // The lock is held from the reset to the last step, to keep other threads from changing the
    // table or the position in between.
    R()->Lock();
    int count = 0, seen = 0;
    R()->EnumReset();
    while (RegistryHandle* pHandle = R()->EnumNext())
    {
        ++count;
        // Each comparison adds 0 or 1, so two handles met once each bring this to 2.
        seen += (pHandle == a.pHandle) + (pHandle == b.pHandle);
    }
    EXPECT_EQ(R()->GetNumRegistryHandles(), count);
    R()->Unlock();
    EXPECT_EQ(2, seen);
}

// The key path alone chooses the bucket: a walk meets all values of one key path in a row, which is
// the order the editor link's registry dump shows.
TEST(RegistryTest, AWalkMeetsTheValuesOfOneKeyPathTogether)
{
    std::vector<std::unique_ptr<HeldHandle>> held;
    const char* kKeys[] = {"RegistryWalkA", "RegistryWalkB\\Sub", "RegistryWalkC"};
    // The keys take turns as the handles are made: Value0 for all three, then Value1, and so on.
    // Grouping in the walk therefore cannot come from the order of allocation.
    for (int i = 0; i < 6; ++i)
        for (const char* pKey : kKeys)
            held.emplace_back(new HeldHandle(pKey, ("Value" + std::to_string(i)).c_str()));
    std::vector<std::string> order;
    R()->Lock();
    R()->EnumReset();
    // The walk also meets handles of other keys; the 12 characters of "RegistryWalk" pick out this
    // test's 6 x 3 = 18.
    while (RegistryHandle* pHandle = R()->EnumNext())
        if (strncmp(pHandle->GetKeyName(), "RegistryWalk", 12) == 0)
            order.push_back(pHandle->GetKeyName());
    R()->Unlock();
    ASSERT_EQ(18u, order.size());
    // Counts the stretches of equal keys: one for the first entry and one more at each change.
    // Three keys give 3 only if the values of each lie together; a walk in allocation order would
    // change key at every step and give 18.
    int runs = 1;
    for (size_t i = 1; i < order.size(); ++i)
        runs += order[i] != order[i - 1];
    EXPECT_EQ(3, runs);
}

// The table never grows: handles added during a walk (the editor link's dump runs while a setting is
// made on the same thread) leave every earlier handle met exactly once.
TEST(RegistryTest, HandlesAddedDuringAWalkNeitherSkipNorRepeatTheOthers)
{
    std::vector<std::unique_ptr<HeldHandle>> before;
    // 200 handles over 17 keys put 11 or 12 values on each key path, so buckets hold several
    // handles when the walk passes through them.
    for (int i = 0; i < 200; ++i)
        before.emplace_back(new HeldHandle(("RegistryGrowth" + std::to_string(i % 17)).c_str(),
                                           ("Before" + std::to_string(i)).c_str()));
    std::vector<RegistryHandle*> added;
    std::map<RegistryHandle*, int> visits;
    R()->Lock();
    R()->EnumReset();
    int step = 0;
    while (RegistryHandle* pHandle = R()->EnumNext())
    {
        ++visits[pHandle];
        // At the tenth handle met, 3000 more are made under 97 new keys, on the thread that holds
        // the lock and in the middle of the walk. Whether the walk meets these is left open; only
        // the earlier 200 are checked.
        if (++step == 10)
            for (int i = 0; i < 3000; ++i)
                added.push_back(R()->AllocHandle(("RegistryGrowthAdded" + std::to_string(i % 97)).c_str(),
                                                 ("Added" + std::to_string(i)).c_str()));
    }
    R()->Unlock();
    // Indexing the map makes a 0 for a handle that was never met, so a skipped handle fails as 0
    // and a repeated one as 2 or more.
    for (const std::unique_ptr<HeldHandle>& pHeld : before)
        EXPECT_EQ(1, visits[pHeld->pHandle]) << pHeld->pHandle->GetKeyName() << "\\" << pHeld->pHandle->GetValueName();
    // These were allocated without HeldHandle, so their references must be given back by hand or
    // 3000 handles would stay for later tests.
    for (RegistryHandle* pHandle : added)
        R()->FreeHandle(pHandle);
}

TEST(RegistryTest, ANewHandleAssertsOnEveryGetter)
{
    HeldHandle   handle("RegistryTest", "Fresh");
    AssertCapture capture;
    // Every destination starts with a value other than zero, so the checks at the end can tell a
    // written zero from an untouched variable.
    bool         b = true;
    float        f = 1.0f;
    int          i = 1;
    unsigned int u = 1;
    Matrix       m = Math::IdentityMatrix;
    Vector       v(1.0f, 2.0f, 3.0f, 4.0f);
    const char*  s = "kept";
    // The order of these calls must match kConditions, since the reports are compared by position.
    handle->GetValue(&b);
    handle->GetValue(&f);
    handle->GetValue(&i);
    handle->GetValue(&u);
    handle->GetValue(&m);
    handle->GetValue(&v);
    handle->GetValue(&s);

    const char* kConditions[] = {"m_DataType == DataType_Bool",   "m_DataType == DataType_Float",
                                 "m_DataType == DataType_Int",    "m_DataType == DataType_UInt",
                                 "m_DataType == DataType_Matrix", "m_DataType == DataType_Vector",
                                 "m_DataType == DataType_String"};
    std::vector<CapturedAssert> reports = capture.GetReports();
    ASSERT_EQ(7u, reports.size());
    for (size_t n = 0; n < reports.size(); ++n)
        EXPECT_EQ(kConditions[n], reports[n].condition);
    EXPECT_EQ("Attempting to access of DataType DataType_Invalid as DataType DataType_Bool", reports[0].message);
    // The scalar getters hand out the zero word; the others leave the destination alone.
    EXPECT_FALSE(b);
    EXPECT_EQ(0.0f, f);
    EXPECT_EQ(0, i);
    EXPECT_EQ(0u, u);
    EXPECT_EQ(2.0f, v.GetY());
    EXPECT_STREQ("kept", s);
}

TEST(RegistryTest, SettersChangeTheTypeSilently)
{
    HeldHandle    handle("RegistryTest", "Retype");
    AssertCapture capture;
    handle->SetValue(1.5f);
    EXPECT_EQ(RegistryHandle::DataType_Float, handle->GetDataType());
    // The type of the argument picks the overload and with it the handle's new type: 7 makes it
    // Int, where 7u would make it UInt.
    handle->SetValue(7);
    EXPECT_EQ(RegistryHandle::DataType_Int, handle->GetDataType());
    EXPECT_EQ(0u, capture.GetCount());

    float f = 0.0f;
    handle->GetValue(&f);
    // The report does not stop the read: the getter goes on and hands out the word it holds.
    ASSERT_EQ(1u, capture.GetCount());
    EXPECT_EQ("Attempting to access of DataType DataType_Int as DataType DataType_Float", capture.GetReports()[0].message);
    // The bits of the integer 7 read as a float are about 9.8e-45, not 7.0. memcpy builds the same
    // value here without reading an int through a float pointer.
    int word = 7;
    float expected;
    memcpy(&expected, &word, sizeof(expected));
    EXPECT_EQ(expected, f);   // the stored word, reinterpreted

    Matrix m = Math::IdentityMatrix;
    handle->SetValue(m);
    EXPECT_EQ(RegistryHandle::DataType_Matrix, handle->GetDataType());
    m.SetTranslation(Vector(1.0f, 2.0f, 3.0f, 0.0f));
    // Setting a matrix on a handle that already holds one must replace its contents; the
    // translation read back has to be that of the second matrix.
    handle->SetValue(m);
    Matrix back = Math::IdentityMatrix;
    handle->GetValue(&back);
    Vector t;
    back.GetTranslation(&t);
    EXPECT_EQ(3.0f, t.GetZ());
    handle->SetValue(true);   // gives the matrix back first
    bool b = false;
    handle->GetValue(&b);
    EXPECT_TRUE(b);
    handle->SetValue(Vector(4.0f, 5.0f, 6.0f, 7.0f));
    Vector v;
    handle->GetValue(&v);
    EXPECT_EQ(7.0f, v.GetW());
    handle->SetValue(5u);
    unsigned int u = 0;
    handle->GetValue(&u);
    EXPECT_EQ(5u, u);
    // The count is still the 1 from the float read above, because each later read asked for the
    // type that was set last.
    EXPECT_EQ(1u, capture.GetCount());
}

TEST(RegistryTest, TextValuesSurviveBeingSetToThemselves)
{
    HeldHandle handle("RegistryTest", "Text");
    handle->SetValue("a text that is pooled once");
    const char* pText = nullptr;
    handle->GetValue(&pText);
    // The argument is the handle's own pooled text. If the setter gave back the old reference
    // before taking the new one, the only reference would be gone and the pointer would refer to
    // freed text.
    handle->SetValue(pText);
    const char* pAgain = nullptr;
    handle->GetValue(&pAgain);
    EXPECT_STREQ("a text that is pooled once", pAgain);

    // Equal texts share one copy; another text gives the old one back.
    HeldHandle twin("RegistryTest", "TextTwin");
    twin->SetValue("a text that is pooled once");
    const char* pTwin = nullptr;
    twin->GetValue(&pTwin);
    // Compares the pointers, not the characters: both handles must hold the one pooled copy.
    EXPECT_EQ(pAgain, pTwin);
    handle->SetValue("another");
    handle->GetValue(&pAgain);
    EXPECT_STREQ("another", pAgain);
    // The twin has its own reference, so the text must outlast the change made through the other
    // handle.
    twin->GetValue(&pTwin);
    EXPECT_STREQ("a text that is pooled once", pTwin);
}

TEST(RegistryTest, DataTypeNames)
{
    struct Case { int type; const char* pName; };
    // The plain numbers fix the order of the enumeration as well as the names. 8 and -1 lie
    // outside it and must give the name of the invalid type.
    const Case cases[] = {{0, "DataType_Invalid"}, {1, "DataType_Bool"},   {2, "DataType_Float"},
                          {3, "DataType_Int"},     {4, "DataType_UInt"},   {5, "DataType_Matrix"},
                          {6, "DataType_String"},  {7, "DataType_Vector"}, {8, "DataType_Invalid"},
                          {-1, "DataType_Invalid"}};
    for (const Case& c : cases)
        EXPECT_STREQ(c.pName, RegistryHandle::DataTypeToString((RegistryHandle::DataType)c.type)) << c.type;
    EXPECT_STREQ("\\", RegistryHandle::GetSeparator());
}

TEST(RegistryTest, GetPathIsCutToTheBuffer)
{
    HeldHandle handle("Engine", "FPSLock");
    char       path[32];
    // Eight bytes hold seven characters and the closing zero: the six of "Engine" and the
    // backslash. The value name is dropped entirely.
    handle->GetPath(path, 8);
    EXPECT_STREQ("Engine\\", path);
    handle->GetPath(path, sizeof(path));
    EXPECT_STREQ("Engine\\FPSLock", path);
}

TEST(RegistryTest, RemovingTheLastReferenceTwiceAsserts)
{
    // Built directly and not through the registry, so no reference is counted yet: one AddRef and
    // one RemoveRef bring it back to 0. The second RemoveRef must report and leave the count at 0,
    // since an unsigned count would otherwise wrap to a huge number.
    RegistryHandle handle("RegistryTest", "Loose");
    AssertCapture  capture;
    handle.AddRef();
    handle.RemoveRef();
    handle.RemoveRef();
    EXPECT_EQ(0u, handle.GetRefCount());
    ASSERT_EQ(1u, capture.GetCount());
    EXPECT_EQ("RegistryHandle 'RegistryTest\\Loose' is already at 0 references", capture.GetReports()[0].message);
}

// The handle pool destroys its items again when it goes: a handle already destroyed by FreeHandle
// must not release its texts a second time. The texts are held elsewhere too, so a second release
// shows in their counts instead of freeing them.
TEST(RegistryTest, DestroyingAHandleTwiceReleasesOnce)
{
    StringRef*   pKey = R()->AllocString("RegistryTest");
    StringRef*   pValueName = R()->AllocString("Twice");
    StringRef*   pText = R()->AllocString("owned text");
    // The counts are compared with these starting values and not with fixed numbers, because other
    // holders of the same texts may exist in the pool.
    unsigned int keyRefs = pKey->GetRefCount();
    unsigned int valueNameRefs = pValueName->GetRefCount();
    unsigned int textRefs = pText->GetRefCount();

    // Raw storage and placement new let the test call the destructor itself; no automatic one
    // follows at the end of the scope.
    alignas(RegistryHandle) unsigned char storage[sizeof(RegistryHandle)];
    RegistryHandle* pHandle = new (storage) RegistryHandle("RegistryTest", "Twice");
    pHandle->SetValue("owned text");
    EXPECT_EQ(keyRefs + 1, pKey->GetRefCount());
    EXPECT_EQ(textRefs + 1, pText->GetRefCount());
    // The first call has to leave a mark in the object that its texts are given back, since that
    // is all the second call can go by.
    pHandle->~RegistryHandle();
    pHandle->~RegistryHandle();
    EXPECT_EQ(keyRefs, pKey->GetRefCount());
    EXPECT_EQ(valueNameRefs, pValueName->GetRefCount());
    EXPECT_EQ(textRefs, pText->GetRefCount());

    R()->FreeString(pText);
    R()->FreeString(pValueName);
    R()->FreeString(pKey);
}

// Handles that live until the end (document values keep their load reference) are released once
// when the registry goes, with no report and no second release.
TEST(RegistryDeathTest, ExitWithLiveHandlesIsClean)
{
    // In this style the child process runs the test binary afresh instead of going on from a fork,
    // which suits a program whose other tests start threads.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            RegistryHandle* pHandle = R()->AllocHandle("RegistryExit", "Text");
            pHandle->SetValue("held until exit");
            R()->AllocHandle("RegistryExit", "Matrix")->SetValue(Math::IdentityMatrix);
            SetAssertCaptureHook([](const AssertReport&) {
                // _exit ends the child at once with code 3 and runs no exit handlers, so a report
                // raised while exit() is tearing things down fails the expected code 0. The return
                // is there only to give the lambda its result type.
                _exit(3);
                return AssertAction_Continue;
            });
            exit(0);
        },
        testing::ExitedWithCode(0), "");
}

// A document merged on the loader thread changes a value's type and frees its storage: copies and
// changes of values, and the per-frame ClearModified, wait while another thread holds the registry
// lock, and ClearModified leaves every handle and value as it was.
TEST(RegistryTest, ValueAccessAndClearModifiedWaitForTheRegistryLock)
{
    struct Case
    {
        const char* name;
        // Lambdas that capture nothing convert to this plain function pointer, so the handle is
        // passed as an argument.
        void (*run)(RegistryHandle* pHandle);
    };
    const Case cases[] = {
        {"copying a matrix", [](RegistryHandle* pHandle) { Matrix m; pHandle->GetValue(&m); }},
        {"copying a text", [](RegistryHandle* pHandle) { const char* p = nullptr; pHandle->GetValue(&p); }},
        {"setting a matrix", [](RegistryHandle* pHandle) { pHandle->SetValue(Math::IdentityMatrix); }},
        {"retyping the value", [](RegistryHandle* pHandle) { pHandle->SetValue(true); }},
        {"ClearModified", [](RegistryHandle*) { R()->ClearModified(); }},
    };
    HeldHandle    handle("RegistryTest", "Shared");
    HeldHandle    other("RegistryTest", "Other");
    // The text case reads a handle that holds a matrix and so raises a report. The capture takes
    // it; the number of reports is not checked here.
    AssertCapture capture;
    other->SetValue(7);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Set again in every round, because the retyping case leaves a bool behind.
        handle->SetValue(Math::IdentityMatrix);
        int handles = R()->GetNumRegistryHandles();
        std::atomic<bool> done(false);
        // Taken before the worker starts, so the worker's call cannot get in first.
        R()->Lock();
        std::thread worker([&] {
            c.run(handle.pHandle);
            done = true;
        });
        // Gives a call that does not wait the time to finish and set done. A call that waits for
        // the lock cannot set it, however long the sleep is.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(done) << "ran while another thread held the registry lock";
        // The lock must be released before the join, or the two threads would wait for each other
        // for ever.
        R()->Unlock();
        worker.join();
        // The checks from here on matter most for ClearModified: it may neither drop a handle nor
        // change a value or a reference count.
        EXPECT_EQ(handles, R()->GetNumRegistryHandles());
        EXPECT_EQ(other.pHandle, R()->GetHandle("RegistryTest", "Other", 0));
        int value = 0;
        other->GetValue(&value);
        EXPECT_EQ(7, value);
        EXPECT_EQ(1u, other->GetRefCount());
    }
}
