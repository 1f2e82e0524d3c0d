#include "Host/HostFutex.h"

#include <limits.h>
#include <linux/futex.h>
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
