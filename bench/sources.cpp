// The audio sources against plain decoding of the same song in the same run:
// a 5-minute 320 kbps MP3 made with lame at start, decoded straight through with
// libmpg123 as the reference.
//
//   frame table   MP3FileReader::BuildFrameTable / full decode   (target <= 0.10)
//   sequential    MP3FileReader 44100/2/16 in 1000-frame reads / full decode  (<= 1.2)
//   analysis      SmartCachingFile over a 22050/1/16 reader, with its frame table,
//                 analysis windows forwards through the song and back from its end
//                 / full decode  (<= 1.5)
//   read-ahead    ThreadedFileReader serving 100 ms requests back to back / full
//                 decode; and paced at 20 times real time, the consumer's wait per
//                 request

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "EncodedSongs.h"
#include "RunTimesReporter.h"
#include "sources/MP3FileReader.h"
#include "sources/SmartCachingFile.h"
#include "sources/ThreadedFileReader.h"
#include "support/AudioFixtures.h"
#include "support/PlainDecode.h"
#include "support/TempDir.h"

namespace {

// Written by main before the benchmarks run; all of them read this one file, so their times can be
// divided by each other.
std::string songPath;

void BM_PlainDecode(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(PlainDecode(songPath, 1536000));
    }
}

void BM_FrameTable(benchmark::State& state) {
    for (auto _ : state) {
        // The reader is created inside the timed loop, so the cost of opening the song counts
        // towards the frame table's time.
        MP3FileReader reader(songPath, 44100, 2, 2);
        reader.BuildFrameTable(nullptr);
        benchmark::DoNotOptimize(reader.SrcLength());
    }
}

