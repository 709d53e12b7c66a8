#pragma once

// The mix planner turns two consecutive songs into a scheduled hand-over: when
// the next song starts and where in it, how both change speed so that their
// tempos match, how their beats line up, and how the volumes fade. The plan is
// written as DeckEvent records into the two decks' event lists; the render
// carries them out at their positions, so no timer is involved.
//
// Threads: everything here runs on the user-interface thread. Event lists are
// changed only under the audio player's lock and, in PlanMix, the current and
// then the next deck's lock, the render's order. The test form reads the entries
// without locks.
//
// Times are milliseconds of each song's own timeline, speeds thousandths, deck
// positions frames.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/DeckEvent.h"

class AudioPlayer;
class SongEntry;
class PartnerFileReader;

// The settings and analysis results of one song that the planner reads.
struct MixInput {
    std::int32_t startAt = 0;
    std::int32_t stopAt = 0;
    std::int32_t songLength = 0;
    std::int32_t mixingLen = 0;
    std::int32_t fadingInLen = 0;
    std::int32_t fadingOutLen = 0;
    std::int32_t pitchingLen = 0;
    int splitPitching = 0;
    int useTempolink = 0;
    int useFadeDetect = 0;
    int useFadeIn = 0;
    int useFadeOut = 0;
    int fadeInFound = 0;
    int fadeOutFound = 0;
    int tempolinkStatus = 0;
    double bpm = 0.0;
    std::span<const std::int32_t> beats;  // ascending, milliseconds; not owned

    static MixInput Of(const SongEntry& entry);
};

// The hand-over from Cur to Nxt. Cur's mixing length, pitching length and split
// switch govern both songs.
struct MixPlan {
    std::int32_t end = 0;            // where Cur stops
    std::int32_t mixStart = 0;       // where in Cur the next song starts
    std::int32_t pitchStart = 0;     // where Cur's own speed change begins
    std::int32_t fadeOutStart = 0;   // where Cur's fade-out begins
    std::int32_t nextStart = 0;      // where in Nxt playing begins
    std::int32_t nextMixEnd = 0;     // where in Nxt the overlap ends
    std::int32_t nextPitchEnd = 0;   // where in Nxt the return to normal speed ends
    std::int32_t nextFadeInEnd = 0;  // where in Nxt the fade-in ends
    std::int32_t speedCur = 1000;
    std::int32_t speedNxt = 1000;
    bool fadeOutCur = false;
    bool fadeInNxt = false;
    int aligned = 0;  // 1 when the beats were lined up
};

// A tempo change of more than 8 % is not made.
constexpr std::int32_t kMinMatchSpeed = 920;
constexpr std::int32_t kMaxMatchSpeed = 1080;
// The next song is got ready this long (plus the pitching length with split
// pitching) before the mix begins.
constexpr std::int32_t kPrepareLeadMs = 10000;

// Default plan, tempo match and beat alignment.
MixPlan ComputeMixPlan(const MixInput& cur, const MixInput& nxt);

// The events of a plan in the order they are queued, for Cur's deck and for
// Nxt's. rate is the frame rate of Cur's deck; curTotalFrames the length of
// Cur's reader in delivered frames. The start event's partner is nxtDeck.
struct MixEvents {
    std::vector<DeckEvent> cur;
    std::vector<DeckEvent> nxt;
};
MixEvents PlanEvents(const MixPlan& plan, const MixInput& cur, int rate,
                     std::int32_t curTotalFrames, PartnerFileReader* nxtDeck);

// frames(t) = t × rate × 0.001, truncated toward zero once at the end.
std::int32_t FramesOf(double milliseconds, int rate);

// Queues a computed plan on the two decks, under the player's lock and then
// Cur's and Nxt's: Cur back to normal speed and full volume with its scheduled
// pitch and volume changes dropped, Nxt moved to its start, then the events.
void QueueMixPlan(AudioPlayer& player, PartnerFileReader& curDeck, PartnerFileReader& nxtDeck,
                  const MixPlan& plan, const MixInput& cur);

// Queues the prepare event of a deck whose song ends at effectiveEnd, under the
// player's lock.
void QueuePrepareNext(AudioPlayer& player, PartnerFileReader& deck, std::int32_t effectiveEnd,
                      const MixInput& song);

// Where an entry's prepare event goes, in frames (never negative).
std::int32_t PreparePosition(std::int32_t effectiveEnd, const MixInput& song, int rate);

// Queues one EventPrepareNext on the entry's deck, some time before its mix.
void SchedulePrepareNext(SongEntry& entry);

// Plans the hand-over from cur to nxt and, unless test is set, queues it on both
// decks (each must have one, else nothing happens and the result is 0). The
// result is 1 when the beats were lined up.
int PlanMix(SongEntry& cur, SongEntry& nxt, bool test);

// The Mix column: "YES" or "NO" from the test plan of the row and the row after
// it, empty for the last row (next is null).
std::string MixText(SongEntry& row, SongEntry* next);
