// pulsadeck-bars [--shift MS] FILE BEATS | --help | --version
//
// Finds the bars, phrases and music start of the song FILE over the beats
// listed in BEATS (one time in seconds per line, each moved by MS
// milliseconds, default 0), as the analysis does over the beats it tracked, and
// prints them as one JSON object: beatsPerBar, downbeats, phraseBars, phrases
// (milliseconds) and musicStart (milliseconds, -1 for none).
//
// Given a song's true beats, whatever the bars found get wrong is the bar
// finding's own, apart from the beat tracking's errors. Exit code 0 on
// success, 1 when the song or the beats cannot be read, 2 for a wrong command
// line. The MP3 decoder library is looked for beside the program.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/AnalysisWorker.h"
#include "analysis/BarTracker.h"
#include "platform/avifile/AviFile.h"
#include "shell/ErrorText.h"
#include "sources/MP3FileReader.h"
#include "sources/OpenSongReader.h"
#include "sources/SmartCachingFile.h"

namespace {

constexpr const char* kUsage =
    "usage: pulsadeck-bars [--shift MS] FILE BEATS\n"
    "       pulsadeck-bars --help | --version\n"
    "Prints the bars found in FILE over the beats of BEATS (seconds, one a line,\n"
    "each moved by MS milliseconds) as one JSON object.\n";

std::string List(const std::vector<int>& frames) {
    std::string out = "[";
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (i > 0) out += ",";
        out += std::to_string(static_cast<int>(frames[i] * kMillisecondsPerAnalysisFrame));
    }
    return out + "]";
}

}  // namespace

int main(int argc, char** argv) {
    double shiftMs = 0.0;
    std::vector<std::string> names;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (argument == "--version") {
            std::printf("pulsadeck-bars %s\n", PD_VERSION);
            return 0;
        }
        if (argument == "--shift" && i + 1 < argc) {
            char* end = nullptr;
            shiftMs = std::strtod(argv[++i], &end);
            if (end == argv[i] || *end != '\0') {
                std::fprintf(stderr, "pulsadeck-bars: --shift wants milliseconds, not '%s'\n",
                             argv[i]);
                return 2;
            }
        } else {
            names.emplace_back(argument);
        }
    }
    if (names.size() != 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }

    std::vector<int> beats;
    std::ifstream list(names[1]);
    if (!list) {
        std::fprintf(stderr, "pulsadeck-bars: cannot read %s\n", names[1].c_str());
        return 1;
    }
    for (double seconds = 0.0; list >> seconds;) {
        const double frame = (seconds * 1000.0 + shiftMs) / kMillisecondsPerAnalysisFrame;
        if (frame >= 0.0 && (beats.empty() || frame > beats.back())) {
            beats.push_back(static_cast<int>(frame));
        }
    }
    if (!list.eof()) {
        std::fprintf(stderr, "pulsadeck-bars: %s holds something other than times\n",
                     names[1].c_str());
        return 1;
    }

    platform::AVIFileInit();
    MP3FileReader::LoadDecoderLibrary();
    int exitCode = 0;
    try {
        SmartCachingFile source(OpenSongReader(names[0], kAnalysisFormat), kAnalysisRate,
                                SmartCachingFile::kWholeSong);
        while (!beats.empty() && beats.back() >= source.Length()) beats.pop_back();
        BarTracker bars(&source, nullptr);
        bars.Run(beats);
        std::printf(
            "{\"beatsPerBar\":%d,\"downbeats\":%s,\"phraseBars\":%d,\"phrases\":%s,"
            "\"musicStart\":%d}\n",
            bars.beatsPerBar, List(bars.downbeats).c_str(), bars.phraseBars,
            List(bars.phrases).c_str(),
            bars.musicStart < 0
                ? -1
                : static_cast<int>(bars.musicStart * kMillisecondsPerAnalysisFrame));
    } catch (const ErrorText& error) {
        std::fprintf(stderr, "pulsadeck-bars: %s: %s\n", names[0].c_str(), error.what());
        exitCode = 1;
    }
    platform::AVIFileExit();
    return exitCode;
}
