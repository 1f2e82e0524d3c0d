// The dbpack tool, run as the disc build runs it, and the engine's database it makes for the demo disc.
#include "Tests/Engine/Data/AssetTestSupport.h"
#include "ToolRunner.h"

#include "Engine/Data/Database.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

using namespace assettest;

namespace
{
// RunTool puts its errors.txt in this same folder, because both pass the tool's name. The path
// ends in a slash, so file names are appended directly.
std::string ScratchPrefix()
{
    return tooltest::ScratchDir("dbpack");
}

// Returns the tool's exit status, or -1 when it did not exit normally. Both files are written anew
// on each call, which lets the cases share one folder.
int RunPack(const std::string& manifestText, const std::string& output, std::string* pErrors)
{
    // The manifests name "dbpack_test.txt" beside themselves.
    std::string dir = ScratchPrefix();
    // The ASSERT inside WriteText returns from WriteText alone, so after a failed write the test
    // is marked as failed but the tool still runs.
    tooltest::WriteText(dir + "test.manifest", manifestText);
    tooltest::WriteText(dir + "dbpack_test.txt", "some text");
    return tooltest::RunTool("dbpack", dir + "test.manifest " + output, pErrors);
}
} // namespace

TEST(DBPackToolTest, BadManifestsAreRefusedWithTheirLine)
{
    struct BadCase
    {
        const char* manifest;
        const char* error;
    };
    const BadCase cases[] = {
        {"asset tsta A dbpack_test.txt\n", ":1: asset 'A' comes before any package"},
        {"package P\nasset toolongtype A dbpack_test.txt\n", ":2: type 'toolongtype' must have 1 to 8 characters"},
        {"package P\nasset tsta A missing.txt\n", ":2: cannot read asset file 'missing.txt'"},
        {"package P\n\n# fine\nasset tsta A dbpack_test.txt 7\n", ":4: compression level '7' is not 0 to 4"},
        {"package P\nreference Q\n", ":2: reference to package 'Q', which the manifest does not declare"},
        {"package P\npackage P\n", ":2: package 'P' is declared twice"},
        {"packages P\n", ":1: unknown statement"},
    };
    for (const BadCase& c : cases)
    {
        SCOPED_TRACE(c.manifest);
        std::string errors;
        std::string output = ScratchPrefix() + "bad.wii.database";
        EXPECT_EQ(1, RunPack(c.manifest, output, &errors));
        // A substring match, so whatever the tool prints before the colon is left open.
        EXPECT_NE(std::string::npos, errors.find(c.error)) << errors;
        EXPECT_EQ(nullptr, fopen(output.c_str(), "rb")) << "no output is left behind";
    }
}

class DemoDiscTest : public AssetTypesFixture
{
};

TEST_F(DemoDiscTest, HasTheEngineDatabaseWithItsPackage)
{
    DVDHostSetRoot(QM_DISC_DIR);
    {
        // This scope destroys the database before the disc root is reset below.
        Database database;
        database.LoadDB("Database\\", "Engine");
        ASSERT_EQ(1, database.DoesPackageExist("Engine", "Engine"));
        ASSERT_NE(0u, database.LoadPackage("Engine", "Engine", "Engine", 1, 0.0f));
        AssetHandle* pInfo = database.GetAssetHandle("EngineInfo", BXMLAsset::Type.Id, 1);
        ASSERT_EQ(1, pInfo->IsAssetLoaded());
        BXMLAsset* pDocument = static_cast<BXMLAsset*>(pInfo->GetAssetPointer());
        void*      hTitle = pDocument->FindFirstChild(pDocument->GetRootTag(), "Title");
        EXPECT_STREQ("Quillmoth demo disc", pDocument->GetTagValueString(hTitle));
        database.UnloadDB("Engine");
    }
    DVDHostSetRoot(nullptr);
}
