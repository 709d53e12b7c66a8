// Song files of any type through the song-file service: open, describe, and
// read a stream from the middle first, then one from its start, near its end
// and past it, checking that every read gives what the stream's length
// promises.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "platform/avifile/AviFile.h"

using namespace platform;

namespace {

// Reading stops here: a few bytes of a compressed file can stand for hours.
constexpr LONG kMaxFramesRead = 1 << 20;

void ReadAt(PAVISTREAM stream, LONG start, LONG frames, LONG length, LONG blockAlign,
            std::vector<std::uint8_t>& buffer) {
    buffer.resize(static_cast<std::size_t>(frames) * blockAlign);
    LONG bytes = -1;
    LONG samples = -1;
    const HRESULT result = AVIStreamRead(stream, start, frames, buffer.data(),
                                         static_cast<LONG>(buffer.size()), &bytes, &samples);
    FUZZ_CHECK(result == AVIERR_OK);
    const LONG expected = start < length ? std::min(frames, length - start) : 0;
    FUZZ_CHECK(samples == expected);
    FUZZ_CHECK(bytes == expected * blockAlign);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::StartAsProgram();
    AVIFileInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::WriteInput(data, size, "song");
    PAVIFILE file = nullptr;
    if (AVIFileOpen(&file, path.c_str(), OF_READ | OF_SHARE_DENY_WRITE, nullptr) != AVIERR_OK) {
        FUZZ_CHECK(file == nullptr);
        return 0;
    }
    PAVISTREAM stream = nullptr;
    FUZZ_CHECK(AVIFileGetStream(file, &stream, streamtypeAUDIO, 0) == AVIERR_OK);
    PAVISTREAM other = nullptr;
    FUZZ_CHECK(AVIFileGetStream(file, &other, streamtypeAUDIO, 1) == AVIERR_NODATA);
    FUZZ_CHECK(other == nullptr);
    // A second stream whose first read starts in the middle, maybe where its
    // decoder cannot get to.
    PAVISTREAM late = nullptr;
    FUZZ_CHECK(AVIFileGetStream(file, &late, streamtypeAUDIO, 0) == AVIERR_OK);
    // The streams keep the file's data alive on their own.
    AVIFileRelease(file);

    AVISTREAMINFO info{};
    FUZZ_CHECK(AVIStreamInfo(stream, &info, sizeof info) == AVIERR_OK);
    PCMWAVEFORMAT format{};
    LONG formatSize = sizeof format;
    FUZZ_CHECK(AVIStreamReadFormat(stream, 0, &format, &formatSize) == AVIERR_OK);
    FUZZ_CHECK(formatSize == sizeof format);
    FUZZ_CHECK(format.wFormatTag == 1);
    FUZZ_CHECK(format.nChannels == 1 || format.nChannels == 2);
    FUZZ_CHECK(format.wBitsPerSample == 8 || format.wBitsPerSample == 16);
    const LONG blockAlign = format.nChannels * format.wBitsPerSample / 8;
    FUZZ_CHECK(format.nBlockAlign == blockAlign);
    FUZZ_CHECK(info.dwScale == static_cast<DWORD>(blockAlign));
    FUZZ_CHECK(info.dwRate == format.nSamplesPerSec * info.dwScale);
    FUZZ_CHECK(AVIStreamStart(stream) == 0);
    const LONG length = AVIStreamLength(stream);
    FUZZ_CHECK(length >= 0);
    FUZZ_CHECK(info.dwLength == static_cast<DWORD>(length));

    std::vector<std::uint8_t> buffer;
    ReadAt(late, length / 2, 1000, length, blockAlign, buffer);
    ReadAt(late, std::max<LONG>(length - 1000, 0), 1000, length, blockAlign, buffer);
    AVIStreamRelease(late);
    // From the start, in pieces of the size the readers use.
    const LONG readable = std::min(length, kMaxFramesRead);
    for (LONG position = 0; position < readable; position += 4096) {
        ReadAt(stream, position, 4096, length, blockAlign, buffer);
    }
    // Backwards over the last frames, at the end and past it.
    for (LONG back : {5000, 1000, 1, 0, -1, -100000}) {
        const LONG start = std::max<LONG>(length - back, 0);
        ReadAt(stream, start, 1000, length, blockAlign, buffer);
    }
    ReadAt(stream, length / 2, 2000, length, blockAlign, buffer);

    // The count-only form agrees with a real read.
    LONG samples = -1;
    FUZZ_CHECK(AVIStreamRead(stream, 0, AVISTREAMREAD_CONVENIENT, nullptr, 0, nullptr, &samples) ==
               AVIERR_OK);
    FUZZ_CHECK(samples == length);
    AVIStreamRelease(stream);
    return 0;
}
