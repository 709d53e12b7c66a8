// The drawing of the signal and analyzer displays, read back from the pixels.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "analysis/SignalTrace.h"
#include "analysis/SpectrumAnalyzer.h"
#include "analysis/fftmisc.h"
#include "platform/graphics/Framebuffer.h"
#include "platform/graphics/Graphics.h"

using namespace platform;

namespace {

constexpr COLORREF kPaper = RGB(1, 2, 3);

struct Canvas {
    Framebuffer fb;
    HDC dc;
    Canvas(int width, int height)
        : fb(width, height, PixelFromColor(kPaper)), dc(CreateFramebufferDC(&fb, 0, 0, nullptr)) {}
    ~Canvas() { DeleteDC(dc); }
    COLORREF At(int x, int y) const { return ColorFromPixel(fb.At(x, y)); }
    // The rows of column x in that colour, top to bottom.
    std::vector<int> RowsOf(int x, COLORREF colour) const {
        std::vector<int> rows;
        for (int y = 0; y < fb.height; ++y) {
            if (At(x, y) == colour) rows.push_back(y);
        }
        return rows;
    }
};

std::vector<std::int16_t> Sine(double bin, double amplitude, int count = 512) {
    std::vector<std::int16_t> samples(count);
    for (int i = 0; i < count; ++i) {
        samples[i] = static_cast<std::int16_t>(
            std::lround(amplitude * std::sin(2 * std::numbers::pi * bin * i / 512)));
    }
    return samples;
}

}  // namespace

TEST(SignalTrace, BarsGrowFromBesideTheBlueMidlineByHalfTheHeightTimesTheSample) {
    Canvas canvas(60, 50);
    // Half-height 20 around row 25 (10 + 20 - 5: the area starts at row 5).
    const RECT area{10, 5, 40, 45};
    const std::vector<std::int16_t> samples = {16384, -16384, 0, 32767, -32768, 1000};
    DrawSignalTrace(canvas.dc, area, static_cast<int>(samples.size()), samples.data());
    const int middle = 25;
    const COLORREF green = display_colours::kTrace;
    const COLORREF blue = display_colours::kMidline;
    struct Column {
        int x;
        std::vector<int> rows;
    };
    const Column columns[] = {
        {10, {15, 16, 17, 18, 19, 20, 21, 22, 23, 24}},  // 20 × 0.5 = 10 up from row 24
        {11, {26, 27, 28, 29, 30, 31, 32, 33, 34, 35}},  // 10 down from row 26
        {12, {}},                                        // silence: no bar
        {15, {}},                                        // 20 × 1000 / 32768 < 1
    };
    for (const Column& column : columns) {
        SCOPED_TRACE(column.x);
        EXPECT_EQ(canvas.RowsOf(column.x, green), column.rows);
        EXPECT_EQ(canvas.At(column.x, middle), blue);
    }
    // Full scale reaches the area's edges and no further.
    EXPECT_EQ(canvas.RowsOf(13, green).front(), 6);
    EXPECT_EQ(canvas.RowsOf(14, green).back(), 44);
    // The midline spans the area; nothing is drawn beyond it or the samples.
    EXPECT_EQ(canvas.At(39, middle), blue);
    EXPECT_EQ(canvas.At(40, middle), kPaper);
    EXPECT_EQ(canvas.At(9, middle), kPaper);
    EXPECT_TRUE(canvas.RowsOf(16, green).empty());

    // More samples than columns stop at the right edge; none draws nothing.
    Canvas wide(60, 50);
    const std::vector<std::int16_t> loud(100, 30000);
    DrawSignalTrace(wide.dc, area, 100, loud.data());
    EXPECT_FALSE(wide.RowsOf(39, green).empty());
    EXPECT_TRUE(wide.RowsOf(40, green).empty());
    Canvas empty(60, 50);
    DrawSignalTrace(empty.dc, area, 0, loud.data());
    EXPECT_EQ(empty.At(20, middle), kPaper);
}

TEST(SpectrumAnalyzerDraw, ASineLandsInItsBandWithZonesAndAFallingPeakMark) {
    Fft fft(512);
    SpectrumAnalyzer analyzer(&fft);
    // 70 wide: bars of 2 pixels (1 shown), 3 pixels of margin each side. 64
    // high: zones of 10 pixels, levels up to 60, the baseline at row 62.
    Canvas canvas(80, 70);
    const RECT area{5, 3, 75, 67};
    const int baseline = area.bottom - 2;
    auto columnOf = [&](int band) { return area.left + 3 + band * 2; };

    // A full-scale sine on bin 100, in band 23 (bins 94..104): a full bar.
    const std::vector<std::int16_t> sine = Sine(100, 32767);
    analyzer.Draw(canvas.dc, area, 512, sine.data());
    EXPECT_EQ(analyzer.barLevel[23], 60);
    const int x = columnOf(23);
    // Each zone's colour from its floor up, the top one red; the gap column
    // beside the bar stays background.
    for (int z = 0; z < 6; ++z) {
        SCOPED_TRACE(z);
        EXPECT_EQ(canvas.At(x, baseline - z * 10 - 1), display_colours::kZones[z]);
        EXPECT_EQ(canvas.At(x + 1, baseline - z * 10 - 1), display_colours::kBackground);
    }
    EXPECT_EQ(canvas.At(x, baseline - 60), display_colours::kZones[5]);
    // The peak mark sits on the bar: the two rows above its top.
    EXPECT_EQ(canvas.At(x, baseline - 61), display_colours::kPeak);
    EXPECT_EQ(canvas.At(x, baseline - 62), display_colours::kPeak);
    // The baseline's rows and the other bands show no bar, only their peak
    // marks resting on the baseline.
    EXPECT_EQ(canvas.At(x, baseline), display_colours::kBackground);
    EXPECT_EQ(canvas.At(columnOf(10), baseline - 1), display_colours::kPeak);
    EXPECT_EQ(canvas.At(columnOf(10), baseline - 3), display_colours::kBackground);
    // Nothing outside the area.
    EXPECT_EQ(canvas.At(area.left - 1, 30), kPaper);
    EXPECT_EQ(canvas.At(area.right, 30), kPaper);

    // Silence: the bar is gone and the mark falls 4 pixels per paint.
    const std::vector<std::int16_t> silence(512, 0);
    for (int paint = 1; paint <= 3; ++paint) {
        analyzer.Draw(canvas.dc, area, 512, silence.data());
        const int peak = 60 - 4 * paint;
        EXPECT_EQ(analyzer.peakLevel[23], peak);
        EXPECT_EQ(canvas.At(x, baseline - peak - 1), display_colours::kPeak) << paint;
        EXPECT_EQ(canvas.At(x, baseline - peak + 1), display_colours::kBackground) << paint;
    }

    // A quieter sine on bin 30, in band 13 (bins 27..30): a bar in the third zone.
    const std::vector<std::int16_t> quiet = Sine(30, 2000);
    analyzer.Draw(canvas.dc, area, 512, quiet.data());
    EXPECT_GT(analyzer.barLevel[13], 0);
    EXPECT_LT(analyzer.barLevel[13], 60);
    for (int band = 0; band < 32; ++band) {
        if (band != 13) {
            EXPECT_EQ(analyzer.barLevel[band], 0) << band;
        }
    }
    const int level = analyzer.barLevel[13];
    EXPECT_EQ(canvas.At(columnOf(13), baseline - level), display_colours::kZones[(level - 1) / 10]);
    EXPECT_EQ(canvas.At(columnOf(13), baseline - level - 1), display_colours::kPeak);
}
