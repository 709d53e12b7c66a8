/*
 * Searches a song for a steady beat, one run of windows after another, until two runs agree on the
 * tempo. Run fills the windows array through ReadNextWindow and hands it to AnalyseRun, which has
 * AnalyseBand turn each band's envelope into a tempo, phase and amplitude and then lets the bands
 * vote. The history of candidates carries over between runs, and also between calls of Run. The
 * envelope, interval and removal buffers are shared scratch space, overwritten for each band, so
 * bands must be analysed one at a time.
 */
#include "analysis/TempoMatcher.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "sources/SmartCachingFile.h"

// The reader and slide are initialised from grid, so grid must stay declared before them. The
// slide has room for a window plus 64 further steps.
TempoMatcher::TempoMatcher(SmartCachingFile* source, int startFrame,
                           const std::atomic<int>* keepRunning)
    : startPosition(startFrame),
      grid(source, keepRunning),
      reader(grid.windowSize, kRunBins, &grid.fft),
      slide(static_cast<std::size_t>(grid.windowSize + kSlideSteps * grid.stepFrames), 0.0),
      envelope(kRunWindows, 0.0),
      unsmoothed(kRunWindows, 0.0),
      removal(kRunWindows, 0) {
    windows.resize(kRunWindows);
    // Peaks are at least two windows apart.
    intervals.reserve(kRunWindows / 2);
}

int TempoMatcher::ReadNextWindow() {
    SmartCachingFile& source = *grid.source;
    const int size = grid.windowSize;
    const int step = grid.stepFrames;
    const int previous = reader.windowPosition;
    reader.windowPosition = startPosition;
    // Frames can be reused only when the last window lies exactly one step back and overlaps this
    // one. The reader's initial position of -1 sends the first read down this full path.
    if (previous < 0 || startPosition != previous + step || step >= size) {
        slideOffset = 0;
        reader.RealIn = slide.data();
        return grid.ReadWindow(reader);
    }
    // One step on from the window before: its frames but the first step's
    // stay, and only the new ones are converted. The cache is asked for the
    // whole window first, as a whole read would ask, so that it reads the song
    // in the same pieces.
    const int from = std::clamp(startPosition, 0, source.Length());
    const int to = std::clamp(startPosition + size, 0, source.Length());
    if (to > from) source.Fill(from, to - from);
    slideOffset += step;
    // The window would run past the buffer, so the size - step frames it shares with the last one
    // move to the front. They already sit at the new slideOffset, because it was advanced first.
    if (static_cast<std::size_t>(slideOffset + size) > slide.size()) {
        std::memmove(slide.data(), slide.data() + slideOffset,
                     static_cast<std::size_t>(size - step) * sizeof(double));
        slideOffset = 0;
    }
    reader.RealIn = slide.data() + slideOffset;
    int count = step;
    return source.GetData(startPosition + size - step, reader.RealIn + size - step, &count);
}

// Each turn of the outer loop reads one run and judges it. startPosition is kept between calls, so
// another call goes on from where this one stopped.
int TempoMatcher::Run() {
    const int step = grid.stepFrames;
    for (;;) {
        const int origin = startPosition;
        for (int i = 0; i < kRunWindows; ++i) {
            if (grid.ShouldStop()) break;
            if (startPosition + step > grid.source->Length()) return kEndOfSong;
            if (ReadNextWindow() != 0) {
                // Skips the rest of the run: failing at window 150 adds 250 steps, which puts the
                // next call at origin + 400 steps.
                startPosition += step * (kRunWindows - i);
                return kReadFailed;
            }
            // Only the band magnitudes are needed one by one; the peak still covers the reader's
            // higher bins and serves as the loudness reference for quiet bands.
            reader.ComputeLowBins(kBands);
            AnalysisGrid::Throttle();
            Window& window = windows[static_cast<std::size_t>(i)];
            std::copy(reader.magnitudes, reader.magnitudes + kBands, window.magnitudes);
            window.peakMagnitude = reader.peakMagnitude;
            startPosition += step;
        }
        // Tested again because the break above leaves the run partly filled, with windows of the
        // previous run behind the new ones.
        if (grid.ShouldStop()) return kStopped;
        if (AnalyseRun(origin)) return kLocked;
    }
}

