#include "mainwindow/MainWindow.h"

#include <algorithm>

#include "analysis/AnalysisWorker.h"
#include "analysis/SignalHistory.h"
#include "analysis/SpectrumAnalyzer.h"
#include "engine/AudioPlayer.h"
#include "engine/MixQueue.h"
#include "engine/PartnerFileReader.h"
#include "platform/windows/Windows.h"
#include "playlist/MixPlanner.h"
#include "playlist/SongEntry.h"
#include "shell/globals.h"
#include "sources/ThreadedFileReader.h"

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
    titlesList = std::make_unique<TitlesList>(options, hwnd);
    analyzer = std::make_unique<SpectrumAnalyzer>(audioPlayer->DisplayFft());
    signalHistory = std::make_unique<SignalHistory>(AudioPlayer::kFftSize);
    ShowNative(showCommand);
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
    std::vector<SongEntry*> rows;
    if (titlesList == nullptr) return rows;
    for (int row = 0; row < titlesList->Count(); ++row) rows.push_back(titlesList->EntryAt(row));
    return rows;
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
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case kCommandExit:
                    PostMessage(hwnd, WM_CLOSE, 0, 0);
                    break;
                case kCommandStartTempolinking:
                    titlesList->StartTempolinking();
                    break;
                case kCommandStopTempolinking:
                    titlesList->StopTempolinking();
                    break;
                case kCommandOptions:
                    ShowOptionsDialog();
                    break;
                case kCommandProperties:
                    ShowPropertiesDialog();
                    break;
                case kCommandAbout:
                    DialogBox(programInstance, MAKEINTRESOURCE(kAboutDialog), hwnd, AboutProcedure);
                    break;
                default:
                    break;
            }
            return 0;
        case WM_TIMER:
            if (wParam == kDisplayTimer) {
                RefreshDrawingAreas();
                return 0;
            }
            return 1;
        case WM_DECK_PREPARE_NEXT:
            PrepareNext(reinterpret_cast<PartnerFileReader*>(wParam), Rows());
            return 0;
        case WM_DECK_FINISHED:
            DeckFinished(reinterpret_cast<PartnerFileReader*>(wParam), Rows());
            return 0;
        case WM_SONG_STATUS:
            SongAnalysed(reinterpret_cast<const SongEntry*>(wParam), Rows());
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
    const int status = (*row)->tempolinkStatus;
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
        // tell whether the queued plan has begun to sound.
        if (!partner->IsWaiting() || curDeck.Pitch() != 1000 || curDeck.Volume() != 100) return;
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
            if (event.kind != EventPrepareNext) queued.push_back(event);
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
    if (audioPlayer->HasDeck(deck)) HandOverAtEnd(deck, rows);
    // A deck the player no longer has is ignored. Removing the last one stops
    // the output.
    audioPlayer->RemoveDeck(deck);
    for (SongEntry* entry : rows) {
        if (entry->deck == deck) entry->deck = nullptr;
    }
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
    if (entry->deck != nullptr) return entry->deck;
    try {
        entry->deck = audioPlayer->AddDeck(entry);
    } catch (const ErrorText& error) {
        ShowWarning(error.what());
        return nullptr;
    }
    entry->NormaliseTimes(options);
    SchedulePrepareNext(*entry);
    if (play) {
        // A new deck waits at its start: it plays from there at once.
        entry->deck->Play();
        for (SongEntry* other : rows) {
            if (other == entry || other->deck == nullptr) continue;
            audioPlayer->RemoveDeck(other->deck);
            other->deck = nullptr;
        }
    }
    return entry->deck;
}

// ---------------------------------------------------------------------------
// The dialogs

void MainWindow::ShowOptionsDialog() {}

void MainWindow::ShowPropertiesDialog() {}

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
    PostMessage(hwnd, message, reinterpret_cast<WPARAM>(deck), 0);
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
    PostRefreshDrawingAreas();
}

void MainWindow::ShowWarning(const char* text) {
    ::ShowWarning("%s", text);
}
