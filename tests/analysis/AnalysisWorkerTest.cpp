#include "analysis/AnalysisWorker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/kernel/Kernel.h"
#include "playlist/SongEntry.h"
#include "shell/Options.h"
#include "support/AnalysisHarness.h"
#include "support/AudioFixtures.h"
#include "support/TempDir.h"

namespace {

constexpr int kRate = kAnalysisRate;

using Entry = AnalysisEntry;

struct StatusWrite {
    int status;
    int lockLine;
    bool post;
    bool operator==(const StatusWrite&) const = default;
};

// The worker around the analysis: the stop flag, the permission, and a record of
// the status writes and posts. stopAtCall makes the given ShouldStop call clear
// the flag while still answering "go on", as a stop that arrives just after the
// test.
class Host : public AnalysisHost {
  public:
    template <typename SongEntryLike>
    explicit Host(SongEntryLike& entry) : status(entry.tempolinkStatus) {}
    bool ShouldStop() override {
        if (++shouldStopCalls == stopAtCall) {
            keepRunning = 0;
            return false;
        }
        return keepRunning == 0;
    }
    const std::atomic<int>* KeepRunning() override { return &keepRunning; }
    bool TempolinkAllowed() override { return allowed; }
    void SetStatus(int status, int lockLine, bool post) override {
        this->status = status;
        writes.push_back({status, lockLine, post});
        if (status == kStatusAnalysing && stopWhenAnalysing) keepRunning = 0;
    }
    void PostStatus() override { ++posts; }

