#include "playlist/TitlesList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "analysis/AnalysisWorker.h"
#include "platform/kernel/Kernel.h"
#include "playlist/MixPlanner.h"
#include "shell/Options.h"
#include "support/AudioFixtures.h"
#include "support/HeadlessDriver.h"
#include "support/ListWindow.h"
#include "support/RecordingWindow.h"
#include "support/TempDir.h"

using namespace platform;

namespace {

// A titles list that records every status the worker reports, per entry, and
// can hold the worker at the moment a chosen song has begun (its "being
// analysed" report, made without the lock) until it is released or asked to
// stop, so that a command lands in the middle of that song's analysis.
class RecordingList : public TitlesList {
  public:
    using TitlesList::TitlesList;
    using TitlesList::WorkerRunning;
    ~RecordingList() override { StopWorker(); }

    std::vector<int> Posts(const SongEntry* entry) {
        std::lock_guard<std::mutex> hold(mutex);
        return posts[entry];
    }
    std::vector<const SongEntry*> Order() {
        std::lock_guard<std::mutex> hold(mutex);
        return order;
    }
    void ClearPosts() {
        std::lock_guard<std::mutex> hold(mutex);
        posts.clear();
        order.clear();
    }

    // Holds the worker at the start of the entry's analysis.
    void HoldAt(const SongEntry* entry) {
        held = false;
        release = false;
        holdAt = entry;
    }
    // Waits until the worker is held.
    bool WaitHeld() {
        for (int waited = 0; waited < 20000 && !held; waited += 2) Sleep(2);
        return held;
    }
    void Release() { release = true; }

    // Waits until the worker has ended by itself.
    bool WaitIdle() {
        for (int waited = 0; waited < 30000; waited += 5) {
            if (!WorkerRunning()) return true;
            Sleep(5);
        }
        return false;
    }

  protected:
    void PostSongStatus(SongEntry& entry) override {
        {
            std::lock_guard<std::mutex> hold(mutex);
            posts[&entry].push_back(entry.tempolinkStatus);
            if (order.empty() || order.back() != &entry) order.push_back(&entry);
        }
        if (&entry == holdAt.load() && entry.tempolinkStatus == SongEntry::StatusAnalysing) {
            holdAt = nullptr;
            held = true;
            while (!release && Worker().keepRunning != 0) Sleep(1);
        }
        TitlesList::PostSongStatus(entry);
    }

  private:
    std::mutex mutex;
    std::map<const SongEntry*, std::vector<int>> posts;
    std::vector<const SongEntry*> order;  // entries in the order they first reported
    std::atomic<const SongEntry*> holdAt{nullptr};
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
};

constexpr int kOk = SongEntry::StatusOk;
constexpr int kFailed = SongEntry::StatusFailed;
constexpr int kBusy = SongEntry::StatusAnalysing;
constexpr int kNotAllowed = SongEntry::StatusNotAllowed;

class TitlesListTest : public testing::Test {
  protected:
    // A 12-second click track at 22050 Hz mono: long enough for the fade
    // detection and two runs of the tempo matcher, quick to analyse.
    std::string Clicks(const std::string& name, double bpm = 120.0) {
        return fixtures::WriteWav(dir.File(name),
                                  fixtures::ClickTrack(bpm, 12.0, {}, kAnalysisRate, 1, 0.1));
    }
    std::unique_ptr<SongEntry> Entry(TitlesList& list, const std::string& path) {
        return std::make_unique<SongEntry>(&list, path, options);
    }
    // The window a list is made on.
    Fenetre* Host() {
        if (window == nullptr) {
            programInstance = GetModuleHandle(nullptr);
            window = std::make_unique<testing_support::ListWindow>();
        }
        return window.get();
    }

