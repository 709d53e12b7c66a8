#pragma once

// The MP3 decoder of the decoder library, over libmpg123.
//
// The song is decoded to 16-bit signed PCM at its own rate and channel count.
// The encoder's delay and padding (from the LAME/Info header) and the
// synthesis's own delay are trimmed here, frame by frame, rather than by
// libmpg123's gapless mode: the frame table that the scan builds and the
// decoded stream then agree frame for frame, and the song's positions are those
// of its source. Damage that libmpg123 can resynchronise over (junk between
// frames) is skipped.
//
// The frame table is built by parsing frame headers only (no synthesis) on the
// first GetFrameCount or scan-mode Decode; scan-mode Decode then just replays it.
// Decode mode uses libmpg123's own seek index, which the scan fills, to reach a
// frame; libmpg123 decodes a few frames ahead of it internally to refill the bit
// reservoir, so a decode after a seek gives the same bytes as one from the start.
// Once the table is built, decoding never fails: a frame of the table that
// libmpg123 cannot decode after all (damage it parses but cannot decode) is
// silence of the frame's size.
//
// Not thread-safe: one thread at a time per decoder. Decoders are independent.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "sources/Mp3Decoder.h"

struct mpg123_handle_struct;

class Mpg123Decoder final : public Mp3Decoder {
  public:
    Mpg123Decoder();
    ~Mpg123Decoder() override;
    Mpg123Decoder(const Mpg123Decoder&) = delete;
    Mpg123Decoder& operator=(const Mpg123Decoder&) = delete;

    std::int32_t Open(const char* path) override;
    std::int32_t GetInfo(Mp3Info* info, std::int32_t size) override;
    std::int32_t Unused() override { return 0; }
    std::int32_t SeekFrame(std::int32_t frame) override;
    std::int32_t GetFrameCount() override;
    std::int32_t SetMode(std::int32_t mode) override;
    std::int32_t Decode(void* destination, std::int32_t size, std::int32_t* framesConsumed,
                        std::int32_t* bytesWritten) override;

  private:
    void Close();
    void RequireOpen() const;
    // (Re)opens the file on the handle from its start.
    void OpenHandle();
    void BuildTable();
    // Whether the file has become shorter since it was opened.
    bool FileCutShort() const;
    // Decode mode: one frame decoded into the destination.
    void DecodeFrame(std::uint8_t* destination, std::int32_t size, std::int32_t* framesConsumed,
                     std::int32_t* bytesWritten);
    [[noreturn]] void Raise(const char* what) const;
    // The encoder's delay and padding in frames, when the song's header has them.
    bool EncoderTrim(std::int64_t* delay, std::int64_t* padding) const;

    mpg123_handle_struct* handle = nullptr;
    // Read through stdio's buffer: libmpg123 reads a frame in small pieces.
    std::FILE* file = nullptr;
    // The file's read buffer (kept across files; glibc takes no size without one).
    std::unique_ptr<char[]> readBuffer;
    // The file's size when it was opened; a file smaller now was cut short.
    std::int64_t openedSize = 0;
    std::string path;
    long rate = 0;
    int channels = 0;
    std::int64_t estimatedFrames = 0;
    // libmpg123's untrimmed length from the header: a song whose frames add up
    // to less was cut short and keeps its end.
    std::int64_t headerFrames = 0;
    bool hasTag = false;
    std::uint8_t tag[128] = {};

    // Bytes every MPEG frame delivers once trimmed, once scanned.
    std::vector<std::uint16_t> frameBytes;
    // Bytes trimmed from the front of the first frames' output.
    std::vector<std::uint16_t> leadSkip;
    bool scanned = false;
    bool scanMode = false;
    // The frame the next Decode starts with, and whether libmpg123 is there.
    std::int32_t nextFrame = 0;
    bool handleAtNextFrame = false;
};
