// pulsadeck-analyse [--json] [-j N] [--no-cache] FILE... | --help | --version
//
// Analyses each song as the player's background worker does: a song entry made
// with the default options, then the fade and silence detection and the tempo
// and beat analysis of AnalyseSong. Prints one line per song, in the order of
// the arguments, as soon as it and the songs before it are done: with --json a
// JSON object, otherwise a row of an aligned table under a heading.
//
// -j N analyses N songs at once (every processor the tool may use by default);
// each song's analysis is the same whatever N is. The analysis runs at full
// speed: nothing plays beside it, so it does not pause to leave the processor
// to playback as the player's does.
//
// The results go into the player's analysis cache, and a song found there is
// not analysed again (--no-cache: neither read nor written). A cache that
// cannot be used is told once on the standard error and the songs are
// analysed without it.
//
// A song that cannot be opened gives a line that says why in words (a folder, a
// symlink loop, a file that may not be read, one that is not audio; with --json
// the reader's own message goes with it as "detail") and the tool goes on with
// the next one. Exit code 0 when every song could be opened, 1 when one could
// not, 2 for a wrong command line, 3 when the results could not be written. The
// MP3 decoder library is looked for beside the program.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sched.h>
#include <unistd.h>

#include "PathProblems.h"
#include "analysis/AnalysisCache.h"
#include "analysis/AnalysisGrid.h"
#include "analysis/AnalysisWorker.h"
#include "platform/avifile/AviFile.h"
#include "platform/kernel/Kernel.h"
#include "playlist/SongEntry.h"
#include "shell/Options.h"
#include "shell/globals.h"
#include "sources/MP3FileReader.h"
#include "sources/OpenSongReader.h"

namespace {

// The worker around one analysis: never stopped, always allowed, and nobody to
// tell of a status change.
class BatchHost : public AnalysisHost {
  public:
    BatchHost(SongEntry& entry, AnalysisCache* cache) : entry(entry), cache(cache) {}
    AnalysisCache* Cache() override { return cache; }
    bool ShouldStop() override { return false; }
    const std::atomic<int>* KeepRunning() override { return &keepRunning; }
    bool TempolinkAllowed() override { return true; }
    void SetStatus(int status, int, bool) override { entry.tempolinkStatus = status; }
    void PostStatus() override {}

  private:
    SongEntry& entry;
    AnalysisCache* cache;  // not owned; null for none
    std::atomic<int> keepRunning{1};
};

struct Result {
    std::string file;
    std::optional<std::string> error;  // the song could not be opened, in words
    std::string detail;                // the song reader's own message, if any
    std::string status;
    double bpm = 0.0;
    std::vector<int> beats;
    int coverage = 0;
    int songLength = 0;
    int stage = 0;
    double confidence = 0.0;
    int beatsPerBar = 0;
    std::vector<int> downbeats;
    int phraseBars = 0;
    std::vector<int> phrases;
    int musicStart = -1;
    int fadeInFound = 0, silenceInFound = 0, fadeOutFound = 0, silenceOutFound = 0;
    long long analysisMs = 0;
    bool cached = false;  // the results came from the analysis cache
};

// The length of the well-formed UTF-8 sequence at the start of text, or 0 when
// it is not one (a stray continuation byte, a truncated, overlong or surrogate
// sequence, or a code point beyond U+10FFFF).
std::size_t Utf8SequenceLength(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    if (byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    }
    return length;
}

// A JSON string literal of the bytes. Well-formed UTF-8 is kept; quotes,
// backslashes and control characters are escaped; every byte that is not part
// of a well-formed sequence becomes U+FFFD, so the line stays valid JSON
// whatever a file name holds.
std::string JsonString(std::string_view text) {
    std::string out = "\"";
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const std::size_t length = Utf8SequenceLength(text.substr(i));
        if (length == 0) {
            out += "\\ufffd";
            ++i;
            continue;
        }
        if (length > 1) {
            out.append(text.substr(i, length));
        } else if (c == '"') {
            out += "\\\"";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
        i += length;
    }
    return out + "\"";
}

std::string JsonLine(const Result& result) {
    std::string line = "{\"file\":" + JsonString(result.file);
    if (result.error) {
        line += ",\"error\":" + JsonString(*result.error);
        if (!result.detail.empty()) line += ",\"detail\":" + JsonString(result.detail);
        return line + "}";
    }
    char number[64];
    line += ",\"status\":" + JsonString(result.status);
    std::snprintf(number, sizeof number, "%.3f", result.bpm);
    line += ",\"bpm\":";
    line += number;
    line += ",\"beats\":[";
    for (std::size_t i = 0; i < result.beats.size(); ++i) {
        if (i > 0) line += ',';
        line += std::to_string(result.beats[i]);
    }
    line += "]";
    auto list = [&line](const char* name, const std::vector<int>& values) {
        line += ",\"";
        line += name;
        line += "\":[";
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i > 0) line += ',';
            line += std::to_string(values[i]);
        }
        line += "]";
    };
    list("downbeats", result.downbeats);
    list("phrases", result.phrases);
    // Which stage gave the tempo and beats, and how steady their beat is.
    static const char* const kStages[] = {"none", "lock", "whole-song"};
    line += ",\"stage\":";
    line += JsonString(result.stage >= 0 && result.stage <= 2 ? kStages[result.stage] : "none");
    std::snprintf(number, sizeof number, "%.3f", result.confidence);
    line += ",\"confidence\":";
    line += number;
    const std::pair<const char*, long long> fields[] = {
        {"coverage", result.coverage},
        {"songLength", result.songLength},
        {"beatsPerBar", result.beatsPerBar},
        {"phraseBars", result.phraseBars},
        {"musicStart", result.musicStart},
        {"fadeInFound", result.fadeInFound},
        {"silenceInFound", result.silenceInFound},
        {"fadeOutFound", result.fadeOutFound},
        {"silenceOutFound", result.silenceOutFound},
        {"analysisMs", result.analysisMs},
        {"cached", result.cached ? 1 : 0},
    };
    for (const auto& [name, value] : fields) {
        line += ",\"";
        line += name;
        line += "\":" + std::to_string(value);
    }
    return line + "}";
}

