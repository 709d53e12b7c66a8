// What the analysis and render tools say about songs and outputs they cannot
// use: each problem in words, run through the built programs.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <sndfile.h>

#include "support/AudioFixtures.h"
#include "support/TempDir.h"

namespace {

// The tools are looked up beside the running test program, whose path /proc/self/exe links to, so
// the working directory does not matter. They have to be built into that same folder.
std::string ToolPath(const char* name) {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / name).string();
}

// The superuser reads and writes whatever the permissions say; without these
// two capabilities it is held to them like anyone. Dropped from the bounding
// set, they stay dropped across exec. Returns false where that is not allowed.
bool DropPermissionOverrides() {
    // Any other user is taken to be held to the permissions already, so there is nothing to drop
    // and that counts as success.
    if (geteuid() != 0) return true;
    // A drop from the bounding set leaves the rights the process holds now and takes effect at its
    // next exec. It therefore belongs in a forked child, between the fork and the exec.
    return prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) == 0 &&
           prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) == 0;
}

// Whether a file without read permission is refused to a program started as
// the tools are (the capabilities go at the exec).
bool PermissionsHold(const std::string& unreadable) {
    // The drop cannot be undone, so it happens in a child and the test process keeps its own
    // rights for the tests that follow.
    const pid_t child = fork();
    if (child == 0) {
        // Exit code 0 is what cat gives when it could read the file, so a failed drop also answers
        // "not held" and the caller skips its test.
        if (!DropPermissionOverrides()) _exit(0);
        // Both the bytes cat may print and its complaint about the file are thrown away; the
        // answer is in the exit code alone.
        const int quiet = ::open("/dev/null", O_WRONLY);
        dup2(quiet, 1);
        dup2(quiet, 2);
        execl("/bin/cat", "cat", unreadable.c_str(), static_cast<char*>(nullptr));
        // Reached when cat could not be started. Nothing was proved then, so the answer is again
        // "not held".
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // Cat ends with a non-zero code when it cannot read its file. A child killed by a signal does
    // not count as a refusal.
    return WIFEXITED(status) && WEXITSTATUS(status) != 0;
}

// What one run left behind. The exit code is -1 when the tool did not end by itself, for example
// when a signal killed it, and out stays empty when the caller chose where standard output goes.
struct ToolRun {
    int exitCode = -1;
    std::vector<std::string> out;
    std::vector<std::string> err;
};

// A newline at the end adds no empty line: "a\nb\n" and "a\nb" both give two lines, so the tests
// can compare line counts directly. An empty line in the middle is kept as an empty string.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Runs the tool (no shell between) with its standard output going to stdoutPath
// (a file in the folder when empty) and collects what it wrote.
ToolRun RunTool(const TempDir& dir, const char* tool, const std::vector<std::string>& arguments,
                std::string stdoutPath = "") {
    // argv below points into this string and into the caller's arguments, so both must stay alive
    // and unchanged until the exec.
    const std::string program = ToolPath(tool);
    const std::string errPath = dir.File("stderr.txt");
    const bool ownOut = stdoutPath.empty();
    // Runs in the same folder reuse the same two file names and empty them first. That is why the
    // texts are copied into the result before returning.
    if (ownOut) stdoutPath = dir.File("stdout.txt");
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    // execv finds the end of the list by this null pointer.
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        // The result is not looked at: where the drop is refused the tool still runs, with its
        // rights intact. Tests that depend on permissions ask PermissionsHold first.
        DropPermissionOverrides();
        // Opened in the child, so the test's own output is not redirected. The rights dropped
        // above still apply to these opens, as they go at the exec.
        const int out = ::open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        execv(program.c_str(), argv.data());
        // 127 is the shell's code for a command that could not be run, and no test here expects
        // it. _exit leaves out the exit handlers and buffered output the child inherited from the
        // test program.
        _exit(127);
    }
    int status = 0;
    // The files are read after the tool has ended, so they hold everything it wrote.
    waitpid(child, &status, 0);
    ToolRun run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // A path the caller named is not read back. For /dev/full that matters, since reading it
    // yields zero bytes without end.
    if (ownOut) run.out = Lines(fixtures::ReadFileBytes(stdoutPath));
    run.err = Lines(fixtures::ReadFileBytes(errPath));
    return run;
}

