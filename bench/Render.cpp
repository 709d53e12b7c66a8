// The mixing render of two pitched decks, as a real-time factor (seconds of
// sound rendered per second of work), against a plain copy of the same frames
// measured in the same run.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/AudioPlayer.h"
#include "engine/PartnerFileReader.h"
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
        decks[i]->SetVolume(70);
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

}  // namespace

BENCHMARK(CopySameFrames)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(RenderTwoPitchedDecks)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
