// A listener cannot hear a song's polarity, so the analysis must not depend on
// it: a song and its inverted copy get the same tempo, beats, bars, phrases,
// music start, fades and loudness. (A hand-over measured by mixing a song
// once as it is and once inverted relies on this too.)

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "analysis/AnalysisWorker.h"
#include "playlist/SongEntry.h"
#include "shell/Options.h"
#include "support/AudioFixtures.h"
#include "support/SongEntryHost.h"
#include "support/TempDir.h"

namespace {

// -32768 has no negation in 16 bits: it becomes 32767, one step short.
fixtures::Pcm Inverted(fixtures::Pcm pcm) {
    for (auto& s : pcm.samples)
        s = s == -32768 ? std::int16_t{32767} : static_cast<std::int16_t>(-s);
    return pcm;
}

// Drives the song into full-scale clipping on its loud side only, so that its
// two polarities differ as a clipped master's do. It stays above -32768, so
// that its inverted copy is its exact negation.
fixtures::Pcm ClippedAbove(fixtures::Pcm pcm, int level) {
    for (auto& s : pcm.samples) {
        if (s > level) s = 32767;
        if (s < -level) s = static_cast<std::int16_t>(s * 2 < -32767 ? -32767 : s * 2);
    }
    return pcm;
}

TEST(SongPolarity, ASongAndItsInvertedCopyAnalyseAlike) {
    struct Case {
        const char* name;
        fixtures::Pcm pcm;
    };
    const Case cases[] = {
        {"a song in four after a quiet lead",
         fixtures::WithQuietLead(fixtures::MakeBarsSong(124.0, 40, 0.0, 41), 4, 1).pcm},
        {"a song in three", fixtures::MakeBarsSong(132.0, 40, 0.0, 42, 44100, 2, 3).pcm},
        {"a song clipped on one side",
         ClippedAbove(fixtures::MakeBarsSong(118.0, 40, 2.0, 43).pcm, 6000)},
    };
    TempDir dir;
    Options options;
    options.useLoudness = 1;
    auto analysed = [&](const std::string& name, const fixtures::Pcm& pcm) {
        const std::string path = fixtures::WriteWav(dir.File(name), pcm);
        auto entry = std::make_unique<SongEntry>(nullptr, path, options);
        SongEntryHost host(*entry);
        EXPECT_EQ(AnalyseSong(*entry, host), 1);
        EXPECT_EQ(entry->tempolinkStatus, SongEntry::StatusOk);
        return entry;
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto plain = analysed("plain" + std::to_string(k) + ".wav", c.pcm);
        const auto inverted = analysed("inverted" + std::to_string(k) + ".wav", Inverted(c.pcm));
        ++k;
        ASSERT_GT(plain->beats.size(), 40u);
        EXPECT_EQ(plain->bpm, inverted->bpm);
        EXPECT_EQ(plain->confidence, inverted->confidence);
        EXPECT_EQ(plain->beats, inverted->beats);
        EXPECT_EQ(plain->beatsPerBar, inverted->beatsPerBar);
        EXPECT_EQ(plain->downbeats, inverted->downbeats);
        EXPECT_EQ(plain->phraseBars, inverted->phraseBars);
        EXPECT_EQ(plain->phrases, inverted->phrases);
        EXPECT_EQ(plain->musicStart, inverted->musicStart);
        EXPECT_EQ(plain->fadeInFound, inverted->fadeInFound);
        EXPECT_EQ(plain->fadeOutFound, inverted->fadeOutFound);
        EXPECT_EQ(plain->silenceInFound, inverted->silenceInFound);
        EXPECT_EQ(plain->silenceOutFound, inverted->silenceOutFound);
        EXPECT_NEAR(plain->loudness, inverted->loudness, 0.01);
    }
}

}  // namespace
