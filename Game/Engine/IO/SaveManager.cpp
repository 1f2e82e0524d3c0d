/*
 * Moves serialisable objects between their memory buffers and files in the NAND home directory.
 * Load accepts a file after VerifyFile has matched its length with the object's buffer; Save
 * either closes its output stream to finish the file or discards it. The NAND results checked here
 * mostly pass through ParseNandResult, which looks them up in a table to choose the log line, the
 * player's message and whether the file name is kept in m_CorruptFile. DeleteCorruptFile later
 * removes the file remembered there, so the two share that one name.
 */
#include "Engine/IO/SaveManager.h"

#include "Engine/Core/Debug.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/GameEntity.h"
#include "Engine/IO/ISerializeable.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/UI/UIFlashEntity.h"
#include "Engine/IO/WiiNandInputStream.h"
#include "Engine/IO/WiiNandOutputStream.h"
#include "Host/WiiSDK/NAND.h"

#include <stdio.h>
#include <string.h>

namespace
{
// How one NAND result is handled: the name for the log, whether the file concerned is remembered
// as corrupt, and the key of the player's message, where null means that no message is shown.
struct NandResultInfo
{
    int         code;
    const char* pName;
    int         rememberCorrupt;
    const char* pMessage;
};

// ParseNandResult searches this table by code, and a code with no row is neither logged nor shown.
// NAND_RESULT_ECC_CRIT, for example, remembers the file and shows "NAND_07", while
// NAND_RESULT_NOEXISTS is logged without bothering the player, since a missing save is an ordinary
// case.
const NandResultInfo kNandResults[] = {
    {NAND_RESULT_OK, "NAND_RESULT_OK", 0, nullptr},
    {NAND_RESULT_ACCESS, "NAND_RESULT_ACCESS", 0, nullptr},
    {NAND_RESULT_ALLOC_FAILED, "NAND_RESULT_ALLOC_FAILED", 0, "NAND_11"},
    {NAND_RESULT_BUSY, "NAND_RESULT_BUSY", 0, "NAND_11"},
    {NAND_RESULT_CORRUPT, "NAND_RESULT_CORRUPT", 0, "NAND_08"},
    {NAND_RESULT_ECC_CRIT, "NAND_RESULT_ECC_CRIT", 1, "NAND_07"},
    {NAND_RESULT_EXISTS, "NAND_RESULT_EXISTS", 0, nullptr},
    {NAND_RESULT_INVALID, "NAND_RESULT_INVALID", 1, "NAND_07"},
    {NAND_RESULT_MAXBLOCKS, "NAND_RESULT_MAXBLOCKS", 0, "NAND_05"},
    {NAND_RESULT_MAXFD, "NAND_RESULT_MAXFD", 0, nullptr},
    {NAND_RESULT_MAXFILES, "NAND_RESULT_MAXFILES", 0, "NAND_06"},
    {NAND_RESULT_NOEXISTS, "NAND_RESULT_NOEXISTS", 0, nullptr},
    {NAND_RESULT_NOTEMPTY, "NAND_RESULT_NOTEMPTY", 0, nullptr},
    {NAND_RESULT_OPENFD, "NAND_RESULT_OPENFD", 0, nullptr},
    {NAND_RESULT_AUTHENTICATION, "NAND_RESULT_AUTHENTICATION", 1, "NAND_07"},
    {NAND_RESULT_MAXDEPTH, "NAND_RESULT_MAXDEPTH", 0, nullptr},
    {NAND_RESULT_UNKNOWN, "NAND_RESULT_UNKNOWN", 0, nullptr},
    {NAND_RESULT_FATAL_ERROR, "NAND_RESULT_FATAL_ERROR", 0, nullptr},
};

void ShowMessage(const char* pKey)
{
    // Until the game entity exists there is nothing to show the message with, so it is dropped;
    // the log line from ParseNandResult remains.
    if (GameEntity::Instance() != nullptr)
        GameEntity::Instance()->ShowTRCMessage(pKey);
}
} // namespace

SaveManager::SaveManager()
{
    m_CorruptFile[0] = '\0';
}

SaveManager::~SaveManager()
{
}

void SaveManager::Initialize()
{
    m_CorruptFile[0] = '\0';
}

void SaveManager::Uninitialize()
{
}

int SaveManager::MakeFilePath(char* pOut, unsigned int outSize, const char* pDirectory, const char* pName)
{
    if (pName == nullptr || pName[0] == '\0' || strchr(pName, '/') != nullptr || strchr(pName, '\\') != nullptr ||
        strcmp(pName, ".") == 0 || strcmp(pName, "..") == 0)
        return 0;
    // snprintf returns the length the full path needs, so a result equal to outSize already means
    // that it was cut. A directory of 50 characters, the slash and a name of 13 make 64, which is
    // refused for a buffer of 64 because the terminator has no room.
    int length = snprintf(pOut, outSize, "%s/%s", pDirectory, pName);
    return (length > 0 && (unsigned int)length < outSize) ? 1 : 0;
}

