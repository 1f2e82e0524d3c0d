// Frame profiler: named counters, nested main-thread timers and per-thread allocation trackers,
// reported to the editor over the link every 5 seconds of frame time.
#pragma once

#include "Engine/Core/Timer.h"
#include "Engine/Data/RegistryBool.h"
#include "Engine/Data/RegistryUInt.h"

#include <atomic>
#include <stdint.h>
#include <vector>

class AssetHandle;
class EntityID;
class Matrix;
class NetworkMessage;
class StringRef;
class Vector;

class Profiler
{
public:
    static Profiler* Instance();

    void Initialize();
    bool IsEnabled() const;
    void Enable(bool enable);
    void BeginFrame();
    void EndFrame();

    void UpdateCounters();
    void UpdateAllocTrackers();
    void UpdateTimers();
    void ResetCounters();
    void ResetTimers();
    void ResetAllocTrackers() {}
    void PrintMemoryStats();

    // Builds a frame message without sending it (the link sends it while connected).
    void BuildCounterFrame(NetworkMessage* pMessage);
    void BuildTimerFrame(NetworkMessage* pMessage);
    void BuildAllocTrackerFrame(NetworkMessage* pMessage);

private:
    Profiler();

    float           m_SnapshotCountdown;
    Timer           m_FrameTimer;
    int             m_Initialized;
};

// A named value. Counters are created under a lock and never destroyed, and their values are
// atomic words, so any thread may bump a counter it holds.
class ProfilerCounter
{
public:
    enum DataType
    {
        DataType_Invalid = 0,
        DataType_Bool = 1,
        DataType_Float = 2,
        DataType_Int = 3,
        DataType_UInt = 4,
        DataType_Asset = 5,
        DataType_EntityID = 6,
        DataType_Matrix = 7,
        DataType_String = 8,
        DataType_Vector = 9
    };

    static ProfilerCounter* GetCounter(const char* pName);
    static unsigned int     GetNumCounters();
    static void             EnumReset();
    static ProfilerCounter* EnumNext();
    static const char*      DataTypeToString(int dataType);

    const char* GetName() const;
    DataType    GetDataType() const { return (DataType)m_DataType.load(std::memory_order_relaxed); }
    void        SetDataType(DataType dataType);
    void        SetValue(int value);
    void        SetValue(unsigned int value);
    void        SetValue(float value);
    void        SetValue(const char* pValue);
    void        SetDefaultValue(int value);
    void        SetFrameReset(bool frameReset) { m_FrameReset = frameReset ? 1 : 0; }
    bool        GetFrameReset() const { return m_FrameReset != 0; }
    void        ResetValue();
    void        IncrementValue();
    // Adds to an Int, UInt or Float counter; a counter of no type becomes Int.
    void        AddValue(int amount);

    // The other types hold what the setters put; SetDataType alone gives null, empty and zero values.
    void        SetValue(bool value);
    void        SetValue(AssetHandle* pAssetHandle);
    void        SetValue(const EntityID& entityID);
    void        SetValue(const Matrix& matrix);
    void        SetValue(const Vector& vector);

    int GetValue(int* pValue) const;
    int GetValue(unsigned int* pValue) const;
    int GetValue(float* pValue) const;
    int GetValue(const char** ppValue) const;
    int GetValue(bool* pValue) const;
    int GetValue(AssetHandle** ppValue) const;
    int GetValue(EntityID* pValue) const;
    int GetValue(Matrix* pValue) const;
    int GetValue(Vector* pValue) const;
    // The value of a numeric counter as a float (0 for other types).
    float GetValue() const;

private:
    explicit ProfilerCounter(StringRef* pName);

