/*
 * Tests MessageBox with three ways of answering it: the driver's immediate default, a callback
 * that picks a button, and a backend that declines and leaves the box to the user. The first two
 * need no input, while in the last MessageBox runs a message loop of its own until a key or a quit
 * request ends it. The driver records the requests it handles, and the tests read them afterwards.
 */
#include <gtest/gtest.h>

#include "support/HeadlessDriver.h"
#include "support/RecordingWindow.h"

using namespace platform;
using testing_support::HeadlessDriver;
using testing_support::RecordingClass;

namespace {

class MessageBoxTest : public testing::Test {
  protected:
    HeadlessDriver driver;
    RecordingClass windows{"BoxOwner"};
};

TEST_F(MessageBoxTest, WithoutAnAnswererEveryBoxGetsItsDefaultAtOnce) {
    EXPECT_EQ(MessageBox(nullptr, "Cannot find file x in path\n", nullptr,
                         MB_OK | MB_ICONWARNING | MB_TASKMODAL),
              IDOK);
    // MB_DEFBUTTON2 makes the second button, No, the default.
    EXPECT_EQ(MessageBox(nullptr, "Sure?", "Q", MB_YESNO | MB_DEFBUTTON2), IDNO);
    ASSERT_EQ(driver.MessageBoxes().size(), 2u);
    const MessageBoxRequest& first = driver.MessageBoxes()[0];
    EXPECT_EQ(first.text, "Cannot find file x in path\n");
    EXPECT_EQ(first.caption, "Error") << "the default caption";
    EXPECT_EQ(first.flags, MB_OK | MB_ICONWARNING | MB_TASKMODAL);
}

TEST_F(MessageBoxTest, TheAnswererSeesTheBoxUpAndPicksTheAnswer) {
    HWND owner = windows.CreateTopLevel("owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    HWND other = windows.CreateTopLevel("other", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    driver.RunUntilIdle();
    bool boxWasUp = false;
    bool othersDisabled = false;
    // Called from inside MessageBox while the box window exists, so the box and the disabled
    // windows have to be observed here. The callback stays installed for the second box, where it
    // returns IDRETRY, a button MB_OKCANCEL does not offer.
    driver.AnswerMessageBoxes([&](const MessageBoxRequest& request) {
        boxWasUp = IsWindowVisible(request.box) && GetWindow(request.box, GW_OWNER) == owner &&
                   GetMessageBoxRequest(request.box) != nullptr;
        othersDisabled = !IsWindowEnabled(owner) && !IsWindowEnabled(other);
        return request.text == "Retry?" ? IDCANCEL : IDRETRY;
    });
    EXPECT_EQ(MessageBox(owner, "Retry?", "Deck", MB_RETRYCANCEL | MB_TASKMODAL), IDCANCEL);
    EXPECT_TRUE(boxWasUp);
    EXPECT_TRUE(othersDisabled) << "task-modal";
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_TRUE(IsWindowEnabled(other));
    // An answer that is not one of the buttons counts as the default button.
    EXPECT_EQ(MessageBox(owner, "OK?", "Deck", MB_OKCANCEL), IDOK);
    EXPECT_EQ(driver.MessageBoxes().back().box != nullptr, true);
    EXPECT_FALSE(IsWindow(driver.MessageBoxes().back().box)) << "the box is gone afterwards";
}

// A backend that leaves the box to the user.
class UserBackend : public display::HeadlessBackend {
  public:
    // Returning no value makes MessageBox run its own loop. The handle is kept so that the test
    // can check afterwards that the window is gone.
    std::optional<int> AnswerMessageBox(const MessageBoxRequest& request) override {
        box = request.box;
        return std::nullopt;
    }
    HWND box = nullptr;
};

TEST_F(MessageBoxTest, ABoxLeftToTheUserRunsItsOwnLoopUntilAnswered) {
    auto previous = display::SetBackend(std::make_unique<UserBackend>());
    auto* backend = static_cast<UserBackend*>(&display::CurrentBackend());
    HWND hwnd = windows.CreateTopLevel("owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    // Messages posted before the box is answered are still dispatched by its loop;
    // the user's Escape answers it.
    PostMessage(hwnd, WM_USER + 5, 0, 0);
    // Must be set before the call, which blocks. The box's loop dispatches the timer, which stops
    // itself and then routes Escape to the active window.
    SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR id, DWORD) {
        KillTimer(nullptr, id);
        display::InputEvent key;
        key.kind = display::InputKind::KeyDown;
        key.window = GetActiveWindow();
        key.virtualKey = VK_ESCAPE;
        display::RouteInput(key);
    });
    EXPECT_EQ(MessageBox(hwnd, "Stop?", "Deck", MB_YESNOCANCEL), IDCANCEL);
    EXPECT_EQ(windows.Of(WM_USER + 5).size(), 1u);
    EXPECT_FALSE(IsWindow(backend->box));

    // A quit request ends the box and is kept for the outer loop.
    PostQuitMessage(9);
    // The result 0 matches no button; the quit with code 9 is left for the GetMessage that
    // follows.
    EXPECT_EQ(MessageBox(hwnd, "Quit?", "Deck", MB_OK), 0);
    MSG msg{};
    EXPECT_EQ(GetMessage(&msg, nullptr, 0, 0), FALSE);
    EXPECT_EQ(msg.wParam, 9u);
    // Runs while UserBackend is still installed. The swap after it puts the old backend back, and
    // the backend pointer must not be used from then on.
    ResetThreadWindowState();
    display::SetBackend(std::move(previous));
}

}  // namespace
