// The loudness the analysis measures on a song, against libebur128 measuring
// the same samples in one go.

#include "analysis/LoudnessMeter.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "analysis/AnalysisWorker.h"
#include "playlist/SongEntry.h"
#include "support/AnalysisHarness.h"
#include "support/AudioFixtures.h"
#include "support/LoudSongs.h"
#include "support/PlainDecode.h"
#include "support/TempDir.h"

namespace {

double Reference(const fixtures::Pcm& pcm) {
    return testing_support::IntegratedLoudness(pcm);
}

fixtures::Pcm Song(double lufs, double seconds, std::uint32_t seed) {
    return testing_support::MusicAtLoudness(lufs, seconds, seed);
}

// libebur128 on the seconds the meter keeps, one after another, as one stream.
double KeptSecondsReference(const fixtures::Pcm& pcm) {
    ebur128_state* state = ebur128_init(static_cast<unsigned>(pcm.channels),
                                        static_cast<unsigned long>(pcm.rate), EBUR128_MODE_I);
    const std::int64_t frames = pcm.Frames();
    for (int second = 0; static_cast<std::int64_t>(second) * pcm.rate < frames; ++second) {
        if (!LoudnessMeter::Kept(second)) continue;
        const std::int64_t first = static_cast<std::int64_t>(second) * pcm.rate;
        ebur128_add_frames_short(
            state, pcm.samples.data() + first * pcm.channels,
            static_cast<std::size_t>(std::min<std::int64_t>(pcm.rate, frames - first)));
    }
    double loudness = 0;
    ebur128_loudness_global(state, &loudness);
    ebur128_destroy(&state);
    return loudness;
}

// The piece of pcm [first, first + count) added to the meter.
void AddFrames(LoudnessMeter& meter, const fixtures::Pcm& pcm, std::int64_t first,
               std::int64_t count) {
    meter.Add(static_cast<int>(first),
              reinterpret_cast<const std::uint8_t*>(pcm.samples.data() + first * pcm.channels),
              static_cast<int>(count), 2);
}

}  // namespace

// The analysis reads the song in pieces, its end first, some twice: each
// frame counts once, and the figure stays within 0.5 LU of the measure of the
// whole song in one go, WAV and MP3 alike.
TEST(LoudnessMeter, TheAnalysisMeasuresWhatLibebur128Measures) {
    TempDir dir;
    for (const double lufs : {-8.0, -14.0, -20.0}) {
        SCOPED_TRACE(lufs);
        const fixtures::Pcm pcm = Song(lufs, 40.0, 7);
        const double reference = Reference(pcm);
        EXPECT_NEAR(reference, lufs, 0.5);

        LoudnessEntry entry;
        entry.filename = fixtures::WriteWav(dir.File("song.wav"), pcm);
        AnalysisEntryHost host(entry);
        ASSERT_EQ(AnalyseSong(entry, host), 1);
        EXPECT_NEAR(entry.loudness, reference, 0.5);
        double peak = 0;
        for (std::int16_t s : pcm.samples) peak = std::max(peak, std::abs(s) / 32768.0);
        EXPECT_NEAR(entry.loudnessPeak, peak, 1e-4);

        if (fixtures::LameAvailable()) {
            LoudnessEntry mp3;
            mp3.filename = fixtures::WriteMp3(dir.File("song.mp3"), pcm);
            AnalysisEntryHost mp3Host(mp3);
            ASSERT_EQ(AnalyseSong(mp3, mp3Host), 1);
            // Against the decoded song: the encoder's low-pass takes some
            // 0.6 LU of this noisy song's highs.
            fixtures::Pcm decoded;
            PlainDecodeUntrimmed(mp3.filename, [&](const unsigned char* data, std::size_t bytes) {
                const auto* samples = reinterpret_cast<const std::int16_t*>(data);
                decoded.samples.insert(decoded.samples.end(), samples, samples + bytes / 2);
            });
            EXPECT_NEAR(mp3.loudness, Reference(decoded), 0.5);
            EXPECT_NEAR(mp3.loudness, reference, 1.0);
        }
    }
}

