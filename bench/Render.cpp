// The mixing render of two pitched decks, as a real-time factor (seconds of
// sound rendered per second of work), against a plain copy of the same frames
// measured in the same run: quiet enough for the limiter to pass it untouched,
// and loud enough for it to limit (the ratio of the two is the limiter's
// cost), each with the songs at a gain of 1 and at a loudness gain; the
// limiter stage alone on buffers it limits throughout; and the sum of two
// decks' buffers as the render makes it (gains, limiter, clip) against the
// plain sum and clip without them, whose difference over a render's time per
// buffer is what the limiter and the gains cost the render.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/AudioPlayer.h"
#include "engine/DeckState.h"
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
        decks[i]->State().SetGain(static_cast<double>(state.range(1)) / 100.0);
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

// Two decks' buffers at volume 70 and the master at 100, summed.
struct TwoBuffers {
    int F = kRate / 10;
    std::vector<std::int16_t> a, b;
    std::vector<std::int32_t> sums;
    std::vector<std::int16_t> pcm;
    TwoBuffers() : a(2 * F), b(2 * F), sums(2 * F), pcm(2 * F) {
        for (int i = 0; i < 2 * F; ++i) {
            a[i] = static_cast<std::int16_t>(RampSample(i / 2, i % 2));
            b[i] = static_cast<std::int16_t>(RampSample(i / 2 + 777, i % 2));
        }
    }
};

// Without the limiter and the gains: the 32-bit sum of volume × sample, the
// master's division and the clip.
void SumWithoutLimiterOrGains(benchmark::State& state) {
    TwoBuffers m;
    const int volume = static_cast<int>(state.range(0));
    for (auto _ : state) {
        for (int i = 0; i < 2 * m.F; ++i) {
            const std::int32_t sum = volume * m.a[i] + volume * m.b[i];
            m.pcm[i] = static_cast<std::int16_t>(std::clamp(sum / 100, -32767, 32767));
        }
        benchmark::DoNotOptimize(m.pcm.data());
    }
}

// With them, as the render sums two songs: the weights of volume × gain
// summed exactly in doubles straight into the quotients, the 16-bit output
// and the limiter's block peaks made on the way, then the limiter (and the
// clip again where it limited).
void SumWithLimiterAndGains(benchmark::State& state) {
    TwoBuffers m;
    const double weight = static_cast<double>(state.range(0)) * 2900;
    const double scale = static_cast<double>(DeckState::kGainOne) * 100;
    PeakLimiter limiter;
    limiter.Prepare(kRate, 2, m.F);
    const int block = PeakLimiter::kBlockFrames * 2;
    for (auto _ : state) {
        std::int32_t* peaks = limiter.BlockPeaks();
        for (int first = 0, b = 0; first < 2 * m.F; first += block, ++b) {
            const int end = std::min(2 * m.F, first + block);
            std::int32_t peak = 0;
            for (int i = first; i < end; ++i) {
                const auto sum =
                    static_cast<std::int32_t>((weight * m.a[i] + weight * m.b[i]) / scale);
                m.sums[i] = sum;
                m.pcm[i] = static_cast<std::int16_t>(std::min(32767, std::max(-32767, sum)));
                peak = std::max(peak, std::abs(sum));
            }
            peaks[b] = peak;
        }
        if (limiter.ProcessWithBlockPeaks(m.sums.data(), m.F, PeakLimiter::kCeiling)) {
            for (int i = 0; i < 2 * m.F; ++i) {
                m.pcm[i] = static_cast<std::int16_t>(std::clamp(m.sums[i], -32767, 32767));
            }
        }
        benchmark::DoNotOptimize(m.pcm.data());
    }
}

}  // namespace

// Volume 40 stays below full scale; at 100 with a gain of 0.71 the sum goes
// beyond it.
BENCHMARK(SumWithoutLimiterOrGains)->Arg(40)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(SumWithLimiterAndGains)->Arg(40)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(LimitTwoFullScaleSongs)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(CopySameFrames)->Unit(benchmark::kMicrosecond)->UseRealTime();
// At volume 40 the two ramps sum below full scale and the limiter only looks;
// at 70 they go beyond it for much of every buffer and it limits.
// The second argument is the songs' gain in percent.
BENCHMARK(RenderTwoPitchedDecks)
    ->Args({40, 100})
    ->Args({40, 71})
    ->Args({70, 100})
    ->Args({70, 71})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

BENCHMARK_MAIN();