    testing_support::HeadlessDriver driver;
    std::unique_ptr<testing_support::ListWindow> window;
    TempDir dir;
    Options options;
};

TEST_F(TitlesListTest, ANewListStartsItsWorkerWithItsFirstSong) {
    // With nothing to analyse no thread is started while the window is made.
    RecordingList list(Host(), 0, 0, 380, 260, options, nullptr);
    EXPECT_FALSE(list.WorkerRunning());
    auto entry = Entry(list, Clicks("clicks.wav"));
    const SongEntry* song = entry.get();
    list.AddEntry(std::move(entry));
    EXPECT_TRUE(list.WorkerRunning());
    ASSERT_TRUE(list.WaitIdle());
    EXPECT_EQ(list.Posts(song), (std::vector<int>{kBusy, kOk}));
}

TEST_F(TitlesListTest, TheWorkerAnalysesEverySongInListOrder) {
    RecordingList list(Host(), 0, 0, 380, 260, options, nullptr);
    struct Song {
        std::string path;
        int stopAt;
        int useTempolink, useFadeDetect, useLoudness;
        std::vector<int> posts;
        int finalStopAt;
    };
    const std::string clicks = Clicks("clicks.wav");
    const std::string silence =
        fixtures::WriteWav(dir.File("silence.wav"), fixtures::Silence(10.0, kAnalysisRate, 1));
    const std::vector<Song> songs = {
        {clicks, -5000, 1, 1, 1, {kBusy, kOk}, -5000},
        {silence, 0, 1, 1, 1, {kBusy, kFailed}, 10000},
        // Nothing wanted: reported once, the file is not read again.
        {clicks, 0, 0, 0, 0, {SongEntry::StatusNotUsed}, 0},
        {clicks, 99999, 0, 1, 0, {kBusy, SongEntry::StatusNotUsed}, 12000},
        {clicks, -200000, 1, 0, 1, {kBusy, kOk}, 12000},
        {clicks, 4000, 1, 1, 0, {kBusy, kOk}, 4000},
        // Only the loudness: the song is read for it alone.
        {clicks, 0, 0, 0, 1, {kBusy, SongEntry::StatusNotUsed}, 12000},
    };
    std::vector<SongEntry*> entries;
    for (const Song& song : songs) {
        auto entry = Entry(list, song.path);
        entry->stopAt = song.stopAt;
        entry->useTempolink = song.useTempolink;
        entry->useFadeDetect = song.useFadeDetect;
        entry->useLoudness = song.useLoudness;
        entries.push_back(entry.get());
        EXPECT_EQ(list.AddEntry(std::move(entry)), static_cast<int>(entries.size()) - 1);
    }
    ASSERT_TRUE(list.WaitIdle());

    EXPECT_EQ(list.Order(), std::vector<const SongEntry*>(entries.begin(), entries.end()));
    for (std::size_t i = 0; i < songs.size(); ++i) {
        SCOPED_TRACE(i);
        SongEntry& entry = *entries[i];
        EXPECT_EQ(list.Posts(&entry), songs[i].posts);
        EXPECT_EQ(entry.tempolinkStatus, songs[i].posts.back());
        EXPECT_EQ(entry.stopAt, songs[i].finalStopAt);
        // Measured where asked for, silence staying unmeasured.
        if (songs[i].useLoudness != 0 && songs[i].path == clicks) {
            EXPECT_GT(entry.loudness, -40.0);
            EXPECT_LT(entry.loudness, -10.0);
        } else {
            EXPECT_LE(entry.loudness, SongEntry::kNoLoudness);
        }
        if (entry.tempolinkStatus == kOk) {
            EXPECT_NEAR(entry.bpm, 120.0, 3.0);
            EXPECT_GE(entry.beats.size(), 20u);
            EXPECT_GT(entry.coverage, 80);
        }
    }
    EXPECT_EQ(entries[0]->silenceInFound, 1);

    // A song added later starts the worker again.
    list.ClearPosts();
    const int row = list.AddFile(Clicks("later.wav", 140.0));
    ASSERT_TRUE(list.WaitIdle());
    SongEntry* later = list.EntryAt(row);
    EXPECT_EQ(list.Posts(later), (std::vector<int>{kBusy, kOk}));
    EXPECT_NEAR(later->bpm, 140.0, 3.0);
    EXPECT_EQ(list.Order(), std::vector<const SongEntry*>{later});
}

// The same songs through the worker and all at once: the same results, song
// by song, each reported as done, and no worker left running.
TEST_F(TitlesListTest, SongsAnalysedAtOnceGetWhatTheWorkerGivesThem) {
    const std::string silence =
        fixtures::WriteWav(dir.File("silence.wav"), fixtures::Silence(10.0, kAnalysisRate, 1));
    const std::string drums = fixtures::WriteWav(
        dir.File("drums.wav"), fixtures::DrumPattern(124.0, 20.0, 7, kAnalysisRate, 1));
    const std::vector<std::pair<std::string, int>> songs = {{drums, 1},
                                                            {Clicks("a.wav"), 1},
                                                            {silence, 1},
                                                            {Clicks("b.wav", 140.0), 0},
                                                            {Clicks("c.wav", 100.0), 1}};
    auto fill = [&](RecordingList& list) {
        for (const auto& [path, tempo] : songs) {
            auto entry = Entry(list, path);
            entry->useTempolink = tempo;
            list.AddEntry(std::move(entry));
        }
    };
    RecordingList one(Host(), 0, 0, 380, 260, options, nullptr);
    fill(one);
    ASSERT_TRUE(one.WaitIdle());
    RecordingList many(Host(), 0, 0, 380, 260, options, nullptr);
    many.HoldWorker(true);
    fill(many);
    // Held, the worker took none of them.
    for (int row = 0; row < many.Count(); ++row) {
        EXPECT_EQ(many.EntryAt(row)->tempolinkStatus, SongEntry::StatusNone) << row;
    }
    many.AnalyseWaitingSongs(4);
    EXPECT_FALSE(many.AnalysisPending());
    // Released, the worker finds nothing left to do.
    many.HoldWorker(false);
    ASSERT_TRUE(many.WaitIdle());
    for (int row = 0; row < one.Count(); ++row) {
        SCOPED_TRACE(row);
        const SongEntry& a = *one.EntryAt(row);
        const SongEntry& b = *many.EntryAt(row);
        EXPECT_EQ(b.tempolinkStatus, a.tempolinkStatus);
        EXPECT_EQ(b.bpm, a.bpm);
        EXPECT_EQ(b.beats, a.beats);
        EXPECT_EQ(b.coverage, a.coverage);
        EXPECT_EQ(b.stopAt, a.stopAt);
        EXPECT_EQ(b.songLength, a.songLength);
        EXPECT_EQ(
            std::vector<int>({b.fadeInFound, b.silenceInFound, b.fadeOutFound, b.silenceOutFound}),
            std::vector<int>({a.fadeInFound, a.silenceInFound, a.fadeOutFound, a.silenceOutFound}));
        ASSERT_FALSE(many.Posts(&b).empty());
        EXPECT_EQ(many.Posts(&b).back(), a.tempolinkStatus);
    }
    EXPECT_EQ(one.EntryAt(0)->tempolinkStatus, kOk);
    EXPECT_EQ(one.EntryAt(2)->tempolinkStatus, kFailed);
}

TEST_F(TitlesListTest, StatusReportsReachTheMainWindow) {
    testing_support::RecordingClass windows("TitlesListOwner");
    HWND main = windows.CreateTopLevel();
    TitlesList list(Host(), 0, 0, 380, 260, options, main);
    const int row = list.AddFile(Clicks("clicks.wav"));
    SongEntry* entry = list.EntryAt(row);
    for (int waited = 0; waited < 30000 && list.WorkerRunning(); waited += 5) Sleep(5);
    ASSERT_FALSE(list.WorkerRunning());
    driver.RunUntilIdle();
    const std::vector<testing_support::Received> reports = windows.Of(WM_SONG_STATUS);
    ASSERT_EQ(reports.size(), 2u);
    for (const testing_support::Received& report : reports) {
        EXPECT_EQ(report.hwnd, main);
        EXPECT_EQ(report.wParam, reinterpret_cast<WPARAM>(entry));
        EXPECT_EQ(report.lParam, 0);
    }
    EXPECT_EQ(entry->tempolinkStatus, kOk);
}

TEST_F(TitlesListTest, AFileThatCannotBeOpenedAddsNothing) {
    RecordingList list(Host(), 0, 0, 380, 260, options, nullptr);
    EXPECT_THROW(list.AddFile(dir.File("missing.wav")), ErrorText);
    EXPECT_THROW(list.AddFile(fixtures::WriteGarbage(dir.File("garbage.wav"), 4000, 7)), ErrorText);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.EntryAt(0), nullptr);
}

