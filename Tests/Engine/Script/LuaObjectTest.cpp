/*
 * Exercises Lua objects and event handlers against a running VM. The usual path is to load a class
 * with Script and ClassScript, build a LuaObject on the handle, act through the VM, then read the
 * script's globals back with Number. Registering a handler needs a LuaContext on the VM's stack,
 * and a later delivery runs under that same context. Further tests cover the methods an object
 * keeps between calls, when these must be looked up afresh, and what becomes of them when the
 * object or the interpreter goes.
 */
#include "Engine/Core/Core.h"
#include "Engine/Data/Database.h"
#include "Engine/Events/EventSystem.h"
#include "Engine/Script/LuaContext.h"
#include "Engine/Script/LuaEventHandler.h"
#include "Engine/Script/LuaObject.h"
#include "Host/Lua/Lua.h"

#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Tests/Engine/Script/ScriptTestSupport.h"

#include <memory>
#include <stdio.h>
#include <string>
#include <thread>

using scripttest::ClassScript;

namespace
{
// Runs each test on ScriptFixture's VM with an int event "Poke" added to the "Script" channel, so
// a script has something to listen to and a test can fire it with a value.
class LuaObjectTest : public scripttest::ScriptFixture
{
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        m_pScript = static_cast<EventSystem::Channel*>(EventSystem::Instance()->FindChannel("Script"));
        ASSERT_NE(nullptr, m_pScript);
        // Must come before a handler is registered for it: registering for an event the channel
        // does not define is refused.
        m_pScript->RegisterEvent<int>("Poke");
    }

    // Sends "Script" "Poke" with n, as native code would.
    void Poke(int n) { m_pScript->Send("Poke", n); }

    EventSystem::Channel* m_pScript = nullptr;
};

// Registers for "Poke" when asked; counts deliveries and the last value; with `leave` set, removes
// its own handler while handling.
const char kListener[] = "function Listener:OnEvent(channel, event)\n"
                         "  if event == 'Register' then\n"
                         "    Engine.RegisterEventHandler('Script', 'Poke')\n"
                         "    return\n"
                         "  end\n"
                         "  self.count = (self.count or 0) + 1\n"
                         "  heard = (heard or 0) + 1\n"
                         "  last = Engine.GetReceiveEventArgs():GetInt()\n"
                         "  if leave then Engine.UnregisterEventHandler('Script', 'Poke') end\n"
                         "end\n"
                         "function Listener:Get() return self.count or 0 end\n";
} // namespace

TEST_F(LuaObjectTest, ObjectsAreNamedByClassAndSerialAndCalledByMethodName)
{
    AssetHandle* pHandle = Script("Counter", ClassScript("Counter", "function Counter:Add(n) self.total = (self.total "
                                                                    "or 0) + n return self.total end\n"
                                                                    "function Counter:Bump() self.total = (self.total "
                                                                    "or 0) + 10 end\n"));
    LuaObject first(pHandle);
    LuaObject second(pHandle);
    EXPECT_EQ(1, first.IsCreated());
    EXPECT_EQ(second.GetID(), first.GetID() + 1);
    EXPECT_EQ("Counter_" + std::to_string(first.GetID()), std::string(first.GetName()));
    EXPECT_STREQ("Counter", first.GetClassName());
    EXPECT_EQ(3, m_pVM->GetChunkRefCount(pHandle)); // the load's and one per object

    double total = 0;
    // In the signature, what stands before > is passed in and what stands after it comes back
    // through a pointer. The total lives on the instance, so the second call gives 2 + 3 = 5 while
    // the other object starts from 0.
    EXPECT_TRUE(m_pVM->ExecuteLuaObject(&first, "Add", "d>d", 2.0, &total));
    EXPECT_TRUE(m_pVM->ExecuteLuaObject(&first, "Add", "d>d", 3.0, &total));
    EXPECT_EQ(5.0, total);
    EXPECT_TRUE(m_pVM->ExecuteLuaObject(&second, "Add", "d>d", 1.0, &total));
    EXPECT_EQ(1.0, total);
    // A null signature is the empty one.
    EXPECT_TRUE(m_pVM->ExecuteLuaObject(&second, "Bump", nullptr));
    EXPECT_TRUE(m_pVM->ExecuteLuaObject(&second, "Bump", ""));
    // Adding 0 only reads the total: 1 from the Add above and 10 from each Bump make 21.
    EXPECT_TRUE(m_pVM->ExecuteLuaObject(&second, "Add", "d>d", 0.0, &total));
    EXPECT_EQ(21.0, total);
    EXPECT_EQ(0, m_pVM->GetLuaObjectDepth());
}

