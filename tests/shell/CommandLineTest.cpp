/*
 * Covers the path from a raw command line to the program's directory and name. SplitCommandLine
 * cuts the text into tokens, FindProgramFile turns the first token into a full path, and
 * SetProgramPath stores its parts in the globals programDirectory and programName. The tests take
 * these steps one by one and once in sequence, inside a temporary folder with its own PATH. The
 * rest check the path the system reports and the handler for failed allocations.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>

#include "shell/globals.h"
#include "shell/tempolink.h"
#include "support/TempDir.h"

namespace {

// One input with its expected tokens; the description is printed when the case fails.
struct SplitCase {
    const char* what;
    std::string text;
    std::vector<std::string> tokens;
};

TEST(SplitCommandLine, SplitsEveryCaseAsTheScannerRules) {
    // A quote opens a quoted token only where a token begins; further on it is an ordinary
    // character, so ab"cd ef" splits at the blank into ab"cd and ef". A closing quote ends its
    // token at once, without a separator. Inside quotes a backslash shields the next character,
    // but both remain in the token: nothing is unescaped. The NUL case gives its length
    // explicitly, because a plain literal would stop before the NUL and never test it.
    const SplitCase cases[] = {
        {"a quoted path with blanks, then a file",
         "\"/opt/Deck Player/pulsadeck\" song.mp3",
         {"/opt/Deck Player/pulsadeck", "song.mp3"}},
        {"separators are blank, tab and line feed", "a b\tc\nd", {"a", "b", "c", "d"}},
        {"runs of separators and outer blanks", "  a \t\n b  ", {"a", "b"}},
        {"carriage return and control characters belong to a token",
         "a\rb\x01\x08 c",
         {"a\rb\x01\x08", "c"}},
        {"characters above 127 belong to a token", "caf\xc3\xa9 x", {"caf\xc3\xa9", "x"}},
        {"backslash-quote inside quotes does not close", R"("a\"b c" d)", {R"(a\"b c)", "d"}},
        {"backslash keeps any next character, both stay", R"("a\\" b)", {R"(a\\)", "b"}},
        {"a backslash at the end inside quotes stays", R"("ab\)", {R"(ab\)"}},
        {"outside quotes a backslash is ordinary", R"(a\ b\")", {R"(a\)", R"(b\")"}},
        {"a quote inside an unquoted token is ordinary", R"(ab"cd ef")", {R"(ab"cd)", R"(ef")"}},
        {"an unclosed quote runs to the end, blanks included", "x \"a b  c", {"x", "a b  c"}},
        {"an unclosed quote at the very end gives an empty token", "x \"", {"x", ""}},
        {"two adjacent quotes give an empty token", "a \"\" b", {"a", "", "b"}},
        {"a closing quote followed by letters gives two tokens", "\"ab\"cd", {"ab", "cd"}},
        {"a quote right after a closing quote opens a new one", "\"a\"\"b c\"", {"a", "b c"}},
        {"single quotes quote too, and only close themselves", "'a \"b' c", {"a \"b", "c"}},
        {"a double quote does not close a single-quoted token", "'it\"s'", {"it\"s"}},
        {"a NUL ends the text", std::string("a b\0c", 5), {"a", "b"}},
        {"an empty text has no token", "", {}},
        {"blanks only have no token", " \t\n ", {}},
    };
    for (const SplitCase& c : cases) {
        EXPECT_EQ(SplitCommandLine(c.text), c.tokens) << c.what;
    }
}

// Runs each test in a fresh folder and puts the working directory and "PATH"
// back afterwards.
class ProgramFile : public testing::Test {
  protected:
    void SetUp() override {
        oldDirectory = std::filesystem::current_path();
        if (const char* path = std::getenv("PATH")) {
            // Copied now, because the tests replace the variable. If PATH was not set, the
            // optional stays empty and TearDown unsets it again.
            oldPath = path;
        }
        std::filesystem::create_directories(folder.Path() / "bin");
        std::filesystem::create_directories(folder.Path() / "work");
        std::filesystem::create_directories(folder.Path() / "Deck Player");
        // The contents do not matter, only that a file of that name exists where the search looks.
        folder.Write("bin/pulsadeck", "#!");
        folder.Write("Deck Player/deck.old.bin", "#!");
        folder.Write("work/local", "#!");
        std::filesystem::current_path(folder.Path() / "work");
    }
    void TearDown() override {
        // Leaves the temporary folder before the member that owns it is destroyed, which happens
        // after TearDown.
        std::filesystem::current_path(oldDirectory);
        if (oldPath) {
            setenv("PATH", oldPath->c_str(), 1);
        } else {
            unsetenv("PATH");
        }
    }
    std::string Root() const { return folder.Path().string(); }

    TempDir folder;
    std::filesystem::path oldDirectory;
    std::optional<std::string> oldPath;
};

TEST_F(ProgramFile, ResolvesAbsoluteRelativeAndAlongPath) {
    // The list holds empty entries at the start and in the middle and a directory that does not
    // exist. The search must get past them to reach bin at the end.
    setenv("PATH", (":" + Root() + "/nothing::" + Root() + "/bin").c_str(), 1);
    EXPECT_EQ(FindProgramFile(Root() + "/bin/pulsadeck"), Root() + "/bin/pulsadeck");
    EXPECT_EQ(FindProgramFile("local"), Root() + "/work/local");
    // The relative path is joined to the working directory as it stands; the ".." is not folded
    // away.
    EXPECT_EQ(FindProgramFile("../bin/pulsadeck"), Root() + "/work/../bin/pulsadeck");
    EXPECT_EQ(FindProgramFile("pulsadeck"), Root() + "/bin/pulsadeck");
    // Only the last component travels along "PATH".
    EXPECT_EQ(FindProgramFile("elsewhere/pulsadeck"), Root() + "/bin/pulsadeck");
}

TEST_F(ProgramFile, PathCutsIntoDirectoryAndName) {
    // The directory carries no trailing slash, so a file in the root gives an empty one. Only the
    // last extension is dropped from the name: deck.old.bin becomes deck.old, and a name without a
    // dot stays whole.
    struct {
        std::string path, directory, name;
    } cases[] = {
        {Root() + "/Deck Player/deck.old.bin", Root() + "/Deck Player", "deck.old"},
        {Root() + "/bin/pulsadeck", Root() + "/bin", "pulsadeck"},
        {"/pulsadeck", "", "pulsadeck"},
    };
    for (const auto& c : cases) {
        SetProgramPath(c.path);
        EXPECT_EQ(programDirectory, c.directory) << c.path;
        EXPECT_EQ(programName, c.name) << c.path;
    }
    // Runs the three steps in sequence. The quotes keep the blank in "Deck Player" inside the
    // first token, without which the path would break in two.
    auto tokens = SplitCommandLine("\"" + Root() + "/Deck Player/deck.old.bin\" x.mp3");
    ASSERT_EQ(tokens.size(), 2u);
    SetProgramPath(FindProgramFile(tokens[0]));
    EXPECT_EQ(programDirectory, Root() + "/Deck Player");
    EXPECT_EQ(programName, "deck.old");
}

TEST_F(ProgramFile, WithoutASlashThePathIsFatal) {
    // The call runs in a child process, so its exit does not end the test run. The pattern is
    // matched against what the child wrote to standard error.
    EXPECT_EXIT(SetProgramPath("pulsadeck"), testing::ExitedWithCode(255),
                "Fatal error at tempolink line 259 because strrchr returned error 0");
}

TEST(SystemProgramPath, IsThisTestProgram) {
    std::string path = SystemProgramPath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/');
    // On Linux this link leads to the running executable. The check asks whether both names reach
    // the same file, so a different spelling of the path passes.
    EXPECT_TRUE(std::filesystem::equivalent(path, "/proc/self/exe"));
}

// The sanitizers' allocators end the process on a failed allocation instead of
// calling the new handler.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// GCC announces a sanitizer through the __SANITIZE_ macros, while __has_feature is Clang's way. It
// needs its own nested #if, since a compiler that lacks it could not parse the expression.
#define SANITIZER_ALLOCATOR 1
#endif
#endif

TEST(OnOutOfMemory, AFailedAllocationRaisesTheErrorText) {
#if defined(SANITIZER_ALLOCATOR)
    GTEST_SKIP() << "a sanitizer's allocator ends the process on a failed allocation";
#else
    // The handler belongs to the whole process, so the previous one is kept and put back before
    // the result is checked.
    std::new_handler previous = std::set_new_handler(OnOutOfMemory);
    std::string caught;
    try {
        // More than any machine holds, so the allocation always fails. A new
        // expression whose block is deleted again may be left out by the
        // compiler (clang does from -O1 on); a call through a volatile pointer
        // to the allocation function cannot be.
        void* (*volatile allocate)(std::size_t) = &::operator new[];
        // Asks for 2^62 bytes. On failure operator new calls the handler and tries again for as
        // long as the handler returns, so the handler has to throw to get out of that loop.
        void* block = allocate(std::size_t{1} << 62);
        caught = "allocated";
        ::operator delete[](block);
    } catch (const ErrorText& error) {
        caught = error.Text();
    }
    std::set_new_handler(previous);
    // The comparison is exact and includes the blank at the end of the text.
    EXPECT_EQ(caught, "unsufficient mem ");
#endif
}

}  // namespace
