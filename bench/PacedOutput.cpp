// Late buffers of the real-time output: two decks, one of them pitched, mixed
// into the paced file device (which plays like a sound card, by the clock) for
// 60 seconds while two CPU-bound processes run beside it. A buffer is late when
// the device had to play silence for want of it. The reference is the same
// output for 20 seconds without the extra processes, measured in the same run.
// The target under load: no late buffer at all.

#include <benchmark/benchmark.h>

#include <csignal>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "engine/AudioPlayer.h"
#include "engine/PartnerFileReader.h"
#include "platform/sound/WaveOut.h"
#include "support/AudioFixtures.h"
#include "support/FakePlayerHost.h"
#include "support/TempDir.h"

using namespace platform;

namespace {

// A process that only burns CPU until it is killed.
pid_t StartSpinner() {
    const pid_t pid = fork();
    if (pid == 0) {
        volatile unsigned long spin = 0;
        for (;;) spin = spin + 1;
    }
    return pid;
}

void StopSpinner(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

void PacedOutput(benchmark::State& state, int seconds, int spinners) {
    TempDir folder;
    const std::string songA = fixtures::WriteWav(
        folder.File("a.wav"), fixtures::ClickTrack(120, seconds + 10, fixtures::ClickSound{500}));
    const std::string songB = fixtures::WriteWav(
        folder.File("b.wav"), fixtures::ClickTrack(125, seconds + 10, fixtures::ClickSound{2000}));
    for (auto _ : state) {
        std::vector<pid_t> load;
        for (int i = 0; i < spinners; ++i) load.push_back(StartSpinner());

        SetWaveOutFileDevice(folder.File("out.wav").c_str(), true, nullptr, nullptr);
        SelectWaveOutDevice(WaveOutDeviceKind::File);
        FakePlayerHost host;
        host.showsDisplay = true;
        AudioPlayer player(&host, 44100, 2, 2);
        PartnerFileReader* a = player.AddDeck(nullptr, songA);
        PartnerFileReader* b = player.AddDeck(nullptr, songB);
        b->SetPitch(960);
        b->SetVolume(60);
        a->Play();
        b->Play();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        WaveOutStatistics statistics{};
        GetWaveOutStatistics(player.Device(), &statistics);
        const int framesPerBuffer = player.FramesPerBuffer();
        player.StopAudio();
        for (pid_t pid : load) StopSpinner(pid);
        SelectWaveOutDevice(WaveOutDeviceKind::Sdl);

        state.counters["buffers"] = statistics.buffersDone;
        state.counters["late_stretches"] = statistics.underruns;
        // Silence played for want of buffers, in buffers (rounded up).
        state.counters["late_buffers"] = static_cast<double>(
            (statistics.underrunFrames + framesPerBuffer - 1) / framesPerBuffer);
        state.counters["late_ms"] = statistics.underrunFrames * 1000.0 / 44100;
        state.counters["late_per_1000_buffers"] =
            statistics.buffersDone > 0 ? 1000.0 * statistics.underruns / statistics.buffersDone : 0;
        state.counters["callback_mean_ms"] = statistics.meanCallbackDelayMs;
        state.counters["callback_max_ms"] = statistics.maxCallbackDelayMs;
    }
}

void NoExtraLoad20s(benchmark::State& state) {
    PacedOutput(state, 20, 0);
}
void TwoSpinners60s(benchmark::State& state) {
    PacedOutput(state, 60, 2);
}

}  // namespace

BENCHMARK(NoExtraLoad20s)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(TwoSpinners60s)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

BENCHMARK_MAIN();
