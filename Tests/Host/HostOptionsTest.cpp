/*
 * Drives HostParseOptions and HostCheckDisc against real files and folders, comparing results and
 * the text printed on stderr. SetUp builds a scratch tree with good and bad paths, and the tests
 * hand their arguments to Parse, which stores the strings and captures the output. Parsed options
 * hold pointers into those stored strings, so they are read only while the fixture lives. TearDown
 * puts back the shared options and removes the tree.
 */
#include "Host/HostOptions.h"
#include "Tests/TestScratch.h"

#include <gtest/gtest.h>

#include <string.h>

#include <errno.h>

#include <fcntl.h>
#include <stdio.h>
#include <list>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
class HostOptionsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // HostGetOptions points at options shared by the whole process, so the copy lets TearDown
        // undo changes that would otherwise reach later tests.
        m_Saved = *HostGetOptions();
        m_Dir = TestScratch::MakeDir("options-");
        m_File = m_Dir + "/file";
        WriteFile(m_File, "x", 1);
        m_Foreign = m_Dir + "/foreign";
        // One unrelated file and no marker make this folder a refused choice for --nand, while
        // m_Nand below stays empty and is accepted.
        mkdir(m_Foreign.c_str(), 0700);
        WriteFile(m_Foreign + "/notes.txt", "x", 1);
        m_Nand = m_Dir + "/nand";
        mkdir(m_Nand.c_str(), 0700);
        m_Fifo = m_Dir + "/fifo";
        mkfifo(m_Fifo.c_str(), 0600);
        m_Nul = m_Dir + "/nul.script";
        // The size is given by hand because the text holds a NUL: nine characters plus that NUL
        // make 10 bytes, where strlen would stop at 9.
        WriteFile(m_Nul, "0 press a\0", 10);
        m_Huge = m_Dir + "/huge.script";
        // ftruncate sets the length without writing the content, so 64 << 20 gives a 64 MiB
        // script, far above the 4 MiB limit, without filling a buffer.
        int fd = open(m_Huge.c_str(), O_WRONLY | O_CREAT, 0600);
        if (fd >= 0)
        {
            (void)!ftruncate(fd, 64 << 20);
            close(fd);
        }
    }
    void TearDown() override
    {
        *HostGetOptions() = m_Saved;
        TestScratch::RemoveTree(m_Dir);
    }

    static void WriteFile(const std::string& path, const char* pBytes, size_t size)
    {
        FILE* pFile = fopen(path.c_str(), "wb");
        // A failed ASSERT returns from this helper only, which is why it must return void; the
        // calling test is marked failed but runs on.
        ASSERT_NE(nullptr, pFile);
        fwrite(pBytes, 1, size, pFile);
        fclose(pFile);
    }

    // The parser's result and what it printed.
    // The options point into the arguments, which live as long as the test, as argv does.
    int Parse(std::vector<std::string> given, HostOptions* pOptions, std::string* pPrinted)
    {
        // A list does not move its elements as it grows, so options from an earlier Parse still
        // point at valid strings after a later one.
        m_Args.emplace_back(std::move(given));
        std::vector<std::string>& args = m_Args.back();
        // The program name goes in before any pointer is taken, since inserting at the front
        // shifts the strings and would leave earlier pointers wrong.
        args.insert(args.begin(), "quillmoth");
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(&arg[0]);
        // The closing null follows the C convention and is not counted: {"--frames", "0"} gives a
        // count of 3 and four pointers.
        argv.push_back(nullptr);
        testing::internal::CaptureStderr();
        int ok = HostParseOptions((int)args.size(), argv.data(), pOptions);
        *pPrinted = testing::internal::GetCapturedStderr();
        return ok;
    }

    HostOptions m_Saved;
    std::list<std::vector<std::string>> m_Args;
    std::string m_Dir, m_File, m_Foreign, m_Nand, m_Fifo, m_Nul, m_Huge;
};
} // namespace

