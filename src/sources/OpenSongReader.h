#pragma once

// How a song file is opened: by its name. A path longer than ".mp3" whose last
// four characters are ".mp3", in any case, is opened with the MP3 reader;
// every other path with the WAV reader, which reads every format the song-file
// service knows.

#include <string_view>

bool IsMp3Path(std::string_view path);
