#include "engine/MixQueue.h"

#include <cstdlib>

#include "engine/AudioPlayer.h"
#include "engine/PartnerFileReader.h"
#include "playlist/SongEntry.h"

static constexpr const char* kModule = "MixQueue";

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

std::pair<PartnerFileReader*, PartnerFileReader*> InLockOrder(PartnerFileReader& a,
                                                              PartnerFileReader& b) {
    if (b.State().Rank() < a.State().Rank()) return {&b, &a};
    return {&a, &b};
}

void QueueMixPlan(AudioPlayer& player, PartnerFileReader& curDeck, PartnerFileReader& nxtDeck,
                  const MixPlan& plan, const MixInput& cur) {
    const auto [first, second] = InLockOrder(curDeck, nxtDeck);
    ScopedLock playerHold(player, kModule, __LINE__);
    ScopedLock firstHold(first->State(), kModule, __LINE__);
    ScopedLock secondHold(second->State(), kModule, __LINE__);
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
    curDeck.RemoveEventsOfKind(EventStartPartner);
    curDeck.RemoveEventsOfKind(EventFinished);
    nxtDeck.RemoveEventsOfKind(EventSetPitch);
    nxtDeck.RemoveEventsOfKind(EventSetVolume);
    const int rate = curDeck.Rate();
    nxtDeck.JumpTo(FramesOf(plan.nextStart, rate));
    const MixEvents events = PlanEvents(plan, cur, rate, curDeck.Length(), &nxtDeck);
    for (const DeckEvent& event : events.cur) curDeck.AddEvent(event);
    for (const DeckEvent& event : events.nxt) nxtDeck.AddEvent(event);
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
