/*
 * Checks how a LuaContext hands out pairs of argument lists, one for receiving and one for
 * sending. A push on the VM, or PushEventArgs directly, takes a pair for the context, and the
 * matching pop uncovers the pair below it. The lists come from a pool that all contexts share, so
 * one context's lists can turn up later in another. Because that pool outlives a single test, the
 * tests read its counters first and compare against them instead of expecting fixed numbers.
 */
#include "Engine/Script/ActionLuaContext.h"
#include "Engine/Script/LuaContext.h"
#include "Engine/Script/LuaEventArgs.h"
#include "Engine/Script/LuaVM.h"
#include "Engine/Script/StateMachineLuaContext.h"
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Memory/Heap.h"
#include "Engine/Memory/MemoryManager.h"

#include "Tests/Engine/Core/DebugAssertCapture.h"

#include <gtest/gtest.h>

TEST(LuaContextTest, EachPushHasItsOwnArgumentPairAndThePopGivesTheOuterOneBack)
{
    LuaVM*     pVM = LuaVM::GetInstance();
    LuaContext context;
    ASSERT_TRUE(pVM->PushLuaContext(&context));
    LuaEventArgs* pOuterSend = context.GetSendEventArgs();
    pOuterSend->ClearArgs();
    pOuterSend->AddInt(11);
    ASSERT_TRUE(pVM->PushLuaContext(&context));
    EXPECT_NE(pOuterSend, context.GetSendEventArgs());
    EXPECT_NE(context.GetReceiveEventArgs(), context.GetSendEventArgs());
    pVM->PopLuaContext();
    ASSERT_EQ(pOuterSend, context.GetSendEventArgs());
    pOuterSend->BeginRead();
    EXPECT_EQ(11, pOuterSend->GetInt());
    pVM->PopLuaContext();
    EXPECT_EQ(0, context.GetNumPushedArgs());
}

TEST(LuaContextTest, TheSharedPoolMakesListsOnlyWhileItIsEmpty)
{
    LuaVM*     pVM = LuaVM::GetInstance();
    LuaContext context;
    ASSERT_TRUE(pVM->PushLuaContext(&context));
    pVM->PopLuaContext();
    // Read after one push and pop, so the pool already holds a pair and the ten rounds below have
    // no reason to make another.
    const int created = LuaContext::GetNumCreatedArgs();
    for (int i = 0; i < 10; ++i)
    {
        ASSERT_TRUE(pVM->PushLuaContext(&context));
        pVM->PopLuaContext();
    }
    EXPECT_EQ(created, LuaContext::GetNumCreatedArgs());

    // A list taken again still holds what its last user wrote until somebody clears it.
    ASSERT_TRUE(pVM->PushLuaContext(&context));
    context.GetSendEventArgs()->ClearArgs();
    context.GetSendEventArgs()->AddInt(99);
    LuaEventArgs* pWritten = context.GetSendEventArgs();
    pVM->PopLuaContext();
    LuaContext other;
    // A push takes two lists, so this many pushes drain the pool and must come across the written
    // list wherever it lies: with 4 lists pooled, 4 / 2 + 1 = 3 pushes, the last of which finds
    // nothing left.
    const int  pushes = LuaContext::GetNumPooledArgs() / 2 + 1;
    bool       found = false;
    for (int i = 0; i < pushes && i < LuaVM::MAX_STACK_DEPTH; ++i)
    {
        ASSERT_TRUE(pVM->PushLuaContext(&other));
        if (other.GetReceiveEventArgs() == pWritten || other.GetSendEventArgs() == pWritten)
            found = true;
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(16u, pWritten->GetArgsSize());
    // Repeats the bound of the push loop, depth limit included, so each push gets its pop.
    for (int i = 0; i < pushes && i < LuaVM::MAX_STACK_DEPTH; ++i)
        pVM->PopLuaContext();
}

// The pool keeps what it makes for the process: made in the heap of the engine's run, a pair would
// stand in the space the engine's shutdown leaves for the next start.
TEST(LuaContextTest, APairMadeForAnEmptyPoolLivesInTheResidentHeapWhateverHeapIsCurrent)
{
    Heap*      pResident = MemoryManager::Instance()->GetResidentHeap();
    // The subtraction is unsigned: an address below the range wraps to a huge value, so the one
    // comparison checks both ends.
    auto       inResident = [pResident](const void* pMemory) {
        return (uintptr_t)pMemory - pResident->GetRangeStart() < pResident->GetRangeSize();
    };
    LuaContext context;
    const int  pushes = LuaContext::GetNumPooledArgs() / 2 + 1;
    const int  created = LuaContext::GetNumCreatedArgs();
    {
        AllocationScope scope("Engine");
        for (int i = 0; i < pushes; ++i)
            context.PushEventArgs();
    }
    // The last push found the pool empty: both of its lists are new.
    EXPECT_LE(created + 2, LuaContext::GetNumCreatedArgs());
    for (LuaEventArgs* pMade : {context.GetReceiveEventArgs(), context.GetSendEventArgs()})
    {
        ASSERT_NE(nullptr, pMade);
        EXPECT_TRUE(inResident(pMade));
        // The argument storage is checked apart from the list that points to it.
        EXPECT_TRUE(inResident(pMade->GetArgs()));
    }
    for (int i = 0; i < pushes; ++i)
        context.PopEventArgs();
}

TEST(LuaContextTest, GettersWithoutAPushedPairAssertAndGiveNull)
{
    DebugTesting::AssertCapture asserts;
    LuaContext                  context;
    EXPECT_EQ(nullptr, context.GetReceiveEventArgs());
    EXPECT_EQ(nullptr, context.GetSendEventArgs());
    // One assert for each getter, in call order, so the reports below can be matched by index.
    ASSERT_EQ(2u, asserts.GetCount());
    EXPECT_EQ("LuaContext::GetReceiveEventArgs() - receive args list is empty", asserts.GetReports()[0].message);
    EXPECT_EQ("LuaContext::GetSendEventArgs() - send args list is empty", asserts.GetReports()[1].message);
}

TEST(LuaContextTest, KindsTellWhatAScriptMayAskOfTheContext)
{
    LuaContext                plain;
    StateMachineLuaContext    machine;
    CharacterEntityLuaContext character;
    ActionLuaContext          action;
    EXPECT_EQ(LuaContext::Kind_Plain, plain.GetKind());
    EXPECT_EQ(LuaContext::Kind_StateMachine, machine.GetKind());
    EXPECT_EQ(LuaContext::Kind_Character, character.GetKind());
    EXPECT_EQ(LuaContext::Kind_Action, action.GetKind());
    // Both were default-built, with nothing attached, so the getters give null.
    EXPECT_EQ(nullptr, machine.GetStateMachine());
    EXPECT_EQ(nullptr, action.GetEntityHandle());
}
