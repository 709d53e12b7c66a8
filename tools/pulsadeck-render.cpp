// pulsadeck-render [--log FILE] [--split-pitching] [--preview SECONDS] OUT.wav SONG...
//          | --help | --version
//
// A SONG may be a playlist (.m3u, .m3u8, .m3v): its songs enter the list in its
// place, those of an .m3v with the mixing settings saved in the player.
// Renders a set offline, exactly as the player would play it: the songs enter
// the titles list in order and are analysed, the first one plays from its start
// at full volume, and the player hands over down the list by itself. The output
// goes to OUT.wav as fast as it is rendered. --log writes one JSON object per
// line for each hand-over. --preview keeps only the stretch around each
// hand-over, from SECONDS before the next song starts to sound to SECONDS after
// the current one has gone, the stretches joined by half a second of silence,
// so that the transitions of a set can be heard in a few minutes; each log
// line then says where its stretch lies in OUT.wav (previewStart and
// previewFrames, in frames) and the standard output lists them in seconds. Songs that cannot be
// opened are reported in words (a folder, a symlink loop, a file that may not be read, one that is
// not audio) and left out; the exit code is then 1 (2 for a wrong command line, 3 when nothing
// could be rendered or an output cannot be written, which is told before anything is rendered where
// it can be, 4 when the set did not end by itself within the sum of its songs' lengths and was
// stopped there).

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "PathProblems.h"
#include "analysis/AnalysisCache.h"
#include "analysis/AnalysisGrid.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/MixRenderer.h"
#include "platform/avifile/AviFile.h"
#include "platform/display/Backend.h"
#include "platform/display/HeadlessBackend.h"
#include "platform/kernel/Kernel.h"
#include "platform/modules/Modules.h"
#include "platform/windows/Windows.h"
#include "playlist/PlaylistFiles.h"
#include "playlist/SongEntry.h"
#include "shell/Options.h"
#include "shell/globals.h"
#include "shell/tempolink.h"
#include "sources/MP3FileReader.h"
#include "sources/OpenSongReader.h"

using namespace platform;

namespace {

// Tells what is wrong with a file the tool was given.
void Report(const std::string& path, const std::string& problem) {
    std::fprintf(stderr, "pulsadeck-render: %s: %s\n", path.c_str(), problem.c_str());
}

// The songs that can be opened; each other one is reported and counted.
std::vector<std::string> OpenableSongs(const std::vector<std::string>& songs,
                                       const Options& options, bool decoderLoaded, int& failed) {
    std::vector<std::string> openable;
    for (const std::string& song : songs) {
        std::string problem = tools::SongPathProblem(song);
        if (problem.empty() && IsMp3Path(song) && !decoderLoaded) {
            problem = "The MP3 decoder library mp3.dll is not beside the program";
        }
        // A playlist's songs are judged as the list reads them.
        if (problem.empty() && !IsPlaylistPath(song)) {
            try {
                SongEntry entry(nullptr, song, options);
            } catch (const ErrorText&) {
                problem = tools::NotASongText();
            }
        }
        if (problem.empty()) {
            openable.push_back(song);
        } else {
            Report(song, problem);
            ++failed;
        }
    }
    return openable;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: pulsadeck-render [--log FILE] [--split-pitching] [--preview SECONDS] "
                 "[--no-cache] "
                 "OUT.wav SONG...\n"
                 "       pulsadeck-render --help | --version\n");
    return 2;
}

