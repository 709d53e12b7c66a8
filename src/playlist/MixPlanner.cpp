#include "playlist/MixPlanner.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <span>
#include <vector>

#include "playlist/SongEntry.h"
#include "threads/Locker.h"

namespace {

bool InMatchRange(std::int32_t speed) {
    return speed >= kMinMatchSpeed && speed <= kMaxMatchSpeed;
}

// The plan that makes Cur's beats c[i .. i+j] meet Nxt's d[k0 .. k0+j]: the
// speeds from the runs' lengths and Nxt's start so that the beats land on each
// other. False, with both speeds 1000 and the rest of the plan as it was, when
// a speed would change too much.
bool PlanOnRuns(const MixInput& cur, const MixInput& nxt, int i, int j, int k0, MixPlan& plan) {
    const auto& c = cur.beats;
    const auto& d = nxt.beats;
    const std::int32_t D = c[i + j] - c[i];
    const std::int32_t G = d[k0];
    const std::int32_t H = d[k0 + j] - G;
    std::int32_t speedCur;
    std::int32_t speedNxt;
    if (cur.splitPitching) {
        speedCur = D * 2000 / (D + H);
        speedNxt = H * 2000 / (D + H);
    } else {
        speedCur = 1000;
        speedNxt = H * 1000 / D;
    }
    if (!InMatchRange(speedCur) || !InMatchRange(speedNxt)) {
        plan.speedCur = plan.speedNxt = 1000;
        return false;
    }
    plan.speedCur = speedCur;
    plan.speedNxt = speedNxt;

    // How much later, in real time, Nxt's beats come after its start than Cur's
    // after the anchor, on average: Nxt starts that much before the anchor, so
    // the two land on each other. Measured in real time (each song's time at its
    // speed) and turned back into Cur's time at Cur's speed.
    std::int64_t sum = 0;
    for (int m = 0; m < j; ++m) {
        sum += (d[k0 + m] - G) * 1000 / speedNxt - (c[i + m] - c[i]) * 1000 / speedCur;
    }
    const auto offset = static_cast<std::int32_t>(static_cast<double>(sum) / j * speedCur / 1000);

    plan.mixStart = c[i] - offset;
    plan.pitchStart =
        cur.splitPitching ? std::max(0, plan.mixStart - cur.pitchingLen) : plan.mixStart;
    plan.end = c[i] + D;
    plan.fadeOutStart = std::max(0, plan.end - cur.fadingOutLen);
    plan.nextStart = G;
    plan.nextMixEnd = G + H;
    plan.nextPitchEnd = std::min(G + H + cur.pitchingLen, nxt.songLength);
    plan.nextFadeInEnd = std::min(G + nxt.fadingInLen, nxt.songLength);
    plan.aligned = 1;
    return true;
}

// Where AlignBeats lined the songs up: Cur's beats c[i .. i+j] on Nxt's d[k0 ..
// k0+j].
struct AlignedRuns {
    int i = -1;
    int j = 0;
    int k0 = -1;
};

// Cur's beats c[i .. i+j]: a run of regular beats that ends at the last beat
// at or before end and lasts the mixing length at speedCur; i is -1 without one.
AlignedRuns RunBefore(const MixInput& cur, std::int32_t end, std::int32_t speedCur) {
    const auto& c = cur.beats;
    const int cn = static_cast<int>(c.size());
    const std::int32_t beat1 = static_cast<std::int32_t>(60000 / cur.bpm);

    int i = -1;
    for (int index = 0; index < cn && c[index] <= end; ++index) i = index;
    if (i < 0) return {};

    // A gap of two beats or more (a missing beat) starts the run again below it.
    int j = 0;
    std::int32_t D = 0;
    while (D * speedCur / 1000 < cur.mixingLen && i >= 1) {
        const std::int32_t gap = c[i] - c[i - 1];
        if (gap >= 2 * beat1) {
            i = i - 1;
            j = 0;
            D = 0;
        } else {
            j = j + 1;
            D = D + gap;
            i = i - 1;
        }
    }
    if (i <= 0 || j == 0) return {};
    return {i, j, -1};
}

// Lines up a regular run of Cur's beats that ends at or before the end with as
// many regular beat intervals of Nxt from its start on. Leaves the plan as it is
// (speeds included) when no such runs exist.
AlignedRuns AlignBeats(const MixInput& cur, const MixInput& nxt, MixPlan& plan) {
    const auto& d = nxt.beats;
    const int dn = static_cast<int>(d.size());
    const AlignedRuns run = RunBefore(cur, plan.end, plan.speedCur);
    if (run.i < 0) return {};
    const int j = run.j;

    const std::int32_t beat2 = static_cast<std::int32_t>(60000 / nxt.bpm);
    int k = dn - 1;
    for (int index = 0; index < dn - 1; ++index) {
        if (d[index] >= plan.nextStart) {
            k = index;
            break;
        }
    }
    if (k >= dn - 1) return {};
    int k0 = k;
    int l = 0;
    std::int32_t H = 0;
    while (l < j && k < dn - 2) {
        const std::int32_t gap = d[k + 1] - d[k];
        if (gap >= 2 * beat2) {
            k = k + 1;
            k0 = k;
            l = 0;
            H = 0;
        } else {
            H = H + gap;
            l = l + 1;
            k = k + 1;
        }
    }
    if (k >= dn - 1 || l != j) return {};
    if (!PlanOnRuns(cur, nxt, run.i, j, k0, plan)) return {};
    return {run.i, j, k0};
}

// When, in the song's time (ms), its hand-over to the next song is got ready:
// the preparation lead (and the pitching length with split pitching) before
// the mix; with useBarAlign kBarAlignLeadMs sooner. Where the song's regular
// beats stop short of its end (a break or a quiet tail) the beat-aligned plan
// mixes before them, so the lead counts from there: always with useBarAlign,
// and without it where the lead before the mix would otherwise shrink below
// half (the deck would be got ready after its mix began).
std::int32_t PrepareMs(std::int32_t end, const MixInput& song) {
    std::int32_t e = std::max(0, end - song.mixingLen);
    if (song.useTempolink && song.tempolinkStatus == 3 && song.bpm > 0.0) {
        const AlignedRuns run = RunBefore(song, end, 1000);
        if (run.i >= 0) {
            const std::int32_t runStart = song.beats[run.i];
            if (song.useBarAlign || runStart < e - kPrepareLeadMs / 2) e = std::min(e, runStart);
        }
    }
    e -= song.splitPitching ? song.pitchingLen + kPrepareLeadMs : kPrepareLeadMs;
    if (song.useBarAlign) e -= kBarAlignLeadMs;
    return e;
}

// The end of a song as its hand-over plan has it (ComputeMixPlan).
std::int32_t PlannedEnd(const MixInput& song) {
    std::int32_t end = song.stopAt > 0 ? song.stopAt : song.stopAt + song.songLength;
    if (end <= 0 || end > song.songLength) end = song.songLength;
    return end;
}

// The earliest time, in Nxt's time, that Nxt's own hand-over to the song after
// it changes Nxt: a moved plan begins no sooner than half the preparation lead
// after Nxt is got ready (AlignBars), and a fade-out longer than the overlap
// begins before it. Nxt's entry (its glide back to normal speed and its fade-in)
// ending by then is kept when that hand-over is queued (QueueMixPlan).
std::int32_t HandOverFloor(const MixInput& nxt) {
    return PrepareMs(PlannedEnd(nxt), nxt) + kPrepareLeadMs / 2 +
           std::min(0, nxt.mixingLen - nxt.fadingOutLen);
}

// Where the plan's changes of Nxt (glide and fade-in) end.
std::int32_t EntryEnd(const MixPlan& plan) {
    return std::max(plan.nextPitchEnd, plan.nextFadeInEnd);
}

bool IsIn(std::span<const std::int32_t> sorted, std::int32_t value) {
    return std::binary_search(sorted.begin(), sorted.end(), value);
}

// A phrase in beats: the song's phrase, or four bars without a phrase grid.
int PhraseBeats(const MixInput& song) {
    return (song.phraseBars > 0 ? song.phraseBars : 4) * song.beatsPerBar;
}

// Where the song's regular beats around d[k] (up to kGridBeats either side,
// none across a gap) put it on their grid: the least-squares line through them
// at k. A single beat found on its attack lies a few ms either side of the
// song's grid (an instrument's slower attack, a note a little early); entering
// on the grid keeps that out of the entry.
constexpr int kGridBeats = 8;

std::int32_t GridBeat(std::span<const std::int32_t> d, int k, std::int32_t beat) {
    const int n = static_cast<int>(d.size());
    int first = k;
    while (first > 0 && k - first < kGridBeats && d[first] - d[first - 1] < 2 * beat) --first;
    int last = k;
    while (last + 1 < n && last - k < kGridBeats && d[last + 1] - d[last] < 2 * beat) ++last;
    if (last - first < 2) return d[k];
    const int count = last - first + 1;
    double meanIndex = 0.0;
    double meanTime = 0.0;
    for (int m = first; m <= last; ++m) {
        meanIndex += m;
        meanTime += d[m] - d[k];
    }
    meanIndex /= count;
    meanTime /= count;
    double slope = 0.0;
    double spread = 0.0;
    for (int m = first; m <= last; ++m) {
        slope += (m - meanIndex) * (d[m] - d[k] - meanTime);
        spread += (m - meanIndex) * (m - meanIndex);
    }
    slope /= spread;
    return d[k] + static_cast<std::int32_t>(std::lround(meanTime + slope * (k - meanIndex)));
}

// Moves the aligned plan onto the bars of both songs (see ComputeMixPlan):
// Cur's anchor a back from runs.i and Nxt's start b on from runs.k0, each by at
// most a phrase, where both are downbeats and the overlap of at least runs.j
// regular beats ends on a downbeat of both at or before limit (Cur's end as the
// default plan had it). Nxt's phrase starts count most, then Cur's, then the
// smaller move. Leaves the plan as it is when no place fits.
void AlignBars(const MixInput& cur, const MixInput& nxt, const AlignedRuns& runs,
               std::int32_t limit, MixPlan& plan) {
    const auto& c = cur.beats;
    const auto& d = nxt.beats;
    const int cn = static_cast<int>(c.size());
    const int dn = static_cast<int>(d.size());
    const std::int32_t beat1 = static_cast<std::int32_t>(60000 / cur.bpm);
    const std::int32_t beat2 = static_cast<std::int32_t>(60000 / nxt.bpm);
    // The longest overlap looked for: a bar of each beyond the aligned one, and
    // at least the two bars' common multiple, so that bars of four and of three
    // meet whatever the overlap's length.
    const int most = runs.j + std::max(cur.beatsPerBar + nxt.beatsPerBar,
                                       std::lcm(cur.beatsPerBar, nxt.beatsPerBar));
    // regularCur[m]: c[m] .. c[m+1] is no gap (no missing beat); the same for Nxt.
    auto regular = [](std::span<const std::int32_t> beats, std::int32_t beat, int at) {
        return beats[at + 1] - beats[at] < 2 * beat;
    };
    // The moved plan leaves the next song at least half the preparation lead
    // to get ready, and ends Nxt's entry before Nxt's own hand-over may begin
    // (where the aligned plan itself starts sooner or ends later, no more so
    // than it).
    const std::int32_t earliest =
        std::min(plan.pitchStart, PrepareMs(limit, cur) + kPrepareLeadMs / 2);
    const std::int32_t latest = std::max(EntryEnd(plan), HandOverFloor(nxt));
    MixPlan best;
    best.aligned = 0;
    double bestScore = 0.0;
    for (int a = runs.i; a >= std::max(0, runs.i - PhraseBeats(cur)); --a) {
        if (!IsIn(cur.downbeats, c[a])) continue;
        for (int b = runs.k0; b <= std::min(dn - 1, runs.k0 + PhraseBeats(nxt)); ++b) {
            if (!IsIn(nxt.downbeats, d[b])) continue;
            // The shortest overlap of at least runs.j regular beats that ends on
            // a bar line of both.
            int found = 0;
            for (int m = 0; m < most && a + m + 1 < cn && b + m + 1 < dn; ++m) {
                if (!regular(c, beat1, a + m) || !regular(d, beat2, b + m)) break;
                if (c[a + m + 1] > limit) break;
                if (m + 1 >= runs.j && IsIn(cur.downbeats, c[a + m + 1]) &&
                    IsIn(nxt.downbeats, d[b + m + 1])) {
                    found = m + 1;
                    break;
                }
            }
            if (found == 0) continue;
            const double score = 4.0 * IsIn(nxt.phrases, d[b]) + 2.0 * IsIn(cur.phrases, c[a]) -
                                 (runs.i - a + b - runs.k0) * 1e-3;
            if (best.aligned == 1 && score <= bestScore) continue;
            MixPlan moved = plan;
            if (!PlanOnRuns(cur, nxt, a, found, b, moved)) continue;
            // Nxt enters on its grid's downbeat; Cur's anchor moves with it, so
            // the beats meet as they did. A grid far from the beat (beats that
            // are no steady run) leaves the beat itself.
            std::int32_t shift = GridBeat(d, b, beat2) - d[b];
            if (std::abs(shift) > beat2 / 8 || d[b] + shift < 0) shift = 0;
            moved.nextStart += shift;
            moved.nextFadeInEnd = std::min(moved.nextStart + nxt.fadingInLen, nxt.songLength);
            moved.mixStart += static_cast<std::int32_t>(
                std::lround(static_cast<double>(shift) * moved.speedCur / moved.speedNxt));
            moved.pitchStart =
                cur.splitPitching ? std::max(0, moved.mixStart - cur.pitchingLen) : moved.mixStart;
            // On a short next song the glide back to normal speed may end sooner
            // to be over in time, down to half its length.
            const std::int32_t glide = moved.nextPitchEnd - moved.nextMixEnd;
            if (moved.nextPitchEnd > latest && latest - moved.nextMixEnd >= glide - glide / 2) {
                moved.nextPitchEnd = latest;
            }
            if (moved.pitchStart < earliest || EntryEnd(moved) > latest) continue;
            best = moved;
            bestScore = score;
        }
    }
    if (best.aligned == 1) plan = best;
}

bool HasBars(const MixInput& song) {
    return song.beatsPerBar > 0 && !song.downbeats.empty();
}

// The speeds that bring the two tempos together, or false when either change
// would be more than the match allows.
bool MatchSpeeds(const MixInput& cur, const MixInput& nxt, MixPlan& plan) {
    double K;
    if (cur.splitPitching) {
        K = (cur.bpm + nxt.bpm) * 500;
        plan.speedCur = static_cast<std::int32_t>(K / cur.bpm);
    } else {
        K = cur.bpm * 1000;
        plan.speedCur = 1000;
    }
    plan.speedNxt = static_cast<std::int32_t>(K / nxt.bpm);
    if (!InMatchRange(plan.speedCur) || !InMatchRange(plan.speedNxt)) {
        plan.speedCur = plan.speedNxt = 1000;
        return false;
    }
    return true;
}

// Every other beat, keeping the one at index keep (and so its phase).
std::vector<std::int32_t> EveryOtherBeat(std::span<const std::int32_t> beats, std::size_t keep) {
    std::vector<std::int32_t> kept;
    for (std::size_t k = keep % 2; k < beats.size(); k += 2) kept.push_back(beats[k]);
    return kept;
}

}  // namespace

