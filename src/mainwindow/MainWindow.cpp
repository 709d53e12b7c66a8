#include "mainwindow/MainWindow.h"

#include <algorithm>
#include <cstring>

#include "analysis/AnalysisWorker.h"
#include "analysis/PropertiesDialog.h"
#include "analysis/SignalHistory.h"
#include "analysis/SignalTrace.h"
#include "analysis/SpectrumAnalyzer.h"
#include "engine/AudioPlayer.h"
#include "engine/MixQueue.h"
#include "engine/PartnerFileReader.h"
#include "platform/avifile/AviFile.h"
#include "platform/graphics/WindowPainting.h"
#include "platform/windows/DropFiles.h"
#include "platform/windows/FileDialogs.h"
#include "platform/windows/Windows.h"
#include "playlist/MixPlanner.h"
#include "playlist/PlaylistFiles.h"
#include "playlist/SongEntry.h"
#include "resources/Resources.h"
#include "shell/OptionsDialog.h"
#include "shell/globals.h"
#include "sources/ThreadedFileReader.h"
#include "toolkit/Button.h"
#include "toolkit/DrawingArea.h"
#include "toolkit/Sizing.h"
#include "toolkit/TrackBar.h"

using namespace platform;

static constexpr const char* kModule = "MainWindow";

