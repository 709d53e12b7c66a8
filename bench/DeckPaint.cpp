// The live displays' painting as it runs during playback: the display timer's
// paint of the main window (the mix's signal and analyzer, then every deck's
// displays) with two decks playing, and one deck window's paint alone, each
// at the timer's 25 paints a second, over the headless display with the songs
// playing through the manual sound device. Figures: the CPU time those paints
// take per second of playback, as a share of one core, and the time of one
// deck window's paint against a plain fill of the window's area measured in
// the same run.

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/AudioPlayer.h"
#include "engine/PartnerFileReader.h"
#include "mainwindow/MainWindow.h"
#include "platform/graphics/Graphics.h"
#include "platform/kernel/Kernel.h"
#include "platform/modules/Modules.h"
#include "platform/sound/WaveOut.h"
#include "platform/windows/Windows.h"
#include "playlist/SongEntry.h"
#include "playlist/TitlesList.h"
#include "shell/globals.h"
#include "shell/tempolink.h"
#include "support/AudioFixtures.h"
#include "support/HeadlessDriver.h"
#include "support/ProgramStart.h"
#include "support/TempDir.h"

using namespace platform;

namespace {

constexpr int kPaintsPerSecond = 25;
constexpr int kSeconds = 20;

double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec * 1e-9;
}

double FillSeconds(int width, int height) {
    Framebuffer fb(width, height);
    HDC dc = CreateFramebufferDC(&fb, 0, 0, nullptr);
    HBRUSH brush = CreateSolidBrush(RGB(0, 0, 0));
    RECT rect{0, 0, width, height};
    constexpr int kRounds = 2000;
    const double start = ThreadSeconds();
    for (int i = 0; i < kRounds; ++i) {
        FillRect(dc, &rect, brush);
        // Keep the fills from being folded into one.
        const volatile std::uint32_t first = fb.pixels[0];
        (void)first;
    }
    const double elapsed = ThreadSeconds() - start;
    DeleteObject(brush);
    DeleteDC(dc);
    return elapsed / kRounds;
}

struct Playback {
    testing_support::HeadlessDriver driver;
    TempDir folder;
    MainWindow* window = nullptr;
    std::vector<PartnerFileReader*> decks;
    std::int64_t played = 0;  // frames the device has played

    Playback() {
        testing_support::StartProgramIn(folder, {.manualSound = true, .resources = false});
        window = &OpenMainWindow(SW_SHOW);
        window->titlesList->HoldWorker(true);
        // Two songs that sound all the time: a chord of tones and a click track.
        fixtures::Pcm chord = fixtures::Tone(220, 60.0, 0.3);
        fixtures::MixInto(chord, fixtures::Tone(1320, 60.0, 0.2));
        fixtures::MixInto(chord, fixtures::WhiteNoise(60.0, 0.05, 7));
        const std::string a = fixtures::WriteWav(folder.File("chord.wav"), chord);
        const std::string b =
            fixtures::WriteWav(folder.File("clicks.wav"), fixtures::ClickTrack(128, 60.0));
        TitlesList& list = *window->titlesList;
        list.AddFile(a);
        list.AddFile(b);
        std::vector<SongEntry*> rows{list.EntryAt(0), list.EntryAt(1)};
        decks.push_back(window->PreloadOrPlay(rows[0], true, rows));
        decks.push_back(window->PreloadOrPlay(rows[1], false, rows));
        decks[1]->Play();
        driver.RunUntilIdle();
    }
    ~Playback() { testing_support::EndProgram(); }

    // Plays one display period on the device and waits until the render has
    // refilled every buffer the device finished.
    bool PlayPeriod() {
        AudioPlayer& player = *window->audioPlayer;
        DWORD got = 0;
        if (PlayWaveOutFrames(player.Device(), player.SampleRate() / kPaintsPerSecond, nullptr,
                              &got) != MMSYSERR_NOERROR) {
            return false;
        }
        played += got;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            player.Lock("DeckPaint", __LINE__);
            const bool caughtUp = player.RenderedCount() >= played / player.FramesPerBuffer();
            player.Unlock();
            if (caughtUp) break;
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        // The render's notices, not the paints.
        driver.RunUntilIdle();
        return true;
    }

    // CPU seconds of the paints over kSeconds of playback, per second.
    template <class PaintOnce>
    double CpuPerSecond(PaintOnce paint) {
        double spent = 0;
        for (int period = 0; period < kSeconds * kPaintsPerSecond; ++period) {
            if (!PlayPeriod()) return -1;
            const double start = ThreadSeconds();
            paint();
            spent += ThreadSeconds() - start;
        }
        return spent / kSeconds;
    }
};

}  // namespace

int main() {
    mainThreadId = GetCurrentThreadId();
    Playback playback;
    if (playback.decks.size() != 2 || playback.decks[0] == nullptr ||
        playback.decks[1] == nullptr) {
        std::fprintf(stderr, "bench_DeckPaint: the two decks could not be made\n");
        return 1;
    }
    PartnerFileReader& deck = *playback.decks[0];
    MainWindow& window = *playback.window;

    // The display timer's paint: the main window, which repaints both decks.
    const double mainShare = playback.CpuPerSecond([&] { window.RefreshDrawingAreas(); });
    // One deck window alone.
    const double deckShare = playback.CpuPerSecond([&] { deck.RefreshDrawingAreas(); });
    if (mainShare < 0 || deckShare < 0) {
        std::fprintf(stderr, "bench_DeckPaint: the device stopped playing\n");
        return 1;
    }
    const double deckPaint = deckShare / kPaintsPerSecond;
    const double fill =
        FillSeconds(PartnerFileReader::kWindowWidth, PartnerFileReader::kWindowHeight);
    std::printf(
        "main window with two decks at %d paints/s: %.2f %% of one core (target under 2 %%)\n",
        kPaintsPerSecond, mainShare * 100);
    std::printf("one deck window at %d paints/s: %.2f %% of one core\n", kPaintsPerSecond,
                deckShare * 100);
    std::printf("one deck paint %.1f us, a plain fill of its %d x %d window %.1f us: ratio %.1f\n",
                deckPaint * 1e6, PartnerFileReader::kWindowWidth, PartnerFileReader::kWindowHeight,
                fill * 1e6, deckPaint / fill);
    return 0;
}
