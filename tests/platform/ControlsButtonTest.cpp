/*
 * Drives static and button controls with simulated mouse and keyboard input and checks what they
 * send to their parent, what state they keep and which pixels they show. Tests create a control,
 * clear the recorded parent messages, act through the driver, and let it run until idle before
 * they look at the result, since input is only handled then. Later tests compare the system
 * colours with the theme palette, once in a painted window and once as plain values.
 */
#include "ControlsTestSupport.h"
#include "platform/controls/Theme.h"
#include "platform/graphics/Graphics.h"
#include "platform/modules/Modules.h"
#include "platform/windows/Resources.h"

using namespace controls_test;
using testing_support::kShift;

namespace {

// A 16 by 16 icon: an orange square with a white diagonal.
const IconImage& TestIcon() {
    // Being static, the image is built once and keeps its address, which matters because
    // LoadTestIcon hands out a pointer to it.
    static IconImage image = [] {
        IconImage icon;
        icon.width = icon.height = 16;
        icon.argb.assign(256, 0xFFFF8000u);
        // In a row-by-row image of width 16, pixel (i, i) has the index i * 16 + i. The values are
        // alpha, red, green and blue from the top byte down, so the orange is RGB(255, 128, 0).
        for (int i = 0; i < 16; ++i) icon.argb[static_cast<std::size_t>(i * 16 + i)] = 0xFFFFFFFFu;
        return icon;
    }();
    return image;
}

HICON LoadTestIcon() {
    RegisterIconResource(GetModuleHandle(nullptr), 901, &TestIcon());
    return LoadIcon(GetModuleHandle(nullptr), MAKEINTRESOURCE(901));
}

class ControlsStaticTest : public ControlsTest {
  protected:
    // Columns of the static whose pixels differ from the background.
    std::pair<int, int> Ink(HWND label) {
        driver.RunUntilIdle();
        RECT client;
        GetClientRect(label, &client);
        int first = -1, last = -1;
        for (int x = 0; x < client.right; ++x) {
            for (int y = 0; y < client.bottom; ++y) {
                if (Shown(label, x, y) != theme::kBackground) {
                    if (first < 0) first = x;
                    last = x;
                    break;
                }
            }
        }
        return {first, last};
    }
};

TEST_F(ControlsStaticTest, AlignmentPlacesTheText) {
    HWND left = Create(WC_STATIC, "Mix", SS_LEFT, 10, 10, 200, 20);
    HWND centre = Create(WC_STATIC, "Mix", SS_CENTER, 10, 40, 200, 20);
    HWND right = Create(WC_STATIC, "Mix", SS_RIGHT, 10, 70, 200, 20);
    auto [leftFirst, leftLast] = Ink(left);
    auto [centreFirst, centreLast] = Ink(centre);
    auto [rightFirst, rightLast] = Ink(right);
    ASSERT_GE(leftFirst, 0);
    EXPECT_LT(leftFirst, 4);
    EXPECT_GT(rightLast, 195);
    // The midpoint of the inked columns is compared with the middle of the 200 pixel wide control.
    // The tolerance of 4 allows for the side bearings of the letters.
    int middle = (centreFirst + centreLast) / 2;
    EXPECT_NEAR(middle, 100, 4);
    EXPECT_EQ(leftLast - leftFirst, rightLast - rightFirst) << "the same text, only moved";
    Screenshot("static_alignment");
}

TEST_F(ControlsStaticTest, SetTextRepaints) {
    HWND label = Create(WC_STATIC, "", SS_LEFT, 10, 10, 200, 20);
    EXPECT_EQ(Ink(label).first, -1) << "an empty label shows only its background";
    SetWindowText(label, "Soundcard updates per second");
    // Asks the default procedure directly, which shows that the text is stored with the window
    // itself and not just in the control. The string has 28 characters, without the terminator.
    EXPECT_EQ(DefWindowProc(label, WM_GETTEXTLENGTH, 0, 0), 28);
    auto [first, last] = Ink(label);
    EXPECT_GE(first, 0);
    EXPECT_GT(last, 100);
    SetWindowText(label, "");
    EXPECT_EQ(Ink(label).first, -1);
}

class ControlsButtonTest : public ControlsTest {};

TEST_F(ControlsButtonTest, ClickSendsClickedWithIdAndHandle) {
    HWND button = Create(WC_BUTTON, "Play", BS_PUSHBUTTON, 10, 10, 80, 24, 42);
    // Drops messages recorded while the button was created, so that entry 0 below belongs to the
    // click.
    parents.Clear();
    driver.Click(button, 40, 12);
    driver.RunUntilIdle();
    ASSERT_EQ(Commands(button), std::vector<WORD>{BN_CLICKED});
    // WM_COMMAND carries the control's id in the low word of wParam and the notification code in
    // the high word.
    EXPECT_EQ(LOWORD(parents.Of(WM_COMMAND)[0].wParam), 42);
    EXPECT_EQ(GetFocus(), button);
}

TEST_F(ControlsButtonTest, ReleaseOutsideCancelsAndSpaceClicks) {
    HWND button = Create(WC_BUTTON, "Play", BS_PUSHBUTTON, 10, 10, 80, 24);
    parents.Clear();
    driver.MouseDown(button, 40, 12);
    driver.RunUntilIdle();
    EXPECT_TRUE(SendMessage(button, BM_GETSTATE, 0, 0) & BST_PUSHED);
    // (200, 100) lies outside the 80 by 24 button. The button still has to learn of the release
    // there, which needs the mouse capture taken on the press; the capture must be gone
    // afterwards.
    driver.MouseMove(button, 200, 100);
    driver.MouseUp(button, 200, 100);
    driver.RunUntilIdle();
    EXPECT_TRUE(Commands(button).empty()) << "released outside: no click";
    EXPECT_FALSE(SendMessage(button, BM_GETSTATE, 0, 0) & BST_PUSHED);
    EXPECT_EQ(GetCapture(), nullptr);

    // No window is named for key input, so it goes to the one with the focus. The button got that
    // from the mouse press above, and the cancelled click did not take it away.
    driver.KeyDown(VK_SPACE);
    driver.RunUntilIdle();
    EXPECT_TRUE(Commands(button).empty()) << "a click comes with the release of Space";
    driver.KeyUp(VK_SPACE);
    driver.RunUntilIdle();
    EXPECT_EQ(Commands(button), std::vector<WORD>{BN_CLICKED});
}

TEST_F(ControlsButtonTest, AutoCheckBoxChecksItselfOnEachClick) {
    HWND box = Create(WC_BUTTON, "Auto mix", BS_AUTOCHECKBOX, 10, 10, 150, 20);
    HWND manual = Create(WC_BUTTON, "Manual", BS_CHECKBOX, 10, 40, 150, 20);
    EXPECT_EQ(SendMessage(box, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_UNCHECKED));
    driver.Click(box, 5, 10);
    driver.RunUntilIdle();
    EXPECT_EQ(SendMessage(box, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_CHECKED));
    // The first click hit the box at x = 5 and this one hits the label at x = 60; both must toggle
    // the mark.
    driver.Click(box, 60, 10);
    driver.RunUntilIdle();
    EXPECT_EQ(SendMessage(box, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_UNCHECKED));
    EXPECT_EQ(Commands(box).size(), 2u);

    driver.Click(manual, 5, 10);
    driver.RunUntilIdle();
    EXPECT_EQ(SendMessage(manual, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_UNCHECKED))
        << "a plain check box leaves its mark to its owner";
    SendMessage(manual, BM_SETCHECK, BST_CHECKED, 0);
    EXPECT_EQ(SendMessage(manual, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_CHECKED));
    EXPECT_EQ(Shown(manual, 7, 5), theme::kAccent) << "a checked box is filled";
}

TEST_F(ControlsButtonTest, NotifyStyleReportsFocusChanges) {
    HWND plain = Create(WC_BUTTON, "A", BS_PUSHBUTTON, 10, 10, 60, 24, 1);
    HWND notifying = Create(WC_BUTTON, "B", BS_PUSHBUTTON | BS_NOTIFY, 80, 10, 60, 24, 2);
    parents.Clear();
    // Focus starts on the plain button to give a known beginning. The second button then gains and
    // loses it once, which yields exactly the two codes expected below, in that order.
    SetFocus(plain);
    SetFocus(notifying);
    SetFocus(plain);
    EXPECT_TRUE(Commands(plain).empty());
    EXPECT_EQ(Commands(notifying), (std::vector<WORD>{BN_SETFOCUS, BN_KILLFOCUS}));
}

TEST_F(ControlsButtonTest, DisabledButtonIgnoresInputAndLooksDimmed) {
    HWND button = Create(WC_BUTTON, "Stop", BS_PUSHBUTTON | WS_DISABLED, 10, 10, 80, 24);
    parents.Clear();
    driver.Click(button, 40, 12);
    driver.RunUntilIdle();
    EXPECT_TRUE(Commands(button).empty());
    // The point (4, 4) lies near the corner, clear of the centred text, so it shows the face
    // colour alone.
    EXPECT_EQ(Shown(button, 4, 4), theme::kFacePressed);
    EnableWindow(button, TRUE);
    EXPECT_EQ(Shown(button, 4, 4), theme::kFace);
    driver.Click(button, 40, 12);
    driver.RunUntilIdle();
    EXPECT_EQ(Commands(button), std::vector<WORD>{BN_CLICKED});
}

TEST_F(ControlsButtonTest, IconButtonShowsItsImageAndKeepsItsText) {
    HWND button = Create(WC_BUTTON, "Stop", BS_PUSHBUTTON | BS_ICON, 10, 10, 20, 20);
    HICON icon = LoadTestIcon();
    ASSERT_NE(icon, nullptr);
    // BM_SETIMAGE returns the image used before, and 0 here means that there was none.
    EXPECT_EQ(SendMessage(button, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon)), 0);
    EXPECT_EQ(SendMessage(button, BM_GETIMAGE, IMAGE_ICON, 0), reinterpret_cast<LRESULT>(icon));
    // A 16 pixel icon in a 20 pixel button starts at 2, so (12, 4) is icon pixel (10, 2), off the
    // diagonal and orange, while (10, 10) is icon pixel (8, 8) on the white diagonal.
    EXPECT_EQ(Shown(button, 12, 4), RGB(255, 128, 0)) << "the icon, centred";
    EXPECT_EQ(Shown(button, 10, 10), RGB(255, 255, 255));
    EXPECT_EQ(testing_support::HeadlessDriver::Text(button), "Stop");
}

}  // namespace

