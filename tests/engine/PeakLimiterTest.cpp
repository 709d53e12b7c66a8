// The limiter before the 16-bit output: untouched below what it lets pass,
// never beyond its ceiling once it limits, and a lone peak brought exactly to
// it.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

#include "engine/PeakLimiter.h"

namespace {

constexpr int kRate = 44100;
constexpr int kFrames = 4410;  // one buffer
constexpr int kBuffers = 8;

// Interleaved stereo frames of a signal, as the mix's sums.
std::vector<std::int32_t> Signal(const std::function<std::int32_t(int, int)>& sample) {
    std::vector<std::int32_t> out(2 * kFrames * kBuffers);
    for (int frame = 0; frame < kFrames * kBuffers; ++frame) {
        for (int c = 0; c < 2; ++c) out[2 * frame + c] = sample(frame, c);
    }
    return out;
}

std::int32_t Sine(int frame, double hz, double amplitude) {
    return static_cast<std::int32_t>(
        std::lround(amplitude * std::sin(2 * M_PI * hz * frame / kRate)));
}

// The signal through one limiter, buffer by buffer as the render feeds it.
std::vector<std::int32_t> Limited(std::vector<std::int32_t> samples,
                                  std::int32_t passUpTo = PeakLimiter::kCeiling) {
    PeakLimiter limiter;
    limiter.Prepare(kRate, 2, kFrames);
    for (int buffer = 0; buffer < kBuffers; ++buffer) {
        limiter.Process(samples.data() + 2 * kFrames * buffer, kFrames, passUpTo);
    }
    return samples;
}

}  // namespace

TEST(PeakLimiter, TableOfSignals) {
    constexpr int kClick = 3 * kFrames + 1000;  // mid-buffer: the attack sees it coming
    constexpr std::int32_t kSong = PeakLimiter::kFullScale;  // one song as it is
    constexpr std::int32_t kMix = PeakLimiter::kCeiling;
    struct Case {
        const char* name;
        std::function<std::int32_t(int, int)> sample;
        std::int32_t passUpTo;
        bool untouched;  // expected to come out bit for bit
    };
    const Case cases[] = {
        {"quiet sine", [](int f, int c) { return Sine(f, 440 + 110 * c, 16000); }, kMix, true},
        // A single song touching full scale, -32768 included.
        {"full-scale single song", [](int f, int) { return f % 2 == 0 ? 32767 : -32768; }, kSong,
         true},
        // The same samples from a mix (a song lifted by its gain, two songs):
        // they may not reach full scale.
        {"full scale from a mix", [](int f, int) { return f % 2 == 0 ? 32767 : -32768; }, kMix,
         false},
        {"a mix just over the ceiling", [](int f, int c) { return Sine(f, 220 + c, 32500); }, kMix,
         false},
        // Two full-scale songs at once: the sum reaches twice full scale.
        {"two full-scale songs",
         [](int f, int c) { return Sine(f, 220, 32767) + Sine(f, 331 + c, 32767); }, kMix, false},
        {"full-scale square", [](int f, int) { return (f / 50) % 2 ? 65534 : -65534; }, kMix,
         false},
        {"click of two songs in silence", [](int f, int) { return f == kClick ? 60000 : 0; }, kMix,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto in = Signal(c.sample);
        const auto out = Limited(in, c.passUpTo);
        if (c.untouched) {
            EXPECT_EQ(out, in);
            continue;
        }
        std::int32_t loudest = 0;
        for (std::int32_t sample : out) loudest = std::max(loudest, std::abs(sample));
        EXPECT_LE(loudest, PeakLimiter::kCeiling);
        // Limited, not silenced: the loudest sample still reaches the ceiling.
        EXPECT_GE(loudest, PeakLimiter::kCeiling - 1);
    }
}

TEST(PeakLimiter, ALoneClickComesOutAtTheCeilingAndTheRestUntouched) {
    // A click on a quiet tone: the tone before the attack and after the
    // release is as it was, the click itself at the ceiling.
    constexpr int kClick = 2 * kFrames + 2000;
    // Two full-scale clicks at once over the tone.
    const auto in = Signal([](int f, int) { return f == kClick ? 65534 : Sine(f, 500, 3000); });
    const auto out = Limited(in);
    EXPECT_EQ(out[2 * kClick], PeakLimiter::kCeiling);
    const int attack = kRate * PeakLimiter::kAttackMs / 1000;
    const int rest = kClick + kRate;  // ten release times on
    for (int frame = 0; frame < kFrames * kBuffers; ++frame) {
        if (frame >= kClick - attack && frame < rest) continue;
        ASSERT_EQ(out[2 * frame], in[2 * frame]) << frame;
    }
    // Within the release, the tone is scaled, never more than the click was.
    EXPECT_NE(out[2 * (kClick + 100)], in[2 * (kClick + 100)]);
}

TEST(PeakLimiter, TheGainComesDownAheadOfAPeakAcrossBlocks) {
    // Clicks just past the start of a block, and one where a buffer ends: the
    // frames before each, in the blocks before, come down step by step, never
    // below the click's own gain.
    const int attack = kRate * PeakLimiter::kAttackMs / 1000;
    for (const int click : {2 * kFrames + 31 * PeakLimiter::kBlockFrames + 1,
                            5 * kFrames + 3 * PeakLimiter::kBlockFrames, 4 * kFrames - 1}) {
        SCOPED_TRACE(click);
        const auto in = Signal([&](int f, int) { return f == click ? 65534 : 20000; });
        const auto out = Limited(in);
        EXPECT_EQ(out[2 * click], PeakLimiter::kCeiling);
        const double clickGain = static_cast<double>(PeakLimiter::kCeiling) / 65534;
        // The gain falls 1 / attack a frame, from 1 down to the click's.
        const int reach = static_cast<int>((1.0 - clickGain) * attack) - 1;
        double previous = 1.0;
        for (int frame = click - reach; frame < click; ++frame) {
            const double gain = out[2 * frame] / 20000.0;
            ASSERT_LT(gain, 1.0) << frame;
            ASSERT_LE(gain, previous + 1e-4) << frame;
            ASSERT_GE(gain, clickGain - 1e-4) << frame;
            previous = gain;
        }
        // Before the attack the tone is as it was.
        EXPECT_EQ(out[2 * (click - attack - 2)], 20000);
    }
}

TEST(PeakLimiter, APeakAtABuffersStartIsMetAtOnce) {
    // Its approach lay in the buffer before, which was already out.
    const auto in = Signal([](int f, int) { return f == 4 * kFrames ? -40000 : 0; });
    const auto out = Limited(in);
    EXPECT_EQ(out[2 * 4 * kFrames], -PeakLimiter::kCeiling);
}
