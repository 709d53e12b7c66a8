// The player with a long list, on the headless display:
//  - 1,000 songs opened at once through the Open dialog, from the command to
//    the list painted with every row (the analysis switched off), against
//    opening each file's header and closing it with the song-file library
//    directly, in the same run (x_headers); and the heap each entry takes;
//  - the main window's repaint with 1,000 rows while a song plays: the whole
//    window, the titles list alone, and what the display timer repaints
//    every 40 ms (the display area and every deck's displays).
// Songs are short WAV files made once in a temporary folder; with
// PD_BENCH_SONGS naming a folder, its songs are taken instead (as many times
// over as 1,000 rows need), MP3s among them read for their header with plain
// libmpg123 in the reference.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <mpg123.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/AudioPlayer.h"
#include "engine/PartnerFileReader.h"
#include "mainwindow/MainWindow.h"
#include "platform/kernel/Kernel.h"
#include "platform/modules/Modules.h"
#include "platform/sound/WaveOut.h"
#include "platform/windows/FileDialogs.h"
#include "platform/windows/Windows.h"
#include "playlist/SongEntry.h"
#include "playlist/TitlesList.h"
#include "resources/Resources.h"
#include "shell/globals.h"
#include "shell/tempolink.h"
#include "support/AudioFixtures.h"
#include "support/HeadlessDriver.h"

using namespace platform;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kSongs = 1000;

bool IsMp3(const std::string& path) {
    return path.size() > 4 &&
           (path.substr(path.size() - 4) == ".mp3" || path.substr(path.size() - 4) == ".MP3");
}

