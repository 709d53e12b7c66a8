#pragma once

// The analysis of one song of the titles list, as the background worker runs it:
// fade and silence detection at both ends of the song, then tempo locks and beat
// tracking, one search after another until the end of the song.
//
// A search locks a tempo from its start frame on (TempoMatcher), tracks the beats
// backward from the lock to the start frame and forward to the end of the song
// (BeatTracker), and stores them. When the forward pass loses the beat for more
// than 20 seconds, the next search starts at the last beat it stored.
//
// AnalyseSong works on a SongEntry, or anything with the fields it names
// (filename, useTempolink, useFadeDetect, stopAt, songLength, the four fade
// results, bpm, beats, InsertBeat, coverage); the entry's status is written
// through the AnalysisHost, which holds the worker's lock and posts
// WM_SONG_STATUS.
//
// BeatCoverage: the share of a song covered by its beats, in percent. With one
// beat h = 60000 / bpm milliseconds and the song g milliseconds long, the song
// should hold g / h beats; the beats missing are those before the first beat,
// after the last one, and inside every gap wider than two beats. All integer
// milliseconds, truncated; the result may be negative.
//
// Threads: AnalyseSong runs on the worker thread. It writes the entry's fields
// other than the status without a lock; the user-interface thread reads them
// when WM_SONG_STATUS reaches it.

#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "analysis/AnalysisCache.h"
#include "analysis/BarTracker.h"
#include "analysis/BeatTracker.h"
#include "analysis/FadeDetector.h"
#include "analysis/LoudnessMeter.h"
#include "analysis/OnsetBeatTracker.h"
#include "analysis/TempoMatcher.h"
#include "platform/kernel/Kernel.h"
#include "shell/globals.h"
#include "sources/FileReader.h"
#include "sources/OpenSongReader.h"
#include "sources/SmartCachingFile.h"
#include "threads/Threadable.h"

// Posted to the main window with the song entry as wParam whenever the worker
// changes a song's status.
constexpr unsigned WM_SONG_STATUS = 0x0400 + 16;

// Milliseconds per frame of the 22050 Hz analysis copy, as the beat positions
// are converted.
constexpr double kMillisecondsPerAnalysisFrame = 0.045351473922902494;

// The format the analysis reads a song in.
constexpr int kAnalysisRate = 22050;
constexpr int kAnalysisChannels = 1;
constexpr int kAnalysisBytesPerSample = 2;

// Which stage gave a song's tempo and beats: none (the song failed), the lock
// and tracking of single runs (with the tempo fitted and the beats refined by
// the whole-song stage when both agree), or the whole-song stage alone.
constexpr int kStageNone = 0;
constexpr int kStageLock = 1;
constexpr int kStageWholeSong = 2;
// Tempos within this share of each other are the same tempo.
constexpr double kSameTempo = 0.04;

// The version of what the analysis gives a song. Results kept in the analysis
// cache are served only to the version that made them, so every change that
// can change a song's results (a different tempo, beat, fade or coverage, a new
// result) bumps it; a new result also gets its line in the cache's table of
// kept fields (AnalysisCache.cpp).
// 2: bars, phrases and the music's start; 3: loudness; 4: steadier beats;
// 5: tempo and confidence judged at bars of three, four or five beats;
// 6: MP3s trimmed of the encoder's and decoder's delay, beats off the off-beats;
// 7: the loudness through the meter's own filters (within 0.03 LU of 6's);
// 8: the back beat in the bar count; 9: a music start held over 8 s;
// 10: the beat path held closer to the period; 11: accents through a transform
// of their own length; 12: a period's bar looked for from the period between
// lags too; 13: a busy pattern between the beats taken for no swing; 14: the
// beat path over the envelope smoothed at the beat's scale; 15: no tempo fitted
// across a gap that moves the beats off their phase; 16: a period and its bar
// looked for between lags at every hop, lags to 6 s; 17: the back beat
// weighing less, so that a snare on one and three keeps its bar; 18: a faint
// note a third after the beats taken for no swing; 19: the beat at 2/3 or 3/4
// of the period read where a row of beats there sits on stronger onsets; 20:
// the beat path over the song's period and those of sections at a tempo of
// their own.
constexpr int kAnalysisVersion = 20;

// Song statuses.
constexpr int kStatusNone = 0;
constexpr int kStatusAnalysing = 1;
constexpr int kStatusNotUsed = 2;
constexpr int kStatusOk = 3;
constexpr int kStatusFailed = 4;
constexpr int kStatusNotAllowed = 5;

