#include "analysis/Spectrum.h"

#include <cmath>

Spectrum::Spectrum(int size, int binCount, const Fft* fft)
    : size(size),
      binCount(binCount),
      fft(fft),
      arrays(static_cast<std::size_t>(4 * size), 0.0),
      magnitudeStore(static_cast<std::size_t>(binCount), 0.0) {
    Attach();
}

Spectrum::Spectrum(const Spectrum& other)
    : magnitudeSum(other.magnitudeSum),
      peakBin(other.peakBin),
      peakMagnitude(other.peakMagnitude),
      size(other.size),
      binCount(other.binCount),
      windowPosition(other.windowPosition),
      fft(other.fft),
      arrays(other.arrays),
      magnitudeStore(other.magnitudeStore) {
    Attach();
}

Spectrum& Spectrum::operator=(const Spectrum& other) {
    if (this == &other) return *this;
    // Vector assignment keeps the storage when the sizes agree, so copying
    // between spectra of equal dimensions does not allocate.
    arrays = other.arrays;
    magnitudeStore = other.magnitudeStore;
    magnitudeSum = other.magnitudeSum;
    peakBin = other.peakBin;
    peakMagnitude = other.peakMagnitude;
    size = other.size;
    binCount = other.binCount;
    windowPosition = other.windowPosition;
    fft = other.fft;
    Attach();
    return *this;
}

void Spectrum::Attach() {
    double* block = arrays.data();
    RealIn = block;
    ImagIn = block + size;
    RealOut = block + 2 * size;
    ImagOut = block + 3 * size;
    magnitudes = magnitudeStore.data();
}

void Spectrum::Compute() {
    fft->ForwardRealTransform(RealIn, RealOut, ImagOut, binCount);
    peakBin = 0;
    magnitudeSum = 0.0;
    peakMagnitude = 0.0;
    magnitudes[0] = 0.5 * std::sqrt(RealOut[0] * RealOut[0] + ImagOut[0] * ImagOut[0]);
    for (int i = 1; i < binCount; ++i) {
        const double m = std::sqrt(RealOut[i] * RealOut[i] + ImagOut[i] * ImagOut[i]);
        magnitudes[i] = m;
        magnitudeSum += m;
        if (m > peakMagnitude) {
            peakBin = i;
            peakMagnitude = m;
        }
    }
    if (binCount == size / 2 + 1) magnitudes[binCount - 1] *= 0.5;
}

void Spectrum::ComputeLowBins(int lowBins) {
    fft->ForwardRealTransform(RealIn, RealOut, ImagOut, binCount);
    peakMagnitude = 0.0;
    magnitudes[0] = 0.5 * std::sqrt(RealOut[0] * RealOut[0] + ImagOut[0] * ImagOut[0]);
    for (int i = 1; i < lowBins; ++i) {
        const double m = std::sqrt(RealOut[i] * RealOut[i] + ImagOut[i] * ImagOut[i]);
        magnitudes[i] = m;
        if (m > peakMagnitude) peakMagnitude = m;
    }
    double greatestSquare = 0.0;
    for (int i = lowBins; i < binCount; ++i) {
        const double square = RealOut[i] * RealOut[i] + ImagOut[i] * ImagOut[i];
        if (square > greatestSquare) greatestSquare = square;
    }
    const double high = std::sqrt(greatestSquare);
    if (high > peakMagnitude) peakMagnitude = high;
    if (lowBins == binCount && binCount == size / 2 + 1) magnitudes[binCount - 1] *= 0.5;
    magnitudeSum = 0.0;
    peakBin = -1;
}