constexpr const char* kHelp =
    "usage: pulsadeck-render [--log FILE] [--split-pitching] [--preview SECONDS] [--no-cache]\n"
    "                        OUT.wav SONG...\n"
    "\n"
    "Renders a continuous mix of the songs, in order, into a 44100 Hz 16-bit\n"
    "stereo WAV file, handing over from song to song as the player does live.\n"
    "A SONG may be a playlist (.m3u, .m3u8, .m3v): its songs take its place.\n"
    "\n"
    "  --log FILE         write one JSON object per hand-over to FILE\n"
    "  --split-pitching   share each tempo change between both songs\n"
    "  --no-cache         analyse every song, neither reading nor filling the\n"
    "                     player's analysis cache\n"
    "  --preview SECONDS  keep only SECONDS before and after each hand-over,\n"
    "                     joined by half a second of silence; the log gives\n"
    "                     previewStart and previewFrames (frames of OUT.wav)\n"
    "  --help             print this text and exit\n"
    "  --version          print the version and exit\n"
    "\n"
    "Log fields: from, to (the two songs); aligned (1 when their beats were lined\n"
    "up); speedCur, speedNxt (their speeds in thousandths, 1000 normal); end,\n"
    "mixStart, pitchStart, fadeOutStart (in the current song, milliseconds);\n"
    "nextStart, nextMixEnd, nextPitchEnd, nextFadeInEnd (in the next song,\n"
    "milliseconds); outputFrame (the frame of OUT.wav at which the next song's\n"
    "start sounds, -1 when it never did).\n"
    "\n"
    "At the end it prints one line: songs, hand-overs and how many were\n"
    "beat-aligned, the length of the mix and the file; on a terminal it shows a\n"
    "progress bar while it renders. Exit code: 0 done, 1 a song was left out, 2 a\n"
    "wrong command line, 3 nothing could be rendered or an output cannot be\n"
    "written, 4 the set did not end by itself and was stopped.\n";

// A bar on one terminal line, redrawn in place.
void ShowProgress(std::int64_t rendered, std::int64_t total) {
    constexpr int kWidth = 40;
    const double done =
        total > 0 ? std::clamp(static_cast<double>(rendered) / static_cast<double>(total), 0.0, 1.0)
                  : 0.0;
    const int filled = static_cast<int>(done * kWidth);
    std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(filled, '#').c_str(),
                 std::string(kWidth - filled, ' ').c_str(), static_cast<int>(done * 100));
    std::fflush(stderr);
}

// "m:ss" of the WAV file's length; "?" when it cannot be read back.
std::string FileLength(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return "?";
    sf_close(file);
    if (info.samplerate <= 0) return "?";
    const long long seconds = static_cast<long long>(info.frames / info.samplerate);
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
    return text;
}

// Where one hand-over's stretch comes from in the whole render and lies in the
// preview, in frames.
struct Stretch {
    std::int64_t from = 0;
    std::int64_t frames = 0;
    std::int64_t at = 0;
};

constexpr double kPreviewGapSeconds = 0.5;

// The stretch around each hand-over that started, in the order of the set.
std::vector<Stretch> PreviewStretches(const std::vector<HandOver>& handOvers, double seconds,
                                      int rate, std::int64_t total) {
    const auto around = static_cast<std::int64_t>(seconds * rate);
    const auto gap = static_cast<std::int64_t>(kPreviewGapSeconds * rate);
    std::vector<Stretch> stretches;
    std::int64_t at = 0;
    for (const HandOver& h : handOvers) {
        if (h.outputFrame < 0) continue;
        const std::int64_t gone = h.fromGoneFrame >= 0 ? h.fromGoneFrame : h.outputFrame;
        const std::int64_t from = std::clamp<std::int64_t>(h.outputFrame - around, 0, total);
        const std::int64_t to = std::clamp<std::int64_t>(gone + around, from, total);
        if (!stretches.empty()) at += gap;
        stretches.push_back({from, to - from, at});
        at += to - from;
    }
    return stretches;
}

