#include "analysis/OnsetBeatTracker.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "sources/SmartCachingFile.h"

namespace {

// Frames before a piece's first complete hop, while the filters settle.
constexpr int kWarmUpFrames = 512;
// Gaps of at most this many hops (70 ms) are bridged, not read.
constexpr int kBridgeHops = 24;
// Frames read at a time when filling gaps.
constexpr int kGapReadFrames = 8192;
// Running mean taken off the envelope, in hops (about 0.37 s).
constexpr int kMeanHops = 128;
// The tempo is fitted to the longest stretch of beats whose intervals stay
// within this share of their mean.
constexpr double kSteadyShare = 0.05;
// The tempo is fitted to a stretch whose mean interval lies within this share
// of the period the beats were tracked at: another is a section at a tempo of
// its own.
constexpr double kOwnShare = 0.1;
// Weak beats this many in a row are no beats.
constexpr std::size_t kWeakRun = 4;
// Beats are refined within this many hops either side (about 12 ms).
constexpr int kRefineHops = 4;
// Where in its hop the attack of a rise lies, in hops from the hop's start.
constexpr double kAttackInHop = 0.5;

// Whether a period is 3/4, 4/3, 2/3 or 3/2 of another (within 2 %): where a
// beat's notes fall on halves of it, a comb at such a period meets every third
// or fourth of them, and a section at such a tempo is rather a stretch where
// the beat itself is weak.
bool Related(double ratio) {
    for (double r : {0.75, 4.0 / 3.0, 2.0 / 3.0, 1.5}) {
        if (std::abs(ratio / r - 1.0) < 0.02) return true;
    }
    return false;
}

double HopsPerMinute(int rate) {
    return 60.0 * rate / OnsetBeatTracker::kHopFrames;
}

// Off with the running mean, so that only what stands out of its surround
// counts; then to unit deviation. raw is scratch of the same size.
void StandOut(std::vector<double>& values, std::vector<double>& raw) {
    const int hops = static_cast<int>(values.size());
    std::copy(values.begin(), values.end(), raw.begin());
    double window = 0.0;
    int inWindow = 0;
    const int half = kMeanHops / 2;
    for (int t = 0; t < std::min(half, hops); ++t) {
        window += raw[static_cast<std::size_t>(t)];
        ++inWindow;
    }
    double squares = 0.0;
    for (int t = 0; t < hops; ++t) {
        if (t + half < hops) {
            window += raw[static_cast<std::size_t>(t + half)];
            ++inWindow;
        }
        if (t - half - 1 >= 0) {
            window -= raw[static_cast<std::size_t>(t - half - 1)];
            --inWindow;
        }
        const double value = std::max(0.0, raw[static_cast<std::size_t>(t)] - window / inWindow);
        values[static_cast<std::size_t>(t)] = value;
        squares += value * value;
    }
    const double deviation = std::sqrt(squares / std::max(1, hops));
    if (deviation > 0.0) {
        for (double& value : values) value /= deviation;
    }
}

}  // namespace

OnsetBeatTracker::OnsetBeatTracker(SmartCachingFile* source, const std::atomic<int>* keepRunning)
    : source(source),
      keepRunning(keepRunning),
      rate(source->Rate()),
      frames(source->Length()),
      hops(std::max(0, frames / kHopFrames)) {
    const double cutoffs[kBands - 1] = {150.0, 500.0, 2000.0};
    for (int b = 0; b < kBands - 1; ++b) {
        lowPassGain[static_cast<std::size_t>(b)] =
            1.0 - std::exp(-2.0 * std::numbers::pi * cutoffs[b] / rate);
    }
    const auto n = static_cast<std::size_t>(hops);
    energy.assign(n, {});
    done.assign(n, 0);
    envelope.assign(n, 0.0);
    lowRise.assign(n, 0.0);
    local.assign(n, 0.0);
    gridPeaks.assign(n, {});
    gridMeans.assign(static_cast<std::size_t>(hops / GridWindow() + 1), {});
    score.assign(n, 0.0);
    previous.assign(n, -1);
    // A path over several periods holds a score per hop and period; the pages
    // are touched only for a song that needs them.
    score.reserve(n * kMostPeriods);
    previous.reserve(n * kMostPeriods);
    periods.reserve(kMostPeriods);
    stepSums.assign(n / kTempoHops + 1, 0.0);
    sectionWindow.assign(
        static_cast<std::size_t>(kSectionSeconds * rate / (kHopFrames * kTempoHops)) + 1, 0.0);
    switchScore.reserve(n * kMostPeriods);
    switchFrom.reserve(n * kMostPeriods);
    const int maxLag = static_cast<int>(HopsPerMinute(rate) / kMinBpm) + 2;
    correlation.assign(static_cast<std::size_t>(5 * (maxLag / kTempoHops + 1) + 2), 0.0);
    fineCorrelation.assign(kTempoHops * correlation.size(), 0.0);
    fineKnown.assign(fineCorrelation.size(), 0);
    coarse.assign(static_cast<std::size_t>(hops / kTempoHops + 1), 0.0);
    penalty.assign(static_cast<std::size_t>(kMostPeriods * (2 * maxLag + 2)), 0.0);
    // Four times the longest step of the slowest period TrackAt takes.
    sectionCorrelation.assign(
        static_cast<std::size_t>(4.0 * kWidestStep * 2 * maxLag / kTempoHops) + 8, 0.0);
    // Periods reach twice the longest lag (TrackAt takes tempos down to half
    // the slowest).
    kernel.assign(static_cast<std::size_t>(std::ceil(3.0 * kLocalWidth * 2 * maxLag)) + 2, 0.0);
    logInterval.assign(penalty.size() / kMostPeriods, 0.0);
    // The most beats: one every P / kWidestStep at the fastest tempo tracked.
    const auto mostBeats =
        static_cast<std::size_t>(hops * kWidestStep * 2.0 * kMaxBpm / HopsPerMinute(rate) + 2);
    beatHops.reserve(mostBeats);
    closeHops.reserve(mostBeats);
    beats.reserve(mostBeats);
    strengths.reserve(mostBeats);
    readBuffer.assign(kGapReadFrames, 0.0);
    gapSamples.assign(kGapReadFrames, 0);
    source->ObserveReads([this](int first, const std::uint8_t* data, int count) {
        Observe(first, reinterpret_cast<const std::int16_t*>(data), count);
    });
}

