// pd-fixture-songs FOLDER
//
// Writes the generated songs of the development corpus into FOLDER: click
// tracks of several click sounds, drum patterns, a tempo change, a pattern with
// a long silent gap, and material without a steady beat (pads, noise swells,
// free-time notes, silence, noise). Each song is a 44.1 kHz stereo MP3 made
// by lame, beside it NAME.beats (the true onset times in seconds, one a line;
// empty for beatless songs) and a line of FOLDER/songs.tsv: name, kind
// ("generated" or "beatless"), tempo (0 for none).

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/AudioFixtures.h"

namespace {

struct Song {
    std::string name;
    bool beatless;
    double bpm;
    fixtures::Pcm pcm;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pd-fixture-songs FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    const fixtures::ClickSound bright{3000.0, 8.0, 0.8};
    const fixtures::ClickSound dull{400.0, 60.0, 0.8};
    fixtures::Pcm drums = fixtures::DrumPattern(124.0, 60.0, 7);
    fixtures::FadeIn(drums, 5.0);
    fixtures::FadeOut(drums, 8.0);
    const fixtures::Pcm gap = fixtures::Concatenate(
        fixtures::Concatenate(fixtures::DrumPattern(128.0, 15.0, 3), fixtures::Silence(25.0)),
        fixtures::DrumPattern(128.0, 20.0, 5));
    std::vector<Song> songs;
    songs.push_back({"clicks-120", false, 120.0, fixtures::ClickTrack(120.0, 60.0)});
    songs.push_back({"clicks-125-dull", false, 125.0, fixtures::ClickTrack(125.0, 60.0, dull)});
    songs.push_back({"clicks-128-bright", false, 128.0, fixtures::ClickTrack(128.0, 60.0, bright)});
    songs.push_back({"clicks-174-bright", false, 174.0, fixtures::ClickTrack(174.0, 60.0, bright)});
    songs.push_back(
        {"clicks-87-dull", false, 87.0, fixtures::ClickTrack(87.0, 60.0, dull, 44100, 2, 0.3)});
    songs.push_back({"drums-124-faded", false, 124.0, drums});
    songs.push_back({"drums-140", false, 140.0, fixtures::DrumPattern(140.0, 60.0, 11)});
    songs.push_back({"drums-70", false, 70.0, fixtures::DrumPattern(70.0, 60.0, 13)});
    songs.push_back({"change-120-132", false, 120.0, fixtures::TempoChange(120.0, 132.0, 30.0)});
    songs.push_back({"drums-128-gap", false, 128.0, gap});
    songs.push_back({"pad-1", true, 0.0, fixtures::Pad(60.0, 1)});
    songs.push_back({"pad-2", true, 0.0, fixtures::Pad(60.0, 2)});
    songs.push_back({"swells-1", true, 0.0, fixtures::NoiseSwells(60.0, 3)});
    songs.push_back({"swells-2", true, 0.0, fixtures::NoiseSwells(60.0, 4)});
    songs.push_back({"rubato-1", true, 0.0, fixtures::RubatoNotes(60.0, 5)});
    songs.push_back({"rubato-2", true, 0.0, fixtures::RubatoNotes(60.0, 6)});
    songs.push_back({"silence", true, 0.0, fixtures::Silence(30.0)});
    songs.push_back({"noise", true, 0.0, fixtures::WhiteNoise(30.0, 0.3, 9)});
    std::ofstream list(folder + "/songs.tsv", std::ios::trunc);
    for (const Song& song : songs) {
        fixtures::Mp3Options options;
        options.kbps = 192;
        fixtures::WriteMp3(folder + "/" + song.name + ".mp3", song.pcm, options);
        std::ofstream beats(folder + "/" + song.name + ".beats", std::ios::trunc);
        if (!song.beatless) {
            for (std::int64_t frame : song.pcm.beats) {
                beats << static_cast<double>(frame) / song.pcm.rate << "\n";
            }
        }
        list << song.name << "\t" << (song.beatless ? "beatless" : "generated") << "\t" << song.bpm
             << "\n";
    }
    return list ? 0 : 1;
}