// Copies the stretches of the whole render into the preview file, with
// silence between them. Returns an empty text or what went wrong.
std::string WritePreview(const std::string& wholePath, const std::string& outPath,
                         const std::vector<Stretch>& stretches) {
    SF_INFO info{};
    SNDFILE* whole = sf_open(wholePath.c_str(), SFM_READ, &info);
    if (whole == nullptr)
        return std::string("the render cannot be read back: ") + sf_strerror(nullptr);
    SF_INFO outInfo{};
    outInfo.samplerate = info.samplerate;
    outInfo.channels = info.channels;
    outInfo.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* out = sf_open(outPath.c_str(), SFM_WRITE, &outInfo);
    if (out == nullptr) {
        sf_close(whole);
        return std::string("cannot be written: ") + sf_strerror(nullptr);
    }
    std::vector<short> buffer(static_cast<std::size_t>(info.channels) * 65536);
    std::int64_t written = 0;
    bool ok = true;
    for (const Stretch& stretch : stretches) {
        std::fill(buffer.begin(), buffer.end(), 0);
        while (ok && written < stretch.at) {
            const sf_count_t count = std::min<sf_count_t>(65536, stretch.at - written);
            ok = sf_writef_short(out, buffer.data(), count) == count;
            written += count;
        }
        ok = ok && sf_seek(whole, stretch.from, SEEK_SET) == stretch.from;
        for (std::int64_t left = stretch.frames; ok && left > 0;) {
            const sf_count_t count = std::min<sf_count_t>(65536, left);
            ok = sf_readf_short(whole, buffer.data(), count) == count &&
                 sf_writef_short(out, buffer.data(), count) == count;
            left -= count;
            written += count;
        }
    }
    sf_close(whole);
    ok = sf_close(out) == 0 && ok;
    return ok ? std::string() : "cannot be written (is the disk full?)";
}

}  // namespace

