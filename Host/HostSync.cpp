#include "Host/HostSync.h"

#include <limits.h>
#include <stdlib.h>
#include <linux/futex.h>
#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

// Private futexes: the words live in this process only, which spares the kernel a page lookup.
void HostFutexWait(volatile uint32_t* pWord, uint32_t expected)
{
    syscall(SYS_futex, (uint32_t*)pWord, FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void HostFutexWake(volatile uint32_t* pWord, int count)
{
    syscall(SYS_futex, (uint32_t*)pWord, FUTEX_WAKE_PRIVATE, count > 0 ? count : INT_MAX, nullptr, nullptr, 0);
}

// QM_HOST_NO_BARRIER=1 runs the program as on a kernel without the barrier, so the tests also cover
// the paths that do without it.
int HostBarrierAllThreadsAvailable()
{
#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer cannot see the order that a barrier on other threads gives.
    return 0;
#endif
    static const int s_Available =
        getenv("QM_HOST_NO_BARRIER") == nullptr &&
        syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
    return s_Available;
}

void HostBarrierAllThreads()
{
    syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0);
}
