// The batch analysis tool, run as a program on generated songs.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "analysis/AnalysisWorker.h"
#include "playlist/SongEntry.h"
#include "shell/Options.h"
#include "support/AudioFixtures.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"

namespace {

// A JSON value, as far as the tool's lines need it.
struct Json {
    // The kind tells which of the members below was filled. The others keep their defaults, so
    // reading number from a String gives 0 and not an error.
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool boolean = false;
    double number = 0.0;
    std::string text;  // UTF-8
    std::vector<Json> items;
    std::map<std::string, Json> fields;

    bool Has(const std::string& name) const { return fields.count(name) != 0; }
    // Throws on an absent field instead of inserting an empty one as std::map would, so a field
    // the tool stopped writing cannot pass for 0 or an empty text.
    const Json& operator[](const std::string& name) const {
        auto found = fields.find(name);
        if (found == fields.end()) throw std::runtime_error("no field " + name);
        return found->second;
    }
};

// A strict parser of one JSON text: anything malformed throws.
class JsonParser {
  public:
    // Reads exactly one value and then insists on the end of the text: "{} x" fails at position 3.
    // The parser lives no longer than this call, and the returned value owns copies of all it
    // holds.
    static Json Parse(const std::string& text) {
        JsonParser parser(text);
        Json value = parser.Value();
        parser.Blanks();
        if (parser.at != text.size()) parser.Fail("text after the value");
        return value;
    }

