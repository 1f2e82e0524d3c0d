/*
 * Collects named counters, timers and allocation trackers and sends them to the editor while
 * profiling is enabled. Each object is created on first use in one process-wide set of tables and
 * stays there, so callers may keep the pointers. BeginFrame resets the per-frame values, the
 * frame's code then changes counters and opens scopes, and EndFrame copies the memory manager's
 * counts and, whenever its countdown runs out, sends a counter, a tracker and a timer message. One
 * lock guards the tables and a second the per-thread tracker stacks; where both are needed, the
 * stack lock is taken first.
 */
#include "Engine/Core/Profiler.h"

#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Core/Lock.h"
#include "Engine/Core/StringPool.h"
#include "Engine/Core/StringUtil.h"
#include "Engine/Core/Thread.h"
#include "Engine/DevTools/NetworkMessage.h"
#include "Engine/Data/Asset.h"
#include "Engine/Data/AssetHandle.h"
#include "Engine/DevTools/RealtimePreview.h"
#include "Engine/Entities/EntityID.h"
#include "Engine/Framework/Engine.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Math/Vector.h"
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Memory/Heap.h"
#include "Engine/Memory/MemoryManager.h"
#include "Host/WiiSDK/PROFILER.h"

#include <ctype.h>
#include <float.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <unordered_map>

// While this is false, timer scopes take no samples and EndFrame sends nothing; counters and
// tracker scopes go on working.
RegistryBool g_Profiler_Enabled("Profiler", "Enabled", false);
RegistryBool g_Profiler_PrintMemoryStats("Profiler", "PrintMemoryStats", false);
// In bytes, 16 MiB by default. Initialize reads it once, so a later change has no effect.
RegistryUInt g_Profiler_WiiProfilerBufferSize("Profiler", "WiiProfilerBufferSize", 0x1000000);

namespace
{
// Names, counters, timers and trackers: created under this lock, never destroyed.
struct ProfilerTables
{
    // Guards the name maps, the lists, the string pool and the counter values held by pointer. It
    // must be recursive: GetAllocTracker holds it while GetChild takes it again.
    Lock                                                   lock;
    StringPool                                             strings;
    std::unordered_map<std::string, ProfilerCounter*>      counterByName;
    std::vector<ProfilerCounter*>                          counters;
    // One cursor for all callers: two enumerations running at once would share the counters out
    // between them.
    unsigned int                                           counterEnum = 0;
    std::unordered_map<std::string, ProfilerTimer*>        timerByName;
    std::vector<ProfilerTimer*>                            timers;
    unsigned int                                           timerEnum = 0;
    std::vector<ProfilerTimer*>                            timerStack;   // main thread only
    // The position gives the id: the tracker at index i has id i + 1, so entries must not be
    // removed or reordered.
    std::vector<ProfilerAllocTracker*>                     trackers;
    unsigned int                                           trackerEnum = 0;
    // Guards the thread slots, their stacks and the making of the two root trackers. Creating a
    // tracker under it takes the table lock as well, so taking this one while holding the table
    // lock could deadlock.
    Lock                                                   scopeLock;
    // threadIds[i] owns stacks[i]. Only the first numThreads entries are in use, and an id of 0
    // among them marks a slot whose thread has ended.
    unsigned int                                           threadIds[ProfilerAllocTracker_Scope::MAX_THREADS];
    std::vector<ProfilerAllocTracker*>                     stacks[ProfilerAllocTracker_Scope::MAX_THREADS];
    int                                                    numThreads = 0;
    ProfilerAllocTracker*                                  pRoot = nullptr;
    ProfilerAllocTracker*                                  pUnknown = nullptr;
    unsigned int                                           frame = 0;

    ProfilerTables() { strings.Init(2048, -1); }
};

ProfilerTables& Tables()
{
    // Built on first use, in the heap current then, and kept to the end of the run.
    static ProfilerTables* s_pTables = nullptr;
    // Threads that arrive together are sorted out by call_once: one builds the tables and the
    // others wait until they are complete.
    static std::once_flag  s_Once;
    std::call_once(s_Once, [] {
        AllocationScope scope("Debug");
        s_pTables = new ProfilerTables;
    });
    return *s_pTables;
}

// Counters keep a float as these bits in their 32-bit atomic; 1.0f becomes 0x3F800000. The bytes
// are copied because reading through a cast pointer would break the aliasing rules.
uint32_t FloatBits(float value)
{
    uint32_t bits;
    memcpy(&bits, &value, 4);
    return bits;
}

float BitsFloat(uint32_t bits)
{
    float value;
    memcpy(&value, &bits, 4);
    return value;
}

// Frames carry the engine's frame number; without an engine (tools, tests) the profiler's own count.
unsigned int ProfilerFrameNumber()
{
    Engine* pEngine = Core::GetEngine();
    return pEngine != nullptr ? pEngine->GetCurrentFrame() : Tables().frame;
}

// One kind of live allocation: where it was asked for, by whom, and how big.
struct ProfilerPackedAllocSig
{
    int      m_AllocTrackerID;
    // Both heap ids are -1 when the signature names no heap.
    char     m_RequestedHeapID;
    char     m_ActualHeapID;
    // An index into the summary's files. Id 0 also takes a missing name and files beyond the
    // table's room.
    int      m_FileID;
    int      m_Line;
    uint32_t m_RequestedSize;
    uint32_t m_ActualSize;

    bool operator==(const ProfilerPackedAllocSig& o) const
    {
        return m_AllocTrackerID == o.m_AllocTrackerID && m_RequestedHeapID == o.m_RequestedHeapID &&
               m_ActualHeapID == o.m_ActualHeapID && m_FileID == o.m_FileID && m_Line == o.m_Line &&
               m_RequestedSize == o.m_RequestedSize && m_ActualSize == o.m_ActualSize;
    }
};

// The heap ids and the actual size are left out of the sum, so kinds that differ only there start
// at the same slot; operator== tells them apart while Count probes on.
uint32_t ProfilerSigHash(const ProfilerPackedAllocSig& sig)
{
    uint32_t t = (uint32_t)sig.m_AllocTrackerID + (uint32_t)sig.m_FileID + (uint32_t)sig.m_Line + sig.m_RequestedSize;
    t += ~(t << 15);
    t ^= t >> 10;
    t += t << 3;
    t ^= t >> 6;
    t += ~(t << 11);
    t ^= t >> 16;
    return t;
}

// FNV-1a over the lower-cased bytes. The folding has to agree with the strcasecmp in FileID, or
// one file spelled in two ways would get two ids.
uint32_t ProfilerFileHash(const char* pName)
{
    uint32_t h = 2166136261u;
    for (; *pName != '\0'; ++pName)
        h = (h ^ (uint32_t)(unsigned char)tolower((unsigned char)*pName)) * 16777619u;
    return h;
}

// The summary of the live allocations, made once at its full size: the walk runs with the memory
// manager locked, where nothing may be allocated.
struct ProfilerAllocSummary
{
    enum : uint32_t
    {
        // Half of kFileSlots, so a probe always meets an empty slot and ends. The slot count must
        // stay a power of two, since FileID wraps with a mask.
        kMaxFiles = 4096,
        kFileSlots = 8192,
    };