TEST_F(LuaObjectTest, AnObjectGoesWithItsGlobalAndItsReference)
{
    AssetHandle* pHandle = Script("Gone", ClassScript("Gone", ""));
    std::string  name;
    {
        LuaObject object(pHandle);
        name = object.GetName();
        // The expression gives 1 while the global named after the object exists. Once that is nil
        // the whole expression is nil, which Number reports as -999.
        EXPECT_NE(-999.0, Number(("(" + name + " and 1)").c_str()));
    }
    EXPECT_EQ(-999.0, Number(("(" + name + " and 1)").c_str()));
    EXPECT_EQ(1, m_pVM->GetChunkRefCount(pHandle));
}

// Class names come from data: they are never spliced into Lua text.
TEST_F(LuaObjectTest, ANameThatIsNotAnIdentifierMakesNoStatement)
{
    // Spliced into source, this name would run as statements of its own and set x to 1, so x still
    // being unset below shows that it was not run as code.
    AssetHandle* pHandle = Script("x = 1; os = 0; y", "injected = 1");
    DebugTesting::AssertCapture windows;
    LuaObject object(pHandle);
    EXPECT_EQ(0, object.IsCreated());
    EXPECT_EQ(-999.0, Number("x"));
    EXPECT_EQ(1.0, Number("injected")); // the chunk itself ran, as the contract says
}

TEST_F(LuaObjectTest, HandlersDeliverEventsUnderTheirContextUntilUnregistered)
{
    AssetHandle* pHandle = Script("Listener", ClassScript("Listener", kListener));
    LuaObject    object(pHandle);
    LuaContext   context;
    ASSERT_TRUE(m_pVM->PushLuaContext(&context));
    // This overload calls the script's own OnEvent with 'Register', and the script then registers
    // itself for "Poke" through the Engine table. The overload with channel and event names, used
    // below, registers directly.
    EXPECT_TRUE(m_pVM->RegisterEventHandler(&object, "OnEvent"));
    EXPECT_EQ(1, m_pVM->GetNumEventHandlers("Listener"));
    // Once per channel and event under one context.
    ASSERT_TRUE(m_pVM->PushLuaObject(&object));
    EXPECT_FALSE(m_pVM->RegisterEventHandler(&object, "Script", "Poke"));
    m_pVM->PopLuaObject();
    m_pVM->PopLuaContext();

    // No context is on the stack here: the handler brings the one it was registered under, which
    // the script's GetReceiveEventArgs call relies on, and takes it off again afterwards.
    Poke(7);
    Poke(9);
    EXPECT_EQ(2.0, Number("heard"));
    EXPECT_EQ(9.0, Number("last"));
    EXPECT_EQ(0, m_pVM->GetLuaContextDepth());

    ASSERT_TRUE(m_pVM->PushLuaContext(&context));
    // Takes the handler off without calling OnEvent: the script has no branch for an unregister
    // event, so such a call would count as a delivery and heard would read 3 below.
    EXPECT_TRUE(m_pVM->UnregisterEventHandler(&object, "OnEvent"));
    m_pVM->PopLuaContext();
    EXPECT_EQ(0, m_pVM->GetNumEventHandlers("Listener"));
    EXPECT_EQ(1, m_pVM->HasEventHandlerList("Listener")); // emptied, kept
    Poke(1);
    EXPECT_EQ(2.0, Number("heard"));
}

TEST_F(LuaObjectTest, AHandlerThatRemovesItselfWhileHandlingIsFreedAfterTheDelivery)
{
    AssetHandle* pHandle = Script("Listener", ClassScript("Listener", kListener));
    LuaObject    first(pHandle);
    LuaObject    second(pHandle);
    LuaContext   context;
    ASSERT_TRUE(m_pVM->PushLuaContext(&context));
    m_pVM->RegisterEventHandler(&first, "OnEvent");
    m_pVM->PopLuaContext();
    LuaContext otherContext;
    ASSERT_TRUE(m_pVM->PushLuaContext(&otherContext));
    m_pVM->RegisterEventHandler(&second, "OnEvent");
    m_pVM->PopLuaContext();
    ASSERT_EQ(2, m_pVM->GetNumEventHandlers("Listener"));

    // Set as a global, so both objects see it. Each removes its handler in the middle of its own
    // delivery, while that handler is still in use.
    ASSERT_TRUE(m_pVM->ExecuteString("leave = true"));
    Poke(3); // both handlers run and remove themselves; nothing is read after it is freed
    EXPECT_EQ(2.0, Number("heard"));
    // The scripts remove handlers one by one, and the last such removal drops the list itself,
    // unlike the removal by method name, which leaves an empty one.
    EXPECT_EQ(0, m_pVM->HasEventHandlerList("Listener"));
    Poke(4);
    EXPECT_EQ(2.0, Number("heard"));
}