void BM_Sequential(benchmark::State& state) {
    // Reader and frame table are made once, outside the timed loop, so only the reads are
    // measured. Each further iteration asks for position 0 again and so includes the reader's way
    // back to the start.
    MP3FileReader reader(songPath, 44100, 2, 2);
    reader.BuildFrameTable(nullptr);
    // Two 16-bit samples per frame, with room for one frame more than the 1000 requested below.
    std::vector<std::int16_t> out(2 * 1001);
    for (auto _ : state) {
        for (int position = 0; position < reader.OutLength();) {
            // GetData takes the wanted number of frames in count and leaves the delivered number
            // there, so it is set anew for each read. Position moves by what was delivered, and 0
            // ends the loop before the full length if the song runs out early.
            int count = 1000;
            reader.GetData(position, out.data(), &count);
            if (count == 0) break;
            position += count;
        }
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_Analysis(benchmark::State& state) {
    for (auto _ : state) {
        auto reader = std::make_unique<MP3FileReader>(songPath, 22050, 1, 2);
        // The table is built within the timed part, unlike in BM_Sequential, so the analysis
        // target covers opening, table and windows together.
        reader->BuildFrameTable(nullptr);
        SmartCachingFile cache(std::move(reader), 22050, 0);
        std::vector<double> window(1024);
        double sum = 0;
        // Windows of 1024 samples start every 512, so neighbours overlap by half and most samples
        // are requested twice. Five minutes at 22050 Hz is 6,615,000 samples, or about 12,920
        // windows; the last ones reach past the end of the song.
        for (int first = 0; first < cache.Length(); first += 512) {
            int count = 1024;
            cache.GetData(first, window.data(), &count);
            sum += window[0];
        }
        // The end of the song is looked at backwards, 30 seconds of it.
        for (int first = cache.Length() - 1024; first > cache.Length() - 30 * 22050; first -= 512) {
            // The starts run from 1024 samples before the end down to just above 661,500 before
            // it, in steps of 512, which makes 1290 windows. Each lies half before the one read
            // previously, an order a purely forward reader would have to seek for.
            int count = 1024;
            cache.GetData(first, window.data(), &count);
            sum += window[0];
        }
        benchmark::DoNotOptimize(sum);
    }
}

void BM_ReadAheadBackToBack(benchmark::State& state) {
    for (auto _ : state) {
        // Opening the song and building its table are kept out of the time; creating the
        // read-ahead, serving the song and tearing the read-ahead down at the end of the iteration
        // are in it.
        state.PauseTiming();
        auto reader = std::make_unique<MP3FileReader>(songPath, 44100, 2, 2);
        reader->BuildFrameTable(nullptr);
        state.ResumeTiming();
        ThreadedFileReader threaded(std::move(reader), 39690, 39690);
        std::vector<std::int16_t> out(2 * 4410);
        for (int position = 0; position < threaded.Length();) {
            int count = 4410;
            // A non-zero result and an empty delivery both stop the loop, since position would no
            // longer advance.
            if (threaded.GetData(position, out.data(), &count) != 0 || count == 0) break;
            position += count;
        }
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_ReadAheadPaced(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    // Gathered across iterations and reported as counters. The benchmark's own time is mostly the
    // sleeps below, so the waits are the figures to read.
    double worst = 0, total = 0;
    long requests = 0;
    for (auto _ : state) {
        auto reader = std::make_unique<MP3FileReader>(songPath, 44100, 2, 2);
        reader->BuildFrameTable(nullptr);
        ThreadedFileReader threaded(std::move(reader), 39690, 39690);
        std::vector<std::int16_t> out(2 * 4410);
        // 600 requests of 100 ms, one every 5 ms, after a first one that starts
        // the buffer (a deck is created ahead of its start).
        int count = 0;
        threaded.GetData(0, nullptr, &count);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // 600 requests of 4410 frames cover 60 seconds of song. With 5 ms of sleep after each,
        // they take at least 3 seconds, hence at most 20 times real time; the waits themselves
        // slow the pace further.
        for (int i = 0, position = 0; i < 600; ++i, position += 4410) {
            auto start = Clock::now();
            count = 4410;
            threaded.GetData(position, out.data(), &count);
            // Only the GetData call lies between the two clock readings, so the sleep that paces
            // the requests does not count as waiting.
            double wait = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            worst = std::max(worst, wait);
            total += wait;
            ++requests;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // The lower bound of 1 keeps the division defined when no request was made.
    state.counters["wait_mean_ms"] = total / std::max(requests, 1L);
    state.counters["wait_max_ms"] = worst;
}

}  // namespace

int main(int argc, char** argv) {
    // Checked first, since the song for every benchmark is encoded with lame.
    if (!LameInstalled()) return 1;
    TempDir dir;
    songPath = EncodeMp3(dir, "song.mp3", fixtures::DrumPattern(126.0, 300.0, 42), 320);

    benchmark::Initialize(&argc, argv);
    const int iterations = 3;
    // Wall-clock time is used throughout because the read-ahead does work on another thread, which
    // the library's default CPU time of the calling thread would miss.
    benchmark::RegisterBenchmark("PlainDecode", BM_PlainDecode)
        ->Iterations(iterations)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("FrameTable", BM_FrameTable)
        ->Iterations(iterations)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Sequential", BM_Sequential)
        ->Iterations(iterations)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Analysis", BM_Analysis)
        ->Iterations(iterations)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ReadAheadBackToBack", BM_ReadAheadBackToBack)
        ->Iterations(iterations)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    // One iteration already yields 600 waits and lasts over 3 seconds, so repeating it would
    // mostly add sleeping.
    benchmark::RegisterBenchmark("ReadAheadPaced", BM_ReadAheadPaced)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    RunTimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    double plain = reporter.real["PlainDecode"];
    // Without a time for the reference, for instance when a filter left it out, there is nothing
    // to divide by, so the summary is skipped and the run still counts as successful.
    if (plain <= 0) return 0;
    // Prints one benchmark's time as a multiple of the reference, and nothing if it did not run. A
    // target of 0 means no verdict. With 400 ms for plain decoding and 30 ms for the frame table,
    // the ratio is 0.075, which is within 0.10 and prints ok.
    auto ratio = [&](const char* name, const char* what, double target) {
        if (!reporter.real.count(name)) return;
        double r = reporter.real[name] / plain;
        if (target > 0) {
            std::printf("%-22s %6.3f x plain decoding  (target <= %.2f) %s  -- %s\n", name, r,
                        target, r <= target ? "ok" : "MISSED", what);
        } else {
            std::printf("%-22s %6.3f x plain decoding  -- %s\n", name, r, what);
        }
    };
    // The reporter's times are in seconds, whatever unit the benchmarks were registered with,
    // hence the factor of 1000.
    std::printf("\nplain libmpg123 decode of the song: %.1f ms\n", plain * 1000);
    ratio("FrameTable", "building the frame table", 0.10);
    ratio("Sequential", "sequential 1000-frame reads at 44100/2/16", 1.2);
    ratio("Analysis", "analysis windows through SmartCachingFile at 22050/1/16", 1.5);
    ratio("ReadAheadBackToBack", "read-ahead serving 100 ms requests back to back", 0);
    // The longest wait is passed twice: a request stands for 100 ms, so its milliseconds are also
    // its percentage, and 2.5 ms is 2.5 %.
    std::printf(
        "read-ahead paced at 20x real time: wait per 100 ms request mean %.3f ms, max %.3f ms"
        " (%.1f %% of the request's 100 ms)\n",
        reporter.Counter("ReadAheadPaced", "wait_mean_ms"),
        reporter.Counter("ReadAheadPaced", "wait_max_ms"),
        reporter.Counter("ReadAheadPaced", "wait_max_ms"));
    return 0;
}