// Narrows the bands down in two votes, tempo and then phase, by zeroing count and meanAmp of those
// that disagree. A run that yields no candidate returns before the history is touched, so an
// earlier candidate survives it.
bool TempoMatcher::AnalyseRun(int origin) {
    const int rate = grid.rate;

    double loudest = 0.0;
    for (const Window& window : windows) loudest = std::max(loudest, window.peakMagnitude);

    bands[0] = BandResult{};
    for (int b = 1; b < kBands; ++b) AnalyseBand(b, origin, loudest, bands[b]);

    // Tempo vote: the amplitude-weighted mean, then again without the bands
    // outside A/1.1 .. A/0.9 of the first mean A.
    double weighted = 0.0;
    double weights = 0.0;
    bool anyBand = false;
    for (int b = 1; b < kBands; ++b) {
        if (bands[b].count == 0) continue;
        anyBand = true;
        weighted += bands[b].bpm * bands[b].meanAmp;
        weights += bands[b].meanAmp;
    }
    if (!anyBand) return false;
    // The divisor is positive: a band that took part has peaks of at least a tenth of its nonzero
    // maximum.
    const double firstMean = weighted / weights;
    for (int b = 1; b < kBands; ++b) {
        BandResult& band = bands[b];
        // For a first mean of 120 this keeps tempos from about 109.1 to 133.3. Zeroing meanAmp as
        // well keeps a dropped band from being chosen as the loudest below.
        if (band.bpm * kTempoVoteAbove < firstMean * 100 ||
            band.bpm * kTempoVoteBelow > firstMean * 100) {
            band.count = 0;
            band.meanAmp = 0.0;
        }
    }
    weighted = 0.0;
    weights = 0.0;
    for (int b = 1; b < kBands; ++b) {
        if (bands[b].count == 0) continue;
        weighted += bands[b].bpm * bands[b].meanAmp;
        weights += bands[b].meanAmp;
    }
    // With no band left the run has no intervals and fails the plausibility
    // test below; its period would be undefined.
    if (weights == 0.0) return false;
    const double runBpm = weighted / weights;
    // Frames per beat: at a rate of 22050 and 120 beats per minute, 11025.
    const int period = static_cast<int>(rate * 60 / runBpm);

    // Phase vote, around the band of the greatest mean amplitude.
    int best = 1;
    for (int b = 2; b < kBands; ++b) {
        if (bands[b].meanAmp > bands[best].meanAmp) best = b;
    }
    const double threshold = 0.5 * bands[best].meanAmp;
    int reference = bands[best].phase;
    for (int b = 1; b < kBands; ++b) {
        // Phases a whole period apart mark the same beat, so they are brought within half a period
        // before averaging. With period 11025 and reference 100, a phase of 10900 becomes -125.
        const int d = bands[b].phase - reference;
        if (d > period / 2) {
            bands[b].phase -= period;
        } else if (d < -(period / 2)) {
            bands[b].phase += period;
        }
    }
    int offsetSum = 0;
    int loudBands = 0;
    for (int b = 1; b < kBands; ++b) {
        if (bands[b].meanAmp >= threshold) {
            offsetSum += bands[b].phase - reference;
            ++loudBands;
        }
    }
    // Averages the offsets of the bands at least half as loud as the best one. The best band
    // itself qualifies, so loudBands is at least 1.
    reference += offsetSum / loudBands;
    for (int b = 1; b < kBands; ++b) {
        BandResult& band = bands[b];
        // With a period of 11025, bands up to 1653 frames away stay.
        if (band.count != 0 && std::abs(band.phase - reference) * 100 > period * kPhasePercent) {
            band.count = 0;
            band.meanAmp = 0.0;
        }
    }
    double phaseWeighted = 0.0;
    double phaseWeights = 0.0;
    for (int b = 1; b < kBands; ++b) {
        if (bands[b].count == 0) continue;
        phaseWeighted += (bands[b].phase - reference) * bands[b].meanAmp;
        phaseWeights += bands[b].meanAmp;
    }
    double phase = reference;
    if (phaseWeights != 0.0) phase = reference + phaseWeighted / phaseWeights;

    // Plausibility: enough intervals and a tempo that can be mixed.
    int totalIntervals = 0;
    for (int b = 1; b < kBands; ++b) totalIntervals += bands[b].count;
    if (totalIntervals <= kMinIntervals || runBpm >= kMaxBpm) return false;

    // Agreement with the candidates of the runs before, within 2 %.
    for (int h = 0; h < historyCount; ++h) {
        // Against a stored 120, a run of 123 fails because 12300 exceeds 12240. The old candidate
        // is then dropped and the new run is not stored either, so the next candidate starts the
        // history afresh.
        if (runBpm * 100 < history[h].bpm * (100 - kAgreementPercent) ||
            runBpm * 100 > history[h].bpm * (100 + kAgreementPercent)) {
            for (int later = h + 1; later < historyCount; ++later)
                history[later - 1] = history[later];
            --historyCount;
            return false;
        }
    }
    // The index stays in range because historyCount returns to 0 as soon as it reaches kHistory.
    RunCandidate& candidate = history[historyCount++];
    candidate.bpm = runBpm;
    for (int b = 0; b < kBands; ++b) {
        candidate.bandWeights[b] = bands[b].count != 0 ? bands[b].meanAmp : 0.0;
    }
    if (historyCount < kHistory) return false;

    bpm = runBpm;
    beatPosition = static_cast<int>(phase);
    // Near the start of the song the voted beat can fall before frame 0; the beat one period later
    // is taken instead.
    if (beatPosition < 0) beatPosition += static_cast<int>(rate * 60 / runBpm);
    for (int b = 0; b < kBands; ++b) {
        double sum = 0.0;
        for (int h = 0; h < historyCount; ++h) sum += history[h].bandWeights[b];
        // The weights are averaged over the agreeing runs, whereas bpm and beatPosition come from
        // the latest run alone.
        bandWeights[b] = sum / historyCount;
    }
    historyCount = 0;
    return true;
}

