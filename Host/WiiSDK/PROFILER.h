// Stand-in for the console's profiler library: it only keeps the buffer and counts frame marks.
#pragma once

void         WIIPROFILER_Init(void* pBuffer, unsigned int size, int flags);
void         WIIPROFILER_MarkFrameBegin(void);
unsigned int WIIPROFILER_GetFrameMarks(void);