// Compares whole lines, so a message with extra words before or after it is not found.
bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// A song as it is named on the command line, and the exact words both tools must put after "path:
// ".
struct SongCase {
    std::string path;
    std::string words;
};

// Gives each test a folder of its own with one playable song in it, and holds the check that runs
// both tools over a table of unusable songs.
class ToolMessages : public testing::Test {
  protected:
    void SetUp() override {
        // A failed ASSERT in SetUp keeps the test body from running, so a tool that was not built
        // is reported here and not as a wrong exit code later.
        ASSERT_TRUE(std::filesystem::exists(ToolPath("pulsadeck-analyse")));
        ASSERT_TRUE(std::filesystem::exists(ToolPath("pulsadeck-render")));
        good = fixtures::WriteWav(dir.File("good.wav"),
                                  fixtures::ClickTrack(120.0, 8.0, {}, 44100, 2, 0.1));
    }

    // Every song of the table is left out with its words by both tools, and the
    // good song after them is still analysed and rendered.
    void ExpectSaidByBothTools(const std::vector<SongCase>& cases) {
        std::vector<std::string> songs;
        for (const SongCase& c : cases) songs.push_back(c.path);
        // The good song goes last, so reaching it proves that none of the bad ones before it
        // stopped the tool.
        songs.push_back(good);

        const ToolRun analysed = RunTool(dir, "pulsadeck-analyse", songs);
        // One unusable song is enough for exit code 1, even though the good one was handled.
        EXPECT_EQ(analysed.exitCode, 1);
        // One line comes before the songs, then one for each case and one for the good song: ten
        // cases make twelve lines. It is an ASSERT because the loop indexes by this count.
        ASSERT_EQ(analysed.out.size(), cases.size() + 2) << Joined(analysed.out);
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const std::string& line = analysed.out[i + 1];
            // rfind with position 0 can match at the start alone, so this tests for a prefix.
            EXPECT_EQ(line.rfind("CANNOT OPEN", 0), 0u) << line;
            const std::string expected = cases[i].path + ": " + cases[i].words;
            // Compares the end of the line, whatever stands between the status and the path. The
            // min keeps the subtraction from wrapping around when the line is shorter than the
            // expected text; the whole line is compared then.
            EXPECT_EQ(line.substr(line.size() - std::min(line.size(), expected.size())), expected);
        }
        EXPECT_EQ(analysed.out.back().rfind("STATUS OK", 0), 0u) << analysed.out.back();

        // The render takes the output path first and the songs after it, so the list is built anew
        // here and not shared with the analysis.
        const ToolRun rendered = RunTool(dir, "pulsadeck-render", [&] {
            std::vector<std::string> arguments{dir.File("mix.wav")};
            arguments.insert(arguments.end(), songs.begin(), songs.end());
            return arguments;
        }());
        EXPECT_EQ(rendered.exitCode, 1) << Joined(rendered.err);
        for (const SongCase& c : cases) {
            EXPECT_TRUE(Has(rendered.err, "pulsadeck-render: " + c.path + ": " + c.words))
                << Joined(rendered.err);
        }
        // A 44-byte WAV header, then 4 bytes per frame (two 16-bit channels) for 7 seconds: 44 + 4
        // * 44100 * 7 = 1234844 bytes. The good song lasts 8 seconds, so a file holding just a
        // header fails this.
        EXPECT_GT(std::filesystem::file_size(dir.File("mix.wav")), 44u + 4 * 44100 * 7);
    }

    TempDir dir;
    std::string good;
};

