/*
 * Keeps a deck's position and its schedule in step with the output buffers. TakeJump opens a
 * buffer by settling where it begins, and Advance closes it, putting the deck back to waiting at
 * the song's end. The event operations nest their locking (PopDueEvent calls PopEvent with the
 * lock held), so the lock must be re-entrant; the position and gain operations rely on the
 * caller's.
 */
#include "engine/DeckState.h"

#include <algorithm>
#include <cmath>

static constexpr const char* kModule = "DeckState";

void DeckState::AddEvent(const DeckEvent& event) {
    ScopedLock hold(*this, kModule, __LINE__);
    // Searching for the first later position keeps equal ones in order of arrival: a 20 added to
    // 10, 20, 30 lands just before the 30.
    auto after = std::upper_bound(
        events.begin(), events.end(), event.position,
        [](std::int32_t at, const DeckEvent& queued) { return at < queued.position; });
    events.insert(after, event);
}

bool DeckState::PopEvent(DeckEvent& event, std::int64_t limit) {
    ScopedLock hold(*this, kModule, __LINE__);
    const bool due = !events.empty() && events.front().position <= limit;
    if (due) {
        event = events.front();
        events.erase(events.begin());
    }
    return due;
}

bool DeckState::PopDueEvent(DeckEvent& event, std::int64_t limit) {
    ScopedLock hold(*this, kModule, __LINE__);
    if (waiting && !events.empty() &&
        (events.front().kind == EventStartPartner || events.front().kind == EventFinished)) {
        return false;
    }
    return PopEvent(event, limit);
}

void DeckState::RemoveEvent(const DeckEvent& event) {
    ScopedLock hold(*this, kModule, __LINE__);
    // Equality covers all four fields, and only the first match goes; further copies stay queued.
    auto found = std::find(events.begin(), events.end(), event);
    if (found != events.end()) events.erase(found);
}

void DeckState::RemoveEventsOfKind(std::int32_t kind, std::int32_t after) {
    ScopedLock hold(*this, kModule, __LINE__);
    std::erase_if(events, [kind, after](const DeckEvent& event) {
        return event.kind == kind && event.position > after;
    });
}

// Queued starts hold a bare pointer, so they must go before the partner is destroyed.
void DeckState::RemoveStartsOf(const PartnerFileReader* partner) {
    ScopedLock hold(*this, kModule, __LINE__);
    std::erase_if(events, [partner](const DeckEvent& event) {
        return event.kind == EventStartPartner && event.partner == partner;
    });
}

void DeckState::ClearEvents() {
    ScopedLock hold(*this, kModule, __LINE__);
    events.clear();
}

std::vector<DeckEvent> DeckState::Events() {
    ScopedLock hold(*this, kModule, __LINE__);
    return events;
}

void DeckState::TakeJump() {
    if (seekPending) {
        seekPending = 0;
        position = requestedPosition;
    } else {
        requestedPosition = position;
    }
}

bool DeckState::StartAt(std::int32_t frame) {
    if (!waiting) return false;
    waiting = 0;
    position = frame;
    return true;
}

bool DeckState::Advance(int frames, std::int32_t length) {
    if (!waiting) {
        // Whole-number division drops the fraction: 512 frames at pitch 1010 move 517, not 517.12.
        position += pitch * frames / 1000;
        if (position >= length) {
            position = length;
            waiting = 1;
        }
    }
    return position >= length;
}

void DeckState::RequestJump(std::int32_t frame) {
    requestedPosition = frame;
    seekPending = 1;
}

void DeckState::SetGain(double factor) {
    // Clamping first bounds the result to 0 .. 16384; a factor of 0.5 gives 2048.
    const double steps = std::round(std::clamp(factor, 0.0, 4.0) * kGainOne);
    gain = static_cast<std::int32_t>(steps);
}