// The About dialog: any command in it (its OK button, Enter, Escape) closes it.
static INT_PTR AboutProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) return TRUE;
    if (message == WM_COMMAND) {
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

MainWindow::MainWindow(int showCommand)
    : Fenetre(nullptr, -1, -1, kInitialWidth, kInitialHeight, kCaption, kMainWindow,
              {{"CANRESIZE", 1}}) {
    options.SetDefaults();
    options.LoadOptions();
    // Resource 1000; the main loop and the modal loops translate keys with it.
    accelerators = LoadAccelerators(programInstance, MAKEINTRESOURCE(kMenuResource));
    masterVolume = 50;
    audioPlayer = std::make_unique<AudioPlayer>(this, kSampleRate, kChannels, kBytesPerSample);
    CreateChildren();
    analyzer = std::make_unique<SpectrumAnalyzer>(audioPlayer->DisplayFft());
    signalHistory = std::make_unique<SignalHistory>(AudioPlayer::kFftSize);
    ShowNative(showCommand);
    SetUpMasterSlider();
}

MainWindow::~MainWindow() {
    // Cleared before the player goes, so that nothing reaches a player being
    // destroyed; the player stops output and destroys every deck, which the
    // entries then no longer point to.
    std::unique_ptr<AudioPlayer> player = std::move(audioPlayer);
    player.reset();
    signalHistory.reset();
    analyzer.reset();
    if (displayTimer != 0) {
        KillTimer(hwnd, displayTimer);
        displayTimer = 0;
    }
}

std::vector<SongEntry*> MainWindow::Rows() const {
    if (titlesList == nullptr) return {};
    return titlesList->Rows();
}

// ---------------------------------------------------------------------------
// The children and their layout

namespace {

// Where each child goes for a client area of width by height: the display area
// on the left, the master slider beside it, the titles list on the right half
// and the column of icon buttons at the right edge.
struct Places {
    Places(int width, int height) {
        // A width beyond 16 bits is taken as the platform takes it.
        const int half = static_cast<std::int16_t>(width) / 2;
        info = {10, 10, std::max(half - 40, 0), std::max(height - 20, 0)};
        master = {half - 25, 2, 20, std::max(height - 12, 0)};
        titles = {half, 2, std::max(half - 40, 0), std::max(height - 12, 0)};
        titleColumn = half - 136;
        for (int button = 0; button < MainWindow::kButtonCount; ++button) {
            buttons[button] = {width - 30, 10 + 30 * button, 20, 20};
        }
    }
    struct Box {
        int x, y, width, height;
    };
    Box info, master, titles;
    std::array<Box, MainWindow::kButtonCount> buttons;
    int titleColumn;
};

struct ButtonResource {
    const char* text;
    int icon;
};
// Next, Prev, Delete, Move up, Move down, Properties.
constexpr ButtonResource kButtons[MainWindow::kButtonCount] = {
    {"Next", kIconNextSong}, {"Prev", kIconPreviousSong}, {"Load", kIconDelete},
    {"Load", kIconMoveUp},   {"Load", kIconMoveDown},     {"Properties", kIconProperties},
};

void MoveTo(Widget& widget, const Places::Box& box) {
    widget.SetPosition(static_cast<std::int16_t>(box.x), static_cast<std::int16_t>(box.y));
    widget.SetSize(static_cast<std::int16_t>(box.width), static_cast<std::int16_t>(box.height));
}

}  // namespace

void MainWindow::CreateChildren() {
    RECT client{};
    GetClientRect(hwnd, &client);
    const Places places(client.right - client.left, client.bottom - client.top);
    const Places::Box& info = places.info;
    infoArea = &AddDrawingArea(info.x, info.y, info.width, info.height, "Info", 0);
    const Places::Box& master = places.master;
    masterSlider = &NewTrackBar(master.x, master.y, master.width, master.height, "Master", 0,
                                {{"DISPOSITION", Slider::kVertical}, {"TICKFREQ", 10}});
    const Places::Box& titles = places.titles;
    titlesList =
        &Add<TitlesList>(titles.x, titles.y, titles.width, titles.height, options, hwnd, this);
    titlesList->SetColumnWidth(0, places.titleColumn);
    for (int index = 0; index < kButtonCount; ++index) {
        const Places::Box& button = places.buttons[index];
        buttons[index] =
            &NewButton(button.x, button.y, button.width, button.height, kButtons[index].text,
                       Button::kPushButton, {{"ICON", kButtons[index].icon}});
    }
}

void MainWindow::SetUpMasterSlider() {
    masterSlider->SetRange(0, 100);
    masterSlider->SetPage(5);
    // The slider's top is 0: the volume is what lies below the thumb.
    masterSlider->SetPos(100 - masterVolume);
    masterSlider->MarkRedraw();
    masterSlider->Apply();
}

void MainWindow::Layout() {
    if (titlesList == nullptr) return;
    RECT client{};
    GetClientRect(hwnd, &client);
    const Places places(client.right - client.left, client.bottom - client.top);
    MoveTo(*infoArea, places.info);
    MoveTo(*masterSlider, places.master);
    MoveTo(*titlesList, places.titles);
    titlesList->SetColumnWidth(0, places.titleColumn);
    for (int index = 0; index < kButtonCount; ++index)
        MoveTo(*buttons[index], places.buttons[index]);
    InvalidateRect(hwnd, nullptr, TRUE);
}

void MainWindow::ClampSizing(WPARAM edge, RECT& rect) {
    ClampSizingRect(edge, rect, {kMinWidth, kMinHeight}, {kMaxWidth, kMaxHeight});
}

// ---------------------------------------------------------------------------
// The commands

bool MainWindow::RunCommand(WORD command) {
    switch (command) {
        case kCommandOpen:
            OpenFiles();
            return true;
        case kCommandSave:
            SavePlaylist();
            return true;
        case kCommandSaveAs:
            SavePlaylistAs();
            return true;
        case kCommandExit:
            PostMessage(hwnd, WM_CLOSE, 0, 0);
            return true;
        case kCommandStartSound:
            audioPlayer->StartAudio();
            return true;
        case kCommandStopSound:
            audioPlayer->StopAudio();
            return true;
        case kCommandStartTempolinking:
            titlesList->StartTempolinking();
            return true;
        case kCommandStopTempolinking:
            titlesList->StopTempolinking();
            return true;
        case kCommandOptions:
            ShowOptionsDialog();
            return true;
        case kCommandPreload:
            titlesList->PreloadOrPlay(false);
            return true;
        case kCommandUnload:
            titlesList->Unload();
            return true;
        case kCommandDelete:
            titlesList->DeleteSelected();
            return true;
        case kCommandMoveUp:
            titlesList->MoveUp();
            return true;
        case kCommandMoveDown:
            titlesList->MoveDown();
            return true;
        case kCommandProperties:
            titlesList->ShowProperties();
            return true;
        case kCommandAbout:
            DialogBox(programInstance, MAKEINTRESOURCE(kAboutDialog), hwnd, AboutProcedure);
            return true;
        default:
            return false;
    }
}

bool MainWindow::ButtonClicked(HWND control) {
    const auto clicked = std::find_if(buttons.begin(), buttons.end(), [control](Button* button) {
        return button != nullptr && button->hwnd == control;
    });
    if (clicked == buttons.end()) return false;
    switch (clicked - buttons.begin()) {
        case kNextButton:
            titlesList->NextSong();
            break;
        case kPrevButton:
            titlesList->PreviousSong();
            break;
        case kDeleteButton:
            titlesList->DeleteSelected();
            break;
        case kUpButton:
            titlesList->MoveUp();
            break;
        case kDownButton:
            titlesList->MoveDown();
            break;
        default:
            titlesList->ShowProperties();
            break;
    }
    return true;
}

std::vector<std::pair<std::string, std::string>> MainWindow::OpenFilters() {
    // The song-file service's own list: its first pair holds every type it opens.
    std::vector<char> serviceList(8192, '\0');
    AVIBuildFilter(serviceList.data(), static_cast<LONG>(serviceList.size()), FALSE);
    std::vector<std::pair<std::string, std::string>> service;
    for (const char* text = serviceList.data(); *text != '\0';) {
        std::string description = text;
        text += description.size() + 1;
        if (*text == '\0') break;
        std::string patterns = text;
        text += patterns.size() + 1;
        service.emplace_back(std::move(description), std::move(patterns));
    }
    std::string all = "*.mp3;*.wav;*.m3u;*.m3u8;*.m3v";
    if (!service.empty()) {
        std::string_view rest = service.front().second;
        while (!rest.empty()) {
            const std::size_t end = rest.find(';');
            const std::string pattern(rest.substr(0, end));
            rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
            if (!pattern.empty() &&
                (";" + all + ";").find(";" + pattern + ";") == std::string::npos) {
                all += ";" + pattern;
            }
        }
    }
    std::vector<std::pair<std::string, std::string>> filters = {
        {"All supported files", all},
        {"Pulsadeck playlist", "*.m3v"},
        {"MP3 playlist", "*.m3u;*.m3u8"},
        {"Sound Files", "*.mp3;*.wav"},
    };
    filters.insert(filters.end(), service.begin(), service.end());
    return filters;
}

namespace {

// The filter list as the dialog takes it: each text ended by a zero byte, the
// whole by a second one.
std::string FilterText(const std::vector<std::pair<std::string, std::string>>& filters) {
    std::string text;
    for (const auto& [description, patterns] : filters) {
        text += description;
        text += '\0';
        text += patterns;
        text += '\0';
    }
    text += '\0';
    return text;
}

}  // namespace

void MainWindow::OpenFiles() {
    const std::string filter = FilterText(OpenFilters());
    // Room for a selection of some thousand songs.
    std::vector<char> files(100000, '\0');
    OPENFILENAME request{};
    request.lStructSize = sizeof request;
    request.hwndOwner = hwnd;
    request.lpstrFilter = filter.c_str();
    request.nFilterIndex = 1;
    request.lpstrFile = files.data();
    request.nMaxFile = static_cast<DWORD>(files.size());
    request.lpstrTitle = "Open wav or mp3";
    request.Flags = OFN_EXPLORER | OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST |
                    OFN_HIDEREADONLY;
    if (!GetOpenFileName(&request)) {
        if (CommDlgExtendedError() == FNERR_BUFFERTOOSMALL) {
            ShowWarning(
                "Too many files were chosen at once; nothing was opened.\nChoose fewer at a time.");
        }
        return;
    }
    std::vector<std::string> paths;
    const std::size_t first = std::strlen(files.data());
    if (first >= request.nFileOffset) {
        paths.emplace_back(files.data());
    } else {
        // The folder, then each name.
        const std::string folder = files.data();
        for (const char* name = files.data() + first + 1; *name != '\0';
             name += std::strlen(name) + 1) {
            paths.push_back(folder + "/" + name);
        }
    }
    try {
        OpenPaths(*titlesList, paths);
    } catch (const ErrorText& error) {
        ShowWarning(error.what());
    }
}

void MainWindow::SavePlaylist() {
    if (!playlistPath) {
        SavePlaylistAs();
        return;
    }
    try {
        WriteM3v(*titlesList, *playlistPath);
    } catch (const ErrorText& error) {
        ShowWarning(error.what());
    }
}

void MainWindow::SavePlaylistAs() {
    static constexpr char kFilter[] = "Pulsadeck playlist\0*.m3v\0";
    // Room for any path the system allows.
    std::vector<char> file(4096, '\0');
    std::strcpy(file.data(), "unnamed.m3v");
    OPENFILENAME request{};
    request.lStructSize = sizeof request;
    request.hwndOwner = hwnd;
    request.lpstrFilter = kFilter;
    request.nFilterIndex = 1;
    request.lpstrFile = file.data();
    request.nMaxFile = static_cast<DWORD>(file.size());
    request.lpstrTitle = "Save m3v";
    request.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOREADONLYRETURN;
    if (!GetSaveFileName(&request)) return;
    playlistPath = std::string(file.data());
    SavePlaylist();
}

void MainWindow::ShowSongStatus(const SongEntry* entry) {
    const int row = titlesList != nullptr ? titlesList->RowOf(entry) : -1;
    if (row < 0) return;
    if (row > 0) titlesList->RefreshRow(titlesList->EntryAt(row - 1));
    titlesList->RefreshRow(entry);
    SongAnalysed(entry, Rows());
}

int MainWindow::OnMessage(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_DESTROY:
            // Destroyed by other means than closing: clean up all the same. The
            // object is gone afterwards, so only the handle argument is used.
            if (handle == hwnd) {
                RunProgramCleanUp();
                PostQuitMessage(0);
            }
            return 1;
        case WM_CLOSE:
            // Destroys this object; the default processing then finds the native
            // window already gone.
            RunProgramCleanUp();
            return 1;
        case WM_SIZE:
            Layout();
            return 1;
        case WM_SIZING:
            ClampSizing(wParam, *reinterpret_cast<RECT*>(lParam));
            Layout();
            return 1;
        case WM_COMMAND:
            // A control names itself in lParam; menus and accelerators do not.
            if (lParam != 0) {
                if (HIWORD(wParam) == BN_CLICKED) ButtonClicked(reinterpret_cast<HWND>(lParam));
            } else {
                RunCommand(LOWORD(wParam));
            }
            return 0;
        case WM_NOTIFY: {
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            if (titlesList != nullptr && header->hwndFrom == titlesList->hwnd &&
                header->code == NM_DBLCLK) {
                titlesList->PreloadOrPlay(true);
            }
            return 1;
        }
        case WM_HSCROLL:
        case WM_VSCROLL:
            if (masterSlider != nullptr && reinterpret_cast<HWND>(lParam) == masterSlider->hwnd) {
                masterVolume = 100 - masterSlider->GetPos();
            }
            return 1;
        case WM_DROPFILES:
            return titlesList->DropFiles(reinterpret_cast<HDROP>(wParam));
        case WM_ROWS_MOVED:
            titlesList->RefreshMixColumns();
            return 1;
        case WM_PAINT:
            Paint();
            return 1;
        case WM_TIMER:
            if (wParam == kDisplayTimer) {
                RefreshDrawingAreas();
                return 0;
            }
            return 1;
        case WM_DECK_PREPARE_NEXT:
            PrepareNext(PostedDeck(wParam, lParam), Rows());
            return 0;
        case WM_DECK_FINISHED:
            DeckFinished(PostedDeck(wParam, lParam), Rows());
            return 0;
        case WM_SONG_STATUS:
            // The worker only keeps a failure of the analysis cache for the user.
            titlesList->ShowCacheWarning();
            ShowSongStatus(reinterpret_cast<const SongEntry*>(wParam));
            return 0;
        default:
            (void)lParam;
            return 1;
    }
}

