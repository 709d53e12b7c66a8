#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/windows/Windows.h"
#include "shell/Options.h"
#include "shell/globals.h"
#include "shell/tempolink.h"
#include "support/HeadlessDriver.h"
#include "support/TempDir.h"

using namespace platform;
using testing_support::HeadlessDriver;

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Warnings are answered by the driver; a death test's child writes them to
// standard error, where the parent reads them.
void EchoMessageBoxes(HeadlessDriver& driver) {
    driver.AnswerMessageBoxes([](const MessageBoxRequest& request) {
        std::fprintf(stderr, "[box] %s\n", request.text.c_str());
        return IDOK;
    });
}

TEST(ShowWarning, ShowsTheWholeFormattedTextInATaskModalWarningBox) {
    HeadlessDriver driver;
    std::string longText(5000, 'w');
    EXPECT_EQ(ShowWarning("%s|%d|%c", longText.c_str(), -42, 'z'), 0);
    ASSERT_EQ(driver.MessageBoxes().size(), 1u);
    const MessageBoxRequest& box = driver.MessageBoxes()[0];
    EXPECT_EQ(box.text, longText + "|-42|z");
    EXPECT_EQ(box.owner, nullptr);
    EXPECT_EQ(box.caption, "Error");
    EXPECT_EQ(box.flags, MB_OK | MB_ICONWARNING | MB_TASKMODAL);
}

class ProgramFileDeathTest : public testing::Test {
  protected:
    TempDir folder;
};

TEST_F(ProgramFileDeathTest, AMissingProgramIsShownAndEndsWithCodeOne) {
    std::string pathEntry = folder.Path().string();
    EXPECT_EXIT(
        {
            HeadlessDriver driver;
            EchoMessageBoxes(driver);
            setenv("PATH", pathEntry.c_str(), 1);
            FindProgramFile("nowhere/pulsadeck-missing");
        },
        testing::ExitedWithCode(1), "\\[box\\] Cannot find file pulsadeck-missing in path\n");
    EXPECT_EXIT(
        {
            HeadlessDriver driver;
            EchoMessageBoxes(driver);
            unsetenv("PATH");
            FindProgramFile("pulsadeck-missing");
        },
        testing::ExitedWithCode(1),
        "\\[box\\] Cannot find file for pulsadeck-missing because no PATH set\n");
}

// The options file lies in a fresh folder as "pulsadeck.ini". Death tests fork
// from this process, so that the child works on the folder made here.
class OptionsFile : public testing::Test {
  protected:
    void SetUp() override {
        programDirectory = folder.Path().string();
        programName = "pulsadeck";
        style = GTEST_FLAG_GET(death_test_style);
        GTEST_FLAG_SET(death_test_style, "fast");
    }
    void TearDown() override { GTEST_FLAG_SET(death_test_style, style); }
    std::string Path() const { return folder.File("pulsadeck.ini"); }
    std::vector<std::string> Warnings() {
        std::vector<std::string> texts;
        for (const MessageBoxRequest& box : driver.MessageBoxes()) {
            texts.push_back(box.text);
        }
        return texts;
    }

    std::string style;
    TempDir folder;
    HeadlessDriver driver;
};

TEST_F(OptionsFile, WithoutAFileTheRecordStaysAndNothingIsShown) {
    Options options;
    options.useFadeIn = 0;
    options.LoadOptions();
    Options expected;
    expected.useFadeIn = 0;
    EXPECT_EQ(options, expected);
    EXPECT_TRUE(Warnings().empty());
}

TEST_F(OptionsFile, ASavedFileReadsBackTheSameRecord) {
    Options saved;
    saved.defaultMixingLen = 8000;
    saved.defaultStopAt = -2500;
    saved.useTempolink = 0;
    saved.SaveOptions();
    EXPECT_EQ(ReadFile(Path()), saved.FormatOptions());
    EXPECT_FALSE(std::filesystem::exists(Path() + ".new"));
    Options read;
    read.LoadOptions();
    EXPECT_EQ(read, saved);
    EXPECT_TRUE(Warnings().empty());
}

TEST_F(OptionsFile, AContentFaultIsShownOnceAndKeepsWhatWasRead) {
    folder.Write("pulsadeck.ini", "useFadeOut=0\r\nnumLevelBuffers=9\r\nnumLevelBuffers=3\r\n");
    Options options;
    options.LoadOptions();
    EXPECT_EQ(Warnings(), std::vector<std::string>{
                              "In pulsadeck.ini file, format error on line numLevelBuffers=3\n"});
    Options expected;
    expected.useFadeOut = 0;
    expected.numLevelBuffers = 9;
    EXPECT_EQ(options, expected);
}

TEST_F(OptionsFile, FileFaultsNameThePathAndTheErrors) {
    // A folder where the file should be opens but cannot be read.
    std::filesystem::create_directory(Path());
    Options options;
    options.LoadOptions();
    EXPECT_EQ(options, Options());
    programDirectory = folder.File("missing-folder");
    options.SaveOptions();
    ASSERT_EQ(Warnings().size(), 2u);
    EXPECT_EQ(Warnings()[0].rfind("In file " + Path() + " : fread error errno 21 lasterror ", 0),
              0u)
        << Warnings()[0];
    EXPECT_EQ(Warnings()[1].rfind("In file " + folder.File("missing-folder/pulsadeck.ini") +
                                      " : fopen error errno 2 lasterror ",
                                  0),
              0u)
        << Warnings()[1];
}

TEST_F(OptionsFile, AFailedSaveKeepsThePreviousFile) {
    Options previous;
    previous.defaultFadingLen = 1234;
    previous.SaveOptions();
    std::string before = ReadFile(Path());
    // The child cannot report through standard error, which is a file under the
    // same limit: it ends with 0 when the warning is the one expected.
    auto saveWithTooSmallALimit = [this] {
        std::string warning;
        driver.AnswerMessageBoxes([&warning](const MessageBoxRequest& request) {
            warning = request.text;
            return IDOK;
        });
        // Files may not grow past 64 bytes: the write fails part-way.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{64, 64};
        setrlimit(RLIMIT_FSIZE, &limit);
        Options changed;
        changed.SaveOptions();
        std::string expected = "In file " + Path() + " : fwrite error errno 27 lasterror ";
        std::exit(warning.rfind(expected, 0) == 0 ? 0 : 1);
    };
    EXPECT_EXIT(saveWithTooSmallALimit(), testing::ExitedWithCode(0), "");
    EXPECT_EQ(ReadFile(Path()), before);
    EXPECT_FALSE(std::filesystem::exists(Path() + ".new"));
    Options read;
    read.LoadOptions();
    EXPECT_EQ(read, previous);
}

}  // namespace
