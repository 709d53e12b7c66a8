#include "engine/PeakLimiter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Below this distance from 1 the released gain counts as 1 again: at -80 dB
// the step is inaudible, and the mix is passed through untouched from then on.
constexpr double kRestEpsilon = 1e-4;

}  // namespace

void PeakLimiter::Prepare(int sampleRate, int channelCount, int maxFrames) {
    channels = std::max(1, channelCount);
    const double attackFrames = std::max(1.0, sampleRate * kAttackMs / 1000.0);
    attackStep = 1.0 / attackFrames;
    // A time constant of kReleaseMs: about 63 % of the way back after that long.
    release = 1.0 - std::exp(-1000.0 / (kReleaseMs * static_cast<double>(sampleRate)));
    gain = 1.0;
    limit.assign(static_cast<std::size_t>(std::max(0, maxFrames)), 1.0);
}

void PeakLimiter::Process(std::int32_t* samples, int frames) {
    frames = std::min(frames, static_cast<int>(limit.size()));
    const int C = channels;

    // Stage 1: the loudest sample of the buffer; a quiet buffer met at rest
    // passes untouched.
    std::int32_t loudest = 0;
    for (int i = 0; i < frames * C; ++i) loudest = std::max(loudest, std::abs(samples[i]));
    if (loudest <= kThreshold && gain == 1.0) return;

    // Stage 2: per frame, the gain that brings it to the ceiling, lowered
    // ahead of each peak so that the gain falls at most attackStep a frame.
    double next = 1.0;
    for (int frame = frames - 1; frame >= 0; --frame) {
        std::int32_t peak = 0;
        for (int c = 0; c < C; ++c) peak = std::max(peak, std::abs(samples[frame * C + c]));
        next = std::min(1.0, next + attackStep);
        if (peak > kThreshold) next = std::min(next, static_cast<double>(kCeiling) / peak);
        limit[static_cast<std::size_t>(frame)] = next;
    }

    // Stage 3: the gain follows the limit down at once and comes back up with
    // the release; frames at a gain of 1 keep their samples as they are.
    for (int frame = 0; frame < frames; ++frame) {
        const double released = gain + (1.0 - gain) * release;
        gain = std::min(limit[static_cast<std::size_t>(frame)],
                        released >= 1.0 - kRestEpsilon ? 1.0 : released);
        if (gain == 1.0) continue;
        for (int c = 0; c < C; ++c) {
            std::int32_t& sample = samples[frame * C + c];
            // Rounded half away from zero, as lround but inline.
            const double exact = sample * gain;
            const auto scaled = static_cast<std::int32_t>(exact + (exact < 0 ? -0.5 : 0.5));
            sample = std::clamp(scaled, -kCeiling, kCeiling);
        }
    }
}