    std::vector<ProfilerPackedAllocSig> sigs;
    std::vector<int>                    counts;
    std::vector<int32_t>                sigSlots;   // index into sigs, -1 when empty
    std::vector<uint32_t>               order;      // scratch of KeepLargest, made at full size
    uint32_t                            numSigs = 0;
    std::vector<const char*>            files;      // by file id
    std::vector<int32_t>                fileSlots;
    uint32_t                            numFiles = 0;

    ProfilerAllocSummary()
    {
        uint32_t maxSigs = MemoryManager::AllocSig_GetMaxSigs();
        // Finds the smallest power of two that is at least twice the signature count: 1000
        // signatures give 2048 slots. A mask can then wrap the index, and probing is sure to reach
        // an empty slot.
        uint32_t slots = 1;
        while (slots < 2 * maxSigs)
            slots <<= 1;
        sigs.resize(maxSigs);
        counts.resize(maxSigs);
        sigSlots.assign(slots, -1);
        order.reserve(maxSigs);
        files.resize(kMaxFiles);
        fileSlots.assign(kFileSlots, -1);
    }

    void Clear()
    {
        // Only the slots and the two counts are cleared. Old entries in sigs, counts and files lie
        // beyond the counts and are overwritten before they are read again.
        std::fill(sigSlots.begin(), sigSlots.end(), -1);
        std::fill(fileSlots.begin(), fileSlots.end(), -1);
        numSigs = numFiles = 0;
    }

    // Ids run from 0 in order of first appearance, names compared without regard to case; a file
    // beyond the table's room shares id 0.
    int FileID(const char* pName)
    {
        if (pName == nullptr)
            return 0;
        uint32_t mask = kFileSlots - 1;
        // Linear probing from the hashed slot. Names are not removed between two Clear calls, so
        // an empty slot proves that this one is new.
        for (uint32_t i = ProfilerFileHash(pName) & mask;; i = (i + 1) & mask)
        {
            int32_t id = fileSlots[i];
            if (id < 0)
            {
                if (numFiles >= kMaxFiles)
                    return 0;
                // Keeps the caller's pointer, so the name must stay valid until the message has
                // been built.
                files[numFiles] = pName;
                fileSlots[i] = (int32_t)numFiles;
                return (int)numFiles++;
            }
            // Equal pointers settle the common case of one source file without comparing the text.
            if (files[id] == pName || strcasecmp(files[id], pName) == 0)
                return id;
        }
    }

    // Keeps the `keep` kinds that hold the most bytes, in their order of appearance.
    void KeepLargest(uint32_t keep)
    {
        // With nothing to cut, the arrays stay as they are.
        if (keep >= numSigs)
            return;
        order.resize(numSigs);
        for (uint32_t i = 0; i < numSigs; ++i)
            order[i] = i;
        // Multiplied in 64 bits: 70,000 blocks of 100,000 bytes are 7,000,000,000, more than 32
        // bits hold.
        auto bytes = [this](uint32_t i) { return (uint64_t)(uint32_t)counts[i] * sigs[i].m_ActualSize; };
        // Moves the largest kinds to the front without sorting the rest. Ties go to the earlier
        // index, so equal input gives the same choice. A keep of 0 must skip this, because keep -
        // 1 would wrap to 4294967295.
        if (keep > 0)
            std::nth_element(order.begin(), order.begin() + (keep - 1), order.end(),
                             [&](uint32_t a, uint32_t b) { return bytes(a) != bytes(b) ? bytes(a) > bytes(b) : a < b; });
        // Restores the order of appearance. With byte totals 10, 50, 20, 50 and keep 2, the
        // indices 1 and 3 remain and move to places 0 and 1.
        std::sort(order.begin(), order.begin() + keep);
        // Each kept index is at or past its new place: moving forward never overwrites one still to move.
        for (uint32_t k = 0; k < keep; ++k)
        {
            sigs[k] = sigs[order[k]];
            counts[k] = counts[order[k]];
        }
        // sigSlots still holds the old indices, so Count must not be called again before Clear.
        numSigs = keep;
    }

    // Kinds beyond the array's room are left out.
    void Count(const ProfilerPackedAllocSig& sig)
    {
        uint32_t mask = (uint32_t)sigSlots.size() - 1;
        // Looks for the signature from its hashed slot on; the first empty slot means this kind
        // has not been seen since Clear.
        for (uint32_t i = ProfilerSigHash(sig) & mask;; i = (i + 1) & mask)
        {
            int32_t at = sigSlots[i];
            if (at < 0)
            {
                // A full array drops new kinds only; kinds already stored go on being counted.
                if (numSigs >= sigs.size())
                    return;
                sigs[numSigs] = sig;
                counts[numSigs] = 1;
                sigSlots[i] = (int32_t)numSigs++;
                return;
            }
            if (sigs[at] == sig)
            {
                ++counts[at];
                return;
            }
        }
    }
};

// Indexed by the DataType value, so a new type needs its name at the matching place.
// DataTypeToString takes DataType_Vector as the last one.
const char* const kDataTypeNames[] = {"DataType_Invalid", "DataType_Bool",     "DataType_Float",  "DataType_Int",
                                      "DataType_UInt",    "DataType_Asset",    "DataType_EntityID", "DataType_Matrix",
                                      "DataType_String",  "DataType_Vector"};
}  // namespace

// ---- Profiler

Profiler::Profiler()
    : m_SnapshotCountdown(0.0f), m_Initialized(0)
{
}

Profiler* Profiler::Instance()
{
    static Profiler s_Profiler;
    return &s_Profiler;
}

namespace
{
// Lasts the run: the allocation frame's tables, sized for every signature the manager can hold.
ProfilerAllocSummary& ProfilerAllocSummaryInstance()
{
    // The test and the creation take no lock. Initialize makes the first call, so the frames built
    // later only read the pointer.
    static ProfilerAllocSummary* s_pSummary = nullptr;
    if (s_pSummary == nullptr)
    {
        AllocationScope scope("Debug");
        s_pSummary = new ProfilerAllocSummary;
    }
    return *s_pSummary;
}
} // namespace

void Profiler::Initialize()
{
    AllocationScope scope("Debug", "Profiler");
    // A second call changes nothing, so the platform profiler's buffer is allocated once.
    if (m_Initialized)
        return;
    Tables();
    m_SnapshotCountdown = 0.0f;
    ProfilerAllocTracker::Initialize();
    ProfilerTimer::Initialize();
    // The memory manager's own counters are bumped from every thread: made before any of them runs.
    ProfilerCounter::GetCounter("MemoryManager\\MallocCount");
    ProfilerCounter::GetCounter("MemoryManager\\ReallocCount");
    ProfilerCounter::GetCounter("MemoryManager\\FreeCount");
    unsigned int bufferSize = g_Profiler_WiiProfilerBufferSize;
    // No pointer to this buffer is kept here, so nothing in the profiler frees it.
    WIIPROFILER_Init(VXmalloc(bufferSize, __FILE__, __LINE__), bufferSize, 0);
    // Made with the rest, at start-up: made at the first allocation frame it would sit, some 8 MB,
    // in the middle of whatever "Debug" then holds.
    ProfilerAllocSummaryInstance();
    m_Initialized = 1;
}

bool Profiler::IsEnabled() const
{
    return g_Profiler_Enabled;
}

// Works from the next scope or EndFrame on. A timer scope that is already open still records its
// sample, because it goes by its own pointer.
void Profiler::Enable(bool enable)
{
    g_Profiler_Enabled = enable;
}

