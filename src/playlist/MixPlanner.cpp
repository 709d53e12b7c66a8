#include "playlist/MixPlanner.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/AudioPlayer.h"
#include "engine/PartnerFileReader.h"
#include "playlist/SongEntry.h"

static constexpr const char* kModule = "MixPlanner";

namespace {

bool InMatchRange(std::int32_t speed) {
    return speed >= kMinMatchSpeed && speed <= kMaxMatchSpeed;
}

// Lines up a regular run of Cur's beats that ends at or before the end with as
// many regular beat intervals of Nxt from its start on. Leaves the plan as it is
// (speeds included) when no such runs exist.
void AlignBeats(const MixInput& cur, const MixInput& nxt, MixPlan& plan) {
    const auto& c = cur.beats;
    const auto& d = nxt.beats;
    const int cn = static_cast<int>(c.size());
    const int dn = static_cast<int>(d.size());
    const std::int32_t beat1 = static_cast<std::int32_t>(60000 / cur.bpm);

    int i = -1;
    for (int index = 0; index < cn && c[index] <= plan.end; ++index) i = index;
    if (i < 0) return;

    // A run of regular beats long enough for the mix at Cur's speed; a gap of
    // two beats or more (a missing beat) starts the run again below it.
    int j = 0;
    std::int32_t D = 0;
    while (D * plan.speedCur / 1000 < cur.mixingLen && i >= 1) {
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
    if (i <= 0 || j == 0) return;
    const std::int32_t end1 = c[i] + D;

    const std::int32_t beat2 = static_cast<std::int32_t>(60000 / nxt.bpm);
    int k = dn - 1;
    for (int index = 0; index < dn - 1; ++index) {
        if (d[index] >= nxt.startAt) {
            k = index;
            break;
        }
    }
    if (k >= dn - 1) return;
    int k0 = k;
    std::int32_t G = d[k];
    int l = 0;
    std::int32_t H = 0;
    while (l < j && k < dn - 2) {
        const std::int32_t gap = d[k + 1] - d[k];
        if (gap >= 2 * beat2) {
            k = k + 1;
            k0 = k;
            G = d[k];
            l = 0;
            H = 0;
        } else {
            H = H + gap;
            l = l + 1;
            k = k + 1;
        }
    }
    if (k >= dn - 1 || l != j) return;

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
        return;
    }
    plan.speedCur = speedCur;
    plan.speedNxt = speedNxt;

    std::int64_t sum = 0;
    for (int m = 0; m < j; ++m) {
        sum += (c[i + m] - c[i]) * 1000 / speedCur + (G - d[k0 + m]) * 1000 / speedNxt;
    }
    const auto offset =
        static_cast<std::int32_t>(static_cast<double>(sum) / j * speedCur / speedNxt);

    plan.mixStart = c[i] - offset;
    plan.pitchStart =
        cur.splitPitching ? std::max(0, plan.mixStart - cur.pitchingLen) : plan.mixStart;
    plan.end = end1;
    plan.fadeOutStart = std::max(0, plan.end - cur.fadingOutLen);
    plan.nextStart = G;
    plan.nextMixEnd = G + H;
    plan.nextPitchEnd = std::min(G + H + cur.pitchingLen, nxt.songLength);
    plan.nextFadeInEnd = std::min(G + nxt.fadingInLen, nxt.songLength);
    plan.aligned = 1;
}

}  // namespace

std::int32_t FramesOf(double milliseconds, int rate) {
    return static_cast<std::int32_t>(milliseconds * rate * 0.001);
}

