#include "analysis/LoudnessMeter.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "shell/globals.h"

static constexpr const char* kModule = "LoudnessMeter";

bool LoudnessMeter::Kept(int second) {
    // A multiplicative hash: seconds picked without a period, which could
    // follow the song's bars and phrases.
    const std::uint32_t mixed = static_cast<std::uint32_t>(second) * 2654435761u;
    return (mixed >> 16) % kOneSecondIn == 0;
}

LoudnessMeter::LoudnessMeter(int rate, int channelCount)
    : channels(channelCount), secondFrames(std::max(1, rate)) {
    // The histogram keeps the memory fixed however long the song.
    state = ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(rate),
                         EBUR128_MODE_I | EBUR128_MODE_HISTOGRAM);
    if (state == nullptr) FATAL("ebur128_init", 0);
}

LoudnessMeter::~LoudnessMeter() {
    ebur128_destroy(&state);
}

void LoudnessMeter::Add(int first, const std::uint8_t* frames, int count, int bytesPerSample) {
    const int frameBytes = channels * bytesPerSample;
    const int end = first + count;
    int at = first;
    while (at < end) {
        // The stretch measured that holds or follows at.
        auto next = spans.upper_bound(at);
        if (next != spans.begin() && std::prev(next)->second > at) {
            at = std::min(end, std::prev(next)->second);
            continue;
        }
        const int gapEnd = next == spans.end() ? end : std::min(end, next->first);
        Measure(at, frames + static_cast<std::size_t>(at - first) * frameBytes, gapEnd - at,
                bytesPerSample);
        int spanStart = at;
        int spanEnd = gapEnd;
        if (auto before = spans.lower_bound(at);
            before != spans.begin() && std::prev(before)->second == at) {
            spanStart = std::prev(before)->first;
            spans.erase(std::prev(before));
        }
        if (auto after = spans.find(gapEnd); after != spans.end()) {
            spanEnd = after->second;
            spans.erase(after);
        }
        spans[spanStart] = spanEnd;
        at = gapEnd;
    }
}

void LoudnessMeter::Measure(int first, const std::uint8_t* frames, int count, int bytesPerSample) {
    if (count <= 0) return;
    measured += count;
    const auto samples = static_cast<std::size_t>(count) * channels;
    const std::int16_t* pcm = reinterpret_cast<const std::int16_t*>(frames);
    if (bytesPerSample == 1) {
        widened.resize(samples);
        for (std::size_t k = 0; k < samples; ++k) {
            widened[k] = static_cast<std::int16_t>((frames[k] - 128) * 256);
        }
        pcm = widened.data();
    }
    for (std::size_t k = 0; k < samples; ++k) {
        peak = std::max(peak, std::abs(static_cast<int>(pcm[k])));
    }
    // The loudness of the kept seconds, by song position.
    const int end = first + count;
    int at = first;
    while (at < end) {
        const int second = at / secondFrames;
        const int upTo = std::min(end, (second + 1) * secondFrames);
        if (!Kept(second)) {
            at = upTo;
            continue;
        }
        const int result =
            ebur128_add_frames_short(state, pcm + static_cast<std::size_t>(at - first) * channels,
                                     static_cast<std::size_t>(upTo - at));
        if (result != EBUR128_SUCCESS) FATAL("ebur128_add_frames_short", result);
        at = upTo;
    }
}

double LoudnessMeter::Integrated() const {
    double loudness = kSilent;
    if (ebur128_loudness_global(state, &loudness) != EBUR128_SUCCESS) return kSilent;
    // Silence gives minus infinity.
    return std::max(loudness, kSilent - 1.0);
}

double LoudnessMeter::Peak() const {
    return peak / 32768.0;
}
