// What the analysis cache costs and saves, each figure against a reference
// measured in the same run.
//
//   hit / analysis   a song's results taken from the cache (its fingerprint
//                    known from an earlier read of the same file, or read from
//                    the whole of a copy new to the cache; the record looked
//                    up, checked and written into the entry) against the
//                    analysis of the same song, as the worker runs both (best
//                    of 3, CPU time of this thread, throttle off). On a 4-minute 192 kbps MP3 and
//                    a 4-minute 44.1 kHz stereo WAV made at start, and on every
//                    song file given as an argument (real music).
//   500-song start   a .m3v of 500 different 4-minute songs, all in the cache:
//                    from reading the playlist into a titles list until every
//                    row's song gives its BPM text, against reading it and
//                    making its rows alone (the same playlist, without a
//                    cache, the analysis held off); once with files the cache
//                    has never seen, then (best of 3) with files it knows.
//
//   bench_AnalysisCache [SONG...]

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "analysis/AnalysisCache.h"
#include "analysis/AnalysisGrid.h"
#include "analysis/AnalysisWorker.h"
#include "platform/avifile/AviFile.h"
#include "platform/modules/Modules.h"
#include "playlist/PlaylistFiles.h"
#include "playlist/SongEntry.h"
#include "playlist/TitlesList.h"
#include "resources/Resources.h"
#include "shell/Options.h"
#include "shell/globals.h"
#include "sources/MP3FileReader.h"
#include "support/AudioFixtures.h"
#include "support/HeadlessDriver.h"
#include "support/ListWindow.h"
#include "support/TempDir.h"

namespace {

double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double Seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

class BenchHost : public AnalysisHost {
  public:
    BenchHost(SongEntry& entry, AnalysisCache* cache) : entry(entry), cache(cache) {}
    bool ShouldStop() override { return false; }
    const std::atomic<int>* KeepRunning() override { return &keepRunning; }
    bool TempolinkAllowed() override { return true; }
    void SetStatus(int status, int, bool) override { entry.tempolinkStatus = status; }
    void PostStatus() override {}
    AnalysisCache* Cache() override { return cache; }

  private:
    SongEntry& entry;
    AnalysisCache* cache;
    std::atomic<int> keepRunning{1};
};

// The best CPU time of three analyses of the song, with the cache or without.
double BestAnalysis(const std::string& path, const Options& options, AnalysisCache* cache,
                    int& result) {
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        SongEntry entry(nullptr, path, options);
        BenchHost host(entry, cache);
        const double start = ThreadCpuSeconds();
        result = AnalyseSong(entry, host);
        best = std::min(best, ThreadCpuSeconds() - start);
    }
    return best;
}

// The best CPU time of three hits on copies the cache has never seen, each
// read whole for its fingerprint (the copy made outside the time).
double BestFirstHit(const std::string& path, const std::string& folder, const Options& options,
                    AnalysisCache& cache, int& result) {
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        const std::string copy = folder + "/first-" + std::to_string(run) + "-" +
                                 std::filesystem::path(path).filename().string();
        std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
        SongEntry entry(nullptr, copy, options);
        BenchHost host(entry, &cache);
        const double start = ThreadCpuSeconds();
        result = AnalyseSong(entry, host);
        best = std::min(best, ThreadCpuSeconds() - start);
        std::filesystem::remove(copy);
    }
    return best;
}

void CompareHitWithAnalysis(const std::string& name, const std::string& path,
                            const std::string& folder, const Options& options,
                            AnalysisCache& cache) {
    int analysed = 0, hit = 0, firstHit = 0;
    const double analysis = BestAnalysis(path, options, nullptr, analysed);
    // One analysis with the cache fills it.
    BestAnalysis(path, options, &cache, analysed);
    const double known = BestAnalysis(path, options, &cache, hit);
    const double first = BestFirstHit(path, folder, options, cache, firstHit);
    const double megabytes = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
    std::printf(
        "%-40s %6.1f MB  analysis %7.2f ms  known file %6.3f ms = %6.3f %%  new copy %6.3f ms = "
        "%6.3f %%%s\n",
        name.c_str(), megabytes, analysis * 1e3, known * 1e3, 100.0 * known / analysis, first * 1e3,
        100.0 * first / analysis, hit == 2 && firstHit == 2 ? "" : "  (NOT FROM THE CACHE)");
}

