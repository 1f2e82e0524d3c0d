/*
 * Makes one private folder per test process, hands out subfolders and a flash folder inside it,
 * and deletes the whole tree at normal exit. MakeDir and UseProcessNand both go through
 * ProcessDir, whose first call creates the folder and registers the removal.
 */
#include "Tests/TestScratch.h"

#include "Host/WiiSDK/NAND.h"

#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
pid_t s_Owner = 0;

// Returning 0 keeps nftw walking even when an entry could not be removed.
int RemoveEntry(const char* pPath, const struct stat*, int, struct FTW*)
{
    remove(pPath);
    return 0;
}

// Forked children leave the folder to the process that made it.
void RemoveProcessDir()
{
    // A forked child inherits the exit handler, so the process id decides who may delete.
    if (getpid() == s_Owner)
        TestScratch::RemoveTree(TestScratch::ProcessDir());
}
} // namespace

const std::string& TestScratch::ProcessDir()
{
    static std::string s_Dir;
    if (s_Dir.empty())
    {
        const char* pBase = getenv("TMPDIR");
        std::string pattern = std::string(pBase != nullptr && pBase[0] != '\0' ? pBase : "/tmp") + "/qm-tests-" +
                              std::to_string((long)getpid()) + "-XXXXXX";
        if (mkdtemp(&pattern[0]) == nullptr)
        {
            fprintf(stderr, "cannot make the test folder %s\n", pattern.c_str());
            abort();
        }
        s_Dir = pattern;
        s_Owner = getpid();
        // s_Dir was constructed before this registration, so exit runs the handler first and
        // destroys the string afterwards.
        atexit(RemoveProcessDir);
    }
    return s_Dir;
}

std::string TestScratch::MakeDir(const char* pPrefix)
{
    std::string pattern = ProcessDir() + "/" + pPrefix + "XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr)
    {
        fprintf(stderr, "cannot make the test folder %s\n", pattern.c_str());
        abort();
    }
    return pattern;
}

void TestScratch::RemoveTree(const std::string& path)
{
    // FTW_DEPTH visits contents before their folder, since remove fails on a folder that is not
    // empty.
    if (!path.empty())
        nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

void TestScratch::UseProcessNand()
{
    static std::string s_Nand;
    if (s_Nand.empty())
    {
        s_Nand = ProcessDir() + "/nand";
        mkdir(s_Nand.c_str(), 0700);
    }
    // Setting the root on each call also undoes another root a test chose before.
    NANDHostSetRoot(s_Nand.c_str());
}
