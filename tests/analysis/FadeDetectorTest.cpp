#include "analysis/FadeDetector.h"

#include <gtest/gtest.h>

#include <atomic>

#include "support/AnalysisSource.h"
#include "support/AudioFixtures.h"

namespace {

constexpr int kRate = kAnalysisRate;
constexpr int kMinimumFrames = 77175;  // 3.5 s: six segments half a second apart

struct Answers {
    int forward = 99;
    int backward = 99;
    int fadeIn = -1, silenceIn = -1, fadeOut = -1, silenceOut = -1;
};

Answers Detect(const fixtures::Pcm& pcm) {
    auto source = MakeAnalysisSource(pcm);
    Answers answers;
    FadeDetector forward(source.get(), 1, nullptr);
    answers.forward = forward.Run();
    answers.fadeIn = forward.fadeFound;
    answers.silenceIn = forward.silenceFound;
    FadeDetector backward(source.get(), -1, nullptr);
    answers.backward = backward.Run();
    answers.fadeOut = backward.fadeFound;
    answers.silenceOut = backward.silenceFound;
    return answers;
}

// 250 Hz repeats every 441 frames, so every 40 ms window holds the same samples.
fixtures::Pcm SteadyTone(double seconds) {
    return fixtures::Tone(250.0, seconds, 0.5, kRate, 1);
}

TEST(FadeDetector, SteadyMaterialRisesAndHasNoSilence) {
    const Answers steady = Detect(SteadyTone(10.0));
    EXPECT_EQ(steady.forward, FadeDetector::kDone);
    EXPECT_EQ(steady.backward, FadeDetector::kDone);
    // Six equal energies count as rising.
    EXPECT_EQ(steady.fadeIn, 1);
    EXPECT_EQ(steady.fadeOut, 1);
    EXPECT_EQ(steady.silenceIn, 0);
    EXPECT_EQ(steady.silenceOut, 0);

    // Full-scale noise is loud everywhere: never silence.
    const Answers noise = Detect(fixtures::WhiteNoise(8.0, 1.0, 3, kRate, 1));
    EXPECT_EQ(noise.forward, FadeDetector::kDone);
    EXPECT_EQ(noise.silenceIn, 0);
    EXPECT_EQ(noise.silenceOut, 0);
}

TEST(FadeDetector, SilenceAtBothEnds) {
    // 0.6 s of digital silence before and after the music: the windows half a
    // second from the edges are silent, and the loudness only rises inward.
    fixtures::Pcm pcm = fixtures::Silence(0.6, kRate, 1);
    pcm = fixtures::Concatenate(pcm, SteadyTone(8.0));
    pcm = fixtures::Concatenate(pcm, fixtures::Silence(0.6, kRate, 1));
    const Answers answers = Detect(pcm);
    EXPECT_EQ(answers.forward, FadeDetector::kDone);
    EXPECT_EQ(answers.backward, FadeDetector::kDone);
    EXPECT_EQ(answers.silenceIn, 1);
    EXPECT_EQ(answers.silenceOut, 1);
    EXPECT_EQ(answers.fadeIn, 1);
    EXPECT_EQ(answers.fadeOut, 1);

    // Silence shorter than half a second leaves the reference window in the
    // music.
    fixtures::Pcm shortGap = fixtures::Silence(0.3, kRate, 1);
    shortGap = fixtures::Concatenate(shortGap, SteadyTone(8.0));
    EXPECT_EQ(Detect(shortGap).silenceIn, 0);
}

TEST(FadeDetector, FadesAreFoundOnlyWhereTheyAre) {
    // Fade-in over 5 s, steady middle, fade-out over 5 s, on noise.
    fixtures::Pcm pcm = fixtures::WhiteNoise(14.0, 0.5, 11, kRate, 1);
    fixtures::FadeIn(pcm, 5.0);
    fixtures::FadeOut(pcm, 5.0);
    const Answers faded = Detect(pcm);
    EXPECT_EQ(faded.fadeIn, 1);
    EXPECT_EQ(faded.fadeOut, 1);
    // Half a second into a 5 s fade the level is a tenth of full: more than a
    // tenth of the loudest segment (which is itself still fading).
    EXPECT_EQ(faded.silenceIn, 0);
    EXPECT_EQ(faded.silenceOut, 0);

    // A song that gets quieter from its start has no fade-in; one that gets
    // louder towards its end has no fade-out.
    fixtures::Pcm falling = fixtures::WhiteNoise(6.0, 0.5, 12, kRate, 1);
    fixtures::FadeOut(falling, 6.0);
    const Answers reversed = Detect(falling);
    EXPECT_EQ(reversed.fadeIn, 0);
    EXPECT_EQ(reversed.fadeOut, 1);
    fixtures::Pcm rising = fixtures::WhiteNoise(6.0, 0.5, 13, kRate, 1);
    fixtures::FadeIn(rising, 6.0);
    EXPECT_EQ(Detect(rising).fadeOut, 0);
}

TEST(FadeDetector, ALoudHitBreaksTheRise) {
    // A drum hit at 1.2 s lies in segments 1 and 2 but not 3, so segment 2 is
    // louder than segment 3 although the song fades in.
    fixtures::Pcm pcm = SteadyTone(8.0);
    fixtures::FadeIn(pcm, 4.0);
    const fixtures::Pcm hit = fixtures::WhiteNoise(0.1, 1.0, 5, kRate, 1);
    fixtures::MixInto(pcm, hit, 1.0, static_cast<std::int64_t>(1.2 * kRate));
    EXPECT_EQ(Detect(pcm).fadeIn, 0);

    fixtures::Pcm clean = SteadyTone(8.0);
    fixtures::FadeIn(clean, 4.0);
    EXPECT_EQ(Detect(clean).fadeIn, 1);
}

TEST(FadeDetector, DigitalSilenceAndDcOffset) {
    // Nothing at all: equal (zero) energies rise, and the reference is not
    // louder than a tenth of nothing.
    const Answers silence = Detect(fixtures::Silence(5.0, kRate, 1));
    EXPECT_EQ(silence.forward, FadeDetector::kDone);
    EXPECT_EQ(silence.fadeIn, 1);
    EXPECT_EQ(silence.silenceIn, 1);
    EXPECT_EQ(silence.fadeOut, 1);
    EXPECT_EQ(silence.silenceOut, 1);

    // A constant offset lives in bin 0, which the energies leave out: from the
    // start every window is the same. The last window reaches 142 frames past
    // the end, which read as silence, so the offset ends in a step there that
    // makes the edge segment the loudest: no fade-out, and beside it the
    // reference window, all offset, counts as silence.
    const Answers dc = Detect(fixtures::DcOffset(16000, 5.0, kRate, 1));
    EXPECT_EQ(dc.forward, FadeDetector::kDone);
    EXPECT_EQ(dc.backward, FadeDetector::kDone);
    EXPECT_EQ(dc.fadeIn, 1);
    EXPECT_EQ(dc.fadeOut, 0);
    EXPECT_EQ(dc.silenceOut, 1);
}

TEST(FadeDetector, SongsShorterThanThreeAndAHalfSeconds) {
    for (int frames : {kRate * 3, kMinimumFrames - 1}) {
        fixtures::Pcm pcm = SteadyTone(4.0);
        pcm.samples.resize(static_cast<std::size_t>(frames));
        const Answers answers = Detect(pcm);
        EXPECT_EQ(answers.forward, FadeDetector::kTooShort) << frames;
        EXPECT_EQ(answers.backward, FadeDetector::kTooShort) << frames;
    }
    fixtures::Pcm exact = SteadyTone(4.0);
    exact.samples.resize(kMinimumFrames);
    const Answers answers = Detect(exact);
    EXPECT_EQ(answers.forward, FadeDetector::kDone);
    EXPECT_EQ(answers.backward, FadeDetector::kDone);
}

TEST(FadeDetector, ReadsTheSixSegmentsFromTheEdgeInward) {
    auto source = MakeAnalysisSource(SteadyTone(10.0));
    FadeDetector forward(source.get(), 1, nullptr);
    EXPECT_EQ(forward.position, 0);
    ASSERT_EQ(forward.Run(), FadeDetector::kDone);
    // After the sixth segment: its start (2.5 s) plus half a second.
    EXPECT_EQ(forward.position, 6 * 11025);

    FadeDetector backward(source.get(), -1, nullptr);
    EXPECT_EQ(backward.position, source->Length());
    ASSERT_EQ(backward.Run(), FadeDetector::kDone);
    EXPECT_EQ(backward.position, source->Length() - 6 * 11025);
}

TEST(FadeDetector, StopsWhenAsked) {
    auto source = MakeAnalysisSource(SteadyTone(5.0));
    std::atomic<int> keepRunning{0};
    FadeDetector detector(source.get(), 1, &keepRunning);
    EXPECT_EQ(detector.Run(), FadeDetector::kStopped);
    EXPECT_EQ(detector.position, 0);
}

}  // namespace
