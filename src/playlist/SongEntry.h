#pragma once

// One song of the titles list: its file, the mixing settings that apply when it
// hands over to the next song, the results of the background analysis, and the
// deck that plays it, if any.
//
// Times are milliseconds from the start of the song.
//
// The results of the analysis are kept in the analysis cache: a new one gets
// its line in kCachedFields (analysis/AnalysisCache.cpp) and a bump of
// kAnalysisVersion, or a song taken from the cache goes without it.
//
// Threads: created, edited and destroyed on the user-interface thread. The
// analysis worker writes tempolinkStatus (under the titles list's worker lock),
// beats, bpm, coverage, the fade and silence fields, songLength and possibly
// stopAt while the user-interface thread may read them; the entry has no lock of
// its own.

#include <string>
#include <string_view>
#include <vector>

class Locker;
class Options;
class PartnerFileReader;
class TitlesList;

class SongEntry {
  public:
    enum Status {
        StatusNone = 0,
        StatusAnalysing = 1,
        StatusNotUsed = 2,
        StatusOk = 3,
        StatusFailed = 4,
        StatusNotAllowed = 5,
    };

    // Opens the song once, in its own format, for its length and tag title,
    // copies the song defaults from the options and brings them inside the
    // song (NormaliseTimes). An ErrorText of the reader (a
    // song that cannot be opened) passes to the caller.
    SongEntry(TitlesList* owner, std::string_view path, const Options& options);
    // Removes the entry's deck, if it has one, through deckRemover.
    ~SongEntry();
    SongEntry(const SongEntry&) = delete;
    SongEntry& operator=(const SongEntry&) = delete;

    // The deck's removal from the audio player belongs to the engine, which sets
    // this hook once; while it is unset an entry with a deck only forgets it.
    using DeckRemover = void (*)(PartnerFileReader* deck);
    static DeckRemover deckRemover;

    // Loudness: what a song gets before it is measured, the level songs are
    // brought to unless the options name another (LUFS), the most it is lifted
    // (dB) and how far past full scale its loudest sample may be lifted (dB),
    // for the mix's limiter.
    static constexpr double kNoLoudness = -70.0;
    static constexpr double kLoudnessTarget = -14.0;
    static constexpr double kMostLoudnessBoostDb = 6.0;
    static constexpr double kLimiterReachDb = 3.0;
    // The gain (a factor) that brings a song of this integrated loudness (LUFS)
    // and sample peak (full scale 1) to target (LUFS): 1 for an unmeasured or
    // silent song (kNoLoudness or below).
    static double LoudnessGain(double loudness, double peak, double target = kLoudnessTarget);
    // The gain the song's deck plays it at: LoudnessGain while useLoudness is
    // on, else 1.
    double PlayGain() const;

    // The absolute end position from stopAt and songLength.
    int EffectiveEnd() const;
    // Inserts in front of the first beat that is not smaller.
    void InsertBeat(int position);
    // The beat nearest to the time (the later one of two at equal distance), the
    // first before the first beat, the last from the last one on; -1 without beats.
    int NearestBeat(int time) const;
    // Where the song starts when it enters a mix: where its music starts, as
    // the analysis found it after a quiet or silent lead, while its start
    // point is the default one and lies in that lead; otherwise the start
    // point. Reads the analysis
    // results: under the worker lock, or once the song is analysed.
    int PlannedStart() const;
    // The titles list's BPM column text.
    std::string BpmText() const;
    // The properties dialog's text for a status.
    static const char* StatusText(int status);
    // Brings startAt, stopAt, mixingLen and the fade lengths into range, with the
    // options' current defaults as fallbacks. Called when the entry is made, when
    // a deck gives the song's exact length, and after the settings are edited.
    void NormaliseTimes(const Options& options);

    TitlesList* owner;  // not owned
    std::string filename;
    int tempolinkStatus = StatusNone;
    std::vector<int> beats;  // ascending
    int coverage = 0;
    std::string artist;  // empty without a tag
    std::string title;
    int mixingLen = 0;
    int fadingInLen = 0;
    int fadingOutLen = 0;
    int pitchingLen = 0;
    int startAt = 0;
    // 1 once the user gave the song a start point of its own (the properties
    // dialog, or a playlist that holds one other than the default).
    int startAtSet = 0;
    int stopAt = 0;  // > 0 absolute, < 0 counted back from the end, 0 the end
    int useFadeIn = 0;
    int fadeInFound = 0;
    int silenceInFound = 0;
    int useFadeOut = 0;
    int fadeOutFound = 0;
    int silenceOutFound = 0;
    int useTempolink = 0;
    int useFadeDetect = 0;
    int splitPitching = 0;
    // Mix with the next song at half or twice its tempo when that is the close
    // match, every other beat of the faster song on a beat of the slower.
    int useHalfDouble = 0;
    // Move a beat-matched hand-over onto the bars and phrases of both songs.
    int useBarAlign = 0;
    // Play the song at the gain that brings it to the common loudness, the
    // options' loudnessTarget when the song was added (LUFS).
    int useLoudness = 0;
    int loudnessTarget = static_cast<int>(kLoudnessTarget);
    double bpm = 0.0;
    int songLength = 0;
    // Which analysis stage gave the tempo and beats (kStageNone, kStageLock,
    // kStageWholeSong), and how steady their beat is, 0 .. 1.
    int analysisStage = 0;
    double confidence = 0.0;
    // The bars over the beats: beats to the bar (0: none found), the beats
    // that start a bar, and the bars that start a phrase of phraseBars bars (0:
    // no phrase grid), all ascending milliseconds equal to beats of the song.
    int beatsPerBar = 0;
    std::vector<int> downbeats;
    int phraseBars = 0;
    std::vector<int> phrases;
    // The first downbeat after a quiet or silent lead, where the song starts
    // when its start point is the default; -1 when it is loud from its start.
    int musicStart = -1;
    // The song's integrated loudness (LUFS; kNoLoudness until the analysis has
    // measured it) and its sample peak (full scale 1), written by the worker
    // under its lock.
    double loudness = kNoLoudness;
    double loudnessPeak = 0.0;
    PartnerFileReader* deck = nullptr;  // not owned: the audio player owns decks
    // The titles list's worker lock once the entry is in the list (not owned),
    // under which the worker writes the status, songLength and stopAt.
    Locker* workerLock = nullptr;
};