MixPlan ComputeMixPlan(const MixInput& cur, const MixInput& nxt) {
    MixPlan plan;
    // Unlike an entry's effective end, this end is not clamped.
    plan.end = cur.stopAt > 0 ? cur.stopAt : cur.stopAt + cur.songLength;
    plan.mixStart = std::max(0, plan.end - cur.mixingLen);
    plan.pitchStart =
        cur.splitPitching ? std::max(0, plan.mixStart - cur.pitchingLen) : plan.mixStart;
    plan.fadeOutStart = std::max(0, plan.end - cur.fadingOutLen);
    plan.nextStart = nxt.startAt;
    plan.nextMixEnd = std::min(nxt.startAt + cur.mixingLen, nxt.songLength);
    plan.nextPitchEnd = std::min(plan.nextMixEnd + cur.pitchingLen, nxt.songLength);
    plan.nextFadeInEnd = std::min(nxt.startAt + nxt.fadingInLen, nxt.songLength);

    // A song that plays to its very end and fades out by itself is not faded
    // again; one that starts at its very beginning and fades in by itself neither.
    if (cur.useFadeDetect && cur.tempolinkStatus == 3) {
        plan.fadeOutCur = plan.end != cur.songLength || !cur.fadeOutFound;
    } else {
        plan.fadeOutCur = cur.useFadeOut != 0;
    }
    if (nxt.useFadeDetect && nxt.tempolinkStatus == 3) {
        plan.fadeInNxt = nxt.startAt != 0 || !nxt.fadeInFound;
    } else {
        plan.fadeInNxt = nxt.useFadeIn != 0;
    }

    // A measured tempo of 0 cannot be matched (it would divide by zero).
    if (!cur.useTempolink || cur.tempolinkStatus != 3 || nxt.tempolinkStatus != 3 ||
        cur.bpm <= 0.0 || nxt.bpm <= 0.0) {
        return plan;
    }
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
        return plan;
    }
    AlignBeats(cur, nxt, plan);
    return plan;
}

MixEvents PlanEvents(const MixPlan& plan, const MixInput& cur, int rate,
                     std::int32_t curTotalFrames, PartnerFileReader* nxtDeck) {
    MixEvents events;
    auto frames = [rate](double ms) { return FramesOf(ms, rate); };
    const std::int32_t startValue = frames(plan.nextStart);
    // A mix that starts at the song's very end starts at the reader's last frame,
    // which the millisecond length may miss by a frame or so.
    const std::int32_t startPosition =
        plan.mixStart == cur.songLength ? curTotalFrames : frames(plan.mixStart);
    events.cur.push_back({startPosition, EventStartPartner, startValue, nxtDeck});

    if (cur.pitchingLen != 0 && plan.speedCur != 1000) {
        const int steps = std::abs(1000 - plan.speedCur);
        const int direction = plan.speedCur < 1000 ? -1 : 1;
        for (int s = 0; s <= steps; ++s) {
            const std::int32_t at = plan.pitchStart + (plan.mixStart - plan.pitchStart) * s / steps;
            events.cur.push_back({frames(at), EventSetPitch, 1000 + direction * s, nullptr});
        }
    }
    if (cur.pitchingLen != 0 && plan.speedNxt != 1000) {
        // 64-bit: the product passes 31 bits for starts beyond 48 seconds.
        const auto startFrame =
            static_cast<std::int32_t>(static_cast<std::int64_t>(rate) * plan.nextStart / 1000);
        events.nxt.push_back({startFrame, EventSetPitch, plan.speedNxt, nullptr});
        const int steps = std::abs(plan.speedNxt - 1000);
        const int direction = plan.speedNxt < 1000 ? 1 : -1;
        for (int s = 0; s <= steps; ++s) {
            const std::int32_t at =
                plan.nextMixEnd + (plan.nextPitchEnd - plan.nextMixEnd) * s / steps;
            events.nxt.push_back(
                {frames(at), EventSetPitch, plan.speedNxt + direction * s, nullptr});
        }
    }
    if (plan.fadeOutCur && plan.end != plan.fadeOutStart) {
        for (int f = 0; f <= 100; ++f) {
            const double at = plan.fadeOutStart + (plan.end - plan.fadeOutStart) * f * 0.01;
            events.cur.push_back({frames(at), EventSetVolume, 100 - f, nullptr});
        }
    }
    events.cur.push_back({frames(plan.end), EventFinished, 0, nullptr});
    if (plan.fadeInNxt && plan.nextFadeInEnd != plan.nextStart) {
        events.nxt.push_back({0, EventSetVolume, 0, nullptr});
        for (int f = 0; f <= 100; ++f) {
            const double at = plan.nextStart + (plan.nextFadeInEnd - plan.nextStart) * f * 0.01;
            events.nxt.push_back({frames(at), EventSetVolume, f, nullptr});
        }
    }
    return events;
}

