#include "mp3/Mpg123Decoder.h"

#include <fcntl.h>
#include <mpg123.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

// Only the inline parts of ErrorText are used here: the library does not link
// the program. Its type information is exported, so that the program and the
// library agree on the type of what the library throws however the run-time
// compares types.
#pragma GCC visibility push(default)
#include "shell/ErrorText.h"
#pragma GCC visibility pop

namespace {

// How far libmpg123 may search for the first frame of a file; past it, the file
// is not taken for MP3. Inside the stream the search has no limit, so that junk
// of any length between frames is skipped.
constexpr long kFirstFrameSearchLimit = 64 * 1024;
// Frames decoded ahead of a seek target to refill the bit reservoir.
constexpr long kPreFrames = 4;
// The file's read buffer.
constexpr std::size_t kReadBufferBytes = 64 * 1024;
// Samples by which libmpg123's layer III synthesis lags its input. With the
// encoder's delay and padding from the LAME/Info header it gives the song's own
// samples within the decoded stream.
constexpr std::int64_t kDecoderDelay = 529;

std::string Formatted(const char* format, const std::string& a, const std::string& b = {}) {
    char text[2048];
    std::snprintf(text, sizeof text, format, a.c_str(), b.c_str());
    return text;
}

// libmpg123's reader callbacks over a stdio stream.
mpg123_ssize_t ReadFile(void* handle, void* buffer, std::size_t bytes) {
    auto* file = static_cast<std::FILE*>(handle);
    std::size_t got = std::fread(buffer, 1, bytes, file);
    if (got == 0 && std::ferror(file)) return -1;
    return static_cast<mpg123_ssize_t>(got);
}

off_t SeekFile(void* handle, off_t offset, int whence) {
    auto* file = static_cast<std::FILE*>(handle);
    if (fseeko(file, offset, whence) != 0) return -1;
    return ftello(file);
}

}  // namespace

Mpg123Decoder::Mpg123Decoder() {
    static std::once_flag initialised;
    std::call_once(initialised, [] { mpg123_init(); });
}

Mpg123Decoder::~Mpg123Decoder() {
    Close();
}

void Mpg123Decoder::Close() {
    if (handle != nullptr) {
        mpg123_close(handle);
        mpg123_delete(handle);
        handle = nullptr;
    }
    if (file != nullptr) {
        std::fclose(file);
        file = nullptr;
    }
    frameBytes.clear();
    leadSkip.clear();
    scanned = false;
    scanMode = false;
    nextFrame = 0;
    handleAtNextFrame = false;
    hasTag = false;
    std::memset(tag, 0, sizeof tag);
}

void Mpg123Decoder::RequireOpen() const {
    if (handle == nullptr) throw ErrorText("No MP3 file is open for decoding");
}

void Mpg123Decoder::Raise(const char* what) const {
    throw ErrorText(Formatted("MP3 decoding of %s failed: %s", path, what));
}

bool Mpg123Decoder::FileCutShort() const {
    struct stat status {};
    return file != nullptr && fstat(fileno(file), &status) == 0 && status.st_size < openedSize;
}

void Mpg123Decoder::OpenHandle() {
    mpg123_close(handle);
    if (fseeko(file, 0, SEEK_SET) != 0 || mpg123_open_handle(handle, file) != MPG123_OK) {
        Raise(mpg123_strerror(handle));
    }
}

