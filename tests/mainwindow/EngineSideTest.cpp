// The main window as the audio player's host: decks made for the songs of the
// list, the hand-over prepared when a deck reaches its prepare event, finished
// decks removed, and the main display fed and reset with the output.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "analysis/SignalHistory.h"
#include "engine/AudioPlayer.h"
#include "engine/PartnerFileReader.h"
#include "mainwindow/MainWindow.h"
#include "platform/kernel/Kernel.h"
#include "platform/modules/Modules.h"
#include "platform/sound/WaveOut.h"
#include "platform/windows/Windows.h"
#include "playlist/MixPlanner.h"
#include "playlist/SongEntry.h"
#include "playlist/TitlesList.h"
#include "shell/globals.h"
#include "shell/tempolink.h"
#include "support/AudioFixtures.h"
#include "support/HeadlessDriver.h"
#include "support/ProgramStart.h"
#include "support/TempDir.h"

using namespace platform;
using testing_support::HeadlessDriver;

namespace {

constexpr int kSampleRate = 44100;

class EngineSideTest : public testing::Test {
  protected:
    void SetUp() override {
        testing_support::StartProgramIn(folder, {.manualSound = true, .resources = false});
        window = &OpenMainWindow(SW_SHOW);
    }
    void TearDown() override {
        testing_support::EndProgram();
        songs.clear();
    }

    // A 20 s tone song in the list.
    SongEntry* AddSong(const std::string& name, double frequency) {
        const std::string path =
            fixtures::WriteWav(folder.File(name), fixtures::Tone(frequency, 20.0, 0.3));
        songs.push_back(std::make_unique<SongEntry>(nullptr, path, window->options));
        rows.push_back(songs.back().get());
        return rows.back();
    }
    std::vector<std::string> Warnings() {
        std::vector<std::string> texts;
        for (const MessageBoxRequest& box : driver.MessageBoxes()) texts.push_back(box.text);
        return texts;
    }
    static std::vector<DeckEvent> EventsOfKind(PartnerFileReader* deck, int kind) {
        std::vector<DeckEvent> found;
        for (const DeckEvent& event : deck->Events()) {
            if (event.kind == kind) found.push_back(event);
        }
        return found;
    }

    TempDir folder;
    HeadlessDriver driver;
    MainWindow* window = nullptr;
    std::vector<std::unique_ptr<SongEntry>> songs;
    std::vector<SongEntry*> rows;
};

TEST_F(EngineSideTest, PlayingASongStartsTheOutputAndItsDisplayTimerAndFinishingStopsThem) {
    SongEntry* first = AddSong("one.wav", 440);
    SongEntry* second = AddSong("two.wav", 660);
    EXPECT_EQ(window->PreloadOrPlay(second, false, rows), second->deck);
    ASSERT_NE(second->deck, nullptr);
    EXPECT_TRUE(second->deck->IsWaiting());
    EXPECT_EQ(EventsOfKind(second->deck, EventPrepareNext).size(), 1u);
    EXPECT_TRUE(window->audioPlayer->IsPlaying());
    EXPECT_NE(window->displayTimer, 0u);

    // Playing another song removes every other deck, and the new one plays.
    PartnerFileReader* deck = window->PreloadOrPlay(first, true, rows);
    ASSERT_NE(deck, nullptr);
    EXPECT_FALSE(deck->IsWaiting());
    EXPECT_EQ(second->deck, nullptr);
    EXPECT_EQ(window->audioPlayer->DeckCount(), 1);
    // A song that has a deck keeps it.
    EXPECT_EQ(window->PreloadOrPlay(first, true, rows), deck);

    // The render feeds the main display through the window.
    std::vector<std::int16_t> mix(512, 100);
    window->FeedSignal(512, mix.data(), 4410);
    EXPECT_EQ(window->signalHistory->UsedCount(), 1);

    // The finish message removes the deck; the output stops with the last
    // deck, which clears the display and stops its timer.
    PostMessage(window->hwnd, WM_DECK_FINISHED, reinterpret_cast<WPARAM>(deck), 0);
    driver.RunUntilIdle();
    EXPECT_EQ(first->deck, nullptr);
    EXPECT_EQ(window->audioPlayer->DeckCount(), 0);
    EXPECT_FALSE(window->audioPlayer->IsPlaying());
    EXPECT_EQ(window->displayTimer, 0u);
    EXPECT_EQ(window->signalHistory->UsedCount(), 0);
    // A finish message for a deck already gone changes nothing.
    window->DeckFinished(deck, rows);
    EXPECT_TRUE(Warnings().empty());
}

TEST_F(EngineSideTest, PreparingTheNextSongMakesItsDeckAndPlansTheMix) {
    SongEntry* first = AddSong("one.wav", 440);
    SongEntry* second = AddSong("two.wav", 660);
    PartnerFileReader* deck = window->PreloadOrPlay(first, true, rows);
    ASSERT_NE(deck, nullptr);
    int planned = 0;
    window->onMixPlanned = [&](SongEntry& cur, SongEntry& nxt, const MixPlan&) {
        EXPECT_EQ(&cur, first);
        EXPECT_EQ(&nxt, second);
        ++planned;
    };

    window->PrepareNext(deck, rows);
    ASSERT_NE(second->deck, nullptr);
    EXPECT_TRUE(second->deck->IsWaiting());
    EXPECT_EQ(planned, 1);
    const std::vector<DeckEvent> starts = EventsOfKind(deck, EventStartPartner);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].partner, second->deck);
    EXPECT_EQ(EventsOfKind(deck, EventFinished).size(), 1u);
    // The next song's own prepare event carries the set on.
    EXPECT_EQ(EventsOfKind(second->deck, EventPrepareNext).size(), 1u);
    // It is moved to where it will start.
    EXPECT_EQ(second->deck->RequestedPosition(), starts[0].value);

    // A next song that already plays is left alone; the last song has no next.
    second->deck->Play();
    window->PrepareNext(deck, rows);
    EXPECT_EQ(EventsOfKind(deck, EventStartPartner).size(), 1u);
    window->PrepareNext(second->deck, rows);
    EXPECT_EQ(planned, 1);
    EXPECT_EQ(window->audioPlayer->DeckCount(), 2);
}

