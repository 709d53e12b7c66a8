// The offline render of a set, end to end: generated click songs analysed by
// the real analysis, played and handed over by the main window and the engine
// on the headless backend, written by the offline file device; then the output
// audio is measured.

#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>

#include "engine/AudioPlayer.h"
#include "engine/PartnerFileReader.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/MixRenderer.h"
#include "platform/kernel/Kernel.h"
#include "platform/modules/Modules.h"
#include "platform/sound/WaveOut.h"
#include "platform/windows/Windows.h"
#include "playlist/SongEntry.h"
#include "playlist/TitlesList.h"
#include "shell/globals.h"
#include "shell/tempolink.h"
#include "sources/ThreadedFileReader.h"
#include "support/AudioFixtures.h"
#include "support/HeadlessDriver.h"
#include "support/LoudSongs.h"
#include "support/ProgramStart.h"
#include "support/TempDir.h"

using namespace platform;
using testing_support::HeadlessDriver;

namespace {

constexpr int kRate = 44100;

// The mono mix of a 16-bit stereo WAV file.
std::vector<double> ReadMono(const std::string& path) {
    const std::string bytes = fixtures::ReadFileBytes(path);
    std::vector<double> mono;
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        std::uint32_t size = 0;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (bytes.compare(at, 4, "data") == 0) {
            const std::size_t frames = std::min<std::size_t>(size, bytes.size() - at - 8) / 4;
            mono.resize(frames);
            for (std::size_t f = 0; f < frames; ++f) {
                std::int16_t s[2];
                std::memcpy(s, bytes.data() + at + 8 + 4 * f, 4);
                mono[f] = (s[0] + s[1]) / 2.0;
            }
            break;
        }
        at += 8 + size + (size & 1);
    }
    return mono;
}

// A 16-bit stereo WAV file's samples.
fixtures::Pcm ReadStereo(const std::string& path) {
    const std::string bytes = fixtures::ReadFileBytes(path);
    fixtures::Pcm pcm;
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        std::uint32_t size = 0;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (bytes.compare(at, 4, "data") == 0) {
            const std::size_t count = std::min<std::size_t>(size, bytes.size() - at - 8) / 2;
            pcm.samples.resize(count);
            std::memcpy(pcm.samples.data(), bytes.data() + at + 8, count * 2);
            break;
        }
        at += 8 + size + (size & 1);
    }
    return pcm;
}

// The short-term loudness (3 s windows, LUFS) of pcm every 100 ms, the first
// at 3 s.
std::vector<double> ShortTermLoudness(const fixtures::Pcm& pcm) {
    ebur128_state* state = ebur128_init(2, 44100, EBUR128_MODE_S);
    std::vector<double> levels;
    const std::size_t step = 4410;
    const std::size_t frames = pcm.samples.size() / 2;
    for (std::size_t at = 0; at + step <= frames; at += step) {
        ebur128_add_frames_short(state, pcm.samples.data() + at * 2, step);
        double level = 0;
        ebur128_loudness_shortterm(state, &level);
        if (at + step >= 3 * 44100) levels.push_back(level);
    }
    ebur128_destroy(&state);
    return levels;
}

// The short-term loudness around a hand-over: the means over the 5 s before
// the next song starts and over 5 s from 4 s after the first one is gone, and
// the lowest and highest from the start to 3 s after it is gone, LUFS.
struct HandOverLevels {
    double before = 0;
    double after = 0;
    double lowest = 0;
    double highest = -100;
};
HandOverLevels LevelsThrough(const fixtures::Pcm& mix, const HandOver& h) {
    // levels[k] is the window that ends at (k + 30) tenths of a second.
    const std::vector<double> levels = ShortTermLoudness(mix);
    auto at = [&](double frame) {
        const auto k = static_cast<std::ptrdiff_t>(frame / 4410.0) - 30;
        return levels[static_cast<std::size_t>(
            std::clamp<std::ptrdiff_t>(k, 0, static_cast<std::ptrdiff_t>(levels.size()) - 1))];
    };
    const double start = static_cast<double>(h.outputFrame);
    const double gone = static_cast<double>(h.fromGoneFrame);
    HandOverLevels out;
    for (int s = 0; s < 5; ++s) {
        out.before += at(start - (1 + s) * 44100.0) / 5;
        out.after += at(gone + (4 + s) * 44100.0) / 5;
    }
    for (double frame = start; frame <= gone + 3 * 44100.0; frame += 4410.0) {
        out.lowest = std::min(out.lowest, at(frame));
        out.highest = std::max(out.highest, at(frame));
    }
    return out;
}

// The level of one frequency (Hann-windowed over 8 ms), every millisecond.
constexpr int kWindow = 353;
constexpr int kHop = 44;
std::vector<double> LevelOf(const std::vector<double>& mono, double frequency) {
    std::vector<double> re(kWindow);
    std::vector<double> im(kWindow);
    for (int i = 0; i < kWindow; ++i) {
        const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / (kWindow - 1));
        const double phase = 2 * std::numbers::pi * frequency * i / kRate;
        re[i] = hann * std::cos(phase);
        im[i] = hann * std::sin(phase);
    }
    std::vector<double> level;
    for (std::size_t start = 0; start + kWindow <= mono.size(); start += kHop) {
        double x = 0;
        double y = 0;
        for (int i = 0; i < kWindow; ++i) {
            x += mono[start + i] * re[i];
            y += mono[start + i] * im[i];
        }
        level.push_back(4 * std::hypot(x, y) / kWindow);
    }
    return level;
}

