/*
 * Measures the energy of six overlapping segments from one edge of the song inward, then compares
 * them to decide on a fade and on silence. Run does all of it in one pass, with position carrying
 * the place from window to window and segment to segment.
 */
#include "analysis/FadeDetector.h"

#include <algorithm>

#include "sources/SmartCachingFile.h"

FadeDetector::FadeDetector(SmartCachingFile* source, int direction,
                           const std::atomic<int>* keepRunning)
    : position(direction > 0 ? 0 : source->Length()),
      direction(direction),
      grid(source, keepRunning),
      windowSums(kSegmentWindows, 0.0),
      reader(grid.windowSize, kBins, &grid.fft),
      rate(grid.rate),
      hop(grid.rate * kHopMs / 1000) {}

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
                // Going backward, position is the window's far edge, so the window starts one hop
                // before it.
                start = position - hop;
            }
            reader.windowPosition = start;
            if (grid.ReadWindow(reader) != 0) return kReadFailed;
            reader.Compute();
            windowSums[static_cast<std::size_t>(w)] = reader.magnitudeSum;
            if (w == 0 && s == 1) referenceSum = reader.magnitudeSum;
            position += direction > 0 ? hop : -hop;
            ++done;
        }
        if (grid.ShouldStop()) return kStopped;
        if (done < kSegmentWindows) return kTooShort;

        // A segment's energy: the mean magnitude sum of its windows.
        double sum = 0.0;
        for (double windowSum : windowSums) sum += windowSum;
        energy[s] = kSegmentScale * sum;

        // The next segment starts half a second inward from this one's start.
        const int segmentStep = rate * kSegmentStepMs / 1000;
        // The windows have already moved position by a full segment, so this steps part of the way
        // back. At 22050 frames per second that is 11025 - 25 * 882 = -11025 going forward.
        position += direction > 0 ? segmentStep - kSegmentWindows * hop
                                  : kSegmentWindows * hop - segmentStep;
    }

    fadeFound = 1;
    for (int s = 1; s < kSegments; ++s) {
        // Equal neighbours pass, so six equal energies count as a fade.
        if (!(energy[s - 1] <= energy[s])) fadeFound = 0;
    }
    double loudest = 0.0;
    for (double e : energy) loudest = std::max(loudest, e);
    // silenceFound starts at 1 and is only ever cleared here, so it means nothing after an early
    // return. A reference of 5 against a loudest of 60 keeps it, as 50 is not above 60.
    if (referenceSum * kSilenceRatio > loudest) silenceFound = 0;
    return kDone;
}
