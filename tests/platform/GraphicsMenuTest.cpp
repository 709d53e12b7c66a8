#include <gtest/gtest.h>

#include <vector>

#include "platform/graphics/MenuTracking.h"
#include "platform/graphics/WindowPainting.h"
#include "platform/modules/Modules.h"
#include "platform/windows/Windows.h"
#include "support/HeadlessDriver.h"

using namespace platform;
using testing_support::HeadlessDriver;

namespace {

std::vector<WPARAM> commands;

LRESULT Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND) commands.push_back(wParam);
    return DefWindowProc(hwnd, message, wParam, lParam);
}

class GraphicsMenu : public testing::Test {
  protected:
    void SetUp() override {
        commands.clear();
        WNDCLASS description{0,
                             Procedure,
                             0,
                             0,
                             GetModuleHandle(nullptr),
                             nullptr,
                             nullptr,
                             reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1),
                             nullptr,
                             "MenuTestWindow"};
        ASSERT_NE(RegisterClass(&description), 0);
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
    void TearDown() override {
        ResetThreadWindowState();
        UnregisterClass("MenuTestWindow", GetModuleHandle(nullptr));
    }
    // Clicks the middle of an item of the open popup.
    void ClickItem(HWND popup, int position) {
        RECT item = GetMenuPopupItemRect(popup, position);
        ASSERT_FALSE(IsRectEmpty(&item));
        driver.Click(popup, (item.left + item.right) / 2, (item.top + item.bottom) / 2);
        driver.RunUntilIdle();
    }

    HeadlessDriver driver;
    HWND top = nullptr;
};

TEST_F(GraphicsMenu, BarItemsOpenTheirPopupUnderThem) {
    const std::vector<MenuBarItem> items = LayOutMenuBar(top);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].rect.left, 0);
    EXPECT_EQ(items[0].rect.right, items[1].rect.left);
    EXPECT_EQ(items[0].rect.bottom, GetSystemMetrics(SM_CYMENU));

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
    EXPECT_TRUE(commands.empty());
    EXPECT_TRUE(IsWindow(popup));
    ClickItem(popup, 2);  // the separator
    EXPECT_TRUE(commands.empty());
    ClickItem(popup, 0);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0], MAKEWPARAM(40003, 0));
    EXPECT_FALSE(IsWindow(popup));
    EXPECT_EQ(GetOpenMenuPopup(), nullptr);
}

TEST_F(GraphicsMenu, KeysMoveChooseAndClose) {
    HWND popup = OpenMenuBarPopup(top, 3);
    ASSERT_NE(popup, nullptr);
    driver.RunUntilIdle();
    EXPECT_EQ(GetFocus(), popup);
    driver.PressKey(VK_DOWN);  // Open
    driver.PressKey(VK_DOWN);  // Exit: the greyed item and the separator are passed over
    driver.PressKey(VK_RETURN);
    driver.RunUntilIdle();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0], MAKEWPARAM(4, 0));

    popup = OpenMenuBarPopup(top, 3);
    driver.RunUntilIdle();
    driver.PressKey(VK_ESCAPE);
    driver.RunUntilIdle();
    EXPECT_FALSE(IsWindow(popup));
    EXPECT_EQ(commands.size(), 1u);
}

}  // namespace
