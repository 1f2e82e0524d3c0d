// The console's HOME-button menu library as the engine uses it: its files, memory and sound, the
// set-up and tear-down of each opening, the remotes' samples it reads, and its frames.
#pragma once

#include "Host/WiiSDK/HBM/HBM.h"
#include "Host/WiiSDK/KPAD.h"

// Loads a disc file whole into a block of the current heap, its size rounded up to 32 (the tail
// cleared). Null, with a line in the log and a length of 0, when the file cannot be opened or read.
void* LoadFile(const char* pFileName, unsigned long* pFileLength);

struct ControllerData
{
    struct Channel
    {
        unsigned long m_PadType;
        long          m_KPadReadResult;
        long          m_PadResult;
        KPADStatus    m_KPadStatus[16];
    };
    Channel           m_Channels[4];
    HBMControllerData m_HBMControllerData;
};

class WiiHBM
{
public:
    WiiHBM();

    void AllocateResources();
    // Gives the files and blocks back, the library letting go of them first; a later
    // AllocateResources loads them again.
    void FreeResources();
    // Hands the loaded files and blocks to the library (again): it holds one menu per process.
    void CreateLibrary();
    int  InitializeHBMDataInfo(HBMDataInfo& hbmInfo);
    void Activate() { m_IsActive = 1; }
    int  Initialize();
    int  Tick(float deltaSeconds);
    void Render();
    void ReadControllerData();
    int  Uninitialize();

    static void* AllocMemory(MEMAllocator* pAllocator, unsigned long size);
    static void  FreeMemory(MEMAllocator* pAllocator, void* memBlock);

    int IsActive() const { return m_IsActive; }
    int IsAllocated() const { return m_pSoundBuf != nullptr; }
    // Whether the disc gave the menu its layout: a start-up without the disc loaded nothing to show.
    int HasLayout() const { return m_HBMDataInfo.layoutBuf != nullptr; }
    int IsInitialized() const { return m_IsInitialized; }

    // The layout archive and its region for a console language.
    static const char* GetLayoutFileName(int language, int* pRegion);

    const HBMDataInfo&    GetHBMDataInfo() const { return m_HBMDataInfo; }
    const ControllerData& GetInputData() const { return m_InputData; }

private:
    int              m_IsActive;
    int              m_InputWasSuspended;
    int              m_IsInitialized;
    char*            m_pSoundBuf;
    char*            m_pSoundData;
    unsigned long    m_SoundDataSize;
    HBMDataInfo      m_HBMDataInfo;
    MEMAllocator     m_MemAllocator;
    MEMAllocatorFunc m_MemAllocatorFuncs;
    ControllerData   m_InputData;
    KPADVec2         m_LastPositions[4];
};
