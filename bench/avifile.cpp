// Reading a 5-minute song through the song-file service in the WAV reader's
// pieces of 1000 frames, against plain libsndfile reading the same file in the
// same pieces, in the same run: 16-bit stereo (copied) and 24-bit stereo
// (converted with rounding and clipping).

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cstdio>
#include <string>
#include <vector>

#include "RunTimesReporter.h"
#include "platform/avifile/AviFile.h"
#include "support/AudioFixtures.h"
#include "support/TempDir.h"

namespace {

// Frames asked for in one read by both benchmarks; as 16-bit stereo, a piece fills 2000 shorts, or
// 4000 bytes.
constexpr int kPiece = 1000;
// Filled by main before any benchmark runs and indexed by the benchmark's argument, so argument 1
// reads the 24-bit file.
std::string songs[2];  // 16-bit, 24-bit

void PlainLibsndfile(benchmark::State& state) {
    const std::string& path = songs[state.range(0)];
    std::vector<short> buffer(kPiece * 2);
    for (auto _ : state) {
        SF_INFO info{};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        sf_count_t total = 0;
        for (;;) {
            // The result counts frames, not shorts, and is 0 at the end of the file; the last
            // piece may be shorter than 1000.
            sf_count_t got = sf_readf_short(file, buffer.data(), kPiece);
            if (got <= 0) break;
            total += got;
        }
        sf_close(file);
        benchmark::DoNotOptimize(total);
    }
}

void SongFileService(benchmark::State& state) {
    using namespace platform;
    const std::string& path = songs[state.range(0)];
    std::vector<short> buffer(kPiece * 2);
    for (auto _ : state) {
        PAVIFILE file = nullptr;
        PAVISTREAM stream = nullptr;
        AVIFileOpen(&file, path.c_str(), OF_READ | OF_SHARE_DENY_WRITE, nullptr);
        AVIFileGetStream(file, &stream, streamtypeAUDIO, 0);
        const LONG length = AVIStreamLength(stream);
        LONG total = 0;
        while (total < length) {
            // Reset for each piece, so a read that leaves it untouched ends the loop below instead
            // of repeating the same position forever.
            LONG got = 0;
            // The start position is passed on each call and the buffer size is in bytes, so 1000
            // frames need 4000. What arrives is added to total, which is the next start.
            AVIStreamRead(stream, total, kPiece, buffer.data(), kPiece * 4, nullptr, &got);
            if (got <= 0) break;
            total += got;
        }
        AVIStreamRelease(stream);
        AVIFileRelease(file);
        benchmark::DoNotOptimize(total);
    }
}

}  // namespace

int main(int argc, char** argv) {
    TempDir dir;
    fixtures::Pcm pcm = fixtures::DrumPattern(126.0, 300.0, 1, 44100, 2);
    songs[0] = fixtures::WriteWav(dir.File("song16.wav"), pcm, fixtures::WavSample::Int16);
    songs[1] = fixtures::WriteWav(dir.File("song24.wav"), pcm, fixtures::WavSample::Int24);

    benchmark::RegisterBenchmark("PlainLibsndfile", PlainLibsndfile)
        ->Arg(0)
        ->Arg(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("SongFileService", SongFileService)
        ->Arg(0)
        ->Arg(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    RunTimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (const char* arg : {"0", "1"}) {
        // The library appends the argument to the registered name, so these keys match runs such
        // as PlainLibsndfile/0.
        const std::string plain = std::string("PlainLibsndfile/") + arg;
        const std::string ours = std::string("SongFileService/") + arg;
        // A filter on the command line can leave either run out, and indexing a missing name would
        // add an empty entry. With 30 ms for the service and 24 ms for plain reading, the line
        // shows 1.25.
        if (reporter.realByRun.count(plain) && reporter.realByRun.count(ours)) {
            std::printf("%s-bit: service / plain libsndfile = %.2f\n", arg[0] == '0' ? "16" : "24",
                        reporter.realByRun[ours] / reporter.realByRun[plain]);
        }
    }
    return 0;
}
