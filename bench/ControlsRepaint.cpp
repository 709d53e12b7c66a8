// A full repaint of each control (invalidate and paint through the window
// system, on the headless display, presenting included) against two references
// measured in the same run: one FillRect of the same area straight into a
// framebuffer (x_fill), and a window of the same size that paints itself with
// one FillRect through the same path (x_fill_window). The list view holds
// 10,000 rows.

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <string>

#include "PlainFill.h"
#include "platform/controls/CommCtrl.h"
#include "platform/graphics/Graphics.h"
#include "platform/windows/Windows.h"
#include "support/HeadlessDriver.h"
#include "support/RecordingWindow.h"

using namespace platform;

namespace {

// The top-level window is created at this size and the list view fills it. The other controls pass
// smaller sizes of their own, and both references are measured at the size of the control under
// test.
constexpr int kWidth = 560;
constexpr int kHeight = 400;

// A window that paints itself with one FillRect: the same repaint path as a
// control, with the least a window can paint.
LRESULT FillWindowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        // Created at the first paint and reused by the later ones, so the reference is not charged
        // for making a brush on each repaint.
        static HBRUSH brush = CreateSolidBrush(RGB(20, 20, 24));
        PAINTSTRUCT paint;
        // BeginPaint also validates the update region. Without it the window would stay dirty and
        // WM_PAINT would keep coming.
        HDC dc = BeginPaint(hwnd, &paint);
        RECT client;
        GetClientRect(hwnd, &client);
        FillRect(dc, &client, brush);
        EndPaint(hwnd, &paint);
        return 0;
    }
    // A nonzero result says the background is done, so no second fill is added to the single
    // FillRect.
    if (message == WM_ERASEBKGND) return 1;
    return DefWindowProc(hwnd, message, wParam, lParam);
}

// Mean wall-clock seconds of one repaint. UpdateWindow paints before it returns, but only if
// something is invalid, so each round has to invalidate first. The total is divided by rounds,
// which must be above zero.
double RepaintSeconds(HWND hwnd, int rounds) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
        InvalidateRect(hwnd, nullptr, FALSE);
        UpdateWindow(hwnd);
    }
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count() / rounds;
}

void FillList(HWND list, int rows) {
    // The first argument is the mask of style bits to change and the second their new values, so
    // other extended styles keep their state.
    SendMessage(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    const char* titles[] = {"Title", "BPM", "Mix"};
    const int widths[] = {360, 80, 80};
    for (int i = 0; i < 3; ++i) {
        // Only the middle column, BPM, is right-aligned. The widths add up to 520, within the 560
        // of the list.
        LVCOLUMN column{LVCF_FMT | LVCF_WIDTH | LVCF_TEXT,
                        i == 1 ? LVCFMT_RIGHT : LVCFMT_LEFT,
                        widths[i],
                        const_cast<char*>(titles[i]),
                        0,
                        i};
        SendMessage(list, LVM_INSERTCOLUMN, i, reinterpret_cast<LPARAM>(&column));
    }
    for (int row = 0; row < rows; ++row) {
        // Row 100, for example, becomes "Artist 3 - A song title that is long 100", since 100 % 97
        // is 3.
        std::string title = "Artist " + std::to_string(row % 97) + " - A song title that is long " +
                            std::to_string(row);
        LVITEM item{};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = row;
        // The item only points at the text, so title, and bpm below, must stay alive until the
        // SendMessage calls that use them have returned.
        item.pszText = title.data();
        item.lParam = row;
        // The insert position comes from item.iItem. Rows go in ascending order, so each lands at
        // index row, which the messages below rely on.
        SendMessage(list, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item));
        std::string bpm = std::to_string(100 + row % 60) + ".00";
        // LVM_SETITEMTEXT takes the row from its wParam and the column from iSubItem, so the same
        // item serves for both remaining columns.
        item.iSubItem = 1;
        item.pszText = bpm.data();
        SendMessage(list, LVM_SETITEMTEXT, row, reinterpret_cast<LPARAM>(&item));
        item.iSubItem = 2;
        item.pszText = const_cast<char*>("0:08");
        SendMessage(list, LVM_SETITEMTEXT, row, reinterpret_cast<LPARAM>(&item));
        // Every fifth row is selected, 2,000 of 10,000, so a repaint meets both selected and plain
        // rows. stateMask names the bits to change.
        if (row % 5 == 0) {
            LVITEM state{};
            state.state = state.stateMask = LVIS_SELECTED;
            SendMessage(list, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&state));
        }
    }
    // Scrolls to the middle of the list, so the repaint does not start at row 0. The index is
    // fixed and suits the 10,000 rows the caller asks for.
    SendMessage(list, LVM_ENSUREVISIBLE, 5000, FALSE);
}

