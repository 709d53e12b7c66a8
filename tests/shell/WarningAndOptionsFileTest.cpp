/*
 * Exercises ShowWarning, FindProgramFile and the loading and saving of the options file, with a
 * HeadlessDriver recording the message boxes that would otherwise reach the screen. The options
 * tests point the globals programDirectory and programName at a temporary folder, put text there
 * by hand or through SaveOptions, load it into a fresh Options and compare the whole record and
 * the recorded warnings with what is expected. Code that ends the process, or that needs a
 * process-wide limit, runs in the child of a death test, so the parent's state stays as it was.
 */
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
    // The expected text is 5000 + 6 characters long, so a formatter that cut its result at a
    // smaller fixed buffer would fail the comparison below.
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
    // The block runs in the child, so the driver and the changed PATH end with it. The program is
    // asked for with a directory in front, yet the expected text names just the part after the
    // slash.
    EXPECT_EXIT(
        {
            HeadlessDriver driver;
            EchoMessageBoxes(driver);
            setenv("PATH", pathEntry.c_str(), 1);
            FindProgramFile("nowhere/pulsadeck-missing");
        },
        testing::ExitedWithCode(1), "\\[box\\] Cannot find file pulsadeck-missing in path\n");
    // PATH is removed here, not emptied: that case has its own message but ends with the same exit
    // code.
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
        // Both names are globals that LoadOptions and SaveOptions build their path from, so they
        // must be set before a test calls either one.
        programDirectory = folder.Path().string();
        programName = "pulsadeck";
        style = GTEST_FLAG_GET(death_test_style);
        // The "threadsafe" style would start the test again in a new process, where SetUp would
        // make a different folder and the child would not see the file saved by the parent.
        GTEST_FLAG_SET(death_test_style, "fast");
    }
    // The style is a flag of the whole process, so it is put back for the death tests of other
    // fixtures.
    void TearDown() override { GTEST_FLAG_SET(death_test_style, style); }
    std::string Path() const { return folder.File("pulsadeck.ini"); }
    // Returns the texts of the boxes since the test began, in the order shown. Nothing clears the
    // driver's list, so a test that loads several times has to compare from the count it had
    // before.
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
    // Set before the load, so the comparison shows that a missing file leaves the caller's record
    // alone instead of resetting it.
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
    // The file is read in binary, so line endings count too: what is on disk must be exactly the
    // text of FormatOptions.
    EXPECT_EQ(ReadFile(Path()), saved.FormatOptions());
    // A successful save may leave no ".new" file beside the options.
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
    // Both 9 and 3 lie within 3 to 10, so the fault is the repeated key. The first value stays,
    // the line before it is kept, and the carriage return does not appear in the warning.
    EXPECT_EQ(Warnings(), std::vector<std::string>{
                              "In pulsadeck.ini file, format error on line numLevelBuffers=3\n"});
    Options expected;
    expected.useFadeOut = 0;
    expected.numLevelBuffers = 9;
    EXPECT_EQ(options, expected);
}

struct RangeCase {
    const char* key;
    const char* value;  // as written in the file
    // A pointer to member lets one loop set the expected value of whichever field the case is
    // about.
    std::int32_t Options::*field;
    std::int32_t kept;  // the nearest end of the key's range
    const char* range;  // as the warning gives it
};

// The defaults' text with one line changed, and mainShowAnalyzer=0 as a key
// that must keep its value.
std::string TextWith(const std::string& key, const std::string& value) {
    std::string text = Options().FormatOptions();
    // The key must occur in the defaults' text. Otherwise find gives npos and replace throws
    // std::out_of_range, which fails the test instead of passing it on unchanged text.
    const std::size_t start = text.find(key + "=");
    // The replaced span stops before the newline, so the following key stays on its own line.
    text.replace(start, text.find('\n', start) - start, key + "=" + value);
    const std::string marker = "mainShowAnalyzer=1";
    // Relies on the default being 1, and on no case using mainShowAnalyzer as its own key.
    text.replace(text.find(marker), marker.size(), "mainShowAnalyzer=0");
    return text;
}

