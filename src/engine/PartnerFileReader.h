#pragma once

// A song deck: one song that plays or waits to play. It owns the song's reader
// chain (a FileReader wrapped in a ThreadedFileReader) and the buffers the
// render reads it into, its render state (DeckState: position, pitch, volume,
// waiting and the scheduled DeckEvents, with the deck's lock), its displays,
// and offers the transport operations of its window.
//
// Threads and locks: the deck's lock is its state's (State()); it guards the
// state, the buffers and the displays. The user-interface thread runs the
// transport operations and the mix planner's event-list operations; the output
// thread runs the render, which holds the player's lock and then every deck's
// lock, in list order, for a whole output buffer, so every change takes effect
// at a buffer boundary. Jumps are requests that the render makes itself at its
// next buffer.
//
// Units: positions are frames of the song as the reader delivers it, pitch a
// speed in thousandths (1000 normal), volume a percentage.
//
// The deck is also its own small top-level window, owned by the player's host
// window, made and shown by the constructor and destroyed with the deck; both
// happen on the user-interface thread. Its controls and painting are its
// DeckWindow's. The render's messages to it go through the player's host.
// Closing the window asks the main window to remove the deck.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "analysis/SignalHistory.h"
#include "analysis/SpectrumAnalyzer.h"
#include "engine/DeckEvent.h"
#include "engine/DeckState.h"
#include "engine/DeckWindow.h"
#include "toolkit/Fenetre.h"

class AudioPlayer;
class FileReader;
class SongEntry;
class ThreadedFileReader;

class PartnerFileReader : public Fenetre {
  public:
    // Modifier keys held at a Forward or Rew click.
    enum Modifier { kShift = 1, kCtrl = 2, kAlt = 4 };

    // The window's size when made.
    static constexpr int kWindowWidth = 280;
    static constexpr int kWindowHeight = 240;
    // The window command that closes the deck.
    static constexpr platform::WORD kCommandClose = DeckWindow::kCommandClose;

    // Plays the given reader, which delivers the player's format, in a window at
    // (x, y) captioned with the entry's title (none without an entry).
    PartnerFileReader(AudioPlayer& player, SongEntry* songEntry, std::unique_ptr<FileReader> reader,
                      int x, int y);
    // Under the deck's lock its own resources go; then the lock and the window.
    ~PartnerFileReader() override;

    // The window's messages go to its DeckWindow.
    int OnMessage(platform::HWND handle, platform::UINT message, platform::WPARAM wParam,
                  platform::LPARAM lParam) override;
    // Posts WM_DECK_FINISHED for this deck to the main window, which removes
    // it (and so destroys this window) once the current message is done. The
    // deck is closed from then on: its removal removes it only, it hands over
    // to nothing.
    void AskForRemoval();
    bool IsClosed() const { return closed != 0; }
    // Which place below the host window the deck's window was given (0, 1,
    // and further right when both are held); user-interface thread.
    int place = 0;
    // Whether the constructor has finished; the window paints from then on.
    bool IsConstructed() const { return constructed != 0; }
    // Draws the window's information area: the elapsed and remaining time, the
    // signal and analyzer of what is heard now, and the beat mark.
    void Paint(platform::HDC dc) { window.Paint(dc); }
    // The beat mark's height for an area height pixels high at the song frame
    // shown: the nearest beat of the song's analysis; 0 without one.
    int BeatMarkAt(int shown, int height) const;
    DeckWindow& Window() { return window; }

    // The render state and the deck's lock.
    DeckState& State() { return state; }
    const DeckState& State() const { return state; }

    // The state's event list (see DeckState); each takes the deck's lock.
    void AddEvent(const DeckEvent& event) { state.AddEvent(event); }
    void RemoveEvent(const DeckEvent& event) { state.RemoveEvent(event); }
    void RemoveEventsOfKind(std::int32_t kind) { state.RemoveEventsOfKind(kind); }
    void ClearEvents() { state.ClearEvents(); }
    std::vector<DeckEvent> Events() { return state.Events(); }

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
    // By hand: the scheduled volume changes are dropped, so that a fade in
    // progress stops where the user put the volume.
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
    int Position() const { return state.Position(); }
    int RequestedPosition() const { return state.RequestedPosition(); }
    int Volume() const { return state.Volume(); }
    int Pitch() const { return state.Pitch(); }
    bool IsMuted() const { return state.IsMuted(); }
    bool IsWaiting() const { return state.IsWaiting(); }
    bool IsSeekPending() const { return state.IsSeekPending(); }
    // The song in delivered frames: the reader's length, or where the song's
    // data was found to end while it played (a file cut short).
    int Length() const { return length; }
    int Rate() const;  // delivered frames per second
    SongEntry* Entry() const { return songEntry; }
    // Unique to this deck among every deck of the process (from 1): a message
    // about a deck carries it, so that a deck made later at the same address
    // is not taken for it.
    std::uint64_t Serial() const { return serial; }
    AudioPlayer& Player() const { return player; }
    SignalHistory& Signal() { return *signalHistory; }
    SpectrumAnalyzer& Analyzer() { return *analyzer; }
    ThreadedFileReader& ReadAhead() { return *readAhead; }
    // Where the window was made.
    int X() const { return x; }
    int Y() const { return y; }

    // Sizes the two sample buffers for the player's current buffer length.
    // Called by the constructor and by the player at each output start, on the
    // user-interface thread under the player's lock.
    void SizeBuffers(int framesPerBuffer, int channels);
    // The render's reading (output thread, under the deck's lock). Reads count
    // frames from first on into the destination through the read-ahead; the
    // result is the frames delivered (0 outside the song).
    int ReadFrames(int first, std::int16_t* destination, int count);
    // Room for 2 × framesPerBuffer frames: one buffer read at any pitch up to
    // 2000.
    std::vector<std::int16_t>& InputBuffer() { return inputBuffer; }
    // One buffer of pitched frames, plus a little slack.
    std::vector<std::int16_t>& PitchedBuffer() { return pitchedBuffer; }
    // The song's own frames per second (the events' limit counts them).
    int SourceRate() const;
    // The render (under the deck's lock): a read came back short, so the song's
    // data ends at the frame, and so does the song.
    void EndSongAt(int frame) { length = std::min(length, std::max(frame, 0)); }

  private:
    AudioPlayer& player;  // not owned
    FileReader* reader;   // owned through readAhead
    std::int32_t length;  // see Length(); under the deck's lock
    std::unique_ptr<ThreadedFileReader> readAhead;
    std::vector<std::int16_t> inputBuffer;
    std::vector<std::int16_t> pitchedBuffer;
    DeckState state;
    std::unique_ptr<SpectrumAnalyzer> analyzer;
    std::unique_ptr<SignalHistory> signalHistory;
    SongEntry* songEntry;  // not owned
    const std::uint64_t serial;
    DeckWindow window;
    int constructed = 0;
    int closed = 0;  // user-interface thread
};