// A file name or message for the terminal: control characters shown as \xNN.
std::string Printable(std::string_view text) {
    std::string out;
    for (char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

// The table: the file name last, so every other column lines up whatever its
// length.
constexpr const char* kRowFormat = "%-27s %9s %6s %8s %10s %-7s %-7s %-8s %-8s %14s  ";

constexpr const char* kUsage =
    "usage: pulsadeck-analyse [--json] [-j N] [--no-cache] FILE...\n"
    "       pulsadeck-analyse --help | --version\n";

constexpr const char* kHelp =
    "usage: pulsadeck-analyse [--json] [-j N] [--no-cache] FILE...\n"
    "\n"
    "Runs the player's own analysis on each song and prints one line per song,\n"
    "in the order given. The results are kept in the analysis cache the player\n"
    "reads ($XDG_CACHE_HOME/pulsadeck/analysis.sqlite, ~/.cache/pulsadeck/... when\n"
    "unset), and a song already there is not analysed again. On a terminal a\n"
    "progress line on the standard error counts the songs done.\n"
    "\n"
    "  --json     one JSON object per line instead of a table\n"
    "  -j N       analyse N songs at once (default: every processor)\n"
    "  --no-cache analyse every song, neither reading nor filling the cache\n"
    "  --help     print this text and exit\n"
    "  --version  print the version and exit\n"
    "\n"
    "Columns: STATUS of the analysis; BPM, the tempo in beats per minute ('-' when\n"
    "none was found); BEATS, how many beats were tracked; COVERAGE, the share of\n"
    "the song covered by tracked beats; LENGTH in seconds; FADE-IN, SIL-IN,\n"
    "FADE-OUT, SIL-OUT, whether a fade or a silence was found at the start or the\n"
    "end; TIME, how long the analysis took (\"cached\" when its results came from\n"
    "the cache; \"cached\" 1 in the JSON lines); FILE.\n"
    "\n"
    "Exit code: 0 when every song could be opened, 1 when one could not, 2 for a\n"
    "wrong command line, 3 when the results could not be written.\n";

void PrintHeading() {
    std::printf(kRowFormat, "STATUS", "BPM", "BEATS", "COVERAGE", "LENGTH", "FADE-IN", "SIL-IN",
                "FADE-OUT", "SIL-OUT", "TIME");
    std::printf("FILE\n");
}

std::string TableLine(const Result& result) {
    char line[256];
    if (result.error) {
        std::string message = *result.error;
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
            message.pop_back();
        }
        std::snprintf(line, sizeof line, kRowFormat, "CANNOT OPEN", "", "", "", "", "", "", "", "",
                      "");
        return line + Printable(result.file) + ": " + Printable(message) + "\n";
    }
    char bpm[32], beats[32], coverage[32], length[32], time[32];
    if (result.bpm > 0.0) {
        std::snprintf(bpm, sizeof bpm, "%.2f", result.bpm);
    } else {
        std::snprintf(bpm, sizeof bpm, "-");
    }
    std::snprintf(beats, sizeof beats, "%zu", result.beats.size());
    std::snprintf(coverage, sizeof coverage, "%d%%", result.coverage);
    std::snprintf(length, sizeof length, "%d.%03d s", result.songLength / 1000,
                  result.songLength % 1000);
    std::snprintf(time, sizeof time, result.cached ? "%lld ms cached" : "%lld ms",
                  result.analysisMs);
    const auto yesNo = [](int flag) { return flag != 0 ? "yes" : "no"; };
    std::snprintf(line, sizeof line, kRowFormat, result.status.c_str(), bpm, beats, coverage,
                  length, yesNo(result.fadeInFound), yesNo(result.silenceInFound),
                  yesNo(result.fadeOutFound), yesNo(result.silenceOutFound), time);
    return line + Printable(result.file) + "\n";
}

Result Analyse(const std::string& path, const Options& options, bool decoderLoaded,
               AnalysisCache* cache) {
    Result result;
    result.file = path;
    if (std::string problem = tools::SongPathProblem(path); !problem.empty()) {
        result.error = problem;
        return result;
    }
    if (IsMp3Path(path) && !decoderLoaded) {
        // Opening an MP3 song without its decoder would end the program.
        result.error = "The MP3 decoder library mp3.dll is not beside the program";
        return result;
    }
    try {
        SongEntry entry(nullptr, path, options);
        BatchHost host(entry, cache);
        const auto start = std::chrono::steady_clock::now();
        result.cached = AnalyseSong(entry, host) == 2;
        const auto end = std::chrono::steady_clock::now();
        result.analysisMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - start).count();
        result.status = SongEntry::StatusText(entry.tempolinkStatus);
        result.bpm = entry.bpm;
        result.beats = entry.beats;
        result.coverage = entry.coverage;
        result.stage = entry.analysisStage;
        result.confidence = entry.confidence;
        result.beatsPerBar = entry.beatsPerBar;
        result.downbeats = entry.downbeats;
        result.phraseBars = entry.phraseBars;
        result.phrases = entry.phrases;
        result.musicStart = entry.musicStart;
        result.songLength = entry.songLength;
        result.fadeInFound = entry.fadeInFound;
        result.silenceInFound = entry.silenceInFound;
        result.fadeOutFound = entry.fadeOutFound;
        result.silenceOutFound = entry.silenceOutFound;
    } catch (const ErrorText& error) {
        result.error = tools::NotASongText();
        result.detail = error.Text();
    }
    return result;
}

