#include "analysis/BarTracker.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "sources/SmartCachingFile.h"

namespace {

// Upper edges of the four energy bands, Hz (the last runs to the top).
constexpr double kBandEdges[] = {150.0, 500.0, 2000.0};
// The pitch classes are taken from this range, Hz.
constexpr double kLowestPitch = 65.0;
constexpr double kHighestPitch = 2000.0;
// Spectra over a beat start this far apart, frames.
constexpr int kSpectrumStep = 2048;
// The level is measured in blocks of this many seconds.
constexpr double kBlockSeconds = 0.1;
// The music has started where every stretch of kWindowBlocks (the 3 s of a
// short-term loudness) that begins within the next kHeldBlocks holds its
// level: a mix entering there sounds at the song's level from the first, where
// a lone hit or a swell in a quiet lead would have it fade into the lead.
constexpr int kWindowBlocks = 30;
constexpr int kHeldBlocks = 80;
// Blocks below this level are digital silence and left out of the median, dB.
constexpr double kSilenceDb = -80.0;
// How much a beat's accent in the lowest band weighs against its change of
// harmony in the evidence of a bar starting there. Measured on the MIDI renders
// of the development corpus: the harmony tells most, the lowest band's accent
// (a bass note, a kick) adds to it; the change of band energies points to
// nothing in particular and does not count.
constexpr double kAccentWeight = 0.5;
// The accent's windows start this many frames early (12 ms).
constexpr int kAccentLead = 256;
// Differences smaller than these are no evidence: the z-scores are taken over
// at least this deviation (a rise in log energy; one less the cosine of two
// chromas).
constexpr double kAccentSpread = 0.5;
constexpr double kHarmonySpread = 0.02;
// The chords of this many beats after a beat are set against those before it.
constexpr std::size_t kHarmonyBeats = 2;

double Z(double value, double mean, double deviation) {
    return deviation > 0.0 ? (value - mean) / deviation : 0.0;
}

// Mean and deviation of values.
std::pair<double, double> Spread(const std::vector<double>& values) {
    if (values.empty()) return {0.0, 0.0};
    double mean = 0.0;
    for (double v : values) mean += v;
    mean /= static_cast<double>(values.size());
    double squares = 0.0;
    for (double v : values) squares += (v - mean) * (v - mean);
    return {mean, std::sqrt(squares / static_cast<double>(values.size()))};
}

}  // namespace

BarTracker::BarTracker(SmartCachingFile* source, const std::atomic<int>* keepRunning)
    : source(source),
      keepRunning(keepRunning),
      rate(source->Rate()),
      frames(source->Length()),
      fft(kFftSize),
      accentFft(kAccentFrames) {
    samples.assign(kFftSize, 0.0);
    accentSamples.assign(kAccentFrames, 0.0);
    for (int bin = 1; bin < kAccentFrames / 2; ++bin) {
        const double hz = static_cast<double>(bin) * rate / kAccentFrames;
        int band = 0;
        while (band < kBands - 1 && hz >= kBandEdges[band]) ++band;
        accentBinsOfBand[static_cast<std::size_t>(band)].push_back(bin);
    }
    power.assign(kFftSize / 2, 0.0);
    bandOfBin.assign(kFftSize / 2, 0);
    chromaOfBin.assign(kFftSize / 2, -1);
    for (int bin = 1; bin < kFftSize / 2; ++bin) {
        const double hz = static_cast<double>(bin) * rate / kFftSize;
        int band = 0;
        while (band < kBands - 1 && hz >= kBandEdges[band]) ++band;
        bandOfBin[static_cast<std::size_t>(bin)] = band;
        if (hz >= kLowestPitch && hz <= kHighestPitch) {
            const long note = std::lround(12.0 * std::log2(hz / 440.0)) + 69;
            chromaOfBin[static_cast<std::size_t>(bin)] = static_cast<int>(((note % 12) + 12) % 12);
        }
        binsOfBand[static_cast<std::size_t>(band)].push_back(bin);
        if (chromaOfBin[static_cast<std::size_t>(bin)] >= 0) {
            binsOfChroma[static_cast<std::size_t>(chromaOfBin[static_cast<std::size_t>(bin)])]
                .push_back(bin);
        }
    }
}

