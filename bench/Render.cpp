// The mixing render of two pitched decks, as a real-time factor (seconds of
// sound rendered per second of work), against a plain copy of the same frames
// measured in the same run: quiet enough for the limiter to pass it untouched,
// and loud enough for it to limit (the ratio of the two is the limiter's
// cost); and the limiter stage alone on buffers it limits throughout.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/AudioPlayer.h"
#include "engine/PartnerFileReader.h"
#include "engine/PeakLimiter.h"
#include "support/FakePlayerHost.h"
#include "support/MemoryFileReader.h"

namespace {

constexpr int kRate = 44100;
constexpr int kSongFrames = 60 * kRate;

void RenderTwoPitchedDecks(benchmark::State& state) {
    FakePlayerHost host;
    AudioPlayer player(&host, kRate, 2, 2);
    player.StartOffline();
    const int F = player.FramesPerBuffer();
    PartnerFileReader* decks[2];
    const int pitches[2] = {1046, 961};
    for (int i = 0; i < 2; ++i) {
        decks[i] = player.AddDeck(
            nullptr, std::make_unique<MemoryFileReader>(MemoryFileReader::Format{}, kSongFrames,
                                                        RampSample, kRate, 2, 2));
        decks[i]->SetPitch(pitches[i]);
        decks[i]->SetVolume(static_cast<int>(state.range(0)));
        decks[i]->Play();
    }
    std::vector<std::int16_t> out(2 * F);
    for (auto _ : state) {
        player.RenderOffline(out.data());
        benchmark::DoNotOptimize(out.data());
        for (PartnerFileReader* deck : decks) {
            if (deck->Position() > kSongFrames - 4 * F) deck->Seek(0);
        }
    }
    state.counters["realtime_x"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * F / kRate, benchmark::Counter::kIsRate);
}

// The reference: copying the frames the two decks read per buffer.
void CopySameFrames(benchmark::State& state) {
    const int F = kRate / 10;
    std::vector<std::int16_t> song(2 * static_cast<std::size_t>(kSongFrames));
    for (int frame = 0; frame < kSongFrames; ++frame) {
        song[2 * frame] = static_cast<std::int16_t>(RampSample(frame, 0));
        song[2 * frame + 1] = static_cast<std::int16_t>(RampSample(frame, 1));
    }
    const int reads[2] = {(1046 * F + 999) / 1000, (961 * F + 999) / 1000};
    std::vector<std::int16_t> out[2] = {std::vector<std::int16_t>(2 * reads[0]),
                                        std::vector<std::int16_t>(2 * reads[1])};
    int position = 0;
    for (auto _ : state) {
        for (int i = 0; i < 2; ++i) {
            std::memcpy(out[i].data(), song.data() + 2 * static_cast<std::size_t>(position),
                        out[i].size() * sizeof(std::int16_t));
            benchmark::DoNotOptimize(out[i].data());
        }
        position += F;
        if (position > kSongFrames - 2 * F) position = 0;
    }
    state.counters["realtime_x"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * F / kRate, benchmark::Counter::kIsRate);
}

// Two full-scale songs summed: every frame beyond the ceiling.
void LimitTwoFullScaleSongs(benchmark::State& state) {
    const int F = kRate / 10;
    std::vector<std::int32_t> loud(2 * static_cast<std::size_t>(F));
    for (int i = 0; i < 2 * F; ++i) loud[i] = 2 * RampSample(i / 2, i % 2);
    std::vector<std::int32_t> work(loud.size());
    PeakLimiter limiter;
    limiter.Prepare(kRate, 2, F);
    for (auto _ : state) {
        std::copy(loud.begin(), loud.end(), work.begin());
        limiter.Process(work.data(), F);
        benchmark::DoNotOptimize(work.data());
    }
    state.counters["realtime_x"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * F / kRate, benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(LimitTwoFullScaleSongs)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(CopySameFrames)->Unit(benchmark::kMicrosecond)->UseRealTime();
// At volume 40 the two ramps sum below full scale and the limiter only looks;
// at 70 they go beyond it for much of every buffer and it limits.
BENCHMARK(RenderTwoPitchedDecks)->Arg(40)->Arg(70)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