void Profiler::BeginFrame()
{
    // Counts on while profiling is disabled too, but it is reported only when there is no engine
    // to ask for a frame number.
    ++Tables().frame;
    // Starts the measurement that EndFrame reads to run down the snapshot countdown.
    m_FrameTimer.StartSample();
    // The resets belong at the start of the frame: the snapshot taken in EndFrame then still sees
    // everything this frame has collected.
    ResetCounters();
    ResetAllocTrackers();
    ResetTimers();
    WIIPROFILER_MarkFrameBegin();
}

void Profiler::EndFrame()
{
    // Comes before the enabled test, so the statistics can be printed with profiling off. Clearing
    // the flag makes one request print once.
    if (g_Profiler_PrintMemoryStats)
    {
        g_Profiler_PrintMemoryStats = false;
        PrintMemoryStats();
    }
    if (!IsEnabled())
    {
        // With the countdown at zero, the first frame after profiling is enabled sends a snapshot
        // at once.
        m_SnapshotCountdown = 0.0f;
        return;
    }
    MemoryManager* pMemory = MemoryManager::Instance();
    // The three counts are copied before Counter_Reset wipes them, and before UpdateCounters
    // below, so that a snapshot carries this frame's numbers.
    ProfilerCounter::GetCounter("MemoryManager\\MallocCount")->SetValue(pMemory->Counter_GetMallocCount());
    ProfilerCounter::GetCounter("MemoryManager\\ReallocCount")->SetValue(pMemory->Counter_GetReallocCount());
    ProfilerCounter::GetCounter("MemoryManager\\FreeCount")->SetValue(pMemory->Counter_GetFreeCount());
    pMemory->Counter_Reset();

    // Runs down by measured frame time. After a reset to 5.0, frames that each measure 0.5 bring
    // the next snapshot on the tenth frame.
    m_SnapshotCountdown -= m_FrameTimer.TestSample();
    if (m_SnapshotCountdown <= 0.0f)
    {
        UpdateCounters();
        UpdateAllocTrackers();
        UpdateTimers();
        m_SnapshotCountdown = 5.0f;
    }
}

void Profiler::PrintMemoryStats()
{
    StatusPrintf(SU_Engine, SI_Info, "\n----------------------------\n");
    StatusPrintf(SU_Engine, SI_Info, "Profiler:  Memory Stats\n\n");
    MemoryManager* pMemory = MemoryManager::Instance();
    for (unsigned int i = 0; i < pMemory->GetNumHeaps(); ++i)
    {
        Heap*       pHeap = pMemory->GetHeap((int)i);
        Heap::Stats stats;
        // Cleared first, so a field that a heap does not fill in prints as 0.
        memset(&stats, 0, sizeof(stats));
        pHeap->GetStats(&stats);
        StatusPrintf(SU_Engine, SI_Info, "Heap '%s'\n", pHeap->GetName());
        StatusPrintf(SU_Engine, SI_Info, "   Size Used:\t\t\t%10d\n", (int)stats.m_SizeUsed);
        StatusPrintf(SU_Engine, SI_Info, "   Size Free:\t\t\t%10d\n", (int)stats.m_SizeFree);
        StatusPrintf(SU_Engine, SI_Info, "   Blocks Used:\t\t\t%10d\n", (int)stats.m_NumUsedBlocks);
        StatusPrintf(SU_Engine, SI_Info, "   Blocks Free:\t\t\t%10d\n", (int)stats.m_NumFreeBlocks);
        StatusPrintf(SU_Engine, SI_Info, "   Largest FreeBlock:\t\t%10d\n", (int)stats.m_SizeLargestFreeBlock);
        // Limited by the array's size as well as by the reported count, so a larger count cannot
        // read past the end of the array.
        for (int b = 0; b < stats.m_BlockAllocators_Count && b < (int)Heap::MAX_BLOCKALLOCATORS; ++b)
        {
            const Heap::BlockAllocatorStats& block = stats.m_BlockAllocators[b];
            StatusPrintf(SU_Engine, SI_Info, "   %3d Block Allocator:\n", (int)block.m_BlockSize);
            StatusPrintf(SU_Engine, SI_Info, "      Blocks Total:\t\t%10d\n", (int)block.m_BlockCount);
            StatusPrintf(SU_Engine, SI_Info, "      Blocks Used:\t\t%10d\n", (int)block.m_BlockAllocCount);
            StatusPrintf(SU_Engine, SI_Info, "      Blocks Overflowed:\t%10d\n", (int)block.m_BlockOverflowCount);
        }
    }
    StatusPrintf(SU_Engine, SI_Info, "----------------------------\n\n");
}

void Profiler::ResetCounters()
{
    ProfilerTables& t = Tables();
    // ResetValue takes this lock again for each counter; holding it around the loop keeps the list
    // from growing underneath.
    ScopeLock       lock(t.lock);
    for (ProfilerCounter* pCounter : t.counters)
        if (pCounter->GetFrameReset())
            pCounter->ResetValue();
}

void Profiler::ResetTimers()
{
    ProfilerTables& t = Tables();
    ScopeLock       lock(t.lock);
    // Every timer is cleared, open or not, so a timer message covers the samples since the last
    // BeginFrame.
    for (ProfilerTimer* pTimer : t.timers)
        pTimer->Reset();
}

void Profiler::BuildCounterFrame(NetworkMessage* pMessage)
{
    ProfilerTables& t = Tables();
    // Held until the message is complete: the number of counters then matches the entries that
    // follow, and no string is given back to the pool while it is being written.
    ScopeLock       lock(t.lock);
    pMessage->Clear();
    pMessage->SetName("Profiler_CounterFrame");
    pMessage->Add(ProfilerFrameNumber());
    pMessage->Add((int)t.counters.size());
    for (ProfilerCounter* pCounter : t.counters)
    {
        pMessage->AddString(pCounter->GetName());
        // The type precedes the value because the reader can tell only from it what follows. It
        // cannot change before the value is written, as SetDataType stores it under the lock held
        // here.
        int type = pCounter->GetDataType();
        pMessage->Add(type);
        switch (type)
        {
        case ProfilerCounter::DataType_Int:
        {
            int value = 0;
            pCounter->GetValue(&value);
            pMessage->Add(value);
            break;
        }
        case ProfilerCounter::DataType_UInt:
        {
            unsigned int value = 0;
            pCounter->GetValue(&value);
            pMessage->Add(value);
            break;
        }
        case ProfilerCounter::DataType_Float:
        {
            float value = 0.0f;
            pCounter->GetValue(&value);
            pMessage->Add(value);
            break;
        }
        case ProfilerCounter::DataType_String:
        {
            const char* pValue = nullptr;
            pCounter->GetValue(&pValue);
            pMessage->AddString(pValue != nullptr ? pValue : "");
            break;
        }
        case ProfilerCounter::DataType_Bool:
        {
            bool value = false;
            pCounter->GetValue(&value);
            // Sent as one byte, 0 or 1, whatever size bool has.
            pMessage->Add((char)(value ? 1 : 0));
            break;
        }
        case ProfilerCounter::DataType_Asset:
        {
            AssetHandle* pAsset = nullptr;
            pCounter->GetValue(&pAsset);
            // An asset travels as text, its name and type name joined by a dot.
            char text[73] = "";
            if (pAsset != nullptr)
                VXFormat(text, sizeof(text), "%s.%s", pAsset->GetName(), AssetTypeName(pAsset->GetType()).Get());
            pMessage->AddString(text);
            break;
        }
        case ProfilerCounter::DataType_EntityID:
        {
            EntityID id;
            pCounter->GetValue(&id);
            pMessage->Add(id);
            break;
        }
        case ProfilerCounter::DataType_Matrix:
        {
            Matrix matrix;
            pCounter->GetValue(&matrix);
            pMessage->Add(&matrix.matrix[0][0], 12);
            break;
        }
        case ProfilerCounter::DataType_Vector:
        {
            Vector vector;
            pCounter->GetValue(&vector);
            const float values[4] = {vector.GetX(), vector.GetY(), vector.GetZ(), vector.GetW()};
            pMessage->Add(values, 4);
            break;
        }
        default:
            break;   // Invalid: no value
        }
    }
}

