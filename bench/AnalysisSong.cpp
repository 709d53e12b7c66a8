// The whole analysis of one song against plain decoding of the same song in the
// same run: a 4-minute 192 kbps MP3 (a drum pattern with bass and noise at 124
// beats per minute, made with lame at start).
//
//   PlainDecode   libmpg123 alone, straight through at the file's own format:
//                 the reference
//   AnalyseSong   opening at 22050 Hz mono with the frame table, fade detection
//                 at both ends, the tempo searches and beat tracking, as the
//                 worker runs it. Its real time includes the pauses the tempo
//                 analysis takes during the first tenth of every wall-clock
//                 second; its CPU time does not.
//
// The ratios (real and CPU time) are printed after the table, and so is the peak
// heap of one analysis: the most memory allocated through operator new at any
// moment of AnalyseSong beyond what was in use when it began, against the size
// the whole song would take at the analysis format (22050 Hz mono 16-bit; the
// cache holds only a window of it). The decoder library's own buffers come from
// malloc and are not counted.

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <algorithm>
#include <atomic>
#include <cstdio>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "RunTimesReporter.h"
#include "analysis/AnalysisWorker.h"
#include "support/AnalysisHarness.h"
#include "support/AudioFixtures.h"
#include "support/PlainDecode.h"
#include "support/TempDir.h"

// The heap in use through operator new, and its high-water mark since the last
// reset; sizes are those the allocator really hands out.
std::atomic<long long> heapInUse{0};
std::atomic<long long> heapPeak{0};

void* CountedAllocation(std::size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) throw std::bad_alloc();
    const long long now = heapInUse.fetch_add(static_cast<long long>(malloc_usable_size(block))) +
                          static_cast<long long>(malloc_usable_size(block));
    long long peak = heapPeak.load();
    while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
    }
    return block;
}

void CountedRelease(void* block) noexcept {
    if (block == nullptr) return;
    heapInUse.fetch_sub(static_cast<long long>(malloc_usable_size(block)));
    std::free(block);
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

std::string songPath;
// Of the last analysis: its peak heap beyond the heap in use when it began, and
// the bytes of the whole song at the analysis format.
long long analysisPeakBytes = 0;
long long analysisCopyBytes = 0;

void BM_PlainDecode(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(PlainDecode(songPath, 1 << 16));
}

void BM_AnalyseSong(benchmark::State& state) {
    AnalysisEntry entry;
    for (auto _ : state) {
        entry = AnalysisEntry{};
        // A song without beats is reported with coverage 0.
        entry.coverage = 0;
        entry.filename = songPath;
        AnalysisEntryHost host(entry);
        const long long before = heapInUse.load();
        heapPeak = before;
        AnalyseSong(entry, host);
        analysisPeakBytes = heapPeak.load() - before;
        benchmark::DoNotOptimize(entry.beats.data());
    }
    analysisCopyBytes = static_cast<long long>(entry.songLength) * kAnalysisRate / 1000 *
                        kAnalysisChannels * kAnalysisBytesPerSample;
    state.counters["peakHeapMB"] = static_cast<double>(analysisPeakBytes) / 1e6;
    state.counters["status"] = entry.tempolinkStatus;
    state.counters["bpm"] = entry.bpm;
    state.counters["beats"] = static_cast<double>(entry.beats.size());
    state.counters["coverage"] = entry.coverage;
}

}  // namespace

int main(int argc, char** argv) {
    if (!fixtures::LameAvailable()) {
        std::fprintf(stderr, "lame is not installed\n");
        return 1;
    }
    TempDir dir;
    std::fprintf(stderr, "encoding a 4-minute 192 kbps MP3 ...\n");
    fixtures::Mp3Options options;
    options.kbps = 192;
    songPath =
        fixtures::WriteMp3(dir.File("song.mp3"), fixtures::DrumPattern(124.0, 240.0, 42), options);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RegisterBenchmark("PlainDecode", BM_PlainDecode)
        ->Iterations(3)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("AnalyseSong", BM_AnalyseSong)
        ->Iterations(3)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    RunTimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    if (reporter.real.count("PlainDecode") && reporter.real.count("AnalyseSong")) {
        std::printf("\nAnalyseSong / PlainDecode: %.2f x in real time, %.2f x in CPU time\n",
                    reporter.real["AnalyseSong"] / reporter.real["PlainDecode"],
                    reporter.cpu["AnalyseSong"] / reporter.cpu["PlainDecode"]);
    }
    if (analysisCopyBytes > 0) {
        std::printf(
            "AnalyseSong peak heap: %.1f MB, %.2f x the song at the analysis format (%.1f MB)\n",
            static_cast<double>(analysisPeakBytes) / 1e6,
            static_cast<double>(analysisPeakBytes) / static_cast<double>(analysisCopyBytes),
            static_cast<double>(analysisCopyBytes) / 1e6);
    }
    return 0;
}