int SaveManager::Save(const char* path, ISerializeable* pData)
{
    VXSetMemoryInfo(__FILE__, __LINE__);
    WiiNandOutputStream* pStream = new WiiNandOutputStream(pData->GetBuffer(), pData->GetBufferSize());
    int result = 0;
    // A save whose stream could not open or whose object did not serialise whole must not replace
    // the good file already on the flash memory.
    if (pStream->Open(path) && pData->SaveData(pStream))
    {
        // The error code is read after Close, so that an error reported while finishing the file
        // also makes the save fail.
        pStream->Close();
        result = pStream->GetErrorCode() == NAND_RESULT_OK ? 1 : 0;
    }
    else
    {
        StatusPrintf(SU_Engine, SI_Info, "SaveManager::Save - (%s) was not written\n", path != nullptr ? path : "NULL");
        pStream->Discard();
    }
    delete pStream;
    return result;
}

int SaveManager::Load(const char* path, ISerializeable* pData)
{
    VXSetMemoryInfo(__FILE__, __LINE__);
    WiiNandInputStream* pStream = new WiiNandInputStream(pData->GetBuffer(), pData->GetBufferSize());
    if (path != nullptr)
    {
        // The object's buffer size is the expected file size. A missing file or one of another
        // length ends here, before LoadData can change the object. VerifyFile has closed its own
        // handle by the time the stream opens the file.
        if (!VerifyFile(path, pData->GetBufferSize()))
        {
            delete pStream;
            return 0;
        }
        pStream->Open(path);
        if (pStream->GetErrorCode() != NAND_RESULT_OK)
        {
            delete pStream;
            return 0;
        }
    }
    else
    {
        // Without a path there is no file to verify, and the error code is not examined; LoadData
        // gets a stream opened on no file, over the object's buffer.
        pStream->Open(nullptr);
    }
    int result = pData->LoadData(pStream);
    pStream->Close();
    delete pStream;
    return result;
}

int SaveManager::Delete(const char* path)
{
    char homeDir[NAND_MAX_PATH];
    // ParseNandResult hands back the code it was given and NAND_RESULT_OK is 0, so a true
    // condition means failure. The null name keeps a failed directory query from marking a file as
    // corrupt.
    if (ParseNandResult("SaveManager::Delete - NANDGetHomeDir", NANDGetHomeDir(homeDir), nullptr))
        return 0;
    char fullPath[NAND_MAX_PATH];
    // A refused name is reported as NAND_RESULT_INVALID, with its message, but the null name keeps
    // it out of m_CorruptFile. The comparison with 0 is then false, so the caller gets 0.
    if (!MakeFilePath(fullPath, sizeof(fullPath), homeDir, path))
        return ParseNandResult("SaveManager::Delete - NANDDelete", NAND_RESULT_INVALID, nullptr) == 0;
    return ParseNandResult("SaveManager::Delete - NANDDelete", NANDDelete(fullPath), path) == 0 ? 1 : 0;
}

int SaveManager::VerifyFile(const char* path, unsigned int bytes)
{
    char homeDir[NAND_MAX_PATH];
    if (ParseNandResult("SaveManager::VerifyFile - NANDGetHomeDir", NANDGetHomeDir(homeDir), path))
        return 0;
    char fullPath[NAND_MAX_PATH];
    if (!MakeFilePath(fullPath, sizeof(fullPath), homeDir, path))
    {
        // Not a file of ours: refused, and nothing is remembered as corrupt.
        ParseNandResult("SaveManager::VerifyFile - NANDOpen", NAND_RESULT_INVALID, nullptr);
        return 0;
    }
    NANDFileInfo info;
    if (ParseNandResult("SaveManager::VerifyFile - NANDOpen", NANDOpen(fullPath, &info, NAND_ACCESS_READ), path))
        return 0;
    uint32_t length = 0;
    if (ParseNandResult("SaveManager::VerifyFile - NANDGetLength", NANDGetLength(&info, &length), path))
    {
        // The file is open by now and must be closed on this path too. The result of closing is
        // ignored because the failed length query has already been reported.
        NANDClose(&info);
        return 0;
    }
    // Closing comes before the length comparison, so a file of the wrong size is not left open.
    if (ParseNandResult("SaveManager::VerifyFile - NANDClose", NANDClose(&info), path))
        return 0;
    if (length != bytes)
    {
        // The NAND calls succeeded, so a failure code is supplied here to get its handling from
        // the table: the path is remembered as corrupt and "NAND_07" is shown. A file of 4000
        // bytes where 4096 are expected takes this path.
        ParseNandResult("SaveManager::VerifyFile - Incorrect File Size", NAND_RESULT_AUTHENTICATION, path);
        StatusPrintf(SU_Engine, SI_Info, "File (%s) size [%d] did not match expected size [%d]\n", path, (int)length,
                     (int)bytes);
        return 0;
    }
    return 1;
}

