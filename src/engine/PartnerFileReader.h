#pragma once

// A song deck: one song that plays or waits to play. It owns the song's reader
// chain (a FileReader wrapped in a ThreadedFileReader), the playback state that
// the render reads and advances, and the deck's sorted list of scheduled
// DeckEvents, and offers the transport operations of its window.
//
// Threads and locks: the deck's own lock guards every field below and the event
// list. The user-interface thread runs the transport operations and the mix
// planner's event-list operations; the output thread runs the render, which
// holds the player's lock and then every deck's lock, in list order, for a
// whole output buffer, so every change takes effect at a buffer boundary. Jumps
// go through requestedPosition and seekPending so that the render applies them
// itself at its next buffer.
//
// Units: positions are frames of the song as the reader delivers it, pitch a
// speed in thousandths (1000 normal), volume a percentage.
//
// The deck is also its own small top-level window, owned by the player's host
// window, made and shown by the constructor and destroyed with the deck; both
// happen on the user-interface thread. The render's messages to it go through
// the player's host. Closing the window removes the deck from the player.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "analysis/SignalHistory.h"
#include "analysis/SpectrumAnalyzer.h"
#include "engine/DeckEvent.h"
#include "threads/Locker.h"
#include "toolkit/Fenetre.h"

class AudioPlayer;
class FileReader;
class SongEntry;
class ThreadedFileReader;

class PartnerFileReader : public Fenetre, public Locker {
  public:
    // Modifier keys held at a Forward or Rew click.
    enum Modifier { kShift = 1, kCtrl = 2, kAlt = 4 };

    // The window's size when made.
    static constexpr int kWindowWidth = 280;
    static constexpr int kWindowHeight = 240;
    // The window command that closes the deck.
    static constexpr platform::WORD kCommandClose = 4;

    // Plays the given reader, which delivers the player's format, in a window at
    // (x, y) captioned with the entry's title (none without an entry).
    PartnerFileReader(AudioPlayer& player, SongEntry* songEntry, std::unique_ptr<FileReader> reader,
                      int x, int y);
    // Under the deck's lock its own resources go; then the lock and the window.
    ~PartnerFileReader() override;

    // The volume and pitch notices of the render are taken (the sliders that
    // will follow them are not built yet). Closing or destroying the window, or
    // its close command, makes every entry forget the deck and has the player
    // remove it, which destroys it: the result is then 0 and the object is gone.
    int OnMessage(platform::HWND handle, platform::UINT message, platform::WPARAM wParam,
                  platform::LPARAM lParam) override;

    // Opens a song in the given delivered format: a path ending in ".mp3" (any
    // case) with the MP3 reader, whose position table is built at once and whose
    // exact length in milliseconds goes to *exactLengthMs; any other path with
    // the WAV reader (*exactLengthMs is then left alone). A song that cannot be
    // opened raises the reader's ErrorText.
    static std::unique_ptr<FileReader> OpenSong(std::string_view path, int rate, int channels,
                                                int bytesPerSample, int* exactLengthMs);

    // Event list, kept ascending by position; an event goes behind those with
    // the same position. Each takes the deck's lock.
    void AddEvent(const DeckEvent& event);
    // Takes out the first event when its position is at or before the limit.
    bool PopEvent(DeckEvent& event, std::int64_t limit);
    void RemoveEvent(const DeckEvent& event);
    void RemoveEventsOfKind(std::int32_t kind);
    void ClearEvents();
    std::vector<DeckEvent> Events();

    // Output thread: adds the deck's input (mono) to its signal history.
    void FeedSignal(int count, const std::int16_t* samples, int deviceFrame, int songPosition);

    // Transport operations of the deck's window, each under the deck's lock.
    void Play();
    void Stop();
    void Pause();
    void Mute();
    void ResetPitch();
    // Jump by a step of frames (see JumpFrames): Forward not beyond the song's
    // end, Rew not below its start.
    void Forward(int step);
    void Rew(int step);
    void SetVolume(int volume);
    void Seek(int tenths);
    void SetPitch(int pitch);
    // Asks the render to continue at the frame at its next buffer.
    void JumpTo(int frame);

    // The jump of Forward and Rew: one beat of an analysed song, else half a
    // second, then 8 of them with Shift, 1 with Ctrl, an eighth with Alt, and 10
    // seconds with no key.
    static int JumpFrames(int rate, bool analysed, double bpm, int modifiers);
    // Tells the read-ahead where the deck will start, when its running task
    // wants another frame, so that a waiting deck's start is read in advance
    // (the render does it for every waiting deck; the main window for a deck it
    // has just prepared, at its requested position).
    void MoveReadAheadTo(int frame);

    // The jump for this deck's song.
    int JumpStep(int modifiers) const;

    // Read under the deck's lock by their users.
    int Position() const { return position; }
    int RequestedPosition() const { return requestedPosition; }
    int Volume() const { return volume; }
    int Pitch() const { return pitch; }
    bool IsMuted() const { return muted != 0; }
    bool IsWaiting() const { return waiting != 0; }
    bool IsSeekPending() const { return seekPending != 0; }
    int Length() const;  // the song in delivered frames
    int Rate() const;    // delivered frames per second
    SongEntry* Entry() const { return songEntry; }
    AudioPlayer& Player() const { return player; }
    SignalHistory& Signal() { return *signalHistory; }
    SpectrumAnalyzer& Analyzer() { return *analyzer; }
    ThreadedFileReader& ReadAhead() { return *readAhead; }
    // Where the window was made.
    int X() const { return x; }
    int Y() const { return y; }

  private:
    friend class AudioPlayer;

    // Sizes the two sample buffers for the player's current buffer length.
    // Called by the constructor and by the player at each output start, on the
    // user-interface thread under the player's lock.
    void SizeBuffers(int framesPerBuffer, int channels);
    // Reads count frames from first on into the destination through the
    // read-ahead; the result is the frames delivered (0 outside the song).
    int ReadFrames(int first, std::int16_t* destination, int count);

    AudioPlayer& player;  // not owned
    FileReader* reader;   // owned through readAhead
    std::unique_ptr<ThreadedFileReader> readAhead;
    std::int32_t volume = 100;
    // Room for 2 × framesPerBuffer frames: one buffer read at any pitch up to 2000.
    std::vector<std::int16_t> inputBuffer;
    // One buffer of pitched frames, plus a little slack.
    std::vector<std::int16_t> pitchedBuffer;
    std::vector<DeckEvent> events;
    std::int32_t position = 0;  // next song frame to play; negative before a late start
    std::int32_t requestedPosition = 0;
    std::int32_t pitch = 1000;
    int muted = 0;
    int waiting = 1;
    int seekPending = 0;
    std::unique_ptr<SpectrumAnalyzer> analyzer;
    std::unique_ptr<SignalHistory> signalHistory;
    SongEntry* songEntry;  // not owned
    int constructed = 0;
};