bool BarTracker::ShouldStop() const {
    return keepRunning != nullptr && keepRunning->load() == 0;
}

void BarTracker::ReadWindowed(int first, int count, std::vector<double>& into) {
    // count frames from first, the rest of the transform's window left silent.
    // Only what the read leaves unwritten is cleared: a window is 32 KB.
    const int from = std::max(0, first);
    const int to = std::min(frames, first + count);
    std::ptrdiff_t readFrom = 0;
    std::ptrdiff_t readTo = 0;
    if (to > from) {
        readFrom = from - first;
        readTo = to - first;
        int n = to - from;
        source->GetData(from, into.data() + readFrom, &n);
    }
    std::fill(into.begin(), into.begin() + readFrom, 0.0);
    std::fill(into.begin() + readTo, into.end(), 0.0);
    // A Hann window over the frames counted, made once per length.
    const std::vector<double>& window = WindowOf(count);
    for (int i = 0; i < count; ++i) {
        into[static_cast<std::size_t>(i)] *= window[static_cast<std::size_t>(i)];
    }
}

void BarTracker::Spectrum(int first, int count) {
    ReadWindowed(first, count, samples);
    // Powers straight from the transform's own output, whose sign convention
    // they do not see.
    const double* out = fft.ForwardRealHalfSpectrum(samples.data());
    for (int bin = 0; bin < kFftSize / 2; ++bin) {
        const double re = out[2 * bin];
        const double im = out[2 * bin + 1];
        power[static_cast<std::size_t>(bin)] = re * re + im * im;
    }
}

std::array<double, BarTracker::kBands> BarTracker::AccentEnergies(int first) {
    ReadWindowed(first, kAccentFrames, accentSamples);
    const double* out = accentFft.ForwardRealHalfSpectrum(accentSamples.data());
    std::array<double, kBands> energy{};
    for (int b = 0; b < kBands; ++b) {
        double sum = 0.0;
        for (int bin : accentBinsOfBand[static_cast<std::size_t>(b)]) {
            sum += out[2 * bin] * out[2 * bin] + out[2 * bin + 1] * out[2 * bin + 1];
        }
        energy[static_cast<std::size_t>(b)] = sum;
    }
    return energy;
}

const std::vector<double>& BarTracker::WindowOf(int count) {
    std::vector<double>& window = windows[count];
    if (window.empty()) {
        window.resize(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / count);
            window[static_cast<std::size_t>(i)] = w / 32768.0;
        }
    }
    return window;
}

