// Where the options file lives: beside the program while its folder may be
// written, otherwise in the user's configuration folder.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "platform/windows/Windows.h"
#include "shell/Options.h"
#include "shell/globals.h"
#include "support/HeadlessDriver.h"
#include "support/TempDir.h"

using namespace platform;
using testing_support::HeadlessDriver;

namespace {

// Binary mode keeps the line ends as they are. A file that cannot be opened gives an empty string,
// so a caller comparing with a non-empty text sees a missing file as a difference.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Sets an environment variable for the scope, or unsets it for a null value.
class ScopedVariable {
  public:
    ScopedVariable(const char* name, const char* value) : name(name) {
        // Copied into a string before Set runs, because setenv may overwrite or move the text
        // getenv points at.
        if (const char* old = std::getenv(name)) before = old;
        Set(value);
    }
    // An unset variable and one set to an empty text are restored differently, which is why the
    // old value is an optional.
    ~ScopedVariable() { Set(before ? before->c_str() : nullptr); }

  private:
    void Set(const char* value) {
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    // Only the pointer is kept, so the name must outlive the object. The tests pass literals.
    const char* name;
    std::optional<std::string> before;
};

// Gives up every capability of the calling process, so that root is held to a
// folder's mode bits as anyone else.
bool DropCapabilities() {
    // A process id of 0 means the caller. Version 3 spreads the capability bits over two structs,
    // and leaving both zeroed clears the effective, permitted and inheritable sets.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    return syscall(SYS_capset, &header, data) == 0;
}

// Must stay apart from the child's other exit codes, 0, 1 and 2, and from the -1 returned for a
// failed run.
constexpr int kCannotMakeReadOnly = 77;

// Gives each test a program folder of its own inside a temporary home and points the program's
// globals at it. Tests that need the folder read-only run their body in a child process, so that
// giving up capabilities does not affect the test program itself.
class OptionsLocation : public testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directory(programFolder());
        programDirectory = programFolder();
        programName = "pulsadeck";
    }
    void TearDown() override {
        // Gives the owner write access again. In a folder left read-only an ordinary user could
        // not delete the entries, and this runs after a failed test too.
        std::filesystem::permissions(programFolder(), std::filesystem::perms::owner_all);
    }
    std::string programFolder() const { return home.File("bin"); }
    std::string Beside() const { return programFolder() + "/pulsadeck.ini"; }

