#include "engine/MixQueue.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "engine/AudioPlayer.h"
#include "engine/PartnerFileReader.h"
#include "playlist/SongEntry.h"

static constexpr const char* kModule = "MixQueue";

namespace {

// One song's own fade, in milliseconds of its timeline: from full volume to
// silence (or back) along a quarter of a sine, so that a song fading in while
// another fades out over the same time keeps their summed power, where a
// straight line would dip by 3 dB in the middle.
struct FadeRamp {
    bool active = false;
    bool rising = false;
    double from = 0;
    double to = 0;

    // The fade's f-th of its 101 steps.
    double StepAt(int f) const { return from + (to - from) * f * 0.01; }
    // The song's level at a time: 1 before a fade-out and after a fade-in.
    double Level(double t) const {
        if (!active) return 1.0;
        const double share = std::clamp((t - from) / (to - from), 0.0, 1.0);
        return rising ? std::sin(share * kQuarterTurn) : std::cos(share * kQuarterTurn);
    }
    static constexpr double kQuarterTurn = 1.5707963267948966;
};

// The two fades of a hand-over. Where both songs play and the planner fades
// both, their powers are held at one song's full power: with the fades at
// opposite ends of a long overlap the two would otherwise sound together at
// full volume, 3 dB up on uncorrelated songs, so both give way together. A
// song that fades by itself is left to its own level.
struct HandOverFades {
    FadeRamp cur;
    FadeRamp nxt;
    double mixStart;
    double end;
    double nextStart;
    double curSpeed;  // thousandths, through the overlap
    double nxtSpeed;

    HandOverFades(const MixPlan& plan, const MixInput& song)
        : mixStart(plan.mixStart), end(plan.end), nextStart(plan.nextStart) {
        cur = {plan.fadeOutCur && plan.end != plan.fadeOutStart, false,
               static_cast<double>(plan.fadeOutStart), static_cast<double>(plan.end)};
        nxt = {plan.fadeInNxt && plan.nextFadeInEnd != plan.nextStart, true,
               static_cast<double>(plan.nextStart), static_cast<double>(plan.nextFadeInEnd)};
        // Without a pitching length no speed changes, whatever the plan's speeds.
        const bool pitched = song.pitchingLen != 0;
        curSpeed = pitched ? plan.speedCur : 1000;
        nxtSpeed = pitched ? plan.speedNxt : 1000;
    }

    bool Joint() const { return cur.active && nxt.active; }
    // The same moment in the other song's timeline, while both play at their
    // overlap speeds.
    double NxtTimeOf(double curTime) const {
        return nextStart + (curTime - mixStart) * nxtSpeed / curSpeed;
    }
    double CurTimeOf(double nxtTime) const {
        return mixStart + (nxtTime - nextStart) * curSpeed / nxtSpeed;
    }
    // Both levels at a moment given in Cur's time, each 0 while its song is
    // silent, lowered together where their powers add up beyond one song's.
    std::pair<double, double> Levels(double curTime) const {
        const double a = curTime <= end ? cur.Level(curTime) : 0.0;
        const double b = curTime >= mixStart ? nxt.Level(NxtTimeOf(curTime)) : 0.0;
        const double power = a * a + b * b;
        const double scale = Joint() && power > 1.0 ? 1.0 / std::sqrt(power) : 1.0;
        return {a * scale, b * scale};
    }
    std::int32_t CurVolumeAt(double curTime) const {
        return static_cast<std::int32_t>(std::lround(100 * Levels(curTime).first));
    }
    std::int32_t NxtVolumeAt(double nxtTime) const {
        return static_cast<std::int32_t>(std::lround(100 * Levels(CurTimeOf(nxtTime)).second));
    }
};

// Orders a deck's volume steps by position, keeping the order of steps at one
// position, and drops a step that repeats the one before it.
void InPositionOrder(std::vector<DeckEvent>& steps) {
    std::stable_sort(steps.begin(), steps.end(), [](const DeckEvent& a, const DeckEvent& b) {
        return a.position < b.position;
    });
    steps.erase(std::unique(steps.begin(), steps.end()), steps.end());
}

}  // namespace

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
    const HandOverFades fades(plan, cur);
    std::vector<DeckEvent> curSteps;
    std::vector<DeckEvent> nxtSteps;
    auto curStep = [&](double at) {
        curSteps.push_back({frames(at), EventSetVolume, fades.CurVolumeAt(at), nullptr});
    };
    auto nxtStep = [&](double at) {
        nxtSteps.push_back({frames(at), EventSetVolume, fades.NxtVolumeAt(at), nullptr});
    };
    for (int f = 0; f <= 100; ++f) {
        if (fades.cur.active) curStep(fades.cur.StepAt(f));
        if (fades.nxt.active) nxtStep(fades.nxt.StepAt(f));
    }
    if (fades.Joint()) {
        // While both play each deck also steps where the other does, so that
        // one gives way as the other rises.
        for (int f = 0; f <= 100; ++f) {
            const double curAt = fades.CurTimeOf(fades.nxt.StepAt(f));
            if (curAt >= plan.mixStart && curAt <= plan.end) curStep(curAt);
            const double nxtFrom = fades.cur.StepAt(f);
            if (nxtFrom >= plan.mixStart) nxtStep(fades.NxtTimeOf(nxtFrom));
        }
        InPositionOrder(curSteps);
        InPositionOrder(nxtSteps);
    }
    events.cur.insert(events.cur.end(), curSteps.begin(), curSteps.end());
    events.cur.push_back({frames(plan.end), EventFinished, 0, nullptr});
    if (fades.nxt.active) events.nxt.push_back({0, EventSetVolume, 0, nullptr});
    events.nxt.insert(events.nxt.end(), nxtSteps.begin(), nxtSteps.end());
    return events;
}

