#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/graphics/FontRecord.h"
#include "support/TempDir.h"

extern char** environ;

using namespace platform;
using namespace platform::graphics;

namespace {

namespace fs = std::filesystem;
using SystemClock = std::chrono::system_clock;

constexpr const char* kContext = "fontconfig 1 LANG=de_DE.UTF-8";

// A configuration: a file, a folder of rules with one in it, a font folder,
// a user file that does not exist yet and the font files the answers name
// (one with a blank, a backslash and a line end in its name).
struct Configuration {
    TempDir dir;
    std::string main = dir.Write("fonts.conf", "<fontconfig/>");
    std::string rules = Folder("conf.d");
    std::string rule = dir.Write("conf.d/10-rule.conf", "<fontconfig/>");
    std::string fonts = Folder("fonts");
    std::string userConf = dir.File("user.conf");
    std::string regular = dir.Write("fonts/Sans.ttf", "regular");
    std::string bold = dir.Write("fonts/Sans Bold\\odd\nname.ttf", "bold");

    std::string Folder(const std::string& name) {
        fs::create_directories(dir.Path() / name);
        return dir.File(name);
    }

    FontRecord Record() const {
        FontRecord record;
        record.context = kContext;
        record.watched = {main, rules, rule, fonts, userConf};
        record.answers[FontQuestion{"", 400, false}] = {FontFile{regular, 0, "Sans"},
                                                        FontFile{bold, 2, "Sans Bold"}};
        record.answers[FontQuestion{"mono face", 700, true}] = {
            FontFile{bold, 1, "Mono\\Face  with blanks"}};
        return record;
    }

