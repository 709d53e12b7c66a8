#include "sources/OpenSongReader.h"

bool IsMp3Path(std::string_view path) {
    if (path.size() <= 4) {
        return false;
    }
    std::string_view tail = path.substr(path.size() - 4);
    static constexpr char kExtension[] = ".mp3";
    for (int i = 0; i < 4; ++i) {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kExtension[i]) return false;
    }
    return true;
}
