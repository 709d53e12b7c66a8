#include "analysis/LoudnessMeter.h"

#include <algorithm>
#include <iterator>

#include "shell/globals.h"

static constexpr const char* kModule = "LoudnessMeter";

LoudnessMeter::LoudnessMeter(int rate, int channelCount) : channels(channelCount) {
    // The histogram keeps the memory fixed however long the song.
    state = ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(rate),
                         EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK | EBUR128_MODE_HISTOGRAM);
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
        Measure(frames + static_cast<std::size_t>(at - first) * frameBytes, gapEnd - at,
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

void LoudnessMeter::Measure(const std::uint8_t* frames, int count, int bytesPerSample) {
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
    const int result = ebur128_add_frames_short(state, pcm, static_cast<std::size_t>(count));
    if (result != EBUR128_SUCCESS) FATAL("ebur128_add_frames_short", result);
}

double LoudnessMeter::Integrated() const {
    double loudness = kSilent;
    if (ebur128_loudness_global(state, &loudness) != EBUR128_SUCCESS) return kSilent;
    // Silence gives minus infinity.
    return std::max(loudness, kSilent - 1.0);
}

double LoudnessMeter::Peak() const {
    double peak = 0.0;
    for (int c = 0; c < channels; ++c) {
        double channel = 0.0;
        if (ebur128_sample_peak(state, static_cast<unsigned>(c), &channel) == EBUR128_SUCCESS) {
            peak = std::max(peak, channel);
        }
    }
    return peak;
}