std::pair<PartnerFileReader*, PartnerFileReader*> InLockOrder(PartnerFileReader& a,
                                                              PartnerFileReader& b) {
    if (b.State().Rank() < a.State().Rank()) return {&b, &a};
    return {&a, &b};
}

namespace {

// A song still coming in whose own hand-over begins before its entry ends (a
// short song, got ready before or soon after it starts): its speed and volume
// changes after the overlap with the song before (the glide back to normal
// speed) are drawn together to end before that hand-over's first event, so
// that it enters matched and faded as planned and glides back sooner, rather
// than jumping to normal speed and full volume the moment it is got ready.
// False, changing nothing, where the entry's overlap itself reaches that event.
bool FitEntryBefore(PartnerFileReader& deck, std::int32_t firstNew) {
    DeckState& state = deck.State();
    const std::int32_t from = std::max(state.OverlapEnd(), deck.Position());
    const std::int32_t entryEnd = state.EntryEnd();
    const std::int32_t to = firstNew - 1;
    if (to <= from || entryEnd <= from) return false;
    std::vector<DeckEvent> moved;
    for (const DeckEvent& event : deck.Events()) {
        const bool change = event.kind == EventSetPitch || event.kind == EventSetVolume;
        if (!change || event.position <= from || event.position > entryEnd) continue;
        DeckEvent sooner = event;
        sooner.position =
            from + static_cast<std::int32_t>(static_cast<std::int64_t>(event.position - from) *
                                             (to - from) / (entryEnd - from));
        moved.push_back(sooner);
    }
    state.RemoveEventsOfKind(EventSetPitch, from);
    state.RemoveEventsOfKind(EventSetVolume, from);
    for (const DeckEvent& event : moved) state.AddEvent(event);
    state.SetEntryEnd(to);
    return true;
}

}  // namespace

void QueueMixPlan(AudioPlayer& player, PartnerFileReader& curDeck, PartnerFileReader& nxtDeck,
                  const MixPlan& plan, const MixInput& cur) {
    const auto [first, second] = InLockOrder(curDeck, nxtDeck);
    ScopedLock playerHold(player, kModule, __LINE__);
    ScopedLock firstHold(first->State(), kModule, __LINE__);
    ScopedLock secondHold(second->State(), kModule, __LINE__);
    PlayerHost* host = player.Host();
    const int rate = curDeck.Rate();
    const MixEvents events = PlanEvents(plan, cur, rate, curDeck.Length(), &nxtDeck);
    // A song still coming in keeps the glide back to normal speed and the fade-in
    // of its own entry when this hand-over changes nothing before they end, or
    // where its glide can be drawn together to end before (FitEntryBefore): a
    // short song's next hand-over is got ready while it still glides, and
    // resetting it then would jump its speed and volume.
    DeckState& curState = curDeck.State();
    const std::int32_t entryEnd = curState.EntryEnd();
    bool entryLeft = false;
    for (const DeckEvent& event : curDeck.Events()) {
        const bool change = event.kind == EventSetPitch || event.kind == EventSetVolume;
        entryLeft = entryLeft || (change && event.position <= entryEnd);
    }
    const bool entering = entryLeft && entryEnd > curDeck.Position();
    std::int32_t firstNew = INT32_MAX;
    for (const DeckEvent& event : events.cur) firstNew = std::min(firstNew, event.position);
    bool keepEntry = entering && firstNew >= entryEnd;
    if (entering && !keepEntry) keepEntry = FitEntryBefore(curDeck, firstNew);
    if (keepEntry) {
        curState.RemoveEventsOfKind(EventSetPitch, entryEnd);
        curState.RemoveEventsOfKind(EventSetVolume, entryEnd);
    } else {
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
        curState.SetEntryEnd(0);
    }
    curDeck.RemoveEventsOfKind(EventStartPartner);
    curDeck.RemoveEventsOfKind(EventFinished);
    nxtDeck.RemoveEventsOfKind(EventSetPitch);
    nxtDeck.RemoveEventsOfKind(EventSetVolume);
    // The next song's loudness may have been measured since its deck was made.
    if (nxtDeck.IsWaiting() && nxtDeck.Entry() != nullptr) {
        nxtDeck.State().SetGain(nxtDeck.Entry()->PlayGain());
    }
    nxtDeck.JumpTo(FramesOf(plan.nextStart, rate));
    for (const DeckEvent& event : events.cur) curDeck.AddEvent(event);
    std::int32_t nxtEntryEnd = 0;
    for (const DeckEvent& event : events.nxt) {
        nxtDeck.AddEvent(event);
        nxtEntryEnd = std::max(nxtEntryEnd, event.position);
    }
    nxtDeck.State().SetEntryEnd(nxtEntryEnd);
    nxtDeck.State().SetOverlapEnd(FramesOf(plan.nextMixEnd, rate));
}

void QueuePrepareNext(AudioPlayer& player, PartnerFileReader& deck, std::int32_t effectiveEnd,
                      const MixInput& song) {
    const std::int32_t position = PreparePosition(effectiveEnd, song, deck.Rate());
    ScopedLock hold(player, kModule, __LINE__);
    deck.AddEvent({position, EventPrepareNext, 0, nullptr});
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