// Marks first and compacts afterwards, so the test sees the list as it was and the order is kept.
// An interval ending at a rejected peak goes too: from {10,5}, {15,6}, {21,5}, picking the second
// leaves only {21,5}. Earlier removals leave gaps, hence the check that the neighbour really ends
// there.
template <typename Test>
bool TempoMatcher::RemoveIntervals(Test test) {
    const std::size_t n = intervals.size();
    bool any = false;
    for (std::size_t i = 0; i < n; ++i) removal[i] = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!test(intervals[i])) continue;
        removal[i] = 1;
        any = true;
        if (i > 0 && intervals[i - 1].start + intervals[i - 1].length == intervals[i].start) {
            removal[i - 1] = 1;
        }
    }
    if (!any) return false;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (removal[i] == 0) intervals[kept++] = intervals[i];
    }
    intervals.resize(kept);
    return true;
}

// Shapes the band's envelope, lists its peaks as intervals, discards outliers and demands regular
// spacing. The result is emptied first, so each early return means that the band takes no part.
void TempoMatcher::AnalyseBand(int band, int origin, double loudest, BandResult& result) {
    result = BandResult{};
    const int n = kRunWindows;
    const int step = grid.stepFrames;
    double* e = envelope.data();
    double* u = unsmoothed.data();

    double top = 0.0;
    for (int t = 0; t < n; ++t) {
        e[t] = windows[t].magnitudes[band];
        top = std::max(top, e[t]);
    }
    // The test for zero also protects the divisions by top - floor1 and floor1 below.
    if (loudest * kQuietBandPercent > top * 100 || top == 0.0) return;

    // Floor at a third of the maximum, stretched back to the full height.
    const double floor1 = top / 3;
    // With a maximum of 90 the floor is 30: 60 becomes 45, 90 stays 90, and 20 becomes 0.
    for (int t = 0; t < n; ++t) e[t] = std::max(e[t] - floor1, 0.0) * top / (top - floor1);

    // Smoothing (0.25, 0.5, 0.25); the two end values stay.
    std::copy(e, e + n, u);
    // The neighbours come from the copy u, since e already holds smoothed values to the left of t.
    for (int t = 1; t < n - 1; ++t) e[t] = ((u[t - 1] + u[t + 1]) * 0.5 + u[t]) * 0.5;

    // Clip between a fifth and about half of the maximum: loud parts become
    // flat tops of 0.8 of it.
    const double floor2 = 0.2 * top;
    for (int t = 0; t < n; ++t) {
        // For a maximum of 90, values up to 18 become 0 and those from 48 on all become 72, the
        // flat top.
        e[t] = std::min(std::max(e[t] - floor2, 0.0), floor1) * (top - floor2) / floor1;
    }

    // Peaks: rising edges of at least a tenth of the maximum; a flat top counts at
    // its first index when it falls off on its right inside the run.
    intervals.clear();
    int previous = -1;
    int t = 0;
    while (t < n) {
        if (!(e[t] * 100 >= top * kPeakPercent && (t == 0 || e[t - 1] <= e[t]))) {
            ++t;
            continue;
        }
        int peak = -1;
        int next = t + 1;
        if (t == n - 1 || e[t] > e[t + 1]) {
            peak = t;
        } else if (e[t] == e[t + 1]) {
            // Walks to the end of the plateau and resumes there, so it counts once at most. One
            // that rises further or lasts to the end of the run gives no peak.
            int k = t + 2;
            while (k < n && e[k] == e[t]) ++k;
            if (k < n && e[k] < e[t]) peak = t;
            next = k;
        }
        if (peak >= 0) {
            // The first peak only opens an interval, so p peaks give p - 1 intervals.
            if (previous >= 0) intervals.push_back({previous, peak - previous});
            previous = peak;
        }
        t = next;
    }

    // Weak peaks: below 30 % of the amplitude-weighted mean amplitude.
    for (;;) {
        double sum = 0.0;
        double squares = 0.0;
        for (const Interval& interval : intervals) {
            const double a = e[interval.start];
            sum += a;
            squares += a * a;
        }
        // Squares over sum lets strong peaks dominate: amplitudes 72, 72 and 9 give about 68.3,
        // and 9 falls below 30 % of that. Removals change the mean, so the test repeats until
        // nothing goes.
        const double mean = sum == 0.0 ? squares : squares / sum;
        if (!RemoveIntervals(
                [&](const Interval& i) { return e[i.start] * 100 < mean * kWeakPeakPercent; }))
            break;
    }

    // Length outliers: outside L/1.4 .. L/0.6 of the mean length L.
    while (!intervals.empty()) {
        int total = 0;
        for (const Interval& interval : intervals) total += interval.length;
        // Lengths 50, 50, 50 and 20 give a mean of 42, which keeps 31 to 69 and drops the 20. The
        // next pass then works with a mean of 50.
        const int mean = total / static_cast<int>(intervals.size());
        if (!RemoveIntervals([&](const Interval& i) {
                return !(i.length * kLongestPercent < mean * 100 &&
                         i.length * kShortestPercent > mean * 100);
            })) {
            break;
        }
    }

    const int count = static_cast<int>(intervals.size());
    int total = 0;
    for (const Interval& interval : intervals) total += interval.length;
    int mean = 0;
    if (count > 0) {
        mean = total / count;
        int deviation = 0;
        for (const Interval& interval : intervals) deviation += std::abs(interval.length - mean);
        // Integer division throughout: with a mean of 50, an average deviation below 6 windows
        // counts as at most 10 % and passes. Peaks lie at least two windows apart, so mean is not
        // 0.
        if ((deviation / count) * 100 / mean > kDeviationPercent) return;
    }
    if (count < 4) return;
    for (const Interval& interval : intervals) {
        // For a mean of 50, lengths from 42 to 62 pass; a single one outside rejects the whole
        // band.
        if (interval.length * kRegularLongest > mean * 100 ||
            interval.length * kRegularShortest < mean * 100) {
            return;
        }
    }

    double amplitudes = 0.0;
    for (const Interval& interval : intervals) amplitudes += e[interval.start];
    result.meanAmp = amplitudes / count;
    // The rate over step is windows per second, so at 100 of them a mean of 50 windows gives 120.
    result.bpm = 60 * (static_cast<double>(grid.rate) / step) / mean;
    result.count = count;
    result.bandMax = top;
    int phase = origin + step * intervals.front().start;
    const int bandPeriod = step * mean;
    while (phase > origin + bandPeriod) phase -= bandPeriod;
    // Leaves the phase within half a period of origin, on either side. With origin 0 and a period
    // of 11000, a first peak at 30000 steps back to 8000 and then to -3000.
    if (std::abs(phase - origin) > bandPeriod / 2) phase -= bandPeriod;
    result.phase = phase;
}