// The songs of the folder PD_BENCH_SONGS names, repeated to 1,000; empty
// without it.
std::vector<std::string> GivenSongs() {
    const char* folder = std::getenv("PD_BENCH_SONGS");
    if (folder == nullptr || *folder == '\0') return {};
    std::vector<std::string> found;
    for (const auto& file : std::filesystem::directory_iterator(folder)) {
        const std::string path = file.path().string();
        const std::string ending = file.path().extension().string();
        if (ending == ".mp3" || ending == ".wav" || ending == ".ogg" || ending == ".flac") {
            found.push_back(path);
        }
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> songs;
    for (std::size_t song = 0; !found.empty() && song < kSongs; ++song) {
        songs.push_back(found[song % found.size()]);
    }
    return songs;
}

// The songs, made on first need: 1 s of 44100 Hz stereo each.
const std::vector<std::string>& Songs() {
    static const std::vector<std::string> songs = [] {
        std::vector<std::string> given = GivenSongs();
        if (!given.empty()) return given;
        const auto folder = std::filesystem::temp_directory_path() /
                            ("pd-bench-player-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        std::vector<std::string> paths;
        const fixtures::Pcm tone = fixtures::Tone(440.0, 1.0, 0.3);
        for (int song = 0; song < kSongs; ++song) {
            paths.push_back(
                fixtures::WriteWav((folder / ("Artist " + std::to_string(song % 37) + " - Song " +
                                              std::to_string(song) + ".wav"))
                                       .string(),
                                   tone));
        }
        return paths;
    }();
    return songs;
}

void RemoveSongs() {
    if (Songs().empty() || !GivenSongs().empty()) return;
    std::filesystem::remove_all(std::filesystem::path(Songs().front()).parent_path());
}

// Each file's header read and closed with the song-file library; the best
// of three rounds, the files in the page cache.
double HeaderSeconds() {
    double best = 0;
    for (int round = 0; round < 3; ++round) {
        const auto start = Clock::now();
        for (const std::string& path : Songs()) {
            if (IsMp3(path)) {
                mpg123_handle* handle = mpg123_new(nullptr, nullptr);
                long rate = 0;
                int channels = 0, encoding = 0;
                if (handle == nullptr || mpg123_open(handle, path.c_str()) != MPG123_OK ||
                    mpg123_getformat(handle, &rate, &channels, &encoding) != MPG123_OK) {
                    return -1;
                }
                benchmark::DoNotOptimize(mpg123_length(handle));
                mpg123_close(handle);
                mpg123_delete(handle);
                continue;
            }
            SF_INFO info{};
            SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
            if (file == nullptr) return -1;
            benchmark::DoNotOptimize(info.frames);
            sf_close(file);
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (round == 0 || seconds < best) best = seconds;
    }
    return best;
}

// A main window as start-up builds it, on the manual sound device, its
// analysis switched off.
struct Player {
    Player() {
        SelectWaveOutDevice(WaveOutDeviceKind::Manual);
        programInstance = GetModuleHandle(nullptr);
        programDirectory = std::filesystem::temp_directory_path().string();
        programName = "pd-bench-player";
        RegisterProgramResources(programInstance);
        window = &OpenMainWindow(SW_SHOW);
        driver.AnswerMessageBoxes([](const MessageBoxRequest&) { return IDOK; });
        driver.ChooseMenuCommand(window->hwnd, MainWindow::kCommandStopTempolinking);
        driver.RunUntilIdle();
    }
    ~Player() {
        ReleaseProgramResources();
        SelectWaveOutDevice(WaveOutDeviceKind::Sdl);
    }
    // Opens the songs through the Open dialog and paints the list.
    void Open() {
        const std::vector<std::string>& songs = Songs();
        driver.Backend().SetFileChooser(
            [&songs](const FileDialogRequest&) -> std::optional<std::vector<std::string>> {
                return songs;
            });
        driver.ChooseMenuCommand(window->hwnd, MainWindow::kCommandOpen);
        driver.RunUntilIdle();
    }

    testing_support::HeadlessDriver driver;
    MainWindow* window = nullptr;
};

void BM_OpenThousandSongs(benchmark::State& state) {
    const double headers = HeaderSeconds();
    if (headers <= 0) {
        state.SkipWithError("the songs could not be read");
        return;
    }
    double seconds = 0;
    double bytesPerEntry = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto player = std::make_unique<Player>();
        const std::size_t heapBefore = mallinfo2().uordblks;
        state.ResumeTiming();
        const auto start = Clock::now();
        player->Open();
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        state.PauseTiming();
        if (player->window->titlesList->GetElementCount() != kSongs) {
            state.SkipWithError("not every song got its row");
            return;
        }
        bytesPerEntry += static_cast<double>(mallinfo2().uordblks - heapBefore) / kSongs;
        player.reset();
        state.ResumeTiming();
    }
    const double each = seconds / static_cast<double>(state.iterations());
    state.counters["ms"] = each * 1e3;
    state.counters["headers_ms"] = headers * 1e3;
    state.counters["x_headers"] = each / headers;
    state.counters["bytes_per_entry"] = bytesPerEntry / static_cast<double>(state.iterations());
}

// With the 1,000 rows shown and the first song playing: the device has
// played a few buffers, so that the displays have a signal to draw.
struct Playing : Player {
    Playing() {
        Open();
        window->titlesList->SetSelectedPos(0);
        window->titlesList->PreloadOrPlay(true);
        driver.RunUntilIdle();
        AudioPlayer& player = *window->audioPlayer;
        for (int buffer = 1; buffer <= 8 && player.Device() != nullptr; ++buffer) {
            UINT completed = 0;
            CompleteWaveOutBuffers(player.Device(), 1, nullptr, &completed);
            for (int waited = 0; waited < 2000 && player.RenderedCount() < buffer; ++waited) {
                Sleep(1);
            }
            driver.RunUntilIdle();
        }
    }
    bool Plays() {
        SongEntry* first = window->titlesList->EntryAt(0);
        return first != nullptr && first->deck != nullptr && !first->deck->IsWaiting();
    }
};

void BM_RepaintTheWindowWhilePlaying(benchmark::State& state) {
    Playing playing;
    if (!playing.Plays()) {
        state.SkipWithError("the first song does not play");
        return;
    }
    const HWND hwnd = playing.window->hwnd;
    for (auto _ : state) {
        InvalidateRect(hwnd, nullptr, TRUE);
        UpdateWindow(hwnd);
    }
}

void BM_RepaintTheListWhilePlaying(benchmark::State& state) {
    Playing playing;
    if (!playing.Plays()) {
        state.SkipWithError("the first song does not play");
        return;
    }
    const HWND list = playing.window->titlesList->hwnd;
    for (auto _ : state) {
        InvalidateRect(list, nullptr, TRUE);
        UpdateWindow(list);
    }
}

void BM_DisplayTimerRepaintWhilePlaying(benchmark::State& state) {
    Playing playing;
    if (!playing.Plays()) {
        state.SkipWithError("the first song does not play");
        return;
    }
    for (auto _ : state) playing.window->RefreshDrawingAreas();
}

BENCHMARK(BM_OpenThousandSongs)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RepaintTheWindowWhilePlaying)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RepaintTheListWhilePlaying)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DisplayTimerRepaintWhilePlaying)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    RemoveSongs();
    return 0;
}
