// The whole analysis of a small song as the worker runs it: fades and silences
// at both ends, tempo locks and beat tracking. The input is a WAV (or any type
// the song-file service opens) unless it starts like an MP3 file. Whatever the
// song holds, the analysis ends with a final status and beats in order.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "FuzzSupport.h"
#include "analysis/AnalysisWorker.h"
#include "platform/avifile/AviFile.h"
#include "support/AnalysisHarness.h"

namespace {

// Longer songs are left out: the analysis takes time in proportion to a song's
// length, and a few bytes at a low sample rate make a long song.
constexpr int kMaxSongSeconds = 20;

bool LooksLikeMp3(const std::uint8_t* data, std::size_t size) {
    if (size >= 3 && std::memcmp(data, "ID3", 3) == 0) return true;
    return size >= 2 && data[0] == 0xFF && (data[1] & 0xE0) == 0xE0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::StartAsProgram();
    fuzz::UseLinkedMp3Decoder();
    platform::AVIFileInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    AnalysisEntry entry;
    entry.filename =
        fuzz::WriteInput(data, size, LooksLikeMp3(data, size) ? "song.mp3" : "song.wav");
    try {
        std::unique_ptr<FileReader> reader = OpenSongReader(entry.filename, kAnalysisFormat);
        if (reader->SrcLength() / reader->SrcRate() > kMaxSongSeconds) return 0;
    } catch (const ErrorText&) {
        // The analysis meets the same error and fails the song.
    }
    entry.stopAt = -5000;
    AnalysisEntryHost host(entry);
    FUZZ_CHECK(AnalyseSong(entry, host) == 1);
    FUZZ_CHECK(entry.tempolinkStatus == kStatusOk || entry.tempolinkStatus == kStatusFailed);
    FUZZ_CHECK(std::is_sorted(entry.beats.begin(), entry.beats.end()));
    if (entry.tempolinkStatus == kStatusOk) {
        FUZZ_CHECK(entry.bpm > 0.0);
        FUZZ_CHECK(!entry.beats.empty());
    }
    return 0;
}
