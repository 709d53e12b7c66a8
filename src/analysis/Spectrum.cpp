/*
 * Reduces one real forward transform to bin magnitudes, by a full route and a cheaper one. The two
 * vectors own the memory, and the public pointers are views into them which Attach sets after
 * construction, copying and assignment. Compute keeps the separate real and imaginary outputs and
 * fills in the sum and the peak bin. ComputeLowBins reads the transform's own output instead, and
 * takes roots for the low bins only. Either way the caller fills the window behind RealIn first.
 */
#include "analysis/Spectrum.h"

#include <algorithm>
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

Spectrum::Spectrum(int size, int binCount, const Fft* fft)
    : size(size),
      binCount(binCount),
      fft(fft),
      arrays(static_cast<std::size_t>(4 * size), 0.0),
      magnitudeStore(static_cast<std::size_t>(binCount), 0.0) {
    Attach();
}

// The pointers are left out of the initialiser list because they would still refer to the other
// object's block. What is copied is the block itself, so samples that other.RealIn reaches outside
// it do not come along.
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
    // The vectors may have been reallocated and size may have changed, so pointers set earlier
    // could dangle or use the old offsets.
    Attach();
    return *this;
}

// Splits the block into four runs of size doubles: with size 512, RealOut starts at element 1024
// and ImagOut at 1536. It also brings RealIn back to the block if a user had pointed it elsewhere.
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
    // Straight from the transform's own output: only squared magnitudes are
    // needed, which the sign convention does not change; bins above N/2
    // mirror those below.
    const double* out = fft->ForwardRealHalfSpectrum(RealIn);
    const int half = size / 2;
    auto square = [out, half, this](int bin) {
        // The output holds real and imaginary parts in pairs for bins 0 .. N/2. With N = 512, bin
        // 300 is read from its mirror, bin 212.
        const int k = bin <= half ? bin : size - bin;
        return out[2 * k] * out[2 * k] + out[2 * k + 1] * out[2 * k + 1];
    };
    peakMagnitude = 0.0;
    magnitudes[0] = 0.5 * std::sqrt(square(0));
    int i = 1;
    double greatestSquare = 0.0;
#if defined(__SSE2__)
    // Two bins at a time where no bin mirrors another: the same squares, roots
    // and greatest values (exact in any order) as one at a time.
    if (binCount <= half + 1) {
        // Squares two neighbouring bins at once: the unpacks regroup (re0, im0) and (re1, im1)
        // into the real and the imaginary squares, whose sum holds both squared magnitudes.
        auto squares = [out](int bin) {
            const __m128d first = _mm_loadu_pd(out + 2 * bin);
            const __m128d second = _mm_loadu_pd(out + 2 * bin + 2);
            const __m128d a = _mm_mul_pd(first, first);
            const __m128d b = _mm_mul_pd(second, second);
            return _mm_add_pd(_mm_unpacklo_pd(a, b), _mm_unpackhi_pd(a, b));
        };
        auto greater = [](__m128d pair, double value) {
            return std::max(
                {value, _mm_cvtsd_f64(pair), _mm_cvtsd_f64(_mm_unpackhi_pd(pair, pair))});
        };
        __m128d peaks = _mm_setzero_pd();
        // Runs while a whole pair lies below lowBins. With lowBins 64 it covers bins 1 .. 62 and
        // leaves bin 63 to the single-bin loop.
        for (; i + 1 < lowBins; i += 2) {
            const __m128d m = _mm_sqrt_pd(squares(i));
            _mm_storeu_pd(magnitudes + i, m);
            peaks = _mm_max_pd(peaks, m);
        }
        peakMagnitude = greater(peaks, peakMagnitude);
        for (; i < lowBins; ++i) {
            const double m = std::sqrt(square(i));
            magnitudes[i] = m;
            if (m > peakMagnitude) peakMagnitude = m;
        }
        __m128d greatest0 = _mm_setzero_pd();
        __m128d greatest1 = greatest0;
        for (; i + 3 < binCount; i += 4) {
            greatest0 = _mm_max_pd(greatest0, squares(i));
            greatest1 = _mm_max_pd(greatest1, squares(i + 2));
        }
        greatestSquare = greater(_mm_max_pd(greatest0, greatest1), greatestSquare);
    }
#endif
    for (; i < lowBins; ++i) {
        const double m = std::sqrt(square(i));
        magnitudes[i] = m;
        if (m > peakMagnitude) peakMagnitude = m;
    }
    // Takes up whatever the groups of four left over, at most three bins, or the whole upper range
    // when that path was not taken.
    for (i = std::max(i, lowBins); i < binCount; ++i) {
        greatestSquare = std::max(greatestSquare, square(i));
    }
    const double high = std::sqrt(greatestSquare);
    if (high > peakMagnitude) peakMagnitude = high;
    // The last bin was stored only if lowBins reaches binCount; otherwise its slot holds an older
    // value that must not be halved again.
    if (lowBins == binCount && binCount == size / 2 + 1) magnitudes[binCount - 1] *= 0.5;
    magnitudeSum = 0.0;
    peakBin = -1;
}
