// Files through the MP3 reader as the decks and the analysis open them: the
// reader, its frame table, then reads from the start, near the end and past it.
// A song that cannot be read is refused with an ErrorText, never a fatal error.

#include <cstdint>

#include "FuzzSupport.h"
#include "ReadThrough.h"
#include "shell/globals.h"
#include "sources/MP3FileReader.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::StartAsProgram();
    fuzz::UseLinkedMp3Decoder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::WriteInput(data, size, "song.mp3");
    const fuzz::OutFormat format = fuzz::PickOutFormat(size);
    try {
        MP3FileReader reader(path, format.rate, format.channels, format.bytesPerSample);
        reader.BuildFrameTable();
        FUZZ_CHECK(reader.FrameTable() != nullptr);
        fuzz::ReadThrough(reader);
    } catch (const ErrorText&) {
    }
    return 0;
}
