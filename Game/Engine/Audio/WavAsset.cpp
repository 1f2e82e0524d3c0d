/*
 * Loads sounds, keeps their data in a table shared by name, and frees an entry when its last user
 * lets go. Load either takes a reference on an entry already there or reads header and body,
 * builds the data, registers it with the sound manager and enters it. Bind may then exchange an
 * English voice for the loaded one of the game's language, and primes streams that ask for it.
 * Release, which Unload calls, lowers the count and passes the data to FreeData at zero. One lock
 * guards the table and its counts.
 */
#include "Engine/Audio/WavAsset.h"

#include "Engine/Containers/ContainerHashTable.h"
#include "Engine/Containers/HashFunctions.h"
#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Core/Lock.h"
#include "Engine/Core/StringUtil.h"
#include "Engine/Data/DatabaseAsyncLoader.h"
#include "Engine/Entities/GameEntity.h"
#include "Engine/IO/BoundedInputStream.h"
#include "Engine/IO/IInputStream.h"
#include "Engine/Memory/MemoryManager.h"

#include <cstring>
#include <optional>

const AssetTypeDefinition<WavAsset> WavAsset::Type(AssetTypeFromName("wav"));
int WavAsset::GetLanguage()
{
    GameEntity* pGame = GameEntity::Instance();
    return pGame != nullptr ? (int)pGame->GetLanguage() : (int)Language_English;
}

namespace
{
Lock& WavDataLock();

// The count is the number of assets pointing at pWavData, not the number of channels playing it.
struct WavDataContainer
{
    WavAssetData* pWavData;
    int           refCount;
};

typedef ContainerHashTable<const char*, WavDataContainer, NoCaseHash<const char*>> WavDataTable;

// Loads run on the loader thread while binds and unloads run on the main thread: one lock covers the
// shared table and the sound manager's registration list.
Lock& WavDataLock()
{
    static Lock s_Lock;
    return s_Lock;
}

WavDataTable& WavDataLoader()
{
    // Built on the first call, so it does not depend on the order of static initialisers. Callers
    // hold WavDataLock while they use the table or an entry pointer from it.
    static WavDataTable s_Table(256, 0, 1.0f);
    return s_Table;
}

// The casts come before the shifts because a byte of 0x80 or more, shifted by 24 as a signed int,
// would overflow. Bytes 00 01 00 02 give 65538.
unsigned int ReadBigEndian(const unsigned char* p)
{
    return (unsigned int)p[0] << 24 | (unsigned int)p[1] << 16 | (unsigned int)p[2] << 8 | p[3];
}

// Expects an entry already taken out of the table, so no other asset can pick the data up during
// teardown. Priming and channels end first, then the manager forgets the data, and only then do
// the sounds and buffers go.
void FreeData(WavAssetData* pData)
{
    if (pData->m_SyncPrime && Core::GetSoundManager() != nullptr)
        Core::GetSoundManager()->UnprimeStream(pData);
    // CloseChannel has to unlink the channel from this list, as the loop ends only when the head
    // is null.
    while (pData->m_pHeadClientChannel != nullptr)
        Core::GetSoundManager()->CloseChannel(pData->m_pHeadClientChannel);
    if (Core::GetSoundManager() != nullptr)
    {
        ScopeLock lock(WavDataLock());
        Core::GetSoundManager()->UnregisterWavAsset(pData);
    }
    delete[] pData->m_pStreamFilename;
    // The sub-sound belongs to the parent sound, so it is released while the parent still exists.
    if (pData->m_pFModSubSound != nullptr)
        pData->m_pFModSubSound->release();
    if (pData->m_pFModSound != nullptr)
        pData->m_pFModSound->release();
    delete[] pData->m_pFSB;
    delete pData;
}
}

