/*
 * Puts samples held in memory behind a MemoryFileReader that delivers them as mono 16-bit, and a
 * SmartCachingFile on top that owns the reader.
 */
#include "support/AnalysisSource.h"

#include <stdexcept>

#include "support/MemoryFileReader.h"

std::unique_ptr<SmartCachingFile> MakeAnalysisSource(const std::vector<std::int16_t>& samples,
                                                     int rate) {
    MemoryFileReader::Format format;
    format.rate = rate;
    format.channels = 1;
    format.bitsPerSample = 16;
    // The lambda refers to the caller's vector and copies nothing, so the samples must outlive the
    // returned source.
    auto reader = std::make_unique<MemoryFileReader>(
        format, static_cast<int>(samples.size()),
        [&samples](int frame, int) { return static_cast<int>(samples[frame]); }, rate, 1, 2);
    return std::make_unique<SmartCachingFile>(std::move(reader), rate, 0);
}

std::unique_ptr<SmartCachingFile> MakeAnalysisSource(const fixtures::Pcm& pcm) {
    if (pcm.channels != 1) throw std::invalid_argument("the analysis reads mono");
    return MakeAnalysisSource(pcm.samples, pcm.rate);
}
