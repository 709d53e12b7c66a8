/*
 * Plays a made-up song through the decoder interface, with each sample computed from its position.
 * Install makes MakeFake the reader's factory; each decoder then copies the song held in next at
 * that moment, so a test fills next before a file is opened. SeekFrame and Decode share the
 * current MP3 frame, and the static counters tell how often each ran.
 */
#include "support/FakeMp3Decoder.h"

#include <algorithm>
#include <cstring>

#include "shell/globals.h"
#include "sources/MP3FileReader.h"

FakeMp3Decoder::Song FakeMp3Decoder::next;
int FakeMp3Decoder::seeks = 0;
int FakeMp3Decoder::decodes = 0;

namespace {
Mp3Decoder* MakeFake(void*) {
    // The counters are static, so they start again with each decoder and count the newest one's
    // calls.
    FakeMp3Decoder::seeks = 0;
    FakeMp3Decoder::decodes = 0;
    return new FakeMp3Decoder(FakeMp3Decoder::next);
}
}  // namespace

void FakeMp3Decoder::Install() {
    // Starts from the default song, so settings of an earlier test don't leak in; set next after
    // Install, not before.
    next = Song{};
    MP3FileReader::UseDecoderFactory(&MakeFake);
}

void FakeMp3Decoder::Uninstall() {
    MP3FileReader::UseDecoderFactory(nullptr);
}

std::int16_t FakeMp3Decoder::SampleAt(std::int64_t frame, int channel) {
    // The ramp wraps at 16 bits: frame 12000 of channel 0 gives 36000, stored as -29536. The 5000
    // between channels shows up swapped channels.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(frame * 3 + channel * 5000));
}

std::int32_t FakeMp3Decoder::Open(const char* path) {
    if (song.failOpen) {
        throw ErrorText::Format("cannot decode %s", path);
    }
    return 0;
}

std::int32_t FakeMp3Decoder::GetInfo(Mp3Info* info, std::int32_t size) {
    Mp3Info record{};
    record.sampleRate = song.rate;
    record.channels = static_cast<std::uint16_t>(song.channels);
    record.bitsPerSample = 16;
    record.length =
        song.estimatedLength >= 0 ? song.estimatedLength : song.mp3Frames * song.samplesPerFrame;
    record.hasTag = song.tagged ? 1 : 0;
    std::memcpy(record.tag, song.tag, sizeof record.tag);
    std::memcpy(info, &record, static_cast<std::size_t>(std::min<std::int32_t>(size, 156)));
    return 0;
}

std::int32_t FakeMp3Decoder::SeekFrame(std::int32_t to) {
    ++seeks;
    // mp3Frames itself is allowed: it is the end of the song, where Decode returns no frames.
    frame = std::clamp(to, 0, song.mp3Frames);
    return 0;
}

std::int32_t FakeMp3Decoder::SetMode(std::int32_t to) {
    mode = to;
    return 0;
}

std::int32_t FakeMp3Decoder::Decode(void* destination, std::int32_t size,
                                    std::int32_t* framesConsumed, std::int32_t* bytesWritten) {
    ++decodes;
    *framesConsumed = 0;
    *bytesWritten = 0;
    if (frame >= song.mp3Frames) {
        return 0;
    }
    // Throws before the frame advances, so decoding again fails again until a seek moves past it.
    if (frame == song.failAtFrame) {
        throw ErrorText::Format("damaged frame %d", frame);
    }
    // Two bytes a sample: 1152 frames in stereo need 4608 bytes.
    std::int32_t bytes = song.samplesPerFrame * song.channels * 2;
    if (size < bytes) {
        throw ErrorText::Format("buffer of %d bytes too small", size);
    }
    // In other modes the buffer stays untouched, yet the frame still advances and its full size is
    // reported.
    if (mode == 1) {
        auto* out = static_cast<std::int16_t*>(destination);
        std::int64_t first = static_cast<std::int64_t>(frame) * song.samplesPerFrame;
        for (int f = 0; f < song.samplesPerFrame; ++f) {
            for (int c = 0; c < song.channels; ++c) {
                out[f * song.channels + c] = SampleAt(first + f, c);
            }
        }
    }
    ++frame;
    *framesConsumed = 1;
    *bytesWritten = bytes;
    return 0;
}
