// The complete analysis results of a few generated songs, as recorded: every
// status, tempo bit, beat position, coverage and fade result must stay exactly
// what it was, so a change of results is made on purpose. Recorded again when
// the whole-song stage came in: the tempos are now fitted to the beats (120.00
// for the 120 click track instead of 122.74 on whole windows, 124.0 for the
// 124 pattern instead of 125.8), the beats lie on the clicks' attacks (the
// first click at 0.1 ms is found), the tempo change takes the tempo of its
// longer stretch. The gap song's two equally long parts: the searches lock
// the second part's tempo, the whole-song stage the first's, and since the
// whole-song tempo wins over a lock it disagrees with, the first part's tempo
// stands (recorded again then; before, 100.4 from the second part; and again
// when the beat path came to weigh each interval against the one before: the
// beats through the part at the other tempo moved; the MP3s again when the
// encoder's and decoder's delay came to be trimmed: their lengths and beats
// are now those of the WAVs, to the millisecond; the gap song's once more when
// the beat path came to be held closer to the period: its beats through the
// part at the other tempo moved; the change and gap songs again when the beat
// path came to follow the envelope smoothed at the beat's scale: the change
// song's first click, at the song's very first frame, is found 3 ms late, the
// gap song's tempo reads 128.2 instead of 127.3 (its first part is at 128) and
// its last beat, at the song's end, goes; the gap song's tempo once more when
// a gap that moves the beats' phase came to end a steady stretch: 128.0; the
// change song's when the tempo came to be looked for between the correlation's
// steps: its first click is found at 1 ms again, 131.98 from WAV and MP3 alike).
// The songs hold a click track, a drum pattern with bass and noise (faded in
// and out), a tempo change and a pattern with a long silent gap (which makes the
// tracker lose the beat and search again), as WAV at 44.1 kHz stereo and as MP3,
// so both readers and the conversion to the analysis format take part.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/AnalysisWorker.h"
#include "support/AnalysisHarness.h"
#include "support/AudioFixtures.h"
#include "support/TempDir.h"

namespace {

using Entry = AnalysisEntry;
using Host = AnalysisEntryHost;

// Everything the analysis wrote, in one line: the tempo as its bit pattern, the
// beats as their count, first and last positions and a hash of the whole list.
std::string Summary(const Entry& entry) {
    std::uint64_t bpmBits = 0;
    std::memcpy(&bpmBits, &entry.bpm, sizeof bpmBits);
    std::uint64_t hash = 1469598103934665603ull;
    for (int beat : entry.beats) {
        hash ^= static_cast<std::uint32_t>(beat);
        hash *= 1099511628211ull;
    }
    char text[320];
    std::snprintf(text, sizeof text,
                  "status=%d length=%d stopAt=%d bpm=%016llx beats=%zu first=%d last=%d "
                  "hash=%016llx coverage=%d fades=%d,%d,%d,%d",
                  entry.tempolinkStatus, entry.songLength, entry.stopAt,
                  static_cast<unsigned long long>(bpmBits), entry.beats.size(),
                  entry.beats.empty() ? -1 : entry.beats.front(),
                  entry.beats.empty() ? -1 : entry.beats.back(),
                  static_cast<unsigned long long>(hash), entry.coverage, entry.fadeInFound,
                  entry.silenceInFound, entry.fadeOutFound, entry.silenceOutFound);
    return text;
}

fixtures::Pcm Song(const std::string& name) {
    if (name == "clicks") return fixtures::ClickTrack(120.0, 30.0);
    if (name == "drums") {
        fixtures::Pcm pcm = fixtures::DrumPattern(124.0, 40.0, 7);
        fixtures::FadeIn(pcm, 5.0);
        fixtures::FadeOut(pcm, 8.0);
        return pcm;
    }
    if (name == "change") return fixtures::TempoChange(120.0, 132.0, 20.0);
    // A pattern, 25 silent seconds, then the pattern again at another tempo.
    fixtures::Pcm gap =
        fixtures::Concatenate(fixtures::DrumPattern(128.0, 15.0, 3), fixtures::Silence(25.0));
    return fixtures::Concatenate(gap, fixtures::DrumPattern(100.0, 15.0, 5));
}

struct Case {
    const char* song;
    bool mp3;
    const char* expected;
};

class AnalysisResultsTest : public ::testing::TestWithParam<Case> {};

TEST_P(AnalysisResultsTest, StayExactlyAsRecorded) {
    const Case& c = GetParam();
    if (c.mp3 && !fixtures::LameAvailable()) GTEST_SKIP() << "lame is not installed";
    TempDir dir;
    const fixtures::Pcm pcm = Song(c.song);
    Entry entry;
    if (c.mp3) {
        entry.filename = fixtures::WriteMp3(dir.File(std::string(c.song) + ".mp3"), pcm);
    } else {
        entry.filename = fixtures::WriteWav(dir.File(std::string(c.song) + ".wav"), pcm);
    }
    Host host(entry);
    ASSERT_EQ(AnalyseSong(entry, host), 1);
    EXPECT_EQ(Summary(entry), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Songs, AnalysisResultsTest,
    ::testing::Values(Case{"clicks", false,
                           "status=3 length=30000 stopAt=30000 bpm=405e000b578c4712 beats=60 "
                           "first=1 last=29499 hash=40dc1bfa834faae1 coverage=98 fades=1,0,1,0"},
                      Case{"clicks", true,
                           "status=3 length=30000 stopAt=30000 bpm=405e000b578c4712 beats=60 "
                           "first=1 last=29499 hash=40dc1bfa834faae1 coverage=98 fades=0,0,0,0"},
                      Case{"drums", false,
                           "status=3 length=40000 stopAt=40000 bpm=405efffd0ae313a0 beats=82 "
                           "first=484 last=39678 hash=50c590e1e1dd2e1b coverage=98 fades=1,0,1,1"},
                      Case{"drums", true,
                           "status=3 length=40000 stopAt=40000 bpm=405efffbb2917031 beats=82 "
                           "first=484 last=39678 hash=eab329001054e375 coverage=98 fades=1,0,1,1"},
                      Case{"change", false,
                           "status=3 length=40000 stopAt=40000 bpm=40607f75af72ab56 beats=84 "
                           "first=1 last=39545 hash=1bdf93ab4f5d88f1 coverage=98 fades=1,0,0,1"},
                      Case{"change", true,
                           "status=3 length=40000 stopAt=40000 bpm=40607f759a0af74e beats=84 "
                           "first=1 last=39545 hash=1bdf93ab4f5d88f1 coverage=98 fades=0,0,0,1"},
                      Case{"gap", false,
                           "status=3 length=55000 stopAt=55000 bpm=40600003e79fac57 beats=64 "
                           "first=1 last=54736 hash=4a137962f8ba5628 coverage=53 fades=0,0,0,0"},
                      Case{"gap", true,
                           "status=3 length=55000 stopAt=55000 bpm=40600003a4fb5e78 beats=64 "
                           "first=1 last=54736 hash=08ef16ffa6c3972f coverage=53 fades=0,0,0,0"}),
    [](const ::testing::TestParamInfo<Case>& info) {
        return std::string(info.param.song) + (info.param.mp3 ? "Mp3" : "Wav");
    });

}  // namespace
