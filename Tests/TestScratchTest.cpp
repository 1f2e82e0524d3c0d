/*
 * Runs this same test binary again with TMPDIR pointing at an empty folder, lets it execute the
 * tests that write files, and then counts what remains there. The child must also exit with 0, so
 * failing tests cannot pass by leaving the folder empty.
 */
#include "Tests/TestScratch.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
int CountEntries(const std::string& dir)
{
    // A folder that cannot be opened counts as 0 entries.
    int count = 0;
    DIR* pListing = opendir(dir.c_str());
    while (dirent* pEntry = pListing != nullptr ? readdir(pListing) : nullptr)
        count += std::string(pEntry->d_name) != "." && std::string(pEntry->d_name) != "..";
    if (pListing != nullptr)
        closedir(pListing);
    return count;
}
} // namespace

// The tests that write files (flash memory, saves, discs, pictures, tools) leave nothing in the
// temporary folder once their process has ended.
TEST(TestScratchTest, TestsThatWriteFilesLeaveNothingBehind)
{
    std::string tmp = TestScratch::MakeDir("tmpdir-");
    char self[4096] = {};
    // readlink adds no terminator; the zeroed buffer and the byte held back supply it.
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof(self) - 1), 0);
    // The filter does not name this test, so the child does not start itself again.
    std::string command = "TMPDIR='" + tmp + "' '" + self + "' " +
                          "--gtest_filter='NANDTest.*:SaveManagerTest.*:VITest.Screenshot*:PngFileTest.*:"
                          "KPADScriptTest.Script*:HostOptionsTest.*:ProgramTest.ZeroFrames*:BXMLToolTest.*-*Killed*' "
                          ">/dev/null 2>&1";
    int status = system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    EXPECT_EQ(0, CountEntries(tmp));
    TestScratch::RemoveTree(tmp);
}
