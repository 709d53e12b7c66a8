#pragma once

// The call interface of the MP3 decoder library, loaded at run time as "mp3.dll"
// (the shared object mp3.so beside the program). The library's one export,
// Initialize, returns a decoder object; the program calls it only through this
// interface and destroys it with delete. The operations keep the order of the
// library's operation table.
//
// Errors are raised as ErrorText (shell/ErrorText.h), thrown by value inside the
// library and caught by reference by the program; every call but Open raises one
// while no song is open. A decoder is used by one thread at a time.
//
// Positions: an MP3 frame index counts the MP3 frames of the song from 0; the
// decoded stream is interleaved 16-bit signed PCM in the rate and channels of
// GetInfo (a mono song stays mono). The encoder's and the decoder's delay and
// padding are trimmed where the song's header gives them, so the first and last
// MP3 frames may decode to less than their full size (samples per frame x
// channels x 2 bytes), or to nothing; the stream then holds the encoded samples
// exactly, at their own positions.

#include <cstddef>
#include <cstdint>

// What GetInfo reports, 156 bytes.
struct Mp3Info {
    std::int32_t sampleRate;
    std::uint16_t channels;
    std::uint16_t bitsPerSample;  // always 16
    std::int32_t length;          // in frames: an estimate until the song has been scanned
    std::int32_t unused12;
    std::int32_t hasTag;  // non-zero when the song ends in an ID3v1 tag
    std::int32_t unused20;
    // The ID3v1 tag as stored in the last 128 bytes of the file: "TAG", title 30,
    // artist 30, album 30, year 4, comment 30, genre 1. Zeroes without a tag.
    std::uint8_t tag[128];
    std::int32_t unused152;
};
static_assert(sizeof(Mp3Info) == 156);
static_assert(offsetof(Mp3Info, sampleRate) == 0);
static_assert(offsetof(Mp3Info, channels) == 4);
static_assert(offsetof(Mp3Info, bitsPerSample) == 6);
static_assert(offsetof(Mp3Info, length) == 8);
static_assert(offsetof(Mp3Info, hasTag) == 16);
static_assert(offsetof(Mp3Info, tag) == 24);
static_assert(offsetof(Mp3Info, unused152) == 152);

class Mp3Decoder {
  public:
    // Opens the song for decoding. A file that cannot be read or that holds no
    // MP3 audio (no frame within its first 64 KiB after any ID3v2 tag) raises an
    // ErrorText naming the file. Result 0.
    virtual std::int32_t Open(const char* path) = 0;
    // Fills min(size, 156) bytes of the record. Result 0.
    virtual std::int32_t GetInfo(Mp3Info* info, std::int32_t size) = 0;
    // A slot the program never calls.
    virtual std::int32_t Unused() = 0;
    virtual ~Mp3Decoder() = default;
    // The next Decode starts with the given MP3 frame (not below 0, and once the
    // song is scanned not beyond GetFrameCount). Result 0.
    virtual std::int32_t SeekFrame(std::int32_t frame) = 0;
    // The exact number of MP3 frames in the song, i.e. the number of frames Decode
    // walks from frame 0 to the end. The first call parses the whole song (frame
    // headers only); later calls are free.
    virtual std::int32_t GetFrameCount() = 0;
    // 0: scan mode, Decode walks frames without decoding and only reports the
    // bytes each one decodes to. 1 (the mode after Open): Decode decodes. Both
    // report the same counts frame for frame. Result 0.
    virtual std::int32_t SetMode(std::int32_t mode) = 0;
    // Decodes (or in scan mode walks) the next MP3 frame into the destination:
    // framesConsumed is 1 and bytesWritten the frame's decoded size, or both are 0
    // at the end of the song. A destination smaller than one frame's output raises
    // an ErrorText. Damage the decoder can skip is skipped. Result 0.
    virtual std::int32_t Decode(void* destination, std::int32_t size, std::int32_t* framesConsumed,
                                std::int32_t* bytesWritten) = 0;
};

// The library's export: returns a new decoder for the given reader object (which
// the library does not use), or null when out of memory.
using Mp3InitializeFunction = Mp3Decoder* (*)(void* reader);
inline constexpr const char* kMp3InitializeExport = "Initialize";