  private:
    explicit JsonParser(const std::string& text) : text(text) {}
    // Being noreturn, it lets callers go on without a return or an else after a failed check. The
    // message carries the position reached and the whole text.
    [[noreturn]] void Fail(const std::string& why) {
        throw std::runtime_error(why + " at " + std::to_string(at) + " in " + text);
    }
    // Line breaks are not skipped and so count as malformed, which suits input that holds one
    // value per line.
    void Blanks() {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    }
    // Consumes the character if it comes next after blanks. When it does not, the blanks stay
    // skipped but nothing else is consumed, so the caller can try something else.
    bool Take(char c) {
        Blanks();
        if (at < text.size() && text[at] == c) {
            ++at;
            return true;
        }
        return false;
    }
    void Expect(char c) {
        if (!Take(c)) Fail(std::string("expected ") + c);
    }
    // Matches at the current position without skipping blanks. Near the end of the text, compare
    // sees a shorter piece and simply differs. What follows the word is not looked at: in
    // "trueish" the rest is left for the caller to reject.
    bool Word(const char* word) {
        const std::size_t length = std::char_traits<char>::length(word);
        if (text.compare(at, length, word) != 0) return false;
        at += length;
        return true;
    }
    // Reads one value at the current position, leaves the position just after it, and calls itself
    // for the members of objects and arrays. The first character picks the branch; whatever starts
    // no other kind is tried as a number.
    Json Value() {
        Blanks();
        if (at >= text.size()) Fail("no value");
        Json value;
        const char c = text[at];
        if (c == '{') {
            ++at;
            value.kind = Json::Object;
            // The empty object is settled here, so that after a comma the loop demands another
            // name: {"a":1,} fails with "expected a string".
            if (Take('}')) return value;
            do {
                Blanks();
                std::string name = StringLiteral();
                Expect(':');
                // The value is parsed before emplace looks for the name, so a repeated field is
                // reported at the position after its second value.
                if (!value.fields.emplace(name, Value()).second) Fail("field twice: " + name);
            } while (Take(','));
            Expect('}');
        } else if (c == '[') {
            ++at;
            value.kind = Json::Array;
            // As with objects, the empty array is settled first; in "[1,]" the closing bracket is
            // then read as a value and fails with "not a value".
            if (Take(']')) return value;
            do {
                value.items.push_back(Value());
            } while (Take(','));
            Expect(']');
        } else if (c == '"') {
            value.kind = Json::String;
            value.text = StringLiteral();
        } else if (Word("true") || Word("false")) {
            value.kind = Json::Bool;
            // The position is already past the word and both words end in "e", so the letter
            // before it decides: "ue" is true, "se" is false.
            value.boolean = text[at - 1] == 'e' && text[at - 2] == 'u';
        } else if (Word("null")) {
            value.kind = Json::Null;
        } else {
            value.kind = Json::Number;
            const std::size_t start = at;
            if (at < text.size() && text[at] == '-') ++at;
            // Gathers every character a number could contain and leaves the grammar to stod. Words
            // such as "inf" or "nan", which stod would accept, are kept out because their letters
            // are not in the set.
            while (at < text.size() &&
                   std::string_view("0123456789.eE+-").find(text[at]) != std::string_view::npos) {
                ++at;
            }
            if (at == start) Fail("not a value");
            std::size_t used = 0;
            value.number = std::stod(text.substr(start, at - start), &used);
            // stod stops quietly at the first character it cannot use. For "1-2" three characters
            // were gathered but one was used, so the text is refused.
            if (used != at - start) Fail("bad number");
        }
        return value;
    }
    // Writes a code point as one to four bytes, the lead byte giving the length and each later
    // byte carrying six bits. 0xE9 gives 0xC0 | 3 and 0x80 | 0x29, that is C3 A9. The caller has
    // already ruled out lone surrogates, and a surrogate pair reaches at most 0x10FFFF.
    static void AppendUtf8(std::string& out, unsigned code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    unsigned Hex4() {
        if (at + 4 > text.size()) Fail("short \\u escape");
        unsigned code = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = text[at++];
            code <<= 4;
            if (h >= '0' && h <= '9') {
                code |= h - '0';
            } else if (h >= 'a' && h <= 'f') {
                code |= h - 'a' + 10;
            } else if (h >= 'A' && h <= 'F') {
                code |= h - 'A' + 10;
            } else {
                Fail("bad hex digit");
            }
        }
        return code;
    }
    // Expects the position on the opening quote, without skipping blanks, and leaves it after the
    // closing one. The result has its escapes resolved.
    std::string StringLiteral() {
        if (at >= text.size() || text[at] != '"') Fail("expected a string");
        ++at;
        std::string out;
        for (;;) {
            if (at >= text.size()) Fail("unterminated string");
            // Taken as unsigned so that bytes of 0x80 and above are not negative where char is
            // signed; otherwise the control character check below would refuse all non-ASCII text.
            const unsigned char c = static_cast<unsigned char>(text[at++]);
            if (c == '"') return out;
            // Control characters have to arrive escaped, which is what holds the tool to escaping
            // the \x01 in the odd file name of the first test.
            if (c < 0x20) Fail("raw control character in a string");
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (at >= text.size()) Fail("unterminated escape");
            const char e = text[at++];
            switch (e) {
                case '"':
                    out += '"';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case '/':
                    out += '/';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    unsigned code = Hex4();
                    // Code points above 0xFFFF come as two escapes, ten bits in each. D83D
                    // followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Either half
                    // without its partner is refused, since it has no valid UTF-8 form.
                    if (code >= 0xD800 && code <= 0xDBFF) {
                        if (!Word("\\u")) Fail("lone high surrogate");
                        const unsigned low = Hex4();
                        if (low < 0xDC00 || low > 0xDFFF) Fail("bad low surrogate");
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    } else if (code >= 0xDC00 && code <= 0xDFFF) {
                        Fail("lone low surrogate");
                    }
                    AppendUtf8(out, code);
                    break;
                }
                default:
                    Fail("bad escape");
            }
        }
    }

    // Held by reference, not copied, so the text has to outlive the parser; Parse keeps to that by
    // holding both within one call.
    const std::string& text;
    std::size_t at = 0;
};

// The result of one run. The exit code stays -1 if the tool was ended by a signal and is 127 if it
// could not be started; lines is out split at its line breaks.
struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
    std::vector<std::string> lines;
};

// Finds the tool beside the running test program through Linux's /proc/self/exe, so the working
// directory does not matter.
std::string ToolPath() {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "pulsadeck-analyse")
        .string();
}