TEST_F(LuaObjectTest, AnObjectThatGoesTakesItsHandlersWithIt)
{
    AssetHandle* pHandle = Script("Listener", ClassScript("Listener", kListener));
    LuaContext   context;
    {
        // Ends before the last Poke with the handler still registered, so the destructor has to do
        // the removal.
        LuaObject object(pHandle);
        ASSERT_TRUE(m_pVM->PushLuaContext(&context));
        m_pVM->RegisterEventHandler(&object, "OnEvent");
        m_pVM->PopLuaContext();
        ASSERT_EQ(1, m_pVM->GetNumEventHandlers("Listener"));
    }
    EXPECT_EQ(0, m_pVM->GetNumEventHandlers("Listener"));
    Poke(5); // would reach the freed object
    EXPECT_EQ(-999.0, Number("heard"));
}

TEST_F(LuaObjectTest, RegistrationsThatCannotBeMadeAreRefused)
{
    AssetHandle* pHandle = Script("Listener", ClassScript("Listener", kListener));
    LuaObject    object(pHandle);
    DebugTesting::AssertCapture asserts;
    // No context to deliver into.
    EXPECT_FALSE(m_pVM->RegisterEventHandler(&object, "Script", "Poke"));
    LuaContext context;
    ASSERT_TRUE(m_pVM->PushLuaContext(&context));
    EXPECT_FALSE(m_pVM->RegisterEventHandler(&object, "Script", "NoSuchEvent"));
    EXPECT_FALSE(m_pVM->RegisterEventHandler(&object, "NoSuchChannel", "Poke"));
    m_pVM->PopLuaContext();
    // Three refusals, two asserts: the first report already names the undefined event, so the call
    // without a context was refused quietly.
    ASSERT_EQ(2u, asserts.GetCount());
    EXPECT_EQ("LuaVM::RegisterEventHandler\nAttempt to register handler for undefined event: \"NoSuchEvent\"",
              asserts.GetReports()[0].message);
    EXPECT_EQ(0, m_pVM->GetNumEventHandlers("Listener"));
}

TEST_F(LuaObjectTest, RemovingTheLastHandlerOneAtATimeDropsTheList)
{
    AssetHandle* pHandle = Script("Listener", ClassScript("Listener", kListener));
    LuaObject    object(pHandle);
    LuaContext   context;
    ASSERT_TRUE(m_pVM->PushLuaContext(&context));
    ASSERT_TRUE(m_pVM->PushLuaObject(&object));
    EXPECT_TRUE(m_pVM->RegisterEventHandler(&object, "Script", "Poke"));
    EXPECT_TRUE(m_pVM->RegisterEventHandler(&object, "Script", "Test"));
    EXPECT_TRUE(m_pVM->UnregisterEventHandler(&object, "Script", "Poke"));
    EXPECT_EQ(1, m_pVM->HasEventHandlerList("Listener"));
    EXPECT_TRUE(m_pVM->UnregisterEventHandler(&object, "Script", "Test"));
    EXPECT_EQ(0, m_pVM->HasEventHandlerList("Listener"));
    m_pVM->PopLuaObject();
    m_pVM->PopLuaContext();
}

TEST_F(LuaObjectTest, HandlersCompareByObjectNamesAndContext)
{
    AssetHandle* pHandle = Script("Listener", ClassScript("Listener", kListener));
    LuaObject    object(pHandle);
    LuaContext   a, b;
    LuaEventHandler handler(&object, "Script", "Poke", &a);
    // Duplicate gives back a new handler that the caller owns. It equals its source because
    // object, channel, event and context agree; the two below each differ in just one of these.
    std::unique_ptr<EventHandler> copy(handler.Duplicate());
    LuaEventHandler otherContext(&object, "Script", "Poke", &b);
    LuaEventHandler otherEvent(&object, "Script", "Test", &a);
    EXPECT_TRUE(handler.IsEqual(copy.get()));
    EXPECT_FALSE(handler.IsEqual(&otherContext));
    EXPECT_FALSE(handler.IsEqual(&otherEvent));
    LuaEventHandler unnamed(&object, "", "", &a);
    EXPECT_EQ(nullptr, unnamed.GetChannelName());
}