// A window whose class paints a system colour sits behind controls without a
// seam: the system colours are the controls' palette.
class ControlsSystemColourTest : public testing::TestWithParam<int> {};

TEST_P(ControlsSystemColourTest, WindowBackgroundMatchesTheControls) {
    // This fixture does not derive from ControlsTest, so the test makes its own driver, and makes
    // it before any window.
    testing_support::HeadlessDriver driver;
    WNDCLASS description{};
    description.lpfnWndProc = DefWindowProc;
    description.hInstance = GetModuleHandle(nullptr);
    // A window class can name a system colour in place of a brush by giving its index plus 1. The
    // added 1 keeps index 0 apart from a null brush.
    description.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(GetParam() + 1));
    const std::string name = "SystemColour" + std::to_string(GetParam());
    description.lpszClassName = name.c_str();
    ASSERT_NE(RegisterClass(&description), 0);
    HWND top = CreateWindowEx(0, name.c_str(), "colours", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40,
                              240, 120, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(top, nullptr);
    HWND label = CreateWindowEx(0, WC_STATIC, "", WS_CHILD | WS_VISIBLE, 10, 10, 100, 20, top,
                                nullptr, nullptr, nullptr);
    ASSERT_NE(label, nullptr);
    driver.RunUntilIdle();
    const Framebuffer* shown = driver.Shown(top);
    ASSERT_NE(shown, nullptr);
    // The label has no text, so any point in it shows its background. Mapping turns label
    // coordinates into those of the top window, here (15, 15) with the label at (10, 10).
    POINT inside{5, 5};
    MapWindowPoints(label, top, &inside, 1);
    const COLORREF labelColour = ColorFromPixel(shown->At(inside.x, inside.y));
    EXPECT_EQ(labelColour, theme::kBackground);
    // The label covers x from 10 to 109 and y from 10 to 29, so (180, 60) is painted by the
    // window's class brush alone.
    EXPECT_EQ(ColorFromPixel(shown->At(180, 60)), labelColour) << "the window beside the label";
    // The window goes first, because a class cannot be unregistered while a window of it still
    // exists.
    DestroyWindow(top);
    UnregisterClass(name.c_str(), GetModuleHandle(nullptr));
}

INSTANTIATE_TEST_SUITE_P(Surfaces, ControlsSystemColourTest,
                         testing::Values(COLOR_WINDOW, COLOR_BTNFACE, COLOR_APPWORKSPACE));

// Needs neither a window nor a driver, since GetSysColor answers without them. Several indexes
// share one palette colour, so a failure prints the index to tell them apart.
TEST(ControlsSystemColours, TextAndSelectionFollowThePalette) {
    struct Pair {
        int index;
        COLORREF colour;
    };
    for (const Pair& pair :
         {Pair{COLOR_WINDOWTEXT, theme::kText}, Pair{COLOR_BTNTEXT, theme::kText},
          Pair{COLOR_MENUTEXT, theme::kText}, Pair{COLOR_GRAYTEXT, theme::kTextDisabled},
          Pair{COLOR_HIGHLIGHT, theme::kSelection},
          Pair{COLOR_HIGHLIGHTTEXT, theme::kSelectionText}, Pair{COLOR_SCROLLBAR, theme::kField}}) {
        EXPECT_EQ(GetSysColor(pair.index), pair.colour) << pair.index;
    }
}
