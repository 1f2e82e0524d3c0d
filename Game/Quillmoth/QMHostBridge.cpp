#include "Quillmoth/QMHostBridge.h"

// Weak: the host's own definitions take their place once they exist.
__attribute__((weak)) uint32_t OSGetResetCode(void)
{
    return 0;
}

__attribute__((weak)) void WPADSetAutoSleepTime(uint8_t)
{
}
