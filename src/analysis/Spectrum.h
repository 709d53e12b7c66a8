#pragma once

// The magnitude spectrum of one window of samples.
//
// A Spectrum owns the window (RealIn, filled by its user before Compute), an
// all-zero imaginary input, the transform output and one magnitude per kept
// bin. Compute runs the forward transform of a shared Fft of the same size and
// derives the magnitudes, their sum and the strongest bin. Only the outputs the
// kept bins need are computed: RealOut and ImagOut hold the first P bins, P the
// smallest power of two >= M. No window function
// and no scaling are applied: with 16-bit samples as they are, a magnitude is
// in sample units times N at most.
//
// Bin 0 (DC) is halved and takes part neither in the sum nor in the peak; when
// all N/2 + 1 bins are kept, the Nyquist bin is halved too, after it has been
// counted in the sum and the peak.
//
// A Spectrum belongs to one thread at a time; its Fft may be shared.

#include <vector>

#include "analysis/fftmisc.h"

class Spectrum {
  public:
    // size: N, the number of points (that of the Fft); binCount: M <= N, the
    // bins kept. The Fft is not owned and must outlive the spectrum.
    Spectrum(int size, int binCount, const Fft* fft);
    // Deep copies; the Fft is shared.
    Spectrum(const Spectrum& other);
    Spectrum& operator=(const Spectrum& other);
    virtual ~Spectrum() = default;

    void Compute();
    // For users that read only the magnitudes of bins 0 .. lowBins-1 and the peak
    // magnitude: the same values as Compute gives them, without the square roots
    // of the bins from lowBins on (the peak among those is the root of their
    // greatest squared magnitude, the root being monotonic). The magnitudes from
    // lowBins on are not stored, nor are RealOut and ImagOut written;
    // magnitudeSum is 0 and peakBin -1 afterwards.
    // lowBins: 1 .. M.
    void ComputeLowBins(int lowBins);

    // Sum of the magnitudes of bins 1 .. M-1 after the last Compute.
    double magnitudeSum = 0.0;
    // The bin (1 .. M-1) of the greatest magnitude, the lower one on ties; 0 when
    // no bin exceeds 0; -1 before the first Compute.
    int peakBin = -1;
    // The four arrays of N doubles live in one owned block. ImagIn stays zero.
    double* RealIn = nullptr;
    double* ImagIn = nullptr;
    double* RealOut = nullptr;
    double* ImagOut = nullptr;
    // M magnitudes, owned.
    double* magnitudes = nullptr;
    // The magnitude of peakBin (0 when peakBin is 0).
    double peakMagnitude = 0.0;
    int size;
    int binCount;
    // First frame of the song that the window holds; set and read by the
    // analyses, never by the spectrum itself. -1 until set.
    int windowPosition = -1;
    const Fft* fft;  // not owned

  private:
    void Attach();

    AlignedDoubles arrays;  // RealIn first, in FFTW's alignment
    std::vector<double> magnitudeStore;
};