OnsetBeatTracker::~OnsetBeatTracker() {
    source->ObserveReads({});
}

bool OnsetBeatTracker::ShouldStop() const {
    return keepRunning != nullptr && keepRunning->load() == 0;
}

void OnsetBeatTracker::Observe(int first, const std::int16_t* samples, int count) {
    if (first != nextFrame) {
        // Not the continuation of the last piece: the filters start afresh and
        // settle until a hop boundary at least kWarmUpFrames on. The song's own
        // start needs no warm-up: before it there is silence.
        lowPassState.fill(0.0);
        warmUntil =
            first == 0 ? 0 : (first + kWarmUpFrames + kHopFrames - 1) / kHopFrames * kHopFrames;
        partialHop = -1;
    }
    nextFrame = first + count;
    double s0 = lowPassState[0], s1 = lowPassState[1], s2 = lowPassState[2];
    const double g0 = lowPassGain[0], g1 = lowPassGain[1], g2 = lowPassGain[2];
    // Each low-pass as s = c s + g x: the product with the sample lies off the
    // chain from one frame to the next, which is one multiply and one add long.
    const double c0 = 1.0 - g0, c1 = 1.0 - g1, c2 = 1.0 - g2;
    int i = 0;
    while (i < count) {
        // One hop, or the part of it that this piece holds, at a time.
        const int at = first + i;
        const int hop = at / kHopFrames;
        const int n = std::min(count - i, (hop + 1) * kHopFrames - at);
        // A hop whose energies are complete already (frames shown again, as a
        // pass reads back over them) only moves the filters on.
        const bool counted = at >= warmUntil && hop < hops &&
                             done[static_cast<std::size_t>(hop)] == 0 &&
                             (at % kHopFrames == 0 || (hop == partialHop && partialCount > 0));
        if (!counted) {
            for (int k = i; k < i + n; ++k) {
                const double x = samples[k] / 32768.0;
                s0 = c0 * s0 + g0 * x;
                s1 = c1 * s1 + g1 * x;
                s2 = c2 * s2 + g2 * x;
            }
            i += n;
            partialHop = -1;
            continue;
        }
        double e0 = 0.0, e1 = 0.0, e2 = 0.0, e3 = 0.0;
#if defined(__SSE2__)
        {
            // Two filters to a register: (s0, s1) and (s2, x), the upper lane of
            // the second carrying the sample on (0 times the last one plus 1
            // times x). Lane by lane the very operations of the loop below, so
            // the same values, in fewer instructions.
            __m128d low = _mm_set_pd(s1, s0);
            __m128d high = _mm_set_pd(0.0, s2);
            const __m128d lowKeep = _mm_set_pd(c1, c0), lowTake = _mm_set_pd(g1, g0);
            const __m128d highKeep = _mm_set_pd(0.0, c2), highTake = _mm_set_pd(1.0, g2);
            const __m128d zero = _mm_setzero_pd();
            __m128d sumsMiddle = zero;  // (e1, e2)
            __m128d sumsEnds = zero;    // (e0, e3)
            for (int k = i; k < i + n; ++k) {
                const __m128d x = _mm_set1_pd(samples[k] / 32768.0);
                low = _mm_add_pd(_mm_mul_pd(lowKeep, low), _mm_mul_pd(lowTake, x));
                high = _mm_add_pd(_mm_mul_pd(highKeep, high), _mm_mul_pd(highTake, x));
                // (s1 - s0, s2 - s1) and (s0 - 0, x - s2).
                const __m128d middle = _mm_sub_pd(_mm_shuffle_pd(low, high, 0b01), low);
                const __m128d ends =
                    _mm_sub_pd(_mm_shuffle_pd(low, high, 0b10), _mm_unpacklo_pd(zero, high));
                sumsMiddle = _mm_add_pd(sumsMiddle, _mm_mul_pd(middle, middle));
                sumsEnds = _mm_add_pd(sumsEnds, _mm_mul_pd(ends, ends));
            }
            s0 = _mm_cvtsd_f64(low);
            s1 = _mm_cvtsd_f64(_mm_unpackhi_pd(low, low));
            s2 = _mm_cvtsd_f64(high);
            e0 = _mm_cvtsd_f64(sumsEnds);
            e3 = _mm_cvtsd_f64(_mm_unpackhi_pd(sumsEnds, sumsEnds));
            e1 = _mm_cvtsd_f64(sumsMiddle);
            e2 = _mm_cvtsd_f64(_mm_unpackhi_pd(sumsMiddle, sumsMiddle));
        }
#else
        for (int k = i; k < i + n; ++k) {
            const double x = samples[k] / 32768.0;
            s0 = c0 * s0 + g0 * x;
            s1 = c1 * s1 + g1 * x;
            s2 = c2 * s2 + g2 * x;
            e0 += s0 * s0;
            e1 += (s1 - s0) * (s1 - s0);
            e2 += (s2 - s1) * (s2 - s1);
            e3 += (x - s2) * (x - s2);
        }
#endif
        i += n;
        if (hop != partialHop) {
            partialHop = hop;
            partialCount = 0;
            partial.fill(0.0);
        }
        partial[0] += e0;
        partial[1] += e1;
        partial[2] += e2;
        partial[3] += e3;
        partialCount += n;
        if (partialCount == kHopFrames) {
            const auto h = static_cast<std::size_t>(hop);
            for (int b = 0; b < kBands; ++b) {
                energy[h][static_cast<std::size_t>(b)] =
                    static_cast<float>(partial[static_cast<std::size_t>(b)]);
            }
            done[h] = 1;
            partialHop = -1;
        }
    }
    lowPassState = {s0, s1, s2};
}

