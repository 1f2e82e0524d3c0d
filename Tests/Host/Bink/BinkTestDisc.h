// A disc folder of the test process holding the fixture movie as "Videos/Sample.bik" (copied at
// run time, never kept in the repository), plus files made by the test, and a clock the test moves.
#pragma once

#include "Tests/TestScratch.h"

#include "Engine/Memory/AllocationScope.h"
#include "Engine/Memory/MemoryManager.h"
#include "Host/WiiSDK/DVDHost.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace BinkTest
{
const char* const kFixture = QM_SHARED_FIXTURES "/video/sample-512x384-25fps.bik";
const unsigned    kWidth = 512, kHeight = 384, kFrames = 280;

inline std::vector<unsigned char> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
}

// The fixture's bytes, read once per process: megabytes that live as long as the process, so they are
// kept off the engine's heaps.
inline const std::vector<unsigned char>& FixtureBytes()
{
    static std::vector<unsigned char> s_Bytes = [] {
        AllocationScope host(MemoryManager::Instance()->GetHostHeap());
        return ReadFile(kFixture);
    }();
    return s_Bytes;
}

struct FakeClock
{
    static double& Time()
    {
        static double s_Time = 1000.0;
        return s_Time;
    }
    static double Now() { return Time(); }
};

class Disc
{
public:
    Disc()
    {
        m_Root = TestScratch::MakeDir("bink");
        std::string videos = m_Root + "/Videos";
        mkdir(videos.c_str(), 0755);
        WriteFile(videos + "/Sample.bik", FixtureBytes());
        DVDHostSetRoot(m_Root.c_str());
    }
    ~Disc()
    {
        DVDHostSetRoot(nullptr);
        TestScratch::RemoveTree(m_Root);
    }
    void Add(const char* pName, const std::vector<unsigned char>& bytes) { WriteFile(m_Root + "/Videos/" + pName, bytes); }
    bool HasFixture() const { return !FixtureBytes().empty(); }

private:
    std::string m_Root;
};
} // namespace BinkTest