// beats: ascending milliseconds, at least one; bpm > 0; songFrames: the song's
// length in analysis frames. A song shorter than one beat has no coverage (0).
int BeatCoverage(const std::vector<int>& beats, double bpm, int songFrames);

// The format the analysis reads its songs in.
constexpr SongFormat kAnalysisFormat{kAnalysisRate, kAnalysisChannels, kAnalysisBytesPerSample};

// What AnalyseSong needs of the worker that runs it.
class AnalysisHost {
  public:
    virtual ~AnalysisHost() = default;
    // The worker task's stop test (a stop asked marks the task stopped).
    virtual bool ShouldStop() = 0;
    // The worker's keepRunning flag: the stop flag of the analysis objects.
    virtual const std::atomic<int>* KeepRunning() = 0;
    virtual bool TempolinkAllowed() = 0;
    // Writes the song's status. lockLine: the titles list's call site under
    // whose worker lock it is written, 0 for none. post: also post
    // WM_SONG_STATUS (when the main window exists).
    virtual void SetStatus(int status, int lockLine, bool post) = 0;
    virtual void PostStatus() = 0;
    // Runs write, which changes entry fields that the user-interface thread reads
    // whatever the status, under the lock SetStatus takes (none by default).
    virtual void WriteUnderLock(int lockLine, const std::function<void()>& write) { write(); }
    // The cache that a song's results are looked up in before it is analysed
    // and kept in afterwards; null for none.
    virtual AnalysisCache* Cache() { return nullptr; }
};

// The host of a song's analysis run by a worker task: the task's stop test, its
// owner's keepRunning flag, and the owner's lock (the titles list's worker lock,
// taken at the call sites "TitlesList" line N) around the status writes.
class TaskAnalysisHost : public AnalysisHost {
  public:
    // status: the entry's tempolinkStatus. tempolinkAllowed: reads the titles
    // list's flag. post: posts WM_SONG_STATUS for the entry when the main window
    // exists. The task and the status are not owned.
    TaskAnalysisHost(ThreadTask& task, int& status, std::function<bool()> tempolinkAllowed,
                     std::function<void()> post, AnalysisCache* cache = nullptr);

    bool ShouldStop() override;
    const std::atomic<int>* KeepRunning() override;
    bool TempolinkAllowed() override;
    void SetStatus(int newStatus, int lockLine, bool post) override;
    void PostStatus() override;
    void WriteUnderLock(int lockLine, const std::function<void()>& write) override;
    AnalysisCache* Cache() override { return cache; }

  private:
    ThreadTask& task;
    int& status;
    std::function<bool()> tempolinkAllowed;
    std::function<void()> post;
    AnalysisCache* cache;  // not owned
};

// The tempo searches of steps over a song already open, into the entry. The
// final status: kStatusOk, kStatusFailed, kStatusNotUsed (useTempolink cleared
// meanwhile) or kStatusNone (stopped).
template <typename Entry>
int TrackSongTempo(Entry& entry, SmartCachingFile& source, AnalysisHost& host) {
    const std::atomic<int>* keepRunning = host.KeepRunning();
    int searchStart = 0;
    int searches = 0;
    auto store = [&](const BeatTracker& tracker) {
        for (const BeatTracker::BeatRecord& beat : tracker.beatList) {
            entry.InsertBeat(static_cast<int>(beat.position * kMillisecondsPerAnalysisFrame));
        }
    };
    while (entry.useTempolink != 0 && !host.ShouldStop()) {
        TempoMatcher matcher(&source, searchStart, keepRunning);
        const int matched = matcher.Run();
        if (matched == TempoMatcher::kStopped) return kStatusNone;
        if (matched == TempoMatcher::kReadFailed) return kStatusFailed;
        if (matched == TempoMatcher::kEndOfSong) {
            // No tempo anywhere in the song: failed. No tempo after the beats of
            // the searches before: those beats stand, with their coverage.
            if (searches == 0) return kStatusFailed;
            if (!entry.beats.empty() && entry.bpm > 0) {
                entry.coverage = BeatCoverage(entry.beats, entry.bpm, source.Length());
            }
            return kStatusOk;
        }
        ++searches;
        entry.bpm = matcher.bpm;
        if (host.ShouldStop()) return kStatusNone;

        BeatTracker backward(&source, -1, matcher, keepRunning, searchStart);
        const int back = backward.Run();
        if (back == BeatTracker::kStopped) return kStatusNone;
        if (back == BeatTracker::kReadFailed) return kStatusFailed;
        store(backward);
        if (host.ShouldStop()) return kStatusNone;

        BeatTracker forward(&source, 1, matcher, keepRunning, source.Length());
        const int ahead = forward.Run();
        if (ahead == BeatTracker::kStopped) return kStatusNone;
        if (ahead < 0) return kStatusFailed;
        store(forward);
        if (ahead == BeatTracker::kLimitReached) {
            if (!entry.beats.empty() && entry.bpm > 0) {
                entry.coverage = BeatCoverage(entry.beats, entry.bpm, source.Length());
                return kStatusOk;
            }
            // A lock within one period of both ends of the song found no beat;
            // marking it failed keeps the worker from picking it again at once.
            return kStatusFailed;
        }
        searchStart = forward.lastBeat;
        if (host.ShouldStop()) return kStatusNone;
    }
    return entry.useTempolink == 0 ? kStatusNotUsed : kStatusNone;
}

