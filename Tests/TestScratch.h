// Files of a test process live in one folder of its own under $TMPDIR (or /tmp), made on first use
// and removed when the process ends, so no test leaves anything behind and parallel test
// processes never meet.
#pragma once

#include <string>

namespace TestScratch
{
// The process's folder, without a trailing slash.
const std::string& ProcessDir();
// A new empty folder inside it whose name starts with pPrefix.
std::string MakeDir(const char* pPrefix);
// Removes a folder and everything in it; links are removed, never followed.
void RemoveTree(const std::string& path);
// Points the flash-memory stand-in at the process's own flash folder, the one tests use unless
// they make another.
void UseProcessNand();
} // namespace TestScratch