    // The record as text, as if fontconfig had read everything here a while
    // after it was made.
    std::string Written() const {
        return WriteFontRecord(Record(), SystemClock::now() + std::chrono::seconds(2));
    }
};

// Moves a path's modification time a minute back, as an edit would move it.
void Touch(const std::string& path) {
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0) << path;
    timespec times[2] = {info.st_atim, info.st_mtim};
    times[1].tv_sec -= 60;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

TEST(FontRecord, AnUnchangedRecordGivesBackItsAnswers) {
    Configuration configuration;
    const std::string text = configuration.Written();
    ASSERT_FALSE(text.empty());
    const std::optional<FontAnswers> answers = ReadFontRecord(text, kContext);
    ASSERT_TRUE(answers.has_value());
    EXPECT_EQ(*answers, configuration.Record().answers);
}

// Anything the answers depend on that changed since the record was written
// makes it stale.
TEST(FontRecord, AChangeOfWhatTheAnswersDependOnMakesTheRecordStale) {
    const struct {
        const char* change;
        std::function<void(Configuration&)> make;
    } cases[] = {
        {"configuration file edited", [](Configuration& c) { Touch(c.main); }},
        {"configuration file rewritten at its own time",
         [](Configuration& c) {
             struct stat info {};
             ::stat(c.rule.c_str(), &info);
             c.dir.Write("conf.d/10-rule.conf", "<fontconfig><dir>/x</dir></fontconfig>");
             timespec times[2] = {info.st_atim, info.st_mtim};
             ::utimensat(AT_FDCWD, c.rule.c_str(), times, 0);
         }},
        {"rule removed", [](Configuration& c) { fs::remove(c.rule); }},
        {"rule added beside the others",
         [](Configuration& c) {
             c.dir.Write("conf.d/20-new.conf", "<fontconfig/>");
             Touch(c.rules);
         }},
        {"font folder changed", [](Configuration& c) { Touch(c.fonts); }},
        {"user configuration made", [](Configuration& c) { c.dir.Write("user.conf", "<x/>"); }},
        {"answered font file replaced",
         [](Configuration& c) {
             const std::string other = c.dir.Write("other.ttf", "regular");
             struct stat info {};
             ::stat(c.regular.c_str(), &info);
             timespec times[2] = {info.st_atim, info.st_mtim};
             ::utimensat(AT_FDCWD, other.c_str(), times, 0);
             fs::rename(other, c.regular);
         }},
        {"answered font file gone", [](Configuration& c) { fs::remove(c.bold); }},
    };
    for (const auto& test : cases) {
        Configuration configuration;
        const std::string text = configuration.Written();
        ASSERT_TRUE(ReadFontRecord(text, kContext).has_value()) << test.change;
        test.make(configuration);
        EXPECT_FALSE(ReadFontRecord(text, kContext).has_value()) << test.change;
    }
    Configuration configuration;
    EXPECT_FALSE(ReadFontRecord(configuration.Written(), "fontconfig 1 LANG=fr_FR.UTF-8"))
        << "another language";
}

// A record that does not read back whole is ignored, whatever is wrong with
// it, and reading it never fails otherwise.
TEST(FontRecord, ACorruptRecordIsIgnored) {
    Configuration configuration;
    const std::string good = configuration.Written();
    ASSERT_TRUE(ReadFontRecord(good, kContext).has_value());
    // Cut off anywhere, as a crash while writing (without the rename) or a
    // full disk would leave it.
    for (std::size_t length = 0; length < good.size(); ++length) {
        EXPECT_FALSE(ReadFontRecord(good.substr(0, length), kContext).has_value()) << length;
    }
    auto replaced = [&good](const std::string& from, const std::string& to) {
        std::string text = good;
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? good : text.replace(at, from.size(), to);
    };
    const std::string firstAnswer = good.substr(good.find("answer "));
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"another format", replaced("pulsadeck fonts 1", "pulsadeck fonts 2")},
        {"unknown line", replaced("\nend\n", "\nnext 1\nend\n")},
        {"an answer with more files than follow", replaced(" 0 2\n", " 0 3\n")},
        {"an answer with fewer files than follow", replaced(" 0 2\n", " 0 1\n")},
        {"an answer with no files", replaced(" 0 2\n", " 0 0\n")},
        {"weight out of range", replaced(" 400 ", " 4000 ")},
        {"weight not a number", replaced(" 400 ", " 4o0 ")},
        {"negative face index", replaced("file 2 ", "file -2 ")},
        {"bad escape", replaced("Sans\\sBold ", "Sans\\qBold ")},
        {"escape at the end of a field", replaced("Sans\\sBold ", "Sans\\ ")},
        {"field missing", replaced("file 2 Sans\\sBold ", "file 2 ")},
        {"empty path", replaced("watch - ", "watch - \n")},
        {"no context", replaced("context ", "contexts ")},
        {"the same question twice", replaced("\nend\n", "\n" + firstAnswer)},
        {"line ends of another system", replaced("\n", "\r\n")},
        {"nul in the text", replaced("Sans", std::string("Sa\0ns", 5))},
        {"no answers", "pulsadeck fonts 1\ncontext " + std::string(kContext) + "\nend\n"},
        {"binary", std::string("\x7f"
                               "ELF\x02\x01\x01\0\0\0\n\xff\xfe",
                               14)},
    };
    for (const auto& test : cases) {
        EXPECT_FALSE(ReadFontRecord(test.text, kContext).has_value()) << test.what;
    }
}

// Fontconfig may have read a file while it was being written: the record of
// that reading is not kept.
TEST(FontRecord, NoRecordIsMadeOfAReadingWhileAFileChanged) {
    Configuration configuration;
    const SystemClock::time_point readSince = SystemClock::now() - std::chrono::seconds(5);
    EXPECT_EQ(WriteFontRecord(configuration.Record(), readSince), "");
    Touch(configuration.rule);
    Touch(configuration.rule);
    FontRecord record = configuration.Record();
    record.watched = {configuration.rule};
    record.answers.clear();
    EXPECT_NE(WriteFontRecord(record, readSince), "") << "a file last changed two minutes ago";
}