// Settles the song's tempo and beats from the searches' status and the
// whole-song stage (whose Observe has seen the song as the searches read it).
// Without a steady beat over the whole song the song fails, even where the
// searches locked: a lock on a few runs of it is not a beat to mix on (a lock
// lowers the confidence needed, being evidence of a beat of its own). The
// whole-song tempo and beats stand: measured on the development corpus, where
// it and the lock disagree the whole-song tempo is the right one (the lock
// mostly at half, double or 4/3 of it). The stage is the lock's where the two
// agree. Either way the entry's tempo is the one fitted to the tracked beats,
// and the beats lie on their attacks.
template <typename Entry>
int SettleSongTempo(Entry& entry, int status, OnsetBeatTracker& whole, int songFrames) {
    entry.analysisStage = kStageNone;
    entry.confidence = 0.0;
    if (status != kStatusOk && status != kStatusFailed) return status;
    const int result = whole.Run();
    if (result == OnsetBeatTracker::kStopped) return kStatusNone;
    entry.confidence = whole.confidence;
    const bool locked = status == kStatusOk && entry.bpm > 0.0;
    const double least =
        locked ? OnsetBeatTracker::kMinConfidenceWithLock : OnsetBeatTracker::kMinConfidence;
    if (result != OnsetBeatTracker::kDone || whole.confidence < least) {
        std::vector<int>().swap(entry.beats);
        return kStatusFailed;
    }
    const bool agree = locked && std::abs(entry.bpm - whole.bpm) <= kSameTempo * whole.bpm;
    entry.analysisStage = agree ? kStageLock : kStageWholeSong;
    entry.bpm = whole.bpm;
    std::vector<int>().swap(entry.beats);
    for (int position : whole.beats) {
        entry.InsertBeat(static_cast<int>(position * kMillisecondsPerAnalysisFrame));
    }
    entry.coverage = BeatCoverage(entry.beats, entry.bpm, songFrames);
    return kStatusOk;
}

// Whether the entry asks for its loudness (entries without the setting do not).
template <typename Entry>
bool WantsLoudness(const Entry& entry) {
    if constexpr (requires { entry.useLoudness; }) {
        return entry.useLoudness != 0;
    } else {
        return false;
    }
}

// The analyses the entry asks for, as the cache's key holds them.
template <typename Entry>
int AnalysesWanted(const Entry& entry) {
    return (entry.useTempolink != 0 ? kCachedTempo : 0) |
           (entry.useFadeDetect != 0 ? kCachedFades : 0) |
           (WantsLoudness(entry) ? kCachedLoudness : 0);
}

// stopAt counted back beyond the start, 0 or beyond the end becomes the end.
template <typename Entry>
void BringStopAtInside(Entry& entry) {
    if ((entry.stopAt < 0 && entry.stopAt + entry.songLength < 0) || entry.stopAt == 0 ||
        entry.stopAt > entry.songLength) {
        entry.stopAt = entry.songLength;
    }
}

// The bars, phrases and the start of the music over the beats the whole-song
// stage settled (frames), into the entry in milliseconds, as the beats are.
// False when stopped.
template <typename Entry>
bool FindSongBars(Entry& entry, SmartCachingFile& source, const std::vector<int>& beats,
                  const std::atomic<int>* keepRunning) {
    BarTracker bars(&source, keepRunning);
    if (bars.Run(beats) == BarTracker::kStopped) return false;
    auto ms = [](int frame) { return static_cast<int>(frame * kMillisecondsPerAnalysisFrame); };
    entry.beatsPerBar = bars.beatsPerBar;
    entry.downbeats.clear();
    for (int frame : bars.downbeats) entry.downbeats.push_back(ms(frame));
    entry.phraseBars = bars.phraseBars;
    entry.phrases.clear();
    for (int frame : bars.phrases) entry.phrases.push_back(ms(frame));
    entry.musicStart = bars.musicStart < 0 ? -1 : ms(bars.musicStart);
    return true;
}

