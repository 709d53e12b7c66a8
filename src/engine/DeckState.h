#pragma once

// What the render reads and changes of one deck: where it plays, at what speed
// and volume, whether it waits, a jump asked for and not yet made, and the
// sorted list of its scheduled events. Its lock is the deck's lock.
//
// Threads and locks: every field is guarded by this lock. The output thread's
// render holds the player's lock and then every deck's lock, in list order,
// for a whole output buffer, so every change made under the lock takes effect
// at a buffer boundary. The user-interface thread changes it under the lock
// for the deck's transport operations and the planner's events. The event-list
// operations take the lock themselves; everything else expects the caller to
// hold it.
//
// Units: positions are frames of the song as the deck's reader delivers it,
// pitch a speed in thousandths (1000 normal), volume a percentage.

#include <cstdint>
#include <vector>

#include "engine/DeckEvent.h"
#include "threads/Locker.h"

class DeckState : public Locker {
  public:
    // Event list, kept ascending by position; an event goes behind those with
    // the same position.
    void AddEvent(const DeckEvent& event);
    // Takes out the first event when its position is at or before the limit.
    bool PopEvent(DeckEvent& event, std::int64_t limit);
    // The render's form: a waiting deck takes what gets it ready (its volume,
    // pitch and prepare events) but neither starts its partner nor finishes
    // before it plays, so that a short song hands over in its turn; those
    // events and every one behind them wait.
    bool PopDueEvent(DeckEvent& event, std::int64_t limit);
    void RemoveEvent(const DeckEvent& event);
    // Removes the events of that kind, or only those after a position.
    void RemoveEventsOfKind(std::int32_t kind, std::int32_t after = INT32_MIN);
    // Removes the events that start that partner.
    void RemoveStartsOf(const PartnerFileReader* partner);
    void ClearEvents();
    std::vector<DeckEvent> Events();

    // The render, at the start of a buffer: a jump asked for takes effect;
    // without one, the request follows the position.
    void TakeJump();
    // The render: a waiting deck starts at the frame (negative: a silent lead
    // first). Returns false, changing nothing, when the deck already plays.
    bool StartAt(std::int32_t frame);
    // The render, at the end of a buffer: a playing deck moves on by frames
    // at its pitch and waits once it reaches length. Returns whether the deck
    // stands at or beyond length.
    bool Advance(int frames, std::int32_t length);

    // Asks for the deck to continue at frame at the render's next buffer.
    void RequestJump(std::int32_t frame);
    void SetVolume(int newVolume) { volume = newVolume; }
    // The song's gain (a factor, 0 .. 4) on top of the volume, in steps of
    // 1 / kGainOne; a gain of 1 leaves the deck's samples exactly as they are.
    static constexpr std::int32_t kGainOne = 4096;
    void SetGain(double factor);
    void SetPitch(int newPitch) { pitch = newPitch; }
    void SetWaiting(bool wait) { waiting = wait ? 1 : 0; }
    void SetMuted(bool mute) { muted = mute ? 1 : 0; }
    // The user-interface thread: where the speed and volume changes of the
    // hand-over that brings this deck in end (0: none queued, or dropped).
    void SetEntryEnd(std::int32_t frame) { entryEnd = frame; }
    std::int32_t EntryEnd() const { return entryEnd; }
    // Where that hand-over's overlap ends: the entry's changes after it (the
    // glide back to normal speed) concern this song alone.
    void SetOverlapEnd(std::int32_t frame) { overlapEnd = frame; }
    std::int32_t OverlapEnd() const { return overlapEnd; }

    int Position() const { return position; }
    int RequestedPosition() const { return requestedPosition; }
    int Volume() const { return volume; }
    int Pitch() const { return pitch; }
    std::int32_t Gain() const { return gain; }
    bool IsMuted() const { return muted != 0; }
    bool IsWaiting() const { return waiting != 0; }
    bool IsSeekPending() const { return seekPending != 0; }

  private:
    std::vector<DeckEvent> events;       // ascending by position
    std::int32_t position = 0;           // next song frame to play; negative before a late start
    std::int32_t requestedPosition = 0;  // where a jump goes; else where this buffer began
    std::int32_t pitch = 1000;           // thousandths
    std::int32_t volume = 100;           // percent
    std::int32_t gain = kGainOne;        // the song's gain, kGainOne is 1
    int muted = 0;                       // read and advanced, but not mixed
    int waiting = 1;                     // neither read nor advanced
    int seekPending = 0;                 // requestedPosition waits for the next buffer
    std::int32_t entryEnd = 0;           // last frame of the entry's pitch and volume events
    std::int32_t overlapEnd = 0;         // last frame the entry plays beside the song before
};