#include "Engine/Input/Player.h"

// A player's command interpreter is a Lua object run through the host under the caller's context.
TEST_F(LuaObjectTest, APlayersInterpreterRunsItsFunctionsThroughTheHost)
{
    Script("Controls", ClassScript("Controls", "function Controls:Continuous() continuous = (continuous or 0) + 1 "
                                               "sawContext = pcall(Engine.GetReceiveEventArgs) and 1 or 0 end\n"
                                               "function Controls:Idle() idle = 1 end\n"));
    Script("Scripted", ClassScript("Scripted", "function Scripted:Idle() scripted = 1 end\n"));
    char   name[] = "Controls";
    Player player;
    player.Initialize(PlayerAI, name);
    ASSERT_NE(nullptr, player.GetLuaObjectName(nullptr));
    EXPECT_EQ(0u, std::string(player.GetLuaObjectName(nullptr)).find("Controls_"));
    LuaContext context;
    player.InterpretCommands(&context, "Continuous");
    player.InterpretCommands(&context, "Continuous");
    player.InterpretCommands(nullptr, "Continuous"); // no context, no call
    EXPECT_EQ(2.0, Number("continuous"));
    EXPECT_EQ(1.0, Number("sawContext"));

    player.SetScriptedCommandInterpreter(m_pDatabase->GetAssetHandle("Scripted", LuaAsset::Type.Id, 0));
    // In scripted mode the command goes to the second interpreter instead of the first. Both
    // classes define Idle but set different globals, so scripted being 1 and idle unset tells
    // which one ran.
    player.SetScriptedModeActive(1);
    player.InterpretCommands(&context, "Idle");
    EXPECT_EQ(1.0, Number("scripted"));
    EXPECT_EQ(-999.0, Number("idle"));
    EXPECT_EQ(0, m_pVM->GetLuaContextDepth());
}

// The method is found as Lua finds it: on the instance, through __index tables and functions, and a
// lookup that fails or raises is a failed call that leaves the stack as it was.
TEST_F(LuaObjectTest, MethodsAreFoundThroughTheClassChainAndFailedLookupsFailTheCall)
{
    AssetHandle* pHandle = Script("Chain", ClassScript("Chain", "function Chain:Own() return 1 end\n"
                                                                "Base = { Inherited = function(self, n) return n * 2 end }\n"
                                                                "setmetatable(Chain, { __index = Base })\n"));
    LuaObject object(pHandle);
    ASSERT_EQ(1, object.IsCreated());
    const std::string self = object.GetName();
    // One step of a chain: setup is a printf format that may take the object's global name, and
    // result is what the method returns for the argument 4, or 0 when the call fails and the
    // output is left alone.
    struct Case
    {
        const char* setup;
        const char* method;
        bool        ok;
        double      result;
    };
    // Order matters, since each setup stays in force for the cases after it. With 4 passed in,
    // Inherited gives 4 * 2 = 8, Local 4 + 100 = 104 and Computed -4. The failing cases raise
    // inside the lookup, find no method, and last replace the object's global by nil and by a
    // number.
    const Case cases[] = {
        {"", "Own", true, 1.0},
        {"", "Inherited", true, 8.0},
        {"%s.Local = function(self, n) return n + 100 end", "Local", true, 104.0},
        {"Base.Computed = nil setmetatable(Base, { __index = function(t, k) return function(self, n) return -n end end })",
         "Computed", true, -4.0},
        {"setmetatable(Base, { __index = function() error('lookup refused') end })", "Missing", false, 0.0},
        {"setmetatable(Base, nil)", "Missing", false, 0.0},
        {"%s = nil", "Own", false, 0.0},
        {"%s = 12", "Own", false, 0.0},
    };
    lua_State* L = m_pVM->GetLuaState();
    DebugTesting::AssertCapture windows;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.setup);
        char setup[256];
        snprintf(setup, sizeof(setup), c.setup, self.c_str());
        ASSERT_TRUE(m_pVM->ExecuteString(setup));
        // Taken after the setup, so that only the call itself is measured.
        const int top = lua_gettop(L);
        double    result = 0.0;
        EXPECT_EQ(c.ok, m_pVM->ExecuteLuaObject(&object, c.method, "d>d", 4.0, &result));
        EXPECT_EQ(c.result, result);
        EXPECT_EQ(top, lua_gettop(L));
        EXPECT_EQ(0, m_pVM->GetLuaObjectDepth());
    }
}