// Reads what the passes left unread of the song, so that the meter has seen
// all of it; false when a stop came first.
inline bool ReadRestOfSong(SmartCachingFile& source, AnalysisHost& host) {
    for (int at = 0; at < source.Length(); at += kAnalysisRate) {
        if (host.ShouldStop()) return false;
        source.Fill(at, std::min(kAnalysisRate, source.Length() - at));
    }
    return true;
}

// Analyses one song into its entry. -1 when a stop was asked before it began,
// 2 when the host's cache held the song's results, which it then has at once,
// else 1; a song analysed to its end is kept in the host's cache. The song's
// loudness is measured on its own frames as the passes read them, where the
// entry asks for it.
template <typename Entry>
int AnalyseSong(Entry& entry, AnalysisHost& host) {
    if (host.ShouldStop()) return -1;
    host.SetStatus(kStatusAnalysing, 714, false);
    if (!host.TempolinkAllowed()) {
        // Under the lock: the list's rows read the status under it.
        host.SetStatus(kStatusNotAllowed, 717, true);
        return 1;
    }
    if (entry.useTempolink == 0 && entry.useFadeDetect == 0 && !WantsLoudness(entry)) {
        host.SetStatus(kStatusNotUsed, 732, true);
        return 1;
    }
    // A song analysed before, by this version, takes its results from the cache.
    const int analyses = AnalysesWanted(entry);
    std::optional<SongFingerprint> fingerprint;
    AnalysisCache* cache = nullptr;
    if constexpr (std::is_same_v<Entry, SongEntry>) cache = host.Cache();
    if (cache != nullptr) {
        fingerprint = cache->FingerprintOf(entry.filename);
        std::optional<AnalysisCache::Record> record;
        if (fingerprint) record = cache->Find(*fingerprint, analyses);
        if (record) {
            host.WriteUnderLock(740, [&] {
                if constexpr (std::is_same_v<Entry, SongEntry>) record->ApplyTo(entry);
                BringStopAtInside(entry);
            });
            host.SetStatus(record->status, 944, !host.ShouldStop());
            return 2;
        }
    }
    std::vector<int>().swap(entry.beats);
    std::vector<int>().swap(entry.downbeats);
    std::vector<int>().swap(entry.phrases);
    entry.beatsPerBar = 0;
    entry.phraseBars = 0;
    entry.musicStart = -1;
    host.PostStatus();

    int status = kStatusNone;
    // The meter outlives the reader that shows it the song.
    std::unique_ptr<LoudnessMeter> meter;
    std::unique_ptr<SmartCachingFile> source;
    std::unique_ptr<OnsetBeatTracker> whole;
    try {
        std::unique_ptr<FileReader> reader = OpenSongReader(entry.filename, kAnalysisFormat);
        if (WantsLoudness(entry)) {
            meter = std::make_unique<LoudnessMeter>(reader->SrcRate(), reader->SrcChannels());
            reader->ObserveSource([m = meter.get(), bytes = reader->SrcBytesPerSample()](
                                      int first, const std::uint8_t* frames, int count) {
                m->Add(first, frames, count, bytes);
            });
        }
        host.WriteUnderLock(740, [&] {
            entry.songLength = static_cast<int>(reader->SrcLength() * 1000.0 / reader->SrcRate());
            BringStopAtInside(entry);
        });
        // One second read at a time, and every frame read kept: the backward
        // passes and the searches after a lost beat go back over what was read.
        source = std::make_unique<SmartCachingFile>(std::move(reader), kAnalysisRate,
                                                    SmartCachingFile::kWholeSong);
        // Sees the song as the passes below read it.
        if (entry.useTempolink != 0) {
            whole = std::make_unique<OnsetBeatTracker>(source.get(), host.KeepRunning());
        }
    } catch (const ErrorText& error) {
        // A song that went missing or bad since it was added fails its analysis
        // instead of ending the worker thread; the reason goes to the debugger
        // output line, since the worker never waits for the user.
        platform::OutputDebugString(error.what());
        platform::OutputDebugString("\n");
        host.SetStatus(kStatusFailed, 944, !host.ShouldStop());
        return 1;
    }

    // A stopped detection leaves the status at none: the song waits for the
    // analysis again instead of failing for good (a stop only means the worker
    // was wanted elsewhere: the tempolinking switched off, a song deleted, the
    // songs of a render analysed at once).
    auto detectFades = [&](int direction, int& fade, int& silence) {
        FadeDetector detector(source.get(), direction, host.KeepRunning());
        const int result = detector.Run();
        if (result == FadeDetector::kStopped) return kStatusNone;
        if (result != FadeDetector::kDone) return kStatusFailed;
        fade = detector.fadeFound;
        silence = detector.silenceFound;
        return kStatusOk;
    };
    do {
        if (host.ShouldStop()) break;
        if (entry.useFadeDetect != 0) {
            status = detectFades(1, entry.fadeInFound, entry.silenceInFound);
            if (status != kStatusOk) break;
            status = kStatusNone;
            if (host.ShouldStop()) break;
            status = detectFades(-1, entry.fadeOutFound, entry.silenceOutFound);
            if (status != kStatusOk) break;
            status = kStatusNone;
            if (host.ShouldStop()) break;
        }
        if (entry.useTempolink == 0) {
            status = kStatusNotUsed;
            break;
        }
        status = TrackSongTempo(entry, *source, host);
        if (whole && !host.ShouldStop()) {
            status = SettleSongTempo(entry, status, *whole, source->Length());
            if (status == kStatusOk &&
                !FindSongBars(entry, *source, whole->beats, host.KeepRunning())) {
                status = kStatusNone;
            }
        }
    } while (false);
    if (meter && status != kStatusNone && !host.ShouldStop()) {
        // The passes are done with the song: what they did not read is read
        // for the meter alone.
        source->ObserveReads(nullptr);
        if (ReadRestOfSong(*source, host)) {
            if constexpr (requires { entry.loudness; }) {
                host.WriteUnderLock(944, [&] {
                    entry.loudness = meter->Integrated();
                    entry.loudnessPeak = meter->Peak();
                });
            }
        }
    }
    whole.reset();
    source.reset();
    // Kept when the analysis ran to its end with what it was asked for: not
    // stopped, and the settings not changed meanwhile.
    const bool finished =
        status == kStatusOk || status == kStatusFailed || status == kStatusNotUsed;
    if (cache != nullptr && fingerprint && finished && !host.ShouldStop() &&
        AnalysesWanted(entry) == analyses) {
        if constexpr (std::is_same_v<Entry, SongEntry>) {
            cache->Store(*fingerprint, analyses, status, entry);
        }
    }
    host.SetStatus(status, 944, !host.ShouldStop());
    return 1;
}