// ---------------------------------------------------------------------------
// The hand-over

void MainWindow::PrepareNext(PartnerFileReader* deck, std::span<SongEntry* const> rows) {
    if (deck == nullptr || audioPlayer == nullptr || !audioPlayer->HasDeck(deck)) return;
    auto row = std::find_if(rows.begin(), rows.end(),
                            [deck](const SongEntry* entry) { return entry->deck == deck; });
    if (row == rows.end()) return;
    SongEntry* cur = *row;

    // A song that cannot be opened any more (deleted or damaged since it
    // entered the list) is skipped, so that the set goes on with the one after.
    SongEntry* nxt = nullptr;
    bool isNew = false;
    for (auto next = row + 1; next != rows.end() && nxt == nullptr; ++next) {
        if ((*next)->deck != nullptr) {
            nxt = *next;
            break;
        }
        try {
            (*next)->deck = audioPlayer->AddDeck(*next);
        } catch (const ErrorText& error) {
            ShowWarning(error.what());
            continue;
        }
        // The deck may have measured the song's exact length.
        (*next)->NormaliseTimes(options);
        nxt = *next;
        isNew = true;
        SchedulePrepareNext(*nxt);
    }
    if (nxt == nullptr) return;

    // The render's order: the player, then the decks (the current one first
    // when the player made it first).
    AudioPlayer& player = *audioPlayer;
    PartnerFileReader& nxtDeck = *nxt->deck;
    const auto [first, second] = InLockOrder(*cur->deck, nxtDeck);
    MixPlan plan;
    {
        ScopedLock playerHold(player, kModule, __LINE__);
        ScopedLock firstHold(first->State(), kModule, __LINE__);
        ScopedLock secondHold(second->State(), kModule, __LINE__);
        if (!nxtDeck.IsWaiting()) return;
        const MixInput from = MixInput::Of(*cur);
        plan = ComputeMixPlan(from, MixInput::Of(*nxt));
        QueueMixPlan(player, *cur->deck, nxtDeck, plan, from);
        // The start of the next song is read in advance.
        if (isNew) nxtDeck.MoveReadAheadTo(nxtDeck.RequestedPosition());
    }
    if (onMixPlanned) onMixPlanned(*cur, *nxt, plan);
}