WavAssetData::WavAssetData()
    : m_pNextWavAssetData(nullptr), m_pPrevWavAssetData(nullptr), m_pFSB(nullptr), m_fsbSize(0),
      m_pFModSound(nullptr), m_pFModSubSound(nullptr), m_pStreamFilename(nullptr), m_streamFileOffset(0),
      m_streamFileSize(0), m_bIs3D(0), m_SyncPrime(0), m_bIsHardware(0), m_pHeadClientChannel(nullptr),
      m_pTailClientChannel(nullptr), m_Name{0}
{
}

void WavAssetData::AddClientChannel(SoundManager::Channel* pChannel)
{
    SoundManager::AddClientChannel(&m_pHeadClientChannel, &m_pTailClientChannel, pChannel);
}

void WavAssetData::RemoveClientChannel(SoundManager::Channel* pChannel)
{
    SoundManager::RemoveClientChannel(&m_pHeadClientChannel, &m_pTailClientChannel, pChannel);
}

// Gives no reference back; the count is lowered in Release, reached through Unload or a swap in
// Bind.
WavAsset::~WavAsset()
{
}

// Decides by a case-sensitive prefix; a name without one loads in every language. EN_ is the
// fallback for any value other than the four listed. With French set, FR_Hello loads and EN_Hello
// does not.
bool WavAsset::ShouldLoadBasedOnLanguage(const char* pName, int language)
{
    if (strncmp(pName, "FR_", 3) == 0)
        return language == Language_French;
    if (strncmp(pName, "DE_", 3) == 0)
        return language == Language_German;
    if (strncmp(pName, "ES_", 3) == 0)
        return language == Language_Spanish;
    if (strncmp(pName, "IT_", 3) == 0)
        return language == Language_Italian;
    if (strncmp(pName, "EN_", 3) == 0)
        return language != Language_French && language != Language_German && language != Language_Spanish &&
               language != Language_Italian;
    return true;
}

Lock& WavAsset::GetDataLock()
{
    return WavDataLock();
}

int WavAsset::GetSharedRefCount(const char* pName)
{
    ScopeLock        lock(WavDataLock());
    WavDataContainer entry;
    return WavDataLoader().Get(pName, &entry) ? entry.refCount : -1;
}

