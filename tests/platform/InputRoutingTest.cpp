/*
 * Tests how the window layer turns mouse, key, file-drop and resize input into window messages.
 * The fixture builds a small window tree, the driver injects input at a window's client
 * coordinates, and the recording class logs what its windows receive. Tests run the loop with
 * RunUntilIdle before they read the log, and clear the log after steps whose own messages would
 * otherwise be counted. Many expected numbers follow from the positions chosen in SetUp, so moving
 * a window there changes them.
 */
#include <gtest/gtest.h>

#include "support/HeadlessDriver.h"
#include "support/RecordingWindow.h"

using namespace platform;
using testing_support::HeadlessDriver;
using testing_support::RecordingClass;

namespace {

class InputRoutingTest : public testing::Test {
  protected:
    // In top's client area left covers 10 to 109 both ways, right covers x 200 to 299 and y 10 to
    // 109, and inner, placed relative to right, covers x 220 to 249 and y 30 to 59. Top's right
    // edge is at 200 + 400 = 600, which the resize test relies on.
    void SetUp() override {
        top = windows.CreateTopLevel("t", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 200, 100, 400, 300);
        left = windows.CreateChild(top, 1, 10, 10, 100, 100);
        right = windows.CreateChild(top, 2, 200, 10, 100, 100);
        inner = windows.CreateChild(right, 3, 20, 20, 30, 30);
        driver.RunUntilIdle();
        windows.Clear();
    }

    // Copies the logged client-area mouse messages in arrival order. WM_CAPTURECHANGED lies
    // outside the WM_MOUSEFIRST to WM_MOUSELAST range, so it is not counted here.
    std::vector<testing_support::Received> Mouse() const {
        std::vector<testing_support::Received> found;
        for (const auto& entry : windows.log) {
            if (entry.message >= WM_MOUSEFIRST && entry.message <= WM_MOUSELAST)
                found.push_back(entry);
        }
        return found;
    }