// Through the titles list and the message the render posts.
TEST_F(EngineSideTest, ASongThatCannotBeOpenedAnyMoreIsShownAndTheOneAfterItIsPrepared) {
    TitlesList& list = *window->titlesList;
    for (const char* name : {"one.wav", "gone.wav", "damaged.wav", "last.wav"}) {
        list.AddFile(fixtures::WriteWav(folder.File(name), fixtures::Tone(440, 20.0, 0.3)));
    }
    SongEntry* first = list.EntryAt(0);
    SongEntry* gone = list.EntryAt(1);
    SongEntry* damaged = list.EntryAt(2);
    SongEntry* last = list.EntryAt(3);
    std::vector<SongEntry*> listed = {first, gone, damaged, last};
    PartnerFileReader* deck = window->PreloadOrPlay(first, true, listed);
    ASSERT_NE(deck, nullptr);
    // Since they entered the list, one song was deleted and one overwritten.
    std::filesystem::remove(gone->filename);
    fixtures::WriteGarbage(damaged->filename, 3000, 5);

    PostMessage(window->hwnd, WM_DECK_PREPARE_NEXT, reinterpret_cast<WPARAM>(deck), 0);
    driver.RunUntilIdle();
    EXPECT_EQ(Warnings().size(), 2u);
    EXPECT_EQ(gone->deck, nullptr);
    EXPECT_EQ(damaged->deck, nullptr);
    ASSERT_NE(last->deck, nullptr);
    const std::vector<DeckEvent> starts = EventsOfKind(deck, EventStartPartner);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].partner, last->deck);
    EXPECT_TRUE(window->audioPlayer->IsPlaying());

    // Playing a song that cannot be opened shows why and makes no deck.
    EXPECT_EQ(window->PreloadOrPlay(gone, true, listed), nullptr);
    EXPECT_EQ(Warnings().size(), 3u);
    EXPECT_EQ(window->audioPlayer->DeckCount(), 2);
}

}  // namespace

// The live player over the manual device, one buffer at a time.
class LivePlayer : public EngineSideTest {
  protected:
    // A tone song in the titles list, whose rows the main window hands over along.
    SongEntry* AddSongOf(const std::string& name, double frequency, double seconds) {
        TitlesList& list = *window->titlesList;
        const int row = list.AddFile(
            fixtures::WriteWav(folder.File(name), fixtures::Tone(frequency, seconds, 0.3)));
        rows.push_back(list.EntryAt(row));
        return rows.back();
    }
    bool PlayBuffer() { return testing_support::PlayBuffer(driver, *window->audioPlayer, played); }
    int played = 0;
};

