// pd-icon-png SIZE OUT.png
//
// Writes the program icon at SIZE by SIZE pixels as an 8-bit RGBA PNG, for the
// desktop's icon theme. Run at build time.

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "resources/Resources.h"

namespace {

// The shift runs from 24 down to 0, so the highest byte is appended first: 256 becomes 00 00 01
// 00.
void PutBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back((value >> shift) & 0xFF);
}

// Only the first four characters of type are read, so it must hold at least that many.
void PutChunk(std::vector<std::uint8_t>& out, const char* type,
              const std::vector<std::uint8_t>& data) {
    // The length counts data alone, while the checksum below covers type and data together.
    PutBigEndian(out, static_cast<std::uint32_t>(data.size()));
    std::vector<std::uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    PutBigEndian(out, static_cast<std::uint32_t>(crc32(0, body.data(), body.size())));
}

}  // namespace

int main(int argc, char** argv) {
    // A wrong argument count and text that is not a number both give 0, which the range check
    // refuses.
    const int size = argc == 3 ? std::atoi(argv[1]) : 0;
    if (size < 1 || size > 1024) {
        std::fprintf(stderr, "usage: pd-icon-png SIZE OUT.png\n");
        return 2;
    }
    const platform::IconImage icon = DrawProgramIcon(size);
    // Each row: filter type 0, then red, green, blue, alpha.
    std::vector<std::uint8_t> raw;
    for (int y = 0; y < icon.height; ++y) {
        // With this byte a row takes 1 + 4 * width bytes, so 9 for a width of 2.
        raw.push_back(0);
        for (int x = 0; x < icon.width; ++x) {
            const std::uint32_t argb = icon.argb[y * icon.width + x];
            // Alpha sits in the top byte but goes out last: 0x80112233 is written as 11 22 33 80.
            raw.push_back((argb >> 16) & 0xFF);
            raw.push_back((argb >> 8) & 0xFF);
            raw.push_back(argb & 0xFF);
            raw.push_back(argb >> 24);
        }
    }
    // packedSize goes in as the worst-case capacity and comes back as the real length, hence the
    // resize afterwards.
    uLongf packedSize = compressBound(raw.size());
    std::vector<std::uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), raw.size(), 9) != Z_OK) return 3;
    packed.resize(packedSize);

    std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    PutBigEndian(header, icon.width);
    PutBigEndian(header, icon.height);
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no interlace
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", packed);
    PutChunk(png, "IEND", {});
    std::FILE* file = std::fopen(argv[2], "wb");
    if (file == nullptr) return 3;
    const bool written = std::fwrite(png.data(), 1, png.size(), file) == png.size();
    // fclose comes first so that it runs even after a short write, and a failed final flush also
    // returns 3.
    return std::fclose(file) == 0 && written ? 0 : 3;
}
