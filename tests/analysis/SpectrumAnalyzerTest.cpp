#include "analysis/SpectrumAnalyzer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "analysis/fftmisc.h"

TEST(SpectrumAnalyzer, BandEdgesWidenGeometricallyOverBinsOneTo255) {
    Fft fft(512);
    SpectrumAnalyzer analyzer(&fft);
    const std::array<std::int32_t, 33> expected = {
        0,  1,  2,  3,  4,  6,  7,  9,   11,  14,  16,  19,  22,  26,  30,  34, 39,
        45, 51, 57, 65, 73, 82, 93, 104, 117, 131, 146, 163, 183, 204, 228, 255};
    EXPECT_EQ(analyzer.bandEdges, expected);
    EXPECT_NEAR(SpectrumAnalyzer::BandGrowth(), 1.111468445840115, 1e-12);
}

TEST(SpectrumAnalyzer, LevelsAndFallingPeaks) {
    Fft fft(512);
    SpectrumAnalyzer analyzer(&fft);
    const int height = 100;
    std::vector<double> magnitudes(257, 0.0);
    // A full-scale tone on bin 100 (band 23: bins 94..104): magnitude
    // 32767 × 512 / 2 gives m = 127 after both scalings, a full bar.
    magnitudes[100] = 32767.0 * 256;
    // Band 3 (bin 4) just under the threshold: 255 × 256 scales to m = 0.
    magnitudes[4] = 255.0 * 256;
    analyzer.UpdateLevels(magnitudes.data(), height);
    EXPECT_EQ(magnitudes[100], 32767.0);  // divided in place
    EXPECT_EQ(analyzer.barLevel[23], height - 4);
    EXPECT_EQ(analyzer.peakLevel[23], height - 4);
    EXPECT_EQ(analyzer.barLevel[3], 0);
    EXPECT_EQ(analyzer.barLevel[22], 0);

    // m = 8 is half of the 36 dB range.
    std::fill(magnitudes.begin(), magnitudes.end(), 0.0);
    magnitudes[50] = 8.0 * 256 * 256;
    analyzer.UpdateLevels(magnitudes.data(), height);
    EXPECT_EQ(analyzer.barLevel[17], 48);

    // After the tone stops the peak falls by 4 pixels per paint down to 0.
    EXPECT_EQ(analyzer.barLevel[23], 0);
    EXPECT_EQ(analyzer.peakLevel[23], height - 8);
    for (int paint = 0; paint < 30; ++paint) {
        std::fill(magnitudes.begin(), magnitudes.end(), 0.0);
        analyzer.UpdateLevels(magnitudes.data(), height);
    }
    EXPECT_EQ(analyzer.peakLevel[23], 0);
}

TEST(SpectrumAnalyzer, AFullScaleSineOnBin100FillsItsBand) {
    Fft fft(512);
    SpectrumAnalyzer analyzer(&fft);
    std::vector<std::int16_t> sine(512);
    for (int i = 0; i < 512; ++i) {
        sine[i] = static_cast<std::int16_t>(
            std::lround(32767 * std::sin(2 * std::numbers::pi * 100 * i / 512)));
    }
    analyzer.Analyze(512, sine.data(), 60);
    EXPECT_NEAR(analyzer.magnitudes[100], 32767.0, 1.0);  // scaled by 256 in place
    EXPECT_EQ(analyzer.barLevel[23], 56);
    for (int band = 0; band < 32; ++band) {
        if (band != 23) {
            EXPECT_EQ(analyzer.barLevel[band], 0) << band;
        }
    }
    // Fewer samples than the window: the rest is silence, not old samples.
    analyzer.Analyze(0, sine.data(), 60);
    EXPECT_EQ(analyzer.barLevel[23], 0);
    EXPECT_EQ(analyzer.peakLevel[23], 52);
}

// Silence is drawn without a transform, the same as the transform of silence:
// bars at nothing and peaks falling paint by paint. The analyzer under test
// has no Fft at all, so a transform would crash it.
TEST(SpectrumAnalyzer, SilenceFallsAsItsTransformWouldWithoutOne) {
    Fft fft(512);
    SpectrumAnalyzer transformed(&fft);
    SpectrumAnalyzer untransformed(nullptr);
    std::vector<std::int16_t> sine(512);
    for (int i = 0; i < 512; ++i) {
        sine[i] = static_cast<std::int16_t>(
            std::lround(32767 * std::sin(2 * std::numbers::pi * 100 * i / 512)));
    }
    // Lift the peaks of both alike, then let them fall.
    transformed.Analyze(512, sine.data(), 60);
    untransformed.peakLevel = transformed.peakLevel;
    const std::vector<std::int16_t> zeros(512, 0);
    const struct {
        int count;
        const std::int16_t* samples;
    } silences[] = {{0, nullptr}, {512, zeros.data()}, {100, zeros.data()}, {-3, nullptr}};
    for (const auto& silence : silences) {
        // The reference transforms its window of zeros.
        std::fill(transformed.RealIn, transformed.RealIn + SpectrumAnalyzer::kSize, 0.0);
        transformed.Compute();
        transformed.UpdateLevels(transformed.magnitudes, 60);
        untransformed.Analyze(silence.count, silence.samples, 60);
        EXPECT_EQ(untransformed.barLevel, transformed.barLevel) << silence.count;
        EXPECT_EQ(untransformed.peakLevel, transformed.peakLevel) << silence.count;
    }
    EXPECT_EQ(untransformed.peakLevel[23],
              56 - static_cast<int>(std::size(silences)) * SpectrumAnalyzer::kPeakFall);
}