// An object's methods are kept between calls, and found again after every change the host makes or
// is told of; until then a call costs no lookup.
TEST_F(LuaObjectTest, KeptMethodsAreFoundAgainAfterEveryChangeTheHostMakes)
{
    // Keeps its class table on a reload, so a reload redefines the methods an instance reaches.
    AssetHandle* pHandle = Script("Keep", "Keep = Keep or {}\n"
                                          "Keep.__index = Keep\n"
                                          "function Keep:New() return setmetatable({}, self) end\n"
                                          "local v = version or 1\n"
                                          "function Keep:Get() return v end\n"
                                          "function Swap() function Keep:Get() return 50 end end\n");
    // The chunk copies version into a local when it runs, and Get returns that local. Setting the
    // global later changes nothing by itself; the chunk has to run again, as the reload and
    // creation cases make it do.
    LuaObject object(pHandle);
    ASSERT_EQ(1, object.IsCreated());
    lua_State* L = m_pVM->GetLuaState();
    const int  top = lua_gettop(L);
    auto Get = [&]() {
        double result = 0.0;
        EXPECT_TRUE(m_pVM->ExecuteLuaObject(&object, "Get", ">d", &result));
        return result;
    };
    // The first call finds the method and keeps it, the second runs the kept one.
    ASSERT_EQ(1.0, Get());
    ASSERT_EQ(1.0, Get());

    struct Case
    {
        const char* what;
        void (*change)(LuaObjectTest* pTest, LuaVM* pVM, AssetHandle* pHandle, const std::string& self);
        double expected;
    };
    // The cases run in this order on the same object and build on one another: Get gives 1 at the
    // start, then 2, 3, 2 again, 4, 50 and 6.
    const Case cases[] = {
        {"a string that redefines the class's method",
         [](LuaObjectTest*, LuaVM* pVM, AssetHandle*, const std::string&) {
             pVM->ExecuteString("function Keep:Get() return 2 end");
         },
         2.0},
        {"a string that gives the instance its own method",
         [](LuaObjectTest*, LuaVM* pVM, AssetHandle*, const std::string& self) {
             // An entry on the instance hides the class's, so a class method still kept here would
             // give 2.
             pVM->ExecuteString((self + ".Get = function() return 3 end").c_str());
         },
         3.0},
        {"a string that takes the instance's own method away again",
         [](LuaObjectTest*, LuaVM* pVM, AssetHandle*, const std::string& self) {
             pVM->ExecuteString((self + ".Get = nil").c_str());
         },
         2.0},
        {"the script reloaded (a value set behind the host's back first)",
         [](LuaObjectTest*, LuaVM* pVM, AssetHandle* pHandle, const std::string&) {
             // Goes straight to the Lua state, past the host, so this write alone tells the host
             // nothing; the reload notice that follows is what gets the chunk run again and the
             // kept methods dropped.
             lua_pushnumber(pVM->GetLuaState(), 4);
             lua_setglobal(pVM->GetLuaState(), "version");
             Core::GetDatabase()->GetChannel()->Send<AssetHandle*>("AssetReloaded", pHandle);
         },
         4.0},
        {"a global function that redefines it, then the host told",
         [](LuaObjectTest*, LuaVM* pVM, AssetHandle*, const std::string&) {
             // Swap replaces Get from inside a function call, a change the host has to be told of;
             // ForgetCallCaches is how a caller reports it.
             pVM->ExecuteFunction("Swap", "");
             pVM->ForgetCallCaches();
         },
         50.0},
        {"another object of the class made (its chunk runs again)",
         [](LuaObjectTest*, LuaVM* pVM, AssetHandle* pHandle, const std::string&) {
             lua_pushnumber(pVM->GetLuaState(), 6);
             lua_setglobal(pVM->GetLuaState(), "version");
             // Lives only until the lambda ends, but building it runs the chunk again with version
             // 6, and the shared Keep table carries the new Get to the object under test.
             LuaObject other(pHandle);
         },
         6.0},
    };
    for (const Case& c : cases)
    {
        c.change(this, m_pVM, pHandle, object.GetName());
        EXPECT_EQ(c.expected, Get()) << c.what;
        EXPECT_EQ(c.expected, Get()) << c.what << " (kept)";
        EXPECT_EQ(top, lua_gettop(L)) << c.what;
    }
}

