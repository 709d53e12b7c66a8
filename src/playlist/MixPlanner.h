#pragma once

// The mix planner turns two consecutive songs into a plan for their hand-over:
// when the next song starts and where in it, how both change speed so that
// their tempos match, how their beats line up, and how the volumes fade. It
// only computes: the engine turns a plan into the decks' events and queues
// them (engine/MixQueue.h), and the render carries them out at their
// positions, so no timer is involved.
//
// Threads: any; the functions read only their arguments (MixInput::Of and
// MixText read the entries on the user-interface thread, what the analysis
// worker writes under the titles list's worker lock).
//
// Times are milliseconds of each song's own timeline, speeds thousandths, deck
// positions frames.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

class SongEntry;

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
    // Cur's: tempos about 2:1 apart are matched too, the slower song's beats on
    // every other beat of the faster.
    int useHalfDouble = 0;
    // Cur's: with the downbeats of both songs, the beat-aligned plan is moved
    // onto their bars (below).
    int useBarAlign = 0;
    int useFadeDetect = 0;
    int useFadeIn = 0;
    int useFadeOut = 0;
    int fadeInFound = 0;
    int fadeOutFound = 0;
    int tempolinkStatus = 0;
    double bpm = 0.0;
    std::span<const std::int32_t> beats;  // ascending, milliseconds; not owned
    // The bars: downbeats and phrase starts are beats (the same values), both
    // ascending and not owned; phraseBars 0 without a phrase grid.
    int beatsPerBar = 0;
    std::span<const std::int32_t> downbeats;
    int phraseBars = 0;
    std::span<const std::int32_t> phrases;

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

    bool operator==(const MixPlan&) const = default;
};

// A tempo change of more than 8 % is not made.
constexpr std::int32_t kMinMatchSpeed = 920;
constexpr std::int32_t kMaxMatchSpeed = 1080;
// The next song is got ready this long (plus the pitching length with split
// pitching) before the mix begins.
constexpr std::int32_t kPrepareLeadMs = 10000;
// A song that hands over on the bars (useBarAlign) may start the overlap this
// much earlier than the default plan would, to reach a bar line of both songs;
// its next song is got ready that much sooner.
constexpr std::int32_t kBarAlignLeadMs = 10000;

// Default plan, tempo match and beat alignment. With Cur's useBarAlign and the
// downbeats of both songs, the aligned plan then moves (Cur's anchor back and
// Nxt's start on, each by at most one phrase, or four bars without a phrase
// grid; never past Cur's end; Cur's overlap or glide no more than
// kBarAlignLeadMs and half the preparation lead before the default plan's,
// so the next song is ready in time; Nxt's glide and fade-in over before its
// own hand-over may begin, so that queuing that one keeps them, the glide
// shortened to as little as half its length where that is needed)
// so that Nxt enters on one of its downbeats that meets one of Cur's, on a
// phrase start of Nxt where it can (and of Cur after that), and the overlap
// lasts whole bars of both: at least the beats it had, ending on a downbeat of
// each. Nxt enters where its regular beats' grid puts that downbeat (within
// an eighth of a beat of the found one). Where no such place exists the
// aligned plan stands.
MixPlan ComputeMixPlan(const MixInput& cur, const MixInput& nxt);

// frames(t) = t × rate × 0.001, truncated toward zero once at the end.
std::int32_t FramesOf(double milliseconds, int rate);

// Where an entry's prepare event goes, in frames (never negative): with
// useBarAlign kBarAlignLeadMs sooner, and counted from the start of the last
// regular run of beats long enough for the mix where the song's beats stop
// short of its end, since the beat-aligned plan mixes there (without
// useBarAlign only where that run starts more than half the lead before the
// default mix).
std::int32_t PreparePosition(std::int32_t effectiveEnd, const MixInput& song, int rate);

// The Mix column: "YES" when the beats of the row and the row after it can be
// lined up, else "NO"; empty for the last row (next is null).
std::string MixText(SongEntry& row, SongEntry* next);
