// The decoder library's one export.

#include <new>

#include "mp3/Mpg123Decoder.h"

extern "C" __attribute__((visibility("default"))) Mp3Decoder* Initialize(void* reader) {
    return new (std::nothrow) Mpg123Decoder();
}

// The program finds Initialize by name; it must keep the interface's type.
static_assert(std::is_same_v<decltype(&Initialize), Mp3InitializeFunction>);
