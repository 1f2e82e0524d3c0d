// A frame's worth of action queries: the game's and the engine's key maps (by global and, as
// scripts do, by name) beside a direct table of the same bindings over a plain array of key states.
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Core/Core.h"
#include "Engine/Input/CoreActionMaps.h"
#include "Engine/Input/InputManager.h"
#include "Engine/Input/KeyMappings.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Input/Player.h"
#include "Quillmoth/AppActionMaps.h"

#include "Host/WiiSDK/KPADHost.h"
#include "Host/WiiSDK/WPAD.h"

#include "Bench/BenchHeaps.h"
#include "Bench/ThroughputRatio.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace
{
// The disc's bindings of the actions the frame asks for.
const char* const kBindingLines[] = {
    "joy-a=Player_Jump", "joy-b=Player_VenomCharge", "joy-ms=Player_LightAttack", "joy-n_z=Player_Block",
    "joy-n_c=Player_ReticleEnable", "joy-b=Player_PounceTrigger", "joy-ptr=Player_Pointer", "joy-plus=Player_Pause",
    "joy-n_ls=Player_LeftAxis", "joy-dp_up=MapKey_UI_Up", "joy-dp_down=MapKey_UI_Down",
    "joy-dp_left=MapKey_UI_Left", "joy-dp_right=MapKey_UI_Right", "joy-a=MapKey_UI_Accept", "joy-b=MapKey_UI_Back",
    "joy-plus=MapKey_UI_Start", "joy-minus=MapKey_UI_Select", "joy-1=MapKey_UI_LB", "joy-2=MapKey_UI_RB",
    "joy-home=TestButton_Home_Button", "joy-1=TestButton_1_Button", "joy-2=TestButton_2_Button",
    "joy-dp_up=TestButton_DPadUp_Button", "joy-dp_down=TestButton_DPadDown_Button",
};

// What scripts ask by name in a frame, in the letter case they were written in.
const char* const kScriptNames[] = {
    "Player_Jump", "player_block", "Player_Pause", "TestButton_A_Button", "Player_PounceTrigger",
    "MapKey_UI_Cancel", "Player_ReticleEnable", "player_venomcharge", "TestButton_Nunchuk_C_Button", "Player_Pointer",
};

// Entry i here becomes player[i] in DirectActions. main copies the three lists with the literal
// counts 8, 12 and 10, so a change in length has to be made there, in DirectActions and in the
// item counts of the benchmarks too.
PlayerKeyMap* const kPlayerMaps[] = {&g_KeyMap_Player_Jump,          &g_KeyMap_Player_PinchR,
                                     &g_KeyMap_Player_PinchL,        &g_KeyMap_Player_Block,
                                     &g_KeyMap_Player_ReticleEnable, &g_KeyMap_Player_PounceTrigger,
                                     &g_KeyMap_Player_Pointer,       &g_KeyMap_Player_Pause};
KeyMap* const kUIMaps[] = {&g_KeyMap_UI_Up,     &g_KeyMap_UI_Down,   &g_KeyMap_UI_Left, &g_KeyMap_UI_Right,
                           &g_KeyMap_UI_Accept, &g_KeyMap_UI_Back,   &g_KeyMap_UI_Start, &g_KeyMap_UI_Select,
                           &g_KeyMap_UI_LB,     &g_KeyMap_UI_RB,     &g_KeyMap_UI_LT,    &g_KeyMap_UI_RT};
KeyMap* const kTestMaps[] = {&g_KeyMap_TestButton_Home_Button,    &g_KeyMap_TestButton_1_Button,
                             &g_KeyMap_TestButton_2_Button,       &g_KeyMap_TestButton_DPadUp_Button,
                             &g_KeyMap_TestButton_DPadDown_Button, &g_KeyMap_TestButton_DPadLeft_Button,
                             &g_KeyMap_TestButton_DPadRight_Button, &g_KeyMap_TestButton_A_Button,
                             &g_KeyMap_TestButton_B_Button,       &g_KeyMap_TestButton_Plus_Button};

// Created on the first call and kept to the end of the process. main makes that first call inside
// its "Engine" scope and after the input manager exists, so the player is not built later under
// the host heap or inside a timed loop.
Player* HumanPlayer()
{
    static Player* s_pPlayer = nullptr;
    if (s_pPlayer == nullptr)
    {
        s_pPlayer = new Player;
        s_pPlayer->Initialize(PlayerHuman, nullptr);
    }
    return s_pPlayer;
}

// 8 x 2 player queries, 2 stick axes, 12 interface presses, 10 test buttons, and unless left out
// 10 lookups by name.
int KeyMapFrame(bool byName = true)
{
    Player* pPlayer = HumanPlayer();
    int     answers = 0;
    // Each map is asked twice, and each true answer adds 1 to the sum, which is what main prints
    // to compare the two sides.
    for (PlayerKeyMap* pMap : kPlayerMaps)
        answers += pMap->WasKeyPressed(pPlayer) + pMap->IsKeyDown(pPlayer);
    // The analog value is turned into a yes or no at 0.5, so each axis adds 0 or 1 like the key
    // queries.
    answers += g_KeyMap_Player_LeftAxis.GetAnalogValue(VIAxis_X, pPlayer) > 0.5f;
    answers += g_KeyMap_Player_LeftAxis.GetAnalogValue(VIAxis_Y, pPlayer) > 0.5f;
    for (KeyMap* pMap : kUIMaps)
        answers += pMap->WasKeyPressed(VIDevice_Any, 0);
    for (KeyMap* pMap : kTestMaps)
        answers += pMap->WasKeyPressed(VIDevice_Joystick, 0);
    for (const char* pName : kScriptNames)
    {
        if (!byName)
            break;
        // The search by name is repeated in each frame rather than cached, as its cost is what the
        // named part measures. A name without a map adds 0.
        KeyMap* pMap = KeyMappings::Instance()->FindKeyMapAction(pName);
        answers += pMap != nullptr && static_cast<PlayerKeyMap*>(pMap)->WasKeyPressed(pPlayer);
    }
    return answers;
}

// The peer: per action and device index the bound input, and the inputs' states as plain arrays.
struct DirectBinding
{
    // The device is a bit mask tested with &, so a query for several devices can match one
    // binding. When mapped is 0 the other two fields are 0 and carry no meaning.
    int mapped;
    int device;
    int input;
};
struct DirectTable
{
    std::vector<DirectBinding>           bindings;   // action * 4 + index
    std::vector<std::string>                  names;  // lower case, stable for the views below
    std::unordered_map<std::string_view, int> byName; // lower-case name -> action
    // The first subscript is the device index, 0 to 3, and the second the input's enum value, so a
    // query needs no search. main sets the states once and no benchmark changes them.
    bool  pressed[4][VIKeyboard_EndID + 1] = {};
    bool  down[4][VIKeyboard_EndID + 1] = {};
    float axes[4][VIKeyboard_EndID + 1][2] = {};
};

// Constructed on first use, which in main comes after the host heap scope has been opened.
DirectTable& Table()
{
    static DirectTable s_Table;
    return s_Table;
}

// The same bindings, read back from the key maps.
void BuildTable()
{
    // Has to run after the binding lines have been applied, since it copies what each map holds at
    // this moment; a later BindInput would not reach the table.
    DirectTable&  table = Table();
    KeyMappings* pMappings = KeyMappings::Instance();
    // Reserving the full count keeps push_back from reallocating. A move of the strings would
    // leave the views in byName pointing at old storage, above all for short names kept inside the
    // string object.
    table.names.reserve((size_t)pMappings->GetNumKeyMaps());
    for (int action = 0; action < pMappings->GetNumKeyMaps(); ++action)
    {
        KeyMap*     pMap = pMappings->GetKeyMap(action);
        std::string lower(pMap->GetEventName());
        for (char& c : lower)
            c = (char)tolower((unsigned char)c);
        table.names.push_back(lower);
        // The key views the string stored in names, not the local copy, which ends with this pass.
        // If two names were equal in lower case, the later action would replace the earlier one.
        table.byName[table.names.back()] = action;
        // Unmapped indices are pushed too, so each action takes the same number of entries. Bound
        // multiplies by 4, so NumDevicesSupported has to be 4 for its offsets to hold.
        for (int index = 0; index < KeyMap::NumDevicesSupported; ++index)
        {
            const KeyMap::DeviceData* pData = pMap->GetDeviceData(index);
            table.bindings.push_back({pData->m_IsMapped, pData->m_IsMapped ? (int)pData->m_Device : 0,
                                      pData->m_IsMapped ? (int)pData->m_Input : 0});
        }
    }
}

// Turns a map's address into its position in KeyMappings, the same number BuildTable uses as the
// action. The lookup is filled on the first call, so the maps must be registered by then, and pMap
// must be one of them.
int ActionOf(KeyMap* pMap)
{
    static std::unordered_map<const KeyMap*, int> s_Actions;
    if (s_Actions.empty())
        for (int action = 0; action < KeyMappings::Instance()->GetNumKeyMaps(); ++action)
            s_Actions[KeyMappings::Instance()->GetKeyMap(action)] = action;
    return s_Actions[pMap];
}

struct DirectActions
{
    // The array lengths are those of kPlayerMaps, kUIMaps and kTestMaps; DirectFrame walks them in
    // full, so main has to fill each element first.
    int player[8];
    int leftAxis;
    int ui[12];
    int test[10];
};

DirectActions& Actions()
{
    static DirectActions s_Actions;
    return s_Actions;
}

// Finds a binding by arithmetic alone: action 3 with index 2 reads entry 3 * 4 + 2 = 14. Returns
// null when that entry is unmapped or its device shares no bit with the one asked for. The index
// must lie in 0 to 3.
inline const DirectBinding* Bound(int action, int device, int index)
{
    const DirectBinding& binding = Table().bindings[(size_t)action * 4 + (size_t)index];
    return binding.mapped && (binding.device & device) ? &binding : nullptr;
}

inline int Pressed(int action, int device, int index)
{
    const DirectBinding* pBinding = Bound(action, device, index);
    // The null test comes first, so an unbound action answers 0 without touching the state arrays.
    return pBinding != nullptr && Table().pressed[index][pBinding->input];
}

inline int Down(int action, int device, int index)
{
    const DirectBinding* pBinding = Bound(action, device, index);
    return pBinding != nullptr && Table().down[index][pBinding->input];
}

// Asks the same questions as KeyMapFrame in the same order and number, so the times and the sums
// of the two can be set side by side. A change to one has to be made in the other.
int DirectFrame(bool byName = true)
{
    DirectActions& actions = Actions();
    int            index = HumanPlayer()->GetJoystickIndex();
    int            answers = 0;
    for (int action : actions.player)
        answers += Pressed(action, VIDevice_Joystick, index) + Down(action, VIDevice_Joystick, index);
    for (int axis = 0; axis < 2; ++axis)
    {
        // Looked up again for each axis, as KeyMapFrame also makes a separate call for each.
        const DirectBinding* pBinding = Bound(actions.leftAxis, VIDevice_Joystick, index);
        answers += pBinding != nullptr && Table().axes[index][pBinding->input][axis] > 0.5f;
    }
    for (int action : actions.ui)
        answers += Pressed(action, VIDevice_Any, 0);
    for (int action : actions.test)
        answers += Pressed(action, VIDevice_Joystick, 0);
    for (const char* pName : kScriptNames)
    {
        if (!byName)
            break;
        // A stack buffer lets the name be lowered without an allocation. At most 63 characters are
        // kept; the longest name asked for, "TestButton_Nunchuk_C_Button", has 27.
        char lower[64];
        size_t n = 0;
        for (; pName[n] != '\0' && n < sizeof(lower) - 1; ++n)
            lower[n] = (char)tolower((unsigned char)pName[n]);
        lower[n] = '\0';
        // BuildTable lowered its keys with the same tolower, so "player_block" and "Player_Block"
        // reach the same action.
        auto found = Table().byName.find(std::string_view(lower, n));
        answers += found != Table().byName.end() && Pressed(found->second, VIDevice_Joystick, index);
    }
    return answers;
}

void BM_Frame_KeyMaps(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(KeyMapFrame());
    // One iteration is 16 player queries, 2 axes, 12 interface presses, 10 test buttons and 10
    // names, 50 in all, so the rate counts queries and not frames.
    state.SetItemsProcessed(state.iterations() * 50);
}
BENCHMARK(BM_Frame_KeyMaps);

void BM_Frame_DirectTable(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(DirectFrame());
    state.SetItemsProcessed(state.iterations() * 50);
}
BENCHMARK(BM_Frame_DirectTable);

// The 40 queries through the globals alone, without the scripts' lookups by name.
void BM_Globals_KeyMaps(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(KeyMapFrame(false));
    // Without the 10 names, 40 queries remain per iteration.
    state.SetItemsProcessed(state.iterations() * 40);
}
BENCHMARK(BM_Globals_KeyMaps);

void BM_Globals_DirectTable(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(DirectFrame(false));
    state.SetItemsProcessed(state.iterations() * 40);
}
BENCHMARK(BM_Globals_DirectTable);

} // namespace

