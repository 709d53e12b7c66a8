// The deck's own window: made with the deck at its place, gone with it, and
// closing it asks the main window to remove the deck.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/AudioPlayer.h"
#include "engine/DeckWindow.h"
#include "engine/PartnerFileReader.h"
#include "platform/windows/Windows.h"
#include "playlist/SongEntry.h"
#include "shell/Options.h"
#include "support/AudioFixtures.h"
#include "support/FakePlayerHost.h"
#include "support/HeadlessDriver.h"
#include "support/MemoryFileReader.h"
#include "support/TempDir.h"
#include "toolkit/Button.h"
#include "toolkit/DrawingArea.h"
#include "toolkit/ScrollBar.h"
#include "toolkit/TrackBar.h"

using namespace platform;
using testing_support::HeadlessDriver;

namespace {

// Works on a deck's real window handle through a headless driver, with the player running offline.
// The fixture writes a one-second tone to a temporary folder, makes a song entry from it and adds
// a deck for that entry. Tests then send messages or drags to the window and read the outcome from
// its rectangle, the player's deck list and the posts the fake host has collected. Taking the
// posts empties that record, so a test takes them once before an action to see only what the
// action caused. The size limits are also checked without a window, on bare rectangles.
constexpr int kRate = 44100;

class DeckWindowTest : public testing::Test {
  protected:
    void SetUp() override {
        player.StartOffline();
        options.SetDefaults();
        entry = std::make_unique<SongEntry>(
            nullptr, fixtures::WriteWav(dir.File("Night Drive.wav"), fixtures::Tone(440, 1.0, 0.3)),
            options);
        // The caller stores the link from the entry to its deck. RemoveDeck clears it again, which
        // the closing test relies on to know when a new deck is needed.
        entry->deck = player.AddDeck(entry.get(), entry->filename);
        deck = entry->deck;
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the deck
        // without checking it again.
        ASSERT_NE(deck, nullptr);
    }

    // The order of these members matters, as they are destroyed from the bottom up: the player
    // goes before the host whose address it holds, and the driver goes last, after everything that
    // may own a window.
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
    // Kept apart from the deck, which is gone after RemoveDeck below while the handle is still
    // needed to ask whether the window exists.
    const HWND handle = deck->hwnd;
    ASSERT_TRUE(IsWindow(handle));
    EXPECT_EQ(Fenetre::FindFenetre(handle), deck);
    EXPECT_TRUE(HeadlessDriver::Visible(handle));
    // With an empty title the next comparison would also pass for a window that never got a
    // caption.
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
    // WS_CAPTION consists of two bits, one of them the plain border, so the whole mask is
    // compared. A test for nonzero would accept a window with a border and no caption.
    EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU | WS_THICKFRAME),
              static_cast<DWORD>(WS_CAPTION | WS_SYSMENU | WS_THICKFRAME));
    EXPECT_NE(exStyle & WS_EX_TOOLWINDOW, 0u);

    // A deck without an entry has no caption; the next place is to the right.
    PartnerFileReader* bare =
        player.AddDeck(nullptr, std::make_unique<MemoryFileReader>(MemoryFileReader::Format{}, 4410,
                                                                   RampSample, kRate, 2, 2));
    EXPECT_EQ(HeadlessDriver::Text(bare->hwnd), "");
    // The first deck is still there and holds the first place, 280 wide from 100, so the second
    // begins at 380, edge to edge with it.
    EXPECT_EQ(HeadlessDriver::WindowRect(bare->hwnd).left, 100 + 280);

    // Removal has to undo three things: the window itself, the lookup from handle to object, and
    // the entry's pointer to the deck.
    player.RemoveDeck(deck);
    EXPECT_FALSE(IsWindow(handle));
    EXPECT_EQ(Fenetre::FindFenetre(handle), nullptr);
    EXPECT_EQ(entry->deck, nullptr);
    // Removing the deck is not closing it: no removal was asked for.
    EXPECT_TRUE(host.TakePosts().empty());
}