// The clicks of one song: the peaks of its level above the floor and well above
// the other song's level within 15 ms (a click's own decay spreads a little
// of it to every frequency), each at the time where it first rose to half its
// peak. In frames.
struct Click {
    double frame;
    double level;
};
std::vector<Click> ClicksOf(const std::vector<double>& level, const std::vector<double>& other,
                            double floor) {
    std::vector<Click> clicks;
    const int span = 150;  // 150 ms either side: clicks are 240 ms apart at least
    const int count = static_cast<int>(level.size());
    for (int t = 0; t < count; ++t) {
        if (level[t] < floor) continue;
        const auto near = other.begin() + std::max(0, t - 15);
        const double otherLevel = *std::max_element(near, other.begin() + std::min(count, t + 15));
        if (level[t] < 0.1 * otherLevel) continue;
        bool peak = true;
        for (int u = std::max(0, t - span); u < std::min(count, t + span) && peak; ++u) {
            if (level[u] > level[t] || (level[u] == level[t] && u < t)) peak = false;
        }
        if (!peak) continue;
        int rise = t;
        while (rise > 0 && level[rise - 1] >= level[t] / 2) --rise;
        clicks.push_back({static_cast<double>(rise) * kHop + kWindow / 2.0, level[t]});
    }
    return clicks;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

class MixRenderTest : public testing::Test {
  protected:
    void SetUp() override {
        testing_support::StartProgramIn(folder, {.resources = false});
        window = &OpenMainWindow(SW_SHOW);
    }
    void TearDown() override { ReleaseProgramResources(); }

    std::string ClickSong(const std::string& name, double bpm, double frequency, double seconds) {
        fixtures::ClickSound click;
        click.frequency = frequency;
        // Two clicks that meet stay below full scale, so the limiter leaves
        // the levels read through the overlap as the fades made them.
        click.amplitude = 0.45;
        return fixtures::WriteWav(folder.File(name), fixtures::ClickTrack(bpm, seconds, click));
    }

    TempDir folder;
    HeadlessDriver driver;
    MainWindow* window = nullptr;
};

// Two songs at 120 and 125 BPM, each with its own click, with and without
// split pitching.
class TwoSongMix : public MixRenderTest, public testing::WithParamInterface<bool> {};

TEST_P(TwoSongMix, TheSecondSongStartsOnTheBeatAtTheMatchedSpeedAndGlidesBack) {
    const bool split = GetParam();
    window->options.splitPitching = split ? 1 : 0;
    const std::string a = ClickSong("a.wav", 120, 500, 50);
    const std::string b = ClickSong("b.wav", 125, 2000, 50);
    MixRenderer renderer(*window);
    const std::string out = folder.File("out.wav");
    ASSERT_TRUE(renderer.Render({a, b}, out));
    EXPECT_EQ(renderer.failedSongs, 0);
    ASSERT_EQ(renderer.handOvers.size(), 1u);
    const HandOver& h = renderer.handOvers[0];
    const MixPlan& plan = h.plan;
    RecordProperty("handOver", MixRenderer::LogLine(h));
    EXPECT_EQ(h.from, a);
    EXPECT_EQ(h.to, b);
    EXPECT_EQ(plan.aligned, 1);
    // Both brought to the average tempo, or the next song to the first's.
    if (split) {
        EXPECT_NEAR(plan.speedCur, 1020, 5);
        EXPECT_NEAR(plan.speedNxt, 980, 5);
    } else {
        EXPECT_EQ(plan.speedCur, 1000);
        EXPECT_NEAR(plan.speedNxt, 960, 5);
    }
    ASSERT_GT(h.outputFrame, 0);
    EXPECT_EQ(renderer.mostDecks, 2);

    const std::vector<double> mono = ReadMono(out);
    const double speedA = plan.speedCur / 1000.0;
    const double speedB = plan.speedNxt / 1000.0;
    const std::vector<double> levelA = LevelOf(mono, 500 * speedA);
    const std::vector<double> levelB = LevelOf(mono, 2000 * speedB);
    const std::vector<Click> clicksA = ClicksOf(levelA, levelB, 100);
    const std::vector<Click> clicksB = ClicksOf(levelB, levelA, 100);
    ASSERT_FALSE(clicksB.empty());
    const double ms = kRate / 1000.0;
    // The first song plays alone until the log says the second one starts.
    // From there on the second song's clicks, once they are loud enough to be
    // told apart, lie on the grid of its own clicks (the analysis may put a
    // beat a little off its click) at its speed.
    EXPECT_GT(clicksB.front().frame, static_cast<double>(h.outputFrame) - 10 * ms);
    const double beatB = 480 / speedB * ms;
    const double nextStartFrame = plan.nextStart * ms;
    const double firstClickB =
        std::ceil(plan.nextStart / 480.0) * 480 * ms;  // the first click from nextStart on
    const double gridStart = h.outputFrame + (firstClickB - nextStartFrame) / speedB;
    int onGrid = 0;
    for (const Click& click : clicksB) {
        const double beats = (click.frame - gridStart) / beatB;
        if (beats > 12) break;
        EXPECT_NEAR(beats, std::round(beats), 10 * ms / beatB) << click.frame;
        ++onGrid;
    }
    EXPECT_GE(onGrid, 8);
    // The first song ends where the plan has it: at the matched speed from
    // the start of the overlap on, and its deck is gone at its finish event.
    const double endA = h.outputFrame + (plan.end - plan.mixStart) / speedA * ms;
    ASSERT_GT(h.fromGoneFrame, 0);
    EXPECT_NEAR(static_cast<double>(h.fromGoneFrame), endA, 2 * 4410);
    for (const Click& click : clicksA) {
        EXPECT_FALSE(click.frame > endA + 10 * ms && click.frame < endA + 20000 * ms)
            << click.frame;
    }

    // In the overlap: the clicks of the two songs coincide, wherever both are
    // loud enough to be told apart (the second one's nearest click within
    // half its beat).
    std::vector<double> offsets;
    for (const Click& click : clicksA) {
        if (click.frame < h.outputFrame - 5 * ms || click.frame > endA) continue;
        double nearest = 1e9;
        for (const Click& other : clicksB) {
            if (std::abs(other.frame - click.frame) < std::abs(nearest)) {
                nearest = other.frame - click.frame;
            }
        }
        if (std::abs(nearest) < 240 * ms) offsets.push_back(std::abs(nearest) / ms);
    }
    ASSERT_GE(offsets.size(), 15u);
    RecordProperty("medianOffsetMs", std::to_string(Median(offsets)));
    RecordProperty("worstOffsetMs",
                   std::to_string(*std::max_element(offsets.begin(), offsets.end())));
    // Each song's beats lie on its own clicks' attacks, whatever the sound, so
    // the clicks land within 5 ms of each other (the rest is the drift of
    // speeds in whole thousandths over the overlap).
    EXPECT_LE(Median(offsets), 5.0);
    EXPECT_LE(*std::max_element(offsets.begin(), offsets.end()), 20.0);

    // The second song's clicks: at its matched speed in the overlap, gliding
    // back by nextPitchEnd, at its own tempo after that.
    const double mixEndB = h.outputFrame + (plan.nextMixEnd - plan.nextStart) / speedB * ms;
    const double pitchEndB = mixEndB + (plan.nextPitchEnd - plan.nextMixEnd) / speedB * ms;
    std::vector<double> during, gliding, after;
    for (std::size_t i = 1; i < clicksB.size(); ++i) {
        const double gap = (clicksB[i].frame - clicksB[i - 1].frame) / ms;
        if (clicksB[i].frame <= mixEndB) during.push_back(gap);
        if (clicksB[i - 1].frame > mixEndB && clicksB[i].frame < pitchEndB) gliding.push_back(gap);
        if (clicksB[i - 1].frame > pitchEndB) after.push_back(gap);
    }
    ASSERT_GE(during.size(), 10u);
    ASSERT_GE(gliding.size(), 10u);
    ASSERT_GE(after.size(), 10u);
    EXPECT_NEAR(Median(during), 480 / speedB, 2);
    EXPECT_NEAR(Median(after), 480, 2);
    EXPECT_GT(gliding.front(), gliding.back());
    for (double gap : gliding) {
        EXPECT_LE(gap, 480 / speedB + 3);
        EXPECT_GE(gap, 480 - 3);
    }
    if (split) {
        // The first song sped up to its matched speed before the overlap.
        std::vector<double> gapsA;
        for (std::size_t i = 1; i < clicksA.size(); ++i) {
            if (clicksA[i - 1].frame > h.outputFrame && clicksA[i].frame < endA) {
                gapsA.push_back((clicksA[i].frame - clicksA[i - 1].frame) / ms);
            }
        }
        ASSERT_GE(gapsA.size(), 10u);
        EXPECT_NEAR(Median(gapsA), 500 / speedA, 2);
    }

    // Both fades, and the overlap's power held at one song's: the first song
    // gives way to 1/sqrt(2) while the second, faded in, plays at full volume
    // beside it, then dies away by its end; the second rises from almost
    // nothing along a quarter sine and reaches its full level once the first
    // is gone.
    auto levelNear = [](const std::vector<Click>& clicks, double frame) {
        const Click* best = &clicks.front();
        for (const Click& click : clicks) {
            if (std::abs(click.frame - frame) < std::abs(best->frame - frame)) best = &click;
        }
        return best->level;
    };
    const double halfPower = std::sqrt(0.5);
    const double fullA = levelNear(clicksA, h.outputFrame - 3000 * ms);
    const double fadeOutA = h.outputFrame + (plan.fadeOutStart - plan.mixStart) / speedA * ms;
    EXPECT_NEAR(levelNear(clicksA, fadeOutA - 600 * ms), fullA * halfPower, fullA * 0.1);
    // The highest level of the first song's frequency over its last 600 ms:
    // 600 ms before the end of its 5 s quarter cosine, sin(10.8°) = 0.19.
    const auto last = levelA.begin() + static_cast<std::ptrdiff_t>((endA - 600 * ms) / kHop);
    EXPECT_LT(*std::max_element(last, last + 600 * ms / kHop), fullA * 0.2);
    const double fadeInEndB = h.outputFrame + (plan.nextFadeInEnd - plan.nextStart) / speedB * ms;
    const double fullB = levelNear(clicksB, static_cast<double>(h.fromGoneFrame) + 2000 * ms);
    // A fifth into the fade: sin(18°) / sqrt(1 + sin²(18°)), 0.30.
    EXPECT_LT(levelNear(clicksB, h.outputFrame + 1000 * ms), fullB * 0.4);
    EXPECT_NEAR(levelNear(clicksB, fadeInEndB + 600 * ms), fullB * halfPower, fullB * 0.1);
}

// A song too short for its entry and its own preparation lead: its next
// hand-over is got ready while it still glides back to normal speed after the
// overlap with the song before (50 s long, got ready at 18 s with bar
// alignment, its glide from about 17 s to 32 s), and the glide goes on to its
// end instead of jumping to normal speed.
TEST_F(MixRenderTest, ASongGlidingBackWhenItsOwnHandOverIsGotReadyGlidesOn) {
    const std::string a = ClickSong("a.wav", 120, 500, 50);
    const std::string b = ClickSong("b.wav", 125, 2000, 50);
    const std::string c = ClickSong("c.wav", 125, 1000, 50);
    MixRenderer renderer(*window);
    const std::string out = folder.File("out.wav");
    ASSERT_TRUE(renderer.Render({a, b, c}, out));
    ASSERT_EQ(renderer.handOvers.size(), 2u);
    EXPECT_EQ(renderer.handOvers[1].to, c);
    const HandOver& h = renderer.handOvers[0];
    const MixPlan& plan = h.plan;
    ASSERT_EQ(plan.aligned, 1);
    ASSERT_NEAR(plan.speedNxt, 960, 5);
    const std::int32_t prepareMs = 50000 - window->options.defaultMixingLen - kPrepareLeadMs -
                                   (window->options.useBarAlign ? kBarAlignLeadMs : 0);
    ASSERT_LT(prepareMs, plan.nextPitchEnd - 5000);

    const double speedB = plan.speedNxt / 1000.0;
    const std::vector<double> mono = ReadMono(out);
    const std::vector<Click> clicksB =
        ClicksOf(LevelOf(mono, 2000 * speedB), LevelOf(mono, 500), 100);
    const double ms = kRate / 1000.0;
    // Where B's glide lies in the output: from the overlap's end, as long as
    // it lasts in B's time at the speeds it passes through (1/speed averages
    // to about 1/0.98 of it).
    const double mixEndB = h.outputFrame + (plan.nextMixEnd - plan.nextStart) / speedB * ms;
    const double glide = (plan.nextPitchEnd - plan.nextMixEnd) / 0.98 * ms;
    std::vector<double> firstHalf;
    double previous = 0;
    for (std::size_t i = 1; i < clicksB.size(); ++i) {
        const double from = clicksB[i - 1].frame;
        if (from < mixEndB || clicksB[i].frame > mixEndB + glide) continue;
        const double gap = (clicksB[i].frame - from) / ms;
        // Each beat a little shorter than the one before, never by a jump
        // (allowing the click detection's millisecond or two).
        if (previous > 0) {
            EXPECT_LE(gap, previous + 3) << from / ms;
            EXPECT_GE(gap, previous - 3) << from / ms;
        }
        previous = gap;
        if (clicksB[i].frame < mixEndB + glide / 2) firstHalf.push_back(gap);
    }
    // 480 ms at normal speed, 500 at 960: through the glide's first half the
    // speed stays below 980.
    ASSERT_GE(firstHalf.size(), 10u);
    for (double gap : firstHalf) EXPECT_GE(gap, 480 / 0.981 - 2);
}

// A song so short that its own hand-over begins before its glide back from
// its entry would end (36 s: got ready before it even starts, its own mix at
// about 19 s, its glide planned to about 32 s): it plays through the overlap at the
// matched speed and fades in as planned, then glides back to normal speed,
// sooner, before its own hand-over begins. It jumped to normal speed and full
// volume the moment it was got ready, out of step with the song before.
TEST_F(MixRenderTest, ASongTooShortForItsGlideStaysMatchedThroughItsEntry) {
    const std::string a = ClickSong("a.wav", 120, 500, 50);
    const std::string b = ClickSong("b.wav", 125, 2000, 36);
    const std::string c = ClickSong("c.wav", 125, 1000, 50);
    MixRenderer renderer(*window);
    const std::string out = folder.File("out.wav");
    ASSERT_TRUE(renderer.Render({a, b, c}, out));
    ASSERT_EQ(renderer.handOvers.size(), 2u);
    const HandOver& h = renderer.handOvers[0];
    const HandOver& own = renderer.handOvers[1];
    ASSERT_EQ(h.plan.aligned, 1);
    ASSERT_NEAR(h.plan.speedNxt, 960, 5);
    ASSERT_LT(own.plan.mixStart, h.plan.nextPitchEnd);

    const std::vector<double> mono = ReadMono(out);
    const std::vector<Click> clicksB =
        ClicksOf(LevelOf(mono, 2000 * h.plan.speedNxt / 1000.0), LevelOf(mono, 500), 100);
    const double ms = kRate / 1000.0;
    const double mixEndB =
        h.outputFrame + (h.plan.nextMixEnd - h.plan.nextStart) * 1000.0 / h.plan.speedNxt * ms;
    const double ownStart = static_cast<double>(own.outputFrame);
    int overlapBeats = 0;
    int ownBeats = 0;
    double previous = 0;
    for (std::size_t i = 1; i < clicksB.size(); ++i) {
        const double from = clicksB[i - 1].frame;
        if (from < h.outputFrame + 1000 * ms || clicksB[i].frame > ownStart + 3000 * ms) continue;
        const double gap = (clicksB[i].frame - from) / ms;
        if (clicksB[i].frame <= mixEndB) {
            // Through the overlap B's beats last A's 500 ms.
            EXPECT_NEAR(gap, 500, 3) << from / ms;
            ++overlapBeats;
        } else if (from >= ownStart) {
            // Back at normal speed (480 ms) once its own hand-over begins.
            EXPECT_NEAR(gap, 480, 3) << from / ms;
            ++ownBeats;
        } else if (previous > 0) {
            // Between them a little shorter each beat, never by a jump.
            EXPECT_LE(gap, previous + 3) << from / ms;
            EXPECT_GE(gap, previous - 8) << from / ms;
        }
        previous = gap;
    }
    EXPECT_GE(overlapBeats, 15);
    EXPECT_GE(ownBeats, 4);
}

// The same set, the last song's start point changed while the song before it
// still glides back from its own entry: the queued hand-over is planned again
// (a song gliding because of its entry has not begun that hand-over).
TEST_F(MixRenderTest, AHandOverQueuedOnASongStillGlidingInIsPlannedAgainOnNewSettings) {
    const std::string a = ClickSong("a.wav", 120, 500, 50);
    const std::string b = ClickSong("b.wav", 125, 2000, 50);
    const std::string c = ClickSong("c.wav", 125, 1000, 50);
    std::vector<MixPlan> plans;
    bool inside = false;
    window->onMixPlanned = [&](SongEntry& cur, SongEntry& nxt, const MixPlan& plan) {
        plans.push_back(plan);
        if (inside || cur.filename != b || plans.size() != 2) return;
        // B's own hand-over was just queued, while B glides.
        ASSERT_NE(cur.deck, nullptr);
        EXPECT_NE(cur.deck->Pitch(), 1000);
        inside = true;
        nxt.startAt = 9000;
        const std::vector<SongEntry*> rows{&cur, &nxt};
        window->SongSettingsChanged(nxt, rows);
        inside = false;
    };
    MixRenderer renderer(*window);
    ASSERT_TRUE(renderer.Render({a, b, c}, folder.File("out.wav")));
    ASSERT_EQ(renderer.handOvers.size(), 2u);
    ASSERT_EQ(plans.size(), 3u);
    EXPECT_LT(plans[1].nextStart, 9000);
    EXPECT_GE(plans[2].nextStart, 9000);
    EXPECT_EQ(renderer.handOvers[1].plan.nextStart, plans[2].nextStart);
}

// Two songs about 2:1 apart in tempo, either first: they are matched as close
// tempos are, the slower song's clicks on every other click of the faster one.
struct HalfDoublePair {
    double bpmFirst;
    double bpmSecond;
};
class HalfDoubleMix : public MixRenderTest, public testing::WithParamInterface<HalfDoublePair> {};

TEST_P(HalfDoubleMix, TheSlowerSongsBeatsFallOnEveryOtherBeatOfTheFaster) {
    const HalfDoublePair pair = GetParam();
    const std::string a = ClickSong("a.wav", pair.bpmFirst, 500, 50);
    const std::string b = ClickSong("b.wav", pair.bpmSecond, 2000, 50);
    MixRenderer renderer(*window);
    const std::string out = folder.File("out.wav");
    ASSERT_TRUE(renderer.Render({a, b}, out));
    ASSERT_EQ(renderer.handOvers.size(), 1u);
    const HandOver& h = renderer.handOvers[0];
    const MixPlan& plan = h.plan;
    RecordProperty("handOver", MixRenderer::LogLine(h));
    ASSERT_EQ(plan.aligned, 1);
    const double speedA = plan.speedCur / 1000.0;
    const double speedB = plan.speedNxt / 1000.0;
    // The matched tempos are 2:1 within a whole thousandth of speed.
    const double ratio = pair.bpmSecond * speedB / (pair.bpmFirst * speedA);
    EXPECT_NEAR(ratio > 1 ? ratio : 1 / ratio, 2.0, 0.004);

    const std::vector<double> mono = ReadMono(out);
    const std::vector<Click> clicksA =
        ClicksOf(LevelOf(mono, 500 * speedA), LevelOf(mono, 2000 * speedB), 100);
    const std::vector<Click> clicksB =
        ClicksOf(LevelOf(mono, 2000 * speedB), LevelOf(mono, 500 * speedA), 100);
    const bool firstSlower = pair.bpmFirst < pair.bpmSecond;
    const std::vector<Click>& slow = firstSlower ? clicksA : clicksB;
    const std::vector<Click>& fast = firstSlower ? clicksB : clicksA;
    const double ms = kRate / 1000.0;
    const double endA = h.outputFrame + (plan.end - plan.mixStart) / speedA * ms;
    // Where both songs are loud enough to be told apart (in the overlap, from
    // the first click of the one fading in to the last of the one fading out):
    // each slower click has a faster one on it, and between two slower clicks
    // lies exactly one faster click, half way.
    const std::vector<Click>& incoming = firstSlower ? fast : slow;
    const std::vector<Click>& outgoing = firstSlower ? slow : fast;
    double from = 0, to = 0;
    for (const Click& click : incoming) {
        if (click.frame >= h.outputFrame - 5 * ms) {
            from = click.frame - 5 * ms;
            break;
        }
    }
    for (const Click& click : outgoing) {
        if (click.frame <= endA) to = click.frame + 5 * ms;
    }
    std::vector<double> offsets, between;
    const Click* previous = nullptr;
    for (const Click& click : slow) {
        if (click.frame < from || click.frame > to) continue;
        double nearest = 1e9;
        for (const Click& other : fast) {
            if (std::abs(other.frame - click.frame) < std::abs(nearest)) {
                nearest = other.frame - click.frame;
            }
        }
        offsets.push_back(std::abs(nearest) / ms);
        if (previous != nullptr) {
            const double gap = click.frame - previous->frame;
            int inside = 0;
            for (const Click& other : fast) {
                if (other.frame > previous->frame + 0.25 * gap &&
                    other.frame < click.frame - 0.25 * gap) {
                    ++inside;
                    between.push_back(std::abs(other.frame - (previous->frame + gap / 2)) / ms);
                }
            }
            EXPECT_EQ(inside, 1) << click.frame;
        }
        previous = &click;
    }
    ASSERT_GE(offsets.size(), 8u);
    ASSERT_GE(between.size(), 7u);
    RecordProperty("medianOffsetMs", std::to_string(Median(offsets)));
    RecordProperty("worstOffsetMs",
                   std::to_string(*std::max_element(offsets.begin(), offsets.end())));
    EXPECT_LE(Median(offsets), 5.0);
    EXPECT_LE(*std::max_element(offsets.begin(), offsets.end()), 20.0);
    EXPECT_LE(Median(between), 5.0);
}

INSTANTIATE_TEST_SUITE_P(Tempos, HalfDoubleMix,
                         testing::Values(HalfDoublePair{87, 174}, HalfDoublePair{174, 87},
                                         HalfDoublePair{70, 140}, HalfDoublePair{140, 70}),
                         [](const testing::TestParamInfo<HalfDoublePair>& info) {
                             return std::to_string(static_cast<int>(info.param.bpmFirst)) + "To" +
                                    std::to_string(static_cast<int>(info.param.bpmSecond));
                         });

INSTANTIATE_TEST_SUITE_P(SplitPitching, TwoSongMix, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Split" : "NextOnly";
                         });

