#pragma once

// The whole-song beat analysis: tempo and beats of a song from an onset-strength
// envelope of all of it, where the lock and tracking of single runs cannot get
// there, and the precise tempo and beat positions of every song.
//
// Stages, in order:
//   Observe (while the other passes read the song): every frame the cached
//     source delivers is split into four bands (below 150 Hz, 150 to 500 Hz,
//     500 Hz to 2 kHz, above 2 kHz) and the energy of each band summed per hop
//     of 64 frames (2.9 ms at 22050). The song is thus decoded once for all
//     passes; FillGaps reads the few hops no other pass read.
//   BuildEnvelope: per band the log of the energy over the last 4 hops, its
//     rise from hop to hop (half-wave rectified), summed over the bands; a
//     running mean over 0.37 s taken off, and scaled to unit deviation. The
//     low band's rise alone, treated the same, is kept for ChoosePhase.
//   EstimateTempo: the envelope's autocorrelation over periods from 50 to 250
//     beats per minute, each with some of the correlation at its bar and two
//     bars (a bar of three, four or five periods, whichever adds most),
//     weighted by a log-normal prior around 130 (1.4 octaves wide); the best
//     period, interpolated between lags. A period and its bar are also looked
//     for at the lags in hops between the steps of kTempoHops. Where a steady
//     row of beats at 2/3 or 3/4 of that period sits on stronger onsets than
//     a row at the period, in the envelope and in the low band alike, the
//     beat is that shorter period (accents a beat and a half apart). The
//     confidence is the mean of the envelope's normalised autocorrelation at
//     the period the correlation chose, twice it and at the bar (three, four
//     or five periods, whichever correlates best).
//   BuildLocalScore: the envelope smoothed by a Gaussian a 32nd of a period
//     wide, the strength the path sees at each hop.
//   FindSectionPeriods: the periods of sections at a tempo of their own (a
//     song that goes from 120 to 150 for a minute and back): per window of
//     12 s, the envelope's correlation at a lag, twice and four times it; a
//     lag that beats the song's period clearly in windows for half a minute
//     or more, but in less than half the song, is a section's period, found
//     to a hop over the section.
//   TrackBeats: dynamic programming over the local score, per hop and period
//     (the song's and its sections'): each one's best score is the hop's
//     strength plus the best score of a previous beat within 1.4 periods
//     back, less penalties growing with the squared log of the interval
//     against the period and against the interval before, or a fixed cost
//     where the path changes period; the beats are the path back from the
//     best hop of the last period. Beats at the ends with no onset under them
//     go. Run twice, the path held close to its periods and loosely; the
//     close one wins unless it lost many beats.
//   ChoosePhase: beats under which the low band (bass drum, bass) rises less
//     than half a period later are off-beats: they move on by half a period.
//     Beats whose onsets a third of a period later are much stronger than
//     those a sixth, half and two thirds of a period later and no faint note
//     beside them (short-long) are a swing's off-beats: they move on by a
//     third of a period onto its beats.
//   RefineBeats: each beat moved to the steepest rise of the envelope within
//     12 ms around it, interpolated between hops, so it lies on the attack.
//   FitTempo: the tempo is the slope of a least-squares line through the beat
//     positions against their beat numbers (a gap of n periods counts n), over
//     the longest steady stretch at the song's period (not a section's); a
//     gap that moves the beats off their phase ends a stretch.
//
// Everything is allocated when the tracker is built, from the song's length.
// Deterministic: no clock, no randomness, the same song gives the same result.
//
// Threads: built, fed and run on the analysis worker thread; the stop flag is
// cleared by another thread.

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

class SmartCachingFile;

class OnsetBeatTracker {
  public:
    static constexpr int kDone = 1;
    static constexpr int kNoBeat = 0;  // no steady beat: too short, silent or too weak
    static constexpr int kStopped = 2;

