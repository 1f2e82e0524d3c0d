#include "Host/WiiSDK/SO.h"

// Host sockets need no library start-up; these keep the console's call order.
int SOInit(void) { return 0; }
int SOStartup(void) { return 0; }
int SOCleanup(void) { return 0; }
int SOFinish(void) { return 0; }
