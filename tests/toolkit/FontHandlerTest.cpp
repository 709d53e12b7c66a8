#include <gtest/gtest.h>

#include <map>

#include "platform/graphics/Graphics.h"
#include "platform/windows/Windows.h"
#include "support/HeadlessDriver.h"
#include "toolkit/Fenetre.h"
#include "toolkit/FontHandler.h"

using namespace platform;
using testing_support::HeadlessDriver;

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

// A control class that remembers the font each of its windows was given.
std::map<HWND, WPARAM> fontsGiven;

LRESULT RememberFont(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SETFONT) {
        fontsGiven[hwnd] = wParam;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

class FontControl : public Widget {
  public:
    explicit FontControl(Fenetre* parent) : Widget(parent, 0, 0, 10, 10, "font") {
        style |= WS_CHILD;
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
    WNDCLASS windowClass{};
    windowClass.lpfnWndProc = RememberFont;
    windowClass.lpszClassName = "PulsadeckFontControl";
    RegisterClass(&windowClass);
    Plain window;
    ASSERT_EQ(defaultFont, nullptr);
    auto* before = &window.Add<FontControl>();
    defaultFont = FontHandler::GetFont(-13);
    auto* after = &window.Add<FontControl>();
    EXPECT_EQ(fontsGiven.count(before->hwnd), 0u);
    EXPECT_EQ(fontsGiven[after->hwnd], reinterpret_cast<WPARAM>(defaultFont));
    before->SetFontHeight(30);
    EXPECT_EQ(fontsGiven[before->hwnd], reinterpret_cast<WPARAM>(FontHandler::GetFont(30)));
    defaultFont = nullptr;
}

}  // namespace
