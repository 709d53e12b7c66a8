// The titles list's costs as the user meets them, each against a plain fill
// of the list's area into a framebuffer measured in the same run (x_fill):
// the repaint of a 10,000-row list after one of its rows in view changed, the
// repaint after a scroll by one line, and one pointer move of a drag over a
// 1,000-row list (the rows swapped and the list repainted), input routing
// included.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "PlainFill.h"
#include "platform/controls/CommCtrl.h"
#include "platform/graphics/Graphics.h"
#include "platform/modules/Modules.h"
#include "platform/windows/Windows.h"
#include "shell/globals.h"
#include "support/HeadlessDriver.h"
#include "toolkit/Fenetre.h"
#include "toolkit/ScrolledList.h"

using namespace platform;

namespace {

// The list covers the window's whole area, and FillSeconds is given the same two numbers, so
// x_fill compares equal areas.
constexpr int kWidth = 560;
constexpr int kHeight = 400;

class BenchWindow : public Fenetre {
  public:
    BenchWindow() : Fenetre(nullptr, 0, 0, kWidth, kHeight, "bench", kToolWindow) {}
    int OnMessage(HWND, UINT, WPARAM, LPARAM) override { return 1; }
};

// A shown window with a titles list of the given rows, the middle one in view.
struct Setting {
    // Builds the rows before the window is shown, then lets the driver run idle, so that filling
    // the list and its first paint stay out of the timed loops.
    explicit Setting(int rows) {
        programInstance = GetModuleHandle(nullptr);
        window = std::make_unique<BenchWindow>();
        list = &window->NewScrolledList(0, 0, kWidth, kHeight, "titles", 1);
        list->AddColumn(0, 360, "Title");
        list->AddColumn(0, 80, "BPM");
        list->AddColumn(0, 80, "Mix");
        // Texts vary by row but repeat from run to run: row 100 gets "Artist 3" (100 % 97) and
        // "140.00" (100 + 100 % 60).
        for (int row = 0; row < rows; ++row) {
            std::string title = "Artist " + std::to_string(row % 97) +
                                " - A song title that is long " + std::to_string(row);
            list->AddElement(title.c_str());
            list->SetElementAt(row, (std::to_string(100 + row % 60) + ".00").c_str(), 1);
            list->SetElementAt(row, "0:08", 2);
            list->SetUserDataAt(row, row);
        }
        // Starting in the middle leaves rows above and below, so a scroll by one line can move
        // either way.
        SendMessage(list->hwnd, LVM_ENSUREVISIBLE, static_cast<WPARAM>(rows / 2), FALSE);
        window->Show();
        driver.RunUntilIdle();
    }
    int Top() { return static_cast<int>(SendMessage(list->hwnd, LVM_GETTOPINDEX, 0, 0)); }
    // A point inside the row in the list's client coordinates, halfway down its height.
    POINT RowPoint(int row) {
        RECT rect{};
        // LVM_GETITEMRECT reads the wanted part of the item from rect.left before it overwrites
        // the rectangle.
        rect.left = LVIR_BOUNDS;
        SendMessage(list->hwnd, LVM_GETITEMRECT, static_cast<WPARAM>(row),
                    reinterpret_cast<LPARAM>(&rect));
        return {60, (rect.top + rect.bottom) / 2};
    }

    // Declared first, so the driver exists before the window is created and is destroyed after it.
    testing_support::HeadlessDriver driver;
    std::unique_ptr<BenchWindow> window;
    ScrolledList* list = nullptr;
};

// Turns the loop's total into a time per iteration: 0.05 s over 1,000 iterations is 50 us, and
// against a fill of 25 us x_fill is 2.
void Report(benchmark::State& state, double seconds, double reference) {
    double each = seconds / static_cast<double>(state.iterations());
    state.counters["us"] = each * 1e6;
    state.counters["fill_us"] = reference * 1e6;
    state.counters["x_fill"] = each / reference;
}

void BM_RepaintAfterOneRowChange(benchmark::State& state) {
    Setting setting(10000);
    double reference = FillSeconds(kWidth, kHeight);
    // Counted from the top row, so the changed cell lies in view and its change has something to
    // repaint.
    int row = setting.Top() + 3;
    int round = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // The text differs from the cell's last one in each round, the first included ("0:08" to
        // "4"), so no round sets an unchanged value.
        setting.list->SetElementAt(row, (++round % 2) ? "4" : "3", 2);
        // Paints the invalid area at once, without a trip through the message queue, so the
        // repaint falls inside this iteration.
        UpdateWindow(setting.list->hwnd);
    }
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    Report(state, elapsed.count(), reference);
}

void BM_RepaintAfterScroll(benchmark::State& state) {
    Setting setting(10000);
    double reference = FillSeconds(kWidth, kHeight);
    int round = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // Down on odd rounds and up on even ones: the list stays within a line of its start and
        // never runs into an end, where a scroll would move nothing.
        SendMessage(setting.list->hwnd, WM_VSCROLL, (++round % 2) ? SB_LINEDOWN : SB_LINEUP, 0);
        UpdateWindow(setting.list->hwnd);
    }
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    Report(state, elapsed.count(), reference);
}

void BM_DragMoveOverThousandRows(benchmark::State& state) {
    Setting setting(1000);
    double reference = FillSeconds(kWidth, kHeight);
    int row = setting.Top() + 4;
    setting.list->SetMultipleSelectedPos({row, row + 1});
    POINT from = setting.RowPoint(row);
    // Both points are taken once, before the drag; they name places in the view, not the songs
    // that move through them.
    POINT below = setting.RowPoint(row + 1);
    setting.driver.MouseDown(setting.list->hwnd, from.x, from.y);
    // The small move with the button held is meant to start the drag; without a drag the loop
    // would time bare pointer moves, hence the check below.
    setting.driver.MouseMove(setting.list->hwnd, from.x, from.y + 5);
    setting.driver.RunUntilIdle();
    if (!setting.list->Dragging()) {
        state.SkipWithError("the drag did not start");
        return;
    }
    int round = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // The pointer already rests on the first row, so round one goes to the row below and each
        // later round crosses back over the boundary.
        POINT at = (++round % 2) ? below : from;
        setting.driver.MouseMove(setting.list->hwnd, at.x, at.y);
        setting.driver.RunUntilIdle();
    }
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    // The button is released after the elapsed time is taken, so the drop is not counted.
    setting.driver.MouseUp(setting.list->hwnd, from.x, from.y);
    setting.driver.RunUntilIdle();
    Report(state, elapsed.count(), reference);
}

BENCHMARK(BM_RepaintAfterOneRowChange)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RepaintAfterScroll)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DragMoveOverThousandRows)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
