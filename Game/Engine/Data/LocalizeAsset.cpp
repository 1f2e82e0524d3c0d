/*
 * Loads a string table from a stream into one buffer and answers lookups with pointers into it.
 * Load reads a four-byte count, ReadTable fetches that many bytes, and Index walks them to fill
 * the hash; only then is the table handed to the UI manager. The hash copies no text, so buffer
 * and hash must be filled and dropped together. Unload takes the table away from the manager
 * before it frees anything.
 */
#include "Engine/Data/LocalizeAsset.h"

#include "Engine/Core/Debug.h"
#include "Engine/IO/IInputStream.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/UI/ScaleformManager.h"

#include <new>
#include <string.h>

const AssetTypeDefinition<LocalizeAsset> LocalizeAsset::Type(AssetTypeFromName("localize"));

LocalizeAsset::LocalizeAsset() : m_StringsHash(100, -1, 1.0f), m_DataBuffer(nullptr), m_IsRegistered(0)
{
}

LocalizeAsset::~LocalizeAsset()
{
}

// The table is read, walked and indexed in full before the translator may see it: the translator runs on
// another thread, and a table that turns out broken is refused whole.
int LocalizeAsset::Load(IInputStream* pInputStream)
{
    unsigned char count[4];
    if (pInputStream->Read(count, 4) != 4)
    {
        StatusPrintf(SU_Engine, SI_Warning, "LocalizeAsset::Load - %s: no byte count\n", GetName());
        return 0;
    }
    // The count is big-endian whatever the machine: bytes 00 01 00 00 give 65536. The casts come
    // before the shifts so that a first byte of 0x80 or more does not shift into the sign bit of
    // an int.
    unsigned int size = ((unsigned int)count[0] << 24) | ((unsigned int)count[1] << 16) |
                        ((unsigned int)count[2] << 8) | (unsigned int)count[3];
    if (size > MAX_TABLE_SIZE)
    {
        StatusPrintf(SU_Engine, SI_Warning, "LocalizeAsset::Load - %s: %u bytes is not a table\n", GetName(), size);
        return 0;
    }

    unsigned int got = ReadTable(pInputStream, size);
    // Index runs only on a complete read, so it never walks bytes that did not arrive.
    if (got != size || !Index(size))
    {
        if (got != size)
            StatusPrintf(SU_Engine, SI_Warning, "LocalizeAsset::Load - %s: %u of %u bytes\n", GetName(), got, size);
        // The index may already hold entries from before the broken one, and they point into the
        // buffer about to be freed.
        m_StringsHash.Clear();
        delete[] m_DataBuffer;
        m_DataBuffer = nullptr;
        return 0;
    }

    ScaleformManager* pManager = ScaleformManager::Instance();
    if (pManager == nullptr)
    {
        StatusPrintf(SU_Engine, SI_Warning, "LocalizeAsset::Load - %s: no Flash UI manager, table not registered\n",
                     GetName());
        // Still a success: GetString works without the manager, and m_IsRegistered stays 0 so
        // Unload removes nothing.
        return 1;
    }
    pManager->AddLocalizeAsset(this);
    m_IsRegistered = 1;
    return 1;
}

// The count is only a claim until its bytes arrive: the buffer grows with what is read, so a cut or
// hostile table never asks the heap for much more than it holds. Returns the bytes read.
int LocalizeAsset::ReadTable(IInputStream* pInputStream, unsigned int size)
{
    unsigned int capacity = size < FIRST_READ_SIZE ? size : FIRST_READ_SIZE;
    VXSetMemoryInfo(__FILE__, __LINE__);
    // A count of 0 still allocates one byte, so a null buffer means only that the allocation
    // failed.
    m_DataBuffer = new (std::nothrow) unsigned char[capacity > 0 ? capacity : 1];
    if (m_DataBuffer == nullptr)
        return 0;
    unsigned int got = 0;
    while (got < size)
    {
        if (got == capacity)
        {
            // Doubles while the remainder is larger than the present capacity, otherwise takes the
            // exact size; comparing with the difference avoids overflow. For 150000 bytes the
            // capacity goes 65536, 131072, 150000.
            unsigned int grown = capacity < size - capacity ? capacity * 2 : size;
            VXSetMemoryInfo(__FILE__, __LINE__);
            unsigned char* pGrown = new (std::nothrow) unsigned char[grown];
            if (pGrown == nullptr)
                break;
            memcpy(pGrown, m_DataBuffer, got);
            delete[] m_DataBuffer;
            m_DataBuffer = pGrown;
            capacity = grown;
        }
        int n = pInputStream->Read(m_DataBuffer + got, (int)(capacity - got));
        // A result of zero or less is not yet the end: the stream's own count of the last read
        // decides whether some bytes came through.
        if (n <= 0)
            n = pInputStream->GetLastNumBytesRead();
        if (n <= 0)
            break;
        got += (unsigned int)n;
    }
    return (int)got;
}

// Each entry is a key ending in one zero byte, then a text ending in a zero pair. The key OK with
// the text Hi takes 3 + 6 = 9 bytes, and the next key starts right behind it. An empty table
// passes with no entries.
int LocalizeAsset::Index(unsigned int size)
{
    const unsigned char* pCursor = m_DataBuffer;
    const unsigned char* pEnd = m_DataBuffer + size;
    while (pCursor < pEnd)
    {
        const char* pKey = reinterpret_cast<const char*>(pCursor);
        while (pCursor < pEnd && *pCursor != 0)
            ++pCursor;
        if (pCursor == pEnd)
        {
            StatusPrintf(SU_Engine, SI_Warning, "LocalizeAsset::Load - %s: key at %d is not terminated\n", GetName(),
                         (int)(reinterpret_cast<const unsigned char*>(pKey) - m_DataBuffer));
            return 0;
        }
        ++pCursor;
        const unsigned char* pText = pCursor;
        // Steps by whole units because a single zero byte is normal inside a text: H is stored as
        // 00 48. Only a pair of zeros ends it.
        while (pEnd - pCursor >= 2 && (pCursor[0] != 0 || pCursor[1] != 0))
            pCursor += 2;
        if (pEnd - pCursor < 2)
        {
            StatusPrintf(SU_Engine, SI_Warning, "LocalizeAsset::Load - %s: text of '%s' is not terminated\n",
                         GetName(), pKey);
            return 0;
        }
        pCursor += 2;
        // Both terminators have been seen by now, so neither pointer can lead a reader of the
        // string past the buffer.
        m_StringsHash.Add(pKey, pText);
    }
    return 1;
}

// Releases what Load acquired; the destructor does not.
void LocalizeAsset::Unload()
{
    StatusPrintf(SU_Engine, SI_Info, "LocalizeAsset::Unload - %s\n", GetName());
    if (m_IsRegistered)
    {
        ScaleformManager* pManager = ScaleformManager::Instance();
        if (pManager != nullptr)
            pManager->RemoveLocalizeAsset(this);
        m_IsRegistered = 0;
    }
    delete[] m_DataBuffer;
    m_DataBuffer = nullptr;
    m_StringsHash.Clear();
}

// The pointer stays good only until Unload frees the buffer.
const void* LocalizeAsset::GetString(const char* pKey)
{
    const void* pText = nullptr;
    if (!m_StringsHash.Get(pKey, &pText))
        return nullptr;
    return pText;
}
