/*
 * Walks from beat to beat, carrying a cursor and a running tempo from one step to the next. For
 * each step Run has NextStep set the search range, ReadStep fill spectra and Vote turn them into a
 * measured beat and a count of agreeing bands; Accept or Miss then moves the cursor. Vote reads
 * what ReadStep has just written, so that order is fixed. The cursor also advances over assumed
 * beats, while lastBeat moves only when a beat is stored. The gap between the two tells Miss when
 * the beat is lost and Accept how many beats to fill in.
 */
#include "analysis/BeatTracker.h"

#include <algorithm>
#include <cstdlib>

#include "sources/SmartCachingFile.h"

BeatTracker::BeatTracker(SmartCachingFile* source, int direction, const TempoLock& lock,
                         const std::atomic<int>* keepRunning, int limit)
    : cursor(lock.beatPosition),
      direction(direction),
      tempo(lock.bpm),
      limit(limit),
      lock(lock),
      lastBeat(lock.beatPosition),
      grid(source, keepRunning),
      reader(grid.windowSize, kBins, &grid.fft),
      envelope(kSpectra, 0.0),
      smoothed(kSpectra, 0.0) {
    int voters = 0;
    for (double weight : lock.bandWeights) {
        if (weight > 0.0) ++voters;
    }
    // Half the voting bands, rounded down, must agree: 5 voters need 2. A single voter is kept at
    // 1, because 1 / 2 would ask for none.
    minBands = voters >= 2 ? voters / 2 : voters;
    spectra.resize(kSpectra);
    beatList.reserve(kBeatListGrowth);
}

void BeatTracker::Append(int position, double interval) {
    if (beatList.size() == beatList.capacity()) beatList.reserve(beatList.size() + kBeatListGrowth);
    beatList.push_back({position, interval});
    lastBeat = position;
}

int BeatTracker::Run() {
    // Backward, the first expected beat is the lock position itself.
    if (direction == -1) cursor += static_cast<int>(grid.rate * 60 / tempo);

    for (;;) {
        const Step step = NextStep();
        // Checked before any reading: forward, a whole grid step must still fit after the last
        // window start; backward, the first window may not start before the limit.
        if (direction > 0 ? step.last + grid.stepFrames > limit : step.first < limit) {
            return kLimitReached;
        }
        // Accept overwrites the cursor but needs the old one to measure the new beat's interval.
        const int cursorBefore = cursor;
        int windows = 0;
        if (const int failed = ReadStep(step, windows)) return failed;
        int measured = 0;
        const int agreeing = Vote(step, windows, measured);
        if (lost == 1) {
            if (!FollowWhileLost(step, agreeing)) return kBeatLost;
            // If lost was just cleared, this same step completed the recovery and falls through to
            // Accept, which also fills in the beats passed over while lost. Otherwise only the
            // cursor advances and nothing is stored.
            if (lost == 1) {
                cursor = step.expected;
                continue;
            }
        }
        if (agreeing >= minBands) {
            Accept(step, measured, cursorBefore);
        } else {
            Miss(step);
        }
    }
}

BeatTracker::Step BeatTracker::NextStep() const {
    Step next;
    const int frames = grid.stepFrames;
    next.period = static_cast<int>(grid.rate * 60 / tempo);
    next.expected = cursor + direction * next.period;
    const int tolerance = next.period * kTolerancePercent / 100;
    // The range snaps to multiples of the grid step, the start rounded down and the end to the
    // nearest. With frames = 220, expected = 100000 and a tolerance of 1653, the windows run from
    // 98340 to 101640.
    next.first = frames * ((next.expected - tolerance) / frames);
    next.last = frames * ((frames / 2 + tolerance + next.expected) / frames);
    return next;
}

int BeatTracker::ReadStep(const Step& step, int& windows) {
    bool readFailed = false;
    for (int p = step.first; p <= step.last && !grid.ShouldStop() && windows < kSpectra;
         p += grid.stepFrames) {
        reader.windowPosition = p;
        if (grid.ReadWindow(reader) != 0) {
            cursor = p;
            readFailed = true;
            break;
        }
        reader.Compute();
        AnalysisGrid::Throttle();
        Window& window = spectra[static_cast<std::size_t>(windows)];
        std::copy(reader.magnitudes, reader.magnitudes + kBins, window.magnitudes);
        window.peakMagnitude = reader.peakMagnitude;
        ++windows;
    }
    // A stop also ends the loop above early, so it must be caught here before Vote sees a partly
    // read step. It takes precedence over a read failure.
    if (grid.ShouldStop()) return kStopped;
    if (readFailed) return kReadFailed;
    return 0;
}

