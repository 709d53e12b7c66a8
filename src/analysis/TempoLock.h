#pragma once

// A tempo lock: the tempo of a song and the position of one beat, found by the
// TempoMatcher, from which the BeatTracker follows the beat grid.

class TempoLock {
  public:
    // One band per FFT bin 0 .. 63 of the analysis window.
    static constexpr int kBands = 64;

    TempoLock() = default;
    TempoLock(const TempoLock&) = default;
    TempoLock& operator=(const TempoLock&) = default;
    virtual ~TempoLock() = default;

    double bpm = 0.0;      // beats per minute
    int beatPosition = 0;  // frame of one beat in the analysis copy
    // Weight of each band in the lock; 0 when the band took no part.
    double bandWeights[kBands] = {};
};
