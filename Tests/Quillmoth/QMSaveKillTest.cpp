// A program killed at any moment while it saves its game leaves the last good save loadable and
// nothing half-written in the save folder.
#include "Quillmoth/QMSaveGame.h"

#include "Tests/Quillmoth/SaveTestSupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <random>
#include <string>

using savetest::SaveFixture;

namespace
{
const int  kKillValues = 64;
const char kKillKey[] = "SaveData\\KillTest";

void SetGeneration(int generation)
{
    char name[16];
    for (int i = 0; i < kKillValues; ++i)
    {
        snprintf(name, sizeof(name), "V%d", i);
        RegistryHandle* pHandle = Registry::Instance()->GetHandle(kKillKey, name, 0);
        if (pHandle == nullptr)
            pHandle = Registry::Instance()->AllocHandle(kKillKey, name);
        pHandle->SetValue(generation * 1000 + i);
    }
}

// The generation every value of the loaded save belongs to, or -1 when they disagree.
int LoadedGeneration()
{
    int generation = -2;
    char name[16];
    for (int i = 0; i < kKillValues; ++i)
    {
        snprintf(name, sizeof(name), "V%d", i);
        int value = -1;
        Registry::Instance()->GetHandle(kKillKey, name, 0)->GetValue(&value);
        if (value % 1000 != i)
            return -1;
        if (generation != -2 && generation != value / 1000)
            return -1;
        generation = value / 1000;
    }
    return generation;
}

class QMSaveKillTest : public SaveFixture
{
};
} // namespace

TEST_F(QMSaveKillTest, AGameKilledWhileSavingKeepsItsLastGoodSave)
{
    QMSaveGame slot;
    SetGeneration(1);
    ASSERT_EQ(1, Core::GetSaveManager()->Save("QMSlot0.dat", &slot));
    int last = 1;

    unsigned int seed = (unsigned int)time(nullptr);
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delayMicroseconds(0, 40000);
    int killedMidway = 0;
    for (int run = 0; run < 100; ++run)
    {
        int reported[2];
        ASSERT_EQ(0, pipe(reported));
        fflush(stdout);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            close(reported[0]);
            // Saves one new generation after the other until it is killed; each one told once it is in place.
            for (int generation = last + 1;; ++generation)
            {
                SetGeneration(generation);
                if (Core::GetSaveManager()->Save("QMSlot0.dat", &slot))
                    (void)!write(reported[1], &generation, sizeof(generation));
            }
        }
        close(reported[1]);
        usleep((useconds_t)delayMicroseconds(random));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
        int committed = last, generation = 0;
        while (read(reported[0], &generation, sizeof(generation)) == (ssize_t)sizeof(generation))
            committed = generation;
        close(reported[0]);

        // The program starts again and loads its game.
        NANDHostSetRoot(m_Root.c_str());
        SetGeneration(0);
        ASSERT_EQ(1, Core::GetSaveManager()->Load("QMSlot0.dat", &slot)) << "run " << run;
        int loaded = LoadedGeneration();
        // The last save told as done, or the one after it when the kill came between its move and the telling.
        ASSERT_TRUE(loaded == committed || loaded == committed + 1) << "run " << run << ": loaded " << loaded
                                                                     << ", last done " << committed;
        killedMidway += loaded == committed ? 1 : 0;
        last = loaded;

        // Nothing else is in the save folder, and the save is whole.
        DIR* pHome = opendir(HostFile("").c_str());
        ASSERT_NE(nullptr, pHome);
        while (dirent* pEntry = readdir(pHome))
        {
            std::string name = pEntry->d_name;
            if (name == "." || name == "..")
                continue;
            struct stat info;
            ASSERT_EQ(0, stat(HostFile(name.c_str()).c_str(), &info));
            EXPECT_EQ("QMSlot0.dat", name);
            EXPECT_EQ(131072, (long)info.st_size);
        }
        closedir(pHome);
    }
    EXPECT_GT(last, 1);
    RecordProperty("killed_between_saves", killedMidway);
}
