// The engine stands below the game: no engine source may include a game-layer header.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdio.h>
#include <string.h>

#include <fstream>
#include <string>
#include <vector>

namespace
{
// Appends to pFiles without clearing it, so the recursive calls build up one list.
void CollectEngineSources(const std::string& dir, std::vector<std::string>* pFiles)
{
    DIR* pDir = opendir(dir.c_str());
    // A directory that cannot be opened is skipped silently; a wrong root is noticed by the test's
    // check for an empty list.
    if (pDir == nullptr)
        return;
    while (dirent* pEntry = readdir(pDir))
    {
        std::string name = pEntry->d_name;
        // Following these would recurse into the same directory again or climb out of the engine
        // tree.
        if (name == "." || name == "..")
            continue;
        std::string path = dir + "/" + name;
        if (pEntry->d_type == DT_DIR)
            CollectEngineSources(path, pFiles);
        else if (name.size() > 2 && (name.compare(name.size() - 2, 2, ".h") == 0 || name.compare(name.size() - 4, 4, ".cpp") == 0))
            pFiles->push_back(path);
    }
    closedir(pDir);
}
} // namespace

TEST(LayerTest, NoEngineSourceIncludesTheGameLayer)
{
    std::vector<std::string> files;
    CollectEngineSources(std::string(QM_SOURCE_DIR) + "/Game/Engine", &files);
    // Without this a wrong source path would pass with nothing checked.
    ASSERT_FALSE(files.empty());
    for (const std::string& path : files)
    {
        std::ifstream in(path);
        std::string   line;
        // ADD_FAILURE does not stop the loops, so one run lists the offending lines of the whole
        // tree. The search is plain text, so an include that is commented out counts too.
        for (int number = 1; std::getline(in, line); ++number)
            if (line.find("#include") != std::string::npos && line.find("\"Quillmoth/") != std::string::npos)
                ADD_FAILURE() << path << ":" << number << ": " << line;
    }
}