TEST_F(DeckWindowTest, TakesTheRenderNoticesAndLeavesOtherMessagesToTheDefault) {
    // A result of 0 means the deck has dealt with the message, 1 that it is left to the default
    // handling.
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
        // A plain function pointer is enough because the lambdas capture nothing. Each takes both
        // the driver and the handle, used or not, so that they share one signature.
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
        // The first pass uses the deck from SetUp. Each pass ends by removing its deck, which sets
        // the pointer to null, so the later ones add a fresh deck for the same entry.
        if (entry->deck == nullptr) entry->deck = player.AddDeck(entry.get(), entry->filename);
        PartnerFileReader* closing = entry->deck;
        const HWND handle = closing->hwnd;
        // Drops whatever was posted before, so that the list compared below holds this closing's
        // notice and nothing else.
        host.TakePosts();
        c.close(driver, handle);
        // Messages still queued by the closing must be handled before the host's posts are read.
        driver.RunUntilIdle();
        // The window is not destroyed from inside its own message: the deck
        // stays until the main window takes the notice.
        EXPECT_EQ(host.TakePosts(),
                  (std::vector<FakePlayerHost::Post>{{WM_DECK_FINISHED, closing, false}}));
        EXPECT_TRUE(player.HasDeck(closing));
        EXPECT_EQ(IsWindow(handle) != FALSE, c.windowStays);
        // Does what the main window would do on the notice. In the "destroyed" case the window is
        // already gone here, so removal must also work for a deck without one.
        player.RemoveDeck(closing);
        EXPECT_EQ(entry->deck, nullptr);
        EXPECT_FALSE(IsWindow(handle));
    }
}

