// A full repaint of a 560 by 240 main window framebuffer (background, the
// signal and analyzer display, the titles list's text, icon buttons, a slider)
// against clearing the same framebuffer, measured in the same run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/graphics/Graphics.h"
#include "platform/graphics/WindowPainting.h"
#include "platform/modules/Modules.h"
#include "platform/windows/Windows.h"

using namespace platform;

namespace {

// Size of both the framebuffer and the benchmark window. The coordinates in Scene::Paint are
// written out for this size and do not follow a change here.
constexpr int kWidth = 560;
constexpr int kHeight = 240;

// Holds the framebuffer, its device context and the drawing objects, made once so that Paint is
// timed without creating them. Members initialise in declaration order, so fb has to stand before
// dc, which is given its address.
struct Scene {
    Framebuffer fb{kWidth, kHeight};
    HDC dc = CreateFramebufferDC(&fb, 0, 0, nullptr);
    // A negative height asks for a character height of 11 pixels, while the positive 20 below is
    // the height of the whole cell.
    HFONT listFont = CreateFont(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
    HFONT timeFont = CreateFont(20, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
    HPEN blue = CreatePen(PS_SOLID, 1, RGB(0, 0, 255));
    HPEN green = CreatePen(PS_SOLID, 1, RGB(0, 255, 0));
    HPEN shadow = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
    std::vector<HBRUSH> zones;
    HBRUSH peak = CreateSolidBrush(RGB(160, 160, 160));
    IconImage icon{16, 16, std::vector<std::uint32_t>(256)};
    std::vector<short> samples;
    std::vector<std::string> rows;

    Scene() {
        // Ordered from the bottom of an analyzer bar to its top. Paint indexes them by zone and
        // expects six.
        for (COLORREF c : {RGB(0, 255, 0), RGB(192, 255, 0), RGB(255, 255, 0), RGB(255, 192, 0),
                           RGB(255, 128, 0), RGB(225, 0, 0)}) {
            zones.push_back(CreateSolidBrush(c));
        }
        for (int i = 0; i < 256; ++i) {
            const int x = i % 16;
            const int y = i / 16;
            const double d = std::hypot(x - 7.5, y - 7.5);
            // A disc with a soft edge: opaque up to distance 7 from the centre, transparent from 8
            // on. Pixel (0, 7) lies 7.52 away and gets alpha 123. The clamp handles the corners,
            // where the value is negative.
            const int alpha = std::clamp(static_cast<int>((8 - d) * 255), 0, 255);
            icon.argb[i] = static_cast<std::uint32_t>(alpha) << 24 | 0x2040C0u;
        }
        for (int i = 0; i < 512; ++i) {
            // The product stays within 20000 either way, so it fits a short.
            samples.push_back(static_cast<short>(20000 * std::sin(i / 7.0) * std::cos(i / 45.0)));
        }
        for (int i = 0; i < 10; ++i) {
            char row[96];
            std::snprintf(row, sizeof row, "%02d - Artist number %d - A song title that is long", i,
                          i * 7);
            rows.push_back(row);
        }
    }

    // Draws from back to front, so each background fill must come before what lies on it. It draws
    // through the dc member, which ScenePaint exchanges for a window's own.
    void Paint() {
        RECT all{0, 0, kWidth, kHeight};
        // A system colour index plus one stands in for a brush handle. The one keeps index 0 from
        // looking like a null handle.
        FillRect(dc, &all, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));

        // The display area: signal in the upper half, analyzer in the lower.
        RECT info{10, 10, 240, 230};
        FillRect(dc, &info, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        const int mid = 65;
        const int half = 55;
        SelectObject(dc, blue);
        MoveToEx(dc, info.left, mid, nullptr);
        LineTo(dc, info.right, mid);
        SelectObject(dc, green);
        // The area is 230 pixels wide, so the right edge ends the loop well before the 512 samples
        // run out.
        for (int x = 0; x < 512 && info.left + x < info.right; ++x) {
            const int s = samples[x];
            // Starts one pixel off the middle on the sample's side, which keeps the blue line
            // visible. A sample of 20000 reaches 55 * 20000 / 32768 = 33 pixels up, to y 32.
            // LineTo leaves out the end point.
            MoveToEx(dc, info.left + x, s > 0 ? mid - 1 : mid + 1, nullptr);
            LineTo(dc, info.left + x, mid - half * s / 32768);
        }
        const int barWidth = (info.right - info.left) / 32;
        // Integer division gives 18, so the six zones cover 108 pixels. Levels stop at 100 and
        // never pass the last zone.
        const int zoneHeight = 110 / 6;
        for (int k = 0; k < 32; ++k) {
            const int level = static_cast<int>(100 * std::fabs(std::sin(k * 0.37 + 0.5)));
            const int x = info.left + k * barWidth;
            for (int z = 0; z < 6 && level > z * zoneHeight; ++z) {
                const int y0 = 228 - z * zoneHeight;
                // A full zone is one pixel taller, and the next zone paints over that overlap, so
                // no gap shows. Level 40 gives heights 19, 19 and 40 - 36 = 4, with bottoms at
                // 228, 210 and 192.
                const int h =
                    level > (z + 1) * zoneHeight ? zoneHeight + 1 : level - z * zoneHeight;
                RECT bar{x, y0 - h, x + barWidth - 1, y0};
                FillRect(dc, &bar, zones[z]);
            }
            // The stacked zones end at y 228 - level, so this two-pixel mark sits directly on top
            // of the bar.
            RECT mark{x, 226 - level, x + barWidth - 1, 228 - level};
            FillRect(dc, &mark, peak);
        }
        SelectObject(dc, timeFont);
        // Stays in force for the list below, where the selected row's band must show through
        // behind its text.
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(0, 255, 0));
        // With centred alignment, 62 and 176 are the middles of the two times rather than their
        // left edges.
        SetTextAlign(dc, TA_CENTER | TA_TOP);
        TextOut(dc, 62, 10, "  1.23.4", 8);
        TextOut(dc, 176, 10, "-  2.34.5", 9);

        // The master slider: a channel and ticks.
        SelectObject(dc, shadow);
        MoveToEx(dc, 265, 10, nullptr);
        LineTo(dc, 265, 225);
        for (int t = 0; t <= 10; ++t) {
            MoveToEx(dc, 258, 12 + t * 21, nullptr);
            LineTo(dc, 262, 12 + t * 21);
        }

        // The titles list: white rows of text, a selected row.
        RECT list{280, 2, 520, 228};
        FillRect(dc, &list, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
        SelectObject(dc, listFont);
        // Undoes the centred alignment set for the times, which the device context would otherwise
        // keep.
        SetTextAlign(dc, TA_LEFT | TA_TOP);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const int top = 20 + static_cast<int>(i) * 16;
            const bool selected = i == 3;
            SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
            if (selected) {
                // The band has to be filled before the texts, or it would cover them.
                RECT band{280, top, 520, top + 16};
                FillRect(dc, &band, reinterpret_cast<HBRUSH>(COLOR_HIGHLIGHT + 1));
            }
            RECT title{282, top, 424, top + 16};
            DrawText(dc, rows[i].c_str(), -1, &title, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
            RECT tempo{424, top, 470, top + 16};
            DrawText(dc, "128.0", -1, &tempo, DT_SINGLELINE | DT_VCENTER | DT_RIGHT);
            RECT mix{470, top, 520, top + 16};
            DrawText(dc, "Mix", -1, &mix, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
        }

        // The column of icon buttons.
        for (int b = 0; b < 6; ++b) {
            RECT button{530, 10 + b * 30, 550, 30 + b * 30};
            FillRect(dc, &button, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
            FrameRect(dc, &button, reinterpret_cast<HBRUSH>(COLOR_BTNSHADOW + 1));
            // Two pixels in from the button's corner, which centres a 16-pixel icon in the
            // 20-pixel square.
            DrawIconImage(dc, 532, 12 + b * 30, icon, 0, 0, nullptr, DI_NORMAL);
        }
    }
};

// Built on first use and shared by the benchmarks and ScenePaint, so a change to its state in one
// is seen by the others.
Scene& TheScene() {
    static Scene scene;
    return scene;
}

void BM_ClearReference(benchmark::State& state) {
    Scene& scene = TheScene();
    std::uint32_t value = 0xFF000000u;
    for (auto _ : state) {
        // The value changes on each pass, and the two calls below make the compiler treat the
        // pixels as used, so the fills cannot be dropped.
        std::fill(scene.fb.pixels.begin(), scene.fb.pixels.end(), value++);
        benchmark::DoNotOptimize(scene.fb.pixels.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ClearReference);

void BM_FullRepaint(benchmark::State& state) {
    Scene& scene = TheScene();
    scene.Paint();  // glyphs are cached from the first paint on
    for (auto _ : state) {
        scene.Paint();
        benchmark::DoNotOptimize(scene.fb.pixels.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FullRepaint);

// The same scene painted by a main window of the window system, its display
// area and list drawn by two children, six icon buttons as children of their
// own: invalidating everything and updating erases, paints parents before
// children and presents the surface once.
LRESULT ScenePaint(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT paint{};
        HDC dc = BeginPaint(hwnd, &paint);
        Scene& scene = TheScene();
        HDC own = scene.dc;
        // Paint draws through scene.dc, so the window's context is lent to it for this one paint.
        // It must be put back, because the context ends with EndPaint and the scene is shared.
        scene.dc = dc;
        // Only the top-level window draws the scene. The button children just begin and end their
        // paint, which validates them.
        if (GetParent(hwnd) == nullptr) scene.Paint();
        scene.dc = own;
        EndPaint(hwnd, &paint);
        return 0;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

void BM_WindowRepaint(benchmark::State& state) {
    InstallWindowPainting();
    WNDCLASS top{0,
                 ScenePaint,
                 0,
                 0,
                 GetModuleHandle(nullptr),
                 nullptr,
                 nullptr,
                 reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1),
                 nullptr,
                 "BenchMain"};
    RegisterClass(&top);
    HWND main =
        CreateWindowEx(0, "BenchMain", "Pulsadeck", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, kWidth,
                       kHeight, nullptr, nullptr, GetModuleHandle(nullptr), nullptr);
    for (int b = 0; b < 6; ++b) {
        // Placed exactly where Paint draws its six buttons.
        CreateWindowEx(0, "BenchMain", "button", WS_CHILD | WS_VISIBLE, 530, 10 + b * 30, 20, 20,
                       main, nullptr, GetModuleHandle(nullptr), nullptr);
    }
    // Does the first paint before timing starts, so its one-time work stays out of the loop.
    UpdateWindow(main);
    for (auto _ : state) {
        // TRUE asks for the background to be erased too, which DefWindowProc does with the class
        // brush.
        InvalidateRect(main, nullptr, TRUE);
        UpdateWindow(main);
        benchmark::ClobberMemory();
    }
    DestroyWindow(main);
}
BENCHMARK(BM_WindowRepaint);

// Collects each benchmark's time per iteration so that the ratio can be printed.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> nanoseconds;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.iterations > 0) {
                // The multipliers are units per second, so 2 ms becomes 2 * 1e9 / 1e3 = 2e6 ns. A
                // later run of the same name replaces the earlier figure.
                nanoseconds[run.benchmark_name()] =
                    run.GetAdjustedRealTime() *
                    benchmark::GetTimeUnitMultiplier(benchmark::kNanosecond) /
                    benchmark::GetTimeUnitMultiplier(run.time_unit);
            }
        }
        // Passes the runs on, so the usual console table still appears.
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Looking up a benchmark that did not run, for instance one filtered out on the command line,
    // yields 0. The checks below then skip the line instead of dividing by zero.
    const double clear = reporter.nanoseconds["BM_ClearReference"];
    const double paint = reporter.nanoseconds["BM_FullRepaint"];
    if (clear > 0 && paint > 0) {
        std::printf(
            "full repaint %.3f ms (target under 2 ms), clearing the framebuffer %.3f ms, "
            "ratio %.1f\n",
            paint / 1e6, clear / 1e6, paint / clear);
    }
    const double window = reporter.nanoseconds["BM_WindowRepaint"];
    if (clear > 0 && window > 0) {
        std::printf("through the window system (erase, paint, present) %.3f ms, ratio %.1f\n",
                    window / 1e6, window / clear);
    }
    benchmark::Shutdown();
    return 0;
}
