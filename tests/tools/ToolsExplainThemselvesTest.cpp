// The programs answer --help and --version without a display or a song, and
// the render ends with one line that sums up the set, run through the built
// programs.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/AudioFixtures.h"
#include "support/TempDir.h"

namespace {

// The output is kept as raw text and not as lines, because some tests look for the carriage
// returns and escape codes a terminal receives.
struct ProgramRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

std::string ProgramPath(const std::string& name) {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / name).string();
}

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the program with no display; its standard error goes to a terminal
// when onTerminal is set.
ProgramRun RunProgram(const TempDir& dir, const std::string& name,
                      std::vector<std::string> arguments, bool onTerminal = false) {
    const std::string program = ProgramPath(name);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    // The arguments are taken by value, so data() gives the writable pointers execv asks for. The
    // vector must not change before the exec.
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const std::string outPath = dir.File("out.txt");
    const std::string errPath = dir.File("err.txt");
    int master = -1, terminal = -1;
    // Without a terminal the result is the default one, whose exit code -1 fails the callers'
    // checks.
    if (onTerminal && openpty(&master, &terminal, nullptr, nullptr, nullptr) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        // Unset in the child, so the test program's own environment keeps its display.
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        // Standard output goes to a file in both modes; the terminal replaces standard error
        // alone.
        dup2(::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
        dup2(onTerminal ? terminal : ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
             2);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    ProgramRun run;
    if (onTerminal) {
        // As long as the parent holds this end open the terminal does not count as closed, and the
        // read below would wait forever after the program has ended.
        close(terminal);
        char piece[4096];
        // On Linux the read fails once the last holder of the other end is gone, so a negative
        // result ends the loop just as 0 does. The reading comes before waitpid because a terminal
        // buffers little: a program with more to say would block, and the wait for it would not
        // return.
        ssize_t got;
        while ((got = read(master, piece, sizeof piece)) > 0) run.err.append(piece, got);
        close(master);
    }
    int status = 0;
    waitpid(child, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadFile(outPath);
    if (!onTerminal) run.err = ReadFile(errPath);
    return run;
}

TEST(ProgramsExplainThemselves, HelpAndVersionPrintAndExitWithoutADisplay) {
    TempDir dir;
    for (const char* name :
         {"pulsadeck", "pulsadeck-analyse", "pulsadeck-render", "pulsadeck-bars"}) {
        const ProgramRun version = RunProgram(dir, name, {"--version"});
        EXPECT_EQ(version.exitCode, 0) << name;
        // PD_TEST_VERSION is a string literal joined to its neighbours at compile time. The whole
        // output is compared, so nothing may follow the version line.
        EXPECT_EQ(version.out, std::string(name) + " " PD_TEST_VERSION "\n");
        EXPECT_EQ(version.err, "") << name;
        const ProgramRun help = RunProgram(dir, name, {"--help"});
        EXPECT_EQ(help.exitCode, 0) << name;
        EXPECT_EQ(help.out.rfind(std::string("usage: ") + name + " ", 0), 0u) << help.out;
        EXPECT_NE(help.out.find("--version"), std::string::npos) << name;
        EXPECT_EQ(help.err, "") << name;
    }
    // The help names what each tool prints.
    EXPECT_NE(RunProgram(dir, "pulsadeck-analyse", {"--help"}).out.find("COVERAGE"),
              std::string::npos);
    EXPECT_NE(RunProgram(dir, "pulsadeck-render", {"--help"}).out.find("outputFrame"),
              std::string::npos);
    // An unknown option is still a wrong command line.
    EXPECT_EQ(RunProgram(dir, "pulsadeck-analyse", {"--nonsense"}).exitCode, 2);
    // The player's: refused before it looks for a display; after "--" it is
    // a song to open, which needs the window.
    const ProgramRun wrong = RunProgram(dir, "pulsadeck", {"song.wav", "--nonsense"});
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_EQ(wrong.err.rfind("pulsadeck: unknown option --nonsense\nusage: pulsadeck ", 0), 0u)
        << wrong.err;
    // --no-cache is the player's option too.
    EXPECT_EQ(RunProgram(dir, "pulsadeck", {"--no-cache", "song.wav"}).exitCode, 1);
    // Exit code 1 and not 2: the command line was accepted, and what fails is the missing display.
    const ProgramRun song = RunProgram(dir, "pulsadeck", {"--", "--nonsense"});
    EXPECT_EQ(song.exitCode, 1);
    EXPECT_EQ(song.err.rfind("pulsadeck: no display available", 0), 0u) << song.err;
    EXPECT_NE(RunProgram(dir, "pulsadeck", {"--help"}).out.find("[SONG|PLAYLIST]..."),
              std::string::npos);
}

TEST(ProgramsExplainThemselves, TheAnalysisCountsItsSongsOnATerminal) {
    TempDir dir;
    const std::string song =
        fixtures::WriteWav(dir.File("clicks.wav"), fixtures::ClickTrack(120.0, 6.0));
    // The programs inherit this, so their cache lies in the test's folder. It starts empty for the
    // first run and is shared by the later ones.
    setenv("XDG_CACHE_HOME", dir.File("xdg").c_str(), 1);
    // The same song given twice still counts as two. The second run relies on this one having
    // filled the cache.
    const ProgramRun first = RunProgram(dir, "pulsadeck-analyse", {song, song}, true);
    const ProgramRun again = RunProgram(dir, "pulsadeck-analyse", {song, song}, true);
    const ProgramRun quiet = RunProgram(dir, "pulsadeck-analyse", {song});
    // Must wait until all three runs are over, since each takes the variable from this process.
    unsetenv("XDG_CACHE_HOME");
    EXPECT_EQ(first.exitCode, 0);
    EXPECT_NE(first.err.find("2 of 2 songs done, "), std::string::npos) << first.err;
    EXPECT_NE(again.err.find("2 of 2 songs done, 2 from the cache"), std::string::npos)
        << again.err;
    // Rubbed out at the end, and never drawn on anything but a terminal.
    EXPECT_EQ(first.err.substr(first.err.size() - 4), "\r\033[K") << first.err;
    EXPECT_EQ(quiet.err, "");
}

// The bars over the beats given, moved by --shift, are the song's own.
TEST(ProgramsExplainThemselves, TheBarToolFindsTheBarsOverTheBeatsGiven) {
    TempDir dir;
    const fixtures::BarsSong song = fixtures::MakeBarsSong(120.0, 24, 0.0, 5);
    const std::string path = fixtures::WriteWav(dir.File("bars.wav"), song.pcm);
    // Every beat listed 100 ms early, moved back by the shift.
    std::ofstream(dir.File("beats.txt")) << [&] {
        std::ostringstream text;
        // The default of six significant digits would round a time such as 12.345678 to 12.3457.
        text.precision(9);
        for (std::int64_t frame : song.pcm.beats) {
            // A beat at 2.0 s is listed as 1.9, and --shift 100 brings it back to 2.0.
            text << static_cast<double>(frame) / song.pcm.rate - 0.1 << "\n";
        }
        return text.str();
    }();
    const ProgramRun run =
        RunProgram(dir, "pulsadeck-bars", {"--shift", "100", path, dir.File("beats.txt")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.rfind("{\"beatsPerBar\":4,\"downbeats\":[", 0), 0u) << run.out;
    std::smatch list;
    // The pattern allows digits and commas, so the downbeats must be whole numbers. The brackets'
    // content is captured and split at the commas below.
    ASSERT_TRUE(std::regex_search(run.out, list, std::regex("\"downbeats\":\\[([0-9,]*)\\]")));
    std::vector<double> found;
    std::istringstream numbers(list[1].str());
    for (std::string number; std::getline(numbers, number, ',');)
        found.push_back(std::stod(number));
    // Has to hold before the loop, which indexes both lists by the same number.
    ASSERT_EQ(found.size(), song.downbeats.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        // The song counts in frames and the tool in milliseconds: frame 88200 at 44100 frames a
        // second is 2000. The tolerance of 2 ms leaves room for rounding to whole numbers.
        EXPECT_NEAR(found[i], song.downbeats[i] * 1000.0 / song.pcm.rate, 2.0) << i;
    }
}

TEST(ProgramsExplainThemselves, TheBarToolSaysWhatItCannotUse) {
    TempDir dir;
    const std::string song =
        fixtures::WriteWav(dir.File("clicks.wav"), fixtures::ClickTrack(120.0, 6.0));
    // The first two lines are valid times, so the tool must read on to the third to find the
    // fault.
    std::ofstream(dir.File("words.txt")) << "0.5\n1.0\nsoon\n";
    std::ofstream(dir.File("beats.txt")) << "0.5\n1.0\n";
    std::ofstream(dir.File("notes.txt")) << "not audio\n";
    // One bad command line with the exit code it must give and a piece of text that must appear on
    // standard error.
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        const char* says;
    };
    // Code 2 stands for a wrong command line and 1 for a file that cannot be used. The last two
    // rows look for the file's name, so the message must say which of the two inputs is at fault.
    const Case cases[] = {
        {{}, 2, "usage: pulsadeck-bars "},
        {{song}, 2, "usage: pulsadeck-bars "},
        {{"--shift", "late", song, dir.File("beats.txt")}, 2, "--shift wants milliseconds"},
        {{song, dir.File("missing.txt")}, 1, "cannot read"},
        {{song, dir.File("words.txt")}, 1, "holds something other than times"},
        {{dir.File("notes.txt"), dir.File("beats.txt")}, 1, "notes.txt: "},
        {{dir.File("missing.wav"), dir.File("beats.txt")}, 1, "missing.wav: "},
    };
    for (const Case& c : cases) {
        const ProgramRun run = RunProgram(dir, "pulsadeck-bars", c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.says;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        // Nothing may reach standard output on failure, where a caller would take it for a result.
        EXPECT_EQ(run.out, "") << c.says;
    }
}

// Two click tracks of the same tempo and length, so that the one hand-over between them can be
// beat-aligned.
class RenderSummary : public testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"a.wav", "b.wav"}) {
            songs.push_back(fixtures::WriteWav(dir.File(name), fixtures::ClickTrack(120.0, 40.0)));
        }
    }
    TempDir dir;
    std::vector<std::string> songs;
};