TEST_F(ToolMessages, EachSongThatCannotBeUsedIsSaidInWords) {
    std::filesystem::create_directory(dir.File("crate"));
    // A relative link is resolved from the folder it lies in, so these two lead to each other and
    // no file is ever reached.
    std::filesystem::create_symlink("loop-b.wav", dir.File("loop-a.wav"));
    std::filesystem::create_symlink("loop-a.wav", dir.File("loop-b.wav"));
    // Nothing creates gone.wav: the link itself exists and its target does not, which must read
    // differently from a plain missing file.
    std::filesystem::create_symlink("gone.wav", dir.File("dangling.wav"));
    ASSERT_EQ(mkfifo(dir.File("pipe.wav").c_str(), 0644), 0);
    const std::string notAudio =
        "not a song the player can read: its content is not MP3, WAV or "
        "another sound format it knows, or it is damaged";
    // The files are written while this table is built, so they are in place before either tool
    // starts. The last three rows share one message: a .wav or .mp3 name does not help when the
    // content is not sound.
    ExpectSaidByBothTools({
        {dir.File("crate"), "a folder, not a song file: give the song files in it instead"},
        {dir.File("loop-a.wav"),
         "cannot be read: it is a symbolic link that leads back to itself (a symlink loop), so "
         "no file is behind it"},
        {dir.File("dangling.wav"),
         "cannot be read: it is a symbolic link to a file that does not exist"},
        {dir.File("missing.wav"), "cannot be read: there is no such file"},
        {dir.File("good.wav/inside.wav"),
         "cannot be read: a part of its path is a file, not a folder"},
        // Opening a pipe would wait for a writer forever.
        {dir.File("pipe.wav"), "a pipe, a device or a socket, not a song file"},
        {dir.Write("empty.wav", ""), "an empty file: there is no song in it"},
        {dir.Write("notes.txt", "Play the slow one last.\n"), notAudio},
        {fixtures::WriteGarbage(dir.File("noise.wav"), 6000, 5), notAudio},
        {fixtures::WriteGarbage(dir.File("noise.mp3"), 6000, 7), notAudio},
    });
}

TEST_F(ToolMessages, ASongThatMayNotBeReadIsSaidInWords) {
    // A byte-for-byte copy of the good song, so the permissions are the one thing that can keep it
    // from being used.
    const std::string locked = dir.Write("locked.wav", fixtures::ReadFileBytes(good));
    chmod(locked.c_str(), 0);
    // Has to come after the chmod, since the check works by trying to read this very file.
    if (!PermissionsHold(locked)) GTEST_SKIP() << "permissions cannot be held to here";
    ExpectSaidByBothTools({{locked,
                            "cannot be read: permission denied: the file's permissions do not "
                            "let your user read it"}});
}

// One command line the render must refuse. The path is kept apart from the arguments because the
// output at fault is not always the mix: in the --log row it is the log.
struct OutputCase {
    std::vector<std::string> arguments;  // before the good song
    std::string path;                    // the output named
    std::string words;
};

TEST_F(ToolMessages, AnOutputThatCannotBeWrittenIsSaidInWordsBeforeAnyRender) {
    std::filesystem::create_directory(dir.File("out"));
    const OutputCase cases[] = {
        {{dir.File("none/mix.wav")},
         dir.File("none/mix.wav"),
         "cannot be written: the folder " + dir.File("none") + " does not exist"},
        {{dir.File("out")}, dir.File("out"), "a folder: give the name of a file to write"},
        {{good + "/mix.wav"}, good + "/mix.wav", "cannot be written: " + good + " is not a folder"},
        {{"--log", dir.File("out"), dir.File("mix.wav")},
         dir.File("out"),
         "a folder: give the name of a file to write"},
    };
    for (const OutputCase& c : cases) {
        SCOPED_TRACE(c.path);
        std::vector<std::string> arguments = c.arguments;
        arguments.push_back(good);
        const ToolRun run = RunTool(dir, "pulsadeck-render", arguments);
        // Exit code 3 stands for an output that cannot be written, where an unusable song gives 1.
        EXPECT_EQ(run.exitCode, 3);
        // The whole of standard error is compared, so the refusal must be the one thing said.
        EXPECT_EQ(run.err,
                  std::vector<std::string>{"pulsadeck-render: " + c.path + ": " + c.words});
    }
    // The --log case names a mix that could have been written. Its absence shows that the log's
    // path was refused before the mix was created.
    EXPECT_FALSE(std::filesystem::exists(dir.File("mix.wav")));
}