// The hand-over is planned before the songs are analysed (as when the worker
// is still on them while the first song plays), and the analysis arrives
// before the mix begins: the hand-over is planned again and beat-matched.
// Songs of -8, -14 and -20 LUFS each play at -14 LUFS (within 1 LU): the
// loud one cut, the quiet one lifted by the most the gain allows, 6 dB (its
// peaks stay below -3 dBFS, so the limiter's reach does not hold it back).
// The limiter takes its lifted peaks back under full scale.
TEST_F(MixRenderTest, EverySongPlaysAtTheCommonLoudness) {
    std::vector<std::string> songs;
    for (const double lufs : {-8.0, -14.0, -20.0}) {
        songs.push_back(
            fixtures::WriteWav(folder.File("song" + std::to_string(songs.size()) + ".wav"),
                               testing_support::MusicAtLoudness(
                                   lufs, 40.0, 11 + static_cast<int>(songs.size()), 124, 1)));
    }
    MixRenderer renderer(*window);
    const std::string out = folder.File("out.wav");
    ASSERT_TRUE(renderer.Render(songs, out));
    ASSERT_EQ(renderer.handOvers.size(), 2u);
    const fixtures::Pcm played = ReadStereo(out);
    const auto loudest = std::ranges::max(
        played.samples, {}, [](std::int16_t s) { return std::abs(static_cast<int>(s)); });
    EXPECT_LT(std::abs(static_cast<int>(loudest)), 32767);
    // Each song where it plays alone.
    const std::int64_t bounds[3][2] = {
        {0, renderer.handOvers[0].outputFrame},
        {renderer.handOvers[0].fromGoneFrame, renderer.handOvers[1].outputFrame},
        {renderer.handOvers[1].fromGoneFrame,
         static_cast<std::int64_t>(played.samples.size() / 2)}};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        fixtures::Pcm alone;
        alone.samples.assign(played.samples.begin() + bounds[k][0] * 2,
                             played.samples.begin() + bounds[k][1] * 2);
        EXPECT_NEAR(testing_support::IntegratedLoudness(alone), -14.0, 1.0);
    }
}