bool BarTracker::MeasureBeats(const std::vector<int>& beats) {
    const std::size_t count = beats.size();
    features.assign(count, {});
    std::vector<int> steps;
    for (std::size_t k = 1; k < count; ++k) steps.push_back(beats[k] - beats[k - 1]);
    std::nth_element(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2),
                     steps.end());
    const int beat = steps[steps.size() / 2];
    // Each band's and each pitch class's sum in the order of its bins, one
    // band or class at a time (the bins of a band are contiguous), so that no
    // sum waits on a store of another.
    auto addBands = [&](std::array<double, kBands>& energy) {
        for (int b = 0; b < kBands; ++b) {
            double sum = energy[static_cast<std::size_t>(b)];
            for (int bin : binsOfBand[static_cast<std::size_t>(b)]) {
                sum += power[static_cast<std::size_t>(bin)];
            }
            energy[static_cast<std::size_t>(b)] = sum;
        }
    };
    std::vector<std::array<double, kBands>> beforeAccent(count);
    std::array<double, kBands> meanAfter{};
    for (std::size_t k = 0; k < count; ++k) {
        if (ShouldStop()) return false;
        BeatFeatures& f = features[k];
        const int at = beats[k];
        const int next = k + 1 < count ? std::min(beats[k + 1], at + 2 * beat) : at + beat;
        // Both windows a little early: a beat may lie a few milliseconds after
        // its attack, which must not fall in the window before it.
        const auto before = AccentEnergies(at - kAccentLead - kAccentFrames);
        const auto after = AccentEnergies(at - kAccentLead);
        for (int b = 0; b < kBands; ++b) {
            const auto band = static_cast<std::size_t>(b);
            // The energies for now; the rises once the song's level is known.
            f.accent[band] = after[band];
        }
        std::array<double, kBands> energy{};
        int spectra = 0;
        for (int first = at; spectra == 0 || first + kFftSize <= next; first += kSpectrumStep) {
            Spectrum(first, kFftSize);
            addBands(energy);
            for (int c = 0; c < kChroma; ++c) {
                double sum = f.chroma[static_cast<std::size_t>(c)];
                for (int bin : binsOfChroma[static_cast<std::size_t>(c)]) {
                    sum += std::sqrt(power[static_cast<std::size_t>(bin)]);
                }
                f.chroma[static_cast<std::size_t>(c)] = sum;
            }
            ++spectra;
        }
        double length = 0.0;
        for (double c : f.chroma) length += c * c;
        length = std::sqrt(length);
        for (double& c : f.chroma) c = length > 1e-9 ? c / length : 0.0;
        for (int b = 0; b < kBands; ++b) {
            const auto band = static_cast<std::size_t>(b);
            f.level[band] = std::log(energy[band] / spectra + 1e-10);
            beforeAccent[k][band] = before[band];
            meanAfter[band] += f.accent[band] / static_cast<double>(count);
        }
    }
    // A rise from below a thousandth of the band's mean level is not heard
    // as more than one from that level: between clicks in silence the energy
    // before each beat is only rounding noise.
    for (std::size_t k = 0; k < count; ++k) {
        for (std::size_t band = 0; band < kBands; ++band) {
            const double floor = meanAfter[band] * 1e-3 + 1e-12;
            features[k].accent[band] = std::max(0.0, std::log(features[k].accent[band] + floor) -
                                                         std::log(beforeAccent[k][band] + floor));
        }
    }
    // The evidence of a bar starting at each beat, each measure as a z-score
    // over the song.
    std::vector<double> harmony(count);
    for (std::size_t k = 1; k < count; ++k) {
        // The chords of the beats from this one on against those before it.
        const std::size_t side = kHarmonyBeats;
        std::array<double, kChroma> before{}, after{};
        for (std::size_t s = 0; s < side; ++s) {
            if (k >= s + 1) {
                for (std::size_t c = 0; c < kChroma; ++c)
                    before[c] += features[k - 1 - s].chroma[c];
            }
            if (k + s < count) {
                for (std::size_t c = 0; c < kChroma; ++c) after[c] += features[k + s].chroma[c];
            }
        }
        double dot = 0.0, nb = 0.0, na = 0.0;
        for (std::size_t c = 0; c < kChroma; ++c) {
            dot += before[c] * after[c];
            nb += before[c] * before[c];
            na += after[c] * after[c];
        }
        harmony[k] = nb > 0.0 && na > 0.0 ? 1.0 - dot / std::sqrt(nb * na) : 0.0;
    }
    harmony[0] = count > 1 ? harmony[1] : 0.0;
    const auto [harmonyMean, harmonyDeviation] = Spread(harmony);
    // Each band's accent: mean and deviation over the song.
    std::array<std::pair<double, double>, kBands> bands{};
    std::vector<double> accents(count);
    for (std::size_t b = 0; b < kBands; ++b) {
        for (std::size_t k = 0; k < count; ++k) accents[k] = features[k].accent[b];
        bands[b] = Spread(accents);
    }
    auto accentZ = [&](std::size_t k, std::size_t b) {
        return Z(features[k].accent[b], bands[b].first, std::max(bands[b].second, kAccentSpread));
    };
    for (std::size_t k = 0; k < count; ++k) {
        features[k].barStart =
            kAccentWeight * accentZ(k, 0) +
            Z(harmony[k], harmonyMean, std::max(harmonyDeviation, kHarmonySpread));
        // A snare or a clap: above 500 Hz, as a kick or a bass note is not.
        features[k].backBeat = accentZ(k, 2) + accentZ(k, 3);
    }
    return true;
}