// The first song in list order that waits for the analysis: status 0, or 5 while
// tempolinking is allowed. Null when there is none.
template <typename Entry>
Entry* NextSongToAnalyse(const std::vector<Entry*>& songs, bool tempolinkAllowed) {
    for (Entry* entry : songs) {
        if (entry->tempolinkStatus == kStatusNone ||
            (tempolinkAllowed && entry->tempolinkStatus == kStatusNotAllowed)) {
            return entry;
        }
    }
    return nullptr;
}

// The worker's step: analyses the waiting songs one after another until none is
// left or a stop is asked, then marks the task done and ends its thread; the
// worker never waits between songs. songs: the list's current entries, in
// order; post: posts WM_SONG_STATUS for an entry; taken (may be empty): told
// the entry the worker takes, and null once it has none; cache (may be empty):
// the analysis cache for the song taken, or null. Returns 0.
//
// songs, tempolinkAllowed, taken and cache are called under the owner's lock (the
// titles list's worker lock), so a list that changes its entries under the
// same lock never frees one the worker is choosing or has taken, and a song
// added while the worker finds nothing left is either seen by it or finds the
// worker ended and starts it again.
template <typename Entry>
int RunAnalysis(ThreadTask& task, const std::function<std::vector<Entry*>()>& songs,
                const std::function<bool()>& tempolinkAllowed,
                const std::function<void(Entry&)>& post,
                const std::function<void(Entry*)>& taken = {},
                const std::function<AnalysisCache*()>& cache = {}) {
    Threadable& owner = *task.owner;
    for (;;) {
        owner.Lock("TitlesList", __LINE__);
        const std::vector<Entry*> list = songs();
        Entry* entry = list.empty() ? nullptr : NextSongToAnalyse(list, tempolinkAllowed());
        if (taken) taken(entry);
        if (entry == nullptr) break;
        AnalysisCache* songCache = cache ? cache() : nullptr;
        owner.Unlock();
        TaskAnalysisHost host(
            task, entry->tempolinkStatus, tempolinkAllowed, [&post, entry] { post(*entry); },
            songCache);
        if (AnalyseSong(*entry, host) < 0) {
            owner.Lock("TitlesList", __LINE__);
            if (taken) taken(nullptr);
            break;
        }
    }
    task.state = ThreadTask::TaskDone;
    task.StopRunning();
    owner.Unlock();
    return 0;
}
