// Questions about the program's own loaded image.
#pragma once

// 1 when the address lies in a part of a loaded module that is never written (its code, its
// constants and string literals): what is stored there stays the same while the module is loaded.
int HostIsReadOnlyImage(const void* pAddress);