TEST_F(ToolMessages, AFullDiskIsSaidInWords) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // /dev/full can be opened, but writing to it fails as on a full disk, so the error comes from
    // the write and not from the path.
    const ToolRun rendered = RunTool(dir, "pulsadeck-render", {"/dev/full", good});
    EXPECT_EQ(rendered.exitCode, 3);
    EXPECT_TRUE(Has(rendered.err,
                    "pulsadeck-render: /dev/full: cannot be written: the WAV file could not be "
                    "started there (is the disk full?)"))
        << Joined(rendered.err);
    // Here the device is the tool's standard output. The results are lost, and the complaint has
    // to arrive on standard error, which still goes to a file.
    const ToolRun analysed = RunTool(dir, "pulsadeck-analyse", {good}, "/dev/full");
    EXPECT_EQ(analysed.exitCode, 3);
    EXPECT_EQ(analysed.err, std::vector<std::string>{"pulsadeck-analyse: cannot write the results "
                                                     "to the standard output: the disk is full"});
}

TEST_F(ToolMessages, AnOutputFolderThatMayNotBeWrittenIsSaidInWords) {
    std::filesystem::create_directory(dir.File("shut"));
    // Must be created before the folder is shut; afterwards an ordinary user could not add it.
    const std::string kept = dir.Write("shut/kept.wav", "");
    chmod(kept.c_str(), 0444);
    chmod(dir.File("shut").c_str(), 0555);
    // PermissionsHold works by reading, and kept.wav stays readable, so a separate file without
    // any permissions is needed to find out whether they are enforced.
    const std::string probe = dir.Write("probe", "");
    chmod(probe.c_str(), 0);
    if (!PermissionsHold(probe)) GTEST_SKIP() << "permissions cannot be held to here";
    // Making a new file takes write permission on the folder, so the message blames the folder.
    const ToolRun inFolder = RunTool(dir, "pulsadeck-render", {dir.File("shut/mix.wav"), good});
    EXPECT_EQ(inFolder.exitCode, 3);
    EXPECT_EQ(inFolder.err, std::vector<std::string>{
                                "pulsadeck-render: " + dir.File("shut/mix.wav") +
                                ": cannot be written: permission denied: your user may not make "
                                "files in its folder"});
    // Writing over a file that exists depends on the file's own permissions, 0444 here, so the
    // message blames the file although the folder is shut too.
    const ToolRun onFile = RunTool(dir, "pulsadeck-render", {kept, good});
    EXPECT_EQ(onFile.exitCode, 3);
    EXPECT_EQ(onFile.err, std::vector<std::string>{
                              "pulsadeck-render: " + kept +
                              ": cannot be written: permission denied: the file's permissions do "
                              "not let your user write it"});
    // Removing kept.wav later takes write permission on its folder. The checks above are EXPECTs,
    // so a failed one does not keep the folder shut.
    chmod(dir.File("shut").c_str(), 0755);
}

}  // namespace

