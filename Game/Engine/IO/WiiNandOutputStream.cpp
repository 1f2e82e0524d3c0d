/*
 * Gathers a save in the caller's buffer and puts it on flash in one commit. Open only prepares the
 * path and rewinds, Write and Seek work purely in memory, and Close does the flash work: create,
 * open, write and close a temporary file, then move it to the home directory. Each step runs only
 * if the one before succeeded. m_Closed limits every Open to one commit, whether Close is called
 * directly or by the destructor.
 */
#include "Engine/IO/WiiNandOutputStream.h"

#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/IO/SaveManager.h"
#include "Engine/IO/WiiNandBuffer.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

WiiNandOutputStream::WiiNandOutputStream(unsigned char* pBuffer, unsigned int bufferSize)
    : m_pBuffer(pBuffer), m_LastNumBytesWritten(0), m_BufferSize(bufferSize), m_BufferOffset(0), m_ErrorCode(0),
      m_Closed(0)
{
    m_FilePath[0] = '\0';
    m_FileName[0] = '\0';
}

WiiNandOutputStream::~WiiNandOutputStream()
{
    // Commits on behalf of a caller that wrote but never closed. With the position at 0 nothing is
    // committed, and Discard prevents it by setting m_Closed.
    if (m_BufferOffset != 0 && !m_Closed)
        Close();
}

int WiiNandOutputStream::Open(const char* pFilename)
{
    VX_ASSERT(m_pBuffer != NULL, "WiiNandOutputStream - Buffer was not set properly");
    if (m_pBuffer == nullptr)
        return 0;
    m_FilePath[0] = '\0';
    m_FileName[0] = '\0';
    // Allows a new commit, so the same object can be opened again after Close or Discard.
    m_Closed = 0;
    // With a null name the path stays empty and Close leaves flash alone; the data then lives only
    // in the buffer.
    if (pFilename != nullptr && !SaveManager::MakeFilePath(m_FilePath, sizeof(m_FilePath), "/tmp", pFilename))
    {
        // A name that is not a bare file name could reach another file: refused.
        m_FilePath[0] = '\0';
        m_ErrorCode = Core::GetSaveManager()->ParseNandResult("WiiNandOutputStream::Open", NAND_RESULT_INVALID, nullptr);
        return 0;
    }
    if (pFilename != nullptr)
        snprintf(m_FileName, sizeof(m_FileName), "%s", pFilename);
    unsigned int extra = m_BufferSize % 32;
    VX_ASSERT(0 == extra, "WiiNandOutputStream::Open()\nm_BufferSize is not a multiple of 32!");
    unsigned int align = (unsigned int)((uintptr_t)m_pBuffer % 32);
    VX_ASSERT(0 == align, "WiiNandOutputStream::Open()\nm_pBuffer is not 32-byte aligned!");
    m_BufferOffset = 0;
    m_LastNumBytesWritten = 0;
    return 1;
}

int WiiNandOutputStream::Write(const void* pBuffer, int numBytes)
{
    if (m_pBuffer == nullptr || numBytes < 0 || (pBuffer == nullptr && numBytes > 0))
        return 0;
    // The 64-bit sum cannot wrap. A write that does not fit is refused whole, leaving the buffer,
    // the position and the last count as they were.
    unsigned long long requestedSize = (unsigned long long)m_BufferOffset + (unsigned int)numBytes;
    VX_ASSERT(requestedSize <= m_BufferSize,
              "WiiNandOutputStream - Data has exceeded the size of the provided buffer!\nRequested Size: %d\nBuffer Size: %d",
              (int)requestedSize, (int)m_BufferSize);
    if (requestedSize > m_BufferSize)
        return 0;
    memcpy(m_pBuffer + m_BufferOffset, pBuffer, (size_t)numBytes);
    m_BufferOffset += (unsigned int)numBytes;
    m_LastNumBytesWritten = numBytes;
    return 1;
}

int WiiNandOutputStream::Seek(SeekOrigin seekOrigin, int numBytes)
{
    return WiiNandBufferSeek((int)seekOrigin, numBytes, m_pBuffer, m_BufferSize, &m_BufferOffset);
}

void WiiNandOutputStream::Close()
{
    // A closed stream keeps the outcome of its commit.
    if (m_Closed)
        return;
    m_ErrorCode = NAND_RESULT_OK;
    // Set before the first flash call, so a failed commit is not tried again by the destructor.
    m_Closed = 1;
    if (m_pBuffer == nullptr || m_FilePath[0] == '\0')
        return;
    StatusPrintf(SU_Engine, SI_Info, "Closing: %s\n", m_FilePath);
    SaveManager* pSaveManager = Core::GetSaveManager();

    // The temporary file is the one written here; a failure in it says nothing about the save in
    // the home directory, so no file is remembered as corrupt from a commit.
    NANDDelete(m_FilePath);   // a temporary file left by an earlier failed commit
    m_ErrorCode = NANDCreate(m_FilePath, 0x3D, 0);
    if (pSaveManager->ParseNandResult("WiiNandOutputStream::Close - NANDCreate", m_ErrorCode, nullptr))
        return;
    NANDFileInfo info;
    m_ErrorCode = NANDOpen(m_FilePath, &info, NAND_ACCESS_WRITE);
    if (!pSaveManager->ParseNandResult("WiiNandOutputStream::Close - NANDOpen", m_ErrorCode, nullptr))
    {
        // The whole buffer is written, not just the part up to the position, so every save file
        // has the buffer's size and bytes never written go out as the buffer held them.
        int32_t count = NANDWrite(&info, m_pBuffer, m_BufferSize);
        m_ErrorCode = count == (int32_t)m_BufferSize ? NAND_RESULT_OK : (count >= 0 ? NAND_RESULT_AUTHENTICATION : count);
        if (pSaveManager->ParseNandResult("WiiNandOutputStream::Close - NANDWrite", m_ErrorCode, nullptr))
        {
            // The result of this close is dropped so that m_ErrorCode keeps the reason the write
            // failed.
            NANDClose(&info);
        }
        else
        {
            m_ErrorCode = NANDClose(&info);
            if (!pSaveManager->ParseNandResult("WiiNandOutputStream::Close - NANDClose", m_ErrorCode, nullptr))
            {
                char homeDir[NAND_MAX_PATH];
                m_ErrorCode = NANDGetHomeDir(homeDir);
                if (!pSaveManager->ParseNandResult("WiiNandOutputStream::Close - NANDGetHomeDir", m_ErrorCode, nullptr))
                {
                    // The old save stays in place until this last step; whatever fails earlier
                    // leaves it as it was.
                    m_ErrorCode = NANDMove(m_FilePath, homeDir);
                    pSaveManager->ParseNandResult("WiiNandOutputStream::Close - NANDMove", m_ErrorCode, nullptr);
                }
            }
        }
    }
    // Reached from every failure after the create, so no partial temporary file stays behind.
    // After a successful move there is nothing left to delete.
    if (m_ErrorCode != NAND_RESULT_OK)
        NANDDelete(m_FilePath);
}