// Songs added under another target play at that one.
TEST_F(MixRenderTest, ASongPlaysAtTheTargetTheOptionsName) {
    window->options.loudnessTarget = -20;
    const std::string song = fixtures::WriteWav(folder.File("loud.wav"),
                                                testing_support::MusicAtLoudness(-8.0, 30.0, 11));
    MixRenderer renderer(*window);
    ASSERT_TRUE(renderer.Render({song}, folder.File("out.wav")));
    EXPECT_NEAR(testing_support::IntegratedLoudness(ReadStereo(folder.File("out.wav"))), -20.0,
                1.0);
}

// Switched off, a song plays as it is.
TEST_F(MixRenderTest, WithoutTheLoudnessSettingASongPlaysAsItIs) {
    window->options.useLoudness = 0;
    const fixtures::Pcm loud = testing_support::MusicAtLoudness(-8.0, 30.0, 11);
    const std::string song = fixtures::WriteWav(folder.File("loud.wav"), loud);
    MixRenderer renderer(*window);
    ASSERT_TRUE(renderer.Render({song}, folder.File("out.wav")));
    EXPECT_NEAR(testing_support::IntegratedLoudness(ReadStereo(folder.File("out.wav"))),
                testing_support::IntegratedLoudness(loud), 0.3);
}

