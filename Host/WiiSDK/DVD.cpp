#include "Host/WiiSDK/DVD.h"
#include "Host/WiiSDK/DVDHost.h"
#include "Host/WiiSDK/GXColor.h"
#include "Host/WiiSDK/OS.h"
#include "Host/HostLibraryCall.h"
#include "Host/HostOptions.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <limits.h>
#include <mutex>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace
{
struct Request
{
    int32_t          prio;
    uint64_t         order;
    DVDFileInfo*     fileInfo;   // null for a disc check
    void*            addr;
    int32_t          length;
    int32_t          offset;
    DVDCallback      readCallback;
    DVDCommandBlock* block;
    DVDCBCallback    checkCallback;
};

struct Drive
{
    std::mutex                          mutex;   // guards everything below but the atomics
    std::condition_variable             wake;
    std::string                         root;    // empty: the --disc option
    std::vector<std::string>            entries;
    std::unordered_map<std::string, int> entryOfPath;
    std::deque<Request>                 queue;
    uint64_t                            nextOrder = 0;
    int                                 workerStarted = 0;
    int                                 failCount = 0;
    int32_t                             failResult = DVD_RESULT_FATAL_ERROR;
    DVDDiskID                           diskId = {{'R', 'Q', 'M', 'E'}, {'0', '1'}, 0, 0};
    std::atomic<int32_t>                status{DVD_STATE_END};
    std::atomic<int32_t>                checkResult{1};
    std::atomic<int>                    pending{0};
    std::atomic<int>                    queued{0};      // requests in the queue, read without the lock
    std::atomic<int>                    workerAsleep{0};
    std::atomic<int>                    violations{0};
    std::atomic<int>                    fatalShown{0};  // once per fatal state
    std::atomic<int>                    autoFatalMessaging{0};
    std::atomic<DVDHostTransferHook>    transferHook{nullptr};
};

// The drive's own records (the table of paths, the queue, the worker) last the run, whichever
// thread's heap was current at the call that made them: they come from the C library, as the
// console's drive keeps its tables outside the game's heaps. Left in the caller's heap, each new
// path would stay in the middle of the heap that happened to be current.
Drive& TheDrive()
{
    static Drive* s_pDrive = []() {
        HostLibraryCall own;
        return new Drive;   // outlives the worker thread at exit
    }();
    return *s_pDrive;
}

std::string RootLocked(Drive& drive)
{
    if (!drive.root.empty())
        return drive.root;
    const char* pDisc = HostGetOptions()->pDiscDir;
    return pDisc != nullptr ? pDisc : ".";
}

// Reads wait through these states: the player can mend them. A fatal drive never recovers, so its
// reads fail instead of waiting.
int IsUnreadableState(int32_t state)
{
    return state == DVD_STATE_NO_DISK || state == DVD_STATE_WRONG_DISK || state == DVD_STATE_RETRY ||
           state == DVD_STATE_COVER_OPEN;
}

// The console's own fatal disc screen, when the program switched it on; it ends the program.
int32_t FailFatally()
{
    Drive& drive = TheDrive();
    if (drive.autoFatalMessaging.load() && drive.fatalShown.exchange(1) == 0)
        OSFatal(GXColor{255, 255, 255, 255}, GXColor{0, 0, 0, 255},
                "An error has occurred.\nThe disc could not be read.\nTurn the power off and refer to the console's "
                "manual.\n");
    return DVD_RESULT_FATAL_ERROR;
}

// Folds the disc path into components below the root; 0 when it climbs out of it.
int NormalisePath(const char* pPath, std::string* pOut)
{
    std::vector<std::string> parts;
    std::string part;
    for (const char* p = pPath;; ++p)
    {
        char c = *p == '\\' ? '/' : *p;
        if (c == '/' || c == '\0')
        {
            if (part == "..")
            {
                if (parts.empty())
                    return 0;
                parts.pop_back();
            }
            else if (!part.empty() && part != ".")
                parts.push_back(part);
            part.clear();
            if (c == '\0')
                break;
        }
        else
            part += c;
    }
    if (parts.empty())
        return 0;
    pOut->clear();
    for (size_t i = 0; i < parts.size(); ++i)
    {
        if (i != 0)
            *pOut += '/';
        *pOut += parts[i];
    }
    return 1;
}

// The real file must be a regular file inside the real root (no symbolic link leads out).
int IsInsideRoot(const std::string& root, const std::string& relative)
{
    char realRoot[PATH_MAX];
    char realFile[PATH_MAX];
    std::string full = root + "/" + relative;
    if (realpath(root.c_str(), realRoot) == nullptr || realpath(full.c_str(), realFile) == nullptr)
        return 0;
    size_t rootLen = strlen(realRoot);
    if (strncmp(realRoot, realFile, rootLen) != 0 || (realFile[rootLen] != '/' && rootLen != 1))
        return 0;
    struct stat info;
    return stat(realFile, &info) == 0 && S_ISREG(info.st_mode);
}

int KeepsTransferRules(const void* addr, int32_t length, int32_t offset)
{
    return ((uintptr_t)addr & 31) == 0 && length >= 0 && (length & 31) == 0 && offset >= 0 && (offset & 3) == 0;
}

int32_t Transfer(DVDFileInfo* fileInfo, void* addr, int32_t length, int32_t offset)
{
    Drive& drive = TheDrive();
    if (drive.status.load() == DVD_STATE_FATAL_ERROR)
        return FailFatally();
    DVDHostTransferHook hook = drive.transferHook.load();
    if (hook != nullptr)
        hook(fileInfo, addr, length, offset);
    {
        std::lock_guard<std::mutex> guard(drive.mutex);
        if (drive.failCount > 0)
        {
            --drive.failCount;
            return drive.failResult;
        }
    }
    if (fileInfo == nullptr || fileInfo->hostFd < 0 || addr == nullptr)
        return DVD_RESULT_FATAL_ERROR;
    // Transfers are whole 32-byte blocks, so one may run up to 31 bytes past the file's end (those
    // read as zeros); a transfer further out is the caller's fault.
    if (!KeepsTransferRules(addr, length, offset) || (uint64_t)offset + (uint64_t)length > (uint64_t)fileInfo->length + 31)
    {
        drive.violations.fetch_add(1);
        fprintf(stderr, "DVD: transfer of %d bytes at %d into %p breaks the disc's rules\n", length, offset, addr);
        return DVD_RESULT_FATAL_ERROR;
    }
    char* pDest = static_cast<char*>(addr);
    int32_t done = 0;
    while (done < length)
    {
        ssize_t got = pread(fileInfo->hostFd, pDest + done, (size_t)(length - done), (off_t)offset + done);
        if (got < 0)
            return DVD_RESULT_FATAL_ERROR;
        if (got == 0)
            break;
        done += (int32_t)got;
    }
    memset(pDest + done, 0, (size_t)(length - done));
    return length;
}

int IsRunnable(const Drive& drive, const Request& request)
{
    return request.fileInfo == nullptr || !IsUnreadableState(drive.status.load());
}

void WorkerMain()
{
    Drive& drive = TheDrive();
    for (;;)
    {
        Request request;
        {
            std::unique_lock<std::mutex> lock(drive.mutex);
            std::deque<Request>::iterator best;
            for (;;)
            {
                best = drive.queue.end();
                for (std::deque<Request>::iterator it = drive.queue.begin(); it != drive.queue.end(); ++it)
                    if (IsRunnable(drive, *it) &&
                        (best == drive.queue.end() || it->prio < best->prio ||
                         (it->prio == best->prio && it->order < best->order)))
                        best = it;
                if (best != drive.queue.end())
                    break;
                // A drive that cannot read is polled: its state changes from outside.
                drive.workerAsleep.store(1);
                drive.wake.wait_for(lock, std::chrono::milliseconds(1));
                drive.workerAsleep.store(0);
            }
            request = *best;
            drive.queue.erase(best);
            drive.queued.fetch_sub(1);
        }
        if (request.fileInfo != nullptr)
        {
            int32_t result = Transfer(request.fileInfo, request.addr, request.length, request.offset);
            request.fileInfo->cb.state = 0;
            if (request.readCallback != nullptr)
                request.readCallback(result, request.fileInfo);
            drive.pending.fetch_sub(1);   // only once the callback has run
        }
        else
        {
            request.block->state = 0;
            if (request.checkCallback != nullptr)
                request.checkCallback(drive.checkResult.load(), request.block);
            drive.pending.fetch_sub(1);
        }
    }
}

void Queue(const Request& request)
{
    Drive& drive = TheDrive();
    {
        std::lock_guard<std::mutex> guard(drive.mutex);
        HostLibraryCall own;
        if (!drive.workerStarted)
        {
            drive.workerStarted = 1;
            std::thread(WorkerMain).detach();
        }
        Request queued = request;
        queued.order = drive.nextOrder++;
        drive.pending.fetch_add(1);
        drive.queue.push_back(queued);
        drive.queued.fetch_add(1, std::memory_order_release);
    }
    if (drive.workerAsleep.load())
        drive.wake.notify_one();
}
} // namespace