TEST_F(TitlesListTest, StopTempolinkingInTheMiddleOfASong) {
    RecordingList list(Host(), 0, 0, 380, 260, options, nullptr);
    const std::string path = Clicks("clicks.wav");
    auto first = Entry(list, path);
    SongEntry* a = first.get();
    list.HoldAt(a);
    list.AddEntry(std::move(first));
    SongEntry* b = list.EntryAt(list.AddFile(path));
    SongEntry* c = list.EntryAt(list.AddFile(path));
    ASSERT_TRUE(list.WaitHeld());

    // The song in progress goes back to waiting, and the restarted worker marks
    // every waiting song as not allowed.
    list.StopTempolinking();
    ASSERT_TRUE(list.WaitIdle());
    EXPECT_EQ(list.tempolinkAllowed, 0);
    EXPECT_EQ(list.Posts(a), (std::vector<int>{kBusy, kNotAllowed}));
    EXPECT_EQ(list.Posts(b), (std::vector<int>{kNotAllowed}));
    EXPECT_EQ(list.Posts(c), (std::vector<int>{kNotAllowed}));
    for (SongEntry* entry : {a, b, c}) {
        EXPECT_EQ(entry->tempolinkStatus, kNotAllowed);
        EXPECT_TRUE(entry->beats.empty());
    }
    // A song added meanwhile is marked too; a second stop changes nothing.
    SongEntry* d = list.EntryAt(list.AddFile(path));
    ASSERT_TRUE(list.WaitIdle());
    EXPECT_EQ(d->tempolinkStatus, kNotAllowed);
    list.StopTempolinking();
    EXPECT_FALSE(list.WorkerRunning());

    // Start again: all of them are analysed, in list order.
    list.ClearPosts();
    list.StartTempolinking();
    ASSERT_TRUE(list.WaitIdle());
    EXPECT_EQ(list.Order(), (std::vector<const SongEntry*>{a, b, c, d}));
    for (SongEntry* entry : {a, b, c, d}) {
        EXPECT_EQ(list.Posts(entry), (std::vector<int>{kBusy, kOk}));
        EXPECT_NEAR(entry->bpm, 120.0, 3.0);
    }
    // Allowed already: nothing to do.
    list.ClearPosts();
    list.StartTempolinking();
    EXPECT_FALSE(list.WorkerRunning());
    EXPECT_TRUE(list.Order().empty());
}