namespace {

// A set saved in the player renders with the settings saved for each song; a
// song of the playlist that cannot be opened is named and the rest still plays.
TEST_F(ToolMessages, RenderTakesPlaylistsWithTheirSongSettings) {
    const std::string second = fixtures::WriteWav(
        dir.File("second.wav"), fixtures::ClickTrack(120.0, 8.0, {}, 44100, 2, 0.1));
    // Three entries, each closed by endSong=yes. The first carries settings, the second names a
    // file that does not exist, and the third has no settings at all.
    const std::string set = dir.Write(
        "set.m3v", "filename=" + good +
                       "\r\nmixingLen=2000\r\nstartAt=0\r\nstopAt=6000\r\nuseFadeDetect=0\r\n"
                       "useTempolink=0\r\nendSong=yes\r\n\r\nfilename=" +
                       dir.File("gone.wav") + "\r\nendSong=yes\r\n\r\nfilename=" + second +
                       "\r\nendSong=yes\r\n\r\n");
    const ToolRun rendered =
        RunTool(dir, "pulsadeck-render", {"--log", dir.File("log.json"), dir.File("mix.wav"), set});
    EXPECT_EQ(rendered.exitCode, 1) << Joined(rendered.err);
    EXPECT_NE(Joined(rendered.err).find(dir.File("gone.wav") + ": "), std::string::npos)
        << Joined(rendered.err);
    const std::vector<std::string> log = Lines(fixtures::ReadFileBytes(dir.File("log.json")));
    // With the missing song left out, two songs remain and so one hand-over, which is one log
    // line.
    ASSERT_EQ(log.size(), 1u) << Joined(rendered.err);
    // The end is the saved stopAt, and the mix starts mixingLen before it: 6000 - 2000 = 4000.
    EXPECT_NE(log[0].find("\"end\":6000,\"mixStart\":4000,"), std::string::npos) << log[0];

    // The same songs in an .m3u take the player's defaults instead.
    const std::string list = dir.Write("set.M3U", "#EXTM3U\ngood.wav\nsecond.wav\n");
    const ToolRun plain = RunTool(dir, "pulsadeck-render",
                                  {"--log", dir.File("log2.json"), dir.File("mix2.wav"), list});
    EXPECT_EQ(plain.exitCode, 0) << Joined(plain.err);
    const std::vector<std::string> log2 = Lines(fixtures::ReadFileBytes(dir.File("log2.json")));
    ASSERT_EQ(log2.size(), 1u) << Joined(plain.err);
    // The good song now ends somewhere other than 6000, which shows that the end above came from
    // the saved set and not from the song.
    EXPECT_EQ(log2[0].find("\"end\":6000,"), std::string::npos) << log2[0];
}

}  // namespace

namespace {

// Reads a whole sound file as 16-bit samples with the channels interleaved. If it cannot be opened
// the result is empty and channels keeps the caller's value.
std::vector<short> ReadFrames(const std::string& path, int& channels) {
    // libsndfile wants the format field to be zero when it opens a file for reading.
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return {};
    std::vector<short> samples(static_cast<std::size_t>(info.frames * info.channels));
    // Counts in frames, not samples: the buffer holds frames * channels values.
    sf_readf_short(file, samples.data(), info.frames);
    sf_close(file);
    channels = info.channels;
    return samples;
}

// The value of a whole-number field of a log line; -1 when it is not there.
long long Field(const std::string& line, const std::string& name) {
    // The quotes and the colon belong to the search, so a name that is just the tail of a longer
    // one does not match.
    const std::size_t at = line.find("\"" + name + "\":");
    if (at == std::string::npos) return -1;
    // The 3 skips the two quotes and the colon, and stoll stops at the first character after the
    // digits.
    return std::stoll(line.substr(at + name.size() + 3));
}

}  // namespace

