/*
 * Lets a scripted user answer drawn message boxes. MessageBox blocks until it has an answer, so
 * the click has to come from inside the call: the display backend here declines to answer, keeps
 * the request, and when the box is presented copies its pixels and posts a click on the wanted
 * button. One test then compares the copied pixels with a layout computed from the same request.
 * The sizing and hit-testing checks call the layout functions directly, with no box open.
 */
#include <gtest/gtest.h>

#include <memory>

#include "platform/display/HeadlessBackend.h"
#include "platform/graphics/MessageBoxDrawing.h"
#include "platform/graphics/Png.h"
#include "platform/graphics/WindowPainting.h"
#include "platform/windows/Windows.h"
#include "support/HeadlessDriver.h"

using namespace platform;

namespace {

// A display that leaves every box to the user, who clicks a button by its
// label once the box has been shown.
class UserAtTheScreen : public display::HeadlessBackend {
  public:
    const char* press = "Cancel";
    Framebuffer seen;
    MessageBoxRequest request;

    std::optional<int> AnswerMessageBox(const MessageBoxRequest& box) override {
        request = box;
        return std::nullopt;
    }
    void Present(HWND hwnd, const display::Framebuffer& surface) override {
        // The base class goes first so that Find(hwnd)->shown already holds this frame when it is
        // copied.
        HeadlessBackend::Present(hwnd, surface);
        // Passes over other windows, and the box itself once it has no request any more.
        if (hwnd != request.box || !GetMessageBoxRequest(hwnd)) return;
        seen = Find(hwnd)->shown;
        RECT client{};
        GetClientRect(hwnd, &client);
        for (const auto& button : LayOutMessageBox(request, client.right, client.bottom).buttons) {
            // Labels keep their ampersand, so Yes is wanted as "&Yes". A label that matches no
            // button posts nothing and leaves the box unanswered.
            if (std::string(button.label) != press) continue;
            const int x = (button.rect.left + button.rect.right) / 2;
            const int y = (button.rect.top + button.rect.bottom) / 2;
            // Posted, not sent, so the click waits in the queue until Present has returned.
            PostMessage(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
            PostMessage(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
        }
    }
};

class GraphicsMessageBox : public testing::Test {
  protected:
    void SetUp() override {
        auto owned = std::make_unique<UserAtTheScreen>();
        user = owned.get();
        // The backend is in place before the driver is made, and TearDown goes the other way
        // round. The raw pointer user is good only until the previous backend is put back.
        previous = display::SetBackend(std::move(owned));
        driver = std::make_unique<testing_support::HeadlessDriver>();
    }
    void TearDown() override {
        driver.reset();
        display::SetBackend(std::move(previous));
    }
    UserAtTheScreen* user = nullptr;
    std::unique_ptr<display::Backend> previous;
    std::unique_ptr<testing_support::HeadlessDriver> driver;
};

TEST_F(GraphicsMessageBox, IsDrawnAndAnsweredByAClickOnAButton) {
    const int answer = MessageBox(nullptr, "The song could not be opened.", "Pulsadeck",
                                  MB_OKCANCEL | MB_ICONWARNING | MB_TASKMODAL);
    EXPECT_EQ(answer, IDCANCEL);
    ASSERT_GT(user->seen.width, 0);
    WritePng(user->seen, "GraphicsMessageBox.png");

    const MessageBoxLayout layout =
        LayOutMessageBox(user->request, user->seen.width, user->seen.height);
    ASSERT_EQ(layout.buttons.size(), 2u);
    EXPECT_TRUE(layout.buttons[0].isDefault);
    EXPECT_LT(layout.buttons[0].rect.right, layout.buttons[1].rect.left);
    // Text ink inside the text area, a framed default button, the warning's
    // yellow in the icon.
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    int ink = 0;
    for (int y = layout.text.top; y < layout.text.bottom; ++y) {
        for (int x = layout.text.left; x < layout.text.right; ++x) {
            ink += ColorFromPixel(user->seen.At(x, y)) != face ? 1 : 0;
        }
    }
    EXPECT_GT(ink, 50);
    const RECT& ok = layout.buttons[0].rect;
    EXPECT_EQ(ColorFromPixel(user->seen.At(ok.left, (ok.top + ok.bottom) / 2)),
              GetSysColor(COLOR_HOTLIGHT));
    const RECT& cancel = layout.buttons[1].rect;
    EXPECT_NE(ColorFromPixel(user->seen.At(cancel.left, (cancel.top + cancel.bottom) / 2)),
              GetSysColor(COLOR_HOTLIGHT));
    const RECT& icon = layout.icon;
    EXPECT_EQ(ColorFromPixel(user->seen.At((icon.left + icon.right) / 2, icon.bottom - 6)),
              RGB(240, 200, 0));
}

TEST_F(GraphicsMessageBox, AClickBesideTheButtonsChoosesNothing) {
    MessageBoxRequest request;
    request.flags = MB_YESNOCANCEL | MB_DEFBUTTON2;
    const MessageBoxLayout layout = LayOutMessageBox(request, 360, 140);
    ASSERT_EQ(layout.buttons.size(), 3u);
    EXPECT_TRUE(layout.buttons[1].isDefault);
    EXPECT_TRUE(IsRectEmpty(&layout.icon));
    EXPECT_EQ(MessageBoxButtonAt(request, 360, 140, POINT{5, 5}), 0);
    const RECT& no = layout.buttons[1].rect;
    // The right edge is exclusive: the left column belongs to No, the column at right no longer
    // does, and a miss gives 0.
    EXPECT_EQ(MessageBoxButtonAt(request, 360, 140, POINT{no.left, no.top}), IDNO);
    EXPECT_EQ(MessageBoxButtonAt(request, 360, 140, POINT{no.right, no.top}), 0);

    // Must be set before the call, because the click is posted while MessageBox runs.
    user->press = "&Yes";
    EXPECT_EQ(MessageBox(nullptr, "Save the playlist?", "Pulsadeck", MB_YESNOCANCEL), IDYES);
}

TEST_F(GraphicsMessageBox, TheBoxGrowsToShowAWholeLongText) {
    std::string text;
    for (int i = 0; i < 30; ++i) {
        text += "Cannot open /music/crate " + std::to_string(i) + "/a rather long song name.mp3\n";
    }
    const SIZE screen{1920, 1080};
    MessageBoxRequest request;
    request.text = text;
    request.flags = MB_OK | MB_ICONWARNING;
    const SIZE size = MessageBoxSize(request, screen);
    EXPECT_GT(size.cx, 360);
    EXPECT_GT(size.cy, 140);
    EXPECT_LE(size.cx, screen.cx);

    // Every line of the text fits in the text area of a box of that size.
    const MessageBoxLayout layout = LayOutMessageBox(request, size.cx, size.cy);
    HDC dc = GetDC(nullptr);
    SelectObject(dc, MessageBoxFont());
    // Only the width is given; DT_CALCRECT sets the bottom to the height the wrapped text needs
    // and draws nothing. The box's own font has to be selected first, or the height would be that
    // of another font.
    RECT wrapped{0, 0, layout.text.right - layout.text.left, 0};
    DrawText(dc, text.c_str(), -1, &wrapped, DT_WORDBREAK | DT_NOPREFIX | DT_CALCRECT);
    ReleaseDC(nullptr, dc);
    EXPECT_LE(wrapped.bottom - wrapped.top, layout.text.bottom - layout.text.top);

    request.text = "Short.";
    const SIZE small = MessageBoxSize(request, screen);
    EXPECT_LT(small.cx, size.cx);
    EXPECT_LT(small.cy, size.cy);
}

}  // namespace