void MainWindow::SongAnalysed(const SongEntry* entry, std::span<SongEntry* const> rows) {
    if (audioPlayer == nullptr) return;
    // The entry may be gone: it is only compared until it is found on a row.
    const auto row = std::find(rows.begin(), rows.end(), entry);
    if (row == rows.end()) return;
    // Results in progress are left out of a plan, so only a settled status
    // can change one.
    // The worker writes the status under its lock.
    int status;
    if ((*row)->workerLock != nullptr) {
        ScopedLock hold(*(*row)->workerLock, kModule, __LINE__);
        status = (*row)->tempolinkStatus;
    } else {
        status = (*row)->tempolinkStatus;
    }
    if (status == SongEntry::StatusNone || status == SongEntry::StatusAnalysing) return;
    // The hand-overs out of the song before it (whichever row its partner is
    // on) and out of the song itself.
    if (row != rows.begin()) PlanAgain(**(row - 1), rows);
    PlanAgain(**row, rows);
}

void MainWindow::PlanAgain(SongEntry& cur, std::span<SongEntry* const> rows) {
    if (cur.deck == nullptr || !audioPlayer->HasDeck(cur.deck)) return;
    AudioPlayer& player = *audioPlayer;
    PartnerFileReader& curDeck = *cur.deck;
    PartnerFileReader* partner = nullptr;
    for (const DeckEvent& event : curDeck.Events()) {
        if (event.kind == EventStartPartner) partner = event.partner;
    }
    if (partner == nullptr || !player.HasDeck(partner)) return;
    auto next = std::find_if(rows.begin(), rows.end(),
                             [partner](const SongEntry* entry) { return entry->deck == partner; });
    if (next == rows.end()) return;
    SongEntry& nxt = **next;

    const auto [first, second] = InLockOrder(curDeck, *partner);
    MixPlan plan;
    {
        ScopedLock playerHold(player, kModule, __LINE__);
        ScopedLock firstHold(first->State(), kModule, __LINE__);
        ScopedLock secondHold(second->State(), kModule, __LINE__);
        // The first step of each ramp is normal speed and full volume, so these
        // tell whether the queued plan has begun to sound, unless the song still
        // comes in: its entry's changes then go on, and the plan begins after them.
        const bool entering = curDeck.State().EntryEnd() > curDeck.Position();
        if (!partner->IsWaiting() ||
            (!entering && (curDeck.Pitch() != 1000 || curDeck.Volume() != 100))) {
            return;
        }
        const MixInput from = MixInput::Of(cur);
        plan = ComputeMixPlan(from, MixInput::Of(nxt));
        const MixEvents events = PlanEvents(plan, from, curDeck.Rate(), curDeck.Length(), partner);
        // The new plan must not begin where the song has already played.
        for (const DeckEvent& event : events.cur) {
            if (event.position < curDeck.Position()) return;
        }
        // Nothing to do when the plan stays as it was.
        std::vector<DeckEvent> queued;
        for (const DeckEvent& event : curDeck.Events()) {
            const bool entry = entering && event.position <= curDeck.State().EntryEnd() &&
                               (event.kind == EventSetPitch || event.kind == EventSetVolume);
            if (event.kind != EventPrepareNext && !entry) queued.push_back(event);
        }
        std::vector<DeckEvent> planned = events.cur;
        std::stable_sort(
            planned.begin(), planned.end(),
            [](const DeckEvent& x, const DeckEvent& y) { return x.position < y.position; });
        if (queued == planned &&
            partner->RequestedPosition() == FramesOf(plan.nextStart, curDeck.Rate())) {
            return;
        }
        QueueMixPlan(player, curDeck, *partner, plan, from);
        partner->MoveReadAheadTo(partner->RequestedPosition());
    }
    if (onMixPlanned) onMixPlanned(cur, nxt, plan);
}

