#pragma once

// The reads a deck and the analysis make of a song, checked against what the
// reader promises: every read succeeds and delivers at most one frame more than
// it asked for.

#include <cstddef>

class FileReader;

namespace fuzz {

// The delivered formats the program asks for: the decks' output format, the
// analysis format, and a narrow one. The input's size picks one, so that every
// input keeps its format from run to run.
struct OutFormat {
    int rate;
    int channels;
    int bytesPerSample;
};
OutFormat PickOutFormat(std::size_t inputSize);

void ReadThrough(FileReader& reader);

}  // namespace fuzz
