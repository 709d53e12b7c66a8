// Delay from a device finishing a buffer to the call of the program's callback,
// for each wave-out device, against the reference of a bare hand-over between
// two threads (a condition variable) measured in the same run.

#include "platform/sound/WaveOut.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace platform;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kHandOvers = 200;

struct HopResult {
    double meanMs = 0;
    double maxMs = 0;
};

// One thread stamps and wakes another, which measures how long it took: the
// least any hand-over to a sleeping thread costs.
HopResult MeasureBareHop() {
    std::mutex guard;
    std::condition_variable wake;
    Clock::time_point stamped;
    int sent = 0;
    int seen = 0;
    double total = 0;
    double worst = 0;
    std::thread receiver([&] {
        std::unique_lock lock(guard);
        while (seen < kHandOvers) {
            wake.wait(lock, [&] { return sent > seen; });
            const double ms =
                std::chrono::duration<double, std::milli>(Clock::now() - stamped).count();
            total += ms;
            worst = std::max(worst, ms);
            ++seen;
        }
    });
    for (int i = 0; i < kHandOvers; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::lock_guard lock(guard);
        stamped = Clock::now();
        ++sent;
        wake.notify_one();
    }
    receiver.join();
    return {total / kHandOvers, worst};
}

const HopResult& Reference() {
    static const HopResult reference = MeasureBareHop();
    return reference;
}

struct Buffers {
    Buffers(int count, DWORD frames) : data(count, std::vector<std::int16_t>(frames * 2)) {
        headers.resize(count);
        for (int i = 0; i < count; ++i) {
            headers[i].lpData = reinterpret_cast<char*>(data[i].data());
            headers[i].dwBufferLength = frames * 4;
        }
    }
    std::vector<std::vector<std::int16_t>> data;
    std::vector<WAVEHDR> headers;
};

struct DoneCounter {
    static void Callback(HWAVEOUT, UINT message, DWORD_PTR instance, DWORD_PTR, DWORD_PTR) {
        auto* self = reinterpret_cast<DoneCounter*>(instance);
        if (message == WOM_DONE) {
            std::lock_guard lock(self->guard);
            ++self->done;
            self->changed.notify_all();
        }
    }
    void WaitFor(int count) {
        std::unique_lock lock(guard);
        changed.wait_for(lock, std::chrono::seconds(30), [&] { return done >= count; });
    }
    std::mutex guard;
    std::condition_variable changed;
    int done = 0;
};

// Opens the selected device, plays the buffers (driving the manual device with
// a pause between buffers), and reports the layer's measured delays.
void Play(benchmark::State& state, int count, DWORD frames, bool manual) {
    for (auto _ : state) {
        DoneCounter counter;
        Buffers buffers(count, frames);
        const WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 44100, 44100 * 4, 4, 16, 0};
        HWAVEOUT device = nullptr;
        if (waveOutOpen(&device, WAVE_MAPPER, &format,
                        reinterpret_cast<DWORD_PTR>(&DoneCounter::Callback),
                        reinterpret_cast<DWORD_PTR>(&counter), CALLBACK_FUNCTION) != 0) {
            state.SkipWithError("waveOutOpen failed");
            return;
        }
        for (auto& header : buffers.headers) {
            waveOutPrepareHeader(device, &header, sizeof header);
            waveOutWrite(device, &header, sizeof header);
        }
        if (manual) {
            for (int i = 0; i < count; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                CompleteWaveOutBuffers(device, 1, nullptr, nullptr);
            }
        }
        counter.WaitFor(count);
        WaveOutStatistics statistics{};
        GetWaveOutStatistics(device, &statistics);
        waveOutReset(device);
        for (auto& header : buffers.headers) {
            waveOutUnprepareHeader(device, &header, sizeof header);
        }
        waveOutClose(device);
        state.counters["mean_ms"] = statistics.meanCallbackDelayMs;
        state.counters["max_ms"] = statistics.maxCallbackDelayMs;
        state.counters["mean_vs_hop"] = statistics.meanCallbackDelayMs / Reference().meanMs;
        state.counters["underruns"] = statistics.underruns;
    }
}

void BM_BareThreadHop(benchmark::State& state) {
    for (auto _ : state) {
        const HopResult& hop = Reference();
        state.counters["mean_ms"] = hop.meanMs;
        state.counters["max_ms"] = hop.maxMs;
        state.counters["mean_vs_hop"] = 1.0;
    }
}

void BM_ManualDevice(benchmark::State& state) {
    SelectWaveOutDevice(WaveOutDeviceKind::Manual);
    Play(state, kHandOvers, 441, true);
}

// SDL's dummy driver plays in real time without hardware: 2 s in 100 ms buffers.
void BM_SdlDummyDevice(benchmark::State& state) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    SelectWaveOutDevice(WaveOutDeviceKind::Sdl);
    Play(state, 20, 4410, false);
}

const std::string kWavPath =
    (std::filesystem::temp_directory_path() / "pulsadeck-bench-waveout.wav").string();

void BM_PacedFileDevice(benchmark::State& state) {
    SetWaveOutFileDevice(kWavPath.c_str(), true, nullptr, nullptr);
    Play(state, 20, 4410, false);
}

// With an idle hook, as the program sets one, each hand-over waits for the
// callback before; without one the device races ahead and the delay is the
// callback thread's backlog.
void BM_OfflineFileDeviceWithHook(benchmark::State& state) {
    SetWaveOutFileDevice(
        kWavPath.c_str(), false, [](void*) {}, nullptr);
    Play(state, kHandOvers, 4410, false);
}

void BM_OfflineFileDeviceNoHook(benchmark::State& state) {
    SetWaveOutFileDevice(kWavPath.c_str(), false, nullptr, nullptr);
    Play(state, kHandOvers, 4410, false);
    std::filesystem::remove(kWavPath);
}

}  // namespace

BENCHMARK(BM_BareThreadHop)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManualDevice)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SdlDummyDevice)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PacedFileDevice)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OfflineFileDeviceWithHook)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OfflineFileDeviceNoHook)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
