// Files through the WAV reader (every type the song-file service opens) as the
// decks and the analysis open them, then reads from the start, near the end and
// past it. A song that cannot be read is refused with an ErrorText, never a
// fatal error.

#include <cstdint>

#include "FuzzSupport.h"
#include "ReadThrough.h"
#include "platform/avifile/AviFile.h"
#include "shell/globals.h"
#include "sources/WavFileReader.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::StartAsProgram();
    platform::AVIFileInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::WriteInput(data, size, "song.wav");
    const fuzz::OutFormat format = fuzz::PickOutFormat(size);
    try {
        WavFileReader reader(path, format.rate, format.channels, format.bytesPerSample);
        fuzz::ReadThrough(reader);
    } catch (const ErrorText&) {
    }
    return 0;
}