double BarTracker::CountBeats(const std::vector<int>& beats, int meter, double backBeatWeight,
                              std::vector<int>& placed) {
    const std::size_t count = beats.size();
    std::vector<int> steps;
    for (std::size_t k = 1; k < count; ++k) steps.push_back(beats[k] - beats[k - 1]);
    std::nth_element(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2),
                     steps.end());
    const double beat = steps[steps.size() / 2];
    const auto m = static_cast<std::size_t>(meter);
    // score[k * meter + p]: the best count that puts beat k at place p.
    std::vector<double> score(count * m, 0.0);
    std::vector<int> from(count * m, 0);
    for (std::size_t p = 0; p < m; ++p) score[p] = p == 0 ? features[0].barStart : 0.0;
    for (std::size_t k = 1; k < count; ++k) {
        // A gap of n beats moves the count on by n.
        const int n = std::max(1, static_cast<int>(std::lround((beats[k] - beats[k - 1]) / beat)));
        for (std::size_t p = 0; p < m; ++p) {
            double best = -1e300;
            int bestFrom = 0;
            for (std::size_t q = 0; q < m; ++q) {
                const bool follows = (q + static_cast<std::size_t>(n)) % m == p;
                const double value = score[(k - 1) * m + q] - (follows ? 0.0 : kSlipCost);
                if (value > best) {
                    best = value;
                    bestFrom = static_cast<int>(q);
                }
            }
            const double evidence = p == 0 ? features[k].barStart
                                    : meter == 4 && p % 2 == 1
                                        ? backBeatWeight * features[k].backBeat
                                        : 0.0;
            score[k * m + p] = best + evidence;
            from[k * m + p] = bestFrom;
        }
    }
    placed.assign(count, 0);
    std::size_t p = 0;
    for (std::size_t q = 1; q < m; ++q) {
        if (score[(count - 1) * m + q] > score[(count - 1) * m + p]) p = q;
    }
    for (std::size_t k = count; k-- > 0;) {
        placed[k] = static_cast<int>(p);
        if (k > 0) p = static_cast<std::size_t>(from[k * m + p]);
    }
    // How much the bar starts stand out of the other beats.
    double starts = 0.0, others = 0.0;
    int startCount = 0, otherCount = 0;
    for (std::size_t k = 0; k < count; ++k) {
        if (placed[k] == 0) {
            starts += features[k].barStart;
            ++startCount;
        } else {
            others += features[k].barStart;
            ++otherCount;
        }
    }
    if (startCount == 0 || otherCount == 0) return 0.0;
    return starts / startCount - others / otherCount;
}

void BarTracker::FindDownbeats(const std::vector<int>& beats) {
    std::vector<int> three;
    const double four = CountBeats(beats, 4, 0.0, places);
    const double threeContrast = CountBeats(beats, 3, 0.0, three);
    downbeats.clear();
    barBeats.clear();
    beatsPerBar = 0;
    // Beats all alike (a click track) have no bars: their best count stands
    // out only by chance.
    if (std::max(four, threeContrast) < kMinContrast) return;
    beatsPerBar = 4;
    if (threeContrast > kThreeOverFour * four) {
        beatsPerBar = 3;
        places = three;
    } else {
        CountBeats(beats, 4, kBackBeatWeight, places);
    }
    for (std::size_t k = 0; k < beats.size(); ++k) {
        if (places[k] == 0) {
            downbeats.push_back(beats[k]);
            barBeats.push_back(static_cast<int>(k));
        }
    }
}