    int& status;
    std::atomic<int> keepRunning{1};
    bool allowed = true;
    bool stopWhenAnalysing = false;
    int stopAtCall = 0;
    int shouldStopCalls = 0;
    std::vector<StatusWrite> writes;
    int posts = 0;
};

fixtures::Pcm Clicks(double bpm, double seconds, double firstBeat = 0.1) {
    return fixtures::ClickTrack(bpm, seconds, {}, kRate, 1, firstBeat);
}

// Every beat (ms) has a click within one analysis window before it.
void ExpectBeatsOnClicks(const std::vector<int>& beats, const fixtures::Pcm& pcm) {
    for (int beat : beats) {
        const bool onClick = std::any_of(pcm.beats.begin(), pcm.beats.end(), [&](std::int64_t c) {
            const double clickMs = c * 1000.0 / pcm.rate;
            return beat > clickMs - 50 && beat <= clickMs + 10;
        });
        EXPECT_TRUE(onClick) << "beat at " << beat << " ms";
    }
}

class AnalyseSongTest : public testing::Test {
  protected:
    std::string Wav(const std::string& name, const fixtures::Pcm& pcm) {
        return fixtures::WriteWav(dir.File(name), pcm);
    }
    TempDir dir;
};

TEST_F(AnalyseSongTest, NothingWantedNeedsNoFile) {
    Entry entry;
    entry.filename = dir.File("missing.wav");
    entry.useTempolink = 0;
    entry.useFadeDetect = 0;
    entry.beats = {1, 2, 3};
    Host host(entry);
    EXPECT_EQ(AnalyseSong(entry, host), 1);
    EXPECT_EQ(host.writes, (std::vector<StatusWrite>{{kStatusAnalysing, 714, false},
                                                     {kStatusNotUsed, 732, true}}));
    EXPECT_EQ(entry.beats.size(), 3u);
    EXPECT_EQ(entry.songLength, 0);
}

TEST_F(AnalyseSongTest, SwitchedOffOrStoppedBeforeItBegins) {
    Entry entry;
    entry.filename = dir.File("missing.wav");
    Host notAllowed(entry);
    notAllowed.allowed = false;
    EXPECT_EQ(AnalyseSong(entry, notAllowed), 1);
    EXPECT_EQ(notAllowed.writes, (std::vector<StatusWrite>{{kStatusAnalysing, 714, false},
                                                           {kStatusNotAllowed, 717, true}}));

    Entry other;
    Host stopped(other);
    stopped.keepRunning = 0;
    EXPECT_EQ(AnalyseSong(other, stopped), -1);
    EXPECT_TRUE(stopped.writes.empty());
    EXPECT_EQ(other.tempolinkStatus, kStatusNone);
}

TEST_F(AnalyseSongTest, ClickTrackWavIsLockedTrackedAndCovered) {
    // A 44.1 kHz stereo file, read at the analysis format.
    const fixtures::Pcm pcm = fixtures::ClickTrack(120.0, 20.0, {}, 44100, 2, 0.1);
    Entry entry;
    entry.filename = Wav("clicks.wav", pcm);
    entry.beats = {5};  // emptied when the analysis starts
    Host host(entry);
    EXPECT_EQ(AnalyseSong(entry, host), 1);
    EXPECT_EQ(entry.tempolinkStatus, kStatusOk);
    EXPECT_EQ(host.writes.back(), (StatusWrite{kStatusOk, 944, true}));
    EXPECT_EQ(host.posts, 1);
    EXPECT_EQ(entry.songLength, 20000);
    EXPECT_EQ(entry.stopAt, 20000);
    EXPECT_NEAR(entry.bpm, 120.0, 3.0);
    EXPECT_TRUE(std::is_sorted(entry.beats.begin(), entry.beats.end()));
    EXPECT_EQ(entry.beats.size(), pcm.beats.size());
    ExpectBeatsOnClicks(entry.beats, pcm);
    EXPECT_GE(entry.coverage, 97);
    // The windows half a second from either end fall between two clicks.
    EXPECT_EQ(entry.silenceInFound, 1);
    EXPECT_EQ(entry.silenceOutFound, 1);
}

TEST_F(AnalyseSongTest, Mp3NamesInAnyCaseUseTheMp3Reader) {
    if (!fixtures::LameAvailable()) GTEST_SKIP() << "lame is not installed";

    const fixtures::Pcm pcm = fixtures::ClickTrack(120.0, 12.0, {}, 44100, 2, 0.1);
    Entry entry;
    fixtures::Mp3Options options;
    options.kbps = 192;
    entry.filename = fixtures::WriteMp3(dir.File("CLICKS.MP3"), pcm, options);
    Host host(entry);
    EXPECT_EQ(AnalyseSong(entry, host), 1);
    EXPECT_EQ(entry.tempolinkStatus, kStatusOk);
    EXPECT_NEAR(entry.songLength, 12000, 60);  // the encoder's padding aside
    EXPECT_NEAR(entry.bpm, 120.0, 3.0);
    EXPECT_GE(entry.beats.size() + 2, pcm.beats.size());
}

TEST_F(AnalyseSongTest, WorksOnTheSongEntry) {
    Options options;
    options.useTempolink = 1;
    options.useFadingDetection = 1;
    options.defaultStopAt = 0;
    const fixtures::Pcm pcm = Clicks(128.0, 12.0);
    SongEntry entry(nullptr, Wav("entry.wav", pcm), options);
    Host host(entry);
    EXPECT_EQ(AnalyseSong(entry, host), 1);
    EXPECT_EQ(entry.tempolinkStatus, SongEntry::StatusOk);
    EXPECT_NEAR(entry.bpm, 128.0, 3.0);
    EXPECT_EQ(entry.songLength, 12000);
    EXPECT_GE(entry.beats.size() + 2, pcm.beats.size());
    ExpectBeatsOnClicks(entry.beats, pcm);
    EXPECT_GE(entry.coverage, 85);
}

TEST_F(AnalyseSongTest, FadeDetectionOnlyStoresTheFourAnswers) {
    // 0.6 s of silence, then a steady tone fading out over its last 4 s.
    fixtures::Pcm pcm = fixtures::Silence(0.6, kRate, 1);
    fixtures::Pcm tone = fixtures::Tone(250.0, 9.0, 0.5, kRate, 1);
    fixtures::FadeOut(tone, 4.0);
    pcm = fixtures::Concatenate(pcm, tone);
    Entry entry;
    entry.filename = Wav("fades.wav", pcm);
    entry.useTempolink = 0;
    entry.bpm = 97.5;
    Host host(entry);
    EXPECT_EQ(AnalyseSong(entry, host), 1);
    EXPECT_EQ(entry.tempolinkStatus, kStatusNotUsed);
    EXPECT_EQ(entry.fadeInFound, 1);
    EXPECT_EQ(entry.silenceInFound, 1);
    EXPECT_EQ(entry.fadeOutFound, 1);
    EXPECT_EQ(entry.silenceOutFound, 0);
    EXPECT_EQ(entry.bpm, 97.5);  // no lock: the tempo stays
    EXPECT_EQ(entry.coverage, -999);
    EXPECT_TRUE(entry.beats.empty());
}

TEST_F(AnalyseSongTest, StopAtIsBroughtInsideTheSong) {
    const std::string path = Wav("ten.wav", fixtures::Tone(250.0, 10.0, 0.5, kRate, 1));
    const struct {
        int stopAt;
        int expected;
    } cases[] = {{0, 10000},      {10001, 10000},   {-5000, -5000}, {-10000, -10000},
                 {-10001, 10000}, {-200000, 10000}, {4000, 4000}};
    for (const auto& c : cases) {
        Entry entry;
        entry.filename = path;
        entry.useTempolink = 0;
        entry.stopAt = c.stopAt;
        Host host(entry);
        AnalyseSong(entry, host);
        EXPECT_EQ(entry.songLength, 10000);
        EXPECT_EQ(entry.stopAt, c.expected) << c.stopAt;
    }
}

TEST_F(AnalyseSongTest, SongsThatCannotBeAnalysedFail) {
    struct Case {
        const char* name;
        fixtures::Pcm pcm;
        int useFadeDetect;
    };
    const Case cases[] = {
        // Too short for the fade detection (3.5 s).
        {"short.wav", Clicks(120.0, 3.0), 1},
        {"noise.wav", fixtures::WhiteNoise(10.0, 1.0, 8, kRate, 1), 1},
        {"silence.wav", fixtures::Silence(10.0, kRate, 1), 1},
        {"dc.wav", fixtures::DcOffset(-9000, 10.0, kRate, 1), 1},
    };
    for (const Case& c : cases) {
        Entry entry;
        entry.filename = Wav(c.name, c.pcm);
        entry.useFadeDetect = c.useFadeDetect;
        Host host(entry);
        EXPECT_EQ(AnalyseSong(entry, host), 1) << c.name;
        EXPECT_EQ(entry.tempolinkStatus, kStatusFailed) << c.name;
        EXPECT_TRUE(entry.beats.empty()) << c.name;
        EXPECT_EQ(entry.bpm, 0.0) << c.name;
        EXPECT_EQ(host.writes.back(), (StatusWrite{kStatusFailed, 944, true})) << c.name;
    }

    // Too short for two 4-second runs of the matcher, but not for the
    // whole-song stage: its clicks are found.
    Entry shortSong;
    shortSong.filename = Wav("short-tempo.wav", Clicks(120.0, 7.0));
    shortSong.useFadeDetect = 0;
    Host shortHost(shortSong);
    AnalyseSong(shortSong, shortHost);
    EXPECT_EQ(shortSong.tempolinkStatus, kStatusOk);
    EXPECT_NEAR(shortSong.bpm, 120.0, 0.12);
    EXPECT_EQ(shortSong.analysisStage, kStageWholeSong);

    // A song that went away since it was added fails too, without ending the
    // worker.
    Entry missing;
    missing.filename = dir.File("gone.wav");
    Host host(missing);
    EXPECT_EQ(AnalyseSong(missing, host), 1);
    EXPECT_EQ(missing.tempolinkStatus, kStatusFailed);
    Entry garbage;
    garbage.filename = fixtures::WriteGarbage(dir.File("garbage.wav"), 5000, 3);
    Host garbageHost(garbage);
    EXPECT_EQ(AnalyseSong(garbage, garbageHost), 1);
    EXPECT_EQ(garbage.tempolinkStatus, kStatusFailed);
    Entry badMp3;
    badMp3.filename = fixtures::WriteGarbage(dir.File("garbage.mp3"), 5000, 4);
    Host badMp3Host(badMp3);
    EXPECT_EQ(AnalyseSong(badMp3, badMp3Host), 1);
    EXPECT_EQ(badMp3.tempolinkStatus, kStatusFailed);
}

TEST_F(AnalyseSongTest, ALongStretchWithoutABeatStartsANewSearch) {
    // Clicks to 8 s, 23 s without a beat, clicks again from 31 s on the same
    // grid: the first search loses the beat after 20 s and the second one
    // locks after the gap. One ascending list of beats from both.
    fixtures::Pcm pcm = Clicks(120.0, 40.0);
    for (std::size_t i = 8 * kRate; i < 31 * kRate; ++i) pcm.samples[i] = 0;
    Entry entry;
    entry.filename = Wav("gap.wav", pcm);
    entry.useFadeDetect = 0;
    Host host(entry);
    EXPECT_EQ(AnalyseSong(entry, host), 1);
    EXPECT_EQ(entry.tempolinkStatus, kStatusOk);
    EXPECT_TRUE(std::is_sorted(entry.beats.begin(), entry.beats.end()));
    const auto before =
        std::count_if(entry.beats.begin(), entry.beats.end(), [](int ms) { return ms < 8000; });
    const auto after =
        std::count_if(entry.beats.begin(), entry.beats.end(), [](int ms) { return ms > 31000; });
    const auto inside = entry.beats.size() - before - after;
    EXPECT_EQ(before, 16);
    EXPECT_GE(after, 16);
    EXPECT_EQ(inside, 0u);
    ExpectBeatsOnClicks(entry.beats, pcm);
    // The gap counts as missing: 46 of 80 beats.
    EXPECT_GT(entry.coverage, 35);
    EXPECT_LT(entry.coverage, 50);
}

TEST_F(AnalyseSongTest, BeatsOfAnEarlierSearchStandWhenNoLaterLockIsFound) {
    // Clicks to 10 s, then 25 s of silence: lost, and the second search reaches
    // the end without a lock.
    fixtures::Pcm pcm = Clicks(120.0, 35.0);
    for (std::size_t i = 10 * kRate; i < pcm.samples.size(); ++i) pcm.samples[i] = 0;
    Entry entry;
    entry.filename = Wav("ends-silent.wav", pcm);
    entry.useFadeDetect = 0;
    Host host(entry);
    AnalyseSong(entry, host);
    EXPECT_EQ(entry.tempolinkStatus, kStatusOk);
    EXPECT_EQ(entry.beats.size(), 20u);
    EXPECT_NEAR(entry.bpm, 120.0, 3.0);
    // 20 of 70 beats.
    EXPECT_GT(entry.coverage, 20);
    EXPECT_LT(entry.coverage, 35);
}

TEST_F(AnalyseSongTest, ATempoChangeTakesTheTempoOfItsLongestSteadyStretch) {
    // 120 for 10 s (20 clicks), then 140 (23 clicks). The beats follow the clicks
    // through the change; the tempo is that of the longer steady stretch, fitted
    // to its beats, instead of the first lock's for the whole song.
    const fixtures::Pcm pcm = fixtures::TempoChange(120.0, 140.0, 10.0, {}, kRate, 1);
    Entry entry;
    entry.filename = Wav("change.wav", pcm);
    entry.useFadeDetect = 0;
    Host host(entry);
    AnalyseSong(entry, host);
    EXPECT_EQ(entry.tempolinkStatus, kStatusOk);
    EXPECT_NEAR(entry.bpm, 140.0, 0.14);
    ASSERT_TRUE(std::is_sorted(entry.beats.begin(), entry.beats.end()));
    EXPECT_EQ(std::adjacent_find(entry.beats.begin(), entry.beats.end()), entry.beats.end());
    EXPECT_GE(entry.beats.size(), pcm.beats.size() - 1);
    ExpectBeatsOnClicks(entry.beats, pcm);
}

TEST_F(AnalyseSongTest, AStopLeavesTheSongToBeAnalysedAgain) {
    const std::string path = Wav("clicks.wav", Clicks(120.0, 12.0));
    Entry entry;
    entry.filename = path;
    Host host(entry);
    host.stopWhenAnalysing = true;
    EXPECT_EQ(AnalyseSong(entry, host), 1);
    EXPECT_EQ(entry.tempolinkStatus, kStatusNone);
    EXPECT_EQ(host.writes.back(), (StatusWrite{kStatusNone, 944, false}));

    // A stop that reaches either fade detection leaves the song waiting too:
    // a song failed by a stop would never be analysed again, and the next
    // hand-over to it would be planned without its beats.
    for (int call : {2, 3}) {  // the tests before the forward and the backward detection
        SCOPED_TRACE(call);
        Entry fading;
        fading.filename = path;
        Host inFade(fading);
        inFade.stopAtCall = call;
        EXPECT_EQ(AnalyseSong(fading, inFade), 1);
        EXPECT_EQ(fading.tempolinkStatus, kStatusNone);
        EXPECT_EQ(inFade.writes.back(), (StatusWrite{kStatusNone, 944, false}));
    }
}

TEST(BeatCoverage, CountsTheBeatsMissingAtTheEndsAndInGaps) {
    // 120 beats per minute: one beat is 500 ms; 10 s of song (220500 frames).
    const int song = 220500;
    std::vector<int> full;
    for (int ms = 0; ms < 10000; ms += 500) full.push_back(ms);
    // The half second after the last beat counts as one beat missing.
    EXPECT_EQ(BeatCoverage(full, 120.0, song), 95);
    // 2 s missing at the start, 1.5 s at the end.
    std::vector<int> inner(full.begin() + 4, full.end() - 2);
    EXPECT_EQ(BeatCoverage(inner, 120.0, song), (20 - 4 - 3) * 100 / 20);
    // A gap of 3 s counts 6 beats; one of exactly two beats counts nothing.
    std::vector<int> gapped = {0, 500, 1000, 4000, 4500, 5000, 6000};
    for (int ms = 6500; ms < 10000; ms += 500) gapped.push_back(ms);
    EXPECT_EQ(BeatCoverage(gapped, 120.0, song), (20 - 6 - 1) * 100 / 20);
    // A song shorter than one beat has nothing to cover.
    EXPECT_EQ(BeatCoverage({0}, 30.0, 22050), 0);
}

}  // namespace

