// What the loudness measure adds to a song's analysis, measured in the same
// run on a 4-minute 192 kbps MP3 (a drum pattern with bass and noise, made with
// lame at start):
//
//   PlainDecode          libmpg123 alone, straight through: the reference
//   AnalyseSong          the whole analysis without the loudness
//   AnalyseWithLoudness  the same with the loudness measured as it reads
//   MeterAlone           the meter on the song's decoded frames, nothing else
//
// After the table: the loudness's share of the analysis's CPU time (with
// against without), and each analysis over the plain decode.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "EncodedSongs.h"
#include "RunTimesReporter.h"
#include "analysis/AnalysisGrid.h"
#include "analysis/AnalysisWorker.h"
#include "analysis/LoudnessMeter.h"
#include "support/AnalysisHarness.h"
#include "support/AudioFixtures.h"
#include "support/PlainDecode.h"
#include "support/TempDir.h"

namespace {

std::string songPath;

void BM_PlainDecode(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(::PlainDecode(songPath, 1 << 16));
}

template <typename Entry>
void Analyse(benchmark::State& state) {
    for (auto _ : state) {
        Entry entry;
        entry.filename = songPath;
        AnalysisEntryHost host(entry);
        AnalyseSong(entry, host);
        benchmark::DoNotOptimize(entry.beats.data());
    }
}

void MeterAlone(benchmark::State& state) {
    std::vector<unsigned char> song;
    PlainDecodeUntrimmed(songPath, [&](const unsigned char* data, std::size_t bytes) {
        song.insert(song.end(), data, data + bytes);
    });
    const int frames = static_cast<int>(song.size() / 4);
    for (auto _ : state) {
        LoudnessMeter meter(44100, 2);
        // In the pieces a reader loads.
        for (int at = 0; at < frames; at += 44100) {
            meter.Add(at, song.data() + static_cast<std::size_t>(at) * 4,
                      std::min(44100, frames - at), 2);
        }
        benchmark::DoNotOptimize(meter.Integrated());
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (!LameInstalled()) return 1;
    TempDir dir;
    songPath = EncodeMp3(dir, "steady.mp3", fixtures::DrumPattern(124.0, 240.0, 42), 192);
    AnalysisGrid::SetThrottled(false);

    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("PlainDecode", BM_PlainDecode)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("AnalyseSong", Analyse<AnalysisEntry>)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("AnalyseWithLoudness", Analyse<LoudnessEntry>)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("MeterAlone", MeterAlone)->Unit(benchmark::kMillisecond);
    RunTimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double decode = reporter.cpu["PlainDecode"];
    const double without = reporter.cpu["AnalyseSong"];
    const double with = reporter.cpu["AnalyseWithLoudness"];
    const double meter = reporter.cpu["MeterAlone"];
    if (decode > 0 && without > 0 && with > 0) {
        std::printf(
            "loudness share of the analysis's CPU time: %.1f %% (with %.3f s, without %.3f s; "
            "the meter alone %.3f s, %.1f %%)\n",
            100.0 * (with - without) / with, with, without, meter, 100.0 * meter / with);
        std::printf("analysis over a plain decode: %.2f x without, %.2f x with the loudness\n",
                    without / decode, with / decode);
    }
    return 0;
}
