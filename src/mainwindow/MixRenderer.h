#pragma once

// Renders a set offline: the songs enter the main window's titles list in
// order, the analysis runs on all of them, the first song plays from its start
// and the player hands over down the list by itself, exactly as it does in
// real time, while the file device writes the output to a WAV file as fast as
// it is rendered. The device's idle hook holds each buffer back until the
// output thread has rendered the one before and the user-interface thread has
// handled every message posted so far, so each hand-over is prepared and
// planned between the same two buffers as in real-time playback.
//
// Runs on the user-interface thread, with the main window built over the
// headless display backend (whose message boxes are answered at once).

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "playlist/MixPlanner.h"

class MainWindow;
class PartnerFileReader;
class SongEntry;

// One hand-over as planned, and where the next song starts to sound.
struct HandOver {
    std::string from;
    std::string to;
    MixPlan plan;
    // The frame of the output file at which the next song's planned start
    // (nextStart) sounds; -1 while it has not started.
    std::int64_t outputFrame = -1;
    // The frame of the output file from which the current song's deck no longer
    // plays (it was removed); -1 while it plays.
    std::int64_t fromGoneFrame = -1;
    // The current song and the two decks, for following them between buffers
    // (not owned).
    SongEntry* fromEntry = nullptr;
    PartnerFileReader* fromDeck = nullptr;
    PartnerFileReader* toDeck = nullptr;
};

class MixRenderer {
  public:
    // The window is not owned; it must outlive the renderer.
    explicit MixRenderer(MainWindow& window);

    // Renders the songs into the WAV file at outPath; a playlist among them
    // (.m3u, .m3u8, .m3v) adds its songs in its place, an .m3v with their
    // mixing settings. Songs that cannot be
    // opened are left out: those refused by the list go to messages, those
    // whose deck cannot be made are shown as warnings. A set that plays on
    // past the sum of its songs' lengths is stopped there (stoppedAtLimit).
    // Returns false when nothing could be played or the output could not be
    // written.
    bool Render(const std::vector<std::string>& songs, const std::string& outPath);

    // One JSON object per line for each hand-over: from, to, aligned,
    // speedCur, speedNxt, the plan's times in milliseconds and outputFrame.
    static std::string LogLine(const HandOver& handOver);

    // Told between buffers how far the set has got: frames rendered so far and
    // the length of the songs one after another. Runs on the caller's thread.
    std::function<void(std::int64_t rendered, std::int64_t total)> onProgress;

    std::vector<HandOver> handOvers;
    // What went wrong, one line each (songs left out, the output).
    std::vector<std::string> messages;
    // Songs that could not be opened when they were added or when their deck
    // was made.
    int failedSongs = 0;
    // The most decks the player held at once, seen between buffers.
    int mostDecks = 0;
    // Buffers the output thread rendered.
    int buffersRendered = 0;
    // The set did not end by itself within the sum of its songs' lengths, and
    // was stopped there: the output never holds more than that (after the
    // output ring's lead of silence).
    bool stoppedAtLimit = false;

    // The songs of the list one after another, in output frames.
    std::int64_t SetLengthFrames() const;

  private:
    // Removes every deck, which stops the output.
    void StopTheSet();
    // Waits, handling messages, until no song waits for the analysis.
    void WaitForAnalysis();
    // Between two buffers: the next songs that have just started.
    void NoteStarts();

    MainWindow& window;
};