// Runs the tool with the arguments (no shell in between) and collects its
// standard output.
ToolRun RunTool(const std::vector<std::string>& arguments) {
    int pipeEnds[2], errorEnds[2];
    if (pipe(pipeEnds) != 0 || pipe(errorEnds) != 0) throw std::runtime_error("pipe");
    const std::string program = ToolPath();
    std::vector<char*> argv;
    // execv wants pointers to non-const char but does not write through them. They point into
    // program and arguments, which both stay alive until the call is made.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // The argument array is complete before the fork because one test calls this from two threads:
    // the child of a threaded process should make only async-signal-safe calls until exec, and
    // dup2, close, execv and _exit are such calls.
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork");
    if (child == 0) {
        // The write ends become standard output and standard error. The original descriptors are
        // then closed, so the tool inherits no spare copies of these pipes.
        dup2(pipeEnds[1], 1);
        dup2(errorEnds[1], 2);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        close(errorEnds[0]);
        close(errorEnds[1]);
        execv(program.c_str(), argv.data());
        // Reached only if execv failed. _exit skips the exit handlers and the buffered output
        // copied from the test process, which exit would run and flush a second time.
        _exit(127);
    }
    // The parent has to give up its own write ends: while one is open, read never reports the end
    // and the loop below would wait forever.
    close(pipeEnds[1]);
    close(errorEnds[1]);
    ToolRun run;
    char buffer[4096];
    // The standard error is read once the output has ended: the tool writes
    // only a few lines there.
    for (int from : {pipeEnds[0], errorEnds[0]}) {
        std::string& into = from == pipeEnds[0] ? run.out : run.err;
        for (;;) {
            const ssize_t got = read(from, buffer, sizeof buffer);
            // 0 is the end of the output and a negative count an error; both end the reading with
            // what was collected so far.
            if (got <= 0) break;
            into.append(buffer, static_cast<std::size_t>(got));
        }
        close(from);
    }
    int status = 0;
    // Waiting comes after reading. In the other order a tool with more output than the pipe holds
    // would block on writing while the test blocks on its exit.
    waitpid(child, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) run.lines.push_back(line);
    return run;
}

class PulsadeckAnalyseTest : public testing::Test {
  protected:
    // Makes a 12 second click track at 120 beats per minute. The cache folder is set through the
    // environment, which the tool inherits when RunTool starts it.
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(ToolPath())) << ToolPath();
        // Every test starts from an empty analysis cache of its own.
        setenv("XDG_CACHE_HOME", dir.File("xdg").c_str(), 1);
        pcm = fixtures::ClickTrack(120.0, 12.0, {}, 44100, 2, 0.1);
        wav = fixtures::WriteWav(dir.File("clicks.wav"), pcm);
    }

    // Every beat (ms) lies on a click's attack, within 5 ms.
    void ExpectOnClicks(const Json& beats) {
        // An ASSERT here leaves this helper and not the calling test, which goes on to its next
        // check.
        ASSERT_EQ(beats.kind, Json::Array);
        // Starting below zero lets a first beat at 0 ms pass. The comparison is strict, so a
        // repeated or backward beat fails.
        double previous = -1;
        for (const Json& beat : beats.items) {
            ASSERT_EQ(beat.kind, Json::Number);
            EXPECT_GT(beat.number, previous);
            previous = beat.number;
            const bool onClick =
                std::any_of(pcm.beats.begin(), pcm.beats.end(), [&](std::int64_t click) {
                    // Clicks are kept as sample positions: at 44100 samples a second, click 22050
                    // is at 500 ms.
                    const double ms = click * 1000.0 / pcm.rate;
                    return std::abs(beat.number - ms) <= 5.0;
                });
            EXPECT_TRUE(onClick) << beat.number;
        }
    }

    // Songs and the analysis cache both live under this folder.
    TempDir dir;
    fixtures::Pcm pcm;
    std::string wav;
};

