/*
 * Carries the HOME menu through its life around the console's menu library. AllocateResources
 * loads the files and blocks and CreateLibrary hands them over; each opening then starts with
 * Initialize, which quiets the game's sounds, movies and pointer modes, and ends with
 * Uninitialize, which puts them back. Between the two, Tick reads the remotes into m_InputData,
 * lets HBMCalc judge them, and either draws or returns 0 to close. The blocks outlast an opening
 * and are given back by FreeResources.
 */
#include "Engine/Framework/WiiHBM.h"

#include "Engine/Audio/BinkUtil.h"
#include "Engine/Audio/SoundManager.h"
#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Core/Profiler.h"
#include "Engine/Core/StringUtil.h"
#include "Engine/IO/WiiFileInputStream.h"
#include "Engine/Input/InputManager.h"
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Render/Renderer.h"
#include "Engine/Render/WiiVertexManager.h"
#include "Host/WiiSDK/OS.h"
#include "Host/WiiSDK/OSHost.h"
#include "Host/WiiSDK/SC.h"
#include "Host/WiiSDK/VI.h"
#include "Host/WiiSDK/WPAD.h"

#include <string.h>

namespace
{
const unsigned long kSoundBufSize = 0x24700;
const unsigned long kWorkMemSize = 0x80000;
const float kWideAdjustX = 1.3684211f;

struct LayoutEntry
{
    const char* pFileName;
    int         region;
};

// Indexed by the console language, so its order and its count of ten must agree with the range
// test in GetLayoutFileName. The region is not always the index: language 8 takes the first
// archive with region 0.
const LayoutEntry kLayouts[10] = {
    {"hbm/homeBtn.arc", 0},     {"hbm/homeBtn_ENG.arc", 1}, {"hbm/homeBtn_GER.arc", 2}, {"hbm/homeBtn_FRA.arc", 3},
    {"hbm/homeBtn_SPA.arc", 4}, {"hbm/homeBtn_ITA.arc", 5}, {"hbm/homeBtn_NED.arc", 6}, {"hbm/homeBtn_CHN.arc", 7},
    {"hbm/homeBtn.arc", 0},     {"hbm/homeBtn_KOR.arc", 9}};

// The probe results with which a remote counts as present for the menu.
int IsRemotePresent(long result)
{
    // Other codes, such as -1, count as absent, and ReadControllerData then gives the library a
    // null kpad for that channel.
    return result == 0 || result == -2 || result == -3 || result == -4 || result == -7;
}
} // namespace

void* LoadFile(const char* pFileName, unsigned long* pFileLength)
{
    // Cleared first, so that every failure below leaves 0 and a caller reusing one variable for
    // several files does not keep the size of the file before.
    if (pFileLength != nullptr)
        *pFileLength = 0;
    FileInputStream stream;
    if (pFileName == nullptr || !stream.Open(pFileName))
    {
        StatusPrintf(SU_Engine, SI_Error, "LoadFile: cannot open %s\n", pFileName != nullptr ? pFileName : "(null)");
        return nullptr;
    }
    int length = stream.GetLength();
    if (length <= 0)
    {
        StatusPrintf(SU_Engine, SI_Error, "LoadFile: %s is empty\n", pFileName);
        stream.Close();
        return nullptr;
    }
    // The padded size is also the length reported: 100 bytes give (100 + 31) & ~31 = 128 with the
    // last 28 cleared, while 64 bytes stay 64 and the memset clears nothing.
    unsigned long size = ((unsigned long)length + 31) & ~31ul;
    char* pBlock = static_cast<char*>(VXmalloc(size, __FILE__, __LINE__));
    if (pBlock == nullptr)
    {
        stream.Close();
        return nullptr;
    }
    int got = stream.Read(pBlock, length);
    stream.Close();
    if (got != length)
    {
        StatusPrintf(SU_Engine, SI_Error, "LoadFile: read %d of the %d bytes of %s\n", got, length, pFileName);
        // A file read in part is dropped whole. The caller has not seen the pointer, so the block
        // must be freed here.
        VXfree(pBlock);
        return nullptr;
    }
    memset(pBlock + length, 0, size - (unsigned long)length);
    if (pFileLength != nullptr)
        *pFileLength = size;
    return pBlock;
}

