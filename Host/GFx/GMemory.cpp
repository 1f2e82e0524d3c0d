#include "Host/GFx/GMemory.h"

static GAllocator* s_pAllocator = nullptr;
static GAllocator* s_pBlockAllocator = nullptr;
static GAllocator* s_pDebugAllocator = nullptr;

void GMemory::SetAllocator(GAllocator* pAllocator) { s_pAllocator = pAllocator; }
void GMemory::SetBlockAllocator(GAllocator* pAllocator) { s_pBlockAllocator = pAllocator; }
void GMemory::SetDebugAllocator(GAllocator* pAllocator) { s_pDebugAllocator = pAllocator; }
GAllocator* GMemory::GetAllocator() { return s_pAllocator; }
GAllocator* GMemory::GetBlockAllocator() { return s_pBlockAllocator; }
GAllocator* GMemory::GetDebugAllocator() { return s_pDebugAllocator; }