    StringRef*            m_pName;
    std::atomic<int>      m_DataType;
    std::atomic<uint32_t> m_Data;          // the bits of an int, unsigned or float
    std::atomic<uint32_t> m_DefaultData;
    StringRef*            m_pString;       // String counters, under the profiler's lock
    StringRef*            m_pDefaultString;
    AssetHandle*          m_pAssetHandle;  // Asset counters
    AssetHandle*          m_pDefaultAssetHandle;
    EntityID*             m_pEntityID;     // EntityID, Matrix and Vector counters: value and default,
    EntityID*             m_pDefaultEntityID;   // made by SetDataType, under the profiler's lock
    Matrix*               m_pMatrix;
    Matrix*               m_pDefaultMatrix;
    Vector*               m_pVector;
    Vector*               m_pDefaultVector;
    uint8_t               m_FrameReset;

    // Reports a read of another type; 1 when the counter is of the asked type.
    int CheckRead(DataType asked) const;
};

class ProfilerCounter_Scope
{
public:
    explicit ProfilerCounter_Scope(const char* pName);
    ~ProfilerCounter_Scope() {}
    ProfilerCounter* GetCounter() { return m_pCounter; }

private:
    ProfilerCounter* m_pCounter;
};

class ProfilerTimer : public Timer
{
public:
    static void           Initialize();
    static ProfilerTimer* GetTimer(const char* pName);
    static unsigned int   GetNumTimers();
    static void           EnumReset();
    static ProfilerTimer* EnumNext();
    // The innermost open timer scope of the main thread, or null.
    static ProfilerTimer* GetTop();
    static unsigned int   GetStackDepth();

    const char* GetName() const;

private:
    friend class ProfilerTimer_Scope;
    explicit ProfilerTimer(StringRef* pName) : m_pName(pName) {}

    StringRef* m_pName;
};

// Times the enclosing block on the main thread while the profiler is enabled, named after the
// open scopes ("Render\Shadows"); elsewhere it records nothing.
class ProfilerTimer_Scope
{
public:
    explicit ProfilerTimer_Scope(const char* pName);
    ~ProfilerTimer_Scope();

private:
    ProfilerTimer* m_pTimer;
};

class ProfilerTimer_Scope_Stackless
{
public:
    explicit ProfilerTimer_Scope_Stackless(const char* pName);
    ~ProfilerTimer_Scope_Stackless();

private:
    ProfilerTimer* m_pTimer;
};

class ProfilerAllocTracker
{
public:
    static void                  Initialize();
    static ProfilerAllocTracker* GetAllocTracker(const char* pName, ProfilerAllocTracker* pParent);
    static unsigned int          GetNumAllocTrackers();
    static void                  EnumReset();
    static ProfilerAllocTracker* EnumNext();

    const char*           GetName() const;
    int                   GetID() const { return m_ID; }
    int                   GetParentID() const { return m_pParent != nullptr ? m_pParent->m_ID : 0; }
    ProfilerAllocTracker* GetChild(const char* pName);

private:
    ProfilerAllocTracker(StringRef* pName, int id, ProfilerAllocTracker* pParent)
        : m_pName(pName), m_ID(id), m_pParent(pParent)
    {
    }

    StringRef*                         m_pName;
    int                                m_ID;
    ProfilerAllocTracker*              m_pParent;
    std::vector<ProfilerAllocTracker*> m_Children;
};

// Attributes the allocations of the calling thread to a named tracker under the current one.
// At most MAX_THREADS threads have stacks; a scope on any further thread does nothing.
class ProfilerAllocTracker_Scope
{
public:
    enum { MAX_THREADS = 16 };

    explicit ProfilerAllocTracker_Scope(const char* pName);
    ~ProfilerAllocTracker_Scope();

    // The calling thread's stack, registering it; -1 when every stack is taken.
    static int                   GetCurrentStackIndex();
    static ProfilerAllocTracker* GetCurrentTracker();
    static ProfilerAllocTracker* GetRoot();
    static ProfilerAllocTracker* GetUnknown();

private:
    ProfilerAllocTracker* m_pAllocTracker;
    int                   m_StackIndex;
};

// The setting "Enabled" of "Profiler".
extern RegistryBool g_Profiler_Enabled;
extern RegistryBool g_Profiler_PrintMemoryStats;
extern RegistryUInt g_Profiler_WiiProfilerBufferSize;