// The order matters: memory manager, input manager, bindings, player, two ticks, and then the
// peer's table, read back from the finished maps. No tick follows, so the benchmarks query one
// frozen frame and the cost of Tick stays out of the times.
int main(int argc, char** argv)
{
    SetAssertCaptureHook(SkipRepeats);
    MemoryManager::Instance()->Initialize();
    {
        AllocationScope engineScope("Engine");
        Core::CreateInputManager();
        for (const char* pLine : kBindingLines)
        {
            char line[64];
            // BindInput is given a copy in a writable buffer instead of the string literal itself;
            // the lines above all fit in its 63 characters.
            snprintf(line, sizeof(line), "%s", pLine);
            KeyMappings::Instance()->BindInput(line, 1);
        }
        HumanPlayer();
        // The remote connects on the first tick; on the second its A button goes down.
        Core::GetInputManager()->Tick(1.0f / 30.0f);
        KPADStatus sample;
        // Clears the fields not set below, so the stick rests at zero and no other button is down.
        memset(&sample, 0, sizeof(sample));
        // Set in both, the button is newly pressed as well as held, so press and down queries both
        // have something to find.
        sample.hold = sample.trig = KPAD_BUTTON_A;
        sample.acc = {0.0f, -1.0f, 0.0f};
        sample.acc_value = 1.0f;
        // Queued between the two ticks, so that the second one is there to read it.
        KPADHostQueueRead(WPAD_CHAN0, &sample, 1);
        Core::GetInputManager()->Tick(1.0f / 30.0f);
    }
    // The peer's own data lives in the C library's heap, as a desktop program's would.
    AllocationScope hostScope(MemoryManager::Instance()->GetHostHeap());
    BuildTable();
    // Mirrors the queued press in the peer's arrays by hand: row 0 for the first remote, in both
    // pressed and down.
    Table().pressed[0][VIJoystick_Button1] = true;
    Table().down[0][VIJoystick_Button1] = true;
    DirectActions& actions = Actions();
    for (int i = 0; i < 8; ++i)
        actions.player[i] = ActionOf(kPlayerMaps[i]);
    actions.leftAxis = ActionOf(&g_KeyMap_Player_LeftAxis);
    for (int i = 0; i < 12; ++i)
        actions.ui[i] = ActionOf(kUIMaps[i]);
    for (int i = 0; i < 10; ++i)
        actions.test[i] = ActionOf(kTestMaps[i]);

    // Printed before any timing as a check that both sides answer alike; it compares sums, not
    // single answers. These calls also run each path once before it is measured.
    printf("answers per frame: key maps %d, direct table %d\n", KeyMapFrame(), DirectFrame());
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // These strings have to match the names of the registered functions, as the medians are looked
    // up by them.
    const char* const kPairs[][2] = {{"BM_Frame_KeyMaps", "BM_Frame_DirectTable"},
                                     {"BM_Globals_KeyMaps", "BM_Globals_DirectTable"}};
    for (const auto& pair : kPairs)
    {
        double engine = reporter.MedianRealTime(pair[0]);
        double peer = reporter.MedianRealTime(pair[1]);
        if (engine > 0 && peer > 0)
            printf("ratio %s / %s = %.3f in time (no goal fixed)\n", pair[0], pair[1], engine / peer);
    }
    return 0;
}