// Reads the .m3v into a fresh list, and returns the seconds until every row is
// listed and until every row shows its BPM.
std::pair<double, double> StartPlaylist(const std::string& playlist, const Options& options,
                                        AnalysisCache* cache) {
    testing_support::ListWindow window;
    TitlesList list(&window, 10, 10, 380, 260, options, nullptr);
    list.SetAnalysisCache(cache);
    if (cache == nullptr) list.HoldWorker(true);
    const auto start = std::chrono::steady_clock::now();
    ReadM3v(list, playlist);
    const double listed = Seconds(start);
    if (cache == nullptr) return {listed, listed};
    auto shown = [&] {
        for (int row = 0; row < list.Count(); ++row) {
            if (list.EntryAt(row)->BpmText() == "???" || list.EntryAt(row)->BpmText() == "...") {
                return false;
            }
        }
        return true;
    };
    while (list.AnalysisPending() || !shown()) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return {listed, Seconds(start)};
}

}  // namespace

int main(int argc, char** argv) {
    testing_support::HeadlessDriver driver;
    programInstance = platform::GetModuleHandle(nullptr);
    RegisterProgramResources(programInstance);
    AnalysisGrid::SetThrottled(false);
    platform::AVIFileInit();
    MP3FileReader::LoadDecoderLibrary();
    Options options;
    options.SetDefaults();
    TempDir dir;
    AnalysisCache cache(dir.File("cache/analysis.sqlite"));

    std::printf("A cache hit against an analysis of the same song:\n");
    const fixtures::Pcm drums = fixtures::DrumPattern(124.0, 240.0, 7);
    const std::string wav = fixtures::WriteWav(dir.File("drums.wav"), drums);
    CompareHitWithAnalysis("4-minute WAV, 44.1 kHz stereo", wav, dir.Path().string(), options,
                           cache);
    std::string mp3;
    if (fixtures::LameAvailable()) {
        fixtures::Mp3Options encoding;
        encoding.kbps = 192;
        mp3 = fixtures::WriteMp3(dir.File("drums.mp3"), drums, encoding);
        CompareHitWithAnalysis("4-minute MP3, 192 kbps", mp3, dir.Path().string(), options, cache);
    }
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        if (name.size() > 40) name = "..." + name.substr(name.size() - 37);
        CompareHitWithAnalysis(name, argv[i], dir.Path().string(), options, cache);
    }

    // 500 different songs: copies of the 4-minute song, each with its own few
    // bytes after its last frame, kept in the cache under their own
    // fingerprints as an analysis would keep them.
    const std::string song = mp3.empty() ? wav : mp3;
    constexpr int kSongs = 500;
    std::filesystem::create_directory(dir.File("crate"));
    SongEntry analysed(nullptr, song, options);
    BenchHost host(analysed, nullptr);
    AnalyseSong(analysed, host);
    std::string playlist;
    for (int i = 0; i < kSongs; ++i) {
        const std::string copy =
            dir.File("crate/song" + std::to_string(i) + (mp3.empty() ? ".wav" : ".mp3"));
        std::filesystem::copy_file(song, copy);
        if (!mp3.empty()) {
            std::ofstream(copy, std::ios::binary | std::ios::app) << "pd" << i;
        }
        playlist += "filename=" + copy +
                    "\nmixingLen=12000\nstartAt=5000\nstopAt=-5000\nuseTempolink=1\nuseFadeDetect="
                    "1\nendSong=yes\n\n";
        const auto fingerprint = AnalysisCache::Fingerprint(copy);
        if (fingerprint) {
            cache.Store(*fingerprint, AnalysesWanted(analysed), analysed.tempolinkStatus, analysed);
        }
    }
    const std::string m3v = dir.File("set.m3v");
    std::ofstream(m3v, std::ios::binary) << playlist;
    // Once before measuring, so that both runs find the songs in memory.
    StartPlaylist(m3v, options, nullptr);
    // The first start reads every song whole: the cache has not seen the files.
    const double firstShown = StartPlaylist(m3v, options, &cache).second;
    double bestListed = 1e9, bestShown = 1e9;
    for (int run = 0; run < 3; ++run) {
        bestListed = std::min(bestListed, StartPlaylist(m3v, options, nullptr).first);
        bestShown = std::min(bestShown, StartPlaylist(m3v, options, &cache).second);
    }
    std::printf(
        "\nA .m3v of %d different 4-minute songs, all in the cache (best of 3, wall clock):\n"
        "  rows listed, no analysis                      %8.1f ms\n"
        "  every row shows its BPM                       %8.1f ms   %6.2f x the rows alone\n"
        "  the same, the files new to the cache (once)   %8.1f ms   %6.2f x the rows alone\n",
        kSongs, bestListed * 1e3, bestShown * 1e3, bestShown / bestListed, firstShown * 1e3,
        firstShown / bestListed);
    if (auto warning = cache.TakeWarning()) std::printf("cache warning: %s\n", warning->c_str());
    platform::AVIFileExit();
    return 0;
}
