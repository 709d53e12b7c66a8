#pragma once

// The program's single top-level window, under menu 1000. It owns the options
// and, once they are built, the sound output, the titles list and the main
// displays; closing it ends the program.
//
// Built and used on the user-interface thread. Other threads read masterVolume
// and the display options without a lock (single integers) and reach the window
// only by posted messages; the output thread also feeds the main signal history
// through FeedSignal, under the window's lock.
//
// The engine side: the window is the audio player's host. The output thread's
// WM_DECK_PREPARE_NEXT makes it get the following row's deck ready and plan the
// hand-over; WM_DECK_FINISHED makes it remove the finished deck.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/PlayerHost.h"
#include "playlist/TitlesList.h"
#include "shell/Options.h"
#include "threads/Locker.h"
#include "toolkit/Fenetre.h"

class AudioPlayer;
class Button;
class DrawingArea;
class PartnerFileReader;
class SignalHistory;
class SongEntry;
class SpectrumAnalyzer;
class TrackBar;
struct MixPlan;

class MainWindow : public Fenetre, public PlayerHost, public TitlesListHost {
  public:
    // Creates the window, sets the options to their defaults and reads the
    // options file, loads the accelerators, creates the audio player, creates
    // the main displays, and shows itself with the show command.
    explicit MainWindow(int showCommand);
    // The audio player goes first (output stopped, decks destroyed), then the
    // displays; entries destroyed afterwards find no player to touch.
    ~MainWindow() override;

    int OnMessage(platform::HWND hwnd, platform::UINT message, platform::WPARAM wParam,
                  platform::LPARAM lParam) override;

    // The automatic hand-over, when the deck reached its prepare event: rows are
    // the titles list's entries in row order. The row after the deck's gets a
    // deck if it has none (waiting, with its own prepare event), and the mix
    // into it is planned. A song that cannot be opened any more is shown as a
    // warning and skipped: the row after it is prepared instead. Nothing happens
    // for a deck that is on no row or on the last one, or when the next song
    // already plays.
    void PrepareNext(PartnerFileReader* deck, std::span<SongEntry* const> rows);
    // The analysis of the entry changed (WM_SONG_STATUS): a hand-over into or
    // out of it that is planned but of which nothing sounds yet (the next song
    // waits, the current one plays at normal speed and full volume, before every
    // event of the new plan) is planned again with what the analysis now says,
    // so that a song analysed in time for its hand-over is beat-matched. An
    // entry that is on no row any more is ignored.
    void SongAnalysed(const SongEntry* entry, std::span<SongEntry* const> rows);
    // The deck is done: removed if the player still has it, and forgotten by
    // every entry of rows. A song that ends before it reached its hand-over
    // (cut short, or shorter than its plan) hands over at its end all the same,
    // so that the list goes on.
    void DeckFinished(PartnerFileReader* deck, std::span<SongEntry* const> rows);
    // The deck side of pre-loading or playing one entry: its deck if it has
    // none (output starts if needed) and its prepare event. With play, the
    // deck plays at once if it waits (a new one from its start, a pre-loaded
    // one where it was put) and every other deck is removed, and forgotten by
    // rows; without, an entry that has a deck keeps it as it is. A song that cannot be opened is
    // shown as a warning; the result is the entry's deck or null.
    PartnerFileReader* PreloadOrPlay(SongEntry* entry, bool play,
                                     std::span<SongEntry* const> rows) override;

    // PlayerHost. Output thread:
    int MasterVolume() const override { return masterVolume; }
    bool ShowsMainDisplay() const override;
    void FeedSignal(int count, const std::int16_t* samples, int deviceFrame) override;
    void PostToMainWindow(platform::UINT message, PartnerFileReader* deck) override;
    void PostToDeckWindow(PartnerFileReader* deck, platform::UINT message) override;
    // User-interface thread:
    int NumLevelBuffers() const override { return options.numLevelBuffers; }
    int UpdatesPerSecond() const override { return options.updatesPerSecond; }
    bool DeckShowsSignal() const override { return options.partnerShowSignal != 0; }
    bool DeckShowsAnalyzer() const override { return options.partnerShowAnalyzer != 0; }
    HostPlace Place() const override;
    Fenetre* DeckOwner() override { return this; }
    void StartDisplayTimer(bool on) override;
    void ResetSignal() override;
    void ShowWarning(const char* text) override;
    // TitlesListHost:
    AudioPlayer* ListPlayer() override { return audioPlayer.get(); }
    void DecksTakenAway(const SongEntry* gone) override { KeepTheSetGoing(gone, Rows()); }
    // After the user took a deck away (closed, unloaded, or deleted with its
    // row): when no deck left hands over to anything, the song playing on the
    // lowest row hands over to the row after it, passing over gone (the entry
    // that lost its deck, if it is still on a row), so that the set does not
    // stop where that song ends.
    void KeepTheSetGoing(const SongEntry* gone, std::span<SongEntry* const> rows);

    // The Options command: the options dialog, run modally, then the options
    // are saved whichever button closed it.
    void ShowOptionsDialog();
    // The Properties command (and Ctrl+P), through the titles list when songs
    // are selected: the properties dialog for them, run modally.
    void ShowPropertiesDialog() override;
    // The properties dialog for the songs (in row order), run modally. After OK
    // their rows are rewritten, and what their new settings change in the
    // hand-overs is planned again (SongSettingsChanged).
    void RunPropertiesDialog(std::vector<SongEntry*> entries);
    // The entry's settings changed: a prepare event still ahead of its deck
    // moves where they put it, and a hand-over queued out of it or out of the
    // song before it, of which nothing sounds yet, is planned again.
    void SongSettingsChanged(SongEntry& entry, std::span<SongEntry* const> rows);