// The null pointers set here mean "nothing loaded" to IsAllocated, HasLayout and FreeResources.
// The zeroed last positions place a remote that has not pointed yet at (0, 0).
WiiHBM::WiiHBM()
    : m_IsActive(0), m_InputWasSuspended(0), m_IsInitialized(0), m_pSoundBuf(nullptr), m_pSoundData(nullptr),
      m_SoundDataSize(0), m_HBMDataInfo(), m_MemAllocator(), m_MemAllocatorFuncs(), m_InputData(), m_LastPositions()
{
}

const char* WiiHBM::GetLayoutFileName(int language, int* pRegion)
{
    // A language outside 0 to 9 takes entry 0 instead of reading past the table.
    const LayoutEntry& entry = (language >= 0 && language < 10) ? kLayouts[language] : kLayouts[0];
    if (pRegion != nullptr)
        *pRegion = entry.region;
    return entry.pFileName;
}

// A file that fails to load leaves null and 0 in its two fields, and the result is still 1. A
// missing layout therefore shows in HasLayout, not in the return value.
int WiiHBM::InitializeHBMDataInfo(HBMDataInfo& hbmInfo)
{
    m_MemAllocatorFuncs.pfAlloc = AllocMemory;
    m_MemAllocatorFuncs.pfFree = FreeMemory;
    m_MemAllocator.pFunc = &m_MemAllocatorFuncs;

    int region = 0;
    // A name such as hbm/homeBtn_ENG.arc takes 19 characters and its terminator, so 32 bytes hold
    // any entry of the table.
    char layoutName[32];
    VXCopy(layoutName, GetLayoutFileName(SCGetLanguage(), &region), sizeof(layoutName));

    unsigned long size = 0;
    hbmInfo.layoutBuf = LoadFile(layoutName, &size);
    hbmInfo.layoutBufSize = (uint32_t)size;
    hbmInfo.spkSeBuf = LoadFile("hbm/SpeakerSE.arc", &size);
    hbmInfo.spkSeBufSize = (uint32_t)size;
    hbmInfo.msgBuf = LoadFile("hbm/home.csv", &size);
    hbmInfo.msgBufSize = (uint32_t)size;
    hbmInfo.configBuf = LoadFile("hbm/config.txt", &size);
    hbmInfo.configBufSize = (uint32_t)size;
    hbmInfo.mem = VXmalloc(kWorkMemSize, __FILE__, __LINE__);
    hbmInfo.sound_callback = nullptr;
    hbmInfo.backFlag = 1;
    hbmInfo.region = region;
    hbmInfo.cursor = 0;
    hbmInfo.messageFlag = 0;
    // The size follows the block, so a failed allocation is not announced as 512 KB of work
    // memory.
    hbmInfo.memSize = hbmInfo.mem != nullptr ? kWorkMemSize : 0;
    hbmInfo.frameDelta = VIGetTvFormat() == 0 ? 1.0f : 1.2f;
    hbmInfo.adjust.x = SCGetAspectRatio() == 0 ? 1.0f : kWideAdjustX;
    hbmInfo.adjust.y = 1.0f;
    hbmInfo.pAllocator = nullptr;
    return 1;
}

void WiiHBM::AllocateResources()
{
    AllocationScope scope("HBM", "WiiHBM");
    ProfilerAllocTracker_Scope tracker("WiiHomeButtonMenu");
    // Loaded again only after a start-up that found no disc: its blocks make way for the new ones.
    for (void* pBlock : {m_HBMDataInfo.layoutBuf, m_HBMDataInfo.spkSeBuf, m_HBMDataInfo.msgBuf, m_HBMDataInfo.configBuf,
                         m_HBMDataInfo.mem, (void*)m_pSoundBuf, (void*)m_pSoundData})
        VXfree(pBlock);
    InitializeHBMDataInfo(m_HBMDataInfo);
    // This pointer doubles as the flag behind IsAllocated: if the allocation fails, the menu
    // counts as not allocated even with its files loaded.
    m_pSoundBuf = static_cast<char*>(VXmalloc(kSoundBufSize, __FILE__, __LINE__));
    m_pSoundData = static_cast<char*>(LoadFile("hbm/HomeButtonSe.arc", &m_SoundDataSize));
    // Must come last, since it passes on the pointers and sizes that the lines above fill in.
    CreateLibrary();
}

