// The deck's own window: made with the deck at its place, gone with it, and
// closing it asks the main window to remove the deck.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/AudioPlayer.h"
#include "engine/PartnerFileReader.h"
#include "platform/windows/Windows.h"
#include "playlist/SongEntry.h"
#include "shell/Options.h"
#include "support/AudioFixtures.h"
#include "support/FakePlayerHost.h"
#include "support/HeadlessDriver.h"
#include "support/MemoryFileReader.h"
#include "support/TempDir.h"

using namespace platform;
using testing_support::HeadlessDriver;

namespace {

constexpr int kRate = 44100;

class DeckWindowTest : public testing::Test {
  protected:
    void SetUp() override {
        player.StartOffline();
        options.SetDefaults();
        entry = std::make_unique<SongEntry>(
            nullptr, fixtures::WriteWav(dir.File("Night Drive.wav"), fixtures::Tone(440, 1.0, 0.3)),
            options);
        entry->deck = player.AddDeck(entry.get(), entry->filename);
        deck = entry->deck;
        ASSERT_NE(deck, nullptr);
    }

    HeadlessDriver driver;
    TempDir dir;
    Options options;
    FakePlayerHost host;
    AudioPlayer player{&host, kRate, 2, 2};
    std::unique_ptr<SongEntry> entry;
    PartnerFileReader* deck = nullptr;
};

}  // namespace

TEST_F(DeckWindowTest, LivesWithTheDeckAtItsPlaceCaptionedWithTheTitle) {
    const HWND handle = deck->hwnd;
    ASSERT_TRUE(IsWindow(handle));
    EXPECT_EQ(Fenetre::FindFenetre(handle), deck);
    EXPECT_TRUE(HeadlessDriver::Visible(handle));
    ASSERT_FALSE(entry->title.empty());
    EXPECT_EQ(HeadlessDriver::Text(handle), entry->title);
    // Below the host window's left half.
    const RECT rect = HeadlessDriver::WindowRect(handle);
    EXPECT_EQ(rect.left, 100);
    EXPECT_EQ(rect.top, 50 + 400);
    EXPECT_EQ(rect.right - rect.left, 280);
    EXPECT_EQ(rect.bottom - rect.top, 240);
    // A resizable tool window with caption and system menu.
    EXPECT_EQ(deck->kind, Fenetre::kToolWindow);
    const auto style = static_cast<DWORD>(GetWindowLongPtr(handle, GWL_STYLE));
    const auto exStyle = static_cast<DWORD>(GetWindowLongPtr(handle, GWL_EXSTYLE));
    EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU | WS_THICKFRAME),
              static_cast<DWORD>(WS_CAPTION | WS_SYSMENU | WS_THICKFRAME));
    EXPECT_NE(exStyle & WS_EX_TOOLWINDOW, 0u);

    // A deck without an entry has no caption; the next place is to the right.
    PartnerFileReader* bare =
        player.AddDeck(nullptr, std::make_unique<MemoryFileReader>(MemoryFileReader::Format{}, 4410,
                                                                   RampSample, kRate, 2, 2));
    EXPECT_EQ(HeadlessDriver::Text(bare->hwnd), "");
    EXPECT_EQ(HeadlessDriver::WindowRect(bare->hwnd).left, 100 + 280);

    player.RemoveDeck(deck);
    EXPECT_FALSE(IsWindow(handle));
    EXPECT_EQ(Fenetre::FindFenetre(handle), nullptr);
    EXPECT_EQ(entry->deck, nullptr);
    // Removing the deck is not closing it: no removal was asked for.
    EXPECT_TRUE(host.TakePosts().empty());
}

TEST_F(DeckWindowTest, TakesTheRenderNoticesAndLeavesOtherMessagesToTheDefault) {
    EXPECT_EQ(deck->OnMessage(deck->hwnd, WM_DECK_VOLUME_CHANGED, 0, 0), 0);
    EXPECT_EQ(deck->OnMessage(deck->hwnd, WM_DECK_PITCH_CHANGED, 0, 0), 0);
    EXPECT_EQ(deck->OnMessage(deck->hwnd, WM_USER + 99, 0, 0), 1);
    // Another command than close leaves the deck.
    SendMessage(deck->hwnd, WM_COMMAND, 5, 0);
    EXPECT_TRUE(player.HasDeck(deck));
    EXPECT_TRUE(host.TakePosts().empty());
}

TEST_F(DeckWindowTest, EveryWayOfClosingItAsksTheMainWindowToRemoveTheDeck) {
    struct Case {
        const char* how;
        void (*close)(HeadlessDriver&, HWND);
        bool windowStays;
    };
    const Case cases[] = {
        {"close box", [](HeadlessDriver& d, HWND h) { d.RequestClose(h); }, true},
        {"close command",
         [](HeadlessDriver&, HWND h) {
             SendMessage(h, WM_COMMAND, PartnerFileReader::kCommandClose, 0);
         },
         true},
        {"destroyed", [](HeadlessDriver&, HWND h) { DestroyWindow(h); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        if (entry->deck == nullptr) entry->deck = player.AddDeck(entry.get(), entry->filename);
        PartnerFileReader* closing = entry->deck;
        const HWND handle = closing->hwnd;
        host.TakePosts();
        c.close(driver, handle);
        driver.RunUntilIdle();
        // The window is not destroyed from inside its own message: the deck
        // stays until the main window takes the notice.
        EXPECT_EQ(host.TakePosts(),
                  (std::vector<FakePlayerHost::Post>{{WM_DECK_FINISHED, closing, false}}));
        EXPECT_TRUE(player.HasDeck(closing));
        EXPECT_EQ(IsWindow(handle) != FALSE, c.windowStays);
        player.RemoveDeck(closing);
        EXPECT_EQ(entry->deck, nullptr);
        EXPECT_FALSE(IsWindow(handle));
    }
}