void Profiler::BuildTimerFrame(NetworkMessage* pMessage)
{
    ProfilerTables& t = Tables();
    // Keeps the timer count and the entries after it in agreement while other code may create
    // timers.
    ScopeLock       lock(t.lock);
    pMessage->Clear();
    pMessage->SetName("Profiler_TimerFrame");
    pMessage->Add(ProfilerFrameNumber());
    pMessage->Add((int)t.timers.size());
    for (ProfilerTimer* pTimer : t.timers)
    {
        pMessage->AddString(pTimer->GetName());
        pMessage->Add(pTimer->GetSampleCount());
        pMessage->Add(pTimer->GetTotalSampleTime());
        pMessage->Add(pTimer->GetMinSampleTime());
        pMessage->Add(pTimer->GetMaxSampleTime());
    }
}

// Writes the trackers, the heaps, the file names and then the live allocations. The allocation
// entries refer to the first three by id, so a reader can resolve them in one pass. A change to
// the order or the width of a field changes the format.
void Profiler::BuildAllocTrackerFrame(NetworkMessage* pMessage)
{
    ProfilerTables& t = Tables();
    pMessage->Clear();
    pMessage->SetName("Profiler_AllocTrackerFrame");
    pMessage->Add(ProfilerFrameNumber());
    // Allocations outside every scope count under "Unknown": the frame lists it even before any scope.
    {
        AllocationScope scope("Debug");
        // Called before the table lock is taken, because it takes the stack lock, which has to
        // come first.
        ProfilerAllocTracker_Scope::GetUnknown();
    }
    {
        // Held for the tracker list only; the walk over the signatures below runs without it.
        ScopeLock lock(t.lock);
        pMessage->Add((int)t.trackers.size());
        for (ProfilerAllocTracker* pTracker : t.trackers)
        {
            pMessage->Add(pTracker->GetID());
            pMessage->Add(pTracker->GetParentID());
            pMessage->AddString(pTracker->GetName());
        }
    }
    MemoryManager* pMemory = MemoryManager::Instance();
    pMessage->Add((int)pMemory->GetNumHeaps());
    for (unsigned int i = 0; i < pMemory->GetNumHeaps(); ++i)
    {
        Heap*       pHeap = pMemory->GetHeap((int)i);
        Heap::Stats stats;
        memset(&stats, 0, sizeof(stats));
        pHeap->GetStats(&stats);
        pMessage->Add(pHeap->GetHeapID());
        pMessage->AddString(pHeap->GetName());
        pMessage->Add(pHeap->GetSize());
        pMessage->Add(pHeap->GetSizeHeader());
        pMessage->Add(stats.m_SizeUsed);
        pMessage->Add(stats.m_SizeFree);
        pMessage->Add(stats.m_NumUsedBlocks);
        pMessage->Add(stats.m_NumFreeBlocks);
        pMessage->Add(stats.m_SizeLargestFreeBlock);
    }
    // Fetched before the memory manager is locked, as a first call would allocate.
    ProfilerAllocSummary& summary = ProfilerAllocSummaryInstance();
    // One lock spans the reset and all the steps, or an allocation on another thread could change
    // the set during the walk.
    pMemory->Lock();
    summary.Clear();
    pMemory->AllocSig_EnumReset();
    while (MemoryManager::AllocSig* pSig = pMemory->AllocSig_EnumNext())
    {
        // The cast holds only as long as trackers are the only thing passed to
        // AllocSig_SetUserData; the tracker scopes below do so.
        const ProfilerAllocTracker* pTracker = static_cast<const ProfilerAllocTracker*>(pSig->m_pUserData);
        ProfilerPackedAllocSig      packed;
        // An allocation without a tracker counts under "Unknown". Its id is 2 because
        // MakeRootTrackers creates "Root" first and "Unknown" second, and this breaks if any
        // tracker is created before them.
        packed.m_AllocTrackerID = pTracker != nullptr ? pTracker->GetID() : 2;
        packed.m_RequestedHeapID = pSig->m_pRequestedHeap != nullptr ? pSig->m_pRequestedHeap->GetHeapID() : (char)-1;
        packed.m_ActualHeapID = pSig->m_pActualHeap != nullptr ? pSig->m_pActualHeap->GetHeapID() : (char)-1;
        packed.m_FileID = summary.FileID(pSig->m_pFile);
        packed.m_Line = pSig->m_Line;
        packed.m_RequestedSize = pSig->m_RequestedSize;
        packed.m_ActualSize = pSig->m_ActualSize;
        summary.Count(packed);
    }
    pMemory->Unlock();
    // The names were gathered by the walk and go out before the allocations, whose file ids point
    // into this list.
    pMessage->Add((int)summary.numFiles);
    for (uint32_t i = 0; i < summary.numFiles; ++i)
    {
        pMessage->Add((int)i);
        pMessage->AddString(summary.files[i]);
    }
    // A frame the link cannot queue beside the counter and timer frames would never reach the editor:
    // it gets half the link's room, the kinds that hold the most bytes go and the cut is reported.
    const unsigned int kSigBytes = 4 + 1 + 1 + 4 + 4 + 4 + 4 + 4;
    const unsigned int budget = RealtimePreview::Instance()->GetMaxOutgoingBytes() / 2;
    // The 4 bytes added are the number of kinds, which is written after the cut.
    const unsigned int used = pMessage->GetSize() + 4;
    // One kind takes 26 bytes. With a budget of 100,000 and 48,000 used, 52,000 / 26 leaves room
    // for 2,000 kinds. Testing used against budget first keeps the unsigned subtraction from
    // wrapping; a message already over budget has room for none.
    const uint32_t     room = used < budget ? (budget - used) / kSigBytes : 0;
    if (summary.numSigs > room)
    {
        StatusPrintf(SU_Engine, SI_Warning,
                     "Profiler: the allocation frame leaves out %u of %u kinds of live allocation, the smallest, "
                     "to fit the editor link\n",
                     summary.numSigs - room, summary.numSigs);
        summary.KeepLargest(room);
    }
    // Read after the cut, so the number matches the entries written below.
    pMessage->Add((int)summary.numSigs);
    for (uint32_t i = 0; i < summary.numSigs; ++i)
    {
        const ProfilerPackedAllocSig& sig = summary.sigs[i];
        pMessage->Add(sig.m_AllocTrackerID);
        pMessage->Add(sig.m_RequestedHeapID);
        pMessage->Add(sig.m_ActualHeapID);
        pMessage->Add(sig.m_FileID);
        pMessage->Add(sig.m_Line);
        pMessage->Add(sig.m_RequestedSize);
        pMessage->Add(sig.m_ActualSize);
        pMessage->Add(summary.counts[i]);
    }
}