TEST_F(OptionsFile, AValueOutsideItsRangeIsBroughtToItsNearestEndWithOneWarning) {
    // The values lie on both sides of the ranges, some just one step outside and some at the ends
    // of a 32-bit integer. For example, updatesPerSecond=21 is outside 1 to 20, so the field
    // becomes 20 and the warning quotes the 21.
    const RangeCase cases[] = {
        {"useTempolink", "2", &Options::useTempolink, 1, "0 to 1"},
        {"useFadingDetection", "-1", &Options::useFadingDetection, 0, "0 to 1"},
        {"mainShowSignal", "7", &Options::mainShowSignal, 1, "0 to 1"},
        {"partnerShowSignal", "-7", &Options::partnerShowSignal, 0, "0 to 1"},
        {"partnerShowAnalyzer", "100", &Options::partnerShowAnalyzer, 1, "0 to 1"},
        {"useFadeIn", "2147483647", &Options::useFadeIn, 1, "0 to 1"},
        {"useFadeOut", "-2", &Options::useFadeOut, 0, "0 to 1"},
        {"splitPitching", "3", &Options::splitPitching, 1, "0 to 1"},
        {"defaultMixingLen", "-2147483648", &Options::defaultMixingLen, 0, "0 to 300000"},
        {"defaultMixingLen", "300001", &Options::defaultMixingLen, 300000, "0 to 300000"},
        {"defaultFadingLen", "-1", &Options::defaultFadingLen, 0, "0 to 300000"},
        {"defaultPitchingLen", "2147483647", &Options::defaultPitchingLen, 300000, "0 to 300000"},
        {"defaultStartAt", "-5000", &Options::defaultStartAt, 0, "0 to 300000"},
        {"defaultStartAt", "3600000", &Options::defaultStartAt, 300000, "0 to 300000"},
        {"defaultStopAt", "-300001", &Options::defaultStopAt, -300000, "-300000 to 300000"},
        {"defaultStopAt", "400000", &Options::defaultStopAt, 300000, "-300000 to 300000"},
        {"numLevelBuffers", "100000", &Options::numLevelBuffers, 10, "3 to 10"},
        {"numLevelBuffers", "1000000", &Options::numLevelBuffers, 10, "3 to 10"},
        {"numLevelBuffers", "2147483647", &Options::numLevelBuffers, 10, "3 to 10"},
        {"numLevelBuffers", "2", &Options::numLevelBuffers, 3, "3 to 10"},
        {"numLevelBuffers", "-2147483648", &Options::numLevelBuffers, 3, "3 to 10"},
        {"updatesPerSecond", "0", &Options::updatesPerSecond, 1, "1 to 20"},
        {"updatesPerSecond", "21", &Options::updatesPerSecond, 20, "1 to 20"},
        {"loudnessTarget", "-31", &Options::loudnessTarget, -30, "-30 to -5"},
        {"loudnessTarget", "0", &Options::loudnessTarget, -5, "-30 to -5"},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        folder.Write("pulsadeck.ini", TextWith(c.key, c.value));
        // The driver keeps the warnings of earlier cases, so the ones from this load are those
        // after this count.
        const std::size_t before = Warnings().size();
        Options options;
        options.LoadOptions();
        const std::vector<std::string> all = Warnings();
        const std::vector<std::string> shown(all.begin() + static_cast<std::ptrdiff_t>(before),
                                             all.end());
        EXPECT_EQ(shown,
                  std::vector<std::string>{"In pulsadeck.ini file, " + std::string(c.key) + "=" +
                                           c.value + " is outside " + c.range +
                                           " and is taken as " + std::to_string(c.kept) + "\n"});
        // Starting from the defaults and changing two fields shows that correcting one key
        // disturbs none of the others.
        Options expected;
        expected.*c.field = c.kept;
        expected.mainShowAnalyzer = 0;
        EXPECT_EQ(options, expected);
    }
}

