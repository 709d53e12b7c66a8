// What the bars, phrases and music start cost, measured in the same run on a
// 4-minute 192 kbps MP3 (a drum pattern with bass and noise at 124 beats per
// minute, made with lame at start):
//
//   PlainDecode  libmpg123 alone, straight through: the reference
//   AnalyseSong  the whole analysis, bars included, as the worker runs it
//   BarsAlone    the bar tracker over the song's tracked beats, the song
//                already decoded and kept at the analysis format
//
// After the table: the bar tracker's CPU time over the plain decode's and its
// share of the whole analysis.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "EncodedSongs.h"
#include "RunTimesReporter.h"
#include "analysis/AnalysisGrid.h"
#include "analysis/AnalysisWorker.h"
#include "analysis/BarTracker.h"
#include "sources/OpenSongReader.h"
#include "sources/SmartCachingFile.h"
#include "support/AnalysisHarness.h"
#include "support/AudioFixtures.h"
#include "support/PlainDecode.h"
#include "support/TempDir.h"

namespace {

std::string songPath;

void BM_PlainDecode(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(::PlainDecode(songPath, 1 << 16));
}

void BM_AnalyseSong(benchmark::State& state) {
    for (auto _ : state) {
        AnalysisEntry entry;
        entry.filename = songPath;
        AnalysisEntryHost host(entry);
        AnalyseSong(entry, host);
        benchmark::DoNotOptimize(entry.downbeats.data());
    }
}

void BM_BarsAlone(benchmark::State& state) {
    AnalysisEntry entry;
    entry.filename = songPath;
    AnalysisEntryHost host(entry);
    AnalyseSong(entry, host);
    std::vector<int> beats;
    for (int ms : entry.beats)
        beats.push_back(static_cast<int>(ms / kMillisecondsPerAnalysisFrame));
    SmartCachingFile source(OpenSongReader(songPath, kAnalysisFormat), kAnalysisRate,
                            SmartCachingFile::kWholeSong);
    for (int at = 0; at < source.Length(); at += kAnalysisRate) {
        source.Fill(at, std::min(kAnalysisRate, source.Length() - at));
    }
    for (auto _ : state) {
        BarTracker bars(&source, nullptr);
        benchmark::DoNotOptimize(bars.Run(beats));
    }
    state.counters["downbeats"] = static_cast<double>(entry.downbeats.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (!LameInstalled()) return 1;
    TempDir dir;
    songPath = EncodeMp3(dir, "steady.mp3", fixtures::DrumPattern(124.0, 240.0, 42), 192);
    AnalysisGrid::SetThrottled(false);

    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("PlainDecode", BM_PlainDecode)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("AnalyseSong", BM_AnalyseSong)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BarsAlone", BM_BarsAlone)->Unit(benchmark::kMillisecond);
    RunTimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double decode = reporter.cpu["PlainDecode"];
    const double analysis = reporter.cpu["AnalyseSong"];
    const double bars = reporter.cpu["BarsAlone"];
    if (decode > 0 && analysis > 0 && bars > 0) {
        std::printf("bar tracker over a plain decode: %.3f x; its share of the analysis: %.1f %%\n",
                    bars / decode, 100.0 * bars / analysis);
    }
    return 0;
}
