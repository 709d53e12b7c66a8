#pragma once

// The engine's side of a planned hand-over: the plan of the mix planner turned
// into the two decks' events, and queued on them where the render will carry
// them out.
//
// Threads: the user-interface thread. Event lists change only under the audio
// player's lock and then the decks' locks in the render's order (current deck,
// then next deck), so that a hand-over never becomes half visible to a buffer.

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/DeckEvent.h"
#include "playlist/MixPlanner.h"

class AudioPlayer;
class PartnerFileReader;
class SongEntry;

// The events of a plan in the order they are queued, for Cur's deck and for
// Nxt's. The fades follow quarter sines at the plan's 101 steps each; where
// the planner fades both songs while both play, each deck also steps at the
// other's steps, and both are lowered together wherever their summed power
// would pass one song's at full volume. rate is the frame rate of Cur's deck; curTotalFrames the
// length of Cur's reader in delivered frames. The start event's partner is nxtDeck.
struct MixEvents {
    std::vector<DeckEvent> cur;
    std::vector<DeckEvent> nxt;
};
MixEvents PlanEvents(const MixPlan& plan, const MixInput& cur, int rate,
                     std::int32_t curTotalFrames, PartnerFileReader* nxtDeck);

// Two decks in the order their locks are taken, the render's: the one made
// first, first. In a hand-over the player makes that is the current song's
// deck; a next song's deck made earlier by hand comes first.
std::pair<PartnerFileReader*, PartnerFileReader*> InLockOrder(PartnerFileReader& a,
                                                              PartnerFileReader& b);

// Queues a computed plan on the two decks, under the player's lock and then
// both decks' (InLockOrder): Cur back to normal speed and full volume with its scheduled
// pitch and volume changes dropped, Nxt moved to its start, then the events.
// A hand-over queued before is replaced: Cur's start and finish events and
// Nxt's pitch and volume changes go first. Where Cur still comes in (the glide
// and fade of the hand-over that started it are not over) and the plan changes
// nothing of Cur before they end, Cur keeps them and only its later changes go.
void QueueMixPlan(AudioPlayer& player, PartnerFileReader& curDeck, PartnerFileReader& nxtDeck,
                  const MixPlan& plan, const MixInput& cur);

// Queues the prepare event of a deck whose song ends at effectiveEnd, under the
// player's lock.
void QueuePrepareNext(AudioPlayer& player, PartnerFileReader& deck, std::int32_t effectiveEnd,
                      const MixInput& song);

// Queues one EventPrepareNext on the entry's deck, some time before its mix.
void SchedulePrepareNext(SongEntry& entry);

// Plans the hand-over from cur to nxt and, unless test is set, queues it on both
// decks (each must have one, else nothing happens and the result is 0). The
// result is 1 when the beats were lined up.
int PlanMix(SongEntry& cur, SongEntry& nxt, bool test);
