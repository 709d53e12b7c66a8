// The whole analysis of a song against plain decoding of the same song in the
// same run, on two 4-minute 192 kbps MP3s made with lame at start: a drum
// pattern with bass and noise at 124 beats per minute, which locks at once and
// keeps its beat ("steady"), and one whose beat stops twice for 25 seconds and
// comes back at another tempo, so the tracker loses it and searches again
// ("lost").
//
//   PlainDecode   libmpg123 alone, straight through at the file's own format:
//                 the reference
//   AnalyseSong   opening at 22050 Hz mono with the frame table, fade detection
//                 at both ends, the tempo searches and beat tracking, as the
//                 worker runs it. Its real time includes the pauses the tempo
//                 analysis takes during the first tenth of every wall-clock
//                 second; its CPU time does not.
//
// For each song the frames the analysis read from its reader are printed per
// frame of the song (1 when each frame is decoded once).
//
// MP3 files given after the benchmark's own options are measured too, one by
// one (best CPU time of 3 of each, on this thread, throttle off): the analysis
// as the player and pulsadeck-analyse run it (the loudness measured too) over a
// plain decode, the same without the loudness, and frames read per frame, with
// their medians and worst.
//
// The ratios (real and CPU time) are printed after the table, and so is the peak
// heap of one analysis: the most memory allocated through operator new at any
// moment of AnalyseSong beyond what was in use when it began, against the size
// the whole song would take at the analysis format (22050 Hz mono 16-bit). The
// decoder library's own buffers and the cache's copy of the song (which holds
// what was read, at most that size) come from malloc and are not counted.

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <time.h>
#include <algorithm>
#include <atomic>
#include <cstdio>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "EncodedSongs.h"
#include "RunTimesReporter.h"
#include "analysis/AnalysisGrid.h"
#include "analysis/AnalysisWorker.h"
#include "support/AnalysisHarness.h"
#include "support/AudioFixtures.h"
#include "support/PlainDecode.h"
#include "support/TempDir.h"

// The heap in use through operator new, and its high-water mark since the last
// reset; sizes are those the allocator really hands out.
std::atomic<long long> heapInUse{0};
std::atomic<long long> heapPeak{0};

// Counts a block just allocated (throwing when there is none).
void* Counted(void* block) {
    if (block == nullptr) throw std::bad_alloc();
    const long long now = heapInUse.fetch_add(static_cast<long long>(malloc_usable_size(block))) +
                          static_cast<long long>(malloc_usable_size(block));
    long long peak = heapPeak.load();
    while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
    }
    return block;
}

void* CountedAllocation(std::size_t size) {
    return Counted(std::malloc(size == 0 ? 1 : size));
}

// The aligned allocations (the spectra's arrays): aligned_alloc wants a
// multiple of the alignment.
void* CountedAlignedAllocation(std::size_t size, std::align_val_t alignment) {
    const auto align = static_cast<std::size_t>(alignment);
    return Counted(
        std::aligned_alloc(align, (std::max<std::size_t>(size, 1) + align - 1) / align * align));
}

void CountedRelease(void* block) noexcept {
    if (block == nullptr) return;
    heapInUse.fetch_sub(static_cast<long long>(malloc_usable_size(block)));
    std::free(block);
}