namespace {

class IdleTask : public ThreadTask {
  public:
    using ThreadTask::ThreadTask;
    int Step() override { return 1; }
};

TEST(TaskAnalysisHost, WritesTheStatusUnderTheWorkerLock) {
    TempDir dir;
    Threadable owner;
    owner.keepRunning = 1;  // as while its thread runs
    IdleTask task(&owner);
    Entry entry;
    entry.filename =
        fixtures::WriteWav(dir.File("tone.wav"), fixtures::Tone(250.0, 5.0, 0.5, kAnalysisRate, 1));
    entry.useTempolink = 0;
    struct Post {
        int status;
        int holdCount;
        int line;  // of the lock's call site while it is held
    };
    std::vector<Post> posts;
    bool allowed = true;
    TaskAnalysisHost host(
        task, entry.tempolinkStatus, [&] { return allowed; },
        [&] {
            posts.push_back({entry.tempolinkStatus, owner.HoldCount(),
                             owner.HoldCount() > 0 ? owner.LastLine() : 0});
        });
    EXPECT_EQ(host.KeepRunning(), &owner.keepRunning);

    EXPECT_EQ(AnalyseSong(entry, host), 1);
    EXPECT_EQ(entry.tempolinkStatus, kStatusNotUsed);
    EXPECT_EQ(entry.fadeInFound, 1);
    // The post after emptying the beats goes without the lock, the final one
    // under it.
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].status, kStatusAnalysing);
    EXPECT_EQ(posts[0].holdCount, 0);
    EXPECT_EQ(posts[1].status, kStatusNotUsed);
    EXPECT_EQ(posts[1].holdCount, 1);
    EXPECT_EQ(posts[1].line, 944);
    EXPECT_EQ(owner.HoldCount(), 0);

    // Switched off: status 5, written and posted under the lock, under which
    // the list's rows read it.
    posts.clear();
    allowed = false;
    EXPECT_EQ(AnalyseSong(entry, host), 1);
    EXPECT_EQ(entry.tempolinkStatus, kStatusNotAllowed);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].holdCount, 1);
    EXPECT_EQ(posts[0].line, 717);

    // A stop asked before the song begins leaves it alone.
    owner.keepRunning = 0;
    entry.tempolinkStatus = kStatusNone;
    EXPECT_EQ(AnalyseSong(entry, host), -1);
    EXPECT_EQ(entry.tempolinkStatus, kStatusNone);
}

}  // namespace

