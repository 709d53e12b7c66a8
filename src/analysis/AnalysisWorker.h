#pragma once

// The background analysis of the songs of the titles list.
//
// BeatCoverage: the share of a song covered by its beats, in percent. With one
// beat h = 60000 / bpm milliseconds and the song g milliseconds long, the song
// should hold g / h beats; the beats missing are those before the first beat,
// after the last one, and inside every gap wider than two beats. All integer
// milliseconds, truncated; the result may be negative.

#include <vector>

// Milliseconds per frame of the 22050 Hz analysis copy, as the beat positions
// are converted.
constexpr double kMillisecondsPerAnalysisFrame = 0.045351473922902494;

// beats: ascending milliseconds, at least one; bpm > 0; songFrames: the song's
// length in analysis frames. A song shorter than one beat has no coverage (0).
int BeatCoverage(const std::vector<int>& beats, double bpm, int songFrames);