    static constexpr int kHopFrames = 64;  // 2.9 ms at 22050 frames per second
    static constexpr int kBands = 4;
    static constexpr int kEnergyHops = 4;  // the log energy spans this many hops
    static constexpr double kMinBpm = 50.0;
    static constexpr double kMaxBpm = 250.0;
    // The tempo prior and the weights of the periodicity at a period's bar of
    // three, four or five (and two bars), chosen on the development corpus
    // (songs rendered from MIDI files and real recordings): they keep tempos
    // at 3/2, 4/3 and half the beat out.
    static constexpr double kPriorBpm = 130.0;    // centre of the tempo prior
    static constexpr double kPriorOctaves = 1.4;  // its width (one standard deviation)
    static constexpr double kThreeBeats = 0.25;
    static constexpr double kFourBeats = 0.5;
    static constexpr double kFiveBeats = 0.5;
    // The penalties on a beat interval unlike the period and unlike the
    // interval before it. Measured on the development corpus: with the first
    // alone a path wanders between beats and off-beats within a song; held as
    // close as kTightness it keeps to one row of beats through stretches of
    // stronger off-beats or swung notes (beat F 0.67 -> 0.72), but no longer
    // follows a tempo change of a sixth, which a path held as loosely as
    // kLooseTightness does (a click spread by the local score is weaker
    // against the penalties than on the raw envelope: 300 no longer followed
    // it). The close path is kept unless it has fewer than kCloseShare of the
    // loose one's beats (the rest fell where no onset is).
    static constexpr double kTightness = 1000.0;
    static constexpr double kLooseTightness = 30.0;
    static constexpr double kCloseShare = 0.9;
    static constexpr double kSteadiness = 300.0;
    // The path's periods: the song's own and those of sections at another
    // tempo (at most kMostPeriods in all). A section's tempo is the envelope's
    // best period over windows of kSectionSeconds, kSectionStep apart, at
    // least kSectionApart from the song's period and kSectionStronger times as
    // periodic as it there, in kSectionWindows windows in a row or more (about
    // half a minute). A path that changes from one period to another pays
    // kPeriodChange, once.
    static constexpr int kMostPeriods = 4;
    static constexpr double kSectionSeconds = 12.0;
    static constexpr double kSectionStep = 4.0;
    static constexpr int kSectionWindows = 5;
    static constexpr double kSectionApart = 0.06;
    static constexpr double kSectionStronger = 1.5;
    static constexpr double kPeriodChange = 10.0;
    // The width of the local score's Gaussian (one standard deviation), in
    // periods. Measured on the development corpus: on the raw envelope a path
    // free to shift a few milliseconds at each beat gathers the strongest of
    // the notes scattered around the off-beats and out-scores the beats' one
    // sharp onset each (beat F 0.74 -> 0.79 smoothed; 1/16 and 1/64 do less).
    static constexpr double kLocalWidth = 1.0 / 32.0;
    // Below these the envelope does not repeat enough to be a beat: on its own,
    // and where the searches locked a tempo too. Measured on the development
    // corpus: beatless material (on which no search locks) reaches 0.07,
    // songs with a steady beat in four stay above 0.15, a song in 5/4 with
    // little at the beat reaches 0.118.
    static constexpr double kMinConfidence = 0.11;
    static constexpr double kMinConfidenceWithLock = 0.08;
    static constexpr int kTempoHops = 4;        // the tempo is found on sums of 4 hops
    static constexpr double kWidestStep = 1.4;  // beat intervals within P/1.4 .. 1.4 P
    static constexpr int kMinBeats = 8;
    // Beats move on to a swing's beat where the onsets a third of a period
    // after them are this much stronger than those a sixth, half and two
    // thirds of a period after them, and at least kSwungBeat of those under
    // them: a swing's beat is a note of the song, about as strong as its
    // off-beat (0.53 and more on the development corpus); a ghost note or a
    // shaker is not.
    static constexpr double kShortLong = 1.5;
    static constexpr double kSwungBeat = 0.25;
    // Beats move on by half a period where the low band's onsets there are
    // this much stronger than under the beats. Measured on the development
    // corpus: songs on their off-beats reach 1.1 and more, songs on their
    // beats at most 0.97.
    static constexpr double kLowBandOnBeat = 1.05;
    // The rows of beats that judge a period's relatives: windows of 8 s (a
    // song's tempo moves little within one), each beat meeting the strongest
    // onset within 2 hops (6 ms), periods within 1 % in steps of 0.25 %.
    static constexpr double kGridSeconds = 8.0;
    static constexpr int kGridReach = 2;
    static constexpr int kGridSteps = 4;
    static constexpr double kGridStep = 0.0025;
    static constexpr int kStopCheckHops = 4096;  // the tracking looks at the stop flag this often

    // Reads through the source (not owned), which must deliver mono 16-bit
    // frames; the flag (not owned, may be null) stops the run when cleared.
    // Starts observing the source's reads at once.
    OnsetBeatTracker(SmartCachingFile* source, const std::atomic<int>* keepRunning);
    ~OnsetBeatTracker();
    OnsetBeatTracker(const OnsetBeatTracker&) = delete;
    OnsetBeatTracker& operator=(const OnsetBeatTracker&) = delete;

