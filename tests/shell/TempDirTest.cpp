#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/TempDir.h"

namespace {

// A death test's child runs the test again and ends with exit(): the folders
// it made go with it, while a forked child that exits leaves its parent's.
TEST(TempDirDeathTest, AChildsFoldersGoWhenItExitsAndItsParentsStay) {
    TempDir parent;
    if (std::getenv("PD_TEMP_DIR_REPORT") == nullptr) {
        setenv("PD_TEMP_DIR_REPORT", parent.File("child.txt").c_str(), 1);
    }
    const std::string report = std::getenv("PD_TEMP_DIR_REPORT");
    EXPECT_EXIT(
        {
            TempDir own;
            own.Write("song.wav", "RIFF");
            std::ofstream(report) << own.Path().string();
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    unsetenv("PD_TEMP_DIR_REPORT");
    std::string childFolder;
    std::getline(std::ifstream(report), childFolder);
    ASSERT_FALSE(childFolder.empty());
    EXPECT_FALSE(std::filesystem::exists(childFolder)) << childFolder;

    const pid_t child = fork();
    if (child == 0) std::exit(0);
    ASSERT_GT(child, 0);
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_TRUE(std::filesystem::exists(parent.File("child.txt")));
}

}  // namespace