// A short song between two others: the set plays on into the song after it,
// which starts at the first one's mix.
class ShortSongLive : public LivePlayer, public testing::WithParamInterface<double> {};

TEST_P(ShortSongLive, TheSongAfterItPlays) {
    SongEntry* first = AddSongOf("first.wav", 440, 20);
    SongEntry* brief = AddSongOf("short.wav", 880, GetParam());
    SongEntry* last = AddSongOf("last.wav", 660, 20);
    ASSERT_NE(window->PreloadOrPlay(first, true, rows), nullptr);
    const std::vector<DeckEvent> prepare = EventsOfKind(first->deck, EventPrepareNext);
    ASSERT_EQ(prepare.size(), 1u);

    // The first song mixes into the short one where its plan says.
    int mixStart = -1;
    window->onMixPlanned = [&](SongEntry& cur, SongEntry&, const MixPlan& plan) {
        if (&cur == first) mixStart = FramesOf(plan.mixStart, kSampleRate);
    };
    const int F = window->audioPlayer->FramesPerBuffer();
    int lastStarted = -1;
    bool briefHadADeck = false;
    for (int buffer = 0; buffer < 300 && lastStarted < 0; ++buffer) {
        ASSERT_TRUE(PlayBuffer()) << buffer;
        briefHadADeck = briefHadADeck || brief->deck != nullptr;
        if (last->deck != nullptr && !last->deck->IsWaiting()) lastStarted = buffer;
    }
    EXPECT_TRUE(briefHadADeck);
    ASSERT_GE(lastStarted, 0) << "the song after the short one never played";
    ASSERT_GE(mixStart, 0);
    // Not before the first song's mix, when the short song's turn comes.
    EXPECT_GE(lastStarted * F, mixStart - F);
    EXPECT_LE(lastStarted * F, mixStart + static_cast<int>(GetParam() * kSampleRate) + 2 * F);
}

// A song that ends before its hand-over (cut short while it plays) hands over
// at its end: the next song, planned or not yet, plays.
TEST_F(LivePlayer, ASongEndingBeforeItsHandOverHandsOverAtItsEnd) {
    SongEntry* first = AddSongOf("first.wav", 440, 20);
    SongEntry* second = AddSongOf("second.wav", 660, 20);
    SongEntry* third = AddSongOf("third.wav", 880, 20);
    PartnerFileReader* deck = window->PreloadOrPlay(first, true, rows);
    ASSERT_NE(deck, nullptr);
    int planned = 0;
    window->onMixPlanned = [&](SongEntry&, SongEntry&, const MixPlan&) { ++planned; };

    // Planned (the render took the prepare event), but the start not reached.
    deck->RemoveEventsOfKind(EventPrepareNext);
    window->PrepareNext(deck, rows);
    ASSERT_NE(second->deck, nullptr);
    ASSERT_TRUE(second->deck->IsWaiting());
    window->DeckFinished(deck, rows);
    EXPECT_EQ(first->deck, nullptr);
    ASSERT_NE(second->deck, nullptr);
    EXPECT_FALSE(second->deck->IsWaiting());
    EXPECT_EQ(planned, 1);

    // Not even got ready: its prepare event is still queued.
    ASSERT_EQ(EventsOfKind(second->deck, EventPrepareNext).size(), 1u);
    window->DeckFinished(second->deck, rows);
    EXPECT_EQ(second->deck, nullptr);
    ASSERT_NE(third->deck, nullptr);
    EXPECT_FALSE(third->deck->IsWaiting());
    EXPECT_EQ(planned, 2);
    EXPECT_EQ(window->audioPlayer->DeckCount(), 1);
}

// A song whose file is cut short while it plays (after its deck opened it):
// it ends where its data ends, and the next song plays from there instead of
// after silence to the song's old length.
class CutShortLive : public LivePlayer, public testing::WithParamInterface<bool> {};