namespace {

// The worker as the titles list runs it: a task whose step is RunAnalysis over
// the list's entries.
class WorkerTask : public ThreadTask {
  public:
    WorkerTask(Threadable* owner, std::vector<Entry*>& list, std::atomic<int>& allowed)
        : ThreadTask(owner), list(list), allowed(allowed) {}
    int Step() override {
        return RunAnalysis<Entry>(
            *this, [this] { return list; }, [this] { return allowed.load() != 0; },
            [this](Entry& entry) {
                std::lock_guard<std::mutex> hold(postsMutex);
                posts.push_back(&entry);
            });
    }
    std::vector<Entry*>& list;
    std::atomic<int>& allowed;
    std::mutex postsMutex;
    std::vector<Entry*> posts;
};

// Waits until the task has marked itself done (WaitForEnd would ask it to
// stop), then for its thread.
bool EndsByItself(Threadable& worker, ThreadTask* task) {
    for (int waited = 0; waited < 20000; waited += 5) {
        worker.Lock("Test", __LINE__);
        const bool done = task->state == ThreadTask::TaskDone;
        const int keepRunning = worker.keepRunning;
        worker.Unlock();
        if (done && keepRunning == 0) {
            worker.WaitForEnd();
            return true;
        }
        platform::Sleep(5);
    }
    return false;
}

TEST(RunAnalysis, AnalysesTheWaitingSongsInListOrderThenEnds) {
    TempDir dir;
    const std::string tone =
        fixtures::WriteWav(dir.File("tone.wav"), fixtures::Tone(250.0, 5.0, 0.5, kAnalysisRate, 1));
    std::vector<Entry> entries(4);
    std::vector<Entry*> list;
    for (Entry& entry : entries) {
        entry.filename = tone;
        entry.useTempolink = 0;
        list.push_back(&entry);
    }
    entries[1].tempolinkStatus = kStatusOk;  // analysed already
    entries[2].tempolinkStatus = kStatusNotAllowed;

    // Switched off: the waiting songs are marked, those met before stay.
    std::atomic<int> allowed{0};
    Threadable worker;
    auto* task = new WorkerTask(&worker, list, allowed);
    worker.Start(task);
    ASSERT_TRUE(EndsByItself(worker, task));
    EXPECT_EQ(entries[0].tempolinkStatus, kStatusNotAllowed);
    EXPECT_EQ(entries[1].tempolinkStatus, kStatusOk);
    EXPECT_EQ(entries[2].tempolinkStatus, kStatusNotAllowed);
    EXPECT_EQ(entries[3].tempolinkStatus, kStatusNotAllowed);
    EXPECT_EQ(entries[0].songLength, 0);  // not opened

    // Allowed again: every 5 is analysed, in list order.
    allowed = 1;
    auto* again = new WorkerTask(&worker, list, allowed);
    worker.Start(again);
    ASSERT_TRUE(EndsByItself(worker, again));
    for (const Entry& entry : entries) {
        if (&entry != &entries[1]) {
            EXPECT_EQ(entry.tempolinkStatus, kStatusNotUsed);
        }
    }
    EXPECT_EQ(entries[0].songLength, 5000);
    EXPECT_EQ(entries[1].songLength, 0);
    {
        std::lock_guard<std::mutex> hold(again->postsMutex);
        // Each analysed song posts after emptying its beats and at its end.
        EXPECT_EQ(again->posts, (std::vector<Entry*>{&entries[0], &entries[0], &entries[2],
                                                     &entries[2], &entries[3], &entries[3]}));
    }
}

TEST(RunAnalysis, NextSongToAnalyse) {
    std::vector<Entry> entries(3);
    std::vector<Entry*> list = {&entries[0], &entries[1], &entries[2]};
    entries[0].tempolinkStatus = kStatusNotAllowed;
    entries[1].tempolinkStatus = kStatusFailed;
    entries[2].tempolinkStatus = kStatusNone;
    EXPECT_EQ(NextSongToAnalyse(list, false), &entries[2]);
    EXPECT_EQ(NextSongToAnalyse(list, true), &entries[0]);
    entries[2].tempolinkStatus = kStatusOk;
    EXPECT_EQ(NextSongToAnalyse(list, false), nullptr);
    EXPECT_EQ(NextSongToAnalyse(std::vector<Entry*>{}, true), nullptr);
}

}  // namespace