TEST_F(PulsadeckAnalyseTest, JsonLinesForGoodAndBadSongs) {
    if (!fixtures::LameAvailable()) GTEST_SKIP() << "lame is not installed";
    fixtures::Mp3Options mp3Options;
    mp3Options.kbps = 192;
    const std::string mp3 = fixtures::WriteMp3(dir.File("clicks.mp3"), pcm, mp3Options);
    const std::string missing = dir.File("missing.wav");
    const std::string garbage = fixtures::WriteGarbage(dir.File("garbage.wav"), 6000, 5);
    // Quote, backslash, a control character and a byte that is not UTF-8.
    const std::string oddName = std::string("o\"dd\\na\x01me-\xff-\xc3\xa9.wav");
    std::filesystem::copy_file(wav, dir.File(oddName));
    const std::string odd = dir.File(oddName);

    // The order matters below: positions 0, 1 and 4 are the good songs, 2 is the missing file and
    // 3 the garbage.
    const ToolRun run = RunTool({"--json", wav, mp3, missing, garbage, odd});
    // Files that cannot be read make the exit code 1 even though the other songs succeed. A song
    // that is read but fails to lock does not: the cache tests expect 0 with such a song.
    EXPECT_EQ(run.exitCode, 1);
    ASSERT_EQ(run.lines.size(), 5u) << run.out;
    std::vector<Json> lines;
    for (const std::string& line : run.lines) {
        ASSERT_NO_THROW(lines.push_back(JsonParser::Parse(line))) << line;
    }

    for (int i : {0, 1, 4}) {
        SCOPED_TRACE(run.lines[i]);
        const Json& song = lines[i];
        EXPECT_FALSE(song.Has("error"));
        EXPECT_EQ(song["status"].text, "STATUS OK");
        EXPECT_NEAR(song["bpm"].number, 120.0, 3.0);
        // Up to two clicks may go unreported. The 2 is added on the left because subtracting it
        // from an unsigned size could wrap around.
        EXPECT_GE(song["beats"].items.size() + 2, pcm.beats.size());
        // The MP3's encoder and decoder delays are trimmed: its clicks are
        // where the WAV's are.
        ExpectOnClicks(song["beats"]);
        EXPECT_TRUE(song["stage"].text == "lock" || song["stage"].text == "whole-song");
        EXPECT_GT(song["confidence"].number, 0.5);
        EXPECT_LE(song["confidence"].number, 1.0);
        EXPECT_GT(song["coverage"].number, 80);
        // 12 seconds are 12000 ms. The 60 ms of leeway serve the MP3; the WAV is held to the exact
        // length further down.
        EXPECT_NEAR(song["songLength"].number, 12000, 60);
        for (const char* flag :
             {"fadeInFound", "silenceInFound", "fadeOutFound", "silenceOutFound"}) {
            EXPECT_TRUE(song[flag].number == 0 || song[flag].number == 1) << flag;
        }
        EXPECT_GE(song["analysisMs"].number, 0);
    }
    EXPECT_EQ(lines[0]["file"].text, wav);
    EXPECT_EQ(lines[1]["file"].text, mp3);
    EXPECT_EQ(lines[0]["songLength"].number, 12000);
    EXPECT_EQ(lines[0]["silenceInFound"].number, 1);
    // The byte that is not UTF-8 becomes U+FFFD; everything else comes back.
    EXPECT_EQ(lines[4]["file"].text, dir.File("o\"dd\\na\x01me-\xef\xbf\xbd-\xc3\xa9.wav"));
    // The oddly named song is a copy of the WAV, so its name must not change what is found in it.
    EXPECT_EQ(lines[4]["beats"].items.size(), lines[0]["beats"].items.size());

    for (int i : {2, 3}) {
        SCOPED_TRACE(run.lines[i]);
        // A song that could not be read has "error" where the others have "status".
        EXPECT_FALSE(lines[i].Has("status"));
        EXPECT_EQ(lines[i]["error"].kind, Json::String);
    }
    // The words, and for a file the reader refused its own message as well.
    EXPECT_EQ(lines[2]["error"].text, "cannot be read: there is no such file");
    EXPECT_FALSE(lines[2].Has("detail"));
    // rfind with position 0 can match only at the start, so this is a prefix test that leaves the
    // rest of the message open.
    EXPECT_EQ(lines[3]["error"].text.rfind("not a song the player can read", 0), 0u);
    EXPECT_NE(lines[3]["detail"].text.find("garbage.wav"), std::string::npos);
    EXPECT_EQ(lines[2]["file"].text, missing);
    EXPECT_EQ(lines[3]["file"].text, garbage);
}