// Writes and flushes the text to the standard output; a failure is told on the
// standard error in words.
bool WriteResults(const std::string& text) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
        std::fflush(stdout) == 0) {
        return true;
    }
    const int error = errno;
    std::fprintf(stderr, "pulsadeck-analyse: cannot write the results to the standard output: %s\n",
                 error == ENOSPC ? "the disk is full" : std::strerror(error));
    return false;
}

// The processors this process may run on.
int UsableProcessors() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

// A job count as given to -j: a whole number from 1 on, else 0.
int JobCount(std::string_view text) {
    if (text.empty() || text.size() > 6) return 0;
    int jobs = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        jobs = jobs * 10 + (c - '0');
    }
    return jobs;
}

// Analyses the files on up to `jobs` threads and hands each result to `print`
// on the calling thread, in the order of the files, as soon as it and those
// before it are done. Stops handing out files once print returns false.
// progress (may be empty) is told, on the calling thread, how many songs are
// done and how many of them came from the cache, each time one is done.
bool AnalyseAll(const std::vector<std::string>& files, int jobs, const Options& options,
                bool decoderLoaded, AnalysisCache* cache,
                const std::function<bool(const Result&)>& print,
                const std::function<void(std::size_t done, std::size_t cached)>& progress) {
    std::vector<std::optional<Result>> results(files.size());
    std::mutex mutex;
    std::condition_variable ready;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> abandoned{false};
    std::size_t done = 0, cached = 0;  // under mutex
    auto work = [&] {
        for (;;) {
            const std::size_t i = next.fetch_add(1);
            if (i >= files.size() || abandoned.load()) return;
            Result result = Analyse(files[i], options, decoderLoaded, cache);
            std::lock_guard hold(mutex);
            ++done;
            if (result.cached) ++cached;
            results[i] = std::move(result);
            ready.notify_all();
        }
    };
    const int threads = std::clamp<int>(jobs, 1, static_cast<int>(files.size()));
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) workers.emplace_back(work);
    bool written = true;
    for (std::size_t i = 0; i < files.size() && written; ++i) {
        Result result;
        std::size_t shownDone = 0, shownCached = 0;
        {
            std::unique_lock hold(mutex);
            while (!results[i].has_value()) {
                if (progress && done != shownDone) {
                    shownDone = done;
                    shownCached = cached;
                    hold.unlock();
                    progress(shownDone, shownCached);
                    hold.lock();
                    continue;
                }
                ready.wait(hold);
            }
            result = std::move(*results[i]);
            results[i].reset();
            shownDone = done;
            shownCached = cached;
        }
        written = print(result);
        if (progress && written) progress(shownDone, shownCached);
    }
    if (!written) abandoned = true;
    for (std::thread& worker : workers) worker.join();
    return written;
}

}  // namespace