// Returns 0 when the record is truncated or refused. A sound of another language counts as success
// but leaves no data, so users of GetWavData must expect null.
int WavAsset::Load(IInputStream* pInputStream)
{
    AllocationScope scope("FMOD");
    m_pWavData = nullptr;
    const char* pName = GetName() != nullptr ? GetName() : "";
    if (!ShouldLoadBasedOnLanguage(pName, GetLanguage()))
        return 1;
    {
        // The lock is dropped before any reading, so file work does not hold up binds. A hit
        // shares the data and leaves the stream unread.
        ScopeLock         lock(WavDataLock());
        WavDataContainer* pEntry = nullptr;
        if (WavDataLoader().GetAsPointer(pName, &pEntry))
        {
            m_pWavData = pEntry->pWavData;
            ++pEntry->refCount;
            return 1;
        }
    }

    unsigned char raw[WavAssetHeader::Size];
    if (pInputStream->Read(raw, (int)sizeof(raw)) != (int)sizeof(raw))
    {
        StatusPrintf(SU_Engine, SI_Warning, "Wav asset %s: header truncated\n", pName);
        return 0;
    }
    WavAssetHeader header = {ReadBigEndian(raw), ReadBigEndian(raw + 4), ReadBigEndian(raw + 8), ReadBigEndian(raw + 12)};
    VX_ASSERT(header.version == WavAssetHeader::Version, "Invalid wav asset version %u, was expecting version %u",
              header.version, (unsigned)WavAssetHeader::Version);
    // The body must lie inside the record: a size beyond it would stream or read past the asset.
    int available = pInputStream->GetLength() - (int)WavAssetHeader::Size;
    // The sign is tested first, because a negative number cast to unsigned would turn huge and
    // admit any size. A record of 100 bytes has 84 left after the header, so a body of 85 is
    // refused.
    if (available < 0 || header.size > (unsigned int)available)
    {
        StatusPrintf(SU_Engine, SI_Warning, "Wav asset %s: body of %u bytes, record holds %d\n", pName, header.size,
                     available < 0 ? 0 : available);
        return 0;
    }

    // Empty at first, so that the bank branch can take the lock midway and still hold it until
    // Load returns.
    std::optional<ScopeLock> dataLock;
    VXSetMemoryInfo(__FILE__, __LINE__);
    WavAssetData* pData = new WavAssetData();
    VXCopy(pData->m_Name, pName, sizeof(pData->m_Name));
    if (header.flags & WavAssetHeader::Flag_Stream)
    {
        const char* pPath = g_pStreamingAudioFilename != nullptr ? g_pStreamingAudioFilename : "";
        size_t      length = strnlen(pPath, 259);
        VXSetMemoryInfo(__FILE__, __LINE__);
        pData->m_pStreamFilename = new char[length + 1];
        for (size_t i = 0; i < length; ++i)
            pData->m_pStreamFilename[i] = pPath[i] == '\\' ? '/' : pPath[i];
        pData->m_pStreamFilename[length] = '\0';
        BoundedInputStream* pWindow = dynamic_cast<BoundedInputStream*>(pInputStream);
        pData->m_streamFileOffset = pWindow != nullptr ? pWindow->GetSourcePosition() : WavAssetHeader::Size;
        pData->m_streamFileSize = header.size;
        // Only streams can ask for priming; banks keep the constructor's 0, so Bind and FreeData
        // pass over them. Flags of 5, stream plus prime, give 1.
        pData->m_SyncPrime = (header.flags & WavAssetHeader::Flag_Prime) ? 1 : 0;
    }
    else
    {
        if (header.size > WavAssetHeader::MaxBankSize)
        {
            StatusPrintf(SU_Engine, SI_Warning, "Wav asset %s: bank of %u bytes refused\n", pName, header.size);
            delete pData;
            return 0;
        }
        {
            AllocationScope overflow("Overflow");
            VXSetMemoryInfo(__FILE__, __LINE__);
            pData->m_pFSB = new unsigned char[header.size > 0 ? header.size : 1];
        }
        if (pInputStream->Read(pData->m_pFSB, (int)header.size) != (int)header.size)
        {
            StatusPrintf(SU_Engine, SI_Warning, "Wav asset %s: body truncated\n", pName);
            delete[] pData->m_pFSB;
            delete pData;
            return 0;
        }
        pData->m_fsbSize = header.size;
        // Made and registered under one lock: the sound manager releases the sounds it knows of
        // before the kit goes, and a sound made meanwhile would outlive its kit.
        dataLock.emplace(WavDataLock());
        SoundManager* pManager = Core::GetSoundManager();
        FMOD::System* pSystem = pManager != nullptr ? pManager->GetSystem() : nullptr;
        if (pSystem != nullptr)
        {
            FMOD_CREATESOUNDEXINFO info;
            memset(&info, 0, sizeof(info));
            info.cbsize = 108;
            info.length = pData->m_fsbSize;
            // Hardware is tried first and software is the fallback; m_bIsHardware follows the last
            // attempt.
            FMOD_RESULT result = pSystem->createSound((const char*)pData->m_pFSB, FMOD_LOWMEM | FMOD_OPENMEMORY | FMOD_HARDWARE,
                                                      &info, &pData->m_pFModSound);
            pData->m_bIsHardware = 1;
            if (result != FMOD_OK)
            {
                result = pSystem->createSound((const char*)pData->m_pFSB, FMOD_LOWMEM | FMOD_OPENMEMORY | FMOD_SOFTWARE,
                                              &info, &pData->m_pFModSound);
                pData->m_bIsHardware = 0;
            }
            VX_ASSERT(result == FMOD_OK, "FMOD::EventSystem::createSound() failed\n");
            if (result == FMOD_OK)
            {
                result = pData->m_pFModSound->getSubSound(0, &pData->m_pFModSubSound);
                VX_ASSERT(result == FMOD_OK, "FMOD::EventSystem::getSubSound() failed\n");
            }
        }
        // FMOD_OPENMEMORY makes FMOD copy the bytes, so the buffer can go once the sound is made.
        delete[] pData->m_pFSB;
        pData->m_pFSB = nullptr;
    }
    pData->m_bIs3D = (header.flags & WavAssetHeader::Flag_3D) ? 1 : 0;

    // Streams arrive here unlocked. Banks already hold the lock, and a second emplace would drop
    // it and take it anew.
    if (!dataLock)
        dataLock.emplace(WavDataLock());
    if (Core::GetSoundManager() != nullptr)
        Core::GetSoundManager()->RegisterWavAssetData(pData);
    {
        AllocationScope engine("Engine");
        WavDataContainer entry = {pData, 0};
        // The key is the data's own name buffer; Release removes the entry before the data is
        // deleted, so the key does not dangle. The count starts at 0 and becomes 1 below for this
        // asset.
        WavDataLoader().Add(pData->m_Name, entry);
    }
    WavDataContainer* pEntry = nullptr;
    WavDataLoader().GetAsPointer(pData->m_Name, &pEntry);
    m_pWavData = pEntry->pWavData;
    ++pEntry->refCount;
    return 1;
}

