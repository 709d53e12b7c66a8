#pragma once

// Finds the tempo of a song and the position of one beat: the lock from which
// the BeatTracker follows the song.
//
// The song is scanned in runs of 400 windows at the 10 ms hop (4 seconds). In a
// run, each of the 63 narrow bands (FFT bins 1 .. 63) that reaches a tenth of the
// run's loudest bin has its envelope floored at a third of its maximum, smoothed
// with (0.25, 0.5, 0.25) and clipped into flat tops; the tops' rising edges are
// its peaks. The intervals between peaks are cleaned of weak peaks (below 30 %
// of the amplitude-weighted mean) and of lengths outside L/1.4 .. L/0.6 of their
// mean L; a band with at least 4 intervals, a mean deviation of at most 10 % and
// every interval within L/1.2 .. L/0.8 gives a tempo, a phase near the run's
// start and a mean amplitude. The run's tempo is the amplitude-weighted mean of
// the bands within -10 % .. +10 % of the first mean; its phase is the weighted
// mean of the bands within 15 % of a period of the loudest bands' mean. A run
// with more than 10 intervals in all and a tempo below 300 is a candidate; two
// consecutive candidates within 2 % of each other lock the song.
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

class TempoMatcher : public TempoLock {
  public:
    // Run results.
    static constexpr int kEndOfSong = 0;
    static constexpr int kLocked = 1;
    static constexpr int kStopped = 2;
    static constexpr int kReadFailed = -1;

    static constexpr int kRunWindows = 400;   // windows per run
    static constexpr int kRunBins = 400;      // bins kept of each window of a run
    static constexpr int kMinIntervals = 10;  // a candidate needs more intervals in all
    static constexpr double kMaxBpm = 300.0;  // a candidate's tempo stays below
    static constexpr int kHistory = 2;        // agreeing candidates that make a lock
    // Bands below this percentage of the run's loudest bin take no part, and
    // peaks must reach it of their band's maximum.
    static constexpr int kQuietBandPercent = 10;
    static constexpr int kPeakPercent = 10;
    // Peaks below this percentage of the weighted mean amplitude are weak.
    static constexpr int kWeakPeakPercent = 30;
    // Interval lengths kept around their mean L: L/1.4 .. L/0.6, as percentages
    // of a length compared with 100 L.
    static constexpr int kShortestPercent = 140;
    static constexpr int kLongestPercent = 60;
    // A band takes part with a mean deviation of at most this percentage and
    // every interval within L/1.2 .. L/0.8.
    static constexpr int kDeviationPercent = 10;
    static constexpr int kRegularShortest = 120;
    static constexpr int kRegularLongest = 80;
    // Bands within A/1.1 .. A/0.9 of the first tempo vote A stay.
    static constexpr int kTempoVoteAbove = 110;
    static constexpr int kTempoVoteBelow = 90;
    // Bands farther than this percentage of a period from the phase vote drop out.
    static constexpr int kPhasePercent = 15;
    // Consecutive candidates agree within this percentage.
    static constexpr int kAgreementPercent = 2;

    struct RunCandidate {
        double bpm = 0.0;
        double bandWeights[kBands] = {};  // mean amplitude of the bands that took part
    };

    // Scans from startFrame on. Neither the source nor the flag is owned.
    TempoMatcher(SmartCachingFile* source, int startFrame, const std::atomic<int>* keepRunning);
    TempoMatcher(const TempoMatcher&) = delete;
    TempoMatcher& operator=(const TempoMatcher&) = delete;

    // kLocked (the TempoLock base holds the result), kEndOfSong, kStopped or
    // kReadFailed.
    int Run();

    // Where the next window will be read; advances by stepFrames per window.
    int startPosition;
    // Candidates of the latest consecutive runs that agree; at most one between
    // runs.
    RunCandidate history[kHistory];
    int historyCount = 0;

  private:
    struct BandResult {
        int phase = -1;    // frame; -1: none
        double bpm = 0.0;  // 0: none
        int count = 0;     // intervals kept; 0: the band took no part
        double meanAmp = 0.0;
        double bandMax = 0.0;
    };
    // A peak (in windows from the run's start) and the distance to the next one.
    struct Interval {
        int start;
        int length;
    };

    // Reads the window at startPosition into the reader, as the grid reads
    // one: 0 on success, else the grid's error.
    int ReadNextWindow();
    // Analyses the windows of one run; true when the run locked.
    bool AnalyseRun(int origin);
    void AnalyseBand(int band, int origin, double loudest, BandResult& result);
    // Removes every interval the test picks, each with the interval that ends
    // where it starts; true when anything was removed.
    template <typename Test>
    bool RemoveIntervals(Test test);

    // What a run reads of each of its windows: the magnitudes of the bands and
    // the peak magnitude of all kRunBins bins.
    struct Window {
        double magnitudes[kBands];
        double peakMagnitude;
    };

    // Windows slide through this array, each one step on from the one before,
    // so that the frames they share are moved down only once every
    // kSlideSteps windows; the reader's RealIn points at the current one.
    static constexpr int kSlideSteps = 64;

    AnalysisGrid grid;
    std::vector<Window> windows;
    Spectrum reader;
    AlignedDoubles slide;
    int slideOffset = 0;  // where the current window starts in slide
    std::vector<double> envelope;
    std::vector<double> unsmoothed;
    std::vector<Interval> intervals;
    std::vector<char> removal;
    BandResult bands[kBands];
};
