// Runs a content tool the way the disc build does, with files of this test process only: tests run
// as parallel processes, and other checkouts may run theirs at the same time.
#pragma once

#include "Tests/Engine/Data/XMLTestSupport.h"
#include "Tests/TestScratch.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace tooltest
{
// A folder of this process's own; names inside it may stay fixed.
inline std::string ScratchDir(const char* pTool)
{
    std::string dir = TestScratch::ProcessDir() + "/" + pTool + "/";
    mkdir(dir.c_str(), 0755);
    return dir;
}

inline std::string ToolPath(const char* pTool)
{
    return std::string(QM_DISC_DIR) + "/../" + pTool;
}

// The tool's exit status, or -1 when it did not exit; its error output goes to *pErrors.
inline int RunTool(const char* pTool, const std::string& arguments, std::string* pErrors = nullptr)
{
    std::string errors = ScratchDir(pTool) + "errors.txt";
    int         status = system((ToolPath(pTool) + " " + arguments + " 2>" + errors).c_str());
    if (pErrors != nullptr)
    {
        XMLTesting::Bytes text = XMLTesting::ReadFile(errors);
        pErrors->assign(text.begin(), text.end());
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline void WriteText(const std::string& path, const std::string& text)
{
    FILE* pFile = fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, pFile) << path;
    fwrite(text.data(), 1, text.size(), pFile);
    fclose(pFile);
}
} // namespace tooltest
