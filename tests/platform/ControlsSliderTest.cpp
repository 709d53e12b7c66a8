/*
 * Drives trackbars and scroll bars with keys and mouse input and checks their stored state, the
 * scroll messages their parent gets and, for the trackbar, the painted fill. An input test creates
 * a bar, sets its range, clears the parent's log, sends input, lets the driver run and reads the
 * log back through the fixture. Clearing first matters because most comparisons are exact and
 * would count older messages. The two controls differ in one point: a trackbar moves itself, while
 * a scroll bar leaves its position for the parent to set.
 */
#include "ControlsTestSupport.h"
#include "platform/controls/Theme.h"
#include "platform/graphics/Graphics.h"

using namespace controls_test;

namespace {

struct Scroll {
    UINT message;
    WORD code;
    SHORT position;
};

class ControlsSliderTest : public ControlsTest {
  protected:
    // Takes both message kinds, so a test can check for itself that a vertical bar sent
    // WM_VSCROLL. lParam holds the sending control, which keeps several bars apart.
    std::vector<Scroll> Scrolls(HWND control) const {
        std::vector<Scroll> scrolls;
        for (const auto& received : parents.log) {
            if ((received.message == WM_HSCROLL || received.message == WM_VSCROLL) &&
                reinterpret_cast<HWND>(received.lParam) == control) {
                scrolls.push_back({received.message, LOWORD(received.wParam),
                                   static_cast<SHORT>(HIWORD(received.wParam))});
            }
        }
        return scrolls;
    }
    std::vector<WORD> Codes(HWND control) const {
        std::vector<WORD> codes;
        for (const auto& scroll : Scrolls(control)) codes.push_back(scroll.code);
        return codes;
    }
};

TEST_F(ControlsSliderTest, TrackbarKeepsRangePageAndClampedPosition) {
    HWND bar = Create(TRACKBAR_CLASS, "", TBS_AUTOTICKS, 10, 10, 300, 40);
    // The position lies under 900 before this call, so the range has to raise it: the clamp works
    // at the low end here and at the high end for 1200 below.
    SendMessage(bar, TBM_SETRANGE, TRUE, MAKELPARAM(900, 1100));
    EXPECT_EQ(SendMessage(bar, TBM_GETRANGEMIN, 0, 0), 900);
    EXPECT_EQ(SendMessage(bar, TBM_GETRANGEMAX, 0, 0), 1100);
    EXPECT_EQ(SendMessage(bar, TBM_GETPOS, 0, 0), 900) << "the position follows the range";
    SendMessage(bar, TBM_SETPAGESIZE, 0, 5);
    EXPECT_EQ(SendMessage(bar, TBM_GETPAGESIZE, 0, 0), 5);
    SendMessage(bar, TBM_SETPOS, TRUE, 1200);
    EXPECT_EQ(SendMessage(bar, TBM_GETPOS, 0, 0), 1100);
    SendMessage(bar, TBM_SETPOS, TRUE, 1000);
    EXPECT_EQ(SendMessage(bar, TBM_GETPOS, 0, 0), 1000);
    SendMessage(bar, TBM_SETTICFREQ, 50, 0);
    // WORD(-50) is 65486 and reads back as -50 when each half of lParam is taken as a signed
    // 16-bit value. The position was 1000, so the new range also cuts it to 50.
    SendMessage(bar, TBM_SETRANGE, FALSE, MAKELPARAM(static_cast<WORD>(-50), 50));
    EXPECT_EQ(SendMessage(bar, TBM_GETRANGEMIN, 0, 0), -50) << "range ends are signed";
    EXPECT_EQ(SendMessage(bar, TBM_GETPOS, 0, 0), 50);
}

TEST_F(ControlsSliderTest, TrackbarKeysMoveAndReport) {
    HWND bar = Create(TRACKBAR_CLASS, "", TBS_AUTOTICKS | TBS_VERT, 10, 10, 40, 200);
    SendMessage(bar, TBM_SETRANGE, TRUE, MAKELPARAM(0, 100));
    SendMessage(bar, TBM_SETPAGESIZE, 0, 5);
    SendMessage(bar, TBM_SETPOS, TRUE, 50);
    SetFocus(bar);
    struct Case {
        UINT key;
        WORD code;
        int position;
    };
    // The rows run in order on one bar, each starting where the row before ended: 50, 51, 50, 49,
    // then a page of 5 to 54 and back to 49. VK_RIGHT follows VK_END, so the bar is already at 100
    // and must still report TB_LINEDOWN without moving.
    const Case cases[] = {{VK_DOWN, TB_LINEDOWN, 51},   {VK_UP, TB_LINEUP, 50},
                          {VK_LEFT, TB_LINEUP, 49},     {VK_NEXT, TB_PAGEDOWN, 54},
                          {VK_PRIOR, TB_PAGEUP, 49},    {VK_END, TB_BOTTOM, 100},
                          {VK_RIGHT, TB_LINEDOWN, 100}, {VK_HOME, TB_TOP, 0}};
    for (const Case& c : cases) {
        parents.Clear();
        driver.PressKey(c.key);
        driver.RunUntilIdle();
        EXPECT_EQ(SendMessage(bar, TBM_GETPOS, 0, 0), c.position) << c.key;
        auto scrolls = Scrolls(bar);
        ASSERT_EQ(scrolls.size(), 2u) << c.key;
        EXPECT_EQ(scrolls[0].message, WM_VSCROLL);
        EXPECT_EQ(scrolls[0].code, c.code);
        EXPECT_EQ(scrolls[1].code, TB_ENDTRACK);
    }
}

TEST_F(ControlsSliderTest, TrackbarThumbDragTracksAndDrops) {
    HWND bar = Create(TRACKBAR_CLASS, "", TBS_AUTOTICKS, 10, 10, 236, 40);
    // The thumb's start travels 236 - 16 - 10 = 210 pixels over the range 0..210.
    SendMessage(bar, TBM_SETRANGE, TRUE, MAKELPARAM(0, 210));
    SendMessage(bar, TBM_SETPOS, TRUE, 0);
    parents.Clear();
    // The press at x 12 lands on the thumb at position 0. Moving 100 pixels at one position per
    // pixel gives 100.
    driver.Drag(bar, POINT{12, 10}, POINT{112, 10}, 4);
    driver.RunUntilIdle();
    EXPECT_EQ(SendMessage(bar, TBM_GETPOS, 0, 0), 100);
    auto scrolls = Scrolls(bar);
    ASSERT_GE(scrolls.size(), 3u);
    // Stops two short of the end, where the drop and the end of tracking are checked apart. The
    // assertion above keeps size() - 2 from wrapping, and the strict comparison fails if a
    // position is reported twice in a row.
    for (std::size_t i = 0; i + 2 < scrolls.size(); ++i) {
        EXPECT_EQ(scrolls[i].code, TB_THUMBTRACK);
        EXPECT_GT(scrolls[i].position, i == 0 ? 0 : scrolls[i - 1].position);
        EXPECT_EQ(scrolls[i].message, WM_HSCROLL);
    }
    EXPECT_EQ(scrolls[scrolls.size() - 2].code, TB_THUMBPOSITION);
    EXPECT_EQ(scrolls[scrolls.size() - 2].position, 100);
    EXPECT_EQ(scrolls.back().code, TB_ENDTRACK);
    EXPECT_EQ(GetCapture(), nullptr);

    parents.Clear();
    driver.Click(bar, 230, 10);
    driver.RunUntilIdle();
    EXPECT_EQ(SendMessage(bar, TBM_GETPOS, 0, 0), 120) << "a click beside the thumb pages";
    EXPECT_EQ(Codes(bar), (std::vector<WORD>{TB_PAGEDOWN, TB_ENDTRACK}));

    // Held, the channel pages until the thumb reaches the pointer.
    SendMessage(bar, TBM_SETPOS, TRUE, 0);
    parents.Clear();
    // Taking the 16 spare pixels as 8 on each side, the 10-pixel thumb covers 148 to 158 at
    // position 140 and so reaches x 150. At 120 it ends near 138, so the seventh page of 20 is
    // still needed.
    driver.MouseDown(bar, 150, 10);
    driver.RunFor(2000);  // seven pages need under a second
    driver.MouseUp(bar, 150, 10);
    driver.RunUntilIdle();
    EXPECT_EQ(SendMessage(bar, TBM_GETPOS, 0, 0), 140) << "the thumb stops under the pointer";
    EXPECT_EQ(Codes(bar), (std::vector<WORD>{TB_PAGEDOWN, TB_PAGEDOWN, TB_PAGEDOWN, TB_PAGEDOWN,
                                             TB_PAGEDOWN, TB_PAGEDOWN, TB_PAGEDOWN, TB_ENDTRACK}));
}

SCROLLINFO Info(HWND bar) {
    SCROLLINFO info{
        sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS, 0, 0, 0, 0, 0};
    EXPECT_TRUE(GetScrollInfo(bar, SB_CTL, &info));
    return info;
}

TEST_F(ControlsSliderTest, ScrollBarInfoMaskAndClamping) {
    HWND bar = Create(WC_SCROLLBAR, "", SBS_HORZ, 10, 10, 300, 16);
    SCROLLINFO set{sizeof set, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 1000, 100, 500, 0};
    EXPECT_EQ(SetScrollInfo(bar, SB_CTL, &set, TRUE), 500);
    SCROLLINFO got = Info(bar);
    EXPECT_EQ(got.nMin, 0);
    EXPECT_EQ(got.nMax, 1000);
    EXPECT_EQ(got.nPage, 100u);
    EXPECT_EQ(got.nPos, 500);

    // The 77, 77 and 7 are outside the mask and must be ignored. The request for 2000 is cut to
    // 1000 - 100 + 1 = 901, the highest position at which a page of 100 still fits.
    SCROLLINFO positionOnly{sizeof positionOnly, SIF_POS, 77, 77, 7, 2000, 0};
    EXPECT_EQ(SetScrollInfo(bar, SB_CTL, &positionOnly, FALSE), 901)
        << "the last position shows the last page";
    got = Info(bar);
    EXPECT_EQ(got.nMax, 1000) << "only the masked values change";
    EXPECT_EQ(got.nPage, 100u);
    SCROLLINFO below{sizeof below, SIF_POS, 0, 0, 0, -5, 0};
    EXPECT_EQ(SetScrollInfo(bar, SB_CTL, &below, FALSE), 0);
    SCROLLINFO nothing{sizeof nothing, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(SetScrollInfo(bar, SB_CTL, &nothing, TRUE), 0) << "an empty change keeps all";
    EXPECT_EQ(SetScrollInfo(bar, SB_VERT, &set, TRUE), 0) << "only the control's own bar";
}

TEST_F(ControlsSliderTest, ScrollBarArrowsAndPagesReportWithoutMoving) {
    HWND bar = Create(WC_SCROLLBAR, "", SBS_VERT, 10, 10, 16, 216);
    SCROLLINFO set{sizeof set, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 99, 10, 0, 0};
    SetScrollInfo(bar, SB_CTL, &set, TRUE);
    struct Case {
        int y;
        WORD code;
    };
    // Arrows 16 high at both ends; the thumb at the top of the 184-pixel track.
    const Case cases[] = {{4, SB_LINEUP}, {210, SB_LINEDOWN}, {150, SB_PAGEDOWN}};
    for (const Case& c : cases) {
        parents.Clear();
        driver.Click(bar, 8, c.y);
        driver.RunUntilIdle();
        EXPECT_EQ(Codes(bar), (std::vector<WORD>{c.code, SB_ENDSCROLL})) << c.y;
        EXPECT_EQ(Scrolls(bar)[0].message, WM_VSCROLL);
        EXPECT_EQ(Info(bar).nPos, 0) << "the parent moves the bar";
    }
    // At position 0 the thumb, about 18 of the 184 pixels, covers y 30. Position 90 puts it at the
    // bottom, so the same spot becomes track above the thumb.
    SetScrollPos(bar, SB_CTL, 90, TRUE);
    parents.Clear();
    driver.Click(bar, 8, 30);
    driver.RunUntilIdle();
    EXPECT_EQ(Codes(bar), (std::vector<WORD>{SB_PAGEUP, SB_ENDSCROLL}));
}

TEST_F(ControlsSliderTest, ScrollBarThumbDragTracksThenDrops) {
    HWND bar = Create(WC_SCROLLBAR, "", SBS_HORZ, 10, 10, 232, 16);
    // Track 200 pixels, thumb 20 (page 10 of 100): 180 pixels for positions 0..90.
    SCROLLINFO set{sizeof set, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 99, 10, 0, 0};
    SetScrollInfo(bar, SB_CTL, &set, TRUE);
    parents.Clear();
    // The thumb covers x 16 to 36 at position 0, so the press grabs it. From 20 to 110 is 90
    // pixels, and at 2 pixels per position that is 45.
    driver.MouseDown(bar, 20, 8);
    driver.MouseMove(bar, 110, 8);
    driver.RunUntilIdle();
    EXPECT_EQ(Info(bar).nTrackPos, 45);
    EXPECT_EQ(Info(bar).nPos, 0) << "dragging moves the track position only";
    // x 400 is past the bar's right end at 232; the bar still gets the move and limits the
    // position to 90.
    driver.MouseMove(bar, 400, 8);
    driver.MouseUp(bar, 400, 8);
    driver.RunUntilIdle();
    auto scrolls = Scrolls(bar);
    ASSERT_EQ(scrolls.size(), 4u);
    EXPECT_EQ(scrolls[0].code, SB_THUMBTRACK);
    EXPECT_EQ(scrolls[0].position, 45);
    EXPECT_EQ(scrolls[1].code, SB_THUMBTRACK);
    EXPECT_EQ(scrolls[1].position, 90) << "cut to the last page";
    EXPECT_EQ(scrolls[2].code, SB_THUMBPOSITION);
    EXPECT_EQ(scrolls[2].position, 90);
    EXPECT_EQ(scrolls[3].code, SB_ENDSCROLL);
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(ControlsSliderTest, ScrollBarHeldArrowRepeatsUntilReleased) {
    HWND bar = Create(WC_SCROLLBAR, "", SBS_HORZ, 10, 10, 232, 16);
    SCROLLINFO set{sizeof set, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 99, 10, 0, 0};
    SetScrollInfo(bar, SB_CTL, &set, TRUE);
    parents.Clear();
    driver.MouseDown(bar, 224, 8);
    driver.RunFor(600);
    auto held = Codes(bar);
    ASSERT_GE(held.size(), 2u) << "a held arrow repeats";
    for (WORD code : held) EXPECT_EQ(code, SB_LINEDOWN);
    driver.MouseUp(bar, 224, 8);
    // Time has to pass after the release, or a repeat that kept running would not show itself.
    driver.RunFor(150);
    auto codes = Codes(bar);
    ASSERT_EQ(codes.size(), held.size() + 1) << "nothing repeats after the release";
    EXPECT_EQ(codes.back(), SB_ENDSCROLL);
}

// Volume faders are vertical with the loudest end at the top (position 0): the
// accent fill must lie below the thumb, where the level is, and none above it.
TEST_F(ControlsSliderTest, TrackbarFillsTheLevelSideOfTheThumb) {
    // Position 50 of 100 puts the thumb near the middle, about 118 of 236 pixels, so the points at
    // 30 and 200 lie clear of it. The filled point swaps ends between the rows: left of the thumb
    // when horizontal, below it when vertical.
    const struct {
        DWORD style;
        int width, height;
        POINT filledAt, emptyAt;  // channel points on either side of the thumb
    } cases[] = {
        {TBS_AUTOTICKS, 236, 40, POINT{30, 11}, POINT{200, 11}},
        {TBS_AUTOTICKS | TBS_VERT, 40, 236, POINT{11, 200}, POINT{11, 30}},
    };
    int id = 60;
    for (const auto& c : cases) {
        HWND bar = Create(TRACKBAR_CLASS, "", c.style, 10, 10, c.width, c.height, id++);
        SendMessage(bar, TBM_SETRANGE, TRUE, MAKELPARAM(0, 100));
        SendMessage(bar, TBM_SETPOS, TRUE, 50);
        driver.RunUntilIdle();
        const Framebuffer* shown = driver.Shown(top);
        ASSERT_NE(shown, nullptr);
        // The frame belongs to the top-level window, so points given in the bar's own coordinates
        // are mapped to it first.
        POINT filled = c.filledAt, empty = c.emptyAt;
        MapWindowPoints(bar, top, &filled, 1);
        MapWindowPoints(bar, top, &empty, 1);
        EXPECT_EQ(ColorFromPixel(shown->At(filled.x, filled.y)), theme::kAccent) << c.style;
        EXPECT_EQ(ColorFromPixel(shown->At(empty.x, empty.y)), theme::kField) << c.style;
        DestroyWindow(bar);
    }
}

}  // namespace