TEST_F(TitlesListTest, DeletingEntriesWhileTheWorkerRuns) {
    RecordingList list(Host(), 0, 0, 380, 260, options, nullptr);
    const std::string path = Clicks("clicks.wav");
    std::vector<SongEntry*> entries;
    for (int i = 0; i < 4; ++i) {
        auto entry = Entry(list, path);
        entries.push_back(entry.get());
        if (i == 1) list.HoldAt(entry.get());
        list.AddEntry(std::move(entry));
    }
    ASSERT_TRUE(list.WaitHeld());
    SongEntry* a = entries[0];
    SongEntry* c = entries[2];
    SongEntry* d = entries[3];

    // A song the worker has not taken goes at once; the worker is not stopped.
    list.DeleteEntries({3});
    EXPECT_TRUE(list.WorkerRunning());
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.RowOf(d), -1);

    // The song in progress (row 1) and one already analysed (row 0): the worker
    // lets go of the first, is started again and goes on with the next song.
    list.DeleteEntries({1, 0, 1});
    ASSERT_TRUE(list.WaitIdle());
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.EntryAt(0), c);
    EXPECT_EQ(list.RowOf(c), 0);
    EXPECT_EQ(list.Order(), (std::vector<const SongEntry*>{a, entries[1], c}));
    EXPECT_EQ(list.Posts(a), (std::vector<int>{kBusy, kOk}));
    EXPECT_EQ(list.Posts(entries[1]), (std::vector<int>{kBusy}));
    EXPECT_EQ(list.Posts(c), (std::vector<int>{kBusy, kOk}));
    EXPECT_EQ(list.Posts(d), std::vector<int>{});

    // Rows out of range are ignored.
    list.DeleteEntries({-1, 5});
    EXPECT_EQ(list.Count(), 1);
}