// Methods handed out by an __index function may differ on every lookup: they are never kept. A
// method name in a reused buffer is the name it holds now, and more names than the object keeps
// each still reach their own method.
TEST_F(LuaObjectTest, OnlyMethodsOfPlainTablesAreKeptAndByTheirText)
{
    AssetHandle* pHandle = Script("Many", ClassScript("Many", "function Many:A() return 1 end\n"
                                                              "function Many:B() return 2 end\n"
                                                              "function Many:C() return 3 end\n"
                                                              "function Many:D() return 4 end\n"
                                                              "function Many:E() return 5 end\n"
                                                              "function Many:F() return 6 end\n"));
    LuaObject object(pHandle);
    ASSERT_EQ(1, object.IsCreated());
    char name[8];
    // Six names in mixed order with repeats, so methods are both reused and found again. The
    // buffer is rewritten each round: keeping methods by its address would take B for A.
    const char* const kOrder = "ABCDEFAFBECDAAFF";
    for (const char* p = kOrder; *p != '\0'; ++p)
    {
        snprintf(name, sizeof(name), "%c", *p);
        double result = 0.0;
        EXPECT_TRUE(m_pVM->ExecuteLuaObject(&object, name, ">d", &result)) << name;
        EXPECT_EQ((double)(*p - 'A' + 1), result) << name;
    }

    AssetHandle* pDynamic = Script("Dyn", "Dyn = {}\n"
                                          "function Dyn:New() return setmetatable({}, { __index = function(t, k)\n"
                                          "  looked = (looked or 0) + 1\n"
                                          "  local n = looked\n"
                                          "  return function(self) return n end\n"
                                          "end }) end\n");
    LuaObject dynamic(pDynamic);
    ASSERT_EQ(1, dynamic.IsCreated());
    // Each lookup of Get raises looked by one and returns a function tied to that number. A kept
    // method would answer 1 each time, so 1, 2, 3 shows a lookup per call.
    for (double expected = 1.0; expected <= 3.0; expected += 1.0)
    {
        double result = 0.0;
        EXPECT_TRUE(m_pVM->ExecuteLuaObject(&dynamic, "Get", ">d", &result));
        EXPECT_EQ(expected, result);
    }
}

// What objects keep is given back when they go, and never into an interpreter they did not know.
TEST_F(LuaObjectTest, KeptMethodsAreGivenBackAndOutliveNoInterpreter)
{
    const std::string text = ClassScript("Held", "function Held:Get() return 7 end\n");
    AssetHandle*      pHandle = Script("Held", text);
    lua_State*        L = m_pVM->GetLuaState();
    // The registry's references are reused once freed: many objects leave no more in use than a few.
    auto NextFreeReference = [&]() {
        // luaL_ref pops this value and returns the slot it took, and luaL_unref frees that slot at
        // once, so asking uses nothing up. A nil would not do: luaL_ref gives it a fixed reference
        // and no slot.
        lua_pushboolean(L, 1);
        int ref = luaL_ref(L, LUA_REGISTRYINDEX);
        luaL_unref(L, LUA_REGISTRYINDEX, ref);
        return ref;
    };
    {
        // Takes whatever references the first object and first call may set up for good, so that
        // they do not count as growth.
        LuaObject warm(pHandle);
        double    result = 0.0;
        m_pVM->ExecuteLuaObject(&warm, "Get", ">d", &result);
    }
    const int before = NextFreeReference();
    for (int i = 0; i < 200; ++i)
    {
        LuaObject object(pHandle);
        double    result = 0.0;
        EXPECT_TRUE(m_pVM->ExecuteLuaObject(&object, "Get", ">d", &result));
        EXPECT_EQ(7.0, result);
    }
    // One reference leaked per object would put this about 200 higher; the 4 leaves room for small
    // shifts.
    EXPECT_LE(NextFreeReference(), before + 4);

    // An object from the last interpreter goes after a fresh one has handed out references.
    LuaObject* pOld = new LuaObject(pHandle);
    double     result = 0.0;
    EXPECT_TRUE(m_pVM->ExecuteLuaObject(pOld, "Get", ">d", &result));
    // L was read before this restart, so neither it nor NextFreeReference is used past here. The
    // script has to be loaded again as well.
    m_pVM->UnInitialize();
    m_pVM->Initialize();
    AssetHandle* pAgain = Script("Held", text);
    LuaObject    fresh(pAgain);
    // The first round makes fresh keep its method, then pOld goes. Were pOld to free its old
    // reference number now, it could release fresh's slot, and the full collection could take the
    // function away. The second round shows that Get still gives 7.
    for (int i = 0; i < 2; ++i)
    {
        result = 0.0;
        EXPECT_TRUE(m_pVM->ExecuteLuaObject(&fresh, "Get", ">d", &result));
        EXPECT_EQ(7.0, result);
        if (i == 0)
        {
            delete pOld;
            m_pVM->ForceFullGarbageCollect();
        }
    }
}