int32_t DVDConvertPathToEntrynum(const char* pathPtr)
{
    if (pathPtr == nullptr)
        return -1;
    std::string relative;
    if (!NormalisePath(pathPtr, &relative))
        return -1;
    Drive& drive = TheDrive();
    std::lock_guard<std::mutex> guard(drive.mutex);
    std::unordered_map<std::string, int>::const_iterator found = drive.entryOfPath.find(relative);
    if (found != drive.entryOfPath.end())
        return found->second;
    if (!IsInsideRoot(RootLocked(drive), relative))
        return -1;
    int entry = (int)drive.entries.size();
    HostLibraryCall own;
    drive.entries.push_back(relative);
    drive.entryOfPath[relative] = entry;
    return entry;
}

int DVDFastOpen(int32_t entrynum, DVDFileInfo* fileInfo)
{
    if (fileInfo == nullptr)
        return 0;
    fileInfo->hostFd = -1;
    std::string full;
    Drive& drive = TheDrive();
    {
        std::lock_guard<std::mutex> guard(drive.mutex);
        if (entrynum < 0 || (size_t)entrynum >= drive.entries.size())
            return 0;
        full = RootLocked(drive) + "/" + drive.entries[entrynum];
    }
    int fd = open(full.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > (off_t)0x7FFFFFE0)
    {
        close(fd);
        return 0;
    }
    fileInfo->cb.state = 0;
    fileInfo->cb.callback = nullptr;
    fileInfo->startAddr = (uint32_t)entrynum;
    fileInfo->length = (uint32_t)info.st_size;
    fileInfo->callback = nullptr;
    fileInfo->hostFd = fd;
    return 1;
}