    // The stages after Observe: kDone (estimatedBpm, confidence, bpm and beats
    // hold the result; the caller judges the confidence), kNoBeat or kStopped. After kDone or
    // kNoBeat the envelope stays for TrackAt.
    int Run();
    // Tracks the beats at another tempo (bpm and beats): kDone, kNoBeat (too
    // few beats) or kStopped.
    int TrackAt(double tempo);

    double estimatedBpm = 0.0;  // the envelope's own tempo
    double bpm = 0.0;           // tempo fitted to the beats
    std::vector<int> beats;     // beat positions in frames, ascending
    double confidence = 0.0;    // 0 .. 1: how strongly the envelope repeats at the beat

  private:
    void Observe(int first, const std::int16_t* frames, int count);
    bool FillGaps();
    void BuildEnvelope();
    bool EstimateTempo();
    // How well a steady row of beats at a period (hops) sits on the onsets:
    // per window of kGridSeconds, the mean strength under the row at its best
    // phase over the window's mean, averaged over the windows; in the
    // envelope and in the low band.
    struct Grid {
        double period;  // hops per beat
        double all;     // in the envelope
        double low;     // in the low band
    };
    void FindGridPeaks();
    int GridWindow() const;  // hops per window
    Grid GridAt(double beatHops) const;
    // The best of GridAt within kGridSteps steps of kGridStep around a period,
    // and half a step either side of that: the period read from the
    // correlation is a few tenths of a percent off, which puts a row a good
    // part of a beat off within a window.
    Grid BestGrid(double beatHops) const;
    void BuildLocalScore();
    void FindSectionPeriods();
    bool TrackBeats(double tightness);  // false when stopped
    void ChoosePhase();
    void RefineBeats();
    bool FitTempo();
    bool ShouldStop() const;

    SmartCachingFile* source;             // not owned
    const std::atomic<int>* keepRunning;  // not owned; null: never stops
    int rate;                             // frames per second of the source
    int frames;                           // the song's length in frames
    int hops;                             // hops of the song
    // The band split: three one-pole low-passes (at 150, 500 and 2000 Hz) whose
    // differences are the bands; their state carries over between contiguous
    // pieces.
    std::array<double, kBands - 1> lowPassGain{};
    std::array<double, kBands - 1> lowPassState{};
    int nextFrame = -1;    // the frame after the last one observed; -1: none yet
    int warmUntil = 0;     // hops before this frame are left to the filters' warm-up
    int partialHop = -1;   // the hop being summed, -1: none
    int partialCount = 0;  // frames summed into it
    std::array<double, kBands> partial{};           // its band energies so far
    std::vector<std::array<float, kBands>> energy;  // band energies per hop
    std::vector<std::uint8_t> done;                 // 1: the hop's energies are complete
    std::vector<double> envelope;                   // onset strength per hop
    std::vector<double> lowRise;                    // the low band's share of it
    std::vector<double> local;                      // the envelope smoothed for the path
    std::vector<double> kernel;                     // the smoothing's weights, centre first
    std::vector<double> coarse;                     // the envelope summed per kTempoHops, centred
    std::vector<double> correlation;                // its autocorrelation per lag
    std::vector<double> fineCorrelation;            // the same per lag in hops, where known
    std::vector<std::uint8_t> fineKnown;            // 1: that lag's correlation is known
    std::vector<double> score;                      // best path score per hop and period
    std::vector<int> previous;                      // the beat before on that path (hop
                                                    // times periods plus period), -1: none
    std::vector<double> penalty;                    // per period and interval in hops
    std::vector<double> periods;                    // the path's periods in hops, the song's first
    std::vector<double> stepSums;                   // the envelope summed per kTempoHops
    std::vector<double> sectionCorrelation;         // one window's correlation per lag
    std::vector<double> sectionWindow;              // that window about its mean
    std::vector<double> switchScore;                // per hop and period, the best score of
                                                    // another period there, less the change
    std::vector<int> switchFrom;                    // where that is (as previous), -1: none
    std::vector<double> logInterval;                // the log of each of those intervals
    std::vector<int> beatHops;                      // the tracked beats, in hops
    std::vector<int> closeHops;                     // those of the path held close
    std::vector<double> strengths;                  // the envelope under each of them
    std::vector<double> readBuffer;                 // frames read by FillGaps
    std::vector<std::int16_t> gapSamples;           // the same, as samples
    double period = 0.0;                            // hops per beat
    // The envelope's and the low band's peaks within kGridReach of each hop,
    // and their means per window of GridAt.
    std::vector<std::array<double, 2>> gridPeaks;
    std::vector<std::array<double, 2>> gridMeans;
};
