/*
 * Reads a whole disc file into one fresh buffer, which passes to the caller only if every byte
 * arrived.
 */
#include "Engine/RegistryDiscFile.h"

#include "Engine/MemoryManager.h"
#include "Engine/Wii/WiiFileInputStream.h"

int RegistryReadDiscFile(const char* pFileName, unsigned char** ppData, int* pSize)
{
    *ppData = nullptr;
    *pSize = 0;
    FileInputStream stream;
    if (!stream.Open(pFileName))
        return 0;
    int            size = stream.GetLength();
    // An empty file still gets one byte, so it succeeds with a non-null pointer and size 0.
    unsigned char* pData = static_cast<unsigned char*>(VXmalloc(size > 0 ? (unsigned long)size : 1ul, __FILE__, __LINE__));
    int            read = pData != nullptr && size > 0 ? stream.Read(pData, size) : 0;
    stream.Close();
    if (pData == nullptr || read != size)
    {
        VXfree(pData);
        return 0;
    }
    *ppData = pData;
    *pSize = size;
    return 1;
}
