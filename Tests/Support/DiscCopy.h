// A disc of a test's own: a copy of the disc the program tests play (a few megabytes; links would
// point outside the disc, which the disc refuses), but for the files the test names, which it then
// writes itself (a damaged file, other settings).
#pragma once

#include "Tests/ProgramRun.h"
#include "Tests/TestScratch.h"

#include <dirent.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace disccopy
{
inline bool CopyFile(const std::string& from, const std::string& to)
{
    FILE* pIn = fopen(from.c_str(), "rb");
    FILE* pOut = pIn != nullptr ? fopen(to.c_str(), "wb") : nullptr;
    bool  copied = pOut != nullptr;
    char  buffer[65536];
    for (size_t got; copied && (got = fread(buffer, 1, sizeof(buffer), pIn)) > 0;)
        copied = fwrite(buffer, 1, got, pOut) == got;
    if (pOut != nullptr && fclose(pOut) != 0)
        copied = false;
    if (pIn != nullptr)
        fclose(pIn);
    return copied;
}

// Copies folder `from` into `to`, all but the files of `own` (paths relative to the disc, whose
// part up to `from` is `prefix`).
inline void CopyFolder(const std::string& from, const std::string& to, const std::string& prefix,
                       const std::vector<std::string>& own)
{
    DIR* pDir = opendir(from.c_str());
    if (pDir == nullptr)
        return;
    while (dirent* pEntry = readdir(pDir))
    {
        std::string name = pEntry->d_name;
        if (name == "." || name == "..")
            continue;
        std::string relative = prefix + name;
        bool        isOwn = false;
        for (const std::string& path : own)
            isOwn = isOwn || path == relative;
        struct stat info;
        if (isOwn || stat((from + "/" + name).c_str(), &info) != 0)
            continue;
        if (S_ISDIR(info.st_mode))
        {
            mkdir((to + "/" + name).c_str(), 0755);
            CopyFolder(from + "/" + name, to + "/" + name, relative + "/", own);
        }
        else if (!CopyFile(from + "/" + name, to + "/" + name))
            perror(relative.c_str());
    }
    closedir(pDir);
}

// The new disc's folder; the files named in `own` are not there yet.
inline std::string MakeDiscCopy(const char* pPrefix, const std::vector<std::string>& own)
{
    std::string dir = TestScratch::MakeDir(pPrefix);
    CopyFolder(ProgramDisc(), dir, "", own);
    return dir;
}

inline bool WriteFile(const std::string& path, const std::string& bytes)
{
    FILE* pFile = fopen(path.c_str(), "wb");
    if (pFile == nullptr)
        return false;
    bool written = fwrite(bytes.data(), 1, bytes.size(), pFile) == bytes.size();
    return fclose(pFile) == 0 && written;
}
} // namespace disccopy
