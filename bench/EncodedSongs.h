#pragma once

// The MP3 songs the decode and analysis benchmarks read, made by lame from
// fixture PCM at the start of the run.

#include <cstdio>
#include <string>

#include "support/AudioFixtures.h"
#include "support/TempDir.h"

// False, and says why, when lame is not installed: the benchmark cannot run.
inline bool LameInstalled() {
    if (fixtures::LameAvailable()) return true;
    std::fprintf(stderr, "lame is not installed\n");
    return false;
}

// The PCM encoded at a constant bit rate as the folder's file of that name.
// Encoding takes seconds, so it is said first.
inline std::string EncodeMp3(const TempDir& dir, const std::string& name, const fixtures::Pcm& pcm,
                             int kbps) {
    std::fprintf(stderr, "encoding %s, %.0f s at %d kbps ...\n", name.c_str(),
                 static_cast<double>(pcm.Frames()) / pcm.rate, kbps);
    fixtures::Mp3Options options;
    options.kbps = kbps;
    return fixtures::WriteMp3(dir.File(name), pcm, options);
}