void WiiHBM::FreeResources()
{
    // One of these blocks is enough to go on, so a load that got its layout but no sound buffer is
    // still given back. After a release all three are null, and a second call returns without
    // touching the library.
    if (!IsAllocated() && m_HBMDataInfo.mem == nullptr && m_HBMDataInfo.layoutBuf == nullptr)
        return;
    {
        // The library holds one menu per process, and it may be made from these blocks.
        AllocationScope hostScope(MemoryManager::Instance()->GetHostHeap());
        HBMDeleteSound();
        HBMDelete();
    }
    for (void* pBlock : {m_HBMDataInfo.layoutBuf, m_HBMDataInfo.spkSeBuf, m_HBMDataInfo.msgBuf, m_HBMDataInfo.configBuf,
                         m_HBMDataInfo.mem, (void*)m_pSoundBuf, (void*)m_pSoundData})
        VXfree(pBlock);
    // The freed pointers must not stay behind: AllocateResources frees whatever it finds in these
    // fields before it loads.
    m_HBMDataInfo = HBMDataInfo();
    m_pSoundBuf = nullptr;
    m_pSoundData = nullptr;
    m_SoundDataSize = 0;
}

void WiiHBM::CreateLibrary()
{
    // The library works in the blocks it is given; the host's sound library, which opens the menu's
    // output in these calls, keeps its own memory out of the menu's heap.
    AllocationScope hostScope(MemoryManager::Instance()->GetHostHeap());
    HBMCreate(&m_HBMDataInfo);
    // Without a sound buffer the size given is 0, so the library is not told of memory that is not
    // there.
    HBMCreateSound(m_pSoundData, m_pSoundBuf, m_pSoundBuf != nullptr ? kSoundBufSize : 0, (uint32_t)m_SoundDataSize);
}

int WiiHBM::Initialize()
{
    AllocationScope scope("HBM", "WiiHBM");
    ProfilerAllocTracker_Scope tracker("WiiHomeButtonMenu");
    InputManager* pInput = Core::GetInputManager();
    // Read before the suspension is lifted on the next lines; afterwards the game's own setting
    // would be lost and Uninitialize could not restore it.
    m_InputWasSuspended = pInput != nullptr ? pInput->IsInputSuspended() : 0;
    if (pInput != nullptr)
        pInput->SuspendAllPointerModes(0);
    // Each remote starts from a centred pointer with pointing switched on. The motor is stopped
    // because the game's frames, which could have ended a rumble, stand still under the menu.
    for (int channel = 0; channel < 4; ++channel)
    {
        HBMKPadData& pad = m_InputData.m_HBMControllerData.wiiCon[channel];
        pad.pos.x = 0.0f;
        pad.pos.y = 0.0f;
        pad.use_devtype = 0;
        KPADEnableDPD(channel);
        WPADControlMotor(channel, 0);
    }
    BinkUtil::PauseAll(1);
    if (Core::GetSoundManager() != nullptr)
        Core::GetSoundManager()->PauseAllSounds(1, 0.0f, 0);
    HBMInit();
    HBMSetAdjustFlag(1);
    // The refusal of the files was printed at start; here the press is seen to go by.
    if (!HBMHostIsCreated())
        StatusPrintf(SU_Engine, SI_Info, "WiiHBM: the HOME menu could not be made from its files: it closes at once\n");
    // Tells CanHBMActivate that this opening is set up, so its later calls do not run Initialize
    // again.
    m_IsInitialized = 1;
    m_IsActive = 1;
    return 1;
}

