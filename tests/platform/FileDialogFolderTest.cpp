/*
 * Checks which names a file pattern list accepts and what a folder listing returns for such a
 * list. The pattern test is a table of cases; the listing tests build a small folder on disk for
 * each test and remove it afterwards.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/windows/FileDialogFolder.h"

using namespace platform;

namespace {

struct PatternCase {
    const char* name;
    const char* patterns;
    bool matches;
};

class FilePatternTest : public testing::TestWithParam<PatternCase> {};

TEST_P(FilePatternTest, Matches) {
    const PatternCase& c = GetParam();
    EXPECT_EQ(MatchesFilePattern(c.name, c.patterns), c.matches) << c.name << " ~ " << c.patterns;
}

// Patterns are separated by semicolons, ignore case and the spaces around them, and have to cover
// the whole name. In mix*0?.pls the star takes the "-" of mix-01.pls and ? takes the 1. A list
// holding no pattern matches nothing. The long last name would take a matcher that retries the
// stars in every combination extremely long.
INSTANTIATE_TEST_SUITE_P(
    Cases, FilePatternTest,
    testing::Values(
        PatternCase{"song.mp3", "*.mp3", true}, PatternCase{"SONG.MP3", "*.mp3", true},
        PatternCase{"song.mp3.txt", "*.mp3", false}, PatternCase{"song.wav", "*.mp3;*.wav", true},
        PatternCase{"song.wav", "*.mp3; *.wav ", true},
        PatternCase{"song.ogg", "*.mp3;*.wav", false}, PatternCase{"a.m3u", "?.m3u", true},
        PatternCase{"ab.m3u", "?.m3u", false}, PatternCase{"mix-01.pls", "mix*0?.pls", true},
        PatternCase{"mix.pls", "mix*0?.pls", false}, PatternCase{"anything", "*", true},
        PatternCase{"", "*", true}, PatternCase{"song.mp3", "", false},
        PatternCase{"song.mp3", ";;", false},
        PatternCase{"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*c", false}));

class ListFolderTest : public testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps parallel runs apart; clearing first removes what a stopped run with
        // the same id left.
        root = std::filesystem::temp_directory_path() /
               ("pd-listfolder-" + std::to_string(::getpid()));
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "zeta");
        std::filesystem::create_directories(root / "Alpha");
        std::filesystem::create_directories(root / ".hidden");
        // The name .secret.mp3 fits *.mp3 but is not in the expected lists, and neither is
        // .hidden: names with a leading dot are left out.
        for (const char* name : {"b.mp3", "A.MP3", "c.wav", "notes.txt", ".secret.mp3"}) {
            std::ofstream(root / name) << "x";
        }
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    std::vector<std::string> Names(std::string_view patterns) {
        std::vector<std::string> names;
        for (const FolderEntry& entry : ListFolder(root.string(), patterns)) {
            names.push_back(entry.folder ? entry.name + "/" : entry.name);
        }
        return names;
    }

    std::filesystem::path root;
};

TEST_F(ListFolderTest, UpThenFoldersThenMatchingFilesEachSortedWithoutCase) {
    EXPECT_EQ(Names("*.mp3;*.wav"),
              (std::vector<std::string>{"../", "Alpha/", "zeta/", "A.MP3", "b.mp3", "c.wav"}));
    EXPECT_EQ(Names("*.txt"), (std::vector<std::string>{"../", "Alpha/", "zeta/", "notes.txt"}))
        << "folders stay whatever the filter";
}

TEST_F(ListFolderTest, RootHasNoWayUpAndAMissingFolderListsNothing) {
    const std::vector<FolderEntry> top = ListFolder("/", "*");
    // Asserted because front() on an empty vector is undefined.
    ASSERT_FALSE(top.empty());
    EXPECT_NE(top.front().name, "..");
    EXPECT_TRUE(ListFolder((root / "missing").string(), "*").empty());
    EXPECT_TRUE(ListFolder((root / "b.mp3").string(), "*").empty()) << "a file is no folder";
}

}  // namespace