TEST_P(CutShortLive, TheSongEndsWhereItsDataEndsAndHandsOver) {
    const bool mp3 = GetParam();
    if (mp3 && !fixtures::LameAvailable()) GTEST_SKIP() << "no lame";
    const fixtures::Pcm tone = fixtures::Tone(440, 40, 0.3);
    const std::string path = mp3 ? fixtures::WriteMp3(folder.File("first.mp3"), tone)
                                 : fixtures::WriteWav(folder.File("first.wav"), tone);
    TitlesList& list = *window->titlesList;
    rows.push_back(list.EntryAt(list.AddFile(path)));
    SongEntry* first = rows.back();
    SongEntry* second = AddSongOf("second.wav", 660, 20);
    ASSERT_NE(window->PreloadOrPlay(first, true, rows), nullptr);
    const int F = window->audioPlayer->FramesPerBuffer();
    for (int buffer = 0; buffer < 5; ++buffer) ASSERT_TRUE(PlayBuffer());

    // Only its first 8 seconds are left.
    const auto size = std::filesystem::file_size(path);
    std::filesystem::resize_file(path, mp3 ? size * 8 / 40 : 44 + 8 * kSampleRate * 4);
    int secondStarted = -1;
    for (int buffer = 5; buffer < 400 && secondStarted < 0; ++buffer) {
        ASSERT_TRUE(PlayBuffer()) << buffer;
        if (second->deck != nullptr && !second->deck->IsWaiting()) secondStarted = buffer;
    }
    ASSERT_GE(secondStarted, 0) << "the next song never played";
    EXPECT_EQ(first->deck, nullptr);
    EXPECT_NEAR(secondStarted * F, 8 * kSampleRate, 10 * F);
    EXPECT_TRUE(Warnings().empty());
}

INSTANTIATE_TEST_SUITE_P(Formats, CutShortLive, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Mp3" : "Wav";
                         });

INSTANTIATE_TEST_SUITE_P(Lengths, ShortSongLive, testing::Values(0.003, 0.3, 1.0, 5.0),
                         [](const testing::TestParamInfo<double>& info) {
                             return "Ms" + std::to_string(static_cast<int>(info.param * 1000));
                         });

TEST_F(EngineSideTest, DeckWindowsBelongToTheMainWindowAndGetTheRenderNotices) {
    SongEntry* song = AddSong("one.wav", 440);
    window->audioPlayer->StartOffline();
    PartnerFileReader* deck = window->audioPlayer->AddDeck(song);
    ASSERT_NE(deck, nullptr);
    EXPECT_EQ(GetWindow(deck->hwnd, GW_OWNER), window->hwnd);
    driver.RunUntilIdle();

    // A volume step due in the first buffer: the render posts its notice to the
    // deck's own window, which takes it.
    deck->AddEvent({0, EventSetVolume, 40, nullptr});
    deck->Play();
    std::vector<std::int16_t> out(static_cast<std::size_t>(window->audioPlayer->FramesPerBuffer()) *
                                  2);
    window->audioPlayer->RenderOffline(out.data());
    MSG message{};
    ASSERT_TRUE(PeekMessage(&message, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(message.hwnd, deck->hwnd);
    EXPECT_EQ(message.message, WM_DECK_VOLUME_CHANGED);
    EXPECT_EQ(message.wParam, 0u);
    driver.RunUntilIdle();
    EXPECT_FALSE(PeekMessage(&message, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_TRUE(window->audioPlayer->HasDeck(deck));
    EXPECT_EQ(deck->Volume(), 40);
}

TEST_F(EngineSideTest, ClosingADeckWindowRemovesTheDeckAndEveryRowForgetsIt) {
    for (const char* name : {"one.wav", "two.wav"}) {
        ASSERT_GE(window->titlesList->AddFile(
                      fixtures::WriteWav(folder.File(name), fixtures::Tone(440, 2.0, 0.3))),
                  0);
    }
    SongEntry* first = window->titlesList->EntryAt(0);
    SongEntry* second = window->titlesList->EntryAt(1);
    const std::vector<SongEntry*> listed{first, second};
    PartnerFileReader* deck = window->PreloadOrPlay(first, true, listed);
    ASSERT_NE(deck, nullptr);
    // Another row still pointing to the deck must not keep it once it is gone.
    second->deck = deck;
    const HWND handle = deck->hwnd;

    driver.RequestClose(handle);
    driver.RunUntilIdle();
    EXPECT_EQ(window->audioPlayer->DeckCount(), 0);
    EXPECT_EQ(first->deck, nullptr);
    EXPECT_EQ(second->deck, nullptr);
    EXPECT_FALSE(IsWindow(handle));
    // The last deck gone, the output stops; the main window stays.
    EXPECT_FALSE(window->audioPlayer->IsPlaying());
    EXPECT_EQ(theMainWindow, window);
    EXPECT_TRUE(IsWindow(window->hwnd));
}