// Returns 1 while the menu stays open and 0 once it is to close; the clean-up is left to
// WiiHBMManager::TickHBM. The time passed in is not used.
int WiiHBM::Tick(float)
{
    AllocationScope scope("HBM", "WiiHBM");
    ProfilerAllocTracker_Scope tracker("WiiHomeButtonMenu");
    // Comes before the test below, so that a request to leave raised by a callback closes the menu
    // in this same frame.
    if (Core::GetInputManager() != nullptr)
        Core::GetInputManager()->ProcessCallbacks();
    // The power button pressed under the menu: the program is leaving, the menu closes.
    if (OSHostIsReturnToMenuRequested())
        return 0;
    HBMUpdateSound();
    ReadControllerData();
    HBMSelectBtnNum selected = HBMCalc(&m_InputData.m_HBMControllerData);
    // Values up to HBM_SELECT_NULL mean nothing is chosen yet. A choice that is neither of the two
    // buttons falls through to the last return, which closes the menu and lets the game go on.
    if (selected <= HBM_SELECT_NULL)
    {
        Render();
        return 1;
    }
    if (selected == HBM_SELECT_BTN1 || selected == HBM_SELECT_BTN2)
    {
        // Blanking takes effect at the retrace after VIFlush, so the wait makes sure the screen is
        // dark before the program leaves or restarts.
        VISetBlack(1);
        VIFlush();
        VIWaitForRetrace();
        if (selected == HBM_SELECT_BTN1)
            OSReturnToMenu();
        else
            OSRestart(Core::GetInputManager() != nullptr ? (uint32_t)Core::GetInputManager()->IsSoftResetEnabled() : 0u);
        // The host lets a test watch the program leave; the menu is then simply closed.
        return 0;
    }
    return 0;
}

void WiiHBM::ReadControllerData()
{
    for (int channel = 0; channel < 4; ++channel)
    {
        ControllerData::Channel& data = m_InputData.m_Channels[channel];
        HBMKPadData& pad = m_InputData.m_HBMControllerData.wiiCon[channel];
        data.m_PadResult = WPADProbe(channel, &data.m_PadType);
        // The 16 is the length of m_KPadStatus and must change with it. KPADRead puts the newest
        // sample first, and slot 0 is the one used below.
        data.m_KPadReadResult = KPADRead(channel, data.m_KPadStatus, 16);
        KPADStatus& first = data.m_KPadStatus[0];
        if (IsRemotePresent(data.m_PadResult))
        {
            // The library gets a pointer into m_InputData, not a copy, so the position put back at
            // the end of this loop still reaches HBMCalc.
            pad.kpad = &first;
            if (first.dpd_valid_fg > 0)
            {
                pad.pos.x = first.pos.x;
                pad.pos.y = first.pos.y;
            }
        }
        else
        {
            pad.kpad = nullptr;
        }
        // Holds the pointer where it was last seen. After a valid sample at (0.2, -0.1), a sample
        // with dpd_valid_fg 0 has its position replaced by (0.2, -0.1), so the cursor does not
        // jump when the remote points away.
        if (first.dpd_valid_fg > 0)
            m_LastPositions[channel] = first.pos;
        else
            first.pos = m_LastPositions[channel];
    }
}

void WiiHBM::Render()
{
    Renderer* pRenderer = Core::GetRenderer();
    if (pRenderer == nullptr)
        return;
    // The host's graphics library compiles its shaders on this thread: its memory is not the menu's.
    AllocationScope hostScope(MemoryManager::Instance()->GetHostHeap());
    pRenderer->HBMBeginScene();
    HBMDraw();
    pRenderer->HBMEndScene();
}

// Undoes Initialize but keeps the files and blocks, so the next press opens the menu without
// loading.
int WiiHBM::Uninitialize()
{
    if (Core::GetSoundManager() != nullptr)
        Core::GetSoundManager()->PauseAllSounds(0, 0.0f, 0);
    BinkUtil::PauseAll(0);
    if (Core::GetInputManager() != nullptr)
        Core::GetInputManager()->SuspendAllPointerModes(m_InputWasSuspended);
    // The menu draws through GX directly, so the formats the manager remembers may no longer be
    // those in the hardware.
    WiiVertexManager::Instance()->InvalidateVertexFormats();
    m_IsActive = 0;
    m_IsInitialized = 0;
    return 1;
}

void* WiiHBM::AllocMemory(MEMAllocator*, unsigned long size)
{
    // Sets its own scope because the heap current at the call may be another: CreateLibrary and
    // Render both switch to the host's.
    AllocationScope scope("HBM", "WiiHBM");
    ProfilerAllocTracker_Scope tracker("WiiHomeButtonMenu");
    return VXmalloc(size, __FILE__, __LINE__);
}

void WiiHBM::FreeMemory(MEMAllocator*, void* memBlock)
{
    VXfree(memBlock);
}