int SaveManager::DoesFileExist(const char* path)
{
    char homeDir[NAND_MAX_PATH];
    char fullPath[NAND_MAX_PATH];
    // Results are compared directly rather than given to ParseNandResult, so asking about an
    // absent file leaves no log line, message or corrupt mark. A file that exists but cannot be
    // opened for reading also counts as absent.
    if (NANDGetHomeDir(homeDir) != NAND_RESULT_OK || !MakeFilePath(fullPath, sizeof(fullPath), homeDir, path))
        return 0;
    NANDFileInfo info;
    if (NANDOpen(fullPath, &info, NAND_ACCESS_READ) != NAND_RESULT_OK)
        return 0;
    NANDClose(&info);
    return 1;
}

int SaveManager::CheckAvailableSpace(unsigned int bytes, unsigned int inodes)
{
    // Rounds up to blocks of 16 KiB, in 64 bits so that adding 0x3FFF cannot wrap for sizes near 4
    // GiB. The player's figure is in units of eight such blocks, also rounded up: 200000 bytes
    // need 13 file system blocks, shown as 2.
    unsigned int fsBlocks = (unsigned int)(((unsigned long long)bytes + 0x3FFF) >> 14);
    unsigned int userBlocks = (fsBlocks + 7) / 8;
    uint32_t answer = 0;
    if (ParseNandResult("SaveManager::CheckAvailableSpace - NANDCheck", NANDCheck(fsBlocks, inodes, &answer), ""))
        return 0;
    StatusPrintf(SU_Engine, SI_Info, "\n\n*****  NAND CHECK  *****\n\tBuffer Size: %d\n\tBlocks: %d\n\tiNodes: %d\n",
                 (int)bytes, (int)fsBlocks, (int)inodes);
    // Lack of space is tested before lack of inodes, so when both bits are set the player gets the
    // message about space alone.
    if (answer & NAND_CHECK_SYS_INSSPACE)
    {
        StatusPrintf(SU_Engine, SI_Info, "NAND Check Result: NAND_CHECK_SYS_INSSPACE\n");
        EntityHandle* pPopup = GameEntity::Instance() != nullptr ? GameEntity::Instance()->GetTRCPopupMovie() : nullptr;
        if (pPopup != nullptr)
        {
            // The cast yields null when the popup is of another type; the block count is then left
            // out, but the message is still requested.
            UIFlashEntity* pMovie = dynamic_cast<UIFlashEntity*>(pPopup->GetEntity());
            VX_ASSERT(pMovie != nullptr, "Expected entity type of UIFlashEntity for the message popup");
            if (pMovie != nullptr)
                pMovie->SetVariableInt("Nand_Blocks", (int)userBlocks);
        }
        ShowMessage("NAND_02");
        return 0;
    }
    if (answer & NAND_CHECK_SYS_INSINODE)
    {
        StatusPrintf(SU_Engine, SI_Info, "NAND Check Result: NAND_CHECK_SYS_INSINODE\n");
        ShowMessage("NAND_03");
        return 0;
    }
    return 1;
}

void SaveManager::SetCorruptFile(const char* path)
{
    // One name is held at a time: a newer one replaces the older, null clears it, and a name over
    // 255 characters is cut.
    snprintf(m_CorruptFile, sizeof(m_CorruptFile), "%s", path != nullptr ? path : "");
}

void SaveManager::DeleteCorruptFile()
{
    if (m_CorruptFile[0] != '\0')
    {
        Delete(m_CorruptFile);
        // The name is cleared whether or not the deletion succeeded, so a file that cannot be
        // deleted is not tried again on the next call.
        m_CorruptFile[0] = '\0';
    }
}

int SaveManager::ParseNandResult(const char* pFunctionName, int result, const char* pFileName)
{
    for (const NandResultInfo& info : kNandResults)
    {
        if (info.code != result)
            continue;
        StatusPrintf(SU_Engine, SI_Info, "%s Result: %s\n", pFunctionName, info.pName);
        // The result alone does not mark a file: callers pass a null name when the failure says
        // nothing about a particular file.
        if (info.rememberCorrupt && pFileName != nullptr && pFileName[0] != '\0')
            SetCorruptFile(pFileName);
        if (info.pMessage != nullptr)
            ShowMessage(info.pMessage);
        break;
    }
    return result;
}