std::int32_t FramesOf(double milliseconds, int rate) {
    return static_cast<std::int32_t>(milliseconds * rate * 0.001);
}

MixPlan ComputeMixPlan(const MixInput& cur, const MixInput& nxt) {
    MixPlan plan;
    // Unlike an entry's effective end, this end is clamped only where it lies
    // outside the song: a song that would stop before its start or after its end
    // plays to its end.
    plan.end = cur.stopAt > 0 ? cur.stopAt : cur.stopAt + cur.songLength;
    if (plan.end < 0 || plan.end > cur.songLength) plan.end = cur.songLength;
    plan.mixStart = std::max(0, plan.end - cur.mixingLen);
    plan.pitchStart =
        cur.splitPitching ? std::max(0, plan.mixStart - cur.pitchingLen) : plan.mixStart;
    plan.fadeOutStart = std::max(0, plan.end - cur.fadingOutLen);
    // A song shorter than its start point starts at 0: started at or past its
    // end it would never sound, and nothing would hand over from it.
    const std::int32_t startAt = nxt.startAt >= 0 && nxt.startAt < nxt.songLength ? nxt.startAt : 0;
    plan.nextStart = startAt;
    plan.nextMixEnd = std::min(startAt + cur.mixingLen, nxt.songLength);
    plan.nextPitchEnd = std::min(plan.nextMixEnd + cur.pitchingLen, nxt.songLength);
    plan.nextFadeInEnd = std::min(startAt + nxt.fadingInLen, nxt.songLength);

    // A song that plays to its very end and fades out by itself is not faded
    // again; one that starts at its very beginning and fades in by itself neither.
    if (cur.useFadeDetect && cur.tempolinkStatus == 3) {
        plan.fadeOutCur = plan.end != cur.songLength || !cur.fadeOutFound;
    } else {
        plan.fadeOutCur = cur.useFadeOut != 0;
    }
    if (nxt.useFadeDetect && nxt.tempolinkStatus == 3) {
        plan.fadeInNxt = startAt != 0 || !nxt.fadeInFound;
    } else {
        plan.fadeInNxt = nxt.useFadeIn != 0;
    }

    // A measured tempo of 0 cannot be matched (it would divide by zero).
    if (!cur.useTempolink || cur.tempolinkStatus != 3 || nxt.tempolinkStatus != 3 ||
        cur.bpm <= 0.0 || nxt.bpm <= 0.0) {
        return plan;
    }
    if (MatchSpeeds(cur, nxt, plan)) {
        const std::int32_t limit = plan.end;
        const AlignedRuns runs = AlignBeats(cur, nxt, plan);
        if (runs.i >= 0 && cur.useBarAlign && HasBars(cur) && HasBars(nxt)) {
            AlignBars(cur, nxt, runs, limit, plan);
        }
        return plan;
    }
    if (!cur.useHalfDouble) return plan;
    // About 2:1 apart: the faster song counts every other beat, at half its
    // tempo, and is matched to the slower one as any close tempo is. Cur keeps
    // its last beat before the end, Nxt its first beat from its start, so the
    // beats that land together are those the alignment anchors on.
    for (const bool curFaster : {true, false}) {
        MixInput fast = curFaster ? cur : nxt;
        fast.bpm /= 2.0;
        const MixInput& slowOne = curFaster ? nxt : cur;
        MixPlan trial = plan;
        if (!(curFaster ? MatchSpeeds(fast, slowOne, trial) : MatchSpeeds(slowOne, fast, trial))) {
            continue;
        }
        std::size_t keep = 0;
        if (curFaster) {
            while (keep + 1 < fast.beats.size() && fast.beats[keep + 1] <= plan.end) ++keep;
        } else {
            while (keep < fast.beats.size() && fast.beats[keep] < fast.startAt) ++keep;
        }
        const std::vector<std::int32_t> kept = EveryOtherBeat(fast.beats, keep);
        fast.beats = kept;
        if (curFaster) {
            AlignBeats(fast, nxt, trial);
        } else {
            AlignBeats(cur, fast, trial);
        }
        return trial;
    }
    return plan;
}

