#pragma once

// The analysis window grid that the tempo analysis and the fade detection share,
// and the three services every analysis pass uses: reading a window of the song
// into a spectrum, testing for a stop request, and pausing to leave the
// processor to playback.
//
// The grid follows from the source's frame rate R (integer arithmetic):
//   windowSize = NextPowerOfTwo(R * 40 / 1000), the 40 ms window rounded up to
//                a power of two: 1024 at 22050 frames per second;
//   stepFrames = R * 10 / 1000, the 10 ms hop of the tempo analysis: 220.
// One Fft of windowSize points serves every spectrum of the pass that owns the
// grid, so that pass must not be moved once its spectra point at it.
//
// Threads: the analysis worker thread only; the stop flag is written by another.

#include <atomic>

#include "analysis/Spectrum.h"
#include "analysis/fftmisc.h"

class SmartCachingFile;

class AnalysisGrid {
  public:
    static constexpr int kWindowMs = 40;
    static constexpr int kStepMs = 10;
    // Throttle pauses during this first part of every wall-clock second.
    static constexpr int kThrottleMs = 100;

    // Neither the source nor the flag is owned. A null flag never stops the pass.
    AnalysisGrid(SmartCachingFile* source, const std::atomic<int>* keepRunning);
    AnalysisGrid(const AnalysisGrid&) = delete;
    AnalysisGrid& operator=(const AnalysisGrid&) = delete;

    // Reads windowSize frames from the spectrum's windowPosition on, as doubles,
    // into its RealIn. 0 on success, the source's negative error code, or -1 when
    // fewer frames than asked were delivered.
    int ReadWindow(Spectrum& spectrum);
    // True when the owner of the flag has cleared it.
    bool ShouldStop() const;
    // Called after every analysed window of the tempo analysis: during the first
    // kThrottleMs of a wall-clock second it sleeps for the rest of them, so that
    // live playback keeps the processor it needs. Off, it returns at once: the
    // tools beside the player, which play nothing live, turn it off for the
    // whole process. On unless told otherwise; any thread may switch it.
    static void Throttle();
    static void SetThrottled(bool on);
    static bool Throttled();

    SmartCachingFile* source;
    const std::atomic<int>* keepRunning;
    int rate;        // frames per second of the source
    int windowSize;  // frames per analysis window
    int stepFrames;  // frames per 10 ms hop
    Fft fft;
};
