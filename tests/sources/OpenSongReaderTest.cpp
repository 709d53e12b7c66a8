#include "sources/OpenSongReader.h"

#include <gtest/gtest.h>

TEST(OpenSongReader, OnlyPathsEndingInMp3OpenWithTheMp3Reader) {
    struct Case {
        const char* path;
        bool mp3;
    };
    for (Case c : {Case{"/music/SONG.MP3", true}, Case{"song.Mp3", true}, Case{"a.mp3", true},
                   Case{"song.mp3.wav", false}, Case{".mp3", false}, Case{"mp3", false},
                   Case{"song.mp3 ", false}, Case{"song.wav", false}, Case{"", false}}) {
        EXPECT_EQ(IsMp3Path(c.path), c.mp3) << '"' << c.path << '"';
    }
}