int main(int argc, char** argv) {
    mainThreadId = platform::GetCurrentThreadId();
    bool json = false;
    bool useCache = true;
    int jobs = UsableProcessors();
    std::vector<std::string> files;
    bool options = true;
    bool wrong = false;
    for (int i = 1; i < argc && !wrong; ++i) {
        const std::string_view argument = argv[i];
        if (options && argument == "--help") {
            std::fputs(kHelp, stdout);
            return std::fflush(stdout) == 0 ? 0 : 3;
        } else if (options && argument == "--version") {
            std::printf("pulsadeck-analyse %s\n", PD_VERSION);
            return std::fflush(stdout) == 0 ? 0 : 3;
        } else if (options && argument == "--json") {
            json = true;
        } else if (options && argument == "--no-cache") {
            useCache = false;
        } else if (options && argument.substr(0, 2) == "-j") {
            const char* count = argument.size() > 2 ? argv[i] + 2 : (i + 1 < argc ? argv[++i] : "");
            jobs = JobCount(count);
            if (jobs == 0) {
                std::fprintf(stderr,
                             "pulsadeck-analyse: -j wants a number of songs from 1 on, not '%s'\n",
                             count);
                wrong = true;
            }
        } else if (options && argument == "--") {
            options = false;
        } else if (options && argument.size() > 1 && argument[0] == '-') {
            std::fprintf(stderr, "pulsadeck-analyse: unknown option %s\n", argv[i]);
            wrong = true;
        } else {
            files.emplace_back(argument);
        }
    }
    if (wrong) files.clear();
    if (files.empty()) {
        std::fprintf(stderr, "%s", kUsage);
        return 2;
    }

    AnalysisGrid::SetThrottled(false);
    platform::AVIFileInit();
    const bool decoderLoaded = MP3FileReader::LoadDecoderLibrary();
    Options defaults;
    defaults.SetDefaults();
    std::unique_ptr<AnalysisCache> cache;
    if (useCache) cache = std::make_unique<AnalysisCache>(AnalysisCache::DefaultPath());
    // The progress line is drawn on the standard error of a terminal only, and
    // rubbed out before every result line, which may go to the same terminal.
    const bool onTerminal = isatty(STDERR_FILENO) == 1;
    bool progressShown = false;
    auto clearProgress = [&] {
        if (progressShown) std::fputs("\r\033[K", stderr);
        progressShown = false;
    };
    auto showProgress = [&](std::size_t done, std::size_t cached) {
        clearProgress();
        std::fprintf(stderr, "%zu of %zu songs done, %zu from the cache", done, files.size(),
                     cached);
        std::fflush(stderr);
        progressShown = true;
    };
    // Told once, as soon as the cache fails; the analysis goes on without it.
    auto tellCacheWarning = [&] {
        if (cache == nullptr) return;
        if (std::optional<std::string> warning = cache->TakeWarning()) {
            clearProgress();
            std::fprintf(stderr, "pulsadeck-analyse: %s\n", warning->c_str());
        }
    };
    if (!json) PrintHeading();
    if (!WriteResults("")) return 3;
    int exitCode = 0;
    const bool written = AnalyseAll(
        files, jobs, defaults, decoderLoaded, cache.get(),
        [&](const Result& result) {
            if (result.error) exitCode = 1;
            tellCacheWarning();
            clearProgress();
            return WriteResults(json ? JsonLine(result) + "\n" : TableLine(result));
        },
        onTerminal ? std::function<void(std::size_t, std::size_t)>(showProgress) : nullptr);
    clearProgress();
    tellCacheWarning();
    platform::AVIFileExit();
    return written ? exitCode : 3;
}