TEST(FontRecord, ASavedRecordReplacesTheOldOneWhole) {
    TempDir dir;
    const std::string path = dir.File("cache/pulsadeck/fonts");
    EXPECT_EQ(LoadFontRecord(path), "");
    ASSERT_TRUE(SaveFontRecord(path, "first\n"));
    ASSERT_TRUE(SaveFontRecord(path, "second record\n"));
    EXPECT_EQ(LoadFontRecord(path), "second record\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.File("cache/pulsadeck")),
                            fs::directory_iterator()),
              1)
        << "a file left beside the record";
    // Anything far larger than a record is not read as one.
    dir.Write("big", std::string(4 << 20, 'x'));
    EXPECT_EQ(LoadFontRecord(dir.File("big")), "");
    EXPECT_FALSE(SaveFontRecord(dir.File("big/under/a/file"), "x\n"));
}

// Runs pd-font-start (beside this test) with the cache folder and returns
// what it printed: the controls' font's family, height and width of a line.
std::string StartShows(const fs::path& cache) {
    const fs::path program = fs::read_symlink("/proc/self/exe").parent_path() / "pd-font-start";
    int ends[2];
    if (::pipe(ends) != 0) return "no pipe";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    std::string variable = "XDG_CACHE_HOME=" + cache.string();
    std::vector<char*> environment{variable.data()};
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "XDG_CACHE_HOME=", 15) != 0) environment.push_back(*entry);
    }
    environment.push_back(nullptr);
    std::string path = program.string();
    char* argv[] = {path.data(), nullptr};
    pid_t child = -1;
    const int spawned =
        posix_spawn(&child, path.c_str(), &actions, nullptr, argv, environment.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    std::string output;
    char buffer[256];
    for (ssize_t n; spawned == 0 && (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) {
        output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(ends[0]);
    int status = -1;
    if (spawned == 0) ::waitpid(child, &status, 0);
    if (spawned != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return "failed: " + output;
    return output;
}

// The state of the record file: unchanged when the start did not write it.
std::string FileState(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return "none";
    return std::to_string(info.st_ino) + "/" + std::to_string(info.st_mtim.tv_sec) + "." +
           std::to_string(info.st_mtim.tv_nsec);
}

// The first text of a start comes from the record when it still holds, and
// from fontconfig, looking the same as without a record, when it does not;
// a missing, stale, corrupt or different record is then replaced by
// fontconfig's answers for the next start, a good one left as it is.
TEST(FontRecord, AStartUsesAGoodRecordAndRefreshesABadOne) {
    TempDir cache;
    const std::string path = cache.File("pulsadeck/fonts");
    const std::string plain = StartShows(cache.Path());
    ASSERT_EQ(plain.find("failed"), std::string::npos) << plain;
    const std::string kept = LoadFontRecord(path);
    const std::size_t answer = kept.find("\nanswer  400 0 ");
    ASSERT_NE(answer, std::string::npos) << "no record of the controls' font:\n" << kept;
    const std::string before = FileState(path);
    EXPECT_EQ(StartShows(cache.Path()), plain);
    EXPECT_EQ(FileState(path), before) << "a good record was written again";

    // The record's answer is what shows: another family name for the same
    // file. The start then puts fontconfig's answer back.
    const std::size_t index = kept.find("\nfile ", answer) + 6;
    const std::size_t family = kept.find(' ', index) + 1;
    std::string different = kept;
    different.replace(family, kept.find(' ', family) - family, "Recorded\\sFamily");
    ASSERT_TRUE(SaveFontRecord(path, different));
    const std::string shown = StartShows(cache.Path());
    EXPECT_EQ(shown.substr(0, shown.find('/')), "Recorded Family") << shown;
    EXPECT_EQ(LoadFontRecord(path), kept);

    std::string stale = different;
    const std::size_t state = stale.find("\nwatch ") + 7;
    stale.replace(state, stale.find(' ', state) - state, "1.000000000:0:1:1");
    for (const std::string& bad :
         {stale, different.substr(0, different.size() / 2), std::string("\x01\x02 garbage")}) {
        ASSERT_TRUE(SaveFontRecord(path, bad));
        EXPECT_EQ(StartShows(cache.Path()), plain) << bad;
        EXPECT_EQ(LoadFontRecord(path), kept) << bad;
    }
}

}  // namespace