// Analyses the same file inside the test process with AnalyseSong and default options, then
// compares field by field with the tool's line. It fails if the tool's defaults or its output
// drift from what the player computes.
TEST_F(PulsadeckAnalyseTest, TheSameResultsAsThePlayersAnalysis) {
    const ToolRun run = RunTool({"--json", wav});
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_EQ(run.lines.size(), 1u);
    const Json song = JsonParser::Parse(run.lines[0]);

    Options defaults;
    defaults.SetDefaults();
    SongEntry entry(nullptr, wav, defaults);
    Threadable owner;
    owner.keepRunning = 1;
    // Step does no work, because the analysis is run by the direct call to AnalyseSong below and
    // not by a thread.
    struct Task : ThreadTask {
        using ThreadTask::ThreadTask;
        int Step() override { return 1; }
    } task(&owner);
    // The host is given the entry's own status field, which is compared with the tool's status
    // afterwards.
    TaskAnalysisHost host(
        task, entry.tempolinkStatus, [] { return true; }, [] {});
    AnalyseSong(entry, host);

    EXPECT_EQ(song["status"].text, SongEntry::StatusText(entry.tempolinkStatus));
    // The tempo has been through decimal text, so it gets a tolerance; the fields below must match
    // exactly.
    EXPECT_NEAR(song["bpm"].number, entry.bpm, 0.001);
    std::vector<int> beats;
    // Parsed numbers are doubles, so the beats are turned back into int to compare with the
    // entry's vector in one step.
    for (const Json& beat : song["beats"].items) beats.push_back(static_cast<int>(beat.number));
    EXPECT_EQ(beats, entry.beats);
    EXPECT_EQ(song["coverage"].number, entry.coverage);
    EXPECT_EQ(song["songLength"].number, entry.songLength);
    EXPECT_EQ(song["fadeInFound"].number, entry.fadeInFound);
    EXPECT_EQ(song["silenceInFound"].number, entry.silenceInFound);
    EXPECT_EQ(song["fadeOutFound"].number, entry.fadeOutFound);
    EXPECT_EQ(song["silenceOutFound"].number, entry.silenceOutFound);
}

TEST_F(PulsadeckAnalyseTest, AnAlignedTable) {
    // Silence can be read but has no beat to lock to, which gives a third outcome beside a good
    // song and a missing file.
    const std::string silence =
        fixtures::WriteWav(dir.File("silence.wav"), fixtures::Silence(10.0, 22050, 1));
    const std::string missing = dir.File("missing.wav");
    const ToolRun run = RunTool({wav, silence, missing});
    EXPECT_EQ(run.exitCode, 1);
    // One heading and three rows, hence the i + 1 in the loop.
    ASSERT_EQ(run.lines.size(), 4u) << run.out;
    // The column is taken from the heading instead of being fixed here, so widths may change as
    // long as the rows stay aligned with it.
    const std::size_t fileColumn = run.lines[0].find("FILE");
    ASSERT_NE(fileColumn, std::string::npos);
    EXPECT_EQ(run.lines[0].rfind("STATUS", 0), 0u);
    const std::string rows[] = {"STATUS OK", "STATUS FAILED", "CANNOT OPEN"};
    const std::string files[] = {wav, silence, missing};
    for (int i = 0; i < 3; ++i) {
        const std::string& line = run.lines[i + 1];
        SCOPED_TRACE(line);
        EXPECT_EQ(line.rfind(rows[i], 0), 0u);
        EXPECT_EQ(line.find(files[i]), fileColumn);
    }
    EXPECT_NE(run.lines[1].find("120."), std::string::npos);
    // The row of an unreadable file goes on after the name with a colon and further text.
    EXPECT_NE(run.lines[3].find("missing.wav: "), std::string::npos);
}

// A line without its analysis time, which is the only field that may differ
// from one run to the next.
std::string WithoutTime(const std::string& line) {
    // The cut drops the rest of the line too. The cache tests rely on this: they compare a fresh
    // result with a cached one, whose "cached" values differ, so that field has to stand after the
    // time. A line without the time, such as an error line, is kept whole.
    const std::size_t at = line.find(",\"analysisMs\":");
    return at == std::string::npos ? line : line.substr(0, at);
}

