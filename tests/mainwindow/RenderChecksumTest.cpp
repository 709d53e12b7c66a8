// The render of a fixed set, held to a checksum recorded from an earlier build:
// a reshaping of the engine, the readers or the planner that is meant to keep
// the mix as it is must give the same output file, byte for byte. A change
// that is meant to change the mix (a new analysis, another plan) records the
// new checksum, which the failure message prints, and says why in its commit.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "mainwindow/MainWindow.h"
#include "mainwindow/MixRenderer.h"
#include "platform/modules/Modules.h"
#include "platform/windows/Windows.h"
#include "resources/Resources.h"
#include "shell/globals.h"
#include "shell/tempolink.h"
#include "support/AudioFixtures.h"
#include "support/HeadlessDriver.h"
#include "support/ProgramStart.h"
#include "support/TempDir.h"

using namespace platform;
using testing_support::HeadlessDriver;

namespace {

// FNV-1a, 64 bits: enough to tell two renders apart, and stable everywhere.
std::uint64_t Checksum(const std::string& bytes) {
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char byte : bytes) {
        hash ^= byte;
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string Hex(std::uint64_t value) {
    char text[19];
    std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(value));
    return text;
}

class RenderChecksumTest : public testing::Test {
  protected:
    void SetUp() override {
        testing_support::StartProgramIn(folder);
        theMainWindow = new MainWindow(SW_SHOW);
        window = theMainWindow;
    }
    void TearDown() override { testing_support::EndProgram(); }

    // Songs in every sample format the WAV reader converts from, stereo and
    // mono: clicks and drum patterns that the analysis locks on, fades and a
    // silent lead-in that it finds. All at the output rate: a resampled song
    // does not yet render the same on every run, because its samples depend on
    // where the read-ahead happened to begin its reads.
    std::vector<std::string> Set() {
        std::vector<std::string> songs;
        fixtures::ClickSound low;
        low.frequency = 500;
        songs.push_back(
            fixtures::WriteWav(folder.File("clicks120.wav"), fixtures::ClickTrack(120, 24, low)));

        fixtures::Pcm drums = fixtures::DrumPattern(124, 24, 7, 44100, 2);
        fixtures::FadeIn(drums, 3);
        fixtures::FadeOut(drums, 5);
        songs.push_back(
            fixtures::WriteWav(folder.File("drums124.wav"), drums, fixtures::WavSample::Int24));

        fixtures::ClickSound high;
        high.frequency = 2000;
        songs.push_back(fixtures::WriteWav(folder.File("clicks118.wav"),
                                           fixtures::ClickTrack(118, 24, high, 44100, 1),
                                           fixtures::WavSample::UInt8));

        fixtures::Pcm late = fixtures::Concatenate(fixtures::Silence(2),
                                                   fixtures::DrumPattern(122, 22, 11, 44100, 2));
        songs.push_back(
            fixtures::WriteWav(folder.File("late122.wav"), late, fixtures::WavSample::Float32));
        return songs;
    }

    std::uint64_t Render(const std::string& name) {
        MixRenderer renderer(*window);
        const std::string out = folder.File(name);
        EXPECT_TRUE(renderer.Render(Set(), out));
        EXPECT_EQ(renderer.failedSongs, 0);
        EXPECT_EQ(renderer.handOvers.size(), 3u);
        for (const HandOver& handOver : renderer.handOvers) {
            RecordProperty("handOver", MixRenderer::LogLine(handOver));
        }
        return Checksum(fixtures::ReadFileBytes(out));
    }

    TempDir folder;
    HeadlessDriver driver;
    MainWindow* window = nullptr;
};

TEST_F(RenderChecksumTest, AFixedSetRendersAsRecorded) {
    EXPECT_EQ(Hex(Render("set.wav")), "0x98d33270c7979a2a");
}

TEST_F(RenderChecksumTest, AFixedSetWithSplitPitchingRendersAsRecorded) {
    window->options.splitPitching = 1;
    EXPECT_EQ(Hex(Render("split.wav")), "0x227d2ccd47e65b62");
}

}  // namespace
