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
    const int frames = std::max(0, maxFrames);
    limit.assign(static_cast<std::size_t>(frames), 1.0);
    const auto blocks = static_cast<std::size_t>((frames + kBlockFrames - 1) / kBlockFrames);
    peaks.assign(blocks, 0);
    unlimited.assign(blocks, 1);
}

bool PeakLimiter::Process(std::int32_t* samples, int frames, std::int32_t passUpTo) {
    frames = std::min(frames, static_cast<int>(limit.size()));
    const int C = channels;
    // Stage 1: the loudest sample of each block.
    const int blocks = (frames + kBlockFrames - 1) / kBlockFrames;
    for (int block = 0; block < blocks; ++block) {
        std::int32_t peak = 0;
        const int end = std::min(frames, (block + 1) * kBlockFrames) * C;
        for (int i = block * kBlockFrames * C; i < end; ++i) {
            peak = std::max(peak, std::abs(samples[i]));
        }
        peaks[static_cast<std::size_t>(block)] = peak;
    }
    return ProcessWithBlockPeaks(samples, frames, passUpTo);
}

bool PeakLimiter::ProcessWithBlockPeaks(std::int32_t* samples, int frames, std::int32_t passUpTo) {
    frames = std::min(frames, static_cast<int>(limit.size()));
    const int C = channels;
    const int blocks = (frames + kBlockFrames - 1) / kBlockFrames;
    auto blockEnd = [&](int block) { return std::min(frames, (block + 1) * kBlockFrames); };

    // A buffer that may pass, met at rest, passes untouched.
    if (gain == 1.0 && *std::max_element(peaks.begin(), peaks.begin() + blocks) <= passUpTo) {
        return false;
    }

    // Stage 2: per frame, the gain that brings it to the ceiling, lowered
    // ahead of each peak so that the gain falls at most attackStep a frame.
    // A block that may pass and lies beyond the reach of every later peak
    // needs a gain of 1 throughout.
    double next = 1.0;
    for (int block = blocks - 1; block >= 0; --block) {
        const auto b = static_cast<std::size_t>(block);
        const bool loud = peaks[b] > passUpTo;
        unlimited[b] = !loud && next >= 1.0;
        if (unlimited[b]) continue;
        for (int frame = blockEnd(block) - 1; frame >= block * kBlockFrames; --frame) {
            next = std::min(1.0, next + attackStep);
            if (loud) {
                std::int32_t peak = 0;
                for (int c = 0; c < C; ++c) peak = std::max(peak, std::abs(samples[frame * C + c]));
                if (peak > passUpTo) next = std::min(next, static_cast<double>(kCeiling) / peak);
            }
            limit[static_cast<std::size_t>(frame)] = next;
        }
    }

    // Stage 3: the gain follows the limit down at once and comes back up with
    // the release; frames at a gain of 1 keep their samples as they are. A
    // frame let pass up to full scale stays below it while the gain is under 1.
    const std::int32_t most = std::min(passUpTo, kFullScale - 1);
    for (int block = 0; block < blocks; ++block) {
        const bool open = unlimited[static_cast<std::size_t>(block)] != 0;
        if (open && gain == 1.0) continue;
        for (int frame = block * kBlockFrames; frame < blockEnd(block); ++frame) {
            const double released = gain + (1.0 - gain) * release;
            const double allowed = open ? 1.0 : limit[static_cast<std::size_t>(frame)];
            gain = std::min(allowed, released >= 1.0 - kRestEpsilon ? 1.0 : released);
            if (gain == 1.0) continue;
            for (int c = 0; c < C; ++c) {
                std::int32_t& sample = samples[frame * C + c];
                // Rounded half away from zero, as lround but inline.
                const double exact = sample * gain;
                const auto scaled = static_cast<std::int32_t>(exact + (exact < 0 ? -0.5 : 0.5));
                sample = std::clamp(scaled, -most, most);
            }
        }
    }
    return true;
}