    // Runs the body in a child process that cannot write the program's folder
    // and returns its exit code, 0 when the body returned no complaint, whose
    // text is kept in complaint otherwise. kCannotMakeReadOnly: the folder stayed
    // writable (a file system that ignores modes, or capabilities that cannot be
    // given up).
    int WithReadOnlyProgramFolder(const std::function<std::string()>& body) {
        // Replaces the whole mode, leaving 0500. The folder stays this way for later calls in the
        // same test, until TearDown.
        std::filesystem::permissions(programFolder(), std::filesystem::perms::owner_read |
                                                          std::filesystem::perms::owner_exec);
        int channel[2];
        if (pipe(channel) != 0) return -1;
        // Empties the stdio buffers first, so that the child does not inherit pending output and
        // print it a second time.
        std::fflush(nullptr);
        // The child works on a copy of memory. Records it changes and gtest failures it notes
        // never reach the parent, so the body reports through its returned text, which travels
        // over the pipe.
        const pid_t child = fork();
        if (child == 0) {
            close(channel[0]);
            if (geteuid() == 0) DropCapabilities();
            // Asks the system instead of relying on the mode or on the result of DropCapabilities.
            // This one check covers both reasons why the folder could still be writable.
            if (access(programFolder().c_str(), W_OK) == 0) _exit(kCannotMakeReadOnly);
            std::string text = body();
            if (write(channel[1], text.data(), text.size()) < 0) _exit(2);
            // _exit skips the destructors and exit handlers, so the child does not clean up
            // objects that belong to the parent, such as the temporary folder.
            _exit(text.empty() ? 0 : 1);
        }
        // The parent must close its own writing end, or read would never report the end of the
        // pipe and the loop below would hang.
        close(channel[1]);
        // The pipe is read to its end before waitpid. In the other order a complaint larger than
        // the pipe's buffer would block the child while the parent waits for it.
        char piece[512];
        ssize_t got;
        while ((got = read(channel[0], piece, sizeof piece)) > 0) complaint.append(piece, got);
        close(channel[0]);
        int status = 0;
        waitpid(child, &status, 0);
        // A child killed by a signal has no exit code and gives -1, which fails the test instead
        // of skipping it.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    TempDir home;
    // Each run appends to it, so a test that runs a second child clears it in between.
    std::string complaint;
};

// A macro rather than a function because GTEST_SKIP returns from the function it stands in, which
// has to be the test body. The code is evaluated once, so the child runs once.
#define EXPECT_CHILD_PASSES(code)                                                 \
    do {                                                                          \
        const int result = (code);                                                \
        if (result == kCannotMakeReadOnly)                                        \
            GTEST_SKIP() << "the program's folder cannot be made read-only here"; \
        EXPECT_EQ(result, 0) << complaint;                                        \
    } while (false)

TEST_F(OptionsLocation, AWritableProgramFolderKeepsTheFileBesideTheProgram) {
    // Names a folder that does not exist. It must still be missing at the end, which shows that
    // saving beside the program does not touch the user's folder.
    ScopedVariable config("XDG_CONFIG_HOME", home.File("config").c_str());
    EXPECT_EQ(OptionsFilePath(), Beside());
    HeadlessDriver driver;
    Options saved;
    saved.defaultMixingLen = 7000;
    saved.SaveOptions();
    EXPECT_EQ(ReadFile(Beside()), saved.FormatOptions());
    EXPECT_FALSE(std::filesystem::exists(home.File("config")));
    EXPECT_TRUE(driver.MessageBoxes().empty());
}

TEST_F(OptionsLocation, TheUserFolderFollowsTheConfigVariableOrTheHomeFolder) {
    const std::string fromHome = home.File(".config/pulsadeck/pulsadeck.ini");
    struct Case {
        const char* config;  // null: unset
        std::string expected;
    };
    // Kept in a variable because the first case points into its text for as long as the loop runs.
    const std::string absolute = home.File("elsewhere");
    // An empty or relative value counts as if the variable were unset, and the path then comes
    // from HOME.
    const Case cases[] = {
        {absolute.c_str(), absolute + "/pulsadeck/pulsadeck.ini"},
        {nullptr, fromHome},
        {"", fromHome},
        {"relative/config", fromHome},
    };
    ScopedVariable homeVariable("HOME", home.Path().c_str());
    for (const Case& c : cases) {
        // Restored at the end of each round, so no case sees the value of the one before.
        ScopedVariable config("XDG_CONFIG_HOME", c.config);
        EXPECT_EQ(UserOptionsFilePath(), c.expected) << (c.config ? c.config : "(unset)");
    }
}

TEST_F(OptionsLocation, AReadOnlyProgramFolderSavesInTheUserFolderMadeOnFirstSave) {
    const std::string configHome = home.File("config");
    ScopedVariable config("XDG_CONFIG_HOME", configHome.c_str());
    const std::string expected = configHome + "/pulsadeck/pulsadeck.ini";
    EXPECT_CHILD_PASSES(WithReadOnlyProgramFolder([&]() -> std::string {
        HeadlessDriver driver;
        if (OptionsFilePath() != expected) return "path " + OptionsFilePath();
        Options nothingYet;
        // No file exists yet. Loading must leave the defaults alone, and the check for message
        // boxes further down covers this call too.
        nothingYet.LoadOptions();
        if (!(nothingYet == Options())) return "a missing file changed the record";
        Options saved;
        saved.defaultFadingLen = 2500;
        saved.splitPitching = 1;
        // Neither the configuration folder nor the program's folder in it exists at this point, so
        // the save has to create both levels.
        saved.SaveOptions();
        if (!driver.MessageBoxes().empty()) return "warning " + driver.MessageBoxes()[0].text;
        if (ReadFile(expected) != saved.FormatOptions()) return "content " + ReadFile(expected);
        struct stat status {};
        // The mask keeps just the permission bits. 0700 leaves the group and others without
        // access.
        if (stat((configHome + "/pulsadeck").c_str(), &status) != 0 ||
            (status.st_mode & 0777) != 0700)
            return "the folder is not private to the user";
        Options read;
        read.LoadOptions();
        if (!(read == saved)) return "read back differs";
        if (std::filesystem::exists(Beside())) return "a file appeared beside the program";
        return "";
    }));
}

TEST_F(OptionsLocation, TheUserFileGivesTheSameMessages) {
    // The configuration folder is a file: the save cannot make its folder.
    const std::string configHome = home.Write("config", "not a folder");
    ScopedVariable config("XDG_CONFIG_HOME", configHome.c_str());
    const std::string path = configHome + "/pulsadeck/pulsadeck.ini";
    EXPECT_CHILD_PASSES(WithReadOnlyProgramFolder([&]() -> std::string {
        HeadlessDriver driver;
        Options().SaveOptions();
        // A component of the path is a regular file, which Linux reports as ENOTDIR, number 20.
        // The number after "lasterror" is left open, since the text is compared as a prefix.
        const std::string expected = "In file " + path + " : fopen error errno 20 lasterror ";
        if (driver.MessageBoxes().size() != 1) return "not one warning";
        if (driver.MessageBoxes()[0].text.rfind(expected, 0) != 0)
            return "warning " + driver.MessageBoxes()[0].text;
        return "";
    }));
    const std::string malformedHome = home.File("malformed");
    std::filesystem::create_directories(malformedHome + "/pulsadeck");
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the child starts. The capital U makes the second key unknown.
    std::ofstream(malformedHome + "/pulsadeck/pulsadeck.ini") << "useFadeIn=0\nUseFadeOut=1\n";
    // Covers the value set by config above. The two are destroyed in reverse order, so the
    // variable ends up as it was before the test.
    ScopedVariable malformed("XDG_CONFIG_HOME", malformedHome.c_str());
    complaint.clear();
    EXPECT_CHILD_PASSES(WithReadOnlyProgramFolder([&]() -> std::string {
        HeadlessDriver driver;
        Options options;
        options.LoadOptions();
        if (driver.MessageBoxes().size() != 1) return "not one warning";
        const std::string& text = driver.MessageBoxes()[0].text;
        if (text != "In pulsadeck.ini file, format error on line UseFadeOut=1\n")
            return "warning " + text;
        // The default is 1, so a 0 shows that the first line was applied and not undone by the
        // fault on the second.
        if (options.useFadeIn != 0) return "the field read before the fault was lost";
        return "";
    }));
}

}  // namespace
