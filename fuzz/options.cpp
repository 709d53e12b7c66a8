// The options file's text through the options parser. Whatever the text, the
// parser stores or refuses with an ErrorText, a record it leaves behind is
// written and read back unchanged, as the next start of the program reads it,
// and bringing it into range leaves every field inside its range.

#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "shell/Options.h"
#include "shell/globals.h"
#include "shell/tempolink.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::StartAsProgram();
    programName = "pulsadeck";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    std::string key;
    std::string value;
    const std::size_t length = SplitKeyValueLine(text, key, 128, value, 2048);
    FUZZ_CHECK(length <= size);
    FUZZ_CHECK(key.size() < 128 && value.size() < 2048);
    FUZZ_CHECK(length == 0 || text.substr(0, length).find('=') != std::string_view::npos);

    Options options;
    try {
        const std::size_t consumed = options.ParseOptions(text);
        FUZZ_CHECK(consumed <= size);
    } catch (const ErrorText&) {
    }
    const std::string saved = options.FormatOptions();
    Options reread;
    reread.SetDefaults();
    try {
        FUZZ_CHECK(reread.ParseOptions(saved) == saved.size());
    } catch (const ErrorText& error) {
        fuzz::Broken(__FILE__, __LINE__, error.what());
    }
    FUZZ_CHECK(reread == options);

    // Loading then brings every field into its range, once and for all.
    Options ranged = options;
    const std::string outside = ranged.BringIntoRange();
    FUZZ_CHECK(outside.empty() == (ranged == options));
    FUZZ_CHECK(ranged.BringIntoRange().empty());
    FUZZ_CHECK(ranged.numLevelBuffers >= Options::kFewestLevelBuffers &&
               ranged.numLevelBuffers <= Options::kMostLevelBuffers);
    FUZZ_CHECK(ranged.updatesPerSecond >= Options::kFewestUpdatesPerSecond &&
               ranged.updatesPerSecond <= Options::kMostUpdatesPerSecond);
    FUZZ_CHECK(ranged.defaultMixingLen >= 0 && ranged.defaultMixingLen <= Options::kLongestTimeMs);
    FUZZ_CHECK(ranged.defaultStopAt >= -Options::kLongestTimeMs &&
               ranged.defaultStopAt <= Options::kLongestTimeMs);
    return 0;
}