void MainWindow::DeckFinished(PartnerFileReader* deck, std::span<SongEntry* const> rows) {
    if (audioPlayer == nullptr) return;
    // A deck its user closed is only removed; the other songs play on.
    if (audioPlayer->HasDeck(deck) && !deck->IsClosed()) HandOverAtEnd(deck, rows);
    const bool closed = audioPlayer->HasDeck(deck) && deck->IsClosed();
    const SongEntry* gone = closed ? deck->Entry() : nullptr;
    // A deck the player no longer has is ignored. Removing the last one stops
    // the output.
    audioPlayer->RemoveDeck(deck);
    for (SongEntry* entry : rows) {
        if (entry->deck == deck) entry->deck = nullptr;
    }
    if (closed) KeepTheSetGoing(gone, rows);
}

void MainWindow::KeepTheSetGoing(const SongEntry* gone, std::span<SongEntry* const> rows) {
    if (audioPlayer == nullptr) return;
    AudioPlayer& player = *audioPlayer;
    // A deck that will get the next song ready, or start one, carries the set on.
    for (PartnerFileReader* deck : player.Decks()) {
        for (const DeckEvent& event : deck->Events()) {
            if (event.kind == EventPrepareNext) return;
            if (event.kind == EventStartPartner && player.HasDeck(event.partner)) return;
        }
    }
    std::vector<SongEntry*> others;
    SongEntry* cur = nullptr;
    for (SongEntry* entry : rows) {
        if (entry == gone) continue;
        others.push_back(entry);
        PartnerFileReader* deck = entry->deck;
        if (deck != nullptr && player.HasDeck(deck) && !deck->IsClosed() && !deck->IsWaiting()) {
            cur = entry;
        }
    }
    // A hand-over whose moment has passed starts the next song at once, as far
    // into it as the plan has run, at the plan's volume and speed for now.
    if (cur != nullptr) PrepareNext(cur->deck, others);
}

