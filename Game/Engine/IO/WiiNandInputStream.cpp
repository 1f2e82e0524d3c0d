/*
 * Loads a save file from flash into a buffer supplied by the caller, then serves reads from that
 * memory. Open does all the flash work, from building the path to closing the file, and stops at
 * the first step that fails, leaving its code in m_ErrorCode. Read and Skip both go through
 * Advance, which keeps the position inside the buffer, while Seek leaves that to the shared
 * position rules.
 */
#include "Engine/IO/WiiNandInputStream.h"

#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/IO/SaveManager.h"
#include "Engine/IO/WiiNandBuffer.h"

#include <stdint.h>
#include <string.h>

WiiNandInputStream::WiiNandInputStream(unsigned char* pBuffer, unsigned int bufferSize)
    : m_pBuffer(pBuffer), m_LastNumBytesRead(0), m_BufferSize(bufferSize), m_BufferOffset(0), m_ErrorCode(0)
{
    m_FilePath[0] = '\0';
}

WiiNandInputStream::~WiiNandInputStream()
{
}

int WiiNandInputStream::Open(const char* pFilename)
{
    m_ErrorCode = NAND_RESULT_OK;
    VX_ASSERT(m_pBuffer != NULL, "WiiNandInputStream - Buffer was not set properly");
    if (m_pBuffer == nullptr)
        return 0;
    m_FilePath[0] = '\0';
    unsigned int extra = m_BufferSize % 32;
    VX_ASSERT(0 == extra, "WiiNandInputStream::Open()\nm_BufferSize is not a multiple of 32!");
    unsigned int align = (unsigned int)((uintptr_t)m_pBuffer % 32);
    VX_ASSERT(0 == align, "WiiNandInputStream::Open()\nm_pBuffer is not 32-byte aligned!");
    m_BufferOffset = 0;
    m_LastNumBytesRead = 0;
    // Without a name the stream serves what the buffer already holds, and flash is not touched.
    if (pFilename == nullptr)
        return 1;

    SaveManager* pSaveManager = Core::GetSaveManager();
    char homeDir[NAND_MAX_PATH];
    m_ErrorCode = NANDGetHomeDir(homeDir);
    if (pSaveManager->ParseNandResult("WiiNandInputStream::Open - NANDGetHomeDir", m_ErrorCode, nullptr))
        return 0;
    if (!SaveManager::MakeFilePath(m_FilePath, sizeof(m_FilePath), homeDir, pFilename))
    {
        m_FilePath[0] = '\0';
        m_ErrorCode = pSaveManager->ParseNandResult("WiiNandInputStream::Open - NANDOpen", NAND_RESULT_INVALID, nullptr);
        return 0;
    }
    StatusPrintf(SU_Engine, SI_Info, "Opening: %s\n", m_FilePath);

    NANDFileInfo info;
    m_ErrorCode = NANDOpen(m_FilePath, &info, NAND_ACCESS_READ);
    // From here on the file name goes along with the result, because a failure now concerns this
    // very save.
    if (pSaveManager->ParseNandResult("WiiNandInputStream::Open - NANDOpen", m_ErrorCode, pFilename))
        return 0;
    uint32_t length = 0;
    m_ErrorCode = NANDGetLength(&info, &length);
    if (pSaveManager->ParseNandResult("WiiNandInputStream::Open - NANDGetLength", m_ErrorCode, pFilename))
    {
        NANDClose(&info);
        return 0;
    }
    // Checked before NANDRead, so a file too long for the buffer leaves its contents untouched.
    if (length > m_BufferSize)
    {
        m_ErrorCode = NAND_RESULT_AUTHENTICATION;
        NANDClose(&info);
        return 0;
    }
    int32_t count = NANDRead(&info, m_pBuffer, length);
    // A short read counts as a failure too: for a length of 4096, a count of 4096 is OK, 4000
    // becomes NAND_RESULT_AUTHENTICATION, and a negative count is kept as the error code.
    m_ErrorCode = count == (int32_t)length ? NAND_RESULT_OK : (count >= 0 ? NAND_RESULT_AUTHENTICATION : count);
    if (pSaveManager->ParseNandResult("WiiNandInputStream::Open - NANDRead", m_ErrorCode, pFilename))
    {
        NANDClose(&info);
        return 0;
    }
    m_ErrorCode = NANDClose(&info);
    if (pSaveManager->ParseNandResult("WiiNandInputStream::Open - NANDClose", m_ErrorCode, pFilename))
        return 0;
    return 1;
}

// Nothing is left to release: Open has closed the file itself, and the buffer belongs to the
// caller.
void WiiNandInputStream::Close()
{
}

int WiiNandInputStream::Advance(int numBytes, void* pDestination)
{
    if (m_pBuffer == nullptr || numBytes < 0)
        return 0;
    // Summed in 64 bits so that a large count cannot wrap past the check. At offset 4000 of 4096,
    // a request for 200 gives 4200 and is refused with the position unmoved.
    unsigned long long requestedSize = (unsigned long long)m_BufferOffset + (unsigned int)numBytes;
    VX_ASSERT(requestedSize <= m_BufferSize,
              "WiiNandInputStream - Data has exceeded the size of the provided buffer!\nRequested Size: %d\nBuffer Size: %d",
              (int)requestedSize, (int)m_BufferSize);
    if (requestedSize > m_BufferSize)
        return 0;
    if (pDestination != nullptr)
        memcpy(pDestination, m_pBuffer + m_BufferOffset, (size_t)numBytes);
    m_BufferOffset += (unsigned int)numBytes;
    return 1;
}

int WiiNandInputStream::Read(void* pBuffer, int numBytes)
{
    // Advance takes a null destination as a skip, so a read without one has to be turned away
    // here.
    if (pBuffer == nullptr && numBytes > 0)
        return 0;
    if (!Advance(numBytes, pBuffer))
        return 0;
    m_LastNumBytesRead = numBytes;
    return numBytes;
}

int WiiNandInputStream::Skip(int numBytes)
{
    return Advance(numBytes, nullptr);
}

int WiiNandInputStream::Seek(SeekOrigin seekOrigin, int numBytes)
{
    // The cast relies on the enum values being 0 for start, 1 for current and 2 for end.
    return WiiNandBufferSeek((int)seekOrigin, numBytes, m_pBuffer, m_BufferSize, &m_BufferOffset);
}