// A frame lives while it is built and sent (the link keeps its own copy): a message kept for the
// run would grow where the heap then has room and part "Debug" for the rest of it.
void Profiler::UpdateCounters()
{
    // Without a connection no message is allocated or built.
    if (!RealtimePreview::Instance()->IsConnected())
        return;
    // Opened before the message, so that its buffer is allocated while this scope is in force.
    AllocationScope scope("Debug");
    NetworkMessage message(0x4000);
    BuildCounterFrame(&message);
    RealtimePreview::Instance()->Send(&message);
}

void Profiler::UpdateTimers()
{
    if (!RealtimePreview::Instance()->IsConnected())
        return;
    AllocationScope scope("Debug");
    NetworkMessage message(0x4000);
    BuildTimerFrame(&message);
    RealtimePreview::Instance()->Send(&message);
}

void Profiler::UpdateAllocTrackers()
{
    if (!RealtimePreview::Instance()->IsConnected())
        return;
    AllocationScope scope("Debug");
    NetworkMessage message(0x4000);
    // Of the three messages, only this one trims itself to the link's room.
    BuildAllocTrackerFrame(&message);
    RealtimePreview::Instance()->Send(&message);
}

// ---- ProfilerCounter

ProfilerCounter::ProfilerCounter(StringRef* pName)
    : m_pName(pName), m_DataType(DataType_Invalid), m_Data(0), m_DefaultData(0), m_pString(nullptr),
      m_pDefaultString(nullptr), m_pAssetHandle(nullptr), m_pDefaultAssetHandle(nullptr), m_pEntityID(nullptr),
      m_pDefaultEntityID(nullptr), m_pMatrix(nullptr), m_pDefaultMatrix(nullptr), m_pVector(nullptr),
      m_pDefaultVector(nullptr), m_FrameReset(0)
{
}

// Finds or creates the counter of this name. A new one has no type until its first SetValue or
// AddValue, or a SetDataType call. Each call hashes the name, so code that runs often should keep
// the pointer.
ProfilerCounter* ProfilerCounter::GetCounter(const char* pName)
{
    ProfilerTables& t = Tables();
    // Covers both the search and the creation, so two threads asking for the same new name get one
    // counter.
    ScopeLock       lock(t.lock);
    auto            it = t.counterByName.find(pName);
    if (it != t.counterByName.end())
        return it->second;
    AllocationScope  scope("Debug");
    ProfilerCounter* pCounter = new ProfilerCounter(t.strings.AllocString(pName));
    t.counterByName.emplace(pName, pCounter);
    // The order of creation is the order of enumeration and of the entries in a counter message.
    t.counters.push_back(pCounter);
    return pCounter;
}

unsigned int ProfilerCounter::GetNumCounters()
{
    ProfilerTables& t = Tables();
    ScopeLock       lock(t.lock);
    return (unsigned int)t.counters.size();
}

void ProfilerCounter::EnumReset()
{
    Tables().counterEnum = 0;
}

ProfilerCounter* ProfilerCounter::EnumNext()
{
    ProfilerTables& t = Tables();
    ScopeLock       lock(t.lock);
    // New counters are appended, so one created during an enumeration is still reached.
    return t.counterEnum < t.counters.size() ? t.counters[t.counterEnum++] : nullptr;
}

const char* ProfilerCounter::DataTypeToString(int dataType)
{
    // A value outside the enumeration gives the name of the invalid type and does not read past
    // the table.
    return dataType >= 0 && dataType <= DataType_Vector ? kDataTypeNames[dataType] : kDataTypeNames[0];
}

const char* ProfilerCounter::GetName() const
{
    return m_pName->GetString();
}

// Changes the type and throws away the value and the default of the old one. Storing a float in an
// Int counter therefore also loses a default set by SetDefaultValue.
void ProfilerCounter::SetDataType(DataType dataType)
{
    // The usual case: setters call this on each store, and with the type unchanged it returns
    // without the lock.
    if (GetDataType() == dataType)
        return;
    ProfilerTables& t = Tables();
    ScopeLock       lock(t.lock);
    if (m_pString != nullptr)
        t.strings.FreeString(m_pString);
    if (m_pDefaultString != nullptr)
        t.strings.FreeString(m_pDefaultString);
    m_pString = nullptr;
    m_pDefaultString = nullptr;
    AllocationScope scope("Debug");
    delete m_pEntityID;
    delete m_pDefaultEntityID;
    delete m_pMatrix;
    delete m_pDefaultMatrix;
    delete m_pVector;
    delete m_pDefaultVector;
    // ResetValue and the getters test these pointers for null to learn which value exists, so none
    // may be left pointing at a deleted object.
    m_pEntityID = m_pDefaultEntityID = nullptr;
    m_pMatrix = m_pDefaultMatrix = nullptr;
    m_pVector = m_pDefaultVector = nullptr;
    m_pAssetHandle = m_pDefaultAssetHandle = nullptr;
    m_Data.store(0);
    m_DefaultData.store(0);
    const Vector kZero(0.0f, 0.0f, 0.0f, 0.0f);
    if (dataType == DataType_EntityID)
    {
        // The value and its default are made as a pair. ResetValue tests the value pointer alone
        // and then reads the default.
        m_pEntityID = new EntityID();
        m_pDefaultEntityID = new EntityID();
    }
    else if (dataType == DataType_Matrix)
    {
        m_pMatrix = new Matrix(kZero, kZero, kZero, kZero);
        m_pDefaultMatrix = new Matrix(kZero, kZero, kZero, kZero);
    }
    else if (dataType == DataType_Vector)
    {
        m_pVector = new Vector(kZero);
        m_pDefaultVector = new Vector(kZero);
    }
    // Stored last, once the value objects exist, because other threads read the type without the
    // lock.
    m_DataType.store(dataType);
}

void ProfilerCounter::SetValue(bool value)
{
    SetDataType(DataType_Bool);
    // Relaxed order is enough for a number that stands alone; no other data is published through
    // it.
    m_Data.store(value ? 1u : 0u, std::memory_order_relaxed);
}

void ProfilerCounter::SetValue(AssetHandle* pAssetHandle)
{
    SetDataType(DataType_Asset);
    ScopeLock lock(Tables().lock);
    // Stores the pointer and takes no reference, so the handle must live as long as the counter
    // can still be read.
    m_pAssetHandle = pAssetHandle;
}

void ProfilerCounter::SetValue(const EntityID& entityID)
{
    SetDataType(DataType_EntityID);
    ScopeLock lock(Tables().lock);
    *m_pEntityID = entityID;
}

void ProfilerCounter::SetValue(const Matrix& matrix)
{
    SetDataType(DataType_Matrix);
    ScopeLock lock(Tables().lock);
    *m_pMatrix = matrix;
}

void ProfilerCounter::SetValue(const Vector& vector)
{
    SetDataType(DataType_Vector);
    ScopeLock lock(Tables().lock);
    *m_pVector = vector;
}