TEST_F(OptionsFile, TheEndsOfEveryRangeLoadAsTheyAre) {
    Options lowest;
    Options highest;
    lowest.useTempolink = lowest.useFadingDetection = lowest.mainShowSignal = 0;
    lowest.mainShowAnalyzer = lowest.partnerShowSignal = lowest.partnerShowAnalyzer = 0;
    lowest.useFadeIn = lowest.useFadeOut = lowest.splitPitching = 0;
    // For the other switches, highest keeps the defaults; splitPitching is the one set to 1 by
    // hand.
    highest.splitPitching = 1;
    lowest.defaultMixingLen = lowest.defaultFadingLen = lowest.defaultPitchingLen = 0;
    lowest.defaultStartAt = 0;
    lowest.defaultStopAt = -300000;
    highest.defaultMixingLen = highest.defaultFadingLen = highest.defaultPitchingLen = 300000;
    highest.defaultStartAt = highest.defaultStopAt = 300000;
    lowest.numLevelBuffers = 3;
    highest.numLevelBuffers = 10;
    lowest.updatesPerSecond = 1;
    highest.updatesPerSecond = 20;
    lowest.loudnessTarget = -30;
    highest.loudnessTarget = -5;
    // Both records go out through FormatOptions and come back through LoadOptions. The limits
    // belong to their ranges, so neither load may change a value or show a warning.
    for (const Options& written : {lowest, highest}) {
        folder.Write("pulsadeck.ini", written.FormatOptions());
        Options read;
        read.LoadOptions();
        EXPECT_EQ(read, written);
    }
    EXPECT_TRUE(Warnings().empty());
}

TEST_F(OptionsFile, EveryKeyOutsideItsRangeIsNamedInTheSameWarning) {
    // Read before a format error, and kept.
    folder.Write("pulsadeck.ini",
                 "numLevelBuffers=99999999999\nuseFadeIn=0\ndefaultMixingLen=-2147483648\n"
                 "useFadeIn=1\n");
    Options options;
    options.LoadOptions();
    // The repeated useFadeIn is reported first, then one box lists both range faults. 99999999999
    // does not fit in 32 bits and is held at 2147483647 before the range check, which is why the
    // warning shows that number and not the one in the file.
    EXPECT_EQ(Warnings(),
              (std::vector<std::string>{
                  "In pulsadeck.ini file, format error on line useFadeIn=1\n",
                  // In the order of the file's keys.
                  "In pulsadeck.ini file, defaultMixingLen=-2147483648 is outside 0 to 300000 "
                  "and is taken as 0\nnumLevelBuffers=2147483647 is outside 3 to 10 and is "
                  "taken as 10\n"}));
    Options expected;
    expected.numLevelBuffers = 10;
    expected.useFadeIn = 0;
    expected.defaultMixingLen = 0;
    EXPECT_EQ(options, expected);
}

TEST_F(OptionsFile, FileFaultsNameThePathAndTheErrors) {
    // A folder where the file should be opens but cannot be read.
    std::filesystem::create_directory(Path());
    Options options;
    options.LoadOptions();
    // A failed read must leave the record at its defaults.
    EXPECT_EQ(options, Options());
    // The save now aims at a folder that does not exist, so opening the file fails with errno 2,
    // ENOENT.
    programDirectory = folder.File("missing-folder");
    options.SaveOptions();
    ASSERT_EQ(Warnings().size(), 2u);
    // rfind with position 0 tests for a prefix: the number after "lasterror" is left out of the
    // comparison. Errno 21 is EISDIR.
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
        // With SIGXFSZ ignored, a write past the limit fails with errno 27, EFBIG, instead of
        // killing the process. The limit applies to the child alone.
        rlimit limit{64, 64};
        setrlimit(RLIMIT_FSIZE, &limit);
        Options changed;
        changed.SaveOptions();
        std::string expected = "In file " + Path() + " : fwrite error errno 27 lasterror ";
        // std::exit does not run the fixture's destructor, so the child leaves the shared folder
        // to the parent.
        std::exit(warning.rfind(expected, 0) == 0 ? 0 : 1);
    };
    EXPECT_EXIT(saveWithTooSmallALimit(), testing::ExitedWithCode(0), "");
    // The child worked on this same folder, so the old bytes being intact shows that the failed
    // write never touched the real file.
    EXPECT_EQ(ReadFile(Path()), before);
    EXPECT_FALSE(std::filesystem::exists(Path() + ".new"));
    Options read;
    read.LoadOptions();
    EXPECT_EQ(read, previous);
}

}  // namespace
