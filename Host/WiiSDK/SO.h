// Stand-in for the console's socket library (the editor link only).
#pragma once

int SOInit(void);
int SOStartup(void);
int SOCleanup(void);
int SOFinish(void);