int BeatTracker::Vote(const Step& step, int windows, int& measuredFrame) {
    double loudest = 0.0;
    for (int i = 0; i < windows; ++i) loudest = std::max(loudest, spectra[i].peakMagnitude);

    // Band 0 is never searched; its strength of 0 makes both loops below skip it.
    bands[0] = BandResult{};
    for (int b = 1; b < TempoLock::kBands; ++b) {
        SearchBand(b, windows, loudest, step.expected, step.first, bands[b]);
    }

    // The measured beat: the votes' mean offset from the expected one.
    long long weightedOffsets = 0;
    // 64 bits are needed: at 60 BPM an offset can reach about 3300 frames, and with a strength of
    // 20000 some 33 such bands would fill an int.
    long long strengths = 0;
    for (const BandResult& band : bands) {
        if (band.strength == 0) continue;
        weightedOffsets += static_cast<long long>(band.position - step.expected) * band.strength;
        strengths += band.strength;
    }
    double measured = step.expected;
    if (strengths != 0) {
        measured =
            step.expected + static_cast<double>(weightedOffsets) / static_cast<double>(strengths);
    }
    measuredFrame = static_cast<int>(measured);
    int agreeing = 0;
    for (BandResult& band : bands) {
        if (band.strength == 0) continue;
        // With a period of 11025, votes up to 1102 frames from the mean stay. The mean is not
        // taken again afterwards, so dropped votes still have their share in measuredFrame.
        if (std::abs(band.position - measuredFrame) * 100 > step.period * kAgreementPercent) {
            band.strength = 0;
        } else {
            ++agreeing;
        }
    }
    return agreeing;
}

bool BeatTracker::FollowWhileLost(const Step& step, int agreeing) {
    if (agreeing >= minBands) {
        // Counts only good steps one period apart. The first good step after a weak one lies
        // further from prevExpected, so it merely sets the reference; six more must follow before
        // the count exceeds kStepsToRecover.
        if ((std::abs(step.expected - prevExpected) + step.period / 2) / step.period == 1) {
            ++recoverCount;
            if (recoverCount > kStepsToRecover) lost = 0;
        } else {
            recoverCount = 0;
        }
        prevExpected = step.expected;
    } else {
        recoverCount = 0;
        // Tested on weak steps only, so a run of good steps can finish recovering however long the
        // beat has been gone.
        if (std::abs(step.expected - lastBeat) / grid.rate > kLostSeconds) return false;
    }
    return true;
}

void BeatTracker::Accept(const Step& step, int measuredFrame, int cursorBefore) {
    cursor = (measuredFrame + step.expected) / 2;
    const int distance = cursor - lastBeat;
    // Rounds the distance to whole periods: 22000 frames at a period of 11025 gives 2, so one beat
    // is missing between.
    const int periods = (std::abs(distance) + step.period / 2) / step.period;
    if (periods > 1) {
        // Append moves lastBeat, so the start of the gap is kept here. From 100000 to 122000 with
        // 2 periods, the filler lands on 111000; a negative distance places fillers backward in
        // the same way.
        const int from = lastBeat;
        const double fillerInterval = std::abs(distance) / periods;
        for (int j = 1; j < periods; ++j) Append(from + distance * j / periods, fillerInterval);
    }
    // Measured from the previous cursor, accepted or assumed, not from the last stored beat, so
    // the interval stays near one period even after a gap.
    Append(cursor, std::abs(cursor - cursorBefore));
    if (beatList.size() > static_cast<std::size_t>(kTempoAfterBeats)) {
        double total = 0.0;
        for (const BeatRecord& beat : beatList) total += beat.interval;
        tempo = grid.rate * 60 / (total / static_cast<double>(beatList.size()));
    }
}

void BeatTracker::Miss(const Step& step) {
    cursor = step.expected;
    // The fourth weak step in a row is the one that finds more than three
    // beats missing, counting the one it expected.
    const int periodsSinceBeat =
        (std::abs(step.expected - lastBeat) + step.period / 2) / step.period;
    if (periodsSinceBeat - 1 > kMaxGapBeforeLost) {
        lost = 1;
        recoverCount = 0;
        prevExpected = lastBeat;
    }
}