int main(int argc, char** argv) {
    std::string logPath;
    bool splitPitching = false;
    bool useCache = true;
    double previewSeconds = -1;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kHelp, stdout);
            return std::fflush(stdout) == 0 ? 0 : 3;
        } else if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("pulsadeck-render %s\n", PD_VERSION);
            return std::fflush(stdout) == 0 ? 0 : 3;
        } else if (std::strcmp(argv[i], "--log") == 0) {
            if (++i >= argc) return Usage();
            logPath = argv[i];
        } else if (std::strcmp(argv[i], "--preview") == 0) {
            if (++i >= argc) return Usage();
            char* end = nullptr;
            previewSeconds = std::strtod(argv[i], &end);
            if (end == argv[i] || *end != '\0' || !(previewSeconds > 0 && previewSeconds <= 3600)) {
                std::fprintf(stderr,
                             "pulsadeck-render: --preview takes seconds, above 0 and "
                             "up to 3600: %s\n",
                             argv[i]);
                return 2;
            }
        } else if (std::strcmp(argv[i], "--split-pitching") == 0) {
            splitPitching = true;
        } else if (std::strcmp(argv[i], "--no-cache") == 0) {
            useCache = false;
        } else {
            positional.emplace_back(argv[i]);
        }
    }
    if (positional.size() < 2) return Usage();
    const std::string outPath = positional.front();
    const std::vector<std::string> songs(positional.begin() + 1, positional.end());

    if (std::string problem = tools::OutputPathProblem(outPath); !problem.empty()) {
        Report(outPath, problem);
        return 3;
    }
    std::FILE* log = nullptr;
    if (!logPath.empty()) {
        std::string problem = tools::OutputPathProblem(logPath);
        if (problem.empty()) {
            log = std::fopen(logPath.c_str(), "w");
            if (log == nullptr) problem = "cannot be written: " + tools::ReasonOf(errno);
        }
        if (!problem.empty()) {
            Report(logPath, problem);
            return 3;
        }
    }

    // The player's own start-up, over a display that shows nothing: warnings
    // go to the standard error.
    mainThreadId = GetCurrentThreadId();
    auto backend = std::make_unique<display::HeadlessBackend>();
    bool outputRefused = false;
    backend->SetAnswerer([&outputRefused](const MessageBoxRequest& request) {
        std::fprintf(stderr, "pulsadeck-render: %s%s", request.text.c_str(),
                     !request.text.empty() && request.text.back() == '\n' ? "" : "\n");
        // The output device is the WAV file.
        if (request.text.rfind("AudioPlayer::StartAudio failed because waveOutOpen", 0) == 0) {
            outputRefused = true;
        }
        return IDOK;
    });
    display::SetBackend(std::move(backend));
    programInstance = GetModuleHandle(nullptr);
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    SetProgramPath(error ? std::string("./pulsadeck-render") : self.string());
    // Nothing plays live beside the analysis: it runs at full speed.
    AnalysisGrid::SetThrottled(false);
    AVIFileInit();
    const bool decoderLoaded = MP3FileReader::LoadDecoderLibrary();
    MainWindow* window = &OpenMainWindow(SW_HIDE);
    if (splitPitching) window->options.splitPitching = 1;
    // The player's analysis cache; its first failure is told as a warning.
    AnalysisCache cache(useCache ? AnalysisCache::DefaultPath() : std::string());
    if (useCache) window->titlesList->SetAnalysisCache(&cache);

    int failedSongs = 0;
    const std::vector<std::string> openable =
        OpenableSongs(songs, window->options, decoderLoaded, failedSongs);
    MixRenderer renderer(*window);
    const bool onTerminal = isatty(STDERR_FILENO) == 1;
    if (onTerminal) renderer.onProgress = ShowProgress;
    // A preview is cut from the whole render, made beside the output.
    const bool preview = previewSeconds > 0;
    const std::string renderPath = preview ? outPath + ".whole.wav" : outPath;
    bool rendered = renderer.Render(openable, renderPath);
    window->titlesList->ShowCacheWarning();
    if (onTerminal) std::fputs("\n", stderr);
    std::vector<Stretch> stretches;
    if (preview && rendered) {
        SF_INFO info{};
        if (SNDFILE* whole = sf_open(renderPath.c_str(), SFM_READ, &info)) {
            sf_close(whole);
            stretches =
                PreviewStretches(renderer.handOvers, previewSeconds, info.samplerate, info.frames);
            if (std::string problem = WritePreview(renderPath, outPath, stretches);
                !problem.empty()) {
                Report(outPath, problem);
                rendered = false;
            }
            for (std::size_t n = 0; n < stretches.size(); ++n) {
                std::printf("transition %zu at %.1f s for %.1f s\n", n + 1,
                            static_cast<double>(stretches[n].at) / info.samplerate,
                            static_cast<double>(stretches[n].frames) / info.samplerate);
            }
        } else {
            Report(outPath, std::string("the render cannot be read back: ") + sf_strerror(nullptr));
            rendered = false;
        }
    }
    if (preview) std::filesystem::remove(renderPath, error);
    for (const std::string& message : renderer.messages) {
        std::fprintf(stderr, "pulsadeck-render: %s%s", message.c_str(),
                     !message.empty() && message.back() == '\n' ? "" : "\n");
    }
    if (outputRefused) {
        Report(outPath,
               "cannot be written: the WAV file could not be started there (is the disk "
               "full?)");
    }
    bool logWritten = true;
    if (log != nullptr) {
        std::size_t started = 0;
        for (const HandOver& handOver : renderer.handOvers) {
            std::string line = MixRenderer::LogLine(handOver);
            if (preview && handOver.outputFrame >= 0 && started < stretches.size()) {
                const Stretch& stretch = stretches[started++];
                line.pop_back();  // the closing brace
                line += ",\"previewStart\":" + std::to_string(stretch.at) +
                        ",\"previewFrames\":" + std::to_string(stretch.frames) + "}";
            }
            std::fprintf(log, "%s\n", line.c_str());
        }
        logWritten = std::ferror(log) == 0;
        logWritten = std::fclose(log) == 0 && logWritten;
        if (!logWritten) Report(logPath, "cannot be written: " + tools::ReasonOf(errno));
    }
    if (rendered) {
        int aligned = 0;
        for (const HandOver& handOver : renderer.handOvers) aligned += handOver.plan.aligned != 0;
        const int played = static_cast<int>(openable.size()) - renderer.failedSongs;
        std::printf("%d song%s, %zu hand-over%s (%d beat-aligned), %s, %s\n", played,
                    played == 1 ? "" : "s", renderer.handOvers.size(),
                    renderer.handOvers.size() == 1 ? "" : "s", aligned, FileLength(outPath).c_str(),
                    outPath.c_str());
        std::fflush(stdout);
    }
    ReleaseProgramResources();
    if (!rendered || !logWritten) return 3;
    if (renderer.stoppedAtLimit) return 4;
    return failedSongs + renderer.failedSongs > 0 ? 1 : 0;
}
