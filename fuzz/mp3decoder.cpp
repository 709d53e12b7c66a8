// Files through the MP3 decoder library's decoder: open, scan the frame table,
// decode every frame, then seek into the middle. The scan and the decoding must
// agree frame for frame, and a song whose table was built must decode without
// an error (the reader treats one as fatal).

#include <algorithm>
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "mp3/Mpg123Decoder.h"
#include "shell/globals.h"

namespace {

// Frames decoded at most: the inputs are small, so only a fault reaches it.
constexpr int kMaxFrames = 200000;
constexpr int kBufferBytes = 1152 * 2 * 2;

std::vector<std::int32_t> Walk(Mpg123Decoder& decoder, int mode, int from) {
    decoder.SetMode(mode);
    decoder.SeekFrame(from);
    std::vector<std::uint8_t> buffer(kBufferBytes);
    std::vector<std::int32_t> sizes;
    while (static_cast<int>(sizes.size()) < kMaxFrames) {
        std::int32_t consumed = -1;
        std::int32_t written = -1;
        FUZZ_CHECK(decoder.Decode(buffer.data(), kBufferBytes, &consumed, &written) == 0);
        FUZZ_CHECK(consumed == 0 || consumed == 1);
        FUZZ_CHECK(written >= 0 && written <= kBufferBytes);
        if (consumed == 0) {
            FUZZ_CHECK(written == 0);
            break;
        }
        sizes.push_back(written);
    }
    FUZZ_CHECK(static_cast<int>(sizes.size()) < kMaxFrames);
    return sizes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::StartAsProgram();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::WriteInput(data, size, "song.mp3");
    Mpg123Decoder decoder;
    try {
        decoder.Open(path.c_str());
    } catch (const ErrorText&) {
        return 0;
    }
    Mp3Info info{};
    FUZZ_CHECK(decoder.GetInfo(&info, sizeof info) == 0);
    FUZZ_CHECK(info.sampleRate > 0);
    FUZZ_CHECK(info.channels == 1 || info.channels == 2);
    FUZZ_CHECK(info.bitsPerSample == 16);
    FUZZ_CHECK(info.length >= 0);

    const std::int32_t count = decoder.GetFrameCount();
    FUZZ_CHECK(count >= 0);
    const std::vector<std::int32_t> scanned = Walk(decoder, 0, 0);
    FUZZ_CHECK(static_cast<std::int32_t>(scanned.size()) == count);
    std::vector<std::int32_t> decoded;
    try {
        decoded = Walk(decoder, 1, 0);
    } catch (const ErrorText& error) {
        fuzz::Broken(__FILE__, __LINE__, error.what());
    }
    FUZZ_CHECK(decoded == scanned);

    // A seek into the middle decodes the rest with the same sizes.
    const std::int32_t middle = count / 2;
    std::vector<std::int32_t> rest;
    try {
        rest = Walk(decoder, 1, middle);
    } catch (const ErrorText& error) {
        fuzz::Broken(__FILE__, __LINE__, error.what());
    }
    FUZZ_CHECK(std::equal(rest.begin(), rest.end(), scanned.begin() + middle, scanned.end()));

    // Once scanned, the length is the exact one.
    FUZZ_CHECK(decoder.GetInfo(&info, sizeof info) == 0);
    std::int64_t bytes = 0;
    for (std::int32_t frameBytes : scanned) bytes += frameBytes;
    FUZZ_CHECK(info.length == std::min<std::int64_t>(bytes / (2 * info.channels), INT32_MAX));
    return 0;
}