// Songs of very different lengths, the longest first, so that on several
// threads the later ones finish first: the lines still come in the order of
// the arguments, each exactly what one song at a time gives.
TEST_F(PulsadeckAnalyseTest, SongsAnalysedAtOnceComeInTheirOrderWithTheSameResults) {
    const std::string drums =
        fixtures::WriteWav(dir.File("drums.wav"), fixtures::DrumPattern(124.0, 40.0, 7));
    const std::string silence =
        fixtures::WriteWav(dir.File("silence.wav"), fixtures::Silence(10.0, 22050, 1));
    const std::string change =
        fixtures::WriteWav(dir.File("change.wav"), fixtures::TempoChange(120.0, 132.0, 20.0));
    const std::vector<std::string> songs = {drums, dir.File("missing.wav"), change, silence, wav};
    // Puts the options in front of the shared song list; they are taken by value because the list
    // is appended to them.
    auto arguments = [&](std::vector<std::string> options) {
        options.insert(options.end(), songs.begin(), songs.end());
        return options;
    };
    // Analysed each time: the cache would give the first run's results back.
    const ToolRun one = RunTool(arguments({"--json", "--no-cache", "-j", "1"}));
    // The missing file among the songs accounts for the 1.
    EXPECT_EQ(one.exitCode, 1);
    ASSERT_EQ(one.lines.size(), songs.size()) << one.out;
    for (std::size_t i = 0; i < songs.size(); ++i) {
        EXPECT_EQ(JsonParser::Parse(one.lines[i])["file"].text, songs[i]);
    }
    // Covers the thread count as a separate argument, joined to its option, and left to the tool's
    // default, with the other options in both orders.
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--json", "--no-cache", "-j", "4"},
          {"--no-cache", "--json", "-j5"},
          {"--json", "--no-cache"}}) {
        SCOPED_TRACE(options.back() + " " + options.front());
        const ToolRun many = RunTool(arguments(options));
        EXPECT_EQ(many.exitCode, 1);
        ASSERT_EQ(many.lines.size(), songs.size()) << many.out;
        for (std::size_t i = 0; i < songs.size(); ++i) {
            EXPECT_EQ(WithoutTime(many.lines[i]), WithoutTime(one.lines[i]));
        }
    }
}

// A refused command line gives exit code 2 and nothing on standard output, unlike the 1 for
// unreadable songs. The cases are: no arguments, no file, an unknown option, a thread count of
// zero, two counts that are not numbers, and a count missing at the end.
TEST_F(PulsadeckAnalyseTest, AWrongCommandLineIsRefused) {
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{},
                                                      {"--json"},
                                                      {"--frobnicate", "x.wav"},
                                                      {"-j", "0", "x.wav"},
                                                      {"-j", "x.wav"},
                                                      {"-jfour", "x.wav"},
                                                      {"x.wav", "-j"}}) {
        const ToolRun run = RunTool(arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.out.empty());
    }
    // After "--" a name that looks like an option is a file.
    const ToolRun run = RunTool({"--json", "--", "--json"});
    // The command line is accepted, so the code is 1 for a file that does not exist and not 2. The
    // first "--json" still works as an option, which is why the line parses.
    EXPECT_EQ(run.exitCode, 1);
    ASSERT_EQ(run.lines.size(), 1u);
    EXPECT_EQ(JsonParser::Parse(run.lines[0])["file"].text, "--json");
}

// The crate of the cache tests: two songs that lock and one that fails.
class AnalyseWithCacheTest : public PulsadeckAnalyseTest {
  protected:
    void SetUp() override {
        // The base has to run first, since it sets the cache folder and writes the click track
        // these tests use as well.
        PulsadeckAnalyseTest::SetUp();
        drums = fixtures::WriteWav(dir.File("drums.wav"), fixtures::DrumPattern(124.0, 20.0, 7));
        silence = fixtures::WriteWav(dir.File("silence.wav"), fixtures::Silence(10.0, 22050, 1));
    }
    // Has to agree with the cache folder set in the base SetUp; the tests use this path to look
    // for, damage or lock the database.
    std::string Database() const { return dir.File("xdg/pulsadeck/analysis.sqlite"); }
    // The lines' "cached" fields.
    static std::vector<double> Cached(const ToolRun& run) {
        std::vector<double> cached;
        for (const std::string& line : run.lines) {
            // A line without the field throws here instead of counting as 0, which would look like
            // a fresh analysis.
            cached.push_back(JsonParser::Parse(line)["cached"].number);
        }
        return cached;
    }
    std::string drums, silence;
};

