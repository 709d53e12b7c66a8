/*
 * Drives a window's menu bar and popups by mouse and keyboard on a headless display and checks
 * what opens, where the focus goes and which WM_COMMAND results. The base fixture gives a recorded
 * window a File and a Help popup; tests open one through OpenMenuBarPopup or by keys, then read
 * the outcome from the recorded messages, GetOpenMenuPopup and GetFocus. RunUntilIdle works off
 * queued input, so it comes before a check on a key or click. The keyboard fixture adds a focused
 * child, so its tests can see the focus leave and return.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/graphics/MenuTracking.h"
#include "platform/graphics/WindowPainting.h"
#include "platform/modules/Modules.h"
#include "platform/windows/Windows.h"
#include "support/HeadlessDriver.h"
#include "support/RecordingWindow.h"

using namespace platform;
using testing_support::HeadlessDriver;
using testing_support::Received;
using testing_support::RecordingClass;

namespace {

class GraphicsMenu : public testing::Test {
  protected:
    // Positions in File are 0 Open, 1 the greyed Save, 2 the separator and 3 Exit. The tests click
    // items by position, so inserting one means renumbering those clicks.
    void SetUp() override {
        HMENU file = CreatePopupMenu();
        AppendMenu(file, MF_STRING, 40003, "&Open\t^O");
        AppendMenu(file, MF_STRING | MF_GRAYED, 40007, "&Save\t^S");
        AppendMenu(file, MF_SEPARATOR, 0, nullptr);
        AppendMenu(file, MF_STRING, 4, "E&xit\t^X");
        HMENU help = CreatePopupMenu();
        AppendMenu(help, MF_STRING | MF_CHECKED, 20, "&About...");
        HMENU bar = CreateMenu();
        AppendMenu(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "&File");
        AppendMenu(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(help), "&Help");
        top = CreateWindowEx(0, "MenuTestWindow", "menus", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100,
                             100, 300, 200, nullptr, bar, GetModuleHandle(nullptr), nullptr);
        ASSERT_NE(top, nullptr);
        driver.RunUntilIdle();
    }
    // The commands the windows were given, in order.
    std::vector<WPARAM> Commands() const {
        std::vector<WPARAM> commands;
        // The commands are not filtered by window, so one that went to a child of the same class
        // would be counted too.
        for (const Received& received : windows.Of(WM_COMMAND)) commands.push_back(received.wParam);
        return commands;
    }
    // Clicks the middle of an item of the open popup.
    void ClickItem(HWND popup, int position) {
        RECT item = GetMenuPopupItemRect(popup, position);
        // An empty rectangle means there is no item at that position. The assertion ends only this
        // helper; the calling test goes on after the failure.
        ASSERT_FALSE(IsRectEmpty(&item));
        driver.Click(popup, (item.left + item.right) / 2, (item.top + item.bottom) / 2);
        driver.RunUntilIdle();
    }

    HeadlessDriver driver;
    // COLOR_WINDOW + 1 is the Win32 way to name a system colour where a class brush handle is
    // expected.
    RecordingClass windows{"MenuTestWindow", 0, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1)};
    HWND top = nullptr;
};

TEST_F(GraphicsMenu, BarItemsOpenTheirPopupUnderThem) {
    const std::vector<MenuBarItem> items = LayOutMenuBar(top);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].rect.left, 0);
    EXPECT_EQ(items[0].rect.right, items[1].rect.left);
    EXPECT_EQ(items[0].rect.bottom, GetSystemMetrics(SM_CYMENU));

    // Two pixels right of its left edge is inside Help. Item rectangles count from the window's
    // edge and GetWindowRect gives screen positions, so with the window at 100 the popup belongs
    // at 100 plus the item's left.
    HWND popup = OpenMenuBarPopup(top, items[1].rect.left + 2);
    ASSERT_NE(popup, nullptr);
    RECT frame{};
    GetWindowRect(top, &frame);
    RECT placed{};
    GetWindowRect(popup, &placed);
    EXPECT_EQ(placed.left, frame.left + items[1].rect.left);
    EXPECT_EQ(placed.top, frame.top + GetSystemMetrics(SM_CYMENU));
    driver.RunUntilIdle();
    ASSERT_NE(driver.Shown(popup), nullptr) << "the popup is painted and shown";
    EXPECT_TRUE(driver.SaveScreenshot(popup, "GraphicsMenuPopup.png"));

    // Opening the File popup closes the Help one.
    HWND file = OpenMenuBarPopup(top, 3);
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(IsWindow(popup));
    EXPECT_EQ(GetOpenMenuPopup(), file);
    // Column 299 is the last one of the 300 wide window, beyond both items. A miss returns null
    // and also closes the popup that was open.
    EXPECT_EQ(OpenMenuBarPopup(top, 299), nullptr) << "no item there";
    EXPECT_EQ(GetOpenMenuPopup(), nullptr);

    // Destroying the window takes its open popup with it.
    file = OpenMenuBarPopup(top, 3);
    ASSERT_NE(file, nullptr);
    DestroyWindow(top);
    EXPECT_FALSE(IsWindow(file));
    EXPECT_EQ(GetOpenMenuPopup(), nullptr);
}

TEST_F(GraphicsMenu, ClickingAnEnabledItemSendsItsCommand) {
    HWND popup = OpenMenuBarPopup(top, 3);
    ASSERT_NE(popup, nullptr);
    driver.RunUntilIdle();
    EXPECT_TRUE(driver.SaveScreenshot(popup, "GraphicsMenuFile.png"));
    ClickItem(popup, 1);  // greyed: nothing, the popup stays
    EXPECT_TRUE(Commands().empty());
    EXPECT_TRUE(IsWindow(popup));
    ClickItem(popup, 2);  // the separator
    EXPECT_TRUE(Commands().empty());
    ClickItem(popup, 0);
    ASSERT_EQ(Commands().size(), 1u);
    // A menu command carries its id in the low word and 0 in the high word. 40003 is above 32767,
    // so it must travel as an unsigned 16-bit value to arrive unchanged.
    EXPECT_EQ(Commands()[0], MAKEWPARAM(40003, 0));
    EXPECT_FALSE(IsWindow(popup));
    EXPECT_EQ(GetOpenMenuPopup(), nullptr);
}

TEST_F(GraphicsMenu, KeysMoveChooseAndClose) {
    HWND popup = OpenMenuBarPopup(top, 3);
    ASSERT_NE(popup, nullptr);
    driver.RunUntilIdle();
    // The open popup holds the focus, which is how the following keys reach it instead of the
    // window.
    EXPECT_EQ(GetFocus(), popup);
    driver.PressKey(VK_DOWN);  // Open
    driver.PressKey(VK_DOWN);  // Exit: the greyed item and the separator are passed over
    driver.PressKey(VK_RETURN);
    driver.RunUntilIdle();
    ASSERT_EQ(Commands().size(), 1u);
    EXPECT_EQ(Commands()[0], MAKEWPARAM(4, 0));

    popup = OpenMenuBarPopup(top, 3);
    driver.RunUntilIdle();
    driver.PressKey(VK_ESCAPE);
    driver.RunUntilIdle();
    EXPECT_FALSE(IsWindow(popup));
    EXPECT_EQ(Commands().size(), 1u);
}

// The keyboard's way through the menus, one key at a time as a user types.
class GraphicsMenuKeyboard : public GraphicsMenu {
  protected:
    // The base set-up has to run first, because the child needs top as its parent.
    void SetUp() override {
        GraphicsMenu::SetUp();
        child = CreateWindowEx(0, "MenuTestWindow", "field", WS_CHILD | WS_VISIBLE, 10, 10, 50, 20,
                               top, reinterpret_cast<HMENU>(7), GetModuleHandle(nullptr), nullptr);
        ASSERT_NE(child, nullptr);
        SetFocus(child);
        driver.RunUntilIdle();
    }
    void Press(UINT key, unsigned modifiers = testing_support::kNoModifier) {
        driver.PressKey(key, modifiers);
        driver.RunUntilIdle();
    }
    // Which popup is open, told by its length: File has four items, Help one.
    std::string OpenPopupTitle() {
        HWND open = GetOpenMenuPopup();
        if (!open) return "";
        int count = 0;
        // Asks for positions 0, 1, 2 and so on until an empty rectangle comes back. File has
        // rectangles for 0 to 3, separator included, and none for 4, which leaves count at 4.
        // Adding an item to either menu breaks this mapping.
        for (RECT r = GetMenuPopupItemRect(open, 0); !IsRectEmpty(&r);
             r = GetMenuPopupItemRect(open, ++count)) {
        }
        return count == 4 ? "&File" : count == 1 ? "&Help" : "?";
    }
    HWND child = nullptr;
};

TEST_F(GraphicsMenuKeyboard, AltSelectsTheBarAndArrowsWalkThePopups) {
    const int presentsBefore = driver.Backend().Find(top)->presents;
    Press(VK_MENU);
    EXPECT_EQ(GetOpenMenuPopup(), nullptr) << "Alt alone only selects the bar";
    EXPECT_GT(driver.Backend().Find(top)->presents, presentsBefore) << "the bar shows it";
    EXPECT_EQ(GetFocus(), top);
    // Alt leaves File selected, so Right and Left end on it again and Down opens its popup.
    Press(VK_RIGHT);  // Help
    Press(VK_LEFT);   // File
    Press(VK_DOWN);
    EXPECT_EQ(OpenPopupTitle(), "&File");
    Press(VK_RIGHT);
    EXPECT_EQ(OpenPopupTitle(), "&Help");
    Press(VK_RIGHT);  // round the end
    EXPECT_EQ(OpenPopupTitle(), "&File");
    Press(VK_DOWN);  // from Open past the greyed Save and the separator to Exit
    Press(VK_RETURN);
    ASSERT_EQ(Commands().size(), 1u);
    EXPECT_EQ(Commands()[0], MAKEWPARAM(4, 0));
    EXPECT_EQ(GetOpenMenuPopup(), nullptr);
    EXPECT_EQ(GetFocus(), child) << "the focus comes back";
}

TEST_F(GraphicsMenuKeyboard, AltWithALetterOpensThePopupOfItsMnemonic) {
    Press('H', testing_support::kAlt);
    EXPECT_EQ(OpenPopupTitle(), "&Help");
    Press(VK_RETURN);  // the first item is selected at once
    ASSERT_EQ(Commands().size(), 1u);
    EXPECT_EQ(Commands()[0], MAKEWPARAM(20, 0));

    // A letter in a popup chooses its item; one that no item has does nothing.
    Press('F', testing_support::kAlt);
    Press('Q');
    EXPECT_EQ(OpenPopupTitle(), "&File");
    Press('X');
    ASSERT_EQ(Commands().size(), 2u);
    EXPECT_EQ(Commands()[1], MAKEWPARAM(4, 0));
    EXPECT_EQ(GetFocus(), child);
}

TEST_F(GraphicsMenuKeyboard, EscapeStepsBackToTheBarThenLeaves) {
    // F10 alone selects the bar as Alt does, and Return opens the selected item's popup.
    Press(VK_F10);
    Press(VK_RETURN);
    EXPECT_EQ(OpenPopupTitle(), "&File");
    Press(VK_ESCAPE);
    EXPECT_EQ(GetOpenMenuPopup(), nullptr);
    EXPECT_EQ(GetFocus(), top) << "the bar is still selected";
    Press(VK_RIGHT);
    Press(VK_DOWN);
    EXPECT_EQ(OpenPopupTitle(), "&Help");
    Press(VK_ESCAPE);
    Press(VK_ESCAPE);
    EXPECT_EQ(GetFocus(), child);
    // With the menu left, arrows and letters are the window's again.
    Press(VK_DOWN);
    Press('F');
    EXPECT_EQ(GetOpenMenuPopup(), nullptr);
    EXPECT_TRUE(Commands().empty());
    // Alt a second time leaves the bar too.
    Press(VK_MENU);
    Press(VK_MENU);
    EXPECT_EQ(GetFocus(), child);
    Press(VK_DOWN);
    EXPECT_EQ(GetOpenMenuPopup(), nullptr);
}

TEST_F(GraphicsMenuKeyboard, AltUsedWithAnotherKeyDoesNotSelectTheBar) {
    // Alt is pressed and released separately so that Q falls in between; Alt selects the bar only
    // when no other key was used with it.
    driver.KeyDown(VK_MENU);
    driver.PressKey('Q');  // no item has it
    driver.KeyUp(VK_MENU);
    driver.RunUntilIdle();
    EXPECT_EQ(GetFocus(), child);
    Press(VK_DOWN);
    EXPECT_EQ(GetOpenMenuPopup(), nullptr);
}

TEST_F(GraphicsMenu, DrawMenuBarShowsAChangedBarAtOnce) {
    // A copy, because the shown framebuffer changes when the bar is drawn again.
    const Framebuffer before = *driver.Shown(top);
    const int presents = driver.Backend().Find(top)->presents;
    EnableMenuItem(GetMenu(top), 0, MF_BYPOSITION | MF_GRAYED);
    EXPECT_TRUE(DrawMenuBar(top));
    // No RunUntilIdle comes before this check, so the one extra present is DrawMenuBar's own.
    EXPECT_EQ(driver.Backend().Find(top)->presents, presents + 1) << "shown without a paint";
    EXPECT_NE(driver.Shown(top)->pixels, before.pixels);
    EXPECT_EQ(OpenMenuBarPopup(top, 3), nullptr) << "a greyed item opens nothing";
}

// A popup's state holds its item count in its high byte; nine items must not
// read as a separator.
TEST_F(GraphicsMenu, APopupOfNineItemsStaysOnTheBar) {
    // Nine items give a state of 9 << 8 = 0x0900, which has the 0x0800 bit of MF_SEPARATOR set;
    // File's four give 0x0400, which does not. A layout that tested that bit alone would drop
    // Songs from the bar.
    HMENU songs = CreatePopupMenu();
    for (UINT i = 0; i < 9; ++i) AppendMenu(songs, MF_STRING, 100 + i, "item");
    AppendMenu(GetMenu(top), MF_POPUP, reinterpret_cast<UINT_PTR>(songs), "&Songs");
    const std::vector<MenuBarItem> items = LayOutMenuBar(top);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[2].text, "&Songs");
    EXPECT_NE(OpenMenuBarPopup(top, items[2].rect.left + 2), nullptr);
}

}  // namespace