TEST_F(RenderSummary, OneLineSumsUpTheSetAndNoBarGoesToAFile) {
    const std::string out = dir.File("mix.wav");
    // The first path is the output and the songs follow it. The match below covers the whole of
    // standard output, so one line is all the render may print there.
    const ProgramRun run = RunProgram(dir, "pulsadeck-render", {out, songs[0], songs[1]});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Two 40 s songs, each played from 5 s in, overlapping by a mix: under a
    // minute, and the click tracks line up.
    EXPECT_TRUE(std::regex_match(
        run.out,
        std::regex("2 songs, 1 hand-over \\(1 beat-aligned\\), 0:[0-5][0-9], " + out + "\n")))
        << run.out;
    // A progress bar redraws itself with carriage returns, so their absence shows that none was
    // drawn into the file.
    EXPECT_EQ(run.err.find('\r'), std::string::npos) << run.err;
}

TEST_F(RenderSummary, ATerminalSeesAProgressBar) {
    const std::string out = dir.File("mix.wav");
    const ProgramRun run = RunProgram(dir, "pulsadeck-render", {out, songs[0], songs[1]}, true);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The bar returns to the start of the line before it draws, and at least one mark must be
    // filled.
    EXPECT_NE(run.err.find("\r[#"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("%"), std::string::npos) << run.err;
    // Standard output is still a file here, so the bar on the terminal does not mix with the
    // summary.
    EXPECT_EQ(run.out.rfind("2 songs, 1 hand-over", 0), 0u) << run.out;
}

}  // namespace