// The preview of a three-song set: the two hand-overs' stretches, cut from
// the whole render where the log says, silence between them and nothing else.
TEST_F(ToolMessages, APreviewHoldsTheStretchAroundEachHandOverWhereTheLogSays) {
    std::vector<std::string> songs;
    const double bpms[] = {120, 124, 118};
    // Three tempos, and clicks at 500, 1000 and 1500 Hz, give the sample comparison below songs
    // that differ from one another.
    for (int i = 0; i < 3; ++i) {
        fixtures::ClickSound click;
        click.frequency = 500.0 * (i + 1);
        songs.push_back(fixtures::WriteWav(dir.File("song" + std::to_string(i) + ".wav"),
                                           fixtures::ClickTrack(bpms[i], 30, click)));
    }
    auto arguments = [&](std::vector<std::string> head) {
        head.insert(head.end(), songs.begin(), songs.end());
        return head;
    };
    // The full render is the reference: the preview has to repeat its samples exactly.
    const ToolRun whole =
        RunTool(dir, "pulsadeck-render",
                arguments({"--log", dir.File("whole.log"), dir.File("whole.wav")}));
    ASSERT_EQ(whole.exitCode, 0) << Joined(whole.err);
    const ToolRun preview = RunTool(
        dir, "pulsadeck-render",
        arguments({"--preview", "4", "--log", dir.File("preview.log"), dir.File("preview.wav")}));
    ASSERT_EQ(preview.exitCode, 0) << Joined(preview.err);
    EXPECT_FALSE(std::filesystem::exists(dir.File("preview.wav.whole.wav")));

    const auto wholeLog = Lines(fixtures::ReadFileBytes(dir.File("whole.log")));
    const auto previewLog = Lines(fixtures::ReadFileBytes(dir.File("preview.log")));
    ASSERT_EQ(previewLog.size(), 2u);
    ASSERT_EQ(wholeLog.size(), 2u);
    // The two transitions, then the summary.
    ASSERT_EQ(preview.out.size(), 3u) << Joined(preview.out);
    EXPECT_EQ(preview.out[0].rfind("transition 1 at 0.0 s for ", 0), 0u) << preview.out[0];
    EXPECT_EQ(preview.out[1].rfind("transition 2 at ", 0), 0u) << preview.out[1];
    // Starts at 0 so that files that could not be opened fail the ASSERT below and do not pass as
    // stereo.
    int channels = 0;
    const std::vector<short> all = ReadFrames(dir.File("whole.wav"), channels);
    const std::vector<short> cut = ReadFrames(dir.File("preview.wav"), channels);
    ASSERT_EQ(channels, 2);
    const long long rate = 44100;
    // One flag per frame of the preview, set once a stretch accounts for it. What is still unset
    // at the end must be silence.
    std::vector<bool> covered(cut.size() / 2, false);
    for (std::size_t n = 0; n < 2; ++n) {
        SCOPED_TRACE(n);
        // A position in the whole render, and both logs must agree on it. previewStart below is a
        // position in the preview file instead.
        const long long outputFrame = Field(wholeLog[n], "outputFrame");
        EXPECT_EQ(Field(previewLog[n], "outputFrame"), outputFrame);
        const long long at = Field(previewLog[n], "previewStart");
        const long long frames = Field(previewLog[n], "previewFrames");
        // From 4 s before the next song sounds to 4 s after the current one
        // has gone: at least the 8 s asked for, and the overlap between.
        ASSERT_GE(frames, 8 * rate);
        // The overlap cannot be longer than a song, which is 30 s, so a stretch is at most 38 s.
        ASSERT_LE(frames, 8 * rate + 30 * rate);
        // Checked before the loop indexes. Positions are in frames, and a stereo frame takes two
        // samples.
        ASSERT_LE(static_cast<std::size_t>(2 * (at + frames)), cut.size());
        // The stretch begins 4 s, or 176400 frames, before the hand-over, as --preview 4 asks.
        const long long from = outputFrame - 4 * rate;
        for (long long i = 0; i < 2 * frames; ++i) {
            ASSERT_EQ(cut[static_cast<std::size_t>(2 * at + i)],
                      all[static_cast<std::size_t>(2 * from + i)])
                << i;
        }
        std::fill(covered.begin() + at, covered.begin() + at + frames, true);
    }
    // Between and after the stretches: half a second of silence, no more.
    long long silent = 0;
    for (std::size_t frame = 0; frame < covered.size(); ++frame) {
        if (covered[frame]) continue;
        ++silent;
        ASSERT_EQ(cut[2 * frame], 0);
    }
    // Half a second is 22050 frames in total, so a stray gap at the end would be counted here too.
    EXPECT_EQ(silent, rate / 2);
}
