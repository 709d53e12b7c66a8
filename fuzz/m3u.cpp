// An .m3u playlist's text through the line reader, as read from a playlist in
// a folder. Whatever the text, every song path is one line of it, never empty
// nor a comment, and a relative one is placed in the playlist's folder.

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
    const std::string folder = "/music/sets/";
    std::size_t lines = 1;
    for (char c : text) lines += c == '\n' ? 1 : 0;

    const std::vector<std::string> paths = M3uSongPaths(text, folder + "set.m3u");
    FUZZ_CHECK(paths.size() <= lines);
    for (const std::string& path : paths) {
        FUZZ_CHECK(path.find('\n') == std::string::npos);
        FUZZ_CHECK(!path.empty() && path.front() == '/');
        FUZZ_CHECK(path.size() <= size + folder.size());
    }
    // Without a folder in the playlist's path the lines are taken as they are.
    const std::vector<std::string> here = M3uSongPaths(text, "set.m3u");
    FUZZ_CHECK(here.size() == paths.size());
    for (std::size_t i = 0; i < here.size(); ++i) {
        FUZZ_CHECK(here[i].front() != '#');
        FUZZ_CHECK(here[i].front() == '/' ? here[i] == paths[i] : folder + here[i] == paths[i]);
    }
    return 0;
}
