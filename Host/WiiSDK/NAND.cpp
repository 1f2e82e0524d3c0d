#include "Host/WiiSDK/NAND.h"

#include "Host/HostOptions.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <mutex>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace
{
// The title's home directory, as the console names it.
const char kHomeDir[] = "/title/00010000/514d4f54/data";
const char kTmpDir[] = "/tmp";

std::mutex       s_Mutex;
char             s_Root[4096] = "";
int              s_RootSet = 0;    // set by the host control, even to an empty path
int              s_Prepared = 0;   // 1 ready, -1 refused, 0 not yet looked at
uint32_t         s_QuotaBlocks = 0xFFFFFFFFu;
uint32_t         s_QuotaInodes = 0xFFFFFFFFu;
NANDHostStepHook s_StepHook = nullptr;

void Step(const char* pStep)
{
    if (s_StepHook != nullptr)
        s_StepHook(pStep);
}

int32_t FromErrno(int error)
{
    switch (error)
    {
    case ENOENT: case ENOTDIR: return NAND_RESULT_NOEXISTS;
    case EEXIST: return NAND_RESULT_EXISTS;
    case EACCES: case EPERM: case EROFS: return NAND_RESULT_ACCESS;
    case ENOSPC: case EDQUOT: return NAND_RESULT_MAXBLOCKS;
    case EMFILE: case ENFILE: return NAND_RESULT_MAXFD;
    case ENOTEMPTY: return NAND_RESULT_NOTEMPTY;
    case EISDIR: case EINVAL: case ENAMETOOLONG: return NAND_RESULT_INVALID;
    case ENOMEM: return NAND_RESULT_ALLOC_FAILED;
    case EIO: return NAND_RESULT_CORRUPT;
    default: return NAND_RESULT_UNKNOWN;
    }
}

int MakeDirs(const char* pPath)
{
    char path[4096];
    snprintf(path, sizeof(path), "%s", pPath);
    for (char* p = path + 1; *p != '\0'; ++p)
    {
        if (*p == '/')
        {
            *p = '\0';
            if (mkdir(path, 0700) != 0 && errno != EEXIST)
                return 0;
            *p = '/';
        }
    }
    return (mkdir(path, 0700) == 0 || errno == EEXIST) ? 1 : 0;
}

// Calls visit with the full path of every entry of a directory but "." and "..".
template <typename Visit>
void ForEachEntry(const char* pDir, Visit visit)
{
    DIR* pListing = opendir(pDir);
    if (pListing == nullptr)
        return;
    while (dirent* pEntry = readdir(pListing))
    {
        if (strcmp(pEntry->d_name, ".") == 0 || strcmp(pEntry->d_name, "..") == 0)
            continue;
        char path[4608];   // a host path (4160 at most), a slash and a name (255 at most)
        snprintf(path, sizeof(path), "%s/%s", pDir, pEntry->d_name);
        visit(path);
    }
    closedir(pListing);
}

// The stand-in's own mark on a folder: only a folder that carries it (or an empty one, which then
// gets it) is taken as the flash memory, so no option can make it clear or fill a folder of others.
const char kMarkerName[] = ".quillmoth-nand";
const char kMarkerText[] = "internal flash memory of quillmoth; tmp/ in here is cleared at each start\n";

int IsDirectoryAt(int dirFd, const char* pName)
{
    struct stat info;
    return fstatat(dirFd, pName, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
}

// What a folder holds, as far as the ownership check needs it.
enum FolderContents
{
    FolderContents_Unreadable,
    FolderContents_Empty,
    FolderContents_Marked,
    FolderContents_EarlierLayout,   // only the "title" and "tmp" folders an earlier version laid out
    FolderContents_Foreign
};

FolderContents ContentsOf(int rootFd)
{
    struct stat info;
    if (fstatat(rootFd, kMarkerName, &info, AT_SYMLINK_NOFOLLOW) == 0)
        return S_ISREG(info.st_mode) ? FolderContents_Marked : FolderContents_Foreign;
    int listFd = dup(rootFd);
    DIR* pListing = listFd >= 0 ? fdopendir(listFd) : nullptr;
    if (pListing == nullptr)
    {
        if (listFd >= 0)
            close(listFd);
        return FolderContents_Unreadable;
    }
    rewinddir(pListing);
    int entries = 0;
    int layoutOnly = 1;
    while (dirent* pEntry = readdir(pListing))
    {
        if (strcmp(pEntry->d_name, ".") == 0 || strcmp(pEntry->d_name, "..") == 0)
            continue;
        ++entries;
        int isLayout = (strcmp(pEntry->d_name, "title") == 0 || strcmp(pEntry->d_name, "tmp") == 0) &&
                       IsDirectoryAt(rootFd, pEntry->d_name);
        if (!isLayout)
            layoutOnly = 0;
    }
    closedir(pListing);
    if (entries == 0)
        return FolderContents_Empty;
    return layoutOnly ? FolderContents_EarlierLayout : FolderContents_Foreign;
}

// Null when pRoot may be the flash memory, else why not. Opens the folder into *pRootFd when asked.
const char* RootProblem(const char* pRoot, int* pRootFd)
{
    if (pRoot == nullptr || pRoot[0] == '\0')
        return "no folder given";
    char resolved[PATH_MAX];
    if (realpath(pRoot, resolved) == nullptr)
        return errno == ENOENT ? "no such folder" : errno == ENOTDIR ? "not a folder" : "cannot be resolved";
    if (strcmp(resolved, "/") == 0)
        return "the filesystem root cannot be the flash memory";
    int rootFd = open(resolved, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0)
        return errno == ENOTDIR ? "not a folder" : "cannot be opened";
    const char* pProblem = nullptr;
    switch (ContentsOf(rootFd))
    {
    case FolderContents_Unreadable: pProblem = "cannot be read"; break;
    case FolderContents_Foreign:
        pProblem = "holds files of something else (a flash folder of this program carries \".quillmoth-nand\"; give an empty folder)";
        break;
    default: break;
    }
    if (pProblem != nullptr || pRootFd == nullptr)
        close(rootFd);
    else
        *pRootFd = rootFd;
    return pProblem;
}

int WriteMarker(int rootFd)
{
    int fd = openat(rootFd, kMarkerName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno == EEXIST;
    ssize_t length = (ssize_t)strlen(kMarkerText);
    int ok = write(fd, kMarkerText, (size_t)length) == length;
    return close(fd) == 0 && ok;
}

int MakeDirAt(int dirFd, const char* pName)
{
    if (mkdirat(dirFd, pName, 0700) == 0)
        return 1;
    return errno == EEXIST && IsDirectoryAt(dirFd, pName);
}

// Drops every file of the stand-in's own temporary folder; nothing outside it, nothing through a link.
int ClearTemporaryFolder(int rootFd)
{
    int tmpFd = openat(rootFd, kTmpDir + 1, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (tmpFd < 0)
        return 0;
    DIR* pListing = fdopendir(tmpFd);
    if (pListing == nullptr)
    {
        close(tmpFd);
        return 0;
    }
    while (dirent* pEntry = readdir(pListing))
    {
        if (strcmp(pEntry->d_name, ".") == 0 || strcmp(pEntry->d_name, "..") == 0)
            continue;
        if (!IsDirectoryAt(tmpFd, pEntry->d_name))
            unlinkat(tmpFd, pEntry->d_name, 0);
    }
    closedir(pListing);
    return 1;
}

// Takes the flash folder once per start: checks that it is the stand-in's own, lays out the home
// and temporary folders and drops the temporary files of an earlier run, as the console does at
// power-on. A refused folder makes every call fail with NAND_RESULT_ACCESS; the reason is printed once.
int Prepare()
{
    if (s_Prepared != 0)
        return s_Prepared > 0;
    if (s_Root[0] == '\0' && !s_RootSet)
    {
        const char* pNand = HostGetOptions()->pNandDir;
        // Only the default folder is made here: a folder named on the command line must exist.
        if (pNand != nullptr && strcmp(pNand, HostDefaultNandDir()) == 0)
            MakeDirs(pNand);
        snprintf(s_Root, sizeof(s_Root), "%s", pNand != nullptr ? pNand : "");
    }
    s_Prepared = -1;
    int rootFd = -1;
    const char* pProblem = RootProblem(s_Root, &rootFd);
    if (pProblem == nullptr)
    {
        char home[sizeof(kHomeDir)];
        snprintf(home, sizeof(home), "%s", kHomeDir + 1);
        int ok = WriteMarker(rootFd);
        // The home folder's path, one level at a time, inside the root only.
        for (char* p = strchr(home, '/'); ok && p != nullptr; p = strchr(p + 1, '/'))
        {
            *p = '\0';
            ok = MakeDirAt(rootFd, home);
            *p = '/';
        }
        ok = ok && MakeDirAt(rootFd, home) && MakeDirAt(rootFd, kTmpDir + 1) && ClearTemporaryFolder(rootFd);
        if (!ok)
            pProblem = "cannot lay out the flash folders";
        close(rootFd);
    }
    if (pProblem != nullptr)
    {
        fprintf(stderr, "flash memory %s: %s; saving is off\n", s_Root[0] != '\0' ? s_Root : "\"\"", pProblem);
        return 0;
    }
    s_Prepared = 1;
    return 1;
}

// Maps a console path to the host, refusing anything that could leave the flash directory.
int32_t HostPath(const char* pPath, char* pOut, size_t outSize)
{
    if (pPath == nullptr || pPath[0] != '/' || strlen(pPath) >= NAND_MAX_PATH)
        return NAND_RESULT_INVALID;
    const char* p = pPath;
    while (*p != '\0')
    {
        while (*p == '/')
            ++p;
        const char* pEnd = strchr(p, '/');
        size_t length = pEnd != nullptr ? (size_t)(pEnd - p) : strlen(p);
        if ((length == 1 && p[0] == '.') || (length == 2 && p[0] == '.' && p[1] == '.'))
            return NAND_RESULT_INVALID;
        for (size_t i = 0; i < length; ++i)
            if (p[i] == '\\' || (unsigned char)p[i] < 0x20)
                return NAND_RESULT_INVALID;
        p += length;
    }
    if (!Prepare())
        return NAND_RESULT_ACCESS;
    snprintf(pOut, outSize, "%s%s", s_Root, pPath);
    return NAND_RESULT_OK;
}

void UsedInRoot(const char* pDir, uint64_t* pBlocks, uint64_t* pFiles)
{
    ForEachEntry(pDir, [pBlocks, pFiles](const char* pPath) {
        struct stat info;
        if (lstat(pPath, &info) != 0)
            return;
        const char* pName = strrchr(pPath, '/') + 1;
        if (S_ISDIR(info.st_mode))
            UsedInRoot(pPath, pBlocks, pFiles);
        else if (strcmp(pName, kMarkerName) != 0)   // the host's mark, not a file of the console
        {
            *pBlocks += ((uint64_t)info.st_size + NAND_FSBLOCK_SIZE - 1) / NAND_FSBLOCK_SIZE;
            *pFiles += 1;
        }
    });
}

int SyncDir(const char* pHostFile)
{
    char dir[4096];
    snprintf(dir, sizeof(dir), "%s", pHostFile);
    char* pSlash = strrchr(dir, '/');
    if (pSlash == nullptr)
        return 1;
    *pSlash = '\0';
    int fd = open(dir, O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return 0;
    int ok = fsync(fd) == 0;
    close(fd);
    return ok;
}
} // namespace

void NANDHostSetRoot(const char* pRoot)
{
    std::lock_guard<std::mutex> lock(s_Mutex);
    snprintf(s_Root, sizeof(s_Root), "%s", pRoot != nullptr ? pRoot : "");
    s_RootSet = pRoot != nullptr;
    s_Prepared = 0;
}

const char* NANDHostRootProblem(const char* pRoot)
{
    return RootProblem(pRoot, nullptr);
}

void NANDHostSetQuota(uint32_t fsBlocks, uint32_t inodes)
{
    std::lock_guard<std::mutex> lock(s_Mutex);
    s_QuotaBlocks = fsBlocks;
    s_QuotaInodes = inodes;
}

void NANDHostSetStepHook(NANDHostStepHook hook)
{
    s_StepHook = hook;
}

int32_t NANDGetHomeDir(char* path)
{
    if (path == nullptr)
        return NAND_RESULT_INVALID;
    std::lock_guard<std::mutex> lock(s_Mutex);
    if (!Prepare())
        return NAND_RESULT_ACCESS;
    snprintf(path, NAND_MAX_PATH, "%s", kHomeDir);
    return NAND_RESULT_OK;
}

int32_t NANDCheck(uint32_t fsBlock, uint32_t inode, uint32_t* answer)
{
    if (answer == nullptr)
        return NAND_RESULT_INVALID;
    std::lock_guard<std::mutex> lock(s_Mutex);
    if (!Prepare())
        return NAND_RESULT_ACCESS;
    uint64_t usedBlocks = 0, usedFiles = 0;
    UsedInRoot(s_Root, &usedBlocks, &usedFiles);

    uint64_t freeBlocks = s_QuotaBlocks > usedBlocks ? s_QuotaBlocks - usedBlocks : 0;
    uint64_t freeInodes = s_QuotaInodes > usedFiles ? s_QuotaInodes - usedFiles : 0;
    struct statvfs fs;
    if (statvfs(s_Root, &fs) == 0)
    {
        uint64_t diskBlocks = (uint64_t)fs.f_bavail * fs.f_frsize / NAND_FSBLOCK_SIZE;
        if (diskBlocks < freeBlocks)
            freeBlocks = diskBlocks;
        if (fs.f_favail != 0 && fs.f_favail < freeInodes)
            freeInodes = fs.f_favail;
    }
    *answer = 0;
    if (fsBlock > freeBlocks)
        *answer |= NAND_CHECK_SYS_INSSPACE;
    if (inode > freeInodes)
        *answer |= NAND_CHECK_SYS_INSINODE;
    return NAND_RESULT_OK;
}

int32_t NANDCreate(const char* path, uint8_t perm, uint8_t attr)
{
    std::lock_guard<std::mutex> lock(s_Mutex);
    char hostPath[4096 + 64];
    int32_t result = HostPath(path, hostPath, sizeof(hostPath));
    if (result != NAND_RESULT_OK)
        return result;
    int fd = open(hostPath, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0)
        return FromErrno(errno);
    close(fd);
    Step("create");
    return NAND_RESULT_OK;
}

int32_t NANDOpen(const char* path, NANDFileInfo* info, uint8_t accType)
{
    if (info == nullptr || accType < NAND_ACCESS_READ || accType > NAND_ACCESS_RW)
        return NAND_RESULT_INVALID;
    std::lock_guard<std::mutex> lock(s_Mutex);
    char hostPath[4096 + 64];
    int32_t result = HostPath(path, hostPath, sizeof(hostPath));
    if (result != NAND_RESULT_OK)
        return result;
    struct stat st;
    if (stat(hostPath, &st) == 0 && !S_ISREG(st.st_mode))
        return NAND_RESULT_INVALID;
    int flags = accType == NAND_ACCESS_READ ? O_RDONLY : accType == NAND_ACCESS_WRITE ? O_WRONLY : O_RDWR;
    int fd = open(hostPath, flags | O_CLOEXEC);
    if (fd < 0)
        return FromErrno(errno);
    info->fd = fd;
    info->access = accType;
    return NAND_RESULT_OK;
}

int32_t NANDGetLength(NANDFileInfo* info, uint32_t* length)
{
    if (info == nullptr || length == nullptr || info->fd < 0)
        return NAND_RESULT_INVALID;
    struct stat st;
    if (fstat(info->fd, &st) != 0)
        return FromErrno(errno);
    *length = (uint32_t)st.st_size;
    return NAND_RESULT_OK;
}

int32_t NANDRead(NANDFileInfo* info, void* buf, uint32_t length)
{
    if (info == nullptr || info->fd < 0 || (buf == nullptr && length != 0) || !(info->access & NAND_ACCESS_READ))
        return NAND_RESULT_INVALID;
    if (length > 0x7FFFFFFFu)
        return NAND_RESULT_INVALID;
    uint32_t done = 0;
    while (done < length)
    {
        ssize_t n = read(info->fd, static_cast<char*>(buf) + done, length - done);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return FromErrno(errno);
        }
        if (n == 0)
            break;
        done += (uint32_t)n;
    }
    return (int32_t)done;
}

int32_t NANDWrite(NANDFileInfo* info, const void* buf, uint32_t length)
{
    if (info == nullptr || info->fd < 0 || (buf == nullptr && length != 0) || !(info->access & NAND_ACCESS_WRITE))
        return NAND_RESULT_INVALID;
    if (length > 0x7FFFFFFFu)
        return NAND_RESULT_INVALID;
    uint32_t done = 0;
    while (done < length)
    {
        // Written in two halves while a test watches the steps, so that it can stop the program in
        // the middle of a write; otherwise in one call.
        uint32_t chunk = length - done;
        if (done == 0 && length > 1 && s_StepHook != nullptr)
            chunk = length / 2;
        ssize_t n = write(info->fd, static_cast<const char*>(buf) + done, chunk);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return FromErrno(errno);
        }
        done += (uint32_t)n;
        if (done < length)
            Step("write");
    }
    return (int32_t)done;
}

int32_t NANDClose(NANDFileInfo* info)
{
    if (info == nullptr || info->fd < 0)
        return NAND_RESULT_INVALID;
    int result = NAND_RESULT_OK;
    // What was written must be on the medium before a move can make it the save.
    if ((info->access & NAND_ACCESS_WRITE) && fsync(info->fd) != 0)
        result = FromErrno(errno);
    if (close(info->fd) != 0 && result == NAND_RESULT_OK)
        result = FromErrno(errno);
    info->fd = -1;
    return result;
}

int32_t NANDMove(const char* path, const char* destDir)
{
    std::lock_guard<std::mutex> lock(s_Mutex);
    char from[4096 + 64];
    char toDir[4096 + 64];
    int32_t result = HostPath(path, from, sizeof(from));
    if (result == NAND_RESULT_OK)
        result = HostPath(destDir, toDir, sizeof(toDir));
    if (result != NAND_RESULT_OK)
        return result;
    const char* pName = strrchr(path, '/') + 1;
    if (*pName == '\0')
        return NAND_RESULT_INVALID;
    char to[4096 + 128];
    snprintf(to, sizeof(to), "%s/%s", toDir, pName);
    Step("move-before");
    // rename replaces the old save in one step: a reader sees the old file or the new one. A missing
    // folder, or a file in its place, fails the rename itself (ENOENT, ENOTDIR).
    if (rename(from, to) != 0)
        return FromErrno(errno);
    // The file's bytes were synced at its close, so whichever name a power cut leaves names a whole
    // save: the old one or the new one. The directories are not synced on top (a second and third
    // flush per save, for the newest save's name alone).
    Step("move-after");
    return NAND_RESULT_OK;
}

int32_t NANDDelete(const char* path)
{
    std::lock_guard<std::mutex> lock(s_Mutex);
    char hostPath[4096 + 64];
    int32_t result = HostPath(path, hostPath, sizeof(hostPath));
    if (result != NAND_RESULT_OK)
        return result;
    // A file (or link) goes by unlink, a folder by rmdir once unlink has said it is one.
    if (unlink(hostPath) != 0 && (errno != EISDIR || rmdir(hostPath) != 0))
        return FromErrno(errno);
    SyncDir(hostPath);
    return NAND_RESULT_OK;
}
