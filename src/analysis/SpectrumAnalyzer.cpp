/*
 * Turns a block of samples into 32 bar heights with falling peak marks and paints them. Draw
 * clears the rectangle and calls Analyze, which fills the window and transforms it, or zeroes the
 * magnitudes for silence; UpdateLevels then folds the bins into bands on a logarithmic scale.
 * peakLevel carries over from one paint to the next, so the marks fall with the number of calls
 * and not with time.
 */
#include "analysis/SpectrumAnalyzer.h"

#include <algorithm>
#include <cmath>

#include "analysis/SignalTrace.h"

using namespace platform;

// The sum grows with e, so each turn steps toward the root and halves the step: at e = 2 the sum
// is 2^32 - 1, far above 255, and e becomes 1.5. The tolerance is finer than doubles near 255 can
// resolve, so without an exact hit the loop ends when step underflows to 0.
double SpectrumAnalyzer::BandGrowth() {
    double e = 2.0;
    double step = 0.5;
    for (;;) {
        const double sum = (std::pow(e, kBands) - 1) / (e - 1);
        if (std::fabs(sum - kLastBin) <= 1e-20) break;
        e = sum > kLastBin ? e - step : e + step;
        step /= 2;
        if (step == 0) break;
    }
    return e;
}

SpectrumAnalyzer::SpectrumAnalyzer(const Fft* fft) : Spectrum(kSize, kBins, fft) {
    const double e = BandGrowth();
    for (int i = 0; i <= kBands; ++i) {
        // Truncation gives edges 0 and 1 for i = 0 and 1, so band 0 is bin 1 alone and DC is left
        // out.
        bandEdges[i] = static_cast<std::int32_t>((std::pow(e, i) - 1) / (e - 1));
    }
}

SpectrumAnalyzer::~SpectrumAnalyzer() = default;

void SpectrumAnalyzer::Analyze(int count, const std::int16_t* samples, int height) {
    const int used = std::clamp(count, 0, kSize);
    // Silence (nothing loaded, a pause) transforms to all zeros: the bars fall
    // as they would, with no transform, so the first paint waits for no
    // transform library and a paused display costs nothing.
    if (std::all_of(samples, samples + used, [](std::int16_t s) { return s == 0; })) {
        std::fill(magnitudes, magnitudes + kBins, 0.0);
    } else {
        for (int i = 0; i < kSize; ++i) RealIn[i] = i < used ? samples[i] : 0.0;
        Compute();
    }
    UpdateLevels(magnitudes, height);
}

void SpectrumAnalyzer::UpdateLevels(double* magnitudes, int height) {
    // This division and the integer one below together scale by 65536. A raw magnitude of 131072
    // becomes m = 2, which at height 68 gives 64 × ln 2 / ln 64 = 10.67, so level 10.
    for (int bin = 0; bin <= kLastBin + 1; ++bin) magnitudes[bin] /= 256;
    const double scale = (height - kHeadroom) / std::log(64.0);
    for (int k = 0; k < kBands; ++k) {
        int m = 0;
        for (int j = bandEdges[k] + 1; j <= bandEdges[k + 1]; ++j) {
            if (m < magnitudes[j]) m = static_cast<int>(magnitudes[j]);
        }
        m /= 256;
        const int level =
            m == 0 ? 0 : std::min(static_cast<int>(std::log(m) * scale), height - kHeadroom);
        // With the mark at 20, a bar of 16 pulls it straight to 16, while a bar of 10 lets it fall
        // to 16 by itself.
        if (level + kPeakFall >= peakLevel[k]) {
            peakLevel[k] = static_cast<std::int16_t>(level);
        } else if (peakLevel[k] > kPeakFall) {
            peakLevel[k] = static_cast<std::int16_t>(peakLevel[k] - kPeakFall);
        } else {
            peakLevel[k] = 0;
        }
        barLevel[k] = static_cast<std::int16_t>(level);
    }
}

void SpectrumAnalyzer::Draw(HDC dc, const RECT& area, int count, const std::int16_t* samples) {
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    if (width <= 0 || height <= 0) return;
    FillRect(dc, &area, display_colours::Brush(display_colours::kBackground));
    Analyze(count, samples, height);

    const int barWidth = width / kBands;
    const int offset = (width - kBands * barWidth) / 2;
    const int baseline = area.bottom - 2;
    const int zone = height / 6;
    // Each zone is filled upward from its own floor; a bar that passes it gets
    // one pixel more, which the zone above paints over.
    for (int z = 0; z < 6; ++z) {
        HBRUSH brush = display_colours::Brush(display_colours::kZones[z]);
        const int floor = baseline - z * zone;
        for (int k = 0; k < kBands; ++k) {
            if (barLevel[k] <= z * zone) continue;
            // At height 120 a zone is 20 pixels, so a bar of 50 gets 21 pixels in each of the
            // first two zones and 10 in the third.
            const int pixels = barLevel[k] > (z + 1) * zone ? zone + 1 : barLevel[k] - z * zone;
            const int left = area.left + offset + k * barWidth;
            const RECT fill{left, std::max(area.top, floor - pixels), left + barWidth - 1, floor};
            FillRect(dc, &fill, brush);
        }
    }
    HBRUSH peak = display_colours::Brush(display_colours::kPeak);
    for (int k = 0; k < kBands; ++k) {
        const int left = area.left + offset + k * barWidth;
        const int top = baseline - peakLevel[k];
        const RECT mark{left, std::max(area.top, top - 2), left + barWidth - 1, top};
        FillRect(dc, &mark, peak);
    }
}
