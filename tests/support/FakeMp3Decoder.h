#pragma once

// A decoder of the MP3 call interface that decodes nothing: its "song" is a ramp
// of MP3 frames of samplesPerFrame frames each, so that the MP3 reader's table,
// seeks and carry can be checked frame by frame. Install it with
// FakeMp3Decoder::Install (MP3FileReader::UseDecoderFactory) and give the next
// decoder its song through FakeMp3Decoder::next.

#include <cstdint>

#include "sources/Mp3Decoder.h"

class FakeMp3Decoder : public Mp3Decoder {
  public:
    struct Song {
        int rate = 44100;
        int channels = 2;
        int mp3Frames = 100;
        int samplesPerFrame = 1152;
        int estimatedLength = -1;  // GetInfo's length; -1: the exact one
        int failAtFrame = -1;      // Decode raises an ErrorText there
        bool failOpen = false;
        bool tagged = false;
        std::uint8_t tag[128] = {};
    };
    static Song next;
    // Counters of the last decoder made.
    static int seeks;
    static int decodes;

    static void Install();
    static void Uninstall();
    // The sample the song holds at a song frame and channel.
    static std::int16_t SampleAt(std::int64_t frame, int channel);

    explicit FakeMp3Decoder(const Song& song) : song(song) {}
    std::int32_t Open(const char* path) override;
    std::int32_t GetInfo(Mp3Info* info, std::int32_t size) override;
    std::int32_t Unused() override { return 0; }
    std::int32_t SeekFrame(std::int32_t frame) override;
    std::int32_t GetFrameCount() override { return song.mp3Frames; }
    std::int32_t SetMode(std::int32_t mode) override;
    std::int32_t Decode(void* destination, std::int32_t size, std::int32_t* framesConsumed,
                        std::int32_t* bytesWritten) override;

    Song song;
    int frame = 0;
    int mode = 1;
};
