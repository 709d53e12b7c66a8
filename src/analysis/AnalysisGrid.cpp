/*
 * Sizes the analysis windows from the source's frame rate, fills spectra from the source and paces
 * the passes. The stop flag comes with each grid, while the throttle switch is one for the whole
 * process.
 */
#include "analysis/AnalysisGrid.h"

#include "platform/kernel/Kernel.h"
#include "sources/SmartCachingFile.h"

// Declaration order matters: rate is set before the sizes derived from it, and windowSize before
// the Fft.
AnalysisGrid::AnalysisGrid(SmartCachingFile* source, const std::atomic<int>* keepRunning)
    : source(source),
      keepRunning(keepRunning),
      rate(source->Rate()),
      windowSize(NextPowerOfTwo(rate * kWindowMs / 1000)),
      stepFrames(rate * kStepMs / 1000),
      fft(static_cast<std::uint32_t>(windowSize)) {}

int AnalysisGrid::ReadWindow(Spectrum& spectrum) {
    int count = windowSize;
    const int result = source->GetData(spectrum.windowPosition, spectrum.RealIn, &count);
    if (result < 0) return result;
    return count < windowSize ? -1 : 0;
}

bool AnalysisGrid::ShouldStop() const {
    return keepRunning != nullptr && keepRunning->load() == 0;
}

namespace {
std::atomic<bool> throttled{true};
}  // namespace

void AnalysisGrid::SetThrottled(bool on) {
    throttled.store(on, std::memory_order_relaxed);
}

bool AnalysisGrid::Throttled() {
    return throttled.load(std::memory_order_relaxed);
}

void AnalysisGrid::Throttle() {
    if (!Throttled()) return;
    platform::SYSTEMTIME now;
    platform::GetSystemTime(&now);
    // At 30 ms into the second this sleeps 70 ms; from 100 ms on, not at all.
    if (now.wMilliseconds < kThrottleMs) {
        platform::Sleep(static_cast<platform::DWORD>(kThrottleMs - now.wMilliseconds));
    }
}
