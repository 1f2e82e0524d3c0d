/*
 * Checks that writing a PNG over an existing path either replaces the file whole or leaves it
 * untouched. The first test makes a write fail in a forked child, then repeats the same write in
 * the parent and reads the picture back; the second offers targets that are not plain files. Both
 * count the scratch folder's entries to catch leftovers.
 */
#include "Host/Video/PngFile.h"
#include "Tests/ProgramRun.h"
#include "Tests/TestScratch.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <stdio.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
// Names starting with a dot are skipped, which drops the . and .. entries; a folder that cannot be
// opened counts as 0.
int CountEntries(const std::string& dir)
{
    int count = 0;
    DIR* pListing = opendir(dir.c_str());
    while (dirent* pEntry = pListing != nullptr ? readdir(pListing) : nullptr)
        count += pEntry->d_name[0] != '.';
    if (pListing != nullptr)
        closedir(pListing);
    return count;
}
} // namespace

// A write that fails half-way (here: the file size limit) keeps the old picture and leaves no
// partial file.
TEST(PngFileTest, AFailedWriteKeepsTheTargetAsItWas)
{
    std::string dir = TestScratch::MakeDir("png-");
    std::string target = dir + "/shot.png";
    FILE* pFile = fopen(target.c_str(), "wb");
    ASSERT_NE(nullptr, pFile);
    fputs("the previous picture", pFile);
    fclose(pFile);

    std::vector<uint8_t> noise(256 * 256 * 4);
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = (uint8_t)(i * 7919 >> 3);
    fflush(stderr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // With the signal ignored, a write past 1024 bytes returns an error instead of killing the
        // process. The limit is set in the child, so the parent's later write is not bound by it.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {1024, 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        _exit(PngWrite(target.c_str(), noise.data(), 256, 256) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status)) << "the write should have failed";
    EXPECT_EQ("the previous picture", ReadText(target));
    EXPECT_EQ(1, CountEntries(dir));

    // Without the limit the picture replaces the old file whole.
    ASSERT_EQ(1, PngWrite(target.c_str(), noise.data(), 256, 256));
    std::vector<uint8_t> back;
    int width = 0, height = 0;
    ASSERT_EQ(1, PngRead(target.c_str(), &back, &width, &height));
    EXPECT_EQ(noise, back);
    EXPECT_EQ(1, CountEntries(dir));
    TestScratch::RemoveTree(dir);
}

TEST(PngFileTest, OnlyAPlainFileIsReplaced)
{
    std::string dir = TestScratch::MakeDir("png-");
    std::string fifo = dir + "/fifo";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    uint8_t pixel[4] = {1, 2, 3, 4};
    // Nothing reads this FIFO, so a plain blocking open for writing would hang here.
    EXPECT_EQ(0, PngWrite(fifo.c_str(), pixel, 1, 1));
    EXPECT_EQ(0, PngWrite(dir.c_str(), pixel, 1, 1));
    struct stat info;
    ASSERT_EQ(0, lstat(fifo.c_str(), &info));
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_EQ(1, CountEntries(dir));
    TestScratch::RemoveTree(dir);
}
