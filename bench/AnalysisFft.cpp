// The transforms of the analysis, per call: one 1024-point Fft forward
// transform (the complex one, the pruned one of the first 64 bins the analysis
// used before, and the real-input one it uses now) and one Spectrum::Compute
// (the 64 bins of the beat tracker and the fade detection, and the 400 bins of
// the tempo matcher), against three references measured in the same run:
//   - FFTW's own real-input transform of the same 1024 samples, straight on
//     its own aligned arrays with its plan at hand: the least a transform
//     through FFTW costs;
//   - a plain direct DFT of 64 points from a precomputed table (4096 complex
//     multiply-adds), the textbook transform a tenth of the size;
//   - a memcpy of one spectrum's four working arrays (4 x 1024 doubles, 32 KB),
//     the least any pass over a window must cost.
// The ratios are printed after the table.

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "analysis/Spectrum.h"
#include "analysis/fftmisc.h"

namespace {

constexpr int kSize = 1024;

std::vector<double> Samples(int n) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> sample(-32768, 32767);
    std::vector<double> out(static_cast<std::size_t>(n));
    for (double& x : out) x = sample(random);
    return out;
}

void DirectDft64(benchmark::State& state) {
    constexpr int n = 64;
    std::vector<double> cosines(n * n), sines(n * n);
    for (int k = 0; k < n; ++k) {
        for (int t = 0; t < n; ++t) {
            const double angle = 2.0 * std::numbers::pi * ((k * t) % n) / n;
            cosines[k * n + t] = std::cos(angle);
            sines[k * n + t] = -std::sin(angle);
        }
    }
    const std::vector<double> in = Samples(n);
    std::vector<double> re(n), im(n);
    for (auto _ : state) {
        for (int k = 0; k < n; ++k) {
            double sumRe = 0.0;
            double sumIm = 0.0;
            for (int t = 0; t < n; ++t) {
                sumRe += in[t] * cosines[k * n + t];
                sumIm += in[t] * sines[k * n + t];
            }
            re[k] = sumRe;
            im[k] = sumIm;
        }
        benchmark::DoNotOptimize(re.data());
        benchmark::DoNotOptimize(im.data());
        benchmark::ClobberMemory();
    }
}

void CopySpectrumArrays(benchmark::State& state) {
    const std::vector<double> from = Samples(4 * kSize);
    std::vector<double> to(4 * kSize);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), to.size() * sizeof(double));
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}

void FftForward1024(benchmark::State& state) {
    Fft fft(kSize);
    const std::vector<double> in = Samples(kSize);
    std::vector<double> re(kSize), im(kSize);
    for (auto _ : state) {
        fft.ForwardTransform(in.data(), nullptr, re.data(), im.data());
        benchmark::DoNotOptimize(re.data());
        benchmark::DoNotOptimize(im.data());
        benchmark::ClobberMemory();
    }
}

void FftwOwn1024(benchmark::State& state) {
    double* in = fftw_alloc_real(kSize);
    fftw_complex* out = fftw_alloc_complex(kSize / 2 + 1);
    const fftw_plan plan = fftw_plan_dft_r2c_1d(kSize, in, out, FFTW_ESTIMATE);
    const std::vector<double> samples = Samples(kSize);
    std::copy(samples.begin(), samples.end(), in);
    for (auto _ : state) {
        fftw_execute(plan);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    fftw_destroy_plan(plan);
    fftw_free(in);
    fftw_free(out);
}

void FftLowBins64(benchmark::State& state) {
    Fft fft(kSize);
    const std::vector<double> in = Samples(kSize);
    std::vector<double> re(kSize), im(kSize);
    for (auto _ : state) {
        fft.ForwardTransformLowBins(in.data(), nullptr, re.data(), im.data(), 64);
        benchmark::DoNotOptimize(re.data());
        benchmark::DoNotOptimize(im.data());
        benchmark::ClobberMemory();
    }
}

void FftRealForward1024(benchmark::State& state) {
    Fft fft(kSize);
    const std::vector<double> in = Samples(kSize);
    std::vector<double> re(kSize), im(kSize);
    for (auto _ : state) {
        fft.ForwardRealTransform(in.data(), re.data(), im.data(), static_cast<int>(state.range(0)));
        benchmark::DoNotOptimize(re.data());
        benchmark::DoNotOptimize(im.data());
        benchmark::ClobberMemory();
    }
}

void SpectrumCompute(benchmark::State& state) {
    Fft fft(kSize);
    Spectrum spectrum(kSize, static_cast<int>(state.range(0)), &fft);
    const std::vector<double> in = Samples(kSize);
    std::copy(in.begin(), in.end(), spectrum.RealIn);
    for (auto _ : state) {
        spectrum.Compute();
        benchmark::DoNotOptimize(spectrum.magnitudes);
        benchmark::ClobberMemory();
    }
}

// Keeps the real time per iteration of every run for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.iterations > 0) {
                nanoseconds[run.benchmark_name()] =
                    run.GetAdjustedRealTime() * (run.time_unit == benchmark::kNanosecond    ? 1.0
                                                 : run.time_unit == benchmark::kMicrosecond ? 1e3
                                                                                            : 1e6);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> nanoseconds;
};

}  // namespace

BENCHMARK(DirectDft64);
BENCHMARK(CopySpectrumArrays);
BENCHMARK(FftwOwn1024);
BENCHMARK(FftForward1024);
BENCHMARK(FftLowBins64);
BENCHMARK(FftRealForward1024)->Arg(64)->Arg(513);
BENCHMARK(SpectrumCompute)->Arg(64)->Arg(400);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto& ns = reporter.nanoseconds;
    auto ratio = [&](const char* what, const char* reference) {
        const auto a = ns.find(what);
        const auto b = ns.find(reference);
        if (a == ns.end() || b == ns.end() || b->second <= 0) return;
        std::printf("%-22s %9.1f ns = %6.2f x %s\n", what, a->second, a->second / b->second,
                    reference);
    };
    std::printf("\nPer call, against the references of this run:\n");
    for (const char* what :
         {"FftForward1024", "FftLowBins64", "FftRealForward1024/64", "FftRealForward1024/513",
          "SpectrumCompute/64", "SpectrumCompute/400"}) {
        ratio(what, "FftwOwn1024");
        ratio(what, "DirectDft64");
        ratio(what, "CopySpectrumArrays");
    }
    return 0;
}
