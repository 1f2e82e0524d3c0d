// The console's own fatal disc-error screen, switched on at start-up.
#pragma once

void DVDSetAutoFatalMessaging(int enable);
int  DVDGetAutoFatalMessaging(void);