int DVDClose(DVDFileInfo* fileInfo)
{
    if (fileInfo == nullptr || fileInfo->hostFd < 0)
        return 0;
    close(fileInfo->hostFd);
    fileInfo->hostFd = -1;
    return 1;
}

int32_t DVDReadPrio(DVDFileInfo* fileInfo, void* addr, int32_t length, int32_t offset, int32_t)
{
    // A blocking read on a drive that cannot read waits as the console does.
    while (IsUnreadableState(TheDrive().status.load()))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return Transfer(fileInfo, addr, length, offset);
}

int DVDReadAsyncPrio(DVDFileInfo* fileInfo, void* addr, int32_t length, int32_t offset, DVDCallback callback,
                     int32_t prio)
{
    if (fileInfo == nullptr)
        return 0;
    fileInfo->callback = callback;
    // The host's disc has no seek time: a read that nothing waits before and that the drive can
    // serve now completes at once, on the calling thread. Handing it to the worker costs more than
    // the transfer itself.
    Drive& drive = TheDrive();
    if (drive.queued.load(std::memory_order_acquire) == 0 && !IsUnreadableState(drive.status.load()))
    {
        int32_t result = Transfer(fileInfo, addr, length, offset);
        fileInfo->cb.state = 0;
        if (callback != nullptr)
            callback(result, fileInfo);
        return 1;
    }
    fileInfo->cb.state = DVD_STATE_BUSY;
    Request request = {prio, 0, fileInfo, addr, length, offset, callback, nullptr, nullptr};
    Queue(request);
    return 1;
}

int32_t DVDGetDriveStatus(void)
{
    return TheDrive().status.load();
}

DVDDiskID* DVDGetCurrentDiskID(void)
{
    return &TheDrive().diskId;
}

int DVDCheckDiskAsync(DVDCommandBlock* block, DVDCBCallback callback)
{
    if (block == nullptr)
        return 0;
    block->state = DVD_STATE_BUSY;
    block->callback = callback;
    Request request = {0, 0, nullptr, nullptr, 0, 0, nullptr, block, callback};
    Queue(request);
    return 1;
}

void DVDHostSetRoot(const char* pDirectory)
{
    Drive& drive = TheDrive();
    std::lock_guard<std::mutex> guard(drive.mutex);
    HostLibraryCall own;
    drive.root = pDirectory != nullptr ? pDirectory : "";
    drive.entries.clear();
    drive.entryOfPath.clear();
}

void DVDHostSetDriveStatus(int32_t state)
{
    if (state != DVD_STATE_FATAL_ERROR)
        TheDrive().fatalShown.store(0);
    TheDrive().status.store(state);
    TheDrive().wake.notify_all();
}

void DVDHostSetCheckDiskResult(int32_t result)
{
    TheDrive().checkResult.store(result);
}

void DVDHostFailReads(int count, int32_t result)
{
    Drive& drive = TheDrive();
    std::lock_guard<std::mutex> guard(drive.mutex);
    drive.failCount = count;
    drive.failResult = result;
}

void DVDHostSetGameName(const char gameName[4])
{
    Drive& drive = TheDrive();
    std::lock_guard<std::mutex> guard(drive.mutex);
    memcpy(drive.diskId.gameName, gameName, 4);
}

void DVDHostSetTransferHook(DVDHostTransferHook hook)
{
    TheDrive().transferHook.store(hook);
}

int DVDHostGetRuleViolations(void)
{
    return TheDrive().violations.load();
}

int DVDHostGetPendingCount(void)
{
    return TheDrive().pending.load();
}

void DVDSetAutoFatalMessaging(int enable)
{
    TheDrive().autoFatalMessaging.store(enable);
}

int DVDGetAutoFatalMessaging(void)
{
    return TheDrive().autoFatalMessaging.load();
}