TEST_F(AnalyseWithCacheTest, ASecondRunReadsTheCacheAndGivesTheSameResults) {
    const ToolRun first = RunTool({"--json", wav, drums, silence});
    // The silent song fails to lock, yet the run counts as a success because every file could be
    // read.
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(Cached(first), (std::vector<double>{0, 0, 0}));
    EXPECT_TRUE(std::filesystem::exists(Database()));
    const ToolRun second = RunTool({"--json", wav, drums, silence});
    ASSERT_EQ(second.exitCode, 0) << second.err;
    // The silence is served from the cache too: a failed analysis is stored like a good one, so it
    // is not repeated on each run.
    EXPECT_EQ(Cached(second), (std::vector<double>{1, 1, 1}));
    ASSERT_EQ(second.lines.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(WithoutTime(second.lines[i]), WithoutTime(first.lines[i]));
    }
    EXPECT_EQ(JsonParser::Parse(second.lines[0])["status"].text, "STATUS OK");
    EXPECT_EQ(JsonParser::Parse(second.lines[2])["status"].text, "STATUS FAILED");
    // The table tells a result from the cache in its time column.
    const ToolRun table = RunTool({wav});
    ASSERT_EQ(table.lines.size(), 2u);
    EXPECT_NE(table.lines[1].find(" ms cached"), std::string::npos) << table.lines[1];
    // Without the cache the song is analysed again, to the same results.
    const ToolRun bypassed = RunTool({"--json", "--no-cache", wav});
    // A 0 although the song is in the database by now, so the option really skips the lookup.
    EXPECT_EQ(Cached(bypassed), (std::vector<double>{0}));
    EXPECT_EQ(WithoutTime(bypassed.lines[0]), WithoutTime(first.lines[0]));
    EXPECT_TRUE(first.err.empty() && second.err.empty()) << first.err << second.err;
}

TEST_F(AnalyseWithCacheTest, ARenamedCopyHitsAndAChangedSongMisses) {
    const ToolRun first = RunTool({"--json", wav});
    std::filesystem::create_directories(dir.File("elsewhere/crate"));
    const std::string copy = dir.File("elsewhere/crate/renamed.wav");
    std::filesystem::copy_file(wav, copy);
    const ToolRun renamed = RunTool({"--json", copy});
    // Name and folder both differ from the first run, so a hit means that songs are not looked up
    // by path.
    EXPECT_EQ(Cached(renamed), (std::vector<double>{1}));
    // at() throws if the tool printed nothing, where plain indexing would be undefined.
    const std::string firstLine = WithoutTime(first.lines.at(0));
    const std::string renamedLine = WithoutTime(renamed.lines.at(0));
    // Compared from the status on, because the file name in front of it differs. If either line
    // had no status, substr would throw.
    EXPECT_EQ(renamedLine.substr(renamedLine.find(",\"status\"")),
              firstLine.substr(firstLine.find(",\"status\"")));
    // The same length, another tempo: analysed, and its own results.
    fixtures::WriteWav(copy, fixtures::ClickTrack(132.0, 12.0, {}, 44100, 2, 0.1));
    const ToolRun changed = RunTool({"--json", copy});
    // The path is one the cache has already served and the length is unchanged, so a miss shows
    // that neither is enough to count as the same song.
    EXPECT_EQ(Cached(changed), (std::vector<double>{0}));
    EXPECT_NEAR(JsonParser::Parse(changed.lines.at(0))["bpm"].number, 132.0, 0.5);
}

TEST_F(AnalyseWithCacheTest, ADamagedDatabaseIsToldOnceAndTheSongsAreAnalysed) {
    // The expected results come from a run without the cache, so they do not depend on the
    // database damaged below.
    const ToolRun reference = RunTool({"--json", "--no-cache", wav, drums});
    // An output stream does not create folders, so the database's folder has to exist before the
    // garbage is written.
    std::filesystem::create_directories(dir.File("xdg/pulsadeck"));
    {
        // The block closes the stream, so all the garbage is on disk before the tool opens the
        // file.
        std::ofstream garbage(Database(), std::ios::binary);
        garbage << std::string(10000, 'k');
    }
    const ToolRun run = RunTool({"--json", "-j", "2", wav, drums});
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_EQ(run.lines.size(), 2u) << run.out;
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(WithoutTime(run.lines[i]), WithoutTime(reference.lines[i]));
    }
    // Two songs on two threads still give a single line: the complaint belongs to the run, not to
    // each song.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.err.rfind(
                  "pulsadeck-analyse: The analysis cache " + Database() + " cannot be used (", 0),
              0u)
        << run.err;
    EXPECT_NE(run.err.find("songs are analysed without it."), std::string::npos) << run.err;
}

