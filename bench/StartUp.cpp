// The program's start to its first painted main window, through the headless
// display: from the start-up call (resources, song-file service, decoder
// library, options, the main window) to the first present of the main window's
// surface. The reference, measured in the same run, creates and paints one
// bare window of the same size.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "mainwindow/MainWindow.h"
#include "platform/display/HeadlessBackend.h"
#include "platform/graphics/WindowPainting.h"
#include "platform/kernel/Kernel.h"
#include "platform/modules/CommandLine.h"
#include "platform/modules/Modules.h"
#include "platform/windows/Windows.h"
#include "shell/globals.h"
#include "shell/tempolink.h"

using namespace platform;

namespace {

int Presents(HWND hwnd) {
    const auto* native = display::CurrentHeadlessBackend()->Find(hwnd);
    return native ? native->presents : 0;
}

// Dispatches messages until the window's surface has been shown once.
void RunUntilPresented(HWND hwnd) {
    MSG msg;
    while (Presents(hwnd) == 0 && PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
}

void BM_BareWindowReference(benchmark::State& state) {
    display::SelectBackend("headless");
    InstallWindowPainting();
    WNDCLASS description{0,
                         DefWindowProc,
                         0,
                         0,
                         GetModuleHandle(nullptr),
                         nullptr,
                         nullptr,
                         reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1),
                         nullptr,
                         "BareWindow"};
    RegisterClass(&description);
    for (auto _ : state) {
        HWND hwnd =
            CreateWindowEx(0, "BareWindow", "bare", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CW_USEDEFAULT,
                           0, MainWindow::kInitialWidth, MainWindow::kInitialHeight, nullptr,
                           nullptr, GetModuleHandle(nullptr), nullptr);
        RunUntilPresented(hwnd);
        if (Presents(hwnd) == 0) state.SkipWithError("the bare window was never shown");
        state.PauseTiming();
        ResetThreadWindowState();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BareWindowReference)->Unit(benchmark::kMicrosecond);

void BM_StartUpToFirstPaint(benchmark::State& state) {
    display::SelectBackend("headless");
    for (auto _ : state) {
        StartUp(GetModuleHandle(nullptr), SW_SHOWDEFAULT);
        HWND hwnd = theMainWindow ? theMainWindow->hwnd : nullptr;
        if (!hwnd) {
            state.SkipWithError("no main window");
            break;
        }
        RunUntilPresented(hwnd);
        if (Presents(hwnd) == 0) state.SkipWithError("the main window was never shown");
        state.PauseTiming();
        ReleaseProgramResources();
        ResetThreadWindowState();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartUpToFirstPaint)->Unit(benchmark::kMicrosecond);

// The first start of the process, fonts and libraries cold, as a user sees it.
double ColdStartUpMilliseconds() {
    display::SelectBackend("headless");
    const auto start = std::chrono::steady_clock::now();
    StartUp(GetModuleHandle(nullptr), SW_SHOWDEFAULT);
    if (theMainWindow) RunUntilPresented(theMainWindow->hwnd);
    const auto end = std::chrono::steady_clock::now();
    const bool shown = theMainWindow && Presents(theMainWindow->hwnd) > 0;
    ReleaseProgramResources();
    ResetThreadWindowState();
    return shown ? std::chrono::duration<double, std::milli>(end - start).count() : -1;
}

}  // namespace

int main(int argc, char** argv) {
    platform::SetCommandLine(argc, argv);
    mainThreadId = platform::GetCurrentThreadId();
    const double cold = ColdStartUpMilliseconds();
    std::printf("cold start-up to the first painted main window: %.1f ms (target below 300 ms)\n",
                cold);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