std::int32_t PreparePosition(std::int32_t effectiveEnd, const MixInput& song, int rate) {
    return std::max(0, FramesOf(PrepareMs(effectiveEnd, song), rate));
}

MixInput MixInput::Of(const SongEntry& entry) {
    MixInput song;
    song.startAt = entry.startAt;
    song.mixingLen = entry.mixingLen;
    song.fadingInLen = entry.fadingInLen;
    song.fadingOutLen = entry.fadingOutLen;
    song.pitchingLen = entry.pitchingLen;
    song.splitPitching = entry.splitPitching;
    song.useTempolink = entry.useTempolink;
    song.useHalfDouble = entry.useHalfDouble;
    song.useBarAlign = entry.useBarAlign;
    song.useFadeDetect = entry.useFadeDetect;
    song.useFadeIn = entry.useFadeIn;
    song.useFadeOut = entry.useFadeOut;
    // What the analysis worker writes is read under its lock; the results of a
    // song it is analysing are written as it goes, without the lock, so they are
    // left out until it is done (the song mixes as one not analysed).
    auto analysis = [&] {
        song.stopAt = entry.stopAt;
        song.songLength = entry.songLength;
        song.tempolinkStatus = entry.tempolinkStatus;
        if (song.tempolinkStatus == SongEntry::StatusAnalysing) return;
        song.fadeInFound = entry.fadeInFound;
        song.fadeOutFound = entry.fadeOutFound;
        song.bpm = entry.bpm;
        song.beats = entry.beats;
        song.beatsPerBar = entry.beatsPerBar;
        song.downbeats = entry.downbeats;
        song.phraseBars = entry.phraseBars;
        song.phrases = entry.phrases;
        song.startAt = entry.PlannedStart();
    };
    if (entry.workerLock != nullptr) {
        ScopedLock hold(*entry.workerLock, "MixPlanner", __LINE__);
        analysis();
    } else {
        analysis();
    }
    return song;
}

std::string MixText(SongEntry& row, SongEntry* next) {
    if (next == nullptr) return "";
    return ComputeMixPlan(MixInput::Of(row), MixInput::Of(*next)).aligned == 1 ? "YES" : "NO";
}
