// An .m3v playlist's text through the block reader. Whatever the text, the
// blocks never reach past it, only the last one may be damaged, and the songs
// read are saved as blocks that read back to the same paths and settings, the
// whole saved text consumed.

#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "playlist/PlaylistFiles.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::StartAsProgram();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<SongBlock> blocks = M3vSongBlocks(text);

    std::size_t consumed = 0;
    std::string saved;
    std::vector<const SongBlock*> songs;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const SongBlock& block = blocks[i];
        FUZZ_CHECK(block.consumed > 0);
        consumed += block.consumed;
        FUZZ_CHECK(consumed <= size);
        if (!block.formatError.empty()) {
            FUZZ_CHECK(i + 1 == blocks.size());
            FUZZ_CHECK(block.formatError.rfind("In m3v file, format error on line ", 0) == 0);
            continue;
        }
        FUZZ_CHECK(block.hasFilename);
        FUZZ_CHECK(FitsInSongBlock(block.filename));
        saved += FormatSongBlock(block);
        songs.push_back(&block);
    }

    const std::vector<SongBlock> reread = M3vSongBlocks(saved);
    FUZZ_CHECK(reread.size() == songs.size());
    std::size_t rereadConsumed = 0;
    for (std::size_t i = 0; i < reread.size(); ++i) {
        FUZZ_CHECK(reread[i].formatError.empty());
        FUZZ_CHECK(reread[i].filename == songs[i]->filename);
        FUZZ_CHECK(reread[i].settings == songs[i]->settings);
        rereadConsumed += reread[i].consumed;
    }
    FUZZ_CHECK(rereadConsumed == saved.size());
    return 0;
}