void BarTracker::FindPhrases() {
    phraseBars = 0;
    phrases.clear();
    const std::size_t bars = barBeats.size();
    constexpr int kDims = kBands + kChroma + 1;
    // Per bar, the mean of its beats' features.
    std::vector<std::array<double, kDims>> barFeatures(bars);
    for (std::size_t n = 0; n < bars; ++n) {
        const auto first = static_cast<std::size_t>(barBeats[n]);
        const std::size_t end =
            n + 1 < bars ? static_cast<std::size_t>(barBeats[n + 1]) : features.size();
        auto& out = barFeatures[n];
        out.fill(0.0);
        for (std::size_t k = first; k < end; ++k) {
            const BeatFeatures& f = features[k];
            for (int b = 0; b < kBands; ++b) out[static_cast<std::size_t>(b)] += f.level[b];
            for (int c = 0; c < kChroma; ++c) {
                out[static_cast<std::size_t>(kBands + c)] += f.chroma[static_cast<std::size_t>(c)];
            }
            out[kDims - 1] += 2.0 * f.accent[0] + f.accent[1] + f.accent[2] + f.accent[3];
        }
        for (double& v : out) v /= static_cast<double>(std::max<std::size_t>(1, end - first));
    }
    // Each feature as a z-score over the bars, so that none outweighs the rest.
    for (int d = 0; d < kDims; ++d) {
        std::vector<double> column(bars);
        for (std::size_t n = 0; n < bars; ++n)
            column[n] = barFeatures[n][static_cast<std::size_t>(d)];
        const auto [mean, deviation] = Spread(column);
        for (std::size_t n = 0; n < bars; ++n) {
            auto& v = barFeatures[n][static_cast<std::size_t>(d)];
            v = Z(v, mean, deviation);
        }
    }
    // The change at each bar line, the two bars before against the two after.
    constexpr std::size_t kSide = 2;
    if (bars < 2 * kSide + 8) return;
    std::vector<double> change(bars, 0.0);
    std::vector<double> measured;
    for (std::size_t n = kSide; n + kSide <= bars; ++n) {
        double distance = 0.0;
        for (std::size_t d = 0; d < kDims; ++d) {
            double before = 0.0, after = 0.0;
            for (std::size_t s = 0; s < kSide; ++s) {
                before += barFeatures[n - 1 - s][d];
                after += barFeatures[n + s][d];
            }
            distance += (after - before) * (after - before) / (kSide * kSide);
        }
        change[n] = std::sqrt(distance);
        measured.push_back(change[n]);
    }
    const auto [mean, deviation] = Spread(measured);
    if (deviation <= 0.0) return;
    int bestLength = 0, bestOffset = 0;
    double best = 0.0;
    std::array<double, 3> scores{};
    std::array<int, 3> offsets{};
    const int lengths[] = {4, 8, 16};
    for (int l = 0; l < 3; ++l) {
        const int length = lengths[l];
        scores[static_cast<std::size_t>(l)] = -1e300;
        for (int offset = 0; offset < length; ++offset) {
            // The median change at the bar lines of the grid: one change as
            // large as the song's end (music to silence) is no grid.
            std::vector<double> at;
            for (std::size_t n = kSide; n + kSide <= bars; ++n) {
                if (static_cast<int>(n % static_cast<std::size_t>(length)) == offset) {
                    at.push_back(change[n]);
                }
            }
            if (at.size() < 2) continue;
            std::sort(at.begin(), at.end());
            const std::size_t half = at.size() / 2;
            const double middle = at.size() % 2 == 1 ? at[half] : 0.5 * (at[half - 1] + at[half]);
            const double score = (middle - mean) / deviation;
            if (score > scores[static_cast<std::size_t>(l)]) {
                scores[static_cast<std::size_t>(l)] = score;
                offsets[static_cast<std::size_t>(l)] = offset;
            }
        }
        best = std::max(best, scores[static_cast<std::size_t>(l)]);
    }
    if (best < kPhraseContrast) return;
    // The shortest length that shows the changes nearly as well as the best: a
    // phrase twice too long scores as well as the right one, a phrase too short
    // less.
    for (int l = 0; l < 3; ++l) {
        if (scores[static_cast<std::size_t>(l)] * kLongerPhrase >= best) {
            bestLength = lengths[l];
            bestOffset = offsets[static_cast<std::size_t>(l)];
            break;
        }
    }
    phraseBars = bestLength;
    for (std::size_t n = static_cast<std::size_t>(bestOffset); n < bars;
         n += static_cast<std::size_t>(bestLength)) {
        phrases.push_back(downbeats[n]);
    }
}