    HeadlessDriver driver;
    RecordingClass windows{"InputWindow", CS_DBLCLKS};
    HWND top = nullptr;
    HWND left = nullptr;
    HWND right = nullptr;
    HWND inner = nullptr;
};

TEST_F(InputRoutingTest, ClickGoesToTheDeepestChildUnderThePoint) {
    struct Case {
        int x, y;  // in the top-level client area
        HWND expected;
        int clientX, clientY;
    };
    // The point is given in top's client area but reported in the receiver's. For (225, 35), right
    // starts at (200, 10) and inner at (20, 20) within it, so inner sees (225 - 220, 35 - 30) =
    // (5, 5).
    for (const Case& c : {Case{15, 20, left, 5, 10}, Case{225, 35, inner, 5, 5},
                          Case{205, 15, right, 5, 5}, Case{150, 150, top, 150, 150}}) {
        windows.Clear();
        driver.Click(top, c.x, c.y);
        driver.RunUntilIdle();
        auto downs = windows.Of(WM_LBUTTONDOWN);
        ASSERT_EQ(downs.size(), 1u) << c.x << "," << c.y;
        EXPECT_EQ(downs[0].hwnd, c.expected) << c.x << "," << c.y;
        EXPECT_EQ(GET_X_LPARAM(downs[0].lParam), c.clientX);
        EXPECT_EQ(GET_Y_LPARAM(downs[0].lParam), c.clientY);
        EXPECT_EQ(downs[0].wParam & MK_LBUTTON, MK_LBUTTON);
        ASSERT_EQ(windows.Of(WM_LBUTTONUP).size(), 1u);
        EXPECT_EQ(windows.Of(WM_LBUTTONUP)[0].wParam & MK_LBUTTON, 0u);
    }
}

TEST_F(InputRoutingTest, TheCaptureWindowGetsEveryMouseMessageInItsCoordinates) {
    windows.handler = [](HWND hwnd, UINT message, WPARAM, LPARAM, LRESULT*) {
        if (message == WM_LBUTTONDOWN) SetCapture(hwnd);
        if (message == WM_LBUTTONUP) ReleaseCapture();
        return false;
    };
    driver.Drag(left, {10, 10}, {250, 40});  // ends over the other child, in top's coordinates
    driver.RunUntilIdle();
    auto mouse = Mouse();
    ASSERT_FALSE(mouse.empty());
    for (const auto& entry : mouse) EXPECT_EQ(entry.hwnd, left) << std::hex << entry.message;
    auto ups = windows.Of(WM_LBUTTONUP);
    ASSERT_EQ(ups.size(), 1u);
    // The position stays relative to left although it lies outside its 100 by 100 area; capture
    // does not clip it.
    EXPECT_EQ(GET_X_LPARAM(ups[0].lParam), 250);
    EXPECT_EQ(GET_Y_LPARAM(ups[0].lParam), 40);
    ASSERT_EQ(windows.Of(WM_CAPTURECHANGED).size(), 1u);
    EXPECT_EQ(GetCapture(), nullptr);

    // Without the capture the same point reaches the window under it.
    windows.Clear();
    // Point (250, 40) of left is (260, 50) in top, inside right but past inner's last column at
    // 249, so right itself is hit.
    driver.MouseMove(left, 250, 40);
    driver.RunUntilIdle();
    ASSERT_EQ(Mouse().size(), 1u);
    EXPECT_EQ(Mouse()[0].hwnd, right);
}

TEST_F(InputRoutingTest, DisabledChildLetsTheClickThroughToItsParent) {
    EnableWindow(inner, FALSE);
    windows.Clear();
    driver.Click(inner, 5, 5);
    driver.RunUntilIdle();
    ASSERT_EQ(windows.Of(WM_LBUTTONDOWN).size(), 1u);
    EXPECT_EQ(windows.Of(WM_LBUTTONDOWN)[0].hwnd, right);

    // A disabled top-level window takes no input at all.
    EnableWindow(top, FALSE);
    windows.Clear();
    // The point lies over left, which is itself enabled, so this shows that a disabled top-level
    // window blocks its children too.
    driver.Click(top, 15, 20);
    driver.PressKey('A');
    driver.RunUntilIdle();
    EXPECT_TRUE(Mouse().empty());
    EXPECT_TRUE(windows.Of(WM_KEYDOWN).empty());
}

TEST_F(InputRoutingTest, SecondPressOfADoubleClickNeedsTheClassStyle) {
    driver.DoubleClick(left, 5, 5);
    driver.RunUntilIdle();
    auto messages = windows.Messages(left);
    EXPECT_EQ(std::count(messages.begin(), messages.end(), WM_LBUTTONDOWN), 1);
    EXPECT_EQ(std::count(messages.begin(), messages.end(), WM_LBUTTONDBLCLK), 1);

    RecordingClass plain{"PlainWindow"};
    HWND other = plain.CreateTopLevel("p", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100);
    driver.DoubleClick(other, 5, 5);
    driver.RunUntilIdle();
    EXPECT_TRUE(plain.Of(WM_LBUTTONDBLCLK).empty());
    EXPECT_EQ(plain.Of(WM_LBUTTONDOWN).size(), 2u);
}

TEST_F(InputRoutingTest, ModifiersHeldDuringAClickAreTheKeyStateOfItsMessages) {
    // Both flags start at the opposite of what is expected, so the test fails if the handler never
    // sees the button-up.
    bool shiftSeen = false;
    bool controlSeen = true;
    windows.handler = [&](HWND, UINT message, WPARAM, LPARAM, LRESULT*) {
        if (message == WM_LBUTTONUP) {
            shiftSeen = GetKeyState(VK_SHIFT) < 0;
            controlSeen = GetKeyState(VK_CONTROL) < 0;
        }
        return false;
    };
    driver.Click(left, 5, 5, display::MouseButton::Left, testing_support::kShift);
    // Click has already injected the release of Shift, so the asynchronous state shows it up.
    // GetKeyState instead follows the messages as they are taken from the queue, which is why the
    // handler still sees Shift down.
    EXPECT_GE(GetAsyncKeyState(VK_SHIFT), 0) << "released by now";
    driver.RunUntilIdle();
    EXPECT_TRUE(shiftSeen);
    EXPECT_FALSE(controlSeen);
    EXPECT_EQ(windows.Of(WM_LBUTTONDOWN)[0].wParam & MK_SHIFT, MK_SHIFT);
}

TEST_F(InputRoutingTest, KeysGoToTheFocusWindow) {
    SetFocus(inner);
    windows.Clear();
    driver.PressKey('Z');
    // With Alt held the key comes as WM_SYSKEYDOWN, so the WM_KEYDOWN and WM_CHAR counts below
    // cover Z alone.
    driver.PressKey(VK_F4, testing_support::kAlt);
    driver.RunUntilIdle();
    ASSERT_EQ(windows.Of(WM_KEYDOWN).size(), 1u);
    EXPECT_EQ(windows.Of(WM_KEYDOWN)[0].hwnd, inner);
    EXPECT_EQ(windows.Of(WM_CHAR).size(), 1u);
    EXPECT_FALSE(windows.Of(WM_SYSKEYDOWN).empty());
    EXPECT_FALSE(IsWindow(top)) << "Alt+F4 closes the window";
}

TEST_F(InputRoutingTest, PressingInAnotherWindowActivatesItForTheKeys) {
    HWND second =
        windows.CreateTopLevel("second", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 700, 100, 200, 200);
    ShowWindow(top, SW_SHOW);
    ASSERT_EQ(GetActiveWindow(), top);
    // Activation and focus change during the injection itself: both are checked before the loop
    // has run.
    driver.Click(second, 20, 20);
    EXPECT_EQ(GetActiveWindow(), second);
    EXPECT_EQ(GetFocus(), second);
    driver.RunUntilIdle();
    windows.Clear();
    driver.PressKey('K');
    driver.RunUntilIdle();
    ASSERT_EQ(windows.Of(WM_KEYDOWN).size(), 1u);
    EXPECT_EQ(windows.Of(WM_KEYDOWN)[0].hwnd, second);
}

TEST_F(InputRoutingTest, KeysDoNotReachAHiddenWindow) {
    EXPECT_EQ(GetActiveWindow(), top);
    ShowWindow(top, SW_HIDE);
    EXPECT_EQ(GetActiveWindow(), nullptr);
    windows.Clear();
    driver.PressKey('A');
    driver.RunUntilIdle();
    EXPECT_TRUE(windows.Of(WM_KEYDOWN).empty());
}

TEST_F(InputRoutingTest, DropReachesTheNearestWindowThatAcceptsFiles) {
    // Only right accepts files. The drop on inner climbs to its parent, while the one on left
    // finds neither left nor top accepting and produces no message.
    DragAcceptFiles(right, TRUE);
    driver.DropFiles(inner, 2, 3, {"/music/a b.mp3", "/music/c.wav"});
    driver.DropFiles(left, 1, 1, {"/ignored.mp3"});
    driver.RunUntilIdle();
    auto drops = windows.Of(WM_DROPFILES);
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0].hwnd, right);
    auto drop = reinterpret_cast<HDROP>(drops[0].wParam);
    ASSERT_EQ(DragQueryFile(drop, 0xFFFFFFFF, nullptr, 0), 2u);
    char name[64];
    EXPECT_EQ(DragQueryFile(drop, 0, nullptr, 0), 14u);
    ASSERT_EQ(DragQueryFile(drop, 0, name, sizeof name), 14u);
    EXPECT_STREQ(name, "/music/a b.mp3");
    EXPECT_EQ(DragQueryFile(drop, 1, name, 5), 4u);
    EXPECT_STREQ(name, "/mus");
    POINT point{};
    EXPECT_TRUE(DragQueryPoint(drop, &point));
    // The drop point is converted to the receiver: (2, 3) in inner plus inner's offset (20, 20)
    // gives (22, 23) in right.
    EXPECT_EQ(point.x, 22);
    EXPECT_EQ(point.y, 23);
    DragFinish(drop);
    EXPECT_EQ(DragQueryFile(drop, 0xFFFFFFFF, nullptr, 0), 0u);
}

