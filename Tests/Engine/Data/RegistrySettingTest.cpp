/*
 * Checks that typed settings are views of shared registry handles. A setting made from a key and a
 * value name attaches to the one handle of that pair and writes its default there; one made from
 * an existing handle leaves the value alone. Reads and assignments both go through the handle, so
 * settings on the same pair see each other's writes. The registry is one instance for the whole
 * process, so each test uses value names of its own.
 */
#include "Engine/Data/RegistryBool.h"
#include "Engine/Data/RegistryFloat.h"
#include "Engine/Data/RegistryInt.h"
#include "Engine/Data/RegistryString.h"
#include "Engine/Data/RegistryUInt.h"
#include "Tests/Engine/Core/DebugAssertCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Constructed before main, as the engine's own settings are.
RegistryFloat s_StaticFloat("RegistrySettingTest", "StaticFloat", 30.0f);
RegistryUInt  s_StaticUInt("RegistrySettingTest", "StaticUInt", 7u);
} // namespace

TEST(RegistrySettingTest, StaticSettingsHoldTheirDefaultsFromTheStart)
{
    EXPECT_EQ(30.0f, (float)s_StaticFloat);
    EXPECT_EQ(7u, (unsigned int)s_StaticUInt);
    // The last argument 0 makes a miss return null without a report.
    RegistryHandle* pHandle = Registry::Instance()->GetHandle("RegistrySettingTest", "StaticFloat", 0);
    ASSERT_EQ(s_StaticFloat.GetHandle(), pHandle);
    EXPECT_EQ(RegistryHandle::DataType_Float, pHandle->GetDataType());
}

TEST(RegistrySettingTest, ASecondSettingSharesTheHandleAndWritesItsDefault)
{
    RegistryInt first("RegistrySettingTest", "Shared", 1);
    {
        RegistryInt second("RegistrySettingTest", "Shared", 2);
        EXPECT_EQ(first.GetHandle(), second.GetHandle());
        EXPECT_EQ(2u, first.GetHandle()->GetRefCount());
        // The second constructor wrote its default 2 over the 1 that was there: a later default
        // wins, even over a handle already in use.
        EXPECT_EQ(2, (int)first);
        first = 5;
        EXPECT_EQ(5, (int)second);   // every holder sees a write at once
    }
    EXPECT_EQ(1u, first.GetHandle()->GetRefCount());
    EXPECT_EQ(5, first.GetValue());
}

TEST(RegistrySettingTest, BoolFromAnInteger)
{
    RegistryBool setting("RegistrySettingTest", "Bool", false);
    struct Case { int value; bool expected; };
    // Anything but 0 must read as true, so 5 and -1 are tried besides 1.
    const Case cases[] = {{5, true}, {0, false}, {-1, true}, {1, true}};
    for (const Case& c : cases)
    {
        setting = c.value;
        EXPECT_EQ(c.expected, (bool)setting) << c.value;
    }
}

TEST(RegistrySettingTest, ABoolOnAHandleOfAnotherTypeAssertsUntilAssigned)
{
    RegistryBool  setting("RegistrySettingTest", "Retyped", true);
    AssertCapture capture;
    setting.GetHandle()->SetValue(0.5f);   // what a document of another type does
    (void)(bool)setting;
    (void)setting.GetValue();
    // One report comes from the conversion and one from GetValue(), since both check the type.
    EXPECT_EQ(2u, capture.GetCount());
    setting = false;
    EXPECT_EQ(RegistryHandle::DataType_Bool, setting.GetHandle()->GetDataType());
    EXPECT_FALSE((bool)setting);
    EXPECT_EQ(2u, capture.GetCount());
}

TEST(RegistrySettingTest, ASettingFromAHandleLeavesTheValueAndTheHandle)
{
    // The registry's own reference stands for a document load's, which is never given back.
    RegistryHandle* pHandle = Registry::Instance()->AllocHandle("RegistrySettingTest", "FromHandle");
    pHandle->SetValue(2.5f);
    {
        // Wrapping a handle takes a reference of its own: the count goes to 2 and falls back to 1
        // when the scope ends, so the handle outlives the wrapper.
        RegistryFloat wrapped(Registry::Instance()->GetHandle("RegistrySettingTest\\FromHandle", 1));
        EXPECT_EQ(2.5f, (float)wrapped);
        EXPECT_EQ(2u, pHandle->GetRefCount());
        wrapped = 3.5f;
    }
    EXPECT_EQ(pHandle, Registry::Instance()->GetHandle("RegistrySettingTest", "FromHandle", 0));
    float value = 0.0f;
    pHandle->GetValue(&value);
    EXPECT_EQ(3.5f, value);
    Registry::Instance()->FreeHandle(pHandle);
    EXPECT_EQ(nullptr, Registry::Instance()->GetHandle("RegistrySettingTest", "FromHandle", 0));
}

TEST(RegistrySettingTest, StringsArePooledCopies)
{
    std::string    text = "level_01";
    RegistryString setting("RegistrySettingTest", "String", text.c_str());
    text[0] = 'X';   // the setting kept its own copy
    EXPECT_STREQ("level_01", (const char*)setting);
    setting = "level_02";
    EXPECT_STREQ("level_02", setting.GetValue());
    RegistryString wrapped(setting.GetHandle());
    EXPECT_STREQ("level_02", (const char*)wrapped);
}