// With German set, EN_Hello looks for DE_Hello: only the first two letters change. If that variant
// is not in the table, the asset keeps what Load gave it, which may be null.
void WavAsset::Bind()
{
    const char* pName = GetName() != nullptr ? GetName() : "";
    static const char* const kPrefixes[] = {"", "FR", "DE", "ES", "IT"};
    int language = GetLanguage();
    if (strncmp(pName, "EN_", 3) == 0 && language >= Language_French && language <= Language_Italian)
    {
        char variant[64];
        VXCopy(variant, pName, sizeof(variant));
        variant[0] = kPrefixes[language][0];
        variant[1] = kPrefixes[language][1];
        WavAssetData* pVariant = nullptr;
        {
            ScopeLock         lock(WavDataLock());
            WavDataContainer* pEntry = nullptr;
            // Data already held is passed over, so binding twice does not count it twice.
            if (WavDataLoader().GetAsPointer(variant, &pEntry) && pEntry->pWavData != m_pWavData)
                pVariant = pEntry->pWavData;
        }
        if (pVariant != nullptr)
        {
            // Release takes the lock itself and may close channels, so it runs between the two
            // locked blocks. The variant is looked up again because it can vanish in that gap; the
            // asset then stays without data.
            Release();
            ScopeLock         lock(WavDataLock());
            WavDataContainer* pEntry = nullptr;
            if (WavDataLoader().GetAsPointer(variant, &pEntry))
            {
                ++pEntry->refCount;
                m_pWavData = pEntry->pWavData;
            }
        }
    }
    if (m_pWavData != nullptr && m_pWavData->m_SyncPrime && Core::GetSoundManager() != nullptr)
        Core::GetSoundManager()->PrimeStream(m_pWavData);
}

void WavAsset::Release()
{
    if (m_pWavData == nullptr)
        return;
    // Copied out under the lock because pEntry is no longer valid after Remove, while the freeing
    // happens later.
    WavAssetData* pFree = nullptr;
    {
        ScopeLock         lock(WavDataLock());
        WavDataContainer* pEntry = nullptr;
        if (WavDataLoader().GetAsPointer(m_pWavData->m_Name, &pEntry) && --pEntry->refCount <= 0)
        {
            pFree = pEntry->pWavData;
            WavDataLoader().Remove(pFree->m_Name, nullptr, nullptr);
        }
    }
    // Channels close outside the lock: closing may call back into the manager.
    if (pFree != nullptr)
        FreeData(pFree);
    m_pWavData = nullptr;
}

void WavAsset::Unload() { Release(); }
