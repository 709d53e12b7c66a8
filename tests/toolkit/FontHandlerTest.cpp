/*
 * Checks that the font cache hands back one font per height and that controls pick up the shared
 * default font at creation. The first test reads a font's description back from the system. The
 * second creates two controls around the moment `defaultFont` is set and compares the WM_SETFONT
 * messages recorded for their window class. Both tests rely on a repeated height giving the same
 * handle.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/graphics/Graphics.h"
#include "platform/windows/Windows.h"
#include "support/HeadlessDriver.h"
#include "support/RecordingWindow.h"
#include "toolkit/Fenetre.h"
#include "toolkit/FontHandler.h"

using namespace platform;
using testing_support::HeadlessDriver;
using testing_support::Received;
using testing_support::RecordingClass;

namespace {

TEST(FontHandler, MakesEachHeightOnceWithTheToolkitsParameters) {
    HFONT small = FontHandler::GetFont(-11);
    HFONT large = FontHandler::GetFont(20);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(large, nullptr);
    EXPECT_NE(small, large);
    EXPECT_EQ(FontHandler::GetFont(-11), small);
    EXPECT_EQ(FontHandler::GetFont(20), large);
    LOGFONT description{};
    ASSERT_GT(GetObject(small, sizeof description, &description), 0);
    EXPECT_EQ(description.lfHeight, -11);
    EXPECT_EQ(description.lfWidth, 0);
    EXPECT_EQ(description.lfWeight, FW_NORMAL);
    EXPECT_EQ(description.lfItalic, 0);
    EXPECT_EQ(description.lfUnderline, 0);
    EXPECT_EQ(description.lfCharSet, ANSI_CHARSET);
    EXPECT_STREQ(description.lfFaceName, "");
}

// The last font each window of the class was given; 0 for none.
WPARAM FontGiven(const RecordingClass& controls, HWND hwnd) {
    WPARAM font = 0;
    // A later message overwrites an earlier one, so a control given a default font and then a
    // height of its own reports the second.
    for (const Received& received : controls.Of(WM_SETFONT)) {
        if (received.hwnd == hwnd) {
            font = received.wParam;
        }
    }
    return font;
}

class FontControl : public Widget {
  public:
    explicit FontControl(Fenetre* parent) : Widget(parent, 0, 0, 10, 10, "font") {
        style |= WS_CHILD;
        // The class name has to match the one handed to RecordingClass in the test, or no
        // WM_SETFONT would be found for these controls.
        CreateControl("PulsadeckFontControl", "FontControl", __LINE__, true);
    }
    int HandleMessage(HWND, UINT, WPARAM, LPARAM) override { return 1; }
};

class Plain : public Fenetre {
  public:
    Plain() : Fenetre(nullptr, 0, 0, 100, 100, "plain", kToolWindow) {}
    int OnMessage(HWND, UINT, WPARAM, LPARAM) override { return 1; }
};

TEST(FontHandler, ControlsTakeTheDefaultFontOnlyOnceItIsSet) {
    HeadlessDriver driver;
    RecordingClass controls("PulsadeckFontControl");
    Plain window;
    ASSERT_EQ(defaultFont, nullptr);
    auto* before = &window.Add<FontControl>();
    defaultFont = FontHandler::GetFont(-13);
    auto* after = &window.Add<FontControl>();
    // Setting the default does not reach back to a control that already exists.
    EXPECT_EQ(FontGiven(controls, before->hwnd), 0u);
    EXPECT_EQ(FontGiven(controls, after->hwnd), reinterpret_cast<WPARAM>(defaultFont));
    before->SetFontHeight(30);
    EXPECT_EQ(FontGiven(controls, before->hwnd),
              reinterpret_cast<WPARAM>(FontHandler::GetFont(30)));
    // The default is a global that outlives the test, and the null check above depends on finding
    // it unset.
    defaultFont = nullptr;
}

}  // namespace