// Two loud songs (-8 LUFS, clipped as loud masters are, with different drums)
// hand over without a
// sample at full scale, and the short-term loudness through the overlap stays
// within 1.5 dB of the songs' own level before and after it.
TEST_F(MixRenderTest, TwoLoudSongsHandOverAtAnEvenLevelWithoutClipping) {
    const std::string a = fixtures::WriteWav(folder.File("a.wav"),
                                             testing_support::MusicAtLoudness(-8.0, 45.0, 21, 124));
    const std::string b = fixtures::WriteWav(
        folder.File("b.wav"), testing_support::MusicAtLoudness(-8.0, 45.0, 31, 126, 1));
    MixRenderer renderer(*window);
    const std::string out = folder.File("out.wav");
    ASSERT_TRUE(renderer.Render({a, b}, out));
    ASSERT_EQ(renderer.handOvers.size(), 1u);
    const HandOver& h = renderer.handOvers[0];
    RecordProperty("handOver", MixRenderer::LogLine(h));
    const fixtures::Pcm mix = ReadStereo(out);
    ASSERT_GT(mix.samples.size(), 44100u * 2 * 50);

    const auto loudest = std::ranges::max(
        mix.samples, {}, [](std::int16_t s) { return std::abs(static_cast<int>(s)); });
    EXPECT_LT(std::abs(static_cast<int>(loudest)), 32767);

    const HandOverLevels levels = LevelsThrough(mix, h);
    EXPECT_NEAR(levels.before, -14.0, 1.0);
    EXPECT_NEAR(levels.after, -14.0, 1.0);
    RecordProperty("overlapLowest", std::to_string(levels.lowest));
    RecordProperty("overlapHighest", std::to_string(levels.highest));
    EXPECT_GT(levels.lowest, std::min(levels.before, levels.after) - 1.5);
    EXPECT_LT(levels.highest, std::max(levels.before, levels.after) + 1.5);
}