    // The File commands. Open: the open dialog with multiple selection; every
    // chosen song and playlist is added, and those that could not be are told
    // in one warning. Save writes the list to the playlist last saved as, or
    // asks for one (Save as); opening a playlist does not make it the one.
    void OpenFiles();
    void SavePlaylist();
    void SavePlaylistAs();
    // The open dialog's filters: (description, patterns) in order. "All
    // supported files" holds every song format the song readers open and the
    // playlists.
    static std::vector<std::pair<std::string, std::string>> OpenFilters();

    // Places the children for the client area (see the layout in the .cpp).
    void Layout();
    // Brings a proposed window rectangle within the size limits, moving the
    // sides the dragged edge moves.
    static void ClampSizing(platform::WPARAM edge, platform::RECT& rect);

    static constexpr const char* kCaption = "Pulsadeck";
    static constexpr int kInitialWidth = 560;
    static constexpr int kInitialHeight = 240;
    // The menu and the accelerator table.
    static constexpr platform::WORD kMenuResource = 1000;
    // Menu and accelerator commands.
    static constexpr platform::WORD kCommandOpen = 40003;
    static constexpr platform::WORD kCommandSave = 40007;
    static constexpr platform::WORD kCommandSaveAs = 40018;
    static constexpr platform::WORD kCommandExit = 4;
    static constexpr platform::WORD kCommandStartSound = 100;
    static constexpr platform::WORD kCommandStopSound = 102;
    static constexpr platform::WORD kCommandPreload = 40012;
    static constexpr platform::WORD kCommandUnload = 40013;
    static constexpr platform::WORD kCommandDelete = 40014;
    static constexpr platform::WORD kCommandMoveUp = 40015;
    static constexpr platform::WORD kCommandMoveDown = 40016;
    static constexpr platform::WORD kCommandStartTempolinking = 40009;
    static constexpr platform::WORD kCommandStopTempolinking = 40008;
    static constexpr platform::WORD kCommandOptions = 40011;
    static constexpr platform::WORD kCommandProperties = 40017;
    // The display timer and its period.
    static constexpr platform::UINT_PTR kDisplayTimer = 334;
    static constexpr platform::UINT kDisplayPeriodMs = 40;
    // The engine's output format.
    static constexpr int kSampleRate = 44100;
    static constexpr int kChannels = 2;
    static constexpr int kBytesPerSample = 2;
    static constexpr platform::WORD kCommandAbout = 20;
    // The window's size limits.
    static constexpr int kMinWidth = 450;
    static constexpr int kMaxWidth = 1200;
    static constexpr int kMinHeight = 240;
    static constexpr int kMaxHeight = 800;
    // The icon buttons, top to bottom.
    enum ButtonIndex {
        kNextButton,
        kPrevButton,
        kDeleteButton,
        kUpButton,
        kDownButton,
        kPropertiesButton,
        kButtonCount
    };
    // The About dialog resource.
    static constexpr platform::WORD kAboutDialog = 301;

    // Guards the main signal history between the output thread and painting.
    Locker lock;
    Options options;
    // Owned; null once destruction has begun.
    std::unique_ptr<AudioPlayer> audioPlayer;
    // 0..100; the render scales the final mix by it.
    std::int32_t masterVolume = 50;
    // The children (owned by the window as its widgets). The titles list holds
    // the songs and their analysis worker; built after the options, which it
    // reads when it makes an entry, and destroyed with the window's children,
    // after the audio player.
    DrawingArea* infoArea = nullptr;
    TrackBar* masterSlider = nullptr;
    TitlesList* titlesList = nullptr;
    std::array<Button*, kButtonCount> buttons{};
    // The playlist Save writes to; none until Save as chose one.
    std::optional<std::string> playlistPath;
    // The main displays, over the audio player's transform.
    std::unique_ptr<SpectrumAnalyzer> analyzer;
    std::unique_ptr<SignalHistory> signalHistory;
    // The id of the running display timer, 0 when none.
    platform::UINT_PTR displayTimer = 0;

    // Told of every hand-over planned by PrepareNext, once its events are
    // queued (for tools and tests that follow the mix; user-interface thread).
    std::function<void(SongEntry& cur, SongEntry& nxt, const MixPlan& plan)> onMixPlanned;

  private:
    // WM_PAINT: the display area with what is heard now, then every deck's
    // displays.
    void Paint();
    void PaintInfoArea(platform::HDC dc);
    // For a deck that ends: carries out the prepare event it never reached, and
    // starts the partners of the start events it never reached.
    void HandOverAtEnd(PartnerFileReader* deck, std::span<SongEntry* const> rows);
    // Construction steps: the children, and the master slider's range.
    void CreateChildren();
    void SetUpMasterSlider();
    // A menu or accelerator command; false for one the window does not have.
    bool RunCommand(platform::WORD command);
    // A click on one of the icon buttons; false for another control.
    bool ButtonClicked(platform::HWND control);
    // WM_SONG_STATUS: the entry's row and the row before it show the new
    // analysis, then the hand-overs are planned again.
    void ShowSongStatus(const SongEntry* entry);
    // Plans the hand-over queued on cur's deck again, when nothing of it sounds yet.
    void PlanAgain(SongEntry& cur, std::span<SongEntry* const> rows);
    // The titles list's entries in row order.
    std::vector<SongEntry*> Rows() const;
    // The deck a posted message names (wParam the deck, lParam its serial; 0
    // from a sender that does not know it), or null when the player no longer
    // has it, for instance removed and another made at the same address while
    // the message waited.
    PartnerFileReader* PostedDeck(platform::WPARAM wParam, platform::LPARAM lParam);

    // The options or the properties dialog is up.
    bool dialogUp = false;
};