bool BarTracker::FindMusicStart(const std::vector<int>& beats) {
    musicStart = -1;
    const int block = static_cast<int>(kBlockSeconds * rate);
    const int blocks = frames / block;
    blockLevels.assign(static_cast<std::size_t>(blocks), kSilenceDb - 40.0);
    std::vector<double> buffer(static_cast<std::size_t>(block));
    std::vector<double> heard;
    for (int b = 0; b < blocks; ++b) {
        if (ShouldStop()) return false;
        int n = block;
        source->GetData(b * block, buffer.data(), &n);
        // Samples are whole numbers: their squares and every sum of a block's
        // squares are exact in a double, so four running sums give the very
        // sum one would, without waiting on each addition.
        double sums[4] = {0.0, 0.0, 0.0, 0.0};
        std::size_t i = 0;
        for (; i + 4 <= buffer.size(); i += 4) {
            for (std::size_t lane = 0; lane < 4; ++lane)
                sums[lane] += buffer[i + lane] * buffer[i + lane];
        }
        for (; i < buffer.size(); ++i) sums[0] += buffer[i] * buffer[i];
        const double squares = ((sums[0] + sums[1]) + (sums[2] + sums[3])) / (32768.0 * 32768.0);
        const double db = 10.0 * std::log10(squares / block + 1e-14);
        blockLevels[static_cast<std::size_t>(b)] = db;
        if (db > kSilenceDb) heard.push_back(db);
    }
    if (heard.empty()) return true;
    // Without bars, the first beat from there.
    const std::vector<int>& marks = downbeats.empty() ? beats : downbeats;
    std::nth_element(heard.begin(), heard.begin() + static_cast<std::ptrdiff_t>(heard.size() / 2),
                     heard.end());
    const double threshold = heard[heard.size() / 2] - kQuietLeadDb;
    const double loud = std::pow(10.0, threshold / 10.0);
    // power[k]: the summed power of the blocks before block k.
    std::vector<double> power(static_cast<std::size_t>(blocks) + 1, 0.0);
    for (int k = 0; k < blocks; ++k) {
        power[static_cast<std::size_t>(k) + 1] =
            power[static_cast<std::size_t>(k)] +
            std::pow(10.0, blockLevels[static_cast<std::size_t>(k)] / 10.0);
    }
    auto windowHolds = [&](int from) {
        const int to = std::min(blocks, from + kWindowBlocks);
        return power[static_cast<std::size_t>(to)] - power[static_cast<std::size_t>(from)] >=
               loud * (to - from);
    };
    for (int b = 0; b + kWindowBlocks <= blocks; ++b) {
        if (blockLevels[static_cast<std::size_t>(b)] < threshold) continue;
        bool held = true;
        for (int k = b; held && k <= std::min(b + kHeldBlocks, blocks - kWindowBlocks); ++k) {
            held = windowHolds(k);
        }
        if (!held) continue;
        if (b * kBlockSeconds < kShortestQuietLead) return true;
        // The attack may lie late in the block before.
        const int from = (b - 1) * block;
        const auto first = std::lower_bound(marks.begin(), marks.end(), from);
        if (first != marks.end() && *first < frames / 2) musicStart = *first;
        return true;
    }
    return true;
}

int BarTracker::Run(const std::vector<int>& beats) {
    beatsPerBar = 0;
    downbeats.clear();
    phraseBars = 0;
    phrases.clear();
    musicStart = -1;
    if (static_cast<int>(beats.size()) < kMinBeats) return kNoBars;
    if (!MeasureBeats(beats)) return kStopped;
    FindDownbeats(beats);
    FindPhrases();
    if (!FindMusicStart(beats)) return kStopped;
    return kDone;
}
