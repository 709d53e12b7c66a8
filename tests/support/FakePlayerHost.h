#pragma once

// A stand-in for the main window as the audio player sees it: options, master
// volume and display switches to set, and a record of everything the player
// posts, feeds and shows. Posts may come from the output thread.

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/PlayerHost.h"

class FakePlayerHost : public PlayerHost {
  public:
    struct Post {
        platform::UINT message;
        PartnerFileReader* deck;
        bool toDeckWindow;
        bool operator==(const Post&) const = default;
    };

    // Registers the program's resources, which the decks' windows use.
    FakePlayerHost();

    int MasterVolume() const override { return masterVolume; }
    bool ShowsMainDisplay() const override { return showsDisplay; }
    void FeedSignal(int count, const std::int16_t* samples, int deviceFrame) override;
    void PostToMainWindow(platform::UINT message, PartnerFileReader* deck) override;
    void PostToDeckWindow(PartnerFileReader* deck, platform::UINT message) override;
    int NumLevelBuffers() const override { return numLevelBuffers; }
    int UpdatesPerSecond() const override { return updatesPerSecond; }
    bool DeckShowsSignal() const override { return deckShowsSignal; }
    bool DeckShowsAnalyzer() const override { return deckShowsAnalyzer; }
    HostPlace Place() const override { return place; }
    Fenetre* DeckOwner() override { return owner; }
    void StartDisplayTimer(bool on) override;
    void ResetSignal() override;
    void ShowWarning(const char* text) override;

    // Takes what was posted so far.
    std::vector<Post> TakePosts();
    std::vector<std::string> Warnings();

    int masterVolume = 100;
    bool showsDisplay = false;
    int numLevelBuffers = 6;
    int updatesPerSecond = 10;
    bool deckShowsSignal = true;
    bool deckShowsAnalyzer = true;
    HostPlace place{100, 50, 600, 400};
    Fenetre* owner = nullptr;
    bool timerOn = false;
    int resets = 0;
    // The mono mix fed to the main display, with the device frame of each piece.
    std::vector<std::pair<int, std::vector<std::int16_t>>> fed;

  private:
    std::mutex mutex;
    std::vector<Post> posts;
    std::vector<std::string> warnings;
};
