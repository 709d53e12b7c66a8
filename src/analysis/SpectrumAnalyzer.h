#pragma once

// The 32-band spectrum analyzer of a display: band levels with falling peak
// marks, computed from the magnitudes of one 512-point transform of the samples
// being heard.
//
// The bands widen geometrically from one bin to 27 bins over bins 1..255: band
// k covers bins bandEdges[k] + 1 .. bandEdges[k + 1], with bandEdges[i] =
// (int)((e^i - 1) / (e - 1)) and e the root of (e^32 - 1) / (e - 1) = 255.
// Levels span 36 dB (a scaled magnitude of 1 to 64) over the bar height.
//
// Threads: used only by the painting thread.

#include <array>
#include <cstdint>

#include "analysis/Spectrum.h"
#include "platform/graphics/Graphics.h"

class SpectrumAnalyzer : public Spectrum {
  public:
    // The transform size of the displays and the bins kept (0 .. N/2).
    static constexpr int kSize = 512;
    static constexpr int kBins = kSize / 2 + 1;

    static constexpr int kBands = 32;
    static constexpr int kLastBin = 255;
    // The peak mark falls this many pixels per paint; a bar within it lifts it.
    static constexpr int kPeakFall = 4;
    // Pixels of the rectangle's height that levels never reach.
    static constexpr int kHeadroom = 4;

    // The Fft (of kSize points) is shared and not owned.
    explicit SpectrumAnalyzer(const Fft* fft);
    ~SpectrumAnalyzer() override;

    // Transforms up to kSize samples (the rest of the window is silence) and
    // updates the levels for a rectangle height pixels high. Silence needs no
    // transform (nor an Fft).
    void Analyze(int count, const std::int16_t* samples, int height);

    // Takes the magnitudes of bins 0 .. kLastBin + 1, divides them by 256 in place,
    // and sets each band's bar level and peak mark for a rectangle height pixels
    // high.
    void UpdateLevels(double* magnitudes, int height);

    // Analyzes the samples for the rectangle's height and draws over it: the
    // background, then each band's bar, B - 1 pixels wide with B = width / 32,
    // the bars centred, standing on a baseline 2 pixels above the bottom, in
    // six zones of height / 6 pixels coloured green to red from the bottom up,
    // and a 2-pixel grey peak mark on top of each held peak.
    void Draw(platform::HDC dc, const platform::RECT& area, int count, const std::int16_t* samples);

    // Bars and peak marks drop to nothing, as before any sound.
    void Clear() {
        peakLevel.fill(0);
        barLevel.fill(0);
    }

    // The growth factor of the bands, found by bisection.
    static double BandGrowth();

    std::array<std::int32_t, kBands + 1> bandEdges{};
    std::array<std::int16_t, kBands> peakLevel{};
    std::array<std::int16_t, kBands> barLevel{};
};