void MainWindow::HandOverAtEnd(PartnerFileReader* deck, std::span<SongEntry* const> rows) {
    auto pending = [deck](std::int32_t kind) {
        std::vector<DeckEvent> found;
        for (const DeckEvent& event : deck->Events()) {
            if (event.kind == kind) found.push_back(event);
        }
        return found;
    };
    // The next song was never got ready: it is now, and planned from here.
    if (!pending(EventPrepareNext).empty()) PrepareNext(deck, rows);

    AudioPlayer& player = *audioPlayer;
    player.Lock(kModule, __LINE__);
    for (const DeckEvent& start : pending(EventStartPartner)) {
        // Where the plan moved it, at the next buffer.
        if (player.HasDeck(start.partner) && start.partner->IsWaiting()) start.partner->Play();
    }
    player.Unlock();
}

PartnerFileReader* MainWindow::PreloadOrPlay(SongEntry* entry, bool play,
                                             std::span<SongEntry* const> rows) {
    if (entry == nullptr || audioPlayer == nullptr) return nullptr;
    if (entry->deck == nullptr) {
        try {
            entry->deck = audioPlayer->AddDeck(entry);
        } catch (const ErrorText& error) {
            ShowWarning(error.what());
            return nullptr;
        }
        entry->NormaliseTimes(options);
        SchedulePrepareNext(*entry);
    } else if (!play) {
        return entry->deck;
    }
    if (play) {
        // A new deck waits at its start, a pre-loaded one where it was put: it
        // plays from there at once, alone.
        const bool played = !entry->deck->IsWaiting();
        if (!played) entry->deck->Play();
        for (SongEntry* other : rows) {
            if (other == entry || other->deck == nullptr) continue;
            audioPlayer->RemoveDeck(other->deck);
            other->deck = nullptr;
        }
        // A song already playing may have been handing over to a song that
        // went with the others.
        if (played) KeepTheSetGoing(nullptr, rows);
    }
    return entry->deck;
}