// Each refused option gets a line that names it, never a silent default.
TEST_F(HostOptionsTest, BadOptionsAreRefusedWithALineNamingThem)
{
    struct Case { std::vector<std::string> args; std::string line; };
    // The --frames rows sit around the range's edges: 4294967296 is one above the limit, and the
    // twenty-digit value does not fit in 64 bits either. The --record row below m_File uses a file
    // where a folder is needed, so it expects the system's own ENOTDIR text.
    const Case cases[] = {
        {{"--disc", m_Dir + "/missing"}, "quillmoth: --disc \"" + m_Dir + "/missing\": no such folder\n"},
        {{"--disc", m_File}, "quillmoth: --disc \"" + m_File + "\": not a folder\n"},
        {{"--nand", m_Dir + "/missing"}, "quillmoth: --nand \"" + m_Dir + "/missing\": no such folder\n"},
        {{"--nand", m_File}, "quillmoth: --nand \"" + m_File + "\": not a folder\n"},
        {{"--nand", ""}, "quillmoth: --nand \"\": no folder given\n"},
        {{"--nand", "/"}, "quillmoth: --nand \"/\": the filesystem root cannot be the flash memory\n"},
        {{"--nand", m_Foreign}, "quillmoth: --nand \"" + m_Foreign + "\": holds files of something else (a flash folder "
                                "of this program carries \".quillmoth-nand\"; give an empty folder)\n"},
        {{"--input", m_Dir}, "quillmoth: --input \"" + m_Dir + "\": is a folder, not a script\n"},
        {{"--input", m_Fifo}, "quillmoth: --input \"" + m_Fifo + "\": is not a plain file (a pipe or a device cannot be replayed)\n"},
        {{"--input", m_Huge}, "quillmoth: --input \"" + m_Huge + "\": script is larger than 4 MiB\n"},
        {{"--input", m_Nul}, "quillmoth: --input \"" + m_Nul + "\": line 1: a NUL byte\n"},
        {{"--frames", "99999999999999999999"}, "quillmoth: --frames \"99999999999999999999\": not a number of frames from 0 to 4294967295\n"},
        {{"--frames", "4294967296"}, "quillmoth: --frames \"4294967296\": not a number of frames from 0 to 4294967295\n"},
        {{"--frames", "-1"}, "quillmoth: --frames \"-1\": not a number of frames from 0 to 4294967295\n"},
        {{"--frames", "12x"}, "quillmoth: --frames \"12x\": not a number of frames from 0 to 4294967295\n"},
        {{"--language", "Klingon"}, "quillmoth: --language \"Klingon\": unknown language (Japanese, English, German, French, "
                                    "Spanish, Italian, Dutch, SimplifiedChinese, TraditionalChinese, Korean or their codes)\n"},
        {{"--aspect", "21:9"}, "quillmoth: --aspect \"21:9\": not 4:3 or 16:9\n"},
        {{"--assert", "maybe"}, "quillmoth: --assert \"maybe\": not continue, skip, abort or ask\n"},
        {{"--screenshot", m_Dir}, "quillmoth: --screenshot \"" + m_Dir + "\": not a plain file\n"},
        // Files the run writes are checked at start: the folder, and no pipe or device to block on.
        {{"--screenshot", m_Dir + "/missing/shot.png"}, "quillmoth: --screenshot \"" + m_Dir + "/missing/shot.png\": its folder does not exist\n"},
        {{"--record", m_Dir + "/missing/remote.txt"}, "quillmoth: --record \"" + m_Dir + "/missing/remote.txt\": its folder does not exist\n"},
        {{"--record", m_File + "/remote.txt"}, "quillmoth: --record \"" + m_File + "/remote.txt\": " + std::string(strerror(ENOTDIR)) + "\n"},
        {{"--record", m_Fifo}, "quillmoth: --record \"" + m_Fifo + "\": not a plain file\n"},
        {{"--record", "/dev/full"}, "quillmoth: --record \"/dev/full\": not a plain file\n"},
        {{"--record", m_Dir}, "quillmoth: --record \"" + m_Dir + "\": not a plain file\n"},
    };
    for (const Case& c : cases)
    {
        // Both args[0] and args[1] are read for each row, so a row needs an option and a value;
        // options without one belong in the next test.
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        HostOptions options;
        std::string printed;
        EXPECT_EQ(0, Parse(c.args, &options, &printed));
        EXPECT_EQ(c.line, printed);
    }
    // The folder that was refused is left as it was.
    struct stat info;
    EXPECT_NE(0, stat((m_Foreign + "/.quillmoth-nand").c_str(), &info));
}

TEST_F(HostOptionsTest, TheUsageNamesTheOptionItRefused)
{
    // Rows of cases and lines are paired by index, so add to both and raise the loop's bound.
    const std::vector<std::string> cases[] = {{"--bogus"}, {"--frames"}};
    const char* lines[] = {"quillmoth: --bogus: unknown option\nusage:", "quillmoth: --frames: needs a value\nusage:"};
    for (int i = 0; i < 2; ++i)
    {
        HostOptions options;
        std::string printed;
        EXPECT_EQ(0, Parse(cases[i], &options, &printed));
        // Position 0 means the output starts with the expected text; the rest of the usage can
        // change without breaking this test.
        EXPECT_EQ(0u, printed.find(lines[i])) << printed;
    }
}

TEST_F(HostOptionsTest, GoodOptionsAreTaken)
{
    std::string script = m_Dir + "/good.script";
    WriteFile(script, "0 press a\n", 10);
    HostOptions options;
    std::string printed;
    // The values sit on accepting edges: 0 is the lowest frame count, and new.png does not exist
    // yet but its folder does. ASSERT keeps the fields below from being read after a refusal.
    ASSERT_EQ(1, Parse({"--disc", m_Dir, "--nand", m_Nand, "--frames", "0", "--input", script, "--language", "de",
                        "--screenshot", m_Dir + "/new.png", "--headless", "--fixed-step"},
                       &options, &printed))
        << printed;
    EXPECT_EQ("", printed);
    EXPECT_EQ(0, options.frames);
    // Comparing a std::string with a char pointer compares the text, not the addresses.
    EXPECT_EQ(m_Nand, options.pNandDir);
    EXPECT_EQ(script, options.pInputScript);
    EXPECT_EQ(1, options.fixedStep);

    // The same options object is reused on purpose: fixedStep was 1 and must return to 0, so a
    // parse may not keep values from the one before.
    ASSERT_EQ(1, Parse({"--frames", "4294967295"}, &options, &printed));
    EXPECT_EQ(4294967295l, options.frames);
    EXPECT_EQ(0, options.fixedStep);
}

// A run with no disc (none given and no default folder) stops at start with one line, instead of
// playing on without one.
TEST_F(HostOptionsTest, ARunWithoutADiscStopsWithALine)
{
    HostOptions options;
    std::string printed;
    ASSERT_EQ(1, Parse({"--disc", m_Dir}, &options, &printed));
    testing::internal::CaptureStderr();
    EXPECT_EQ(1, HostCheckDisc("quillmoth", options));
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    std::string missing = m_Dir + "/missing";
    // Set directly because the parser would already refuse a missing folder. Only the pointer is
    // stored, so the string must outlive the check.
    options.pDiscDir = missing.c_str();
    testing::internal::CaptureStderr();
    EXPECT_EQ(0, HostCheckDisc("quillmoth", options));
    EXPECT_EQ("quillmoth: no disc: \"" + missing + "\": no such folder (give --disc DIR)\n",
              testing::internal::GetCapturedStderr());
}