// A loud song into one whose 8 s quiet lead holds one loud bar (2 to 4 s),
// with short mixes and songs starting from their beginning: the mix enters
// where the next song's music starts, so the level through the hand-over stays
// within 6 dB of the songs around it (entering at the loud bar, the first song
// faded out over the quiet bars after it).
TEST_F(MixRenderTest, ANextSongsQuietLeadDoesNotDropTheLevelOfTheMix) {
    window->options.defaultMixingLen = 3000;
    window->options.defaultFadingLen = 3000;
    window->options.defaultStartAt = 0;
    // On the bars the plan may move on to a phrase start past the lead anyway.
    window->options.useBarAlign = 0;
    const std::string a =
        fixtures::WriteWav(folder.File("a.wav"), fixtures::MakeBarsSong(120.0, 30, 0.0, 41).pcm);
    const std::string b = fixtures::WriteWav(
        folder.File("b.wav"),
        fixtures::WithQuietLead(fixtures::MakeBarsSong(120.0, 40, 0.0, 34), 4, 1).pcm);
    MixRenderer renderer(*window);
    const std::string out = folder.File("out.wav");
    ASSERT_TRUE(renderer.Render({a, b}, out));
    ASSERT_EQ(renderer.handOvers.size(), 1u);
    const HandOver& h = renderer.handOvers[0];
    RecordProperty("handOver", MixRenderer::LogLine(h));
    const HandOverLevels levels = LevelsThrough(ReadStereo(out), h);
    RecordProperty("overlapLowest", std::to_string(levels.lowest));
    EXPECT_GT(levels.lowest, std::min(levels.before, levels.after) - 6.0)
        << levels.before << " " << levels.after;
}

TEST_F(MixRenderTest, ASongAnalysedAfterItsHandOverWasPlannedIsBeatMatchedInTime) {
    const std::string a = ClickSong("a.wav", 120, 500, 50);
    const std::string b = ClickSong("b.wav", 125, 2000, 50);
    TitlesList& list = *window->titlesList;
    list.tempolinkAllowed = 0;
    std::vector<MixPlan> plans;
    window->onMixPlanned = [&](SongEntry&, SongEntry&, const MixPlan& plan) {
        plans.push_back(plan);
        if (plans.size() > 1) return;
        list.tempolinkAllowed = 1;
        list.AnalyseWaitingSongs(2);
    };
    MixRenderer renderer(*window);
    ASSERT_TRUE(renderer.Render({a, b}, folder.File("out.wav")));
    ASSERT_EQ(plans.size(), 2u);
    EXPECT_EQ(plans[0].aligned, 0);
    EXPECT_EQ(plans[1].aligned, 1);
    // The plan that played is the second one, in place of the first.
    ASSERT_EQ(renderer.handOvers.size(), 1u);
    const HandOver& h = renderer.handOvers[0];
    EXPECT_EQ(h.plan.aligned, 1);
    EXPECT_EQ(h.plan.speedCur, 1000);
    EXPECT_NEAR(h.plan.speedNxt, 960, 5);
    EXPECT_EQ(h.plan.nextStart, plans[1].nextStart);
    EXPECT_GT(h.outputFrame, 0);
    EXPECT_EQ(renderer.mostDecks, 2);
}

TEST_F(MixRenderTest, ASetOfTwentySongsHandsOverNineteenTimes) {
    std::vector<std::string> songs;
    for (int i = 0; i < 20; ++i) {
        songs.push_back(ClickSong("song" + std::to_string(i) + ".wav", i % 2 == 0 ? 120 : 125,
                                  i % 2 == 0 ? 500 : 2000, 30));
    }
    MixRenderer renderer(*window);
    ASSERT_TRUE(renderer.Render(songs, folder.File("set.wav")));
    EXPECT_EQ(renderer.failedSongs, 0);
    ASSERT_EQ(renderer.handOvers.size(), 19u);
    std::int64_t previous = 0;
    for (int i = 0; i < 19; ++i) {
        const HandOver& h = renderer.handOvers[i];
        EXPECT_EQ(h.from, songs[i]);
        EXPECT_EQ(h.to, songs[i + 1]);
        EXPECT_EQ(h.plan.aligned, 1) << i;
        EXPECT_GT(h.outputFrame, previous);
        EXPECT_GT(h.fromGoneFrame, h.outputFrame);
        previous = h.outputFrame;
    }
    // Every deck is gone at the end.
    EXPECT_EQ(window->audioPlayer->DeckCount(), 0);
    // The output holds the whole set: it ends with the last song.
    const std::vector<double> mono = ReadMono(folder.File("set.wav"));
    const HandOver& last = renderer.handOvers.back();
    EXPECT_NEAR(static_cast<double>(mono.size()),
                last.outputFrame + (30000 - last.plan.nextPitchEnd) * 44.1 +
                    (last.plan.nextPitchEnd - last.plan.nextStart) * 44.1 / 0.98,
                44100 * 0.5);
}

