#include "analysis/fftmisc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

#include "analysis/Spectrum.h"
#include "platform/kernel/Kernel.h"

namespace {

// The transform's own kernel e^(+2*pi*i*k*n/N), summed directly.
std::vector<std::complex<double>> DirectTransform(const std::vector<double>& re,
                                                  const std::vector<double>& im, int sign) {
    const std::size_t n = re.size();
    std::vector<std::complex<double>> out(n);
    for (std::size_t k = 0; k < n; ++k) {
        std::complex<double> sum = 0.0;
        for (std::size_t t = 0; t < n; ++t) {
            const double angle = sign * 2.0 * std::numbers::pi * static_cast<double>((k * t) % n) /
                                 static_cast<double>(n);
            sum += std::complex<double>(re[t], im[t]) *
                   std::complex<double>(std::cos(angle), std::sin(angle));
        }
        out[k] = sum;
    }
    return out;
}

TEST(FftHelpers, PowersOfTwoAndBits) {
    struct Case {
        int n;
        bool power;
        int next;
    };
    const Case cases[] = {{-4, false, -1},    {0, false, 1},      {1, false, 2},
                          {2, true, 2},       {3, false, 4},      {512, true, 512},
                          {882, false, 1024}, {1024, true, 1024}, {1025, false, 2048},
                          {1764, false, 2048}};
    for (const Case& c : cases) {
        EXPECT_EQ(IsPowerOfTwo(c.n), c.power) << c.n;
        if (c.n >= 0) {
            EXPECT_EQ(NextPowerOfTwo(c.n), c.next) << c.n;
        }
    }
    EXPECT_EQ(NumberOfBitsNeeded(2), 1u);
    EXPECT_EQ(NumberOfBitsNeeded(1024), 10u);
    EXPECT_EQ(NumberOfBitsNeeded(12), 2u);  // the lowest set bit
    EXPECT_EQ(ReverseBits(1, 10), 512u);
    EXPECT_EQ(ReverseBits(0b0110, 4), 0b0110u);
    EXPECT_EQ(ReverseBits(0b0011, 5), 0b11000u);
    EXPECT_EQ(ReverseBits(0xFF3, 4), 0b1100u);  // only the low bits count
}

TEST(FftHelpersDeath, BadSizesEndTheProcess) {
    EXPECT_EXIT(Fft(1000), testing::ExitedWithCode(1),
                "Error in fft\\(\\):  NumSamples=1000 is not power of two");
    EXPECT_EXIT(Fft(1), testing::ExitedWithCode(1), "NumSamples=1 is not power of two");
    EXPECT_EXIT(NumberOfBitsNeeded(1), testing::ExitedWithCode(1),
                ">>> Error in fftmisc: argument 1 to NumberOfBitsNeeded is too small.");
    EXPECT_EXIT(Fft(65536), testing::ExitedWithCode(1), "NumSamples=65536 is too large");
}

TEST(FftHelpers, ABadSizeOnTheAnalysisThreadEndsOnlyThatThread) {
    // The process ends later, on the user-interface thread, through the fatal
    // report; here there is no main window to show it, so only the thread goes.
    auto body = [](void*) -> platform::DWORD {
        Fft bad(1000);
        return 0;
    };
    testing::internal::CaptureStderr();
    platform::HANDLE thread = platform::CreateThread(nullptr, 0, body, nullptr, 0, nullptr);
    ASSERT_EQ(platform::WaitForSingleObject(thread, 5000), platform::WAIT_OBJECT_0);
    platform::DWORD code = 0;
    platform::GetExitCodeThread(thread, &code);
    platform::CloseHandle(thread);
    EXPECT_EQ(code, 1u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error in fft():  NumSamples=1000 is not power of two\n");
}

TEST(FftHelpersDeath, NullBuffersAreNamedInOrder) {
    Fft fft(8);
    double a[8] = {}, b[8] = {}, c[8] = {};
    EXPECT_EXIT(fft.ForwardTransform(nullptr, nullptr, nullptr, nullptr),
                testing::ExitedWithCode(1), "Error in fft_float\\(\\):  RealIn == NULL");
    EXPECT_EXIT(fft.ForwardTransform(a, nullptr, nullptr, nullptr), testing::ExitedWithCode(1),
                "RealOut == NULL");
    EXPECT_EXIT(fft.ForwardTransform(a, nullptr, b, nullptr), testing::ExitedWithCode(1),
                "ImagOut == NULL");
    fft.ForwardTransform(a, nullptr, b, c);  // a null ImagIn is all zeros
}

TEST(Fft, MatchesDirectTransformOnRandomInput) {
    std::mt19937 random(1234);
    std::uniform_real_distribution<double> sample(-32768.0, 32767.0);
    for (std::uint32_t n : {2u, 4u, 8u, 64u, 512u, 1024u}) {
        Fft fft(n);
        EXPECT_EQ(fft.Size(), n);
        std::vector<double> re(n), im(n), outRe(n), outIm(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            re[i] = sample(random);
            im[i] = sample(random);
        }
        fft.ForwardTransform(re.data(), im.data(), outRe.data(), outIm.data());
        const auto expected = DirectTransform(re, im, +1);
        const double tolerance = 1e-9 * 32768.0 * n;
        for (std::uint32_t k = 0; k < n; ++k) {
            ASSERT_NEAR(outRe[k], expected[k].real(), tolerance) << "n " << n << " bin " << k;
            ASSERT_NEAR(outIm[k], expected[k].imag(), tolerance) << "n " << n << " bin " << k;
        }

        // The inverse undoes the forward transform.
        std::vector<double> backRe(n), backIm(n);
        fft.InverseTransform(outRe.data(), outIm.data(), backRe.data(), backIm.data());
        for (std::uint32_t i = 0; i < n; ++i) {
            ASSERT_NEAR(backRe[i], re[i], 1e-9 * 32768.0) << "n " << n;
            ASSERT_NEAR(backIm[i], im[i], 1e-9 * 32768.0) << "n " << n;
        }
    }
}

// The low outputs of the shortened transform are those of the full one to the
// last bit, for any number of bins asked.
TEST(Fft, LowBinsAreThoseOfTheFullTransform) {
    const int n = 1024;
    Fft fft(n);
    std::mt19937 random(5);
    std::uniform_real_distribution<double> sample(-32768.0, 32767.0);
    std::vector<double> re(n), im(n), fullRe(n), fullIm(n), lowRe(n), lowIm(n);
    for (int i = 0; i < n; ++i) {
        re[i] = std::round(sample(random));
        im[i] = std::round(sample(random));
    }
    fft.ForwardTransform(re.data(), im.data(), fullRe.data(), fullIm.data());
    for (int bins : {1, 2, 3, 64, 65, 400, 512, 513, 1024, 5000}) {
        fft.ForwardTransformLowBins(re.data(), im.data(), lowRe.data(), lowIm.data(), bins);
        const int kept = std::min(bins, n);
        for (int k = 0; k < kept; ++k) {
            ASSERT_EQ(lowRe[k], fullRe[k]) << bins << " bin " << k;
            ASSERT_EQ(lowIm[k], fullIm[k]) << bins << " bin " << k;
        }
    }
    // A null imaginary input is all zeros here too.
    std::vector<double> zeros(n, 0.0);
    fft.ForwardTransform(re.data(), zeros.data(), fullRe.data(), fullIm.data());
    fft.ForwardTransformLowBins(re.data(), nullptr, lowRe.data(), lowIm.data(), 64);
    for (int k = 0; k < 64; ++k) {
        ASSERT_EQ(lowRe[k], fullRe[k]) << k;
        ASSERT_EQ(lowIm[k], fullIm[k]) << k;
    }
}

// The real-input transform on FFTW gives the complex transform's outputs, sign
// convention included, to rounding (the recurrence's twiddle factors carry
// their own rounding, which grows with the size: 1e-10 of the largest output
// up to the analysis's sizes, 1e-8 beyond), at every size and for the bins above N/2
// too; each thread makes its first plans at once with the others, and outputs
// from `bins` on are left alone.
TEST(Fft, RealInputTransformIsTheComplexOneToRounding) {
    auto check = [](int seed) {
        std::mt19937 random(static_cast<unsigned>(seed));
        std::uniform_real_distribution<double> sample(-32768.0, 32767.0);
        for (int n = 2; n <= static_cast<int>(Fft::kMaximumSize); n *= 2) {
            Fft fft(static_cast<std::uint32_t>(n));
            std::vector<double> re(n), fullRe(n), fullIm(n);
            for (double& x : re) x = std::round(sample(random));
            fft.ForwardTransform(re.data(), nullptr, fullRe.data(), fullIm.data());
            double largest = 0.0;
            for (int k = 0; k < n; ++k) {
                largest = std::max(largest, std::hypot(fullRe[k], fullIm[k]));
            }
            const double tolerance = (n <= 4096 ? 1e-10 : 1e-8) * largest;
            for (int bins : {1, n / 2 + 1, n}) {
                std::vector<double> realRe(n, 7.0), realIm(n, 7.0);
                fft.ForwardRealTransform(re.data(), realRe.data(), realIm.data(), bins);
                for (int k = 0; k < n; ++k) {
                    if (k >= bins) {
                        ASSERT_EQ(realRe[k], 7.0) << n << " bin " << k;
                        ASSERT_EQ(realIm[k], 7.0) << n << " bin " << k;
                        continue;
                    }
                    ASSERT_NEAR(realRe[k], fullRe[k], tolerance) << n << " bin " << k;
                    ASSERT_NEAR(realIm[k], fullIm[k], tolerance) << n << " bin " << k;
                }
            }
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) threads.emplace_back(check, t);
    for (std::thread& thread : threads) thread.join();
}

// Input in FFTW's alignment is transformed where it lies, other input through
// a copy: the outputs are the same to the last bit either way, leave the input
// as it was, and are the conjugates of ForwardRealTransform's.
TEST(Fft, HalfSpectrumIsTheSameWhereverTheInputLies) {
    const int n = 1024;
    Fft fft(n);
    std::mt19937 random(5);
    std::uniform_int_distribution<int> sample(-32768, 32767);
    AlignedDoubles aligned(n);
    std::vector<double> shifted(n + 1);
    for (int i = 0; i < n; ++i) aligned[i] = shifted[i + 1] = sample(random);
    const AlignedDoubles before = aligned;
    std::vector<double> fromAligned(n + 2), realOut(n), imagOut(n);
    const double* out = fft.ForwardRealHalfSpectrum(aligned.data());
    std::copy(out, out + n + 2, fromAligned.begin());
    EXPECT_TRUE(aligned == before);
    out = fft.ForwardRealHalfSpectrum(shifted.data() + 1);
    fft.ForwardRealTransform(aligned.data(), realOut.data(), imagOut.data(), n / 2 + 1);
    for (int k = 0; k <= n / 2; ++k) {
        ASSERT_EQ(out[2 * k], fromAligned[2 * k]) << k;
        ASSERT_EQ(out[2 * k + 1], fromAligned[2 * k + 1]) << k;
        ASSERT_EQ(realOut[k], fromAligned[2 * k]) << k;
        ASSERT_EQ(imagOut[k], -fromAligned[2 * k + 1]) << k;
    }
}

TEST(Fft, RealInputHasTheMagnitudesOfTheTextbookTransform) {
    std::mt19937 random(99);
    std::uniform_real_distribution<double> sample(-1.0, 1.0);
    const std::uint32_t n = 256;
    Fft fft(n);
    std::vector<double> re(n), zero(n, 0.0), outRe(n), outIm(n);
    for (double& x : re) x = sample(random);
    fft.ForwardTransform(re.data(), nullptr, outRe.data(), outIm.data());
    const auto textbook = DirectTransform(re, zero, -1);
    for (std::uint32_t k = 0; k < n; ++k) {
        EXPECT_NEAR(std::hypot(outRe[k], outIm[k]), std::abs(textbook[k]), 1e-9);
        EXPECT_NEAR(outIm[k], -textbook[k].imag(), 1e-9);
    }
}

TEST(Fft, ImpulsesAndConstants) {
    const std::uint32_t n = 16;
    Fft fft(n);
    std::vector<double> re(n, 0.0), outRe(n), outIm(n);

    re[0] = 3.0;  // an impulse at 0 is flat
    fft.ForwardTransform(re.data(), nullptr, outRe.data(), outIm.data());
    for (std::uint32_t k = 0; k < n; ++k) {
        EXPECT_NEAR(outRe[k], 3.0, 1e-12);
        EXPECT_NEAR(outIm[k], 0.0, 1e-12);
    }

    // A delayed impulse turns with the kernel's sign: bin k is e^(+2*pi*i*k*2/N).
    re[0] = 0.0;
    re[2] = 1.0;
    fft.ForwardTransform(re.data(), nullptr, outRe.data(), outIm.data());
    for (std::uint32_t k = 0; k < n; ++k) {
        const double angle = 2.0 * std::numbers::pi * 2.0 * k / n;
        EXPECT_NEAR(outRe[k], std::cos(angle), 1e-12) << k;
        EXPECT_NEAR(outIm[k], std::sin(angle), 1e-12) << k;
    }
}

TEST(Spectrum, ConstantSignalHasOnlyHalvedDc) {
    Fft fft(8);
    Spectrum spectrum(8, 5, &fft);
    EXPECT_EQ(spectrum.peakBin, -1);
    EXPECT_EQ(spectrum.windowPosition, -1);
    for (int i = 0; i < 8; ++i) spectrum.RealIn[i] = 1.0;
    spectrum.Compute();
    EXPECT_DOUBLE_EQ(spectrum.RealOut[0], 8.0);
    for (int i = 1; i < 8; ++i) {
        EXPECT_NEAR(spectrum.RealOut[i], 0.0, 1e-12);
        EXPECT_NEAR(spectrum.ImagOut[i], 0.0, 1e-12);
    }
    EXPECT_DOUBLE_EQ(spectrum.magnitudes[0], 4.0);
    for (int i = 1; i < 5; ++i) EXPECT_NEAR(spectrum.magnitudes[i], 0.0, 1e-12);
    // The other bins hold only rounding residue of the twiddle recurrence, so
    // whichever bin the peak lands on, it is nothing.
    EXPECT_NEAR(spectrum.peakMagnitude, 0.0, 1e-12);
    EXPECT_NEAR(spectrum.magnitudeSum, 0.0, 1e-11);
}

TEST(Spectrum, SilenceHasNoPeak) {
    Fft fft(64);
    Spectrum spectrum(64, 33, &fft);
    spectrum.Compute();
    EXPECT_EQ(spectrum.peakBin, 0);
    EXPECT_EQ(spectrum.peakMagnitude, 0.0);
    EXPECT_EQ(spectrum.magnitudeSum, 0.0);
}

TEST(Spectrum, CosineOfOneBin) {
    const int n = 1024;
    Fft fft(n);
    Spectrum spectrum(n, 64, &fft);
    const double amplitude = 1000.0;
    for (int i = 0; i < n; ++i) {
        spectrum.RealIn[i] = amplitude * std::cos(2.0 * std::numbers::pi * 3.0 * i / n);
    }
    spectrum.Compute();
    EXPECT_EQ(spectrum.peakBin, 3);
    EXPECT_NEAR(spectrum.magnitudes[3], 512.0 * amplitude, 1e-6);
    EXPECT_NEAR(spectrum.peakMagnitude, 512.0 * amplitude, 1e-6);
    EXPECT_NEAR(spectrum.magnitudeSum, 512.0 * amplitude, 1e-3);
    for (int i = 0; i < 64; ++i) {
        if (i != 3) {
            EXPECT_NEAR(spectrum.magnitudes[i], 0.0, 1e-6) << i;
        }
    }
}

TEST(Spectrum, NyquistBinIsHalvedOnlyWhenAllBinsAreKept) {
    const int n = 64;
    const double amplitude = 100.0;
    Fft fft(n);
    Spectrum all(n, n / 2 + 1, &fft);
    Spectrum some(n, n / 2, &fft);
    Spectrum fewer(n, 20, &fft);
    for (Spectrum* s : {&all, &some, &fewer}) {
        for (int i = 0; i < n; ++i) s->RealIn[i] = (i % 2 == 0) ? amplitude : -amplitude;
        s->Compute();
    }
    EXPECT_EQ(all.peakBin, n / 2);
    EXPECT_NEAR(all.peakMagnitude, amplitude * n, 1e-9);
    EXPECT_NEAR(all.magnitudeSum, amplitude * n, 1e-9);
    EXPECT_NEAR(all.magnitudes[n / 2], amplitude * n / 2, 1e-9);
    // Without the Nyquist bin nothing is left.
    EXPECT_NEAR(some.peakMagnitude, 0.0, 1e-9);
    EXPECT_NEAR(fewer.peakMagnitude, 0.0, 1e-9);
    EXPECT_NEAR(some.magnitudes[n / 2 - 1], 0.0, 1e-9);

    // A bin kept last that is not Nyquist stays whole.
    Spectrum last(n, 20, &fft);
    for (int i = 0; i < n; ++i) last.RealIn[i] = std::cos(2.0 * std::numbers::pi * 19.0 * i / n);
    last.Compute();
    EXPECT_EQ(last.peakBin, 19);
    EXPECT_NEAR(last.magnitudes[19], n / 2.0, 1e-9);
}

TEST(Spectrum, TiesKeepTheLowerBin) {
    const int n = 32;
    Fft fft(n);
    Spectrum tie(n, 17, &fft);
    tie.RealIn[0] = 1.0;  // an impulse: every bin has magnitude 1 exactly
    tie.Compute();
    EXPECT_EQ(tie.peakBin, 1);
    EXPECT_DOUBLE_EQ(tie.peakMagnitude, 1.0);
    EXPECT_DOUBLE_EQ(tie.magnitudeSum, 16.0);  // the Nyquist bin counted whole
    EXPECT_DOUBLE_EQ(tie.magnitudes[0], 0.5);
    EXPECT_DOUBLE_EQ(tie.magnitudes[16], 0.5);
}

// The low bins and the peak are those of the full computation, to the last bit,
// whether the peak lies among the low bins or above them.
TEST(Spectrum, LowBinsMatchTheFullComputation) {
    const int n = 1024;
    Fft fft(n);
    std::mt19937 random(11);
    std::uniform_real_distribution<double> noise(-300.0, 300.0);
    for (double toneBin : {5.0, 40.0, 63.0, 64.0, 200.0, 399.0}) {
        Spectrum full(n, 400, &fft);
        Spectrum low(n, 400, &fft);
        for (int i = 0; i < n; ++i) {
            full.RealIn[i] = std::round(
                noise(random) + 9000.0 * std::cos(2.0 * std::numbers::pi * toneBin * i / n));
            low.RealIn[i] = full.RealIn[i];
        }
        full.Compute();
        low.ComputeLowBins(64);
        for (int i = 0; i < 64; ++i) EXPECT_EQ(low.magnitudes[i], full.magnitudes[i]) << i;
        EXPECT_EQ(low.peakMagnitude, full.peakMagnitude) << toneBin;
        EXPECT_EQ(low.peakBin, -1);
    }
    // With every bin kept low, the Nyquist bin is halved as by Compute.
    Fft small(16);
    Spectrum all(16, 9, &small);
    for (int i = 0; i < 16; ++i) all.RealIn[i] = (i % 2 == 0) ? 3.0 : -3.0;
    all.ComputeLowBins(9);
    EXPECT_DOUBLE_EQ(all.peakMagnitude, 48.0);
    EXPECT_DOUBLE_EQ(all.magnitudes[8], 24.0);
}

TEST(Spectrum, CopiesAreDeepAndShareTheFft) {
    Fft fft(16);
    Spectrum a(16, 9, &fft);
    a.RealIn[3] = 7.0;
    a.windowPosition = 440;
    a.Compute();
    Spectrum b(a);
    EXPECT_NE(b.RealIn, a.RealIn);
    EXPECT_EQ(b.fft, &fft);
    EXPECT_EQ(b.RealIn[3], 7.0);
    EXPECT_EQ(b.windowPosition, 440);
    EXPECT_EQ(b.peakBin, a.peakBin);
    a.RealIn[3] = 0.0;
    EXPECT_EQ(b.RealIn[3], 7.0);

    // Assignment between different bin counts takes the source's bins.
    Spectrum c(16, 3, &fft);
    c = a;
    EXPECT_EQ(c.binCount, 9);
    EXPECT_DOUBLE_EQ(c.magnitudes[8], a.magnitudes[8]);
    EXPECT_EQ(c.ImagIn, c.RealIn + 16);
    c.RealIn[0] = 16.0;
    c.Compute();
    EXPECT_DOUBLE_EQ(c.magnitudes[0], 8.0);
}

}  // namespace
