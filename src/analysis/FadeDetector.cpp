#include "analysis/FadeDetector.h"

#include <algorithm>

#include "sources/SmartCachingFile.h"

FadeDetector::FadeDetector(SmartCachingFile* source, int direction,
                           const std::atomic<int>* keepRunning)
    : position(direction > 0 ? 0 : source->Length()),
      direction(direction),
      grid(source, keepRunning),
      reference(grid.windowSize, kBins, &grid.fft),
      reader(grid.windowSize, kBins, &grid.fft),
      rate(grid.rate),
      windowSize(grid.windowSize),
      hop(grid.rate * kHopMs / 1000) {
    windows.reserve(kSegmentWindows);
    for (int i = 0; i < kSegmentWindows; ++i) windows.emplace_back(windowSize, kBins, &grid.fft);
    segments.reserve(kSegments);
    for (int i = 0; i < kSegments; ++i) segments.emplace_back(windowSize, kBins, &grid.fft);
}

int FadeDetector::Run() {
    const int length = grid.source->Length();
    double energy[kSegments];
    for (int s = 0; s < kSegments; ++s) {
        int done = 0;
        for (int w = 0; w < kSegmentWindows; ++w) {
            if (grid.ShouldStop()) break;
            int start;
            if (direction > 0) {
                if (position + hop > length) return kTooShort;
                start = position;
            } else {
                if (position - hop < 0) return kTooShort;
                start = position - hop;
            }
            reader.windowPosition = start;
            if (grid.ReadWindow(reader) != 0) return kReadFailed;
            reader.Compute();
            windows[w] = reader;
            if (w == 0 && s == 1) reference = reader;
            position += direction > 0 ? hop : -hop;
            ++done;
        }
        if (grid.ShouldStop()) return kStopped;
        if (done < kSegmentWindows) return kTooShort;

        Spectrum& segment = segments[s];
        for (int i = 0; i < kBins; ++i) {
            double sum = 0.0;
            for (const Spectrum& window : windows) sum += window.magnitudes[i];
            segment.magnitudes[i] = kSegmentScale * sum;
        }
        double sum = 0.0;
        for (const Spectrum& window : windows) sum += window.magnitudeSum;
        segment.magnitudeSum = kSegmentScale * sum;
        energy[s] = segment.magnitudeSum;

        // The next segment starts half a second inward from this one's start.
        const int segmentStep = rate * kSegmentStepMs / 1000;
        position += direction > 0 ? segmentStep - kSegmentWindows * hop
                                  : kSegmentWindows * hop - segmentStep;
    }

    fadeFound = 1;
    for (int s = 1; s < kSegments; ++s) {
        if (!(energy[s - 1] <= energy[s])) fadeFound = 0;
    }
    double loudest = 0.0;
    for (double e : energy) loudest = std::max(loudest, e);
    if (reference.magnitudeSum * kSilenceRatio > loudest) silenceFound = 0;
    return kDone;
}