std::int32_t Mpg123Decoder::Open(const char* songPath) {
    Close();
    if (songPath == nullptr) throw ErrorText("No MP3 file name given");
    path = songPath;
    // Without O_NONBLOCK, opening a named pipe would wait for a writer.
    const int fd = ::open(songPath, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat status {};
    if (fd < 0 || fstat(fd, &status) != 0) {
        const int error = errno;
        if (fd >= 0) ::close(fd);
        throw ErrorText(Formatted("Cannot open the MP3 file %s: %s", path, std::strerror(error)));
    }
    if (!S_ISREG(status.st_mode) || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 ||
        (file = fdopen(fd, "rb")) == nullptr) {
        ::close(fd);
        throw ErrorText(Formatted("Cannot open the MP3 file %s: it is not a file", path));
    }
    // The decoder reads a frame of a few hundred bytes at a time, the scan and
    // the decoding each through the whole file: in 64 KB rather than 4 KB reads
    // that is a sixteenth of the system calls.
    if (!readBuffer) readBuffer = std::make_unique<char[]>(kReadBufferBytes);
    std::setvbuf(file, readBuffer.get(), _IOFBF, kReadBufferBytes);
    openedSize = status.st_size;
    if (status.st_size >= 128 && ::pread(fileno(file), tag, sizeof tag, status.st_size - 128) ==
                                     static_cast<ssize_t>(sizeof tag)) {
        hasTag = std::memcmp(tag, "TAG", 3) == 0;
    }
    if (!hasTag) std::memset(tag, 0, sizeof tag);

    int error = MPG123_OK;
    handle = mpg123_new(nullptr, &error);
    if (handle == nullptr) {
        Close();
        throw ErrorText(Formatted("The MP3 decoder cannot start for %s: %s", path,
                                  mpg123_plain_strerror(error)));
    }
    std::setvbuf(file, nullptr, _IOFBF, 64 * 1024);
    mpg123_replace_reader_handle(handle, ReadFile, SeekFile, nullptr);
    mpg123_param(handle, MPG123_REMOVE_FLAGS, MPG123_GAPLESS | MPG123_NO_RESYNC, 0);
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    mpg123_param(handle, MPG123_RESYNC_LIMIT, kFirstFrameSearchLimit, 0);
    mpg123_param(handle, MPG123_PREFRAMES, kPreFrames, 0);

    // The first frame tells the song's format; the output format must be fixed
    // before libmpg123 parses a frame, so the file is opened again afterwards.
    try {
        OpenHandle();
    } catch (const ErrorText&) {
        Close();
        throw;
    }
    int encoding = 0;
    if (mpg123_getformat(handle, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 ||
        (channels != 1 && channels != 2)) {
        Close();
        throw ErrorText(Formatted("The file %s is not an MP3 song", path));
    }
    mpg123_format_none(handle);
    if (mpg123_format(handle, rate, channels, MPG123_ENC_SIGNED_16) != MPG123_OK) {
        const std::string reason = mpg123_strerror(handle);
        Close();
        throw ErrorText(
            Formatted("The MP3 song %s cannot be decoded to 16 bits: %s", path, reason));
    }
    mpg123_param(handle, MPG123_RESYNC_LIMIT, -1, 0);
    try {
        OpenHandle();
    } catch (const ErrorText&) {
        Close();
        throw;
    }
    const off_t length = mpg123_length(handle);
    estimatedFrames = length > 0 ? length : 0;
    headerFrames = estimatedFrames;
    std::int64_t delay = 0, padding = 0;
    if (EncoderTrim(&delay, &padding) && estimatedFrames > delay + padding) {
        estimatedFrames -= delay + padding;
    }
    nextFrame = 0;
    handleAtNextFrame = true;
    scanMode = false;
    return 0;
}

std::int32_t Mpg123Decoder::GetInfo(Mp3Info* info, std::int32_t size) {
    RequireOpen();
    if (info == nullptr || size <= 0) return 0;
    Mp3Info record{};
    record.sampleRate = static_cast<std::int32_t>(rate);
    record.channels = static_cast<std::uint16_t>(channels);
    record.bitsPerSample = 16;
    std::int64_t frames = estimatedFrames;
    if (scanned) {
        frames = 0;
        for (std::uint16_t bytes : frameBytes) frames += bytes;
        frames /= 2 * channels;
    }
    record.length = static_cast<std::int32_t>(std::min<std::int64_t>(frames, INT32_MAX));
    record.hasTag = hasTag ? 1 : 0;
    std::memcpy(record.tag, tag, sizeof tag);
    std::memcpy(info, &record,
                std::min<std::size_t>(static_cast<std::size_t>(size), sizeof record));
    return 0;
}

bool Mpg123Decoder::EncoderTrim(std::int64_t* delay, std::int64_t* padding) const {
    long encoderDelay = -1, encoderPadding = -1;
    if (mpg123_getstate(handle, MPG123_ENC_DELAY, &encoderDelay, nullptr) != MPG123_OK ||
        mpg123_getstate(handle, MPG123_ENC_PADDING, &encoderPadding, nullptr) != MPG123_OK ||
        encoderDelay < 0 || encoderPadding < 0) {
        return false;
    }
    *delay = encoderDelay;
    *padding = encoderPadding;
    return true;
}

void Mpg123Decoder::BuildTable() {
    // A fresh parse from the start visits every frame exactly as decoding does.
    OpenHandle();
    handleAtNextFrame = false;
    frameBytes.clear();
    leadSkip.clear();
    std::int64_t total = 0;
    for (;;) {
        const int result = mpg123_framebyframe_next(handle);
        if (result != MPG123_OK && result != MPG123_NEW_FORMAT) break;
        const int samples = mpg123_spf(handle);
        if (samples <= 0) break;
        frameBytes.push_back(static_cast<std::uint16_t>(samples * channels * 2));
        total += samples;
        if (frameBytes.size() == static_cast<std::size_t>(INT32_MAX)) break;
    }
    scanned = true;
    // The song's own samples are [delay + decoder delay, total - padding +
    // decoder delay) of the decoded stream: the rest is the encoder's and the
    // decoder's silence, which would put every position of the song 25 ms late
    // and leave a gap between songs. Without the header (another encoder) the
    // stream stays whole.
    std::int64_t delay = 0, padding = 0;
    if (!EncoderTrim(&delay, &padding)) return;
    const std::int64_t begin = delay + kDecoderDelay;
    // The padding is that of the whole song: a song cut short keeps its end.
    const std::int64_t end =
        total == headerFrames ? std::min(total, total - padding + kDecoderDelay) : total;
    if (begin >= end) return;
    const std::int64_t frameSize = 2 * channels;
    std::int64_t start = 0;
    for (std::size_t i = 0; i < frameBytes.size(); ++i) {
        const std::int64_t samples = frameBytes[i] / frameSize;
        const std::int64_t from = std::clamp(begin - start, std::int64_t{0}, samples);
        const std::int64_t to = std::clamp(end - start, std::int64_t{0}, samples);
        if (from > 0) leadSkip.push_back(static_cast<std::uint16_t>(from * frameSize));
        frameBytes[i] =
            static_cast<std::uint16_t>(std::max<std::int64_t>(0, to - from) * frameSize);
        start += samples;
    }
}

std::int32_t Mpg123Decoder::GetFrameCount() {
    RequireOpen();
    if (!scanned) BuildTable();
    return static_cast<std::int32_t>(frameBytes.size());
}

std::int32_t Mpg123Decoder::SetMode(std::int32_t mode) {
    RequireOpen();
    scanMode = mode == 0;
    return 0;
}

std::int32_t Mpg123Decoder::SeekFrame(std::int32_t frame) {
    RequireOpen();
    frame = std::max(frame, 0);
    if (scanned) frame = std::min(frame, static_cast<std::int32_t>(frameBytes.size()));
    if (frame != nextFrame) {
        nextFrame = frame;
        handleAtNextFrame = false;
    }
    return 0;
}

std::int32_t Mpg123Decoder::Decode(void* destination, std::int32_t size,
                                   std::int32_t* framesConsumed, std::int32_t* bytesWritten) {
    std::int32_t consumed = 0;
    std::int32_t written = 0;
    if (framesConsumed != nullptr) *framesConsumed = 0;
    if (bytesWritten != nullptr) *bytesWritten = 0;
    RequireOpen();
    if (scanMode) {
        if (!scanned) BuildTable();
        if (nextFrame < static_cast<std::int32_t>(frameBytes.size())) {
            consumed = 1;
            written = frameBytes[static_cast<std::size_t>(nextFrame)];
            if (written > size) {
                Raise(("a frame needs " + std::to_string(written) + " bytes, the buffer holds " +
                       std::to_string(size))
                          .c_str());
            }
            ++nextFrame;
            handleAtNextFrame = false;
        }
    } else {
        if (destination == nullptr) Raise("no buffer to decode into");
        // The trimming of the song's ends is known from the table.
        if (!scanned) BuildTable();
        DecodeFrame(static_cast<std::uint8_t*>(destination), size, &consumed, &written);
    }
    if (framesConsumed != nullptr) *framesConsumed = consumed;
    if (bytesWritten != nullptr) *bytesWritten = written;
    return 0;
}

void Mpg123Decoder::DecodeFrame(std::uint8_t* destination, std::int32_t size,
                                std::int32_t* framesConsumed, std::int32_t* bytesWritten) {
    if (scanned && nextFrame >= static_cast<std::int32_t>(frameBytes.size())) return;
    off_t number = 0;
    unsigned char* audio = nullptr;
    std::size_t bytes = 0;
    int result = MPG123_ERR;
    if (!handleAtNextFrame) {
        handleAtNextFrame = mpg123_seek_frame(handle, nextFrame, SEEK_SET) >= 0;
        if (!handleAtNextFrame && !scanned) Raise(mpg123_strerror(handle));
    }
    if (handleAtNextFrame) {
        do {
            result = mpg123_decode_frame(handle, &number, &audio, &bytes);
        } while (result == MPG123_NEW_FORMAT);
    }
    // A file cut short since it was opened ends where its data ends: no frame
    // from there on, whatever the table promised.
    if (result != MPG123_OK && FileCutShort()) return;
    if (result == MPG123_DONE && !scanned) return;
    if (result != MPG123_OK) {
        if (!scanned) Raise(mpg123_strerror(handle));
        // The table promised this frame, but libmpg123 cannot deliver it after
        // all: a damaged song can parse frame by frame yet fail to decode, or
        // decode differently once reached by a seek. The frame is silence, and
        // the next one is sought afresh.
        bytes = 0;
        handleAtNextFrame = false;
    }
    // The table's size wins, so that scan and decoding always agree: a frame
    // that decodes short is completed with silence.
    const std::size_t expected = scanned ? frameBytes[static_cast<std::size_t>(nextFrame)] : bytes;
    if (expected > static_cast<std::size_t>(std::max(size, 0))) {
        handleAtNextFrame = false;
        Raise(("a frame needs " + std::to_string(expected) + " bytes, the buffer holds " +
               std::to_string(size))
                  .c_str());
    }
    const std::size_t skip =
        static_cast<std::size_t>(nextFrame) < leadSkip.size()
            ? std::min<std::size_t>(bytes, leadSkip[static_cast<std::size_t>(nextFrame)])
            : 0;
    const std::size_t copied = std::min(bytes - skip, expected);
    if (copied > 0) std::memcpy(destination, audio + skip, copied);
    if (copied < expected) std::memset(destination + copied, 0, expected - copied);
    ++nextFrame;
    *framesConsumed = 1;
    *bytesWritten = static_cast<std::int32_t>(expected);
}