bool OnsetBeatTracker::FillGaps() {
    // Our own reads must not be observed twice: they are fed here directly.
    source->ObserveReads({});
    int hop = 0;
    while (hop < hops) {
        if (done[static_cast<std::size_t>(hop)] != 0) {
            ++hop;
            continue;
        }
        int end = hop;
        while (end < hops && done[static_cast<std::size_t>(end)] == 0) ++end;
        if (hop > 0 && end < hops && end - hop <= kBridgeHops) {
            // A short gap between two read stretches (the tracker reads around
            // the beats it expects and skips what lies between): its energies
            // are drawn between those of its ends instead of being decoded once
            // more, which would cost a seek for each.
            const auto& from = energy[static_cast<std::size_t>(hop - 1)];
            const auto& to = energy[static_cast<std::size_t>(end)];
            for (int h = hop; h < end; ++h) {
                const double x = static_cast<double>(h - hop + 1) / (end - hop + 1);
                for (int b = 0; b < kBands; ++b) {
                    const auto band = static_cast<std::size_t>(b);
                    energy[static_cast<std::size_t>(h)][band] =
                        static_cast<float>(from[band] + (to[band] - from[band]) * x);
                }
                done[static_cast<std::size_t>(h)] = 1;
            }
            hop = end;
            continue;
        }
        int at = std::max(0, hop * kHopFrames - kWarmUpFrames);
        const int stop = end * kHopFrames;
        nextFrame = -1;
        while (at < stop) {
            if (ShouldStop()) return false;
            int count = std::min(kGapReadFrames, stop - at);
            source->GetData(at, readBuffer.data(), &count);
            for (int i = 0; i < count; ++i) {
                gapSamples[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(readBuffer[i]);
            }
            Observe(at, gapSamples.data(), count);
            at += count;
        }
        hop = end;
    }
    return true;
}

void OnsetBeatTracker::BuildEnvelope() {
    std::fill(envelope.begin(), envelope.end(), 0.0);
    for (int b = 0; b < kBands; ++b) {
        const auto band = static_cast<std::size_t>(b);
        double mean = 0.0;
        for (int t = 0; t < hops; ++t) mean += energy[static_cast<std::size_t>(t)][band];
        mean = mean / std::max(1, hops) * kEnergyHops;
        // Rises below a thousandth of the band's mean level are not heard.
        const double floor = mean * 1e-3 + 1e-12;
        double sum = 0.0;
        double before = std::log(floor);
        for (int t = 0; t < hops; ++t) {
            sum += energy[static_cast<std::size_t>(t)][band];
            if (t >= kEnergyHops) sum -= energy[static_cast<std::size_t>(t - kEnergyHops)][band];
            const double level = std::log(std::max(sum, 0.0) + floor);
            const double rise = std::max(0.0, level - before);
            envelope[static_cast<std::size_t>(t)] += rise;
            if (b == 0) lowRise[static_cast<std::size_t>(t)] = rise;
            before = level;
        }
    }
    // score is free until TrackBeats.
    StandOut(envelope, score);
    StandOut(lowRise, score);
}

bool OnsetBeatTracker::EstimateTempo() {
    // On the envelope summed over kTempoHops hops: cheaper, and a beat whose
    // period is no whole number of hops still lines up with itself.
    const int n = hops / kTempoHops;
    const double perMinute = HopsPerMinute(rate) / kTempoHops;
    const int minLag = std::max(2, static_cast<int>(perMinute / kMaxBpm));
    const int maxLag = static_cast<int>(perMinute / kMinBpm) + 1;
    // Lags up to five beats of the slowest tempo (6 s: two bars of five from
    // 100 beats per minute up), as far as the song holds each at least twice:
    // a short song is judged on the periods it can show.
    const int lastLag = std::min(5 * maxLag + 1, n / 2);
    if (lastLag < maxLag + 1) return false;
    // About the mean, so that a level that never repeats (noise, a held sound)
    // correlates at no period.
    double mean = 0.0;
    for (int t = 0; t < n; ++t) {
        double sum = 0.0;
        for (int k = 0; k < kTempoHops; ++k) {
            sum += envelope[static_cast<std::size_t>(t * kTempoHops + k)];
        }
        stepSums[static_cast<std::size_t>(t)] = sum;
        coarse[static_cast<std::size_t>(t)] = sum;
        mean += sum;
    }
    mean /= n;
    // Smoothed by (1 2 1) / 4, so that even a click a few milliseconds long meets
    // itself at lags of a fraction of a step either side.
    double before = coarse[0];
    for (int t = 1; t + 1 < n; ++t) {
        const double here = coarse[static_cast<std::size_t>(t)];
        coarse[static_cast<std::size_t>(t)] =
            0.25 * (before + 2.0 * here + coarse[static_cast<std::size_t>(t + 1)]);
        before = here;
    }
    double zero = 0.0;
    for (int t = 0; t < n; ++t) {
        coarse[static_cast<std::size_t>(t)] -= mean;
        zero += coarse[static_cast<std::size_t>(t)] * coarse[static_cast<std::size_t>(t)];
    }
    if (zero <= 0.0) return false;
    zero /= n;
    for (int lag = minLag - 1; lag <= lastLag; ++lag) {
        // Four sums, so that the loop vectorises.
        double sums[4] = {0.0, 0.0, 0.0, 0.0};
        const double* e = coarse.data();
        const int count = n - lag;
        int t = 0;
        for (; t + 4 <= count; t += 4) {
            for (int k = 0; k < 4; ++k) sums[k] += e[t + k] * e[t + k + lag];
        }
        for (; t < count; ++t) sums[0] += e[t] * e[t + lag];
        correlation[static_cast<std::size_t>(lag)] =
            (sums[0] + sums[1] + sums[2] + sums[3]) / count / zero;
    }
    // The same sums and smoothing at every hop rather than every kTempoHops
    // (the steps are every kTempoHops-th of them): a period that falls between
    // steps repeats at a lag between them, where the steps see only the slopes
    // of its peak (a click track half a step off correlated 0.82 at its period
    // and 1.0 at twice it, and read at half its tempo). A correlation at a lag
    // between steps is taken only when a candidate asks for it. score is free
    // until TrackBeats.
    const int fineHops = n * kTempoHops;
    auto sumAt = [&](int h) {
        double sum = 0.0;
        for (int k = 0; k < kTempoHops && h + k < hops; ++k) {
            sum += envelope[static_cast<std::size_t>(h + k)];
        }
        return sum;
    };
    for (int h = 0; h < fineHops; ++h) {
        const bool inner = h >= kTempoHops && h + kTempoHops < fineHops;
        const double value =
            inner ? 0.25 * (sumAt(h - kTempoHops) + 2.0 * sumAt(h) + sumAt(h + kTempoHops))
                  : sumAt(h);
        score[static_cast<std::size_t>(h)] = value - mean;
    }
    std::fill(fineKnown.begin(), fineKnown.end(), 0);
    // A beat repeats at its bar and at two bars as well; a period that is a
    // beat and a half, three quarters of one or two thirds of one mostly does
    // not, and so falls behind the beat it shares a multiple with. The bar is
    // three, four or five beats, whichever adds most: judged at four beats
    // alone, a song in 5/4 reads as its bar split in four. Each multiple is
    // the correlation's peak within a lag of it: the period's own rounding
    // grows with the multiple.
    auto at = [&](int lag) {
        return lag <= lastLag ? correlation[static_cast<std::size_t>(lag)] : 0.0;
    };
    auto near = [&](int lag) { return std::max({at(lag - 1), at(lag), at(lag + 1)}); };
    // The correlation at a lag in hops.
    auto atHop = [&](int lagHops) {
        if (lagHops % kTempoHops == 0) return at(lagHops / kTempoHops);
        if (lagHops < 0 || lagHops > kTempoHops * lastLag) return 0.0;
        const auto i = static_cast<std::size_t>(lagHops);
        if (fineKnown[i] == 0) {
            const int count = n - lagHops / kTempoHops - 1;
            const double* steps = coarse.data();
            const double* hopsFrom = score.data() + lagHops;
            double sums[4] = {0.0, 0.0, 0.0, 0.0};
            int t = 0;
            for (; t + 4 <= count; t += 4) {
                for (int k = 0; k < 4; ++k) {
                    sums[k] += steps[t + k] * hopsFrom[(t + k) * kTempoHops];
                }
            }
            for (; t < count; ++t) sums[0] += steps[t] * hopsFrom[t * kTempoHops];
            fineCorrelation[i] = (sums[0] + sums[1] + sums[2] + sums[3]) / count / zero;
            fineKnown[i] = 1;
        }
        return fineCorrelation[i];
    };
    // The correlation's peak within a hop of a lag given in steps.
    auto peakAt = [&](double lag) {
        const int h = static_cast<int>(std::lround(lag * kTempoHops));
        return std::max({atHop(h - 1), atHop(h), atHop(h + 1)});
    };
    // The period at a peak of the correlation, between lags: the peak of the
    // parabola through it and its neighbours.
    auto between = [&](int lag) {
        const double a = at(lag - 1);
        const double b = at(lag);
        const double c = at(lag + 1);
        const double curve = a - 2.0 * b + c;
        return lag + (curve < 0.0 ? std::clamp(0.5 * (a - c) / curve, -0.5, 0.5) : 0.0);
    };
    // A multiple of the period at a peak: four times a lag rounded by half a
    // lag is two lags away from where the song repeats, so the multiple is
    // looked for from the period between lags as well (which a noisy peak can
    // put farther off than its lag).
    auto times = [&](int multiple, int lag) {
        const double precise = multiple * between(lag);
        return std::max(
            {near(multiple * lag), near(static_cast<int>(std::lround(precise))), peakAt(precise)});
    };
    // The correlation at the period itself, found between steps too.
    auto own = [&](int lag) { return std::max(at(lag), peakAt(between(lag))); };
    int best = -1;
    double bestScore = 0.0;
    for (int lag = minLag + 1; lag < maxLag; ++lag) {
        // Only a peak of the correlation is a period: an envelope that merely
        // changes slowly correlates best at the shortest lags, and a peak at
        // the edge of the range may be the slope of one beyond it.
        if (at(lag) < at(lag - 1) || at(lag) < at(lag + 1)) continue;
        const double octaves = std::log2(perMinute / lag / kPriorBpm) / kPriorOctaves;
        const double prior = std::exp(-0.5 * octaves * octaves);
        // Two bars count only from 100 beats per minute up. Measured on the
        // development corpus, a comb that reaches as far for every tempo pulls
        // steady songs to half their tempo, its multiples being all strong
        // there. Bars of
        // three weigh less: with them equal, songs in four with accents a beat
        // and a half apart read at 2/3 or 3/4 of their tempo.
        const bool twoBars = perMinute / lag >= 100.0;
        // Two bars are looked for at the lag's own multiple only, not between
        // steps: found as precisely as the bar, they favour the double of a
        // slow song, whose own two bars do not count (a song at 97 read at
        // 194).
        auto bar = [&](int beats, double weight) {
            return weight * (times(beats, lag) + (twoBars ? near(2 * beats * lag) : 0.0));
        };
        const double comb =
            own(lag) + std::max({bar(3, kThreeBeats), bar(4, kFourBeats), bar(5, kFiveBeats)});
        const double value = prior * comb;
        if (best < 0 || value > bestScore) {
            best = lag;
            bestScore = value;
        }
    }
    if (best < 0) return false;
    estimatedBpm = perMinute / between(best);
    // A pattern accenting every third eighth (3-3-2) repeats most at a beat and
    // a half, and one accenting every third sixteenth at three quarters of a
    // beat more than at the beat: the period read is then 3/2 or 4/3 of the
    // beat. A steady row of beats at the beat itself sits on stronger onsets,
    // in the low band too, than one at such a period, which falls between the
    // beats most of the time. The relatives at a slower tempo are not
    // considered: the fewer beats of a slower row may all fall on the
    // strongest onsets, so they sit better on them anyway.
    FindGridPeaks();
    const Grid found = BestGrid(between(best) * kTempoHops);
    for (const double share : {2.0 / 3.0, 3.0 / 4.0}) {
        const Grid faster = BestGrid(between(best) * kTempoHops * share);
        if (faster.all > found.all && faster.low > found.low) {
            estimatedBpm = HopsPerMinute(rate) / faster.period;
            break;
        }
    }
    // A beat repeats at two beats and at the bar as well; material without one
    // may correlate a little at some period, rarely at its multiples too. The
    // bar is three, four or five beats, whichever repeats best: a song in 5/4
    // hardly repeats at four beats.
    const double bar = std::max({times(3, best), times(4, best), times(5, best)});
    confidence = std::clamp((own(best) + times(2, best) + bar) / 3.0, 0.0, 1.0);
    return true;
}

void OnsetBeatTracker::FindGridPeaks() {
    for (int t = 0; t < hops; ++t) {
        double all = 0.0, low = 0.0;
        for (int k = std::max(0, t - kGridReach); k <= std::min(hops - 1, t + kGridReach); ++k) {
            all = std::max(all, envelope[static_cast<std::size_t>(k)]);
            low = std::max(low, lowRise[static_cast<std::size_t>(k)]);
        }
        gridPeaks[static_cast<std::size_t>(t)] = {all, low};
    }
    const int window = GridWindow();
    for (std::size_t w = 0; w < gridMeans.size(); ++w) {
        const int start = static_cast<int>(w) * window;
        double all = 0.0, low = 0.0;
        for (int t = start; t < std::min(hops, start + window); ++t) {
            all += envelope[static_cast<std::size_t>(t)];
            low += lowRise[static_cast<std::size_t>(t)];
        }
        gridMeans[w] = {all / window, low / window};
    }
}

int OnsetBeatTracker::GridWindow() const {
    return std::max(1, static_cast<int>(kGridSeconds * rate / kHopFrames));
}

OnsetBeatTracker::Grid OnsetBeatTracker::GridAt(double beatHops) const {
    Grid grid{beatHops, 0.0, 0.0};
    const int window = GridWindow();
    const int phases = std::min(window, static_cast<int>(beatHops));
    int windows = 0;
    for (int start = 0; start + window <= hops; start += window) {
        const auto& means = gridMeans[static_cast<std::size_t>(start / window)];
        if (means[0] <= 0.0 || means[1] <= 0.0) continue;
        // Each band at its own best phase: the low band's onsets may lie a
        // few milliseconds off the others'.
        double all = 0.0, low = 0.0;
        for (int phase = 0; phase < phases; ++phase) {
            double allSum = 0.0, lowSum = 0.0;
            int count = 0;
            // Positions rounded to the nearest hop; the last one of a window
            // ending the song is the song's last hop.
            for (double x = start + phase + 0.5; x < start + window; x += beatHops) {
                const auto t = static_cast<std::size_t>(std::min(hops - 1, static_cast<int>(x)));
                allSum += gridPeaks[t][0];
                lowSum += gridPeaks[t][1];
                ++count;
            }
            all = std::max(all, allSum / count);
            low = std::max(low, lowSum / count);
        }
        grid.all += all / means[0];
        grid.low += low / means[1];
        ++windows;
    }
    if (windows > 0) {
        grid.all /= windows;
        grid.low /= windows;
    }
    return grid;
}

OnsetBeatTracker::Grid OnsetBeatTracker::BestGrid(double beatHops) const {
    // In coarse steps, then either side of the best of them.
    Grid best{beatHops, 0.0, 0.0};
    auto consider = [&](double share) {
        const Grid grid = GridAt(beatHops * (1.0 + share));
        if (grid.all + grid.low > best.all + best.low) best = grid;
    };
    for (int k = -kGridSteps; k <= kGridSteps; ++k) consider(kGridStep * k);
    const double coarse = best.period / beatHops - 1.0;
    consider(coarse - kGridStep / 2.0);
    consider(coarse + kGridStep / 2.0);
    return best;
}

void OnsetBeatTracker::BuildLocalScore() {
    // Weights out to three deviations, summing to one: a strength is an onset's
    // strength, whatever the period.
    const double width = kLocalWidth * period;
    const int radius =
        std::min(static_cast<int>(kernel.size()) - 1, static_cast<int>(std::ceil(3.0 * width)));
    double sum = 0.0;
    for (int k = 0; k <= radius; ++k) {
        const double x = k / width;
        kernel[static_cast<std::size_t>(k)] = std::exp(-0.5 * x * x);
        sum += (k == 0 ? 1.0 : 2.0) * kernel[static_cast<std::size_t>(k)];
    }
    for (int k = 0; k <= radius; ++k) kernel[static_cast<std::size_t>(k)] /= sum;
    for (int t = 0; t < hops; ++t) {
        double value = kernel[0] * envelope[static_cast<std::size_t>(t)];
        for (int k = 1; k <= radius; ++k) {
            const double before = t - k >= 0 ? envelope[static_cast<std::size_t>(t - k)] : 0.0;
            const double after = t + k < hops ? envelope[static_cast<std::size_t>(t + k)] : 0.0;
            value += kernel[static_cast<std::size_t>(k)] * (before + after);
        }
        local[static_cast<std::size_t>(t)] = value;
    }
}

void OnsetBeatTracker::FindSectionPeriods() {
    periods.assign(1, period);
    // The envelope per kTempoHops hops (as EstimateTempo summed it), correlated
    // per window about its mean at the lags the path can step (within
    // kWidestStep of the period) and at twice and four times them.
    const int n = hops / kTempoHops;
    const double perSecond = static_cast<double>(rate) / (kHopFrames * kTempoHops);
    const int window = static_cast<int>(kSectionSeconds * perSecond);
    const int step = static_cast<int>(kSectionStep * perSecond);
    const double own = period / kTempoHops;
    const int minLag = std::max(2, static_cast<int>(std::ceil(own / kWidestStep)));
    const int maxLag = static_cast<int>(own * kWidestStep);
    const int lastLag = 4 * maxLag + 2;
    if (lastLag + 1 >= static_cast<int>(sectionCorrelation.size()) || window <= 2 * lastLag ||
        n < window || window > static_cast<int>(sectionWindow.size())) {
        return;
    }
    auto at = [&](int lag) { return sectionCorrelation[static_cast<std::size_t>(lag)]; };
    auto near = [&](double lag) {
        const int l = static_cast<int>(std::lround(lag));
        return std::max({at(l - 1), at(l), at(l + 1)});
    };
    // A beat repeats at two beats and at four as well, where a pattern a beat
    // and a half long (three eighths) mostly does not.
    auto comb = [&](double lag) { return near(lag) + near(2.0 * lag) + near(4.0 * lag); };
    // Runs of windows that agree on a period apart from the song's.
    double runLag = 0.0;
    int runWindows = 0;
    int runFirst = 0;
    // A section is shorter than half the song: a period that holds for more
    // is the song's own, and its tempo is for the song's estimate to find.
    auto endRun = [&](int endHop) {
        const int from = runFirst * kTempoHops;
        const int to = std::min(hops, endHop);
        if (runWindows >= kSectionWindows && 2 * (to - from) <= hops &&
            periods.size() < kMostPeriods) {
            // Found per kTempoHops; the period to a hop within the section's
            // hops, between hops at the peak of a parabola.
            const int centre = static_cast<int>(std::lround(runLag * kTempoHops));
            auto hopsAt = [&](int lag) {
                double sum = 0.0;
                for (int t = from; t + lag < to; ++t) {
                    sum += envelope[static_cast<std::size_t>(t)] *
                           envelope[static_cast<std::size_t>(t + lag)];
                }
                return sum;
            };
            int best = centre;
            double bestValue = hopsAt(centre);
            for (int lag = centre - kTempoHops; lag <= centre + kTempoHops; ++lag) {
                const double value = hopsAt(lag);
                if (value > bestValue) {
                    best = lag;
                    bestValue = value;
                }
            }
            const double a = hopsAt(best - 1), c = hopsAt(best + 1);
            const double curve = a - 2.0 * bestValue + c;
            const double found =
                best + (curve < 0.0 ? std::clamp(0.5 * (a - c) / curve, -0.5, 0.5) : 0.0);
            bool known = false;
            for (double p : periods) known = known || std::abs(found / p - 1.0) < kSectionApart / 2;
            if (!known) periods.push_back(found);
        }
        runWindows = 0;
    };
    for (int first = 0; first + window <= n; first += step) {
        double mean = 0.0;
        for (int t = 0; t < window; ++t) mean += stepSums[static_cast<std::size_t>(first + t)];
        mean /= window;
        double zero = 0.0;
        double* e = sectionWindow.data();
        for (int t = 0; t < window; ++t) {
            e[t] = stepSums[static_cast<std::size_t>(first + t)] - mean;
            zero += e[t] * e[t];
        }
        for (int lag = minLag - 1; lag <= lastLag + 1; ++lag) {
            // Four sums, so that the loop vectorises.
            double sums[4] = {0.0, 0.0, 0.0, 0.0};
            const int count = window - lag;
            int t = 0;
            for (; t + 4 <= count; t += 4) {
                for (int k = 0; k < 4; ++k) sums[k] += e[t + k] * e[t + k + lag];
            }
            for (; t < count; ++t) sums[0] += e[t] * e[t + lag];
            const double sum = sums[0] + sums[1] + sums[2] + sums[3];
            sectionCorrelation[static_cast<std::size_t>(lag)] = zero > 0.0 ? sum / zero : 0.0;
        }
        // The song's period as it may drift within kSectionApart.
        double ownValue = comb(own);
        for (double lag = std::ceil(2.0 * own * (1.0 - kSectionApart)) / 2.0;
             lag <= own * (1.0 + kSectionApart); lag += 0.5) {
            ownValue = std::max(ownValue, comb(lag));
        }
        // The strongest peak of the comb apart from the song's period, on
        // steps of half a lag (four times a period is then within a lag). A
        // tempo may show at two and four beats more than at one, where the
        // notes between beats are many.
        double bestLag = 0.0, bestValue = 0.0;
        double before = comb(minLag - 0.5);
        double here = comb(minLag);
        for (double lag = minLag; lag <= maxLag; lag += 0.5) {
            const double after = comb(lag + 0.5);
            if (here >= before && here > after && here > bestValue &&
                std::abs(lag / own - 1.0) > kSectionApart && !Related(lag / own)) {
                bestLag = lag;
                bestValue = here;
            }
            before = here;
            here = after;
        }
        const bool other = bestLag > 0.0 && bestValue > kSectionStronger * std::max(ownValue, 0.05);
        if (other && runWindows > 0 && std::abs(bestLag / runLag - 1.0) <= kSectionApart / 2) {
            runLag = (runLag * runWindows + bestLag) / (runWindows + 1);
            ++runWindows;
            continue;
        }
        endRun((first - step) * kTempoHops + window * kTempoHops);
        if (other) {
            runLag = bestLag;
            runWindows = 1;
            runFirst = first;
        }
    }
    endRun(hops);
}

bool OnsetBeatTracker::TrackBeats(double tightness) {
    const int states = static_cast<int>(periods.size());
    const auto perHop = static_cast<std::size_t>(states);
    const int lags = static_cast<int>(logInterval.size());
    std::array<int, kMostPeriods> shortest{};
    std::array<int, kMostPeriods> longest{};
    for (int j = 0; j < states; ++j) {
        const double p = periods[static_cast<std::size_t>(j)];
        shortest[static_cast<std::size_t>(j)] =
            std::max(1, static_cast<int>(std::lround(p / kWidestStep)));
        longest[static_cast<std::size_t>(j)] =
            std::min(lags - 1, static_cast<int>(std::lround(p * kWidestStep)));
        double* penalties = penalty.data() + static_cast<std::size_t>(j * lags);
        for (int d = shortest[static_cast<std::size_t>(j)];
             d <= longest[static_cast<std::size_t>(j)]; ++d) {
            const double spread = std::log(d / p);
            penalties[d] = tightness * spread * spread;
        }
    }
    for (int d = 1; d < lags; ++d) {
        logInterval[static_cast<std::size_t>(d)] = std::log(static_cast<double>(d));
    }
    score.resize(static_cast<std::size_t>(hops) * perHop);
    previous.resize(static_cast<std::size_t>(hops) * perHop);
    if (states > 1) {
        switchScore.resize(static_cast<std::size_t>(hops) * perHop);
        switchFrom.resize(static_cast<std::size_t>(hops) * perHop);
    }
    for (int t = 0; t < hops; ++t) {
        // The pass is the longest of the song's analysis: a stop must not wait
        // for it.
        if (t % kStopCheckHops == 0 && ShouldStop()) return false;
        const double onset = local[static_cast<std::size_t>(t)];
        for (int j = 0; j < states; ++j) {
            const double* penalties = penalty.data() + static_cast<std::size_t>(j * lags);
            double best = 0.0;
            int from = -1;
            for (int d = shortest[static_cast<std::size_t>(j)];
                 d <= longest[static_cast<std::size_t>(j)] && d <= t; ++d) {
                const int at = (t - d) * states + j;
                double value = score[static_cast<std::size_t>(at)] - penalties[d];
                // And against the interval before it: a path may follow a tempo
                // change but not wander off the beat by a few uneven steps.
                const int before = previous[static_cast<std::size_t>(at)];
                if (before >= 0) {
                    const double change =
                        logInterval[static_cast<std::size_t>(d)] -
                        logInterval[static_cast<std::size_t>(t - d - before / states)];
                    value -= kSteadiness * change * change;
                }
                if (from < 0 || value > best) {
                    best = value;
                    from = at;
                }
                // Or from another period, at the cost of the change.
                if (states > 1) {
                    const double other = switchScore[static_cast<std::size_t>(at)] - penalties[d];
                    if (switchFrom[static_cast<std::size_t>(at)] >= 0 && other > best) {
                        best = other;
                        from = switchFrom[static_cast<std::size_t>(at)];
                    }
                }
            }
            const auto here = static_cast<std::size_t>(t * states + j);
            // A path may also begin here, at no cost.
            if (from >= 0 && best > 0.0) {
                score[here] = onset + best;
                previous[here] = from;
            } else {
                score[here] = onset;
                previous[here] = -1;
            }
        }
        // The best way into each period from another one at this hop.
        for (int j = 0; j < states && states > 1; ++j) {
            const auto here = static_cast<std::size_t>(t * states + j);
            switchFrom[here] = -1;
            for (int i = 0; i < states; ++i) {
                const auto at = static_cast<std::size_t>(t * states + i);
                if (i != j && (switchFrom[here] < 0 || score[at] > switchScore[here])) {
                    switchScore[here] = score[at];
                    switchFrom[here] = static_cast<int>(at);
                }
            }
            switchScore[here] -= kPeriodChange;
        }
    }
    int last = std::max(0, hops - static_cast<int>(period)) * states;
    for (int at = last; at < hops * states; ++at) {
        if (score[static_cast<std::size_t>(at)] > score[static_cast<std::size_t>(last)]) last = at;
    }
    beatHops.clear();
    for (int at = last; at >= 0; at = previous[static_cast<std::size_t>(at)]) {
        beatHops.push_back(at / states);
    }
    std::reverse(beatHops.begin(), beatHops.end());
    // Beats with no onset near them (silence, a fade, a break) go when they come
    // kWeakRun or more in a row, or at either end: the path counts on through
    // them, but there is no beat to mix on.
    if (beatHops.empty()) return true;
    strengths.clear();
    for (int t : beatHops) strengths.push_back(envelope[static_cast<std::size_t>(t)]);
    // A tenth of the strength most beats reach (three in four beats are weaker
    // than it), and at least a trace above the rounding noise of the mean taken
    // off (the envelope has unit deviation), so silence is never strong.
    const auto upper = strengths.begin() + static_cast<std::ptrdiff_t>(strengths.size() * 3 / 4);
    std::nth_element(strengths.begin(), upper, strengths.end());
    const double weak = std::max(0.1 * *upper, 1e-3);
    auto strong = [&](int t) {
        const int lo = std::max(0, t - kRefineHops);
        const int hi = std::min(hops - 1, t + kRefineHops);
        for (int k = lo; k <= hi; ++k) {
            if (envelope[static_cast<std::size_t>(k)] > weak) return true;
        }
        return false;
    };
    std::size_t kept = 0;
    std::size_t k = 0;
    const std::size_t count = beatHops.size();
    bool any = false;
    while (k < count) {
        if (strong(beatHops[k])) {
            beatHops[kept++] = beatHops[k++];
            any = true;
            continue;
        }
        std::size_t runEnd = k;
        while (runEnd < count && !strong(beatHops[runEnd])) ++runEnd;
        const bool atAnEnd = !any || runEnd == count;
        if (!atAnEnd && runEnd - k < kWeakRun) {
            while (k < runEnd) beatHops[kept++] = beatHops[k++];
        }
        k = runEnd;
    }
    beatHops.resize(kept);
    return true;
}

void OnsetBeatTracker::ChoosePhase() {
    if (beatHops.size() < static_cast<std::size_t>(kMinBeats)) return;
    // The mean of the peaks (within kRefineHops) of an onset strength a share
    // of a period after each beat.
    auto peaks = [&](const std::vector<double>& strength, double share) {
        const int offset = static_cast<int>(std::lround(share * period));
        double sum = 0.0;
        for (int t : beatHops) {
            const int lo = std::max(0, t + offset - kRefineHops);
            const int hi = std::min(hops - 1, t + offset + kRefineHops);
            double peak = 0.0;
            for (int k = lo; k <= hi; ++k)
                peak = std::max(peak, strength[static_cast<std::size_t>(k)]);
            sum += peak;
        }
        return sum / static_cast<double>(beatHops.size());
    };
    // Hats, shakers and off-beat chords often make the off-beats the stronger
    // onsets, and the path follows them; the bass drum and the bass play on the
    // beat. Where the low band rises clearly more half a period on, the path is
    // on the off-beats.
    if (peaks(lowRise, 0.5) > kLowBandOnBeat * peaks(lowRise, 0.0)) {
        const int half = static_cast<int>(std::lround(period / 2.0));
        std::size_t kept = 0;
        for (int t : beatHops) {
            if (t + half < hops) beatHops[kept++] = t + half;
        }
        beatHops.resize(kept);
        if (beatHops.size() < static_cast<std::size_t>(kMinBeats)) return;
    }
    auto after = [&](double share) { return peaks(envelope, share); };
    // A swung beat is long-short: its off-beat comes two thirds of the way to
    // the next beat. Short-long beats are the off-beats themselves, which
    // often sound stronger than the beat: the beat is a third of a period on,
    // where the onsets stand out from those a sixth of a period either side
    // of them and from those two thirds on, and it is a note of the song,
    // not a faint one beside the off-beat (a ghost note, a shaker). Between
    // the beats of a busy pattern the onsets are about as strong everywhere:
    // the strongest of them may fall a third on without being a beat.
    const double sixth = after(1.0 / 6.0);
    const double third = after(1.0 / 3.0);
    const double half = after(0.5);
    const double twoThirds = after(2.0 / 3.0);
    if (third <= kShortLong * std::max({sixth, half, twoThirds})) return;
    if (third < kSwungBeat * after(0.0)) return;
    const int offset = static_cast<int>(std::lround(period / 3.0));
    std::size_t kept = 0;
    for (int t : beatHops) {
        if (t + offset < hops) beatHops[kept++] = t + offset;
    }
    beatHops.resize(kept);
}

void OnsetBeatTracker::RefineBeats() {
    beats.clear();
    for (int t : beatHops) {
        int peak = t;
        const int lo = std::max(1, t - kRefineHops);
        const int hi = std::min(hops - 2, t + kRefineHops);
        for (int k = lo; k <= hi; ++k) {
            // Nearer the tracked hop wins a tie.
            const double here = envelope[static_cast<std::size_t>(k)];
            const double there = envelope[static_cast<std::size_t>(peak)];
            if (here > there || (here == there && std::abs(k - t) < std::abs(peak - t))) peak = k;
        }
        double shift = 0.0;
        if (peak >= 1 && peak + 1 < hops) {
            const double a = envelope[static_cast<std::size_t>(peak - 1)];
            const double b = envelope[static_cast<std::size_t>(peak)];
            const double c = envelope[static_cast<std::size_t>(peak + 1)];
            const double curve = a - 2.0 * b + c;
            if (curve < 0.0) shift = std::clamp(0.5 * (a - c) / curve, -0.5, 0.5);
        }
        const double at = (peak + shift + kAttackInHop) * kHopFrames;
        const int position = std::clamp(static_cast<int>(std::lround(at)), 0, frames - 1);
        if (beats.empty() || position > beats.back()) beats.push_back(position);
    }
}

bool OnsetBeatTracker::FitTempo() {
    if (static_cast<int>(beats.size()) < kMinBeats) return false;
    const double step = period * kHopFrames;
    // The longest steady stretch: each interval within kSteadyShare of the
    // stretch's mean so far, a gap of n periods within it of n means (a gap
    // that puts the beats off their phase ends the stretch, even where its n
    // periods are as long as n means nearly). A stretch begins with an interval
    // of one period.
    std::size_t bestFirst = 0, bestEnd = 0;
    std::size_t first = 0;
    double sum = 0.0, intervals = 0.0;
    for (std::size_t k = 1; k <= beats.size(); ++k) {
        bool steady = false;
        double d = 0.0, n = 0.0;
        if (k < beats.size()) {
            d = beats[k] - beats[k - 1];
            n = std::max(1.0, std::round(d / step));
            const double mean = intervals > 0.0 ? sum / intervals : 0.0;
            steady = intervals == 0.0 ? n == 1.0 : std::abs(d - n * mean) <= kSteadyShare * mean;
            if (steady) {
                sum += d;
                intervals += n;
            }
        }
        if (!steady) {
            // A stretch at a section's tempo is no measure of the song's.
            const bool own =
                intervals == 0.0 || std::abs(sum / intervals - step) <= kOwnShare * step;
            if (own && k - first > bestEnd - bestFirst) {
                bestFirst = first;
                bestEnd = k;
            }
            // The interval that ended the stretch begins the next one, unless
            // it spans a gap.
            const bool begins = k < beats.size() && n == 1.0;
            first = begins ? k - 1 : k;
            sum = begins ? d : 0.0;
            intervals = begins ? 1.0 : 0.0;
        }
    }
    if (bestEnd - bestFirst < static_cast<std::size_t>(kMinBeats)) return false;
    // A least-squares line through the stretch's positions against their beat
    // numbers.
    double n = 0.0;
    double sumN = 0.0, sumX = 0.0, sumNN = 0.0, sumNX = 0.0;
    for (std::size_t k = bestFirst; k < bestEnd; ++k) {
        if (k > bestFirst) n += std::max(1.0, std::round((beats[k] - beats[k - 1]) / step));
        const double x = beats[k];
        sumN += n;
        sumX += x;
        sumNN += n * n;
        sumNX += n * x;
    }
    const double count = static_cast<double>(bestEnd - bestFirst);
    const double spread = sumNN - sumN * sumN / count;
    if (spread <= 0.0) return false;
    const double framesPerBeat = (sumNX - sumN * sumX / count) / spread;
    if (framesPerBeat <= 0.0) return false;
    bpm = 60.0 * rate / framesPerBeat;
    return true;
}

int OnsetBeatTracker::Run() {
    bpm = 0.0;
    estimatedBpm = 0.0;
    beats.clear();
    confidence = 0.0;
    if (!FillGaps()) return kStopped;
    if (ShouldStop()) return kStopped;
    BuildEnvelope();
    if (!EstimateTempo()) return kNoBeat;
    if (ShouldStop()) return kStopped;
    if (confidence <= 0.0) return kNoBeat;
    return TrackAt(estimatedBpm);
}

int OnsetBeatTracker::TrackAt(double tempo) {
    bpm = 0.0;
    beats.clear();
    if (tempo < kMinBpm / 2.0 || tempo > kMaxBpm * 2.0) return kNoBeat;
    period = HopsPerMinute(rate) / tempo;
    BuildLocalScore();
    FindSectionPeriods();
    // A path held close to the period keeps to one row of beats through
    // stretches where the off-beats or a swing's notes are the stronger
    // onsets; one held loosely follows a change of tempo. The close one is
    // kept unless it leaves many beats with no onset under them: then the
    // tempo changed.
    if (!TrackBeats(kTightness)) {
        beatHops.clear();
        return kStopped;
    }
    // A close path with a beat on nearly every period between its ends lost
    // none: the loose one is not needed (the tracking is the analysis's
    // longest pass).
    const double spanned =
        beatHops.empty() ? 0.0 : std::round((beatHops.back() - beatHops.front()) / period) + 1.0;
    if (static_cast<double>(beatHops.size()) < kCloseShare * spanned) {
        closeHops.assign(beatHops.begin(), beatHops.end());
        if (!TrackBeats(kLooseTightness)) {
            beatHops.clear();
            return kStopped;
        }
        if (static_cast<double>(closeHops.size()) >=
            kCloseShare * static_cast<double>(beatHops.size())) {
            beatHops.swap(closeHops);
        }
    }
    ChoosePhase();
    RefineBeats();
    return FitTempo() ? kDone : kNoBeat;
}