// The loader thread compiles while the main thread calls: the host's lock keeps them apart.
TEST_F(LuaObjectTest, CallsFromTwoThreadsAreSerialised)
{
    // Reading and writing back are separate steps in Bump. Were two calls to mix, both could read
    // 5 and both write 6, losing a count; 4000 at the end means none was lost.
    ASSERT_TRUE(m_pVM->ExecuteString("shared = 0 function Bump() local v = shared shared = v + 1 end"));
    const int kCalls = 2000;
    std::thread other([this, kCalls]() {
        for (int i = 0; i < kCalls; ++i)
            m_pVM->ExecuteFunction("Bump", "");
    });
    for (int i = 0; i < kCalls; ++i)
        m_pVM->ExecuteFunction("Bump", "");
    // From here the test touches the Lua state directly, so the other thread must have finished.
    other.join();
    int shared = 0;
    ASSERT_TRUE(m_pVM->ExecuteString("sharedInt = shared"));
    lua_State* L = m_pVM->GetLuaState();
    lua_getglobal(L, "sharedInt");
    shared = (int)lua_tonumber(L, -1);
    lua_pop(L, 1);
    EXPECT_EQ(2 * kCalls, shared);
}


// A channel that goes (an entity's, as it uninitialises) frees the handlers on it: the script's list
// lets go of them, so a later unregister, the object's end and the interpreter's own end read no
// freed handler.
TEST_F(LuaObjectTest, AHandlerWhoseChannelWentIsNoLongerListed)
{
    const char kDoomedListener[] = "function Doomed:OnEvent(channel, event)\n"
                                   "  if event == 'Register' then\n"
                                   "    Engine.RegisterEventHandler('DoomedChannel', 'Poke')\n"
                                   "    Engine.RegisterEventHandler('Script', 'Poke')\n"
                                   "  end\n"
                                   "end\n";
    EventSystem::Channel* pChannel = EventSystem::Instance()->RegisterChannel("DoomedChannel", nullptr);
    ASSERT_NE(nullptr, pChannel);
    // Without this the script's registration for 'Poke' on the new channel would be refused as an
    // undefined event.
    pChannel->RegisterEvent<int>("Poke");
    AssetHandle* pHandle = Script("Doomed", ClassScript("Doomed", kDoomedListener));
    {
        LuaObject  object(pHandle);
        LuaContext context;
        ASSERT_TRUE(m_pVM->PushLuaContext(&context));
        // One call makes two handlers, as the script registers on DoomedChannel and on Script.
        EXPECT_TRUE(m_pVM->RegisterEventHandler(&object, "OnEvent"));
        EXPECT_EQ(2, m_pVM->GetNumEventHandlers("Doomed"));
        EventSystem::Instance()->UnregisterChannel(pChannel);
        EventSystem::Instance()->Flush();
        // Only the handler on the lost channel has left the list; the one on Script is still
        // registered.
        EXPECT_EQ(1, m_pVM->GetNumEventHandlers("Doomed"));
        // Works on what the list still holds, so a leftover entry for the freed handler would be
        // read here.
        EXPECT_TRUE(m_pVM->UnregisterEventHandler(&object, "OnEvent"));
        EXPECT_EQ(0, m_pVM->GetNumEventHandlers("Doomed"));
        m_pVM->PopLuaContext();
    }
}
