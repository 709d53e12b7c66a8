#pragma once

// Bars and phrases over a song's beats, and where its music starts.
//
// Stages, in order:
//   MeasureBeats: per beat, from the song itself: its accent (the rise of the
//     energy across the beat, in four bands), the song's chroma over the beat
//     (twelve pitch classes from 65 Hz to 2 kHz) and its log energy in four
//     bands.
//   FindDownbeats: per meter (4, then 3), the best count of every beat's place
//     in its bar by dynamic programming: a bar's first beat scores the change
//     of harmony from the two beats before to the two from it, and its accent
//     in the lowest band (a bass note, a kick), each as a z-score over the
//     song; a count that slips (a beat too many or too few tracked) costs
//     kSlipCost. Three beats to the bar only where that count
//     stands out clearly more than four does (kThreeOverFour): 4/4 first; no
//     bars where neither stands out (kMinContrast). The meter is chosen on the
//     bar starts alone; a bar of four is then counted again with the upper
//     bands' accent on its second and fourth beats as evidence of those places
//     (the back beat, kBackBeatWeight).
//   FindPhrases: per bar, the mean energy, chroma and accent of its beats; the
//     change at each bar line between the two bars before and the two after;
//     the phrase length (4, 8 or 16 bars) and offset at whose bar lines the
//     change stands out most. A longer phrase is taken only where it stands out
//     more than the shorter one it holds (kLongerPhrase); where no length stands
//     out (kPhraseContrast) there is no phrase grid.
//   FindMusicStart: the level of the song in blocks of 100 ms against its
//     median; a lead of at least kShortestQuietLead that stays more than
//     kQuietLeadDb below it, ending at a block that reaches that level and
//     from which every 3 s stretch beginning within 8 s holds it, makes the
//     music start at the first downbeat from there (the
//     first beat in a song without bars). Songs that are loud from their first
//     half second have no such start (-1).
//
// Everything is allocated when the tracker runs, from the number of beats.
// Deterministic.
//
// Threads: built and run on the analysis worker thread; the stop flag is
// cleared by another thread.

#include <array>
#include <atomic>
#include <map>
#include <vector>

#include "analysis/fftmisc.h"

class SmartCachingFile;

class BarTracker {
  public:
    static constexpr int kDone = 1;
    static constexpr int kNoBars = 0;  // too few beats for bars
    static constexpr int kStopped = 2;

    static constexpr int kFftSize = 4096;       // 186 ms at 22050 frames per second
    static constexpr int kAccentFrames = 1024;  // the energy just before and after a beat
    static constexpr int kBands = 4;
    static constexpr int kChroma = 12;
    static constexpr int kMinBeats = 16;
    static constexpr double kSlipCost = 8.0;
    // How much the accent of the two upper bands (a snare, a clap) on the
    // second and fourth beat of a bar of four counts for that place in the bar.
    // Harmony that changes a beat ahead of the bar line (blues, swing) pulls the
    // bar a beat early, which the back beat holds; but in songs whose every band,
    // snare and hats too, peaks on the first and third beat, the back beat moves
    // the bar a beat late. Nothing measured per song tells the two apart (the
    // upper bands against the lowest, their alternation, the harmony's place),
    // so the weight is the one best over both kinds together: downbeat F over
    // true beats, MIDI renders with harmony ahead and tracker modules, 0.71 at
    // 0.5, 0.79 without, 0.80 at 0.2.
    static constexpr double kBackBeatWeight = 0.2;
    static constexpr double kThreeOverFour = 1.3;
    // The least contrast of the bar starts against the other beats (their
    // mean evidence less the others', in z-scores) that shows bars. Measured
    // on the development corpus: click tracks reach 0.02 to 0.19 (one 0.49),
    // songs with bars 0.35 to 3 (three whose beats are wrong 0.04 to 0.21).
    static constexpr double kMinContrast = 0.3;
    static constexpr double kPhraseContrast = 0.8;  // in deviations of the bar-line change
    static constexpr double kLongerPhrase = 1.15;
    static constexpr double kQuietLeadDb = 6.0;
    static constexpr double kShortestQuietLead = 0.5;  // seconds

    // Reads through the source (not owned): mono 16-bit frames; the flag (not
    // owned, may be null) stops the run when cleared.
    BarTracker(SmartCachingFile* source, const std::atomic<int>* keepRunning);

    // beats: ascending frames of the source. kDone (the fields below hold the
    // result), kNoBars or kStopped.
    int Run(const std::vector<int>& beats);

    int beatsPerBar = 0;
    std::vector<int> downbeats;  // frames, a subset of the beats
    int phraseBars = 0;          // 0: no phrase grid
    std::vector<int> phrases;    // frames, a subset of the downbeats
    int musicStart = -1;         // frames; -1: the song is loud from its start

  private:
    // What one beat shows, from its frame to the next beat's.
    struct BeatFeatures {
        std::array<double, kBands> accent{};   // rise of the log energy per band
        std::array<double, kChroma> chroma{};  // unit length, or all 0 in silence
        std::array<double, kBands> level{};    // log energy per band
        double barStart = 0.0;                 // evidence of a bar starting here
        double backBeat = 0.0;                 // the upper bands' accent, z-scores summed
    };

    bool MeasureBeats(const std::vector<int>& beats);
    void FindDownbeats(const std::vector<int>& beats);
    // The best count at the given meter: each beat's place in its bar (0 its
    // first beat) into places, the back beats of a bar of four weighing
    // backBeatWeight; returns how much more the bar starts score than the other
    // beats on average.
    double CountBeats(const std::vector<int>& beats, int meter, double backBeatWeight,
                      std::vector<int>& places);
    void FindPhrases();
    bool FindMusicStart(const std::vector<int>& beats);
    bool ShouldStop() const;
    // count frames from first into a transform's input (Hann window), the rest
    // of it silent.
    void ReadWindowed(int first, int count, std::vector<double>& into);
    // The spectrum's power per bin of kFftSize (Hann window) of the frames from
    // first on, into power.
    void Spectrum(int first, int count);
    // The energy per band of the kAccentFrames frames from first on (Hann
    // window), through a transform of their own length.
    std::array<double, kBands> AccentEnergies(int first);
    // The Hann window of count frames, scaled from samples to full scale.
    const std::vector<double>& WindowOf(int count);

    SmartCachingFile* source;                               // not owned
    const std::atomic<int>* keepRunning;                    // not owned; null: never stops
    int rate;                                               // frames per second of the source
    int frames;                                             // the song's length in frames
    Fft fft;                                                // of kFftSize
    Fft accentFft;                                          // of kAccentFrames
    std::vector<double> accentSamples;                      // an accent window's frames, windowed
    std::array<std::vector<int>, kBands> accentBinsOfBand;  // its bins of each band
    std::vector<double> samples;                            // frames read, windowed
    std::vector<double> power;                              // its power per bin, up to kFftSize / 2
    std::map<int, std::vector<double>> windows;             // the Hann windows made, by length
    std::vector<int> bandOfBin;                             // each bin's band (0 .. kBands - 1)
    std::vector<int> chromaOfBin;  // each bin's pitch class, -1 outside 65 Hz .. 2 kHz
    std::array<std::vector<int>, kBands> binsOfBand;     // the bins of each band, rising
    std::array<std::vector<int>, kChroma> binsOfChroma;  // the bins of each pitch class, rising
    std::vector<BeatFeatures> features;                  // per beat
    std::vector<int> places;                             // per beat, its place in the bar chosen
    std::vector<int> barBeats;                           // the beat index of each downbeat
    std::vector<double> blockLevels;                     // the song's level per 100 ms, dB
};