// Leaves strength at 0, which means no vote, when the band took no part in the lock, is too quiet,
// or has no clear peak. The two work buffers are shared by all bands, and only their first windows
// entries are valid.
void BeatTracker::SearchBand(int band, int windows, double loudest, int expected, int first,
                             BandResult& result) {
    result = BandResult{};
    if (lock.bandWeights[band] == 0.0) return;

    double* v = envelope.data();
    double* s = smoothed.data();
    double top = 0.0;
    for (int i = 0; i < windows; ++i) {
        v[i] = spectra[i].magnitudes[band];
        top = std::max(top, v[i]);
    }
    result.bandMax = top;
    // Bands below a tenth of the step's loudest bin have nothing to say.
    if (loudest * 10 > top * 100 || top == 0.0) return;

    // Floor at a third of the maximum, stretched back to the full height.
    const double floor1 = top / 3;
    // With top = 90 the floor is 30: a value of 60 becomes 30 * 90 / 60 = 45, while 90 stays 90.
    for (int i = 0; i < windows; ++i) v[i] = std::max(v[i] - floor1, 0.0) * top / (top - floor1);

    // Smoothing kernel (0.5, 0.75, 1, 0.75, 0.5) * 2/7; the left taps start one
    // window later than the right ones.
    double top2 = 0.0;
    for (int i = 0; i < windows; ++i) {
        double x = v[i];
        if (i > 1) x += 0.75 * v[i - 1];
        if (i > 2) x += 0.5 * v[i - 2];
        if (i < windows - 1) x += 0.75 * v[i + 1];
        if (i < windows - 2) x += 0.5 * v[i + 2];
        s[i] = x * kSmoothing;
        top2 = std::max(top2, s[i]);
    }

    // Second floor at a fifth of the smoothed maximum.
    const double floor2 = 0.2 * top2;
    for (int i = 0; i < windows; ++i) {
        // top2 is above zero here because the band's maximum survived the first floor. With top2 =
        // 50 the floor is 10, and the peak becomes 40 * 40 / 50 = 32.
        v[i] = std::min(std::max(s[i] - floor2, 0.0), top2) * (top2 - floor2) / top2;
    }

    // Local maxima of at least half the maximum; a flat top counts at its middle,
    // and only when it falls off on its right inside the range.
    int candidates = 0;
    int nearest = -1;
    int strongest = -1;
    int nearestDistance = 0;
    double strongestValue = 0.0;
    int onlyIndex = -1;
    auto consider = [&](int index) {
        const int distance = std::abs(first + grid.stepFrames * index - expected);
        if (nearest < 0 || distance < nearestDistance) {
            nearest = index;
            nearestDistance = distance;
        }
        if (strongest < 0 || v[index] > strongestValue) {
            strongest = index;
            strongestValue = v[index];
        }
        onlyIndex = index;
        ++candidates;
    };
    int i = 0;
    while (i < windows) {
        // top2 is still the maximum from before the second floor, whose peak is now 0.64 of it.
        // Passing half of top2 therefore takes a smoothed value of at least 82.5 % of the peak.
        const bool candidate = v[i] * 100 >= top2 * 50 && (i == 0 || v[i - 1] <= v[i]) &&
                               (i == windows - 1 || v[i] >= v[i + 1]);
        if (!candidate) {
            ++i;
            continue;
        }
        if (i == windows - 1 || v[i] != v[i + 1]) {
            consider(i);
            ++i;
            continue;
        }
        int k = i + 2;
        while (k < windows && v[k] == v[i]) ++k;
        if (k < windows && v[k] < v[i]) consider((i + k - 1) / 2);
        // Skips the whole plateau, or its last window would count as a second candidate. Equal
        // values at 5, 6 and 7 give k = 8 and the middle window 6.
        i = k;
    }

    int chosen;
    if (candidates == 0) return;
    if (candidates == 1) {
        chosen = onlyIndex;
    } else {
        // Several peaks are ambiguous unless the one nearest the expected beat is also the
        // strongest; otherwise the band abstains.
        if (nearest != strongest) return;
        chosen = nearest;
    }
    result.position = first + grid.stepFrames * chosen;
    result.strength = static_cast<int>(v[chosen] * 32768 / loudest);
}
