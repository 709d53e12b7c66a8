// The frame-table scan of the decoder library (open, count frames, walk them in
// scan mode) against a full plain libmpg123 decode of the same 5-minute 320 kbps
// song, in the same run. The scan must cost at most a tenth of the decode.

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "EncodedSongs.h"
#include "RunTimesReporter.h"
#include "sources/Mp3Decoder.h"
#include "support/AudioFixtures.h"
#include "support/PlainDecode.h"
#include "support/TempDir.h"

namespace {

std::string song;
// Set once by main from the loaded library before the benchmarks are registered; Scan calls it for
// a new decoder in each iteration.
Mp3InitializeFunction initialize = nullptr;

void PlainDecode(benchmark::State& state) {
    std::int64_t total = 0;
    for (auto _ : state) {
        // Reset in each iteration, so the counter reports the bytes of one decode and not the sum
        // over however many iterations the library chooses.
        total = 0;
        PlainDecodeUntrimmed(song, [&total](const unsigned char*, std::size_t bytes) {
            total += static_cast<std::int64_t>(bytes);
        });
        benchmark::DoNotOptimize(total);
    }
    state.counters["bytes"] = static_cast<double>(total);
}

// What the MP3 reader does to build its frame table.
void Scan(benchmark::State& state) {
    std::vector<std::uint8_t> buffer(1536000);
    std::int64_t total = 0;
    for (auto _ : state) {
        int reader = 0;
        std::unique_ptr<Mp3Decoder> decoder(initialize(&reader));
        decoder->Open(song.c_str());
        decoder->SeekFrame(0);
        // Mode 0 has to be set before the walk, since it is what makes the Decode calls below
        // scan; mode 1 and the seek to frame 0 after the loop are timed as well.
        decoder->SetMode(0);
        const std::int32_t frames = decoder->GetFrameCount();
        total = 0;
        for (std::int32_t done = 0; done < frames;) {
            std::int32_t consumed = 0;
            std::int32_t written = 0;
            decoder->Decode(buffer.data(), static_cast<std::int32_t>(buffer.size()), &consumed,
                            &written);
            // The walk advances by the frames consumed, so a call that consumes none would
            // otherwise loop forever when the frame count is higher than what can be read.
            if (consumed == 0) break;
            done += consumed;
            total += written;
        }
        decoder->SetMode(1);
        decoder->SeekFrame(0);
        benchmark::DoNotOptimize(total);
    }
    state.counters["bytes"] = static_cast<double>(total);
}

}  // namespace

int main(int argc, char** argv) {
    // The link names the running binary itself, so the library is found beside it whatever the
    // working directory or argv[0].
    const auto folder = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    // RTLD_NOW makes unresolved symbols fail here and not in the middle of a measurement. The
    // library stays loaded until the process ends, because initialize points into it.
    void* library = dlopen((folder / "mp3.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library != nullptr) {
        initialize = reinterpret_cast<Mp3InitializeFunction>(dlsym(library, kMp3InitializeExport));
    }
    if (initialize == nullptr) {
        std::fprintf(stderr, "mp3.so not found beside %s\n", argv[0]);
        return 1;
    }
    TempDir dir;
    song = EncodeMp3(dir, "song.mp3", fixtures::DrumPattern(126.0, 300.0, 1, 44100, 2), 320);

    benchmark::RegisterBenchmark("PlainDecode", PlainDecode)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Scan", Scan)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    RunTimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Either run can be filtered out, and the ratio needs both. A scan of 20 ms against a decode
    // of 400 ms prints 5.00 %.
    if (reporter.real.count("PlainDecode") && reporter.real.count("Scan")) {
        const double ratio = reporter.real["Scan"] / reporter.real["PlainDecode"];
        std::printf("scan / plain decode = %.2f %% (target at most 10 %%)\n", 100.0 * ratio);
    }
    return 0;
}
