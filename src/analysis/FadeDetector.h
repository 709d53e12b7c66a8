#pragma once

// Looks at the first (forward) or last (backward) 3.5 seconds of a song and
// answers two questions: does the loudness rise steadily from the song's edge
// inward (a fade-in at the start, a fade-out at the end), and is the window half
// a second from the edge at least ten times quieter than the loudest second
// nearby (silence).
//
// Six segments start 0, 0.5, 1, 1.5, 2 and 2.5 seconds from the edge; each is
// the average spectrum of 25 windows at a 40 ms hop (one second). A segment's
// energy is its average magnitude sum over bins 1 .. 63. A fade is found when
// the six energies never drop while moving inward; silence when the first window
// of the second segment has less than a tenth of the greatest energy.
//
// Positions are frames of the source (the 22050 Hz mono analysis copy). Unlike
// the tempo analysis it does not throttle itself.
//
// Threads: built, run and destroyed on the analysis worker thread; the stop
// flag is cleared by another thread.

#include <atomic>
#include <vector>

#include "analysis/AnalysisGrid.h"
#include "analysis/Spectrum.h"

class SmartCachingFile;

class FadeDetector {
  public:
    // Run results.
    static constexpr int kDone = 0;
    static constexpr int kStopped = 1;
    static constexpr int kTooShort = -1;
    static constexpr int kReadFailed = -2;

    static constexpr int kSegments = 6;
    static constexpr int kSegmentWindows = 25;
    static constexpr int kBins = 64;
    static constexpr int kHopMs = 40;
    static constexpr int kSegmentStepMs = 500;     // from one segment's start to the next
    static constexpr double kSegmentScale = 0.04;  // 1 / kSegmentWindows
    static constexpr int kSilenceRatio = 10;

    // direction: +1 from the start of the song, -1 from its end. Neither the
    // source nor the flag is owned.
    FadeDetector(SmartCachingFile* source, int direction, const std::atomic<int>* keepRunning);
    FadeDetector(const FadeDetector&) = delete;
    FadeDetector& operator=(const FadeDetector&) = delete;

    // kDone (the results are valid), kTooShort (less than 3.5 seconds),
    // kReadFailed or kStopped.
    int Run();

    int fadeFound = 0;     // 1: a fade was found
    int silenceFound = 1;  // 1: silence was found
    int position;          // frame of the next window's edge
    int direction;

  private:
    AnalysisGrid grid;
    // The magnitude sums of the current segment's windows: all a segment's
    // energy is made of.
    std::vector<double> windowSums;
    double referenceSum = 0.0;  // that of the first window of segment 1
    Spectrum reader;
    int rate;
    int hop;  // frames per 40 ms
};