// The meter's own K-weighting and gating measure the seconds it keeps as
// libebur128 measures the same seconds, at every rate a song comes in, mono and
// stereo: tones where the weighting cuts (30 Hz), passes (997 Hz) and lifts
// (8 kHz), noise, music, and a song whose quiet part the relative gate drops.
TEST(LoudnessMeter, TheSecondsKeptMeasureAsLibebur128MeasuresThem) {
    auto quietAfterLoud = [](int rate, int channels) {
        fixtures::Pcm loud = fixtures::DrumPattern(124.0, 20.0, 5, rate, channels);
        fixtures::Pcm quiet = fixtures::WhiteNoise(20.0, 0.003, 6, rate, channels);
        return fixtures::Concatenate(loud, quiet);
    };
    struct Case {
        const char* name;
        fixtures::Pcm pcm;
    };
    const Case cases[] = {
        {"30 Hz", fixtures::Tone(30.0, 12.0, 0.5, 44100, 2)},
        {"997 Hz", fixtures::Tone(997.0, 12.0, 0.1, 44100, 2)},
        {"8 kHz mono", fixtures::Tone(8000.0, 12.0, 0.3, 44100, 1)},
        {"997 Hz at 48 kHz", fixtures::Tone(997.0, 12.0, 0.5, 48000, 2)},
        {"8 kHz at 48 kHz", fixtures::Tone(8000.0, 12.0, 0.5, 48000, 2)},
        {"30 Hz at 22050 Hz mono", fixtures::Tone(30.0, 12.0, 0.5, 22050, 1)},
        {"noise at 32 kHz", fixtures::WhiteNoise(12.0, 0.2, 9, 32000, 2)},
        {"music", Song(-14.0, 30.0, 4)},
        {"quiet after loud", quietAfterLoud(44100, 2)},
        {"quiet after loud at 48 kHz mono", quietAfterLoud(48000, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoudnessMeter meter(c.pcm.rate, c.pcm.channels);
        // In pieces that do not fall on seconds or blocks.
        const std::int64_t frames = c.pcm.Frames();
        for (std::int64_t at = 0; at < frames; at += 7919) {
            AddFrames(meter, c.pcm, at, std::min<std::int64_t>(7919, frames - at));
        }
        EXPECT_NEAR(meter.Integrated(), KeptSecondsReference(c.pcm), 0.01);
    }
    // Nothing measured stays below the gate.
    EXPECT_LT(LoudnessMeter(44100, 2).Integrated(), LoudnessMeter::kSilent);
}

// Pieces shown out of order and again are measured once, as the same frames
// in one piece would be.
TEST(LoudnessMeter, FramesShownAgainCountOnce) {
    const fixtures::Pcm pcm = Song(-14.0, 12.0, 3);
    const int frames = static_cast<int>(pcm.samples.size() / 2);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(pcm.samples.data());
    auto at = [&](int frame) { return bytes + static_cast<std::size_t>(frame) * 4; };
    LoudnessMeter whole(44100, 2);
    whole.Add(0, bytes, frames, 2);
    LoudnessMeter pieces(44100, 2);
    const int tail = frames - 44100 * 3;
    pieces.Add(tail, at(tail), frames - tail, 2);                      // the end first
    pieces.Add(0, bytes, 44100 * 5, 2);                                // the start
    pieces.Add(44100 * 4, at(44100 * 4), tail - 44100 * 4 + 1000, 2);  // overlaps both
    EXPECT_EQ(pieces.FramesMeasured(), frames);
    EXPECT_NEAR(pieces.Integrated(), whole.Integrated(), 0.1);
    EXPECT_DOUBLE_EQ(pieces.Peak(), whole.Peak());

    LoudnessMeter silent(44100, 2);
    const std::vector<std::int16_t> zeros(44100 * 2 * 2, 0);
    silent.Add(0, reinterpret_cast<const std::uint8_t*>(zeros.data()), 44100 * 2, 2);
    EXPECT_LE(silent.Integrated(), LoudnessMeter::kSilent);
    EXPECT_EQ(silent.Peak(), 0.0);
}

// The gain that brings a song to the target: cut as far as needed, lifted at
// most 6 dB, and never so far that its loudest sample lies more than 3 dB past
// full scale; an unmeasured or silent song plays as it is.
TEST(LoudnessMeter, TheGainTowardsTheTarget) {
    struct Case {
        double loudness, peak, expectDb;
    };
    const Case cases[] = {
        {-14.0, 1.0, 0.0},  {-8.0, 1.0, -6.0},   {-2.0, 1.0, -12.0},    {-17.0, 0.5, 3.0},
        {-20.0, 0.25, 6.0}, {-30.0, 0.1, 6.0},   {-20.0, 1.0, 3.0},     {-20.0, 0.9, 3.915},
        {-70.0, 0.0, 0.0},  {-200.0, 0.01, 0.0}, {-INFINITY, 0.0, 0.0}, {NAN, 0.5, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loudness);
        EXPECT_NEAR(20 * std::log10(SongEntry::LoudnessGain(c.loudness, c.peak)), c.expectDb, 0.01);
    }
    // Another target moves every gain by as much, within the same bounds.
    const Case toMinus20[] = {
        {-14.0, 1.0, -6.0}, {-20.0, 1.0, 0.0}, {-26.0, 0.25, 6.0}, {-23.0, 1.0, 3.0}};
    for (const Case& c : toMinus20) {
        SCOPED_TRACE(c.loudness);
        EXPECT_NEAR(20 * std::log10(SongEntry::LoudnessGain(c.loudness, c.peak, -20.0)), c.expectDb,
                    0.01);
    }
}
