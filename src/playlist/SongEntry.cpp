/*
 * An entry starts from the options' defaults and the length and tag read from its file, and
 * NormaliseTimes then brings its times inside the song. What the analysis worker writes later
 * feeds the beat lookup, the planned start, the BPM text and the gain. A negative stopAt counts
 * back from the end, and EffectiveEnd and NormaliseTimes resolve it alike, so a change to one
 * belongs in the other.
 */
#include "playlist/SongEntry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "shell/Options.h"
#include "sources/FileReader.h"
#include "sources/OpenSongReader.h"
#include "threads/Locker.h"

SongEntry::DeckRemover SongEntry::deckRemover = nullptr;

// The options are copied, so a later change to them does not reach this entry. songLength must be
// set before NormaliseTimes, which measures everything against it.
SongEntry::SongEntry(TitlesList* owner, std::string_view path, const Options& options)
    : owner(owner), filename(path) {
    mixingLen = options.defaultMixingLen;
    fadingInLen = options.defaultFadingLen;
    fadingOutLen = options.defaultFadingLen;
    pitchingLen = options.defaultPitchingLen;
    startAt = options.defaultStartAt;
    stopAt = options.defaultStopAt;
    useFadeIn = options.useFadeIn;
    useFadeOut = options.useFadeOut;
    useTempolink = options.useTempolink;
    useFadeDetect = options.useFadingDetection;
    splitPitching = options.splitPitching;
    useHalfDouble = options.useHalfDouble;
    useBarAlign = options.useBarAlign;
    useLoudness = options.useLoudness;
    loudnessTarget = options.loudnessTarget;

    // Opened for its length and tag only: no delivered rate, no work buffers.
    const std::unique_ptr<FileReader> reader = OpenSongReader(path, SongFormat{});
    const bool tagged = reader->TagTitle(title, artist);
    if (!tagged) {
        std::size_t slash = filename.rfind('/');
        title = slash == std::string::npos ? filename : filename.substr(slash + 1);
    }
    // Multiplied as double, since the product outgrows 32 bits: 30 minutes at 44100 Hz are
    // 79380000 × 1000, which gives 1800000 ms.
    songLength =
        static_cast<int>(static_cast<double>(reader->SrcLength()) * 1000.0 / reader->SrcRate());
    // The defaults may lie outside a short song: a song shorter than its start
    // point would be handed over to at its very end and never sound.
    NormaliseTimes(options);
}

SongEntry::~SongEntry() {
    if (deck != nullptr && deckRemover != nullptr) {
        deckRemover(deck);
    }
    deck = nullptr;
}

// With target -14, a song at -20 wants 6 dB; a peak of 1.0 allows only 3 dB, a factor of about
// 1.41, while a peak of 0.5 allows about 9 and leaves the 6. A song at -8 is lowered by 6 dB
// whatever its peak.
double SongEntry::LoudnessGain(double loudness, double peak, double target) {
    if (!std::isfinite(loudness) || loudness <= kNoLoudness) return 1.0;
    double gainDb = std::min(target - loudness, kMostLoudnessBoostDb);
    // A boost lifts the song's loudest sample at most this far past full scale,
    // for the limiter to take back on a few peaks rather than on the whole song.
    if (gainDb > 0.0 && peak > 0.0) {
        // The outer max keeps a boost from turning into a cut when the peak is already more than
        // kLimiterReachDb over full scale.
        gainDb = std::max(0.0, std::min(gainDb, kLimiterReachDb - 20.0 * std::log10(peak)));
    }
    return std::pow(10.0, gainDb / 20.0);
}

double SongEntry::PlayGain() const {
    if (useLoudness == 0) return 1.0;
    // The worker writes the measure under its lock.
    if (workerLock == nullptr) return LoudnessGain(loudness, loudnessPeak, loudnessTarget);
    ScopedLock hold(*workerLock, "SongEntry", __LINE__);
    return LoudnessGain(loudness, loudnessPeak, loudnessTarget);
}

int SongEntry::EffectiveEnd() const {
    if (stopAt < 0) {
        // In a song of 180000, -5000 gives 175000; -200000 would lie before the start and gives
        // the whole song.
        int end = stopAt + songLength;
        return end < 0 ? songLength : end;
    }
    if (stopAt == 0 || stopAt > songLength) {
        return songLength;
    }
    return stopAt;
}

void SongEntry::InsertBeat(int position) {
    beats.insert(std::lower_bound(beats.begin(), beats.end(), position), position);
}

int SongEntry::NearestBeat(int time) const {
    if (beats.empty()) {
        return -1;
    }
    // The first beat after the time, so the one before it is at or ahead of the time. With beats
    // 500 and 1000, time 750 is 250 from both and the strict comparison below picks 1000.
    auto after = std::upper_bound(beats.begin(), beats.end(), time);
    if (after == beats.begin()) {
        return beats.front();
    }
    if (after == beats.end()) {
        return beats.back();
    }
    int before = *(after - 1);
    return time - before < *after - time ? before : *after;
}

int SongEntry::PlannedStart() const {
    // Music that starts before the default start point is playing there
    // already: the start point stands.
    if (startAtSet != 0 || tempolinkStatus != StatusOk || musicStart <= startAt ||
        musicStart >= songLength) {
        return startAt;
    }
    return musicStart;
}

std::string SongEntry::BpmText() const {
    switch (tempolinkStatus) {
        case StatusAnalysing:
            return "...";
        case StatusNotUsed:
            return "---";
        case StatusOk: {
            char text[32];
            // The fraction is cut off, not rounded: 95.7 shows as "095".
            std::snprintf(text, sizeof text, "%03d", static_cast<int>(bpm));
            return text;
        }
        case StatusFailed:
            return "BAD";
        default:
            return "???";
    }
}

const char* SongEntry::StatusText(int status) {
    switch (status) {
        case StatusNone:
            return "NO STATUS (YET)";
        case StatusAnalysing:
            return "BEEING TEMPOLINKED";
        case StatusNotUsed:
            return "NOT USING TEMPOLINK";
        case StatusOk:
            return "STATUS OK";
        case StatusFailed:
            return "STATUS FAILED";
        case StatusNotAllowed:
            return "TEMPOLINK NOT ALLOWED (YET)";
        default:
            return "";
    }
}

// The order matters: start and end fix the playable length, which bounds mixingLen, which in turn
// bounds both fades.
void SongEntry::NormaliseTimes(const Options& options) {
    if (startAt >= songLength) {
        startAt = 0;
    }
    int end;
    // A stopAt counted back from the end stays negative, so it still fits when songLength is
    // corrected later.
    if (stopAt < 0 && stopAt + songLength >= 0) {
        end = stopAt + songLength;
    } else if (stopAt <= 0 || stopAt > songLength) {
        stopAt = songLength;
        end = songLength;
    } else {
        end = stopAt;
    }
    if (end <= startAt) {
        startAt = 0;
        stopAt = songLength;
        end = songLength;
    }
    int playable = end - startAt;
    // With 8000 playable, a mixingLen of 12000 and a default of 10000, the default is still too
    // long and 8000 is used.
    if (mixingLen > playable) {
        mixingLen = options.defaultMixingLen;
        if (mixingLen > playable) mixingLen = playable;
    }
    for (int* fade : {&fadingInLen, &fadingOutLen}) {
        if (*fade > mixingLen) {
            *fade = options.defaultFadingLen;
            if (*fade > mixingLen) *fade = mixingLen;
        }
    }
}