// ---------------------------------------------------------------------------
// The dialogs

void MainWindow::ShowOptionsDialog() {
    // The accelerators work while a dialog is up; one dialog of these at a time.
    if (dialogUp) return;
    const HWND own = hwnd;
    dialogUp = true;
    {
        OptionsDialog dialog(this, options, audioPlayer != nullptr && audioPlayer->IsPlaying());
        dialog.Run();
        // Ctrl+X while it was up closed the program.
        if (!IsWindow(own)) return;
    }
    dialogUp = false;
    options.SaveOptions();
    // The display switches show at once, here and on the decks.
    for (Fenetre* window : allFenetres) InvalidateRect(window->hwnd, nullptr, TRUE);
    // Nothing else gives the focus back without a window manager.
    SetFocus(hwnd);
}

void MainWindow::ShowPropertiesDialog() {
    if (titlesList != nullptr) RunPropertiesDialog(titlesList->SelectedEntries());
}

void MainWindow::RunPropertiesDialog(std::vector<SongEntry*> entries) {
    if (entries.empty() || dialogUp) return;
    const HWND own = hwnd;
    bool applied = false;
    bool analysisWanted = false;
    dialogUp = true;
    {
        PropertiesDialog dialog(this, entries, options);
        applied = dialog.Run();
        if (!IsWindow(own)) return;
        analysisWanted = dialog.analysisWanted;
    }
    dialogUp = false;
    SetFocus(hwnd);
    if (!applied) return;
    const std::vector<SongEntry*> rows = Rows();
    for (SongEntry* entry : entries) {
        // Its row, and the Mix text of the row before, which mixes into it.
        const int row = titlesList->RowOf(entry);
        if (row > 0) titlesList->RefreshRow(titlesList->EntryAt(row - 1));
        titlesList->RefreshRow(entry);
        SongSettingsChanged(*entry, rows);
    }
    if (analysisWanted && titlesList != nullptr) titlesList->StartWorker();
}

void MainWindow::SongSettingsChanged(SongEntry& entry, std::span<SongEntry* const> rows) {
    if (audioPlayer == nullptr) return;
    const auto row = std::find(rows.begin(), rows.end(), &entry);
    if (row == rows.end()) return;
    if (entry.deck != nullptr && audioPlayer->HasDeck(entry.deck)) {
        const std::vector<DeckEvent> events = entry.deck->Events();
        const bool prepareAhead =
            std::any_of(events.begin(), events.end(),
                        [](const DeckEvent& event) { return event.kind == EventPrepareNext; });
        if (prepareAhead) {
            // One step for the render: it never sees the deck without its event.
            ScopedLock hold(*audioPlayer, kModule, __LINE__);
            entry.deck->RemoveEventsOfKind(EventPrepareNext);
            SchedulePrepareNext(entry);
        } else {
            PlanAgain(entry, rows);
        }
    }
    // The plan into the song reads its start and fade-in.
    if (row != rows.begin()) PlanAgain(**(row - 1), rows);
}

// ---------------------------------------------------------------------------
// The display area

