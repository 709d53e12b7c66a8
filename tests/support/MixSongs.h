#pragma once

#include "playlist/MixPlanner.h"

namespace testing_support {

// A 60 s analysed song with every mixing switch on and distinct lengths, so a
// plan shows which setting each of its times came from.
inline MixInput MixSong(double bpm, int status = 3) {
    MixInput song;
    song.songLength = 60000;
    song.mixingLen = 5000;
    song.pitchingLen = 4000;
    song.fadingInLen = 2000;
    song.fadingOutLen = 3000;
    song.useTempolink = 1;
    song.useFadeIn = 1;
    song.useFadeOut = 1;
    song.tempolinkStatus = status;
    song.bpm = bpm;
    return song;
}

}  // namespace testing_support
