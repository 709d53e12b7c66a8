#pragma once

// Follows the beat grid of a song from a tempo lock, one expected beat at a time,
// backward to a start limit or forward to the end of the song.
//
// Each step expects the next beat one period P = R * 60 / tempo from the last
// one and reads only the 10 ms windows within +-15 % of P around it. In each of
// the 63 narrow bands (FFT bins 1 .. 63, about 21.5 Hz to 1.36 kHz at 22050
// frames per second) that took part in the lock, the band's envelope over those
// windows is floored, smoothed and floored again, and its peak near the expected
// position becomes the band's vote, weighted by its height against the loudest
// bin of the step. The weighted mean of the votes is the measured beat; votes
// farther than 10 % of P from it are dropped. With at least minBands votes left
// the step is good: the beat is stored half way between the measured and the
// expected position, gaps of whole periods are filled evenly, and once more
// than 4 beats are stored the tempo follows their mean interval. Otherwise the
// beat is assumed where it was expected; after more than 3 missing beats the
// tracker is lost: it stores nothing and keeps counting periods until 7 good
// steps in a row, and gives up after 20 whole seconds without a stored beat.
//
// Positions are frames of the source (the 22050 Hz mono analysis copy).
//
// Threads: built, run and destroyed on the analysis worker thread; the stop
// flag is cleared by another thread.

#include <atomic>
#include <vector>

#include "analysis/AnalysisGrid.h"
#include "analysis/Spectrum.h"
#include "analysis/TempoLock.h"

class SmartCachingFile;

class BeatTracker {
  public:
    // Run results.
    static constexpr int kBeatLost = 0;
    static constexpr int kLimitReached = 1;
    static constexpr int kStopped = 2;
    static constexpr int kReadFailed = -1;

    static constexpr int kSpectra = 400;          // windows one step may read
    static constexpr int kBins = 64;              // bins per window: bands 1 .. 63 and DC
    static constexpr int kTolerancePercent = 15;  // search range around the expected beat
    static constexpr int kAgreementPercent = 10;  // votes farther from the mean are dropped
    // Lost when the periods since the last stored beat, less one, exceed this.
    static constexpr int kMaxGapBeforeLost = 2;
    static constexpr int kStepsToRecover = 5;   // more good steps in a row than this: found
    static constexpr int kLostSeconds = 20;     // whole seconds lost before giving up
    static constexpr int kTempoAfterBeats = 4;  // more beats than this: follow their tempo
    static constexpr int kBeatListGrowth = 100;
    static constexpr double kSmoothing = 0.2857142857142857;  // 2/7, the kernel's total weight

    struct BeatRecord {
        int position;     // frames
        double interval;  // frames from the beat before it, as measured
    };

    // direction: +1 forward, -1 backward. limit: forward, the song length in
    // frames; backward, the frame tracking must not pass. The lock's bpm must be
    // positive. Neither the source nor the flag is owned.
    BeatTracker(SmartCachingFile* source, int direction, const TempoLock& lock,
                const std::atomic<int>* keepRunning, int limit);
    BeatTracker(const BeatTracker&) = delete;
    BeatTracker& operator=(const BeatTracker&) = delete;

    // kLimitReached, kBeatLost, kStopped or kReadFailed; the beats found so far
    // are in beatList whatever the result.
    int Run();

    int cursor;                        // the last beat accepted or assumed
    int direction;                     // +1 or -1
    double tempo;                      // beats per minute
    int limit;                         // see the constructor
    int lost = 0;                      // 1 in lost mode
    TempoLock lock;                    // the lock the pass started from
    std::vector<BeatRecord> beatList;  // in the order found
    int lastBeat;                      // position of the last record appended
    int recoverCount = 0;              // good steps in a row while lost
    int prevExpected = 0;              // expected position of the last good step while lost
    int minBands;                      // votes a good step needs

  private:
    struct BandResult {
        int position = -1;  // -1: none
        int strength = 0;   // 0: no result
        double bandMax = 0.0;
    };

    // One step: the period at the current tempo, the beat expected one period
    // on, and the first and last window of the search around it.
    struct Step {
        int period = 0;
        int expected = 0;
        int first = 0;
        int last = 0;
    };

    // The stages of a step, in order.
    Step NextStep() const;
    // Reads and transforms the step's windows into spectra; 0, kStopped or
    // kReadFailed (the cursor then stands at the window that failed).
    int ReadStep(const Step& step, int& windows);
    // Every band's vote, their weighted mean (measuredFrame) and the votes
    // that agree with it, which the result counts.
    int Vote(const Step& step, int windows, int& measuredFrame);
    void SearchBand(int band, int windows, double loudest, int expected, int first,
                    BandResult& result);
    // While lost: counts good steps in a row toward finding the beat again.
    // False once the beat has been lost too long.
    bool FollowWhileLost(const Step& step, int agreeing);
    // A good step: the beat between the measured and the expected position,
    // missing beats filled evenly, the tempo following the beats found.
    void Accept(const Step& step, int measuredFrame, int cursorBefore);
    // A weak step: the beat assumed where expected; too many in a row, lost.
    void Miss(const Step& step);
    void Append(int position, double interval);

    // What a step reads of each of its windows.
    struct Window {
        double magnitudes[kBins];
        double peakMagnitude;
    };

    AnalysisGrid grid;
    Spectrum reader;
    std::vector<Window> spectra;
    // The band envelope and its smoothed copy, one value per window of a step.
    std::vector<double> envelope;
    std::vector<double> smoothed;
    BandResult bands[TempoLock::kBands];
};
