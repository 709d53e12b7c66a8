/*
 * Decodes a song with libmpg123 alone, in two ways. PlainDecode reads through a buffer of the
 * caller's size in one forced sample format and keeps only the byte count. The other two share
 * DecodeFrames, which hands over one decoded frame at a time, and differ only in the gapless flag.
 */
#include "support/PlainDecode.h"

#include <mpg123.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

long long PlainDecode(const std::string& path, std::size_t bufferBytes) {
    mpg123_handle* handle = mpg123_new(nullptr, nullptr);
    if (handle == nullptr || mpg123_open(handle, path.c_str()) != MPG123_OK) {
        throw std::runtime_error("mpg123 cannot open " + path);
    }
    long rate = 0;
    int channels = 0, encoding = 0;
    mpg123_getformat(handle, &rate, &channels, &encoding);
    // Clearing the accepted formats first leaves 16-bit samples at the song's own rate and
    // channels as the only output, which the division at the end relies on.
    mpg123_format_none(handle);
    mpg123_format(handle, rate, channels, MPG123_ENC_SIGNED_16);
    std::vector<unsigned char> buffer(bufferBytes);
    long long bytes = 0;
    for (;;) {
        size_t done = 0;
        const int result = mpg123_read(handle, buffer.data(), buffer.size(), &done);
        // Counted before the result is checked, since the read that reports the end can still
        // deliver bytes.
        bytes += static_cast<long long>(done);
        if (result != MPG123_OK && result != MPG123_NEW_FORMAT) break;
    }
    mpg123_close(handle);
    mpg123_delete(handle);
    return bytes / 2 / std::max(channels, 1);
}

namespace {

void DecodeFrames(const std::string& path, bool gapless,
                  const std::function<void(const unsigned char*, std::size_t)>& take) {
    mpg123_handle* handle = mpg123_new(nullptr, nullptr);
    // libmpg123 trims by default, so the untrimmed case has to remove the flag explicitly.
    mpg123_param(handle, gapless ? MPG123_ADD_FLAGS : MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    if (mpg123_open(handle, path.c_str()) == MPG123_OK) {
        off_t number;
        unsigned char* audio;
        std::size_t bytes;
        for (;;) {
            const int result = mpg123_decode_frame(handle, &number, &audio, &bytes);
            if (result == MPG123_NEW_FORMAT) continue;
            if (result != MPG123_OK) break;
            // audio points into the handle's own buffer, so take must use or copy the bytes before
            // it returns.
            take(audio, bytes);
        }
    }
    mpg123_delete(handle);
}

}  // namespace

void PlainDecodeUntrimmed(const std::string& path,
                          const std::function<void(const unsigned char*, std::size_t)>& take) {
    DecodeFrames(path, false, take);
}

void PlainDecodeTrimmed(const std::string& path,
                        const std::function<void(const unsigned char*, std::size_t)>& take) {
    DecodeFrames(path, true, take);
}