void ProfilerCounter::SetValue(int value)
{
    SetDataType(DataType_Int);
    // The bits are kept unchanged: -1 is stored as 0xFFFFFFFF, and the cast back to int in
    // GetValue gives -1 again.
    m_Data.store((uint32_t)value, std::memory_order_relaxed);
}

void ProfilerCounter::SetValue(unsigned int value)
{
    SetDataType(DataType_UInt);
    m_Data.store(value, std::memory_order_relaxed);
}

void ProfilerCounter::SetValue(float value)
{
    SetDataType(DataType_Float);
    m_Data.store(FloatBits(value), std::memory_order_relaxed);
}

void ProfilerCounter::SetValue(const char* pValue)
{
    SetDataType(DataType_String);
    ProfilerTables& t = Tables();
    ScopeLock       lock(t.lock);
    AllocationScope scope("Debug");
    // The old string is freed only after the new one exists, as pValue may point into it when a
    // caller passes on what GetValue returned.
    StringRef*      pOld = m_pString;
    m_pString = t.strings.AllocString(pValue != nullptr ? pValue : "");
    if (pOld != nullptr)
        t.strings.FreeString(pOld);
}

void ProfilerCounter::SetDefaultValue(int value)
{
    // Must come before the default is stored: if the type changes here, SetDataType sets the
    // default to 0.
    SetValue(value);
    m_DefaultData.store((uint32_t)value, std::memory_order_relaxed);
}