void MainWindow::Paint() {
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(hwnd, &paint);
    if (infoArea != nullptr && audioPlayer != nullptr) PaintInfoArea(dc);
    EndPaint(hwnd, &paint);
    if (audioPlayer == nullptr) return;
    // Every deck's displays follow, each under its lock, in the render's order.
    // While the render holds the player for a slow buffer they stay as they are.
    AudioPlayer& player = *audioPlayer;
    ScopedTryLock playerHold(player, kModule, __LINE__, DeckWindow::kPaintWaitMs);
    if (!playerHold.Held()) return;
    for (PartnerFileReader* deck : player.Decks()) {
        ScopedLock deckHold(deck->State(), kModule, __LINE__);
        deck->RefreshDrawingAreas();
    }
}

void MainWindow::PaintInfoArea(HDC dc) {
    // The mix being heard now; the picture stays as it is while the render
    // feeds the history.
    const int heard = audioPlayer->GetPlayPosition();
    std::int16_t samples[AudioPlayer::kFftSize];
    int count = AudioPlayer::kFftSize;
    {
        ScopedTryLock hold(lock, kModule, __LINE__, DeckWindow::kPaintWaitMs);
        if (!hold.Held()) return;
        signalHistory->ReadFrom(count, samples, heard);
    }
    const RECT area = infoArea->GetRect();
    FillRect(dc, &area, display_colours::Brush(display_colours::kBackground));
    const int half = (area.bottom - area.top) / 2;
    if (options.mainShowSignal) {
        DrawSignalTrace(dc, RECT{area.left, area.top, area.right, area.top + half}, count, samples);
    }
    if (options.mainShowAnalyzer) {
        analyzer->Draw(dc, RECT{area.left, area.top + half, area.right, area.bottom}, count,
                       samples);
    }
}

// ---------------------------------------------------------------------------
// The audio player's host

bool MainWindow::ShowsMainDisplay() const {
    return options.mainShowSignal != 0 || options.mainShowAnalyzer != 0;
}

void MainWindow::FeedSignal(int count, const std::int16_t* samples, int deviceFrame) {
    ScopedLock hold(lock, kModule, __LINE__);
    if (signalHistory != nullptr) signalHistory->Append(count, samples, deviceFrame, 0);
}

void MainWindow::PostToMainWindow(UINT message, PartnerFileReader* deck) {
    PostMessage(hwnd, message, reinterpret_cast<WPARAM>(deck),
                static_cast<LPARAM>(deck != nullptr ? deck->Serial() : 0));
}

PartnerFileReader* MainWindow::PostedDeck(WPARAM wParam, LPARAM lParam) {
    auto* deck = reinterpret_cast<PartnerFileReader*>(wParam);
    // The address is only compared until the player is known to have a deck
    // there; that deck is the one meant if its serial matches.
    if (deck == nullptr || audioPlayer == nullptr || !audioPlayer->HasDeck(deck)) return nullptr;
    if (lParam != 0 && deck->Serial() != static_cast<std::uint64_t>(lParam)) return nullptr;
    return deck;
}

void MainWindow::PostToDeckWindow(PartnerFileReader* deck, UINT message) {
    // The deck's handle does not change while it lives, and the render that posts
    // holds the player's lock, under which decks are removed.
    if (deck != nullptr) PostMessage(deck->hwnd, message, 0, 0);
}

HostPlace MainWindow::Place() const {
    RECT rect{};
    GetWindowRect(hwnd, &rect);
    return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

void MainWindow::StartDisplayTimer(bool on) {
    if (displayTimer != 0) {
        KillTimer(hwnd, displayTimer);
        displayTimer = 0;
    }
    // A timer that cannot be had leaves the display to other paint requests.
    if (on) displayTimer = SetTimer(hwnd, kDisplayTimer, kDisplayPeriodMs, nullptr);
}

void MainWindow::ResetSignal() {
    {
        ScopedLock hold(lock, kModule, __LINE__);
        if (signalHistory != nullptr) signalHistory->Clear();
    }
    // Nothing paints the analyzer again to let its peak marks fall.
    if (analyzer != nullptr) analyzer->Clear();
    PostRefreshDrawingAreas();
}

void MainWindow::ShowWarning(const char* text) {
    ::ShowWarning("%s", text);
}