// The planner reads a song while the worker may be analysing it (the next song
// of a set that began before the list was analysed): what it gets of a song in
// progress is its status alone, never the results the worker is writing.
TEST_F(TitlesListTest, TheMixPlannerLeavesOutTheResultsOfASongInProgress) {
    RecordingList list(Host(), 0, 0, 380, 260, options, nullptr);
    auto first = Entry(list, Clicks("clicks.wav"));
    SongEntry* song = first.get();
    list.HoldAt(song);
    list.AddEntry(std::move(first));
    ASSERT_TRUE(list.WaitHeld());
    list.Release();
    int inProgress = 0;
    while (list.WorkerRunning()) {
        const MixInput input = MixInput::Of(*song);
        if (input.tempolinkStatus != kBusy) break;
        ++inProgress;
        ASSERT_TRUE(input.beats.empty());
        ASSERT_EQ(input.bpm, 0.0);
        ASSERT_EQ(input.fadeInFound, 0);
    }
    EXPECT_GT(inProgress, 0);
    ASSERT_TRUE(list.WaitIdle());
    const MixInput done = MixInput::Of(*song);
    EXPECT_EQ(done.tempolinkStatus, kOk);
    EXPECT_EQ(done.bpm, song->bpm);
    EXPECT_EQ(std::vector<int>(done.beats.begin(), done.beats.end()), song->beats);
    EXPECT_EQ(done.songLength, 12000);
}

TEST_F(TitlesListTest, DestroyedWhileTheWorkerAnalyses) {
    const std::string path = Clicks("clicks.wav");
    auto list = std::make_unique<RecordingList>(Host(), 0, 0, 380, 260, options, nullptr);
    auto first = Entry(*list, path);
    list->HoldAt(first.get());
    list->AddEntry(std::move(first));
    list->AddFile(path);
    ASSERT_TRUE(list->WaitHeld());
    list.reset();
}

TEST_F(TitlesListTest, TheWorkerWaitsUntilEveryHoldIsReleased) {
    RecordingList list(Host(), 0, 0, 380, 260, options, nullptr);
    ASSERT_TRUE(list.WaitIdle());
    // Opening a playlist holds the worker inside a selection that holds it too.
    list.HoldWorker(true);
    list.HoldWorker(true);
    SongEntry* entry = list.EntryAt(list.AddFile(Clicks("clicks.wav")));
    list.HoldWorker(false);
    EXPECT_FALSE(list.WorkerRunning());
    Sleep(20);
    EXPECT_TRUE(list.Posts(entry).empty());
    list.HoldWorker(false);
    ASSERT_TRUE(list.WaitIdle());
    EXPECT_EQ(list.Posts(entry), (std::vector<int>{kBusy, kOk}));
}

}  // namespace