std::int32_t PreparePosition(std::int32_t effectiveEnd, const MixInput& song, int rate) {
    std::int32_t e = std::max(0, effectiveEnd - song.mixingLen);
    e -= song.splitPitching ? song.pitchingLen + kPrepareLeadMs : kPrepareLeadMs;
    return std::max(0, FramesOf(e, rate));
}

void QueueMixPlan(AudioPlayer& player, PartnerFileReader& curDeck, PartnerFileReader& nxtDeck,
                  const MixPlan& plan, const MixInput& cur) {
    player.Lock(kModule, __LINE__);
    curDeck.Lock(kModule, __LINE__);
    nxtDeck.Lock(kModule, __LINE__);
    PlayerHost* host = player.Host();
    // The deck's window moves its sliders on these messages.
    if (curDeck.Pitch() != 1000) {
        curDeck.SetPitch(1000);
        host->PostToDeckWindow(&curDeck, WM_DECK_PITCH_CHANGED);
    }
    if (curDeck.Volume() != 100) {
        curDeck.SetVolume(100);
        host->PostToDeckWindow(&curDeck, WM_DECK_VOLUME_CHANGED);
    }
    curDeck.RemoveEventsOfKind(EventSetPitch);
    curDeck.RemoveEventsOfKind(EventSetVolume);
    const int rate = curDeck.Rate();
    nxtDeck.JumpTo(FramesOf(plan.nextStart, rate));
    const MixEvents events = PlanEvents(plan, cur, rate, curDeck.Length(), &nxtDeck);
    for (const DeckEvent& event : events.cur) curDeck.AddEvent(event);
    for (const DeckEvent& event : events.nxt) nxtDeck.AddEvent(event);
    nxtDeck.Unlock();
    curDeck.Unlock();
    player.Unlock();
}

void QueuePrepareNext(AudioPlayer& player, PartnerFileReader& deck, std::int32_t effectiveEnd,
                      const MixInput& song) {
    const std::int32_t position = PreparePosition(effectiveEnd, song, deck.Rate());
    player.Lock(kModule, __LINE__);
    deck.AddEvent({position, EventPrepareNext, 0, nullptr});
    player.Unlock();
}

MixInput MixInput::Of(const SongEntry& entry) {
    MixInput song;
    song.startAt = entry.startAt;
    song.stopAt = entry.stopAt;
    song.songLength = entry.songLength;
    song.mixingLen = entry.mixingLen;
    song.fadingInLen = entry.fadingInLen;
    song.fadingOutLen = entry.fadingOutLen;
    song.pitchingLen = entry.pitchingLen;
    song.splitPitching = entry.splitPitching;
    song.useTempolink = entry.useTempolink;
    song.useFadeDetect = entry.useFadeDetect;
    song.useFadeIn = entry.useFadeIn;
    song.useFadeOut = entry.useFadeOut;
    song.fadeInFound = entry.fadeInFound;
    song.fadeOutFound = entry.fadeOutFound;
    song.tempolinkStatus = entry.tempolinkStatus;
    song.bpm = entry.bpm;
    song.beats = entry.beats;
    return song;
}

void SchedulePrepareNext(SongEntry& entry) {
    if (entry.deck == nullptr) return;
    QueuePrepareNext(entry.deck->Player(), *entry.deck, entry.EffectiveEnd(), MixInput::Of(entry));
}

int PlanMix(SongEntry& cur, SongEntry& nxt, bool test) {
    if (!test && (cur.deck == nullptr || nxt.deck == nullptr)) return 0;
    const MixInput from = MixInput::Of(cur);
    const MixPlan plan = ComputeMixPlan(from, MixInput::Of(nxt));
    if (test) return plan.aligned;
    QueueMixPlan(cur.deck->Player(), *cur.deck, *nxt.deck, plan, from);
    return plan.aligned;
}

std::string MixText(SongEntry& row, SongEntry* next) {
    if (next == nullptr) return "";
    return PlanMix(row, *next, true) == 1 ? "YES" : "NO";
}