// Builds one control, brings it into its final state, measures both references at its size and
// only then times the control itself. An empty setUp leaves the control as created.
void Repaint(benchmark::State& state, const char* className, const char* text, DWORD style,
             int width, int height, std::function<void(HWND)> setUp) {
    // Declared first and so destroyed last, after the window class helper below.
    testing_support::HeadlessDriver driver;
    testing_support::RecordingClass parents{"BenchParent"};
    HWND top =
        parents.CreateTopLevel("bench", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, kWidth, kHeight);
    HWND control = CreateWindowEx(0, className, text, WS_CHILD | WS_VISIBLE | style, 0, 0, width,
                                  height, top, reinterpret_cast<HMENU>(1), nullptr, nullptr);
    if (control == nullptr) {
        state.SkipWithError("CreateWindowEx failed");
        return;
    }
    if (setUp) setUp(control);
    SetFocus(control);
    // Handles what creation, setup and the focus change have queued, so that none of it is left
    // for the timed sections.
    driver.RunUntilIdle();
    double reference = FillSeconds(width, height);
    // Repaint runs many times in one process, but a class name can be registered only once. The
    // static initialiser runs on the first call alone.
    static const bool registered = [] {
        WNDCLASS fill{};
        fill.lpfnWndProc = &FillWindowProcedure;
        fill.lpszClassName = "BenchFill";
        return RegisterClass(&fill) != 0;
    }();
    (void)registered;
    HWND filler = CreateWindowEx(0, "BenchFill", "", WS_CHILD | WS_VISIBLE, 0, 0, width, height,
                                 top, nullptr, nullptr, nullptr);
    driver.RunUntilIdle();
    double windowReference = RepaintSeconds(filler, 200);
    // The filler occupies the same corner of the parent as the control, so it has to be gone
    // before the control is timed.
    DestroyWindow(filler);
    driver.RunUntilIdle();
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        InvalidateRect(control, nullptr, FALSE);
        UpdateWindow(control);
    }
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    // Read after the loop, when iterations() is the number of passes run. The clock above is
    // separate from the library's because the ratios need the time as a number here.
    double perRepaint = elapsed.count() / static_cast<double>(state.iterations());
    state.counters["repaint_us"] = perRepaint * 1e6;
    state.counters["fill_us"] = reference * 1e6;
    state.counters["x_fill"] = perRepaint / reference;
    state.counters["fill_window_us"] = windowReference * 1e6;
    state.counters["x_fill_window"] = perRepaint / windowReference;
}

void BM_ListView10000(benchmark::State& state) {
    Repaint(state, WC_LISTVIEW, "", LVS_REPORT | LVS_SHOWSELALWAYS, kWidth, kHeight,
            [](HWND list) { FillList(list, 10000); });
}

void BM_Button(benchmark::State& state) {
    Repaint(state, WC_BUTTON, "Play", BS_PUSHBUTTON, 80, 26, nullptr);
}

void BM_CheckBox(benchmark::State& state) {
    Repaint(state, WC_BUTTON, "Auto mix", BS_AUTOCHECKBOX, 150, 20,
            [](HWND box) { SendMessage(box, BM_SETCHECK, BST_CHECKED, 0); });
}

void BM_Static(benchmark::State& state) {
    Repaint(state, WC_STATIC, "Soundcard updates per second", SS_RIGHT, 200, 18, nullptr);
}

void BM_Trackbar(benchmark::State& state) {
    Repaint(state, TRACKBAR_CLASS, "", TBS_AUTOTICKS, 300, 36, [](HWND bar) {
        // The range 900 to 1100 with a tick every 50 gives ticks at 900, 950, 1000, 1050 and 1100,
        // with the thumb on the middle one.
        SendMessage(bar, TBM_SETRANGE, TRUE, MAKELPARAM(900, 1100));
        SendMessage(bar, TBM_SETTICFREQ, 50, 0);
        SendMessage(bar, TBM_SETPOS, TRUE, 1000);
    });
}

void BM_ScrollBar(benchmark::State& state) {
    Repaint(state, WC_SCROLLBAR, "", SBS_HORZ, 300, 16, [](HWND bar) {
        // Range 0 to 1000, page 100, position 300. The page makes the thumb proportional, and the
        // highest position it allows is 1000 - 100 + 1 = 901.
        SCROLLINFO info{sizeof info, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 1000, 100, 300, 0};
        SetScrollInfo(bar, SB_CTL, &info, TRUE);
    });
}

void BM_TabControl(benchmark::State& state) {
    Repaint(state, WC_TABCONTROL, "", 0, 400, 300, [](HWND tabs) {
        for (const char* text : {"General", "Mixing", "Sound"}) {
            TCITEM item{};
            item.mask = TCIF_TEXT;
            item.pszText = const_cast<char*>(text);
            // The current count is the insert index, so the tabs are appended in order at 0, 1 and
            // 2.
            SendMessage(tabs, TCM_INSERTITEM, SendMessage(tabs, TCM_GETITEMCOUNT, 0, 0),
                        reinterpret_cast<LPARAM>(&item));
        }
    });
}

void BM_Edit(benchmark::State& state) {
    // Selects characters 3 up to but not including 10, "ault le", so the text is drawn in selected
    // and plain parts. An edit control shows its selection while it has the focus, which Repaint
    // gives it.
    Repaint(state, WC_EDIT, "Default length for mix: 1:30.500", 0, 200, 24,
            [](HWND edit) { SendMessage(edit, EM_SETSEL, 3, 10); });
}

void BM_EditMultiline(benchmark::State& state) {
    Repaint(state, WC_EDIT, "Title\r\nArtist\r\nAlbum\r\nYear\r\nComment", ES_MULTILINE, 300, 100,
            nullptr);
}

BENCHMARK(BM_ListView10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Button)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CheckBox)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Static)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Trackbar)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScrollBar)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TabControl)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Edit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EditMultiline)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