// Returns to the default and keeps the type. BeginFrame reaches this through ResetCounters for
// counters marked for frame reset.
void ProfilerCounter::ResetValue()
{
    if (GetDataType() == DataType_String)
    {
        ProfilerTables& t = Tables();
        ScopeLock       lock(t.lock);
        if (m_pString != nullptr)
            t.strings.FreeString(m_pString);
        m_pString = m_pDefaultString != nullptr ? t.strings.AllocString(m_pDefaultString->GetString()) : nullptr;
        return;
    }
    {
        ScopeLock lock(Tables().lock);
        m_pAssetHandle = m_pDefaultAssetHandle;
        // Values the current type does not use are null and are passed over.
        if (m_pEntityID != nullptr)
            *m_pEntityID = *m_pDefaultEntityID;
        if (m_pMatrix != nullptr)
            *m_pMatrix = *m_pDefaultMatrix;
        if (m_pVector != nullptr)
            *m_pVector = *m_pDefaultVector;
    }
    // Without a default this stores 0, which is also the bit pattern of 0.0f, so one store serves
    // every numeric type.
    m_Data.store(m_DefaultData.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

// Adds to a numeric counter, from any thread. An untyped counter becomes an Int first; other types
// assert and keep their value.
void ProfilerCounter::AddValue(int amount)
{
    int type = GetDataType();
    if (type == DataType_Invalid)
    {
        SetDataType(DataType_Int);
        type = DataType_Int;
    }
    if (type == DataType_Int || type == DataType_UInt)
    {
        // Negative amounts work through unsigned wrap-around: adding -2 to 5 adds 4294967294 and
        // leaves 3. A UInt at 0 that is lowered by 1 becomes 4294967295.
        m_Data.fetch_add((uint32_t)amount, std::memory_order_relaxed);
        return;
    }
    if (type == DataType_Float)
    {
        // The bits of a float cannot be added as an integer. When another thread changes the value
        // first, the exchange fails and reloads old, and the sum is formed again, so no addition
        // is lost.
        uint32_t old = m_Data.load(std::memory_order_relaxed);
        while (!m_Data.compare_exchange_weak(old, FloatBits(BitsFloat(old) + (float)amount), std::memory_order_relaxed))
        {
        }
        return;
    }
    VX_ASSERT(false, "Cannot increment value of type %s.", DataTypeToString(type));
}

void ProfilerCounter::IncrementValue()
{
    int type = GetDataType();
    // Unlike AddValue, this does not give an untyped counter a type but asserts; store a number in
    // it first.
    if (type == DataType_Int || type == DataType_UInt || type == DataType_Float)
    {
        AddValue(1);
        return;
    }
    VX_ASSERT(false, "Cannot increment value of type %s.", DataTypeToString(type));
}

// The type must match exactly; a UInt is not read as an Int. On a mismatch it asserts, writes 0
// and returns 0, so the output is set in either case.
int ProfilerCounter::GetValue(int* pValue) const
{
    VX_ASSERT(GetDataType() == DataType_Int, "Attempting to access of DataType %s as DataType %s",
              DataTypeToString(GetDataType()), DataTypeToString(DataType_Int));
    *pValue = GetDataType() == DataType_Int ? (int)m_Data.load(std::memory_order_relaxed) : 0;
    return GetDataType() == DataType_Int;
}

int ProfilerCounter::GetValue(unsigned int* pValue) const
{
    VX_ASSERT(GetDataType() == DataType_UInt, "Attempting to access of DataType %s as DataType %s",
              DataTypeToString(GetDataType()), DataTypeToString(DataType_UInt));
    *pValue = GetDataType() == DataType_UInt ? m_Data.load(std::memory_order_relaxed) : 0;
    return GetDataType() == DataType_UInt;
}

int ProfilerCounter::GetValue(float* pValue) const
{
    VX_ASSERT(GetDataType() == DataType_Float, "Attempting to access of DataType %s as DataType %s",
              DataTypeToString(GetDataType()), DataTypeToString(DataType_Float));
    *pValue = GetDataType() == DataType_Float ? BitsFloat(m_Data.load(std::memory_order_relaxed)) : 0.0f;
    return GetDataType() == DataType_Float;
}

// The pointer leads into the pooled string and lasts only until the counter is next set, reset or
// given another type. This getter takes no lock itself; BuildCounterFrame holds it while the text
// is in use.
int ProfilerCounter::GetValue(const char** ppValue) const
{
    VX_ASSERT(GetDataType() == DataType_String, "Attempting to access of DataType %s as DataType %s",
              DataTypeToString(GetDataType()), DataTypeToString(DataType_String));
    *ppValue = GetDataType() == DataType_String && m_pString != nullptr ? m_pString->GetString() : nullptr;
    return GetDataType() == DataType_String;
}

// The type test shared by the getters below. It asserts and answers 0 on a mismatch, and the
// caller then writes an empty or zero value.
int ProfilerCounter::CheckRead(DataType asked) const
{
    VX_ASSERT(GetDataType() == asked, "Attempting to access of DataType %s as DataType %s",
              DataTypeToString(GetDataType()), DataTypeToString(asked));
    return GetDataType() == asked ? 1 : 0;
}

int ProfilerCounter::GetValue(bool* pValue) const
{
    int ok = CheckRead(DataType_Bool);
    *pValue = ok && m_Data.load(std::memory_order_relaxed) != 0;
    return ok;
}

int ProfilerCounter::GetValue(AssetHandle** ppValue) const
{
    int       ok = CheckRead(DataType_Asset);
    ScopeLock lock(Tables().lock);
    *ppValue = ok ? m_pAssetHandle : nullptr;
    return ok;
}

int ProfilerCounter::GetValue(EntityID* pValue) const
{
    int       ok = CheckRead(DataType_EntityID);
    ScopeLock lock(Tables().lock);
    *pValue = ok && m_pEntityID != nullptr ? *m_pEntityID : EntityID::m_Empty;
    return ok;
}

int ProfilerCounter::GetValue(Matrix* pValue) const
{
    int       ok = CheckRead(DataType_Matrix);
    // The sixteen-float copy is made under the lock, so it cannot mix an old and a new matrix.
    ScopeLock lock(Tables().lock);
    const Vector kZero(0.0f, 0.0f, 0.0f, 0.0f);
    *pValue = ok && m_pMatrix != nullptr ? *m_pMatrix : Matrix(kZero, kZero, kZero, kZero);
    return ok;
}

int ProfilerCounter::GetValue(Vector* pValue) const
{
    int       ok = CheckRead(DataType_Vector);
    ScopeLock lock(Tables().lock);
    *pValue = ok && m_pVector != nullptr ? *m_pVector : Vector(0.0f, 0.0f, 0.0f, 0.0f);
    return ok;
}

// Reads any numeric counter as a float without an assert; other types give 0. Large integers are
// rounded: 16777217 comes back as 16777216.
float ProfilerCounter::GetValue() const
{
    uint32_t bits = m_Data.load(std::memory_order_relaxed);
    switch (GetDataType())
    {
    // The cast to int comes first to bring back the sign; converted directly, -1 would read as
    // about 4.29 billion.
    case DataType_Int: return (float)(int)bits;
    case DataType_UInt: return (float)bits;
    case DataType_Float: return BitsFloat(bits);
    default: return 0.0f;
    }
}

ProfilerCounter_Scope::ProfilerCounter_Scope(const char* pName)
{
    AllocationScope scope("Debug");
    m_pCounter = ProfilerCounter::GetCounter(pName);
}

// ---- ProfilerTimer

void ProfilerTimer::Initialize()
{
    ProfilerTables& t = Tables();
    ScopeLock       lock(t.lock);
    // Room in advance, so that pushing a timer allocates only when more than 32 are nested.
    t.timerStack.reserve(32);
}

ProfilerTimer* ProfilerTimer::GetTimer(const char* pName)
{
    ProfilerTables& t = Tables();
    // As for counters, the search and the creation form one step, so a name has one timer.
    ScopeLock       lock(t.lock);
    auto            it = t.timerByName.find(pName);
    if (it != t.timerByName.end())
        return it->second;
    AllocationScope scope("Debug");
    ProfilerTimer*  pTimer = new ProfilerTimer(t.strings.AllocString(pName));
    pTimer->Reset();
    t.timerByName.emplace(pName, pTimer);
    t.timers.push_back(pTimer);
    return pTimer;
}

unsigned int ProfilerTimer::GetNumTimers()
{
    ProfilerTables& t = Tables();
    ScopeLock       lock(t.lock);
    return (unsigned int)t.timers.size();
}

void ProfilerTimer::EnumReset()
{
    Tables().timerEnum = 0;
}

ProfilerTimer* ProfilerTimer::EnumNext()
{
    ProfilerTables& t = Tables();
    ScopeLock       lock(t.lock);
    return t.timerEnum < t.timers.size() ? t.timers[t.timerEnum++] : nullptr;
}

// The innermost open timer, or null outside all of them. The stack has no lock, so this is for the
// main thread only.
ProfilerTimer* ProfilerTimer::GetTop()
{
    ProfilerTables& t = Tables();
    return t.timerStack.empty() ? nullptr : t.timerStack.back();
}

unsigned int ProfilerTimer::GetStackDepth()
{
    return (unsigned int)Tables().timerStack.size();
}

const char* ProfilerTimer::GetName() const
{
    return m_pName->GetString();
}

ProfilerTimer_Scope::ProfilerTimer_Scope(const char* pName) : m_pTimer(nullptr)
{
    // Other threads must leave here, because the timer stack is used without a lock. m_pTimer then
    // stays null and the destructor does nothing.
    if (!g_Profiler_Enabled || !Thread::IsMainThread())
        return;
    AllocationScope scope("Debug");
    ProfilerTables& t = Tables();
    // The name is the whole path of open scopes: "Draw" inside "Frame" becomes "Frame\Draw". The
    // same inner name under two parents therefore gives two timers.
    char            fullName[512];
    if (t.timerStack.empty())
        VXCopy(fullName, pName, sizeof(fullName));
    else
        VXFormat(fullName, sizeof(fullName), "%s\\%s", t.timerStack.back()->GetName(), pName);
    m_pTimer = ProfilerTimer::GetTimer(fullName);
    t.timerStack.push_back(m_pTimer);
    // Started last, so the lookup of the name is not part of this timer's own sample.
    m_pTimer->StartSample();
}

ProfilerTimer_Scope::~ProfilerTimer_Scope()
{
    // Goes by the pointer and not by the enabled flag: a scope opened while profiling was on must
    // still pop its entry after it has been turned off.
    if (m_pTimer == nullptr)
        return;
    m_pTimer->MarkSample();
    std::vector<ProfilerTimer*>& stack = Tables().timerStack;
    // Pops the top without checking whose it is, so timer scopes must close in the reverse order
    // of opening.
    if (!stack.empty())
        stack.pop_back();
}

ProfilerTimer_Scope_Stackless::ProfilerTimer_Scope_Stackless(const char* pName) : m_pTimer(nullptr)
{
    if (!g_Profiler_Enabled || !Thread::IsMainThread())
        return;
    AllocationScope scope("Debug");
    // The name is used as given, without the open scopes in front, and nothing is pushed. Such
    // timers may overlap freely, and scopes inside them do not carry their name.
    m_pTimer = ProfilerTimer::GetTimer(pName);
    m_pTimer->StartSample();
}

ProfilerTimer_Scope_Stackless::~ProfilerTimer_Scope_Stackless()
{
    if (m_pTimer != nullptr)
        m_pTimer->MarkSample();
}

// ---- ProfilerAllocTracker

void ProfilerAllocTracker::Initialize()
{
    ProfilerTables& t = Tables();
    ScopeLock       lock(t.lock);
    t.trackers.reserve(1024);
}

// Finds the parent's child of this name or adds one. Without a parent there is no search: each
// such call makes a new tracker, even for a name already used.
ProfilerAllocTracker* ProfilerAllocTracker::GetAllocTracker(const char* pName, ProfilerAllocTracker* pParent)
{
    ProfilerTables& t = Tables();
    ScopeLock       lock(t.lock);
    if (pParent != nullptr)
    {
        ProfilerAllocTracker* pChild = pParent->GetChild(pName);
        if (pChild != nullptr)
            return pChild;
    }
    AllocationScope       scope("Debug");
    // The id is taken from the list's size before the tracker is added, so the first gets 1. Both
    // steps have to stay under the same lock.
    ProfilerAllocTracker* pTracker =
        new ProfilerAllocTracker(t.strings.AllocString(pName), (int)t.trackers.size() + 1, pParent);
    if (pParent != nullptr)
        pParent->m_Children.push_back(pTracker);
    t.trackers.push_back(pTracker);
    return pTracker;
}

unsigned int ProfilerAllocTracker::GetNumAllocTrackers()
{
    ProfilerTables& t = Tables();
    ScopeLock       lock(t.lock);
    return (unsigned int)t.trackers.size();
}

void ProfilerAllocTracker::EnumReset()
{
    Tables().trackerEnum = 0;
}

ProfilerAllocTracker* ProfilerAllocTracker::EnumNext()
{
    ProfilerTables& t = Tables();
    ScopeLock       lock(t.lock);
    return t.trackerEnum < t.trackers.size() ? t.trackers[t.trackerEnum++] : nullptr;
}

const char* ProfilerAllocTracker::GetName() const
{
    return m_pName->GetString();
}

ProfilerAllocTracker* ProfilerAllocTracker::GetChild(const char* pName)
{
    ScopeLock lock(Tables().lock);
    // Case matters here, so "Audio" and "audio" become two children of the same parent.
    for (ProfilerAllocTracker* pChild : m_Children)
        if (strcmp(pChild->GetName(), pName) == 0)
            return pChild;
    return nullptr;
}

namespace
{
// The caller holds the stack lock, which also keeps two threads from creating the pair twice.
void MakeRootTrackers(ProfilerTables& t)
{
    if (t.pRoot != nullptr)
        return;
    // "Root" has to come before "Unknown", which needs it as parent. The order also gives the ids
    // 1 and 2 that the allocation message relies on.
    t.pRoot = ProfilerAllocTracker::GetAllocTracker("Root", nullptr);
    t.pUnknown = ProfilerAllocTracker::GetAllocTracker("Unknown", t.pRoot);
}
}  // namespace

namespace
{
// Gives a finished thread's stack back, so a program that starts threads all its life keeps
// profiling the new ones. The tables are kept to the end of the run.
struct ProfilerStackRelease
{
    // 0 means there is no stack to give back: the thread never took one, or it is the main thread.
    unsigned int threadId = 0;

    ~ProfilerStackRelease()
    {
        if (threadId == 0)
            return;
        ProfilerTables& t = Tables();
        ScopeLock       lock(t.scopeLock);
        for (int i = 0; i < t.numThreads; ++i)
        {
            if (t.threadIds[i] != threadId)
                continue;
            // Offers the slot to the next new thread. numThreads does not go down, so the other
            // indices stay valid.
            t.threadIds[i] = 0;
            t.stacks[i].resize(2);   // back to the root and "Unknown" a new thread starts from
            break;
        }
    }
};
// Setting threadId on a thread creates its copy, and the destructor then runs when that thread
// ends.
thread_local ProfilerStackRelease t_ProfilerStackRelease;
}  // namespace

// Gives the calling thread's slot: the one it has, else a freed one, else a new one. The answer is
// -1 when MAX_THREADS slots are taken.
int ProfilerAllocTracker_Scope::GetCurrentStackIndex()
{
    ProfilerTables& t = Tables();
    ScopeLock       lock(t.scopeLock);
    unsigned int    threadId = Thread::GetCurrentThreadId();
    int freeIndex = -1;
    for (int i = 0; i < t.numThreads; ++i)
    {
        if (t.threadIds[i] == threadId)
            return i;
        // Notes the first free slot but goes on searching, because the thread's own slot may lie
        // further along.
        if (t.threadIds[i] == 0 && freeIndex < 0)
            freeIndex = i;
    }
    if (freeIndex >= 0)
    {
        // The freed slot already holds the root and "Unknown", so nothing needs pushing.
        t.threadIds[freeIndex] = threadId;
        t_ProfilerStackRelease.threadId = threadId;
        return freeIndex;
    }
    if (t.numThreads >= MAX_THREADS)
    {
        VX_ASSERT(false, "Too many threads are in use");
        return -1;
    }
    // The new stack is filled with both trackers below, so they must exist first.
    MakeRootTrackers(t);
    int index = t.numThreads++;
    t.threadIds[index] = threadId;
    AllocationScope scope("Debug");
    t.stacks[index].reserve(16);
    t.stacks[index].push_back(t.pRoot);
    t.stacks[index].push_back(t.pUnknown);
    // The main thread keeps its stack to the end of the run.
    if (!Thread::IsMainThread())
        t_ProfilerStackRelease.threadId = threadId;
    return index;
}

ProfilerAllocTracker* ProfilerAllocTracker_Scope::GetCurrentTracker()
{
    int index = GetCurrentStackIndex();
    if (index < 0)
        return nullptr;
    ProfilerTables& t = Tables();
    ScopeLock       lock(t.scopeLock);
    // back() is valid because the root is never popped. Outside every scope the top is "Unknown".
    return t.stacks[index].back();
}

ProfilerAllocTracker* ProfilerAllocTracker_Scope::GetRoot()
{
    ProfilerTables& t = Tables();
    ScopeLock       lock(t.scopeLock);
    MakeRootTrackers(t);
    return t.pRoot;
}

ProfilerAllocTracker* ProfilerAllocTracker_Scope::GetUnknown()
{
    GetRoot();
    // GetRoot has created both trackers by now, and the pointer does not change afterwards.
    return Tables().pUnknown;
}

// Makes the named tracker current for this thread, as a child of the one that was current. A
// thread without a slot goes untracked: the pointer stays null and the destructor does nothing.
ProfilerAllocTracker_Scope::ProfilerAllocTracker_Scope(const char* pName) : m_pAllocTracker(nullptr), m_StackIndex(-1)
{
    AllocationScope scope("Debug");
    ProfilerTables& t = Tables();
    ScopeLock       lock(t.scopeLock);
    int             index = GetCurrentStackIndex();
    if (index < 0)
        return;
    std::vector<ProfilerAllocTracker*>& stack = t.stacks[index];
    // "Unknown" only fills the place above the root while no scope is open. Removing it makes the
    // new tracker a child of the root: Root, Unknown becomes Root, Physics.
    if (stack.back() == t.pUnknown)
        stack.pop_back();
    ProfilerAllocTracker* pTop = stack.back();
    // A scope of the same name as the one around it, in any case, adds no level, so recursive code
    // does not build an ever deeper chain.
    if (strcasecmp(pTop->GetName(), pName) == 0)
    {
        // Reached when the name is that of the root itself: "Unknown" was popped above and has to
        // go back.
        if (stack.back() == t.pRoot)
            stack.push_back(t.pUnknown);
        return;
    }
    m_pAllocTracker = ProfilerAllocTracker::GetAllocTracker(pName, pTop);
    // Remembered so that the destructor finds the stack without searching; the slot stays with its
    // thread until the thread ends.
    m_StackIndex = index;
    stack.push_back(m_pAllocTracker);
    // Hands the tracker to the memory manager as user data, which BuildAllocTrackerFrame reads
    // back from the signatures.
    MemoryManager::Instance()->AllocSig_SetUserData(m_pAllocTracker);
}

ProfilerAllocTracker_Scope::~ProfilerAllocTracker_Scope()
{
    if (m_pAllocTracker == nullptr)
        return;
    ProfilerTables&                     t = Tables();
    ScopeLock                           lock(t.scopeLock);
    std::vector<ProfilerAllocTracker*>& stack = t.stacks[m_StackIndex];
    // The root at the bottom must stay, as other code reads back() without testing for an empty
    // stack.
    if (stack.size() > 1)
        stack.pop_back();
    // Closing the outermost scope turns Root, Physics back into Root, Unknown. Closing Cloth in
    // Root, Physics, Cloth leaves Physics on top.
    if (stack.back() == t.pRoot)
        stack.push_back(t.pUnknown);
    // Without this, later allocations would still be charged to the tracker that has just closed.
    MemoryManager::Instance()->AllocSig_SetUserData(stack.back());
}
