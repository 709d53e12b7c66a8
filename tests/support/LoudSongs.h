#pragma once

// Songs of a chosen loudness, and libebur128's own measure of a song in one
// go, for the loudness tests.

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "support/AudioFixtures.h"

namespace testing_support {

// The integrated loudness (LUFS) of all of pcm, measured at once.
inline double IntegratedLoudness(const fixtures::Pcm& pcm) {
    ebur128_state* state = ebur128_init(static_cast<unsigned>(pcm.channels),
                                        static_cast<unsigned long>(pcm.rate), EBUR128_MODE_I);
    ebur128_add_frames_short(state, pcm.samples.data(), pcm.samples.size() / pcm.channels);
    double loudness = 0;
    ebur128_loudness_global(state, &loudness);
    ebur128_destroy(&state);
    return loudness;
}

// 44.1 kHz stereo music at about the given loudness: drums in the middle and
// a different pad on each side, so the channels are neither equal nor
// unrelated. Loud songs clip as a loud master does. The second kit beats with
// high clicks instead of the first's kick and snare: two songs of one kit,
// their beats lined up, sum their kicks in phase or against it.
inline fixtures::Pcm MusicAtLoudness(double lufs, double seconds, std::uint32_t seed,
                                     double bpm = 124.0, int kit = 0) {
    fixtures::ClickSound click;
    click.frequency = 2500.0;
    click.milliseconds = 25.0;
    const fixtures::Pcm drums = kit == 0 ? fixtures::DrumPattern(bpm, seconds, seed, 44100, 1)
                                         : fixtures::ClickTrack(bpm, seconds, click, 44100, 1);
    const fixtures::Pcm left = fixtures::Pad(seconds, seed + 1, 44100, 1);
    const fixtures::Pcm right = fixtures::Pad(seconds, seed + 2, 44100, 1);
    // Under the clicks, which carry little of the level, a steady bed of
    // noise, so that the song's level holds as the first kit's does.
    const fixtures::Pcm bed = fixtures::WhiteNoise(seconds, kit == 0 ? 0.0 : 0.15, seed + 3);
    const double pad = kit == 0 ? 0.5 : 0.2;
    // The bed is smoothed (one pole, about 2 kHz) as music's highs are weak:
    // a song played at another speed loses some of its highs in the resampling.
    double smooth[2] = {0.0, 0.0};
    std::vector<double> mixed(drums.samples.size() * 2);
    for (std::size_t i = 0; i < drums.samples.size(); ++i) {
        for (int c = 0; c < 2; ++c) {
            smooth[c] += 0.25 * (bed.samples[2 * i + c] - smooth[c]);
            const double side = c == 0 ? left.samples[i] : right.samples[i];
            mixed[2 * i + c] = drums.samples[i] + pad * side + 2.0 * smooth[c];
        }
    }
    fixtures::Pcm pcm;
    pcm.beats = drums.beats;
    auto quantise = [&] {
        pcm.samples.resize(mixed.size());
        for (std::size_t k = 0; k < mixed.size(); ++k) {
            pcm.samples[k] = static_cast<std::int16_t>(std::clamp(mixed[k], -32767.0, 32767.0));
        }
    };
    quantise();
    // Twice, for the samples clipped on the way up.
    for (int pass = 0; pass < 2; ++pass) {
        const double gain = std::pow(10.0, (lufs - IntegratedLoudness(pcm)) / 20.0);
        for (double& value : mixed) value *= gain;
        quantise();
    }
    return pcm;
}

}  // namespace testing_support
