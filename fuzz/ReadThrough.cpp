#include "ReadThrough.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "sources/FileReader.h"

namespace fuzz {

namespace {

// Reading from the start stops here (six seconds at 44100 Hz): a small file at
// a low rate or a compressed one can stand for hours.
constexpr int kMaxFramesRead = 1 << 18;
constexpr int kPiece = 4410;

int ReadAt(FileReader& reader, int first, int wanted, std::vector<std::int16_t>& buffer) {
    buffer.assign(static_cast<std::size_t>(wanted + 1) * reader.OutChannels(), 0);
    int count = wanted;
    FUZZ_CHECK(reader.GetData(first, buffer.data(), &count) == 0);
    FUZZ_CHECK(count >= 0 && count <= wanted + 1);
    return count;
}

}  // namespace

OutFormat PickOutFormat(std::size_t inputSize) {
    static constexpr OutFormat kFormats[] = {{44100, 2, 2}, {22050, 1, 2}, {11025, 2, 1}};
    return kFormats[inputSize % 3];
}

void ReadThrough(FileReader& reader) {
    FUZZ_CHECK(reader.SrcLength() > 0);
    FUZZ_CHECK(reader.OutLength() >= 0);
    std::vector<std::int16_t> buffer;
    // From the start, one piece after the other as a deck plays.
    const int readable = std::min(reader.OutLength(), kMaxFramesRead);
    for (int position = 0; position < readable;) {
        const int count = ReadAt(reader, position, kPiece, buffer);
        if (count == 0) break;
        // The frame beyond the count only joins this read to the next.
        position += std::min(count, kPiece);
    }
    // Jumps back and forth, near the end and beyond it.
    for (int back : {reader.OutLength() / 2, 3000, 1, 0, -1, -1000000}) {
        const int first = std::max(reader.OutLength() - back, 0);
        ReadAt(reader, first, 1000, buffer);
    }
    ReadAt(reader, 0, 1, buffer);
}

}  // namespace fuzz
