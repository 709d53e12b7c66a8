/*
 * Checks that WriteFileDurably replaces a file completely or leaves the old one as it was. The
 * tests write into a temporary folder and then look at two names: the target and its neighbour
 * with ".new" appended, which must not be left over. Failures are provoked by arranging the folder
 * or by limiting the file size, and are recognised by the step and errno value in
 * DurableWriteError.
 */
#include "shell/DurableFile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "support/TempDir.h"

namespace {

// Reads in binary mode so that bytes compare unchanged. A missing file gives an empty string, just
// as an empty file does.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Death tests fork from this process, so that the child works on the folder
// made here.
class WriteFileDurably : public testing::Test {
  protected:
    void SetUp() override {
        style = GTEST_FLAG_GET(death_test_style);
        GTEST_FLAG_SET(death_test_style, "fast");
    }
    void TearDown() override { GTEST_FLAG_SET(death_test_style, style); }

    std::string style;
    TempDir folder;
};

TEST_F(WriteFileDurably, ReplacesTheFileWithExactlyTheBytes) {
    const std::string path = folder.Write("list.m3v", "the old text, longer than the new one\n");
    // Left by a save that was cut short.
    folder.Write("list.m3v.new", "half a");
    // The length 12 is given because the text contains a NUL, at which a plain literal would end.
    // The calls are written with :: because the fixture's class has the same name as the function
    // and hides it here.
    const std::string bytes("new\r\n\0\xff text", 12);
    ::WriteFileDurably(path, bytes);
    EXPECT_EQ(ReadFile(path), bytes);
    EXPECT_FALSE(std::filesystem::exists(path + ".new"));
    ::WriteFileDurably(path, "");
    // Existence is checked separately, since ReadFile could not tell an empty file from a missing
    // one.
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(ReadFile(path), "");
}

TEST_F(WriteFileDurably, AFileWithoutAFolderGoesToTheWorkingFolder) {
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder.Path());
    std::string failure;
    try {
        ::WriteFileDurably("relative.ini", "x=1\n");
    } catch (const DurableWriteError& error) {
        // Only noted here, so that the working directory is restored before an expectation is
        // evaluated.
        failure = error.step;
    }
    std::filesystem::current_path(before);
    EXPECT_EQ(failure, "");
    EXPECT_EQ(ReadFile(folder.File("relative.ini")), "x=1\n");
}

struct FailureCase {
    const char* what;
    // Prepares the folder and returns the path to write.
    std::function<std::string(const TempDir&)> prepare;
    // The call expected to fail, and the errno value it should leave.
    const char* step;
    int error;
};

TEST_F(WriteFileDurably, AFailedStepNamesItselfAndKeepsTheOldFile) {
    const FailureCase cases[] = {
        {"the folder is missing",
         [](const TempDir& dir) { return dir.File("missing/options.ini"); }, "fopen", ENOENT},
        {"the new file's name is taken by a folder",
         [](const TempDir& dir) {
             // A folder under the temporary name cannot be opened for writing, so the failure
             // comes before the old file is touched.
             std::filesystem::create_directory(dir.File("options.ini.new"));
             return dir.Write("options.ini", "old");
         },
         "fopen", EISDIR},
        {"the path is a folder with a file in it",
         [](const TempDir& dir) {
             // Here the new file can be written, and only the final rename onto a folder fails.
             std::filesystem::create_directory(dir.File("options.ini"));
             dir.Write("options.ini/inside", "old");
             return dir.File("options.ini");
         },
         "rename", EISDIR},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = c.prepare(dir);
        const bool hadFile = std::filesystem::is_regular_file(path);
        // Taken after the preparation and before the write. A ".new" folder that the case made
        // itself must survive, while in the other cases nothing may exist under that name.
        const bool hadNewFolder = std::filesystem::is_directory(path + ".new");
        // Stays "none" if nothing is thrown, which then fails the comparison below.
        std::string step = "none";
        int error = 0;
        try {
            ::WriteFileDurably(path, "new text\n");
        } catch (const DurableWriteError& failure) {
            step = failure.step;
            error = failure.error;
        }
        EXPECT_EQ(step, c.step);
        EXPECT_EQ(error, c.error);
        if (hadFile) {
            EXPECT_EQ(ReadFile(path), "old");
        }
        if (std::filesystem::is_directory(path)) {
            EXPECT_EQ(ReadFile(path + "/inside"), "old");
        }
        // Nothing of the failed write stays behind.
        EXPECT_EQ(std::filesystem::exists(path + ".new"), hadNewFolder);
    }
}

TEST_F(WriteFileDurably, AShortWriteKeepsTheOldFileAndRemovesTheNewOne) {
    const std::string path = folder.Write("options.ini", "old");
    // The child cannot report through standard error, which is a file under the
    // same limit: its exit code tells what it saw.
    auto writeWithTooSmallALimit = [&path] {
        // Exceeding the limit raises SIGXFSZ, which would kill the child. With the signal ignored,
        // the write fails with EFBIG instead.
        signal(SIGXFSZ, SIG_IGN);
        // Allows 64 bytes against a text of 100000, long enough that the failure shows in fwrite
        // and not first when a small buffer is flushed.
        rlimit limit{64, 64};
        setrlimit(RLIMIT_FSIZE, &limit);
        try {
            ::WriteFileDurably(path, std::string(100000, 'x'));
        } catch (const DurableWriteError& failure) {
            // Exit code 0 means the expected failure, 2 a different one, and 1 below means that
            // the write did not fail at all.
            _exit(std::string(failure.step) == "fwrite" && failure.error == EFBIG ? 0 : 2);
        }
        _exit(1);
    };
    // Limit and signal setting stay in the child, so the parent can inspect the folder normally
    // afterwards.
    EXPECT_EXIT(writeWithTooSmallALimit(), testing::ExitedWithCode(0), "");
    EXPECT_EQ(ReadFile(path), "old");
    EXPECT_FALSE(std::filesystem::exists(path + ".new"));
}

}  // namespace
