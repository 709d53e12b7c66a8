// The planner on song entries: decks needed only to queue, the Mix column, and
// the prepare event.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/AudioPlayer.h"
#include "engine/MixQueue.h"
#include "engine/PartnerFileReader.h"
#include "playlist/SongEntry.h"
#include "shell/Options.h"
#include "support/AudioFixtures.h"
#include "support/FakePlayerHost.h"
#include "support/TempDir.h"

namespace {

// Entries here are built on real silent WAV files and given decks on an offline player, so
// planning runs against true song lengths without a sound device. A test marks entries as analysed
// or sets their mix fields by hand, calls the planner, then reads back the returned text or number
// and the events left on the decks. No buffer is rendered, so queued events stay in place to be
// inspected.
constexpr int kRate = 44100;

class Entries : public testing::Test {
  protected:
    void SetUp() override { player.StartOffline(); }

    std::unique_ptr<SongEntry> Entry(const std::string& name, double seconds) {
        const std::string path =
            fixtures::WriteWav(dir.File(name), fixtures::Silence(seconds, kRate, 2));
        return std::make_unique<SongEntry>(nullptr, path, options);
    }
    // Analysed at the tempo, with beats every beat from 0 to the song's end.
    static void Analysed(SongEntry& entry, double bpm) {
        // The beat step is cut to whole milliseconds: 120 BPM gives 500, so a 30 s song gets beats
        // at 0, 500 and so on up to 30000, the end included. Beats are appended, so call this once
        // per entry.
        entry.tempolinkStatus = SongEntry::StatusOk;
        entry.bpm = bpm;
        entry.useTempolink = 1;
        const int beat = static_cast<int>(60000 / bpm);
        for (int at = 0; at <= entry.songLength; at += beat) entry.beats.push_back(at);
    }

    // Members are destroyed in reverse order: the player goes before the host it points to, and
    // the directory with the WAV files goes last. Entries are locals of a test, so they can still
    // take their decks off the player when they die.
    TempDir dir;
    Options options;
    FakePlayerHost host;
    AudioPlayer player{&host, kRate, 2, 2};
};

}  // namespace

TEST_F(Entries, MixTextTellsWhetherTheBeatsLineUp) {
    auto cur = Entry("a.wav", 30);
    auto nxt = Entry("b.wav", 30);
    EXPECT_EQ(MixText(*cur, nullptr), "");      // the last row
    EXPECT_EQ(MixText(*cur, nxt.get()), "NO");  // not analysed
    Analysed(*cur, 120);
    EXPECT_EQ(MixText(*cur, nxt.get()), "NO");
    Analysed(*nxt, 120);
    EXPECT_EQ(MixText(*cur, nxt.get()), "YES");
    // The test form queues nothing and needs no decks.
    EXPECT_EQ(PlanMix(*cur, *nxt, true), 1);
}

TEST_F(Entries, PlanningNeedsBothDecksAndQueuesOnThem) {
    auto cur = Entry("a.wav", 30);
    auto nxt = Entry("b.wav", 30);
    Analysed(*cur, 120);
    Analysed(*nxt, 120);
    cur->deck = player.AddDeck(cur.get());
    // With only one deck there, the call must fail whole: 0 comes back and no event is left on the
    // deck that exists.
    EXPECT_EQ(PlanMix(*cur, *nxt, false), 0);
    EXPECT_TRUE(cur->deck->Events().empty());

    nxt->deck = player.AddDeck(nxt.get());
    EXPECT_EQ(PlanMix(*cur, *nxt, false), 1);
    const auto events = cur->deck->Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().kind, EventStartPartner);
    EXPECT_EQ(events.front().partner, nxt->deck);
    EXPECT_EQ(events.back().kind, EventFinished);
    EXPECT_TRUE(nxt->deck->IsSeekPending());
}

TEST_F(Entries, PrepareEventTenSecondsBeforeTheMixOrAtOnce) {
    auto song = Entry("long.wav", 60);
    song->stopAt = 0;
    song->mixingLen = 5000;
    song->useBarAlign = 0;
    song->deck = player.AddDeck(song.get());
    SchedulePrepareNext(*song);
    ASSERT_EQ(song->deck->Events().size(), 1u);
    // The mix begins at 60000 - 5000 = 55000 ms, and ten seconds earlier is 45000.
    EXPECT_EQ(song->deck->Events()[0],
              (DeckEvent{FramesOf(45000, kRate), EventPrepareNext, 0, nullptr}));
    // A song that may move its hand-over onto the bars is got ready sooner.
    auto onBars = Entry("bars.wav", 60);
    onBars->stopAt = 0;
    onBars->mixingLen = 5000;
    onBars->useBarAlign = 1;
    onBars->deck = player.AddDeck(onBars.get());
    SchedulePrepareNext(*onBars);
    ASSERT_EQ(onBars->deck->Events().size(), 1u);
    EXPECT_EQ(onBars->deck->Events()[0].position, FramesOf(45000 - kBarAlignLeadMs, kRate));

    auto shortSong = Entry("short.wav", 12);
    shortSong->stopAt = 0;
    shortSong->mixingLen = 5000;
    shortSong->deck = player.AddDeck(shortSong.get());
    SchedulePrepareNext(*shortSong);
    // Here 12000 - 5000 - 10000 is below zero, so the event is held at frame 0.
    EXPECT_EQ(shortSong->deck->Events()[0].position, 0);
}

TEST_F(Entries, DestroyingAnEntryRemovesItsDeckAndARemovedDeckIsForgotten) {
    auto song = Entry("a.wav", 5);
    song->deck = player.AddDeck(song.get());
    auto other = Entry("b.wav", 5);
    other->deck = player.AddDeck(other.get());
    ASSERT_EQ(player.DeckCount(), 2);
    song.reset();
    EXPECT_EQ(player.DeckCount(), 1);
    player.RemoveDeck(other->deck);
    EXPECT_EQ(other->deck, nullptr);

    // Every deck of one entry goes; the others stay.
    auto third = Entry("c.wav", 5);
    // These two decks are not stored in the entry, so removal has to find them by their owner.
    player.AddDeck(other.get());
    player.AddDeck(other.get());
    third->deck = player.AddDeck(third.get());
    player.RemoveDecksOfEntry(other.get());
    EXPECT_EQ(player.GetSingleDeck(), third->deck);
}

TEST_F(Entries, DeckJumpsByTheBeatOfAnAnalysedSong) {
    auto song = Entry("a.wav", 5);
    song->deck = player.AddDeck(song.get());
    EXPECT_EQ(song->deck->JumpStep(PartnerFileReader::kCtrl), kRate / 2);
    song->tempolinkStatus = SongEntry::StatusOk;
    song->bpm = 100;
    // One beat at 100 BPM is 600 ms, or 26460 frames; Alt takes an eighth, 3307.5, cut to 3307.
    // The beat list is empty here, so the step comes from the tempo alone.
    EXPECT_EQ(song->deck->JumpStep(PartnerFileReader::kCtrl), 26460);
    EXPECT_EQ(song->deck->JumpStep(PartnerFileReader::kAlt), 3307);
    EXPECT_EQ(song->deck->JumpStep(0), 10 * kRate);
}