TEST_F(DeckWindowTest, ResizingHoldsTheWindowWithinItsLimitsFromTheDraggedEdge) {
    const HWND handle = deck->hwnd;
    struct Case {
        const char* drag;
        int width;
        int height;
        WPARAM edge;
        int expectedWidth;
        int expectedHeight;
    };
    // The order of the cases counts, since each drag starts from the size the last one left and
    // moves just the dragged edges. The last case asks for a width of 400, but the bottom edge
    // cannot change the width, so the 1200 of the case before remains, while the height of 1000 is
    // held at 800.
    const Case cases[] = {
        {"narrower and shorter than the limits", 200, 90, WMSZ_BOTTOMRIGHT, 280, 115},
        {"wider and taller than the limits", 1500, 900, WMSZ_BOTTOMRIGHT, 1200, 800},
        {"within them", 400, 300, WMSZ_BOTTOMRIGHT, 400, 300},
        {"the left edge, too far", 100, 300, WMSZ_LEFT, 280, 300},
        {"the top-left corner, too far", 1300, 50, WMSZ_TOPLEFT, 1200, 115},
        {"the bottom edge alone", 400, 1000, WMSZ_BOTTOM, 1200, 800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drag);
        const RECT before = HeadlessDriver::WindowRect(handle);
        driver.Resize(handle, c.width, c.height, c.edge);
        driver.RunUntilIdle();
        const RECT after = HeadlessDriver::WindowRect(handle);
        EXPECT_EQ(after.right - after.left, c.expectedWidth);
        EXPECT_EQ(after.bottom - after.top, c.expectedHeight);
        // The dragged edge moves; the opposite one stays.
        const bool left = c.edge == WMSZ_LEFT || c.edge == WMSZ_TOPLEFT;
        // These two flags cover the edges used in the table above. A case with WMSZ_TOP,
        // WMSZ_TOPRIGHT or WMSZ_BOTTOMLEFT must be added to them, or the wrong edge is expected to
        // stay.
        const bool top = c.edge == WMSZ_TOPLEFT;
        if (left) {
            EXPECT_EQ(after.right, before.right);
        } else {
            EXPECT_EQ(after.left, before.left);
        }
        if (top) {
            EXPECT_EQ(after.bottom, before.bottom);
        } else {
            EXPECT_EQ(after.top, before.top);
        }
    }

    // The controls follow the client area: at 400 × 300 the pitch slider is
    // 200 wide, the reset button at the right, the information area 360 ×
    // 230, the bar along the bottom and the volume slider down the right.
    driver.Resize(handle, 400, 300);
    driver.RunUntilIdle();
    // The places below are worked out for a client area of exactly this size, so another size ends
    // the test here.
    ASSERT_EQ(HeadlessDriver::ClientRect(handle).right, 400);
    ASSERT_EQ(HeadlessDriver::ClientRect(handle).bottom, 300);
    const DeckWindow& window = deck->Window();
    struct Place {
        const char* what;
        const Widget* control;
        RECT rect;
    };
    // The rectangles give left, top, right and bottom, not width and height. Moving edges keep
    // their distance from the client area's right and bottom: the information area stops 30 short
    // of both, at 400 - 30 = 370 and 300 - 30 = 270.
    const Place places[] = {
        {"pitch", window.pitchSlider, {180, 10, 380, 30}},
        {"reset pitch", window.resetPitchButton, {380, 15, 390, 25}},
        {"info", window.infoArea, {10, 40, 370, 270}},
        {"position", window.positionBar, {10, 280, 370, 290}},
        {"volume", window.volumeSlider, {375, 40, 395, 270}},
        {"Stop stays", window.stopButton, {10, 10, 30, 30}},
    };
    for (const Place& place : places) {
        SCOPED_TRACE(place.what);
        EXPECT_EQ(place.control->X(), place.rect.left);
        EXPECT_EQ(place.control->Y(), place.rect.top);
        EXPECT_EQ(place.control->X() + place.control->Width(), place.rect.right);
        EXPECT_EQ(place.control->Y() + place.control->Height(), place.rect.bottom);
    }
    // The painted area follows: black down to its new bottom-right corner.
    deck->RefreshDrawingAreas();
    const Framebuffer* shown = driver.Shown(handle);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->width, 400);
    // This point is inside the information area at 400 × 300 but beyond the one of a 280 × 240
    // window, which ends at (250, 210). An area still painted at its first size would not reach
    // it.
    EXPECT_EQ(ColorFromPixel(shown->At(360, 268)), RGB(0, 0, 0));
}

TEST(DeckWindowSize, TheLimitsHoldWhicheverEdgeIsDragged) {
    struct Case {
        WPARAM edge;
        RECT proposed;
        RECT held;
    };
    // From a window at (100, 100, 400, 400), dragged to far too small.
    const Case cases[] = {
        {WMSZ_LEFT, {390, 100, 400, 400}, {120, 100, 400, 400}},
        {WMSZ_RIGHT, {100, 100, 110, 400}, {100, 100, 380, 400}},
        {WMSZ_TOP, {100, 390, 400, 400}, {100, 285, 400, 400}},
        {WMSZ_BOTTOM, {100, 100, 400, 110}, {100, 100, 400, 215}},
        {WMSZ_TOPLEFT, {390, 390, 400, 400}, {120, 285, 400, 400}},
        {WMSZ_TOPRIGHT, {100, 390, 110, 400}, {100, 285, 380, 400}},
        {WMSZ_BOTTOMLEFT, {390, 100, 400, 110}, {120, 100, 400, 215}},
        {WMSZ_BOTTOMRIGHT, {100, 100, 2000, 2000}, {100, 100, 1300, 900}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edge);
        // ClampSize changes the rectangle in place, so it gets a copy of the constant case.
        RECT rect = c.proposed;
        DeckWindow::ClampSize(c.edge, rect);
        EXPECT_EQ(rect.left, c.held.left);
        EXPECT_EQ(rect.top, c.held.top);
        EXPECT_EQ(rect.right, c.held.right);
        EXPECT_EQ(rect.bottom, c.held.bottom);
    }
}