TEST_F(InputRoutingTest, UserResizeGoesThroughSizingWhichMayChangeIt) {
    windows.handler = [](HWND, UINT message, WPARAM, LPARAM lParam, LRESULT*) {
        if (message == WM_SIZING) {
            // lParam points to the proposed rectangle, and editing it in place is the answer. The
            // proposal has right at 600 and left at 350, a width of 250, so left moves to 600 -
            // 350 = 250.
            auto* rect = reinterpret_cast<RECT*>(lParam);
            if (rect->right - rect->left < 350) rect->left = rect->right - 350;
        }
        return false;
    };
    driver.Resize(top, 250, 320, WMSZ_BOTTOMLEFT);
    driver.RunUntilIdle();
    auto sizing = windows.Of(WM_SIZING);
    ASSERT_EQ(sizing.size(), 1u);
    EXPECT_EQ(sizing[0].wParam, WMSZ_BOTTOMLEFT) << "the dragged edge is inferred";
    RECT rect = HeadlessDriver::WindowRect(top);
    EXPECT_EQ(rect.right - rect.left, 350);
    EXPECT_EQ(rect.right, 600) << "the right side stays";
    EXPECT_EQ(rect.bottom - rect.top, 320);
    ASSERT_FALSE(windows.Of(WM_SIZE).empty());
    EXPECT_EQ(windows.Of(WM_SIZE).back().lParam, MAKELPARAM(350, 320));
    const RECT& native = driver.Backend().Find(top)->surface;
    EXPECT_EQ(native.left, rect.left) << "the changed rectangle is applied to the display";
    EXPECT_EQ(native.right, rect.right);
}

}  // namespace