// A short song between two others, each kind of it: the set ends by itself with
// both hand-overs, the last song starts no sooner than the first one's mix, and
// the output is no longer than the songs one after another.
struct ShortSong {
    const char* name;
    double seconds;
    bool mp3;
    bool cutAfterHeader;  // a header that claims far more than the file holds
};

class ShortSongMix : public MixRenderTest, public testing::WithParamInterface<ShortSong> {};

TEST_P(ShortSongMix, TheSetEndsWithTheListsHandOvers) {
    const ShortSong& song = GetParam();
    if (song.mp3 && !fixtures::LameAvailable()) GTEST_SKIP() << "no lame";
    const std::string a = ClickSong("a.wav", 120, 500, 20);
    fixtures::ClickSound click;
    click.frequency = 1000;
    const fixtures::Pcm pcm = fixtures::ClickTrack(120, song.seconds, click);
    std::string shortSong;
    if (song.mp3) {
        shortSong = fixtures::WriteMp3(folder.File("short.mp3"), pcm);
    } else if (song.cutAfterHeader) {
        shortSong = fixtures::WriteWavClaimingMore(folder.File("short.wav"), pcm, 10 * kRate);
    } else {
        shortSong = fixtures::WriteWav(folder.File("short.wav"), pcm);
    }
    const std::string b = ClickSong("b.wav", 125, 2000, 20);
    MixRenderer renderer(*window);
    const std::string out = folder.File("out.wav");
    ASSERT_TRUE(renderer.Render({a, shortSong, b}, out));
    EXPECT_EQ(renderer.failedSongs, 0);
    EXPECT_FALSE(renderer.stoppedAtLimit);
    ASSERT_EQ(renderer.handOvers.size(), 2u);
    EXPECT_EQ(renderer.handOvers[0].to, shortSong);
    EXPECT_EQ(renderer.handOvers[1].to, b);
    EXPECT_EQ(window->audioPlayer->DeckCount(), 0);

    // The ring's lead of silence comes first.
    const std::int64_t lead =
        std::int64_t{window->options.numLevelBuffers} * (kRate / window->options.updatesPerSecond);
    const HandOver& last = renderer.handOvers[1];
    ASSERT_GT(last.outputFrame, 0);
    EXPECT_GE(last.outputFrame,
              lead + FramesOf(renderer.handOvers[0].plan.mixStart, kRate) - kRate / 10);
    const std::vector<double> mono = ReadMono(out);
    const auto frames = static_cast<std::int64_t>(mono.size());
    EXPECT_LE(frames, lead + renderer.SetLengthFrames());
    // The last song plays to its end.
    EXPECT_GE(frames, last.outputFrame + (20000 - last.plan.nextStart) * 44.1 * 0.95);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ShortSongMix,
                         testing::Values(ShortSong{"ThreeMs", 0.003, false, false},
                                         ShortSong{"ATenthOfTheStart", 0.3, false, false},
                                         ShortSong{"OneSecond", 1, false, false},
                                         ShortSong{"AsLongAsTheStartPoint", 5, false, false},
                                         ShortSong{"CutAfterItsHeader", 0.002, false, true},
                                         ShortSong{"Mp3OfFiveSeconds", 5, true, false}),
                         [](const testing::TestParamInfo<ShortSong>& info) {
                             return std::string(info.param.name);
                         });

// A set whose hand-over never happens (its start event is taken away as soon
// as it is planned): the render stops once it has played the songs' length,
// says so, and writes no more than that.
TEST_F(MixRenderTest, ASetThatDoesNotEndIsStoppedAtTheLengthOfItsSongs) {
    const std::string a = ClickSong("a.wav", 120, 500, 20);
    const std::string b = ClickSong("b.wav", 125, 2000, 20);
    MixRenderer renderer(*window);
    const std::string out = folder.File("out.wav");
    window->onMixPlanned = [](SongEntry& cur, SongEntry&, const MixPlan&) {
        cur.deck->RemoveEventsOfKind(EventStartPartner);
    };
    ASSERT_TRUE(renderer.Render({a, b}, out));
    EXPECT_TRUE(renderer.stoppedAtLimit);
    ASSERT_FALSE(renderer.messages.empty());
    EXPECT_NE(renderer.messages.back().find("did not end by itself"), std::string::npos);
    EXPECT_EQ(window->audioPlayer->DeckCount(), 0);
    const std::int64_t lead =
        std::int64_t{window->options.numLevelBuffers} * (kRate / window->options.updatesPerSecond);
    const auto frames = static_cast<std::int64_t>(ReadMono(out).size());
    EXPECT_LE(frames, lead + renderer.SetLengthFrames() + kRate / 10);
    EXPECT_GE(frames, renderer.SetLengthFrames());
}

// A buffer whose render takes longer than a lock may be waited for (its next
// song's read and the main display's history each held up, as on a busy
// machine): the interface waits for the buffer, holding nothing, instead of
// for the player's lock, and the set plays on.
TEST_F(MixRenderTest, ABufferSlowerThanTheLockLimitDoesNotEndTheSet) {
    const std::string a = ClickSong("a.wav", 120, 500, 20);
    const std::string b = ClickSong("b.wav", 125, 2000, 20);
    MixRenderer renderer(*window);
    AudioPlayer& player = *window->audioPlayer;
    std::thread slow;
    std::atomic<bool> held{false};
    window->onMixPlanned = [&](SongEntry&, SongEntry& nxt, const MixPlan&) {
        ThreadedFileReader& ahead = nxt.deck->ReadAhead();
        slow = std::thread([&] {
            // Once the buffer that prepared the hand-over is rendered, and
            // before the next one begins (the interface waits here for it).
            while (player.RenderPending()) Sleep(1);
            window->lock.Lock("MixRenderTest", __LINE__);
            ahead.Lock("MixRenderTest", __LINE__);
            held = true;
            while (!player.RenderPending()) Sleep(1);
            // The next buffer is being rendered: the interface has something
            // to do while it waits on the next song's read-ahead.
            Sleep(100);
            PostMessage(window->hwnd, WM_NULL, 0, 0);
            Sleep(1200);
            ahead.Unlock();
            // ... and then on the main display's history.
            Sleep(1300);
            window->lock.Unlock();
        });
        while (!held) Sleep(1);
    };
    ASSERT_TRUE(renderer.Render({a, b}, folder.File("out.wav")));
    slow.join();
    EXPECT_EQ(renderer.handOvers.size(), 1u);
    EXPECT_EQ(renderer.failedSongs, 0);
    EXPECT_EQ(window->audioPlayer->DeckCount(), 0);
}

