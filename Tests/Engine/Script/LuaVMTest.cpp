#include "Engine/Data/AssetHandle.h"
#include "Engine/Script/LuaVM.h"

#include "Tests/Engine/IO/StreamTestUtil.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
AssetHandle MakeHandle(const char* pName)
{
    AssetHandle handle;
    handle.SetName(pName);
    return handle;
}
} // namespace

TEST(LuaVMTest, AChunkIsKeptUnderItsNameUntilItsLastReferenceGoes)
{
    AssetHandle handle = MakeHandle("VMTestCounted");
    const char  script[] = "return 1 + 2";
    LuaVM*      pVM = LuaVM::GetInstance();
    EXPECT_TRUE(pVM->LoadChunk(&handle, script, (int)sizeof(script) - 1));
    EXPECT_TRUE(pVM->LoadChunk(&handle, script, (int)sizeof(script) - 1));
    EXPECT_EQ(2, pVM->GetChunkRefCount(&handle));
    EXPECT_EQ(1, pVM->IsChunkGlobal("VMTestCounted_Chunk"));
    pVM->UnloadChunk(&handle);
    EXPECT_EQ(1, pVM->IsChunkGlobal("VMTestCounted_Chunk"));
    pVM->UnloadChunk(&handle);
    EXPECT_EQ(0, pVM->IsChunkGlobal("VMTestCounted_Chunk"));
    EXPECT_EQ(0, pVM->GetChunkRefCount(&handle));
    pVM->UnloadChunk(&handle); // no record: nothing changes
}

// Two databases each hold a handle of a script that both load: one chunk, a reference per handle.
TEST(LuaVMTest, HandlesOfOneNameShareOneChunk)
{
    AssetHandle first = MakeHandle("VMTestShared");
    AssetHandle second = MakeHandle("VMTestShared");
    const char  script[] = "return 4";
    LuaVM*      pVM = LuaVM::GetInstance();
    EXPECT_TRUE(pVM->LoadChunk(&first, script, (int)sizeof(script) - 1));
    EXPECT_TRUE(pVM->LoadChunk(&second, script, (int)sizeof(script) - 1));
    EXPECT_EQ(2, pVM->GetChunkRefCount(&first));
    EXPECT_EQ(2, pVM->GetChunkRefCount(&second));
    pVM->UnloadChunk(&first);
    EXPECT_EQ(1, pVM->IsChunkGlobal("VMTestShared_Chunk"));
    EXPECT_EQ(1, pVM->GetChunkRefCount(&second));
    pVM->UnloadChunk(&second);
    EXPECT_EQ(0, pVM->IsChunkGlobal("VMTestShared_Chunk"));
    EXPECT_EQ(0, pVM->GetChunkRefCount(&first));
}

TEST(LuaVMTest, RefusedChunksKeepNoRecord)
{
    struct Case
    {
        const char* name;
        std::string data;
        int         asserts;
    };
    const Case cases[] = {
        {"a syntax error", "function (", 1},
        {"a precompiled chunk", std::string("\x1bLua\x51\x00", 6), 1},
        {"an empty name", "return 1", 0},
    };
    LuaVM* pVM = LuaVM::GetInstance();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        streamtest::AssertCapture asserts;
        AssetHandle handle = MakeHandle(c.asserts ? "VMTestRefused" : "");
        EXPECT_FALSE(pVM->LoadChunk(&handle, c.data.data(), (int)c.data.size()));
        EXPECT_EQ(0, pVM->GetChunkRefCount(&handle));
        EXPECT_EQ(0, pVM->IsChunkGlobal("VMTestRefused_Chunk"));
        EXPECT_EQ(c.asserts, (int)asserts.Get().size());
    }
}

TEST(LuaVMTest, AnEmptyScriptCompiles)
{
    AssetHandle handle = MakeHandle("VMTestEmpty");
    EXPECT_TRUE(LuaVM::GetInstance()->LoadChunk(&handle, nullptr, 0));
    EXPECT_EQ(1, LuaVM::GetInstance()->IsChunkGlobal("VMTestEmpty_Chunk"));
    LuaVM::GetInstance()->UnloadChunk(&handle);
}
