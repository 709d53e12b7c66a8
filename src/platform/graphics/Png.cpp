/*
 * Builds a PNG image in memory and can write it to a file. EncodePng unpacks the pixels into rows
 * of bytes, deflates them with zlib and wraps the result in chunks; WritePng stores what it
 * returns. An empty vector signals failure between the two.
 */
#include "platform/graphics/Png.h"

#include <zlib.h>

#include <cstdio>
#include <memory>

namespace platform {

namespace {

// Shifts give PNG's byte order whatever the host's is: 258 becomes 0, 0, 1, 2.
void PutBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 24));
    out.push_back(static_cast<std::uint8_t>(value >> 16));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

// Length, type, data, and the CRC of type and data.
void PutChunk(std::vector<std::uint8_t>& out, const char type[4],
              const std::vector<std::uint8_t>& data) {
    // The length counts the data alone, without type or CRC.
    PutBigEndian(out, static_cast<std::uint32_t>(data.size()));
    // An offset is kept, not a pointer, because the inserts may move the buffer.
    std::size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    uLong crc = crc32(0L, out.data() + typeAt, static_cast<uInt>(4 + data.size()));
    PutBigEndian(out, static_cast<std::uint32_t>(crc));
}

}  // namespace

std::vector<std::uint8_t> EncodePng(const Framebuffer& framebuffer) {
    const int width = framebuffer.width;
    const int height = framebuffer.height;
    if (width <= 0 || height <= 0) return {};

    // Each row: filter type 0, then R, G, B per pixel.
    const std::size_t rowBytes = 1 + static_cast<std::size_t>(width) * 3;
    // A row 100 pixels wide takes 301 bytes.
    std::vector<std::uint8_t> raw(rowBytes * height);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* out = raw.data() + rowBytes * y;
        *out++ = 0;
        const std::uint32_t* row = framebuffer.Row(y);
        for (int x = 0; x < width; ++x) {
            *out++ = static_cast<std::uint8_t>(row[x] >> 16);
            *out++ = static_cast<std::uint8_t>(row[x] >> 8);
            *out++ = static_cast<std::uint8_t>(row[x]);
        }
    }
    // The worst-case size, so compress2 cannot run out of room. The variable goes in as capacity
    // and comes back as the length used, hence the resize below.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 6) !=
        Z_OK) {
        return {};
    }
    packed.resize(packedSize);

    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    PutBigEndian(header, static_cast<std::uint32_t>(width));
    PutBigEndian(header, static_cast<std::uint32_t>(height));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, filter 0, no interlace
    // The order is fixed by the format: header first, end mark last.
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", packed);
    PutChunk(png, "IEND", {});
    return png;
}

bool WritePng(const Framebuffer& framebuffer, const std::string& path) {
    std::vector<std::uint8_t> png = EncodePng(framebuffer);
    if (png.empty()) return false;
    // The deleter closes the file on the early return below.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file) return false;
    if (std::fwrite(png.data(), 1, png.size(), file.get()) != png.size()) return false;
    // Buffered bytes may fail to reach the disk until the close, so its result counts too.
    // Releasing first prevents a second close.
    return std::fclose(file.release()) == 0;
}

}  // namespace platform