// Between two buffers the interface handles its messages while no buffer is
// rendered nor can begin: the buffer it let go comes back from the device's
// callback thread at a moment of its own, and a render begun meanwhile would
// hold the player's lock against the interface for as long as it takes.
namespace probe {
AudioPlayer* player = nullptr;
int handled = 0;
int overlapped = 0;
constexpr UINT kProbe = WM_USER + 7;

LRESULT Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != kProbe) return DefWindowProc(hwnd, message, wParam, lParam);
    const int rendered = player->RenderedCount();
    bool busy = player->RenderPending();
    // Longer than the output thread sleeps when it misses its wake-up.
    Sleep(150);
    busy = busy || player->RenderPending() || player->RenderedCount() != rendered;
    ++handled;
    if (busy) ++overlapped;
    return 0;
}
}  // namespace probe

TEST_F(MixRenderTest, NoBufferIsRenderedWhileTheInterfaceHandlesAMessage) {
    const std::string a = ClickSong("a.wav", 120, 500, 20);
    const std::string b = ClickSong("b.wav", 125, 2000, 20);
    MixRenderer renderer(*window);
    probe::player = window->audioPlayer.get();
    WNDCLASS probeClass{};
    probeClass.lpfnWndProc = &probe::Procedure;
    probeClass.hInstance = GetModuleHandle(nullptr);
    probeClass.lpszClassName = "MixRenderProbe";
    ASSERT_NE(RegisterClass(&probeClass), 0);
    HWND target = CreateWindowEx(0, "MixRenderProbe", "probe", 0, 0, 0, 10, 10, nullptr, nullptr,
                                 probeClass.hInstance, nullptr);
    ASSERT_NE(target, nullptr);
    // Posted while a buffer's mark is handled: handled just after it.
    int posted = 0;
    renderer.onProgress = [&](std::int64_t, std::int64_t) {
        if (posted < 6) {
            PostMessage(target, probe::kProbe, 0, 0);
            ++posted;
        }
    };
    ASSERT_TRUE(renderer.Render({a, b}, folder.File("out.wav")));
    DestroyWindow(target);
    EXPECT_EQ(probe::handled, 6);
    EXPECT_EQ(probe::overlapped, 0);
}

// The program itself, with songs that cannot be opened: it says so, goes on
// without them, and ends with a non-zero exit code.
TEST_F(MixRenderTest, TheProgramLeavesOutBadSongsAndSaysSo) {
    const std::string program =
        (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "pulsadeck-render")
            .string();
    ASSERT_TRUE(std::filesystem::exists(program));
    const std::string a = ClickSong("a.wav", 120, 500, 40);
    const std::string garbage = fixtures::WriteGarbage(folder.File("garbage.wav"), 5000, 3);
    const std::string b = ClickSong("b.wav", 125, 2000, 40);
    const std::string out = folder.File("out.wav");
    const std::string log = folder.File("log.jsonl");
    const std::string errors = folder.File("errors.txt");
    const std::string command = "'" + program + "' --log '" + log + "' '" + out + "' '" + a +
                                "' '" + folder.File("missing.wav") + "' '" + garbage + "' '" + b +
                                "' 2> '" + errors + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string said = fixtures::ReadFileBytes(errors);
    EXPECT_NE(said.find("missing.wav"), std::string::npos) << said;
    EXPECT_NE(said.find("garbage.wav"), std::string::npos) << said;

    const std::string lines = fixtures::ReadFileBytes(log);
    ASSERT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
    for (const char* key :
         {"\"from\":", "\"to\":", "\"aligned\":1", "\"speedCur\":1000", "\"speedNxt\":", "\"end\":",
          "\"mixStart\":", "\"pitchStart\":", "\"fadeOutStart\":", "\"nextStart\":",
          "\"nextMixEnd\":", "\"nextPitchEnd\":", "\"nextFadeInEnd\":", "\"outputFrame\":"}) {
        EXPECT_NE(lines.find(key), std::string::npos) << key;
    }
    EXPECT_NE(lines.find("\"to\":\"" + b + "\""), std::string::npos) << lines;
    EXPECT_GT(ReadMono(out).size(), 44100u * 50);

    // Nothing to render at all, and a wrong command line.
    EXPECT_EQ(
        WEXITSTATUS(std::system(
            ("'" + program + "' '" + out + "' '" + garbage + "' 2> '" + errors + "'").c_str())),
        3);
    EXPECT_EQ(
        WEXITSTATUS(std::system(("'" + program + "' '" + out + "' 2> '" + errors + "'").c_str())),
        2);
}

// The offline device holds every buffer until the hand-over work it caused
// is done, so the same set renders the same, byte for byte, however the
// threads happen to run.
TEST_F(MixRenderTest, TheSameSetRendersTheSameEveryTime) {
    const std::string program =
        (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "pulsadeck-render")
            .string();
    const std::string a = ClickSong("a.wav", 120, 500, 30);
    const std::string b = ClickSong("b.wav", 125, 2000, 30);
    std::vector<std::string> outputs;
    std::vector<std::string> logs;
    for (int run = 0; run < 2; ++run) {
        const std::string out = folder.File("out" + std::to_string(run) + ".wav");
        const std::string log = folder.File("log" + std::to_string(run) + ".jsonl");
        const std::string command = "'" + program + "' --split-pitching --log '" + log + "' '" +
                                    out + "' '" + a + "' '" + b + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        outputs.push_back(fixtures::ReadFileBytes(out));
        logs.push_back(fixtures::ReadFileBytes(log));
    }
    EXPECT_FALSE(outputs[0].empty());
    // With split pitching the first song changes speed too.
    EXPECT_NE(logs[0].find("\"aligned\":1"), std::string::npos) << logs[0];
    EXPECT_EQ(logs[0].find("\"speedCur\":1000"), std::string::npos) << logs[0];
    EXPECT_EQ(logs[0], logs[1]);
    EXPECT_TRUE(outputs[0] == outputs[1]);
}

}  // namespace