TEST_F(AnalyseWithCacheTest, AReadOnlyDatabaseGivesWhatItHolds) {
    // Stores the click track alone, so that the later run has one song to find and one to miss.
    RunTool({"--json", wav});
    chmod(Database().c_str(), 0444);
    std::string complaint;
    // Root may write whatever the mode bits say, so the check goes through RunUnprivileged. The
    // function returns what went wrong, or an empty text if all is well.
    const int result = testing_support::RunUnprivileged(
        Database(),
        [&]() -> std::string {
            const ToolRun run = RunTool({"--json", wav, drums});
            if (run.exitCode != 0) return "exit code " + std::to_string(run.exitCode) + run.err;
            // The click track is a hit, and the drums, not stored yet, are analysed afresh in the
            // same run.
            if (Cached(run) != std::vector<double>{1, 0})
                return "not served from the cache: " + run.out;
            if (std::count(run.err.begin(), run.err.end(), '\n') != 1 ||
                run.err.find("cannot be written (") == std::string::npos ||
                run.err.find("the results kept in it are used, new ones are not kept.") ==
                    std::string::npos) {
                return "told: " + run.err;
            }
            // The drums were analysed just before; a second miss shows that the result was not
            // stored.
            const ToolRun again = RunTool({"--json", drums});
            if (Cached(again) != std::vector<double>{0}) return "kept in a read-only cache";
            return "";
        },
        complaint);
    // The mode is restored before the skip or the check, so it happens whichever way the test
    // ends.
    chmod(Database().c_str(), 0644);
    if (result == testing_support::kStillWritable) GTEST_SKIP() << "root keeps writing here";
    EXPECT_EQ(result, 0) << complaint;
}

TEST_F(AnalyseWithCacheTest, TwoRunsOnOverlappingCratesAtOnceLoseNothing) {
    std::vector<std::string> songs = {wav, drums, silence};
    for (int i = 0; i < 5; ++i) {
        // Tempos of 100, 107, 114, 121 and 128 make five different songs, so none can be answered
        // by another's cache entry.
        songs.push_back(fixtures::WriteWav(dir.File("clicks" + std::to_string(i) + ".wav"),
                                           fixtures::ClickTrack(100.0 + 7 * i, 8.0)));
    }
    // Of the eight songs, left takes positions 0 to 4 and right 3 to 7. Both runs therefore
    // analyse and store 3 and 4, while the rest belong to one run each.
    const std::vector<std::string> left(songs.begin(), songs.begin() + 5);
    const std::vector<std::string> right(songs.begin() + 3, songs.end());
    // The result goes out through a reference because std::thread discards return values. The
    // crate is a copy, since the options are inserted into it.
    auto run = [](std::vector<std::string> crate, ToolRun& into) {
        crate.insert(crate.begin(), {"--json", "-j", "3"});
        into = RunTool(crate);
    };
    ToolRun a, b;
    // std::ref is needed because std::thread copies its arguments. Each RunTool starts its own
    // process, so two separate processes use one database at once.
    std::thread other(run, left, std::ref(a));
    run(right, b);
    // The other thread writes a, so it may be read only after the join.
    other.join();
    EXPECT_EQ(a.exitCode, 0) << a.err;
    EXPECT_EQ(b.exitCode, 0) << b.err;
    EXPECT_TRUE(a.err.empty() && b.err.empty()) << a.err << b.err;
    std::vector<std::string> all = songs;
    all.insert(all.begin(), "--json");
    const ToolRun after = RunTool(all);
    // Each song has to be a hit. One 0 would mean that an entry was lost while both runs were
    // writing.
    EXPECT_EQ(Cached(after), std::vector<double>(songs.size(), 1)) << after.out;
}

}  // namespace