void* operator new(std::size_t size, std::align_val_t alignment) {
    return CountedAlignedAllocation(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return CountedAlignedAllocation(size, alignment);
}
void operator delete(void* block, std::align_val_t) noexcept {
    CountedRelease(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
    CountedRelease(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
    CountedRelease(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
    CountedRelease(block);
}

void* operator new(std::size_t size) {
    return CountedAllocation(size);
}
void* operator new[](std::size_t size) {
    return CountedAllocation(size);
}
void operator delete(void* block) noexcept {
    CountedRelease(block);
}
void operator delete[](void* block) noexcept {
    CountedRelease(block);
}
void operator delete(void* block, std::size_t) noexcept {
    CountedRelease(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    CountedRelease(block);
}

namespace {

// The songs, by benchmark argument.
std::vector<std::string> songPaths;
const char* const kSongNames[] = {"steady", "lost"};
// Of the last analysis of each song: frames read over the song's frames.
double framesReadPerFrame[2] = {0, 0};
// Of the last analysis: its peak heap beyond the heap in use when it began, and
// the bytes of the whole song at the analysis format.
long long analysisPeakBytes = 0;
long long analysisCopyBytes = 0;

void BM_PlainDecode(benchmark::State& state) {
    const std::string& path = songPaths[static_cast<std::size_t>(state.range(0))];
    for (auto _ : state) benchmark::DoNotOptimize(PlainDecode(path, 1 << 16));
}

// Analyses the song into the entry; the frames read per frame of the song.
template <typename Entry>
double Analyse(const std::string& path, Entry& entry) {
    entry = Entry{};
    // A song without beats is reported with coverage 0.
    entry.coverage = 0;
    entry.filename = path;
    AnalysisEntryHost host(entry);
    const long long read = SmartCachingFile::FramesReadByAll();
    AnalyseSong(entry, host);
    const double frames = static_cast<double>(entry.songLength) * kAnalysisRate / 1000.0;
    return static_cast<double>(SmartCachingFile::FramesReadByAll() - read) / frames;
}

void BM_AnalyseSong(benchmark::State& state) {
    const auto song = static_cast<std::size_t>(state.range(0));
    AnalysisEntry entry;
    for (auto _ : state) {
        const long long before = heapInUse.load();
        heapPeak = before;
        framesReadPerFrame[song] = Analyse(songPaths[song], entry);
        analysisPeakBytes = heapPeak.load() - before;
        benchmark::DoNotOptimize(entry.beats.data());
    }
    state.counters["readPerFrame"] = framesReadPerFrame[song];
    analysisCopyBytes = static_cast<long long>(entry.songLength) * kAnalysisRate / 1000 *
                        kAnalysisChannels * kAnalysisBytesPerSample;
    state.counters["peakHeapMB"] = static_cast<double>(analysisPeakBytes) / 1e6;
    state.counters["status"] = entry.tempolinkStatus;
    state.counters["bpm"] = entry.bpm;
    state.counters["beats"] = static_cast<double>(entry.beats.size());
    state.counters["coverage"] = entry.coverage;
}

double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The best CPU time of three runs of the work, on this thread.
template <typename Work>
double BestCpuSeconds(Work work) {
    double best = 1e300;
    for (int run = 0; run < 3; ++run) {
        const double start = ThreadCpuSeconds();
        work();
        best = std::min(best, ThreadCpuSeconds() - start);
    }
    return best;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The songs given on the command line, one by one.
void MeasureGivenSongs(const std::vector<std::string>& songs) {
    AnalysisGrid::SetThrottled(false);
    std::vector<double> cpuRatios, withoutRatios, readRatios;
    std::printf("\n%-8s %-8s %-8s %-6s  %s\n", "CPU", "NO-LOUD", "READ", "STATUS",
                "SONG (analysis over plain decode; without the loudness)");
    for (const std::string& song : songs) {
        double read = 0;
        LoudnessEntry entry;
        AnalysisEntry without;
        const double decode = BestCpuSeconds([&] { PlainDecode(song, 1 << 16); });
        const double analysis = BestCpuSeconds([&] { read = Analyse(song, entry); });
        const double noLoudness = BestCpuSeconds([&] { Analyse(song, without); });
        cpuRatios.push_back(analysis / decode);
        withoutRatios.push_back(noLoudness / decode);
        readRatios.push_back(read);
        std::printf("%-8.2f %-8.2f %-8.3f %-6d  %s\n", analysis / decode, noLoudness / decode, read,
                    entry.tempolinkStatus, song.c_str());
    }
    if (songs.empty()) return;
    auto worst = [](const std::vector<double>& values) {
        return *std::max_element(values.begin(), values.end());
    };
    std::printf(
        "%zu songs: analysis over plain decode median %.2f x, worst %.2f x (without the "
        "loudness %.2f x, %.2f x); frames read per frame median %.3f, worst %.3f\n",
        songs.size(), Median(cpuRatios), worst(cpuRatios), Median(withoutRatios),
        worst(withoutRatios), Median(readRatios), worst(readRatios));
}

}  // namespace

int main(int argc, char** argv) {
    if (!LameInstalled()) return 1;
    TempDir dir;
    songPaths.push_back(EncodeMp3(dir, "steady.mp3", fixtures::DrumPattern(124.0, 240.0, 42), 192));
    // 70 s at 128, 25 s of silence, 60 s at 100, 25 s of silence, 60 s at 118.
    fixtures::Pcm lost =
        fixtures::Concatenate(fixtures::DrumPattern(128.0, 70.0, 3), fixtures::Silence(25.0));
    lost = fixtures::Concatenate(lost, fixtures::DrumPattern(100.0, 60.0, 5));
    lost = fixtures::Concatenate(lost, fixtures::Silence(25.0));
    lost = fixtures::Concatenate(lost, fixtures::DrumPattern(118.0, 60.0, 9));
    songPaths.push_back(EncodeMp3(dir, "lost.mp3", lost, 192));

    benchmark::Initialize(&argc, argv);
    const std::vector<std::string> givenSongs(argv + 1, argv + argc);
    for (std::size_t song = 0; song < songPaths.size(); ++song) {
        benchmark::RegisterBenchmark("PlainDecode", BM_PlainDecode)
            ->Arg(static_cast<int>(song))
            ->Iterations(3)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("AnalyseSong", BM_AnalyseSong)
            ->Arg(static_cast<int>(song))
            ->Iterations(3)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
    RunTimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\n");
    for (std::size_t song = 0; song < songPaths.size(); ++song) {
        // The runs are named with their argument and options ("Name/1/iterations:3/...").
        auto named = [&](const std::string& function) {
            const std::string prefix = function + "/" + std::to_string(song) + "/";
            const auto found = reporter.realByRun.lower_bound(prefix);
            return found != reporter.realByRun.end() && found->first.rfind(prefix, 0) == 0
                       ? found->first
                       : std::string();
        };
        const std::string decode = named("PlainDecode");
        const std::string analyse = named("AnalyseSong");
        if (decode.empty() || analyse.empty()) continue;
        std::printf(
            "AnalyseSong / PlainDecode, %s song: %.2f x in real time, %.2f x in CPU time; "
            "frames read per frame of the song: %.3f\n",
            kSongNames[song], reporter.realByRun[analyse] / reporter.realByRun[decode],
            reporter.cpuByRun[analyse] / reporter.cpuByRun[decode], framesReadPerFrame[song]);
    }
    if (analysisCopyBytes > 0) {
        std::printf(
            "AnalyseSong peak heap: %.1f MB, %.2f x the song at the analysis format (%.1f MB; the "
            "copy the cache keeps of it comes from malloc and is not counted)\n",
            static_cast<double>(analysisPeakBytes) / 1e6,
            static_cast<double>(analysisPeakBytes) / static_cast<double>(analysisCopyBytes),
            static_cast<double>(analysisCopyBytes) / 1e6);
    }
    MeasureGivenSongs(givenSongs);
    return 0;
}
