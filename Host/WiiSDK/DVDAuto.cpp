/*
 * Keeps one process-wide flag, zero until set, and returns it unchanged.
 */
#include "Host/WiiSDK/DVDAuto.h"

static int s_AutoFatalMessaging = 0;

void DVDSetAutoFatalMessaging(int enable)
{
    s_AutoFatalMessaging = enable;
}

int DVDGetAutoFatalMessaging(void)
{
    return s_AutoFatalMessaging;
}
