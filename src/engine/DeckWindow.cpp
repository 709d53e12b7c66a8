/*
 * Turns the user's clicks and slider moves into deck operations, and shows the deck's state in the
 * controls and the information area. Build has to come before ApplySettings; messages that arrive
 * earlier find null controls and leave them alone. From then on OnMessage sorts window messages to
 * the click, scroll, layout and paint code. Deck values are read under the deck's lock, mostly
 * into locals so that the slow drawing happens after its release. The bar's last shown tenth is
 * shared by painting, seeking and the buttons, so that the bar is redrawn only when that value
 * changes.
 */
#include "engine/DeckWindow.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "analysis/SignalTrace.h"
#include "engine/AudioPlayer.h"
#include "engine/PartnerFileReader.h"
#include "engine/PlayerHost.h"
#include "platform/graphics/WindowPainting.h"
#include "platform/windows/Windows.h"
#include "playlist/SongEntry.h"
#include "resources/Resources.h"
#include "threads/Locker.h"
#include "toolkit/Button.h"
#include "toolkit/DrawingArea.h"
#include "toolkit/FontHandler.h"
#include "toolkit/ScrollBar.h"
#include "toolkit/Sizing.h"
#include "toolkit/TrackBar.h"

using namespace platform;

static constexpr const char* kModule = "DeckWindow";

DeckWindow::DeckWindow(PartnerFileReader& deck) : deck(deck) {}

// The order matters at the end: volumeSlider is made last, so Scrolled and Layout can test it
// alone and know that the other controls exist too.
void DeckWindow::Build() {
    stopButton =
        &deck.NewButton(10, 10, 20, 20, "Stop", Button::kPushButton, {{"ICON", kIconStop}});
    rewButton =
        &deck.NewButton(40, 10, 20, 20, "Rew", Button::kPushButton, {{"ICON", kIconRewind}});
    playButton =
        &deck.NewButton(70, 10, 20, 20, "Play", Button::kPushButton, {{"ICON", kIconPlay}});
    pauseButton =
        &deck.NewButton(100, 10, 20, 20, "Pause", Button::kPushButton, {{"ICON", kIconPause}});
    forwardButton =
        &deck.NewButton(130, 10, 20, 20, "Forward", Button::kPushButton, {{"ICON", kIconForward}});
    muteButton = &deck.NewButton(160, 10, 20, 20, "Mute", Button::kPushButton,
                                 {{"ICON", kIconSoundOn}, {"SECONDICON", kIconMuted}});
    pitchSlider =
        &deck.NewTrackBar(180, 10, 80, 20, "Pitch", 0, {{"DISPOSITION", 0}, {"TICKFREQ", 50}});
    resetPitchButton =
        &deck.NewButton(260, 15, 10, 10, "Reset pitch", Button::kPushButton, {{"CAPTION", ""}});
    infoArea = &deck.AddDrawingArea(10, 40, 200, 100, "Info", 0);
    positionBar = &deck.NewScrollBar(10, 170, 200, 10, "Position", 0, {{"DISPOSITION", 0}});
    volumeSlider =
        &deck.NewTrackBar(235, 10, 20, 150, "Volume", 0, {{"DISPOSITION", 1}, {"TICKFREQ", 10}});
}

void DeckWindow::ApplySettings() {
    int volume = 0;
    int pitch = 0;
    int requested = 0;
    {
        // The values are copied out together so that they belong to one moment, and the lock is
        // released before the controls are touched, which keeps the render from waiting on window
        // calls.
        ScopedLock hold(deck.State(), kModule, __LINE__);
        volume = deck.Volume();
        pitch = deck.Pitch();
        requested = deck.RequestedPosition();
    }
    pitchSlider->SetRange(kLowestPitch, kHighestPitch);
    pitchSlider->SetPage(10);
    pitchSlider->SetPos(pitch);
    pitchSlider->MarkRedraw();
    pitchSlider->Apply();

    // A page beyond the song's end, so that the thumb reaches it.
    const auto tenths =
        static_cast<int>(static_cast<std::int64_t>(deck.Length()) * 10 / deck.Rate());
    // Three minutes at 44100 frames a second are 7938000 frames, or 1800 tenths, which gives a
    // range of 0 .. 1900. The 64-bit product is needed because ten times the length passes 31 bits
    // after about 81 minutes at that rate.
    positionBar->SetRange(0, tenths + 100);
    positionBar->SetPage(100);
    positionBar->SetPos(0);
    positionBar->MarkRedraw();
    positionBar->Apply();
    // Must agree with the SetPos(0) above: ShowPosition skips a value equal to shownTenths, so a
    // stale one could leave the bar at 0 while the deck stands elsewhere.
    shownTenths = 0;
    ShowPosition(requested);

    volumeSlider->SetRange(0, 100);
    volumeSlider->SetPage(5);
    // A vertical track bar has its minimum at the top, so the value is mirrored: volume 80 is
    // slider position 20.
    volumeSlider->SetPos(100 - volume);
    volumeSlider->MarkRedraw();
    volumeSlider->Apply();
}

int DeckWindow::OnMessage(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            // A control's notice carries its window handle in lParam; a menu or accelerator
            // command has 0 there and is told by its id alone.
            if (lParam != 0) {
                if (HIWORD(wParam) == BN_CLICKED) Clicked(reinterpret_cast<HWND>(lParam));
                return 0;
            }
            if (LOWORD(wParam) != kCommandClose) return 1;
            break;
        case WM_HSCROLL:
        case WM_VSCROLL:
            // Both directions share one handler, since lParam names the control that moved.
            Scrolled(reinterpret_cast<HWND>(lParam), wParam);
            return 0;
        case WM_DECK_VOLUME_CHANGED:
            ShowVolume();
            return 0;
        case WM_DECK_PITCH_CHANGED:
            ShowPitch();
            return 0;
        case WM_SIZING:
            if (handle == deck.hwnd && lParam != 0) {
                // The rectangle is changed in place, so the limits hold although the message still
                // counts as not taken.
                ClampSize(wParam, *reinterpret_cast<RECT*>(lParam));
            }
            return 1;
        case WM_SIZE:
            if (handle == deck.hwnd) Layout(LOWORD(lParam), HIWORD(lParam));
            return 1;
        case WM_PAINT: {
            if (handle != deck.hwnd || !deck.IsConstructed()) return 1;
            PAINTSTRUCT paint{};
            // BeginPaint and EndPaint enclose Paint even when it gives up on the lock: they
            // validate the update region, without which the system would keep sending WM_PAINT.
            HDC dc = BeginPaint(handle, &paint);
            Paint(dc);
            EndPaint(handle, &paint);
            return 0;
        }
        case WM_CLOSE:
        case WM_DESTROY:
            // Only the deck's own window closing removes the deck; the same message for another
            // handle is passed on.
            if (handle != deck.hwnd) return 1;
            break;
        default:
            return 1;
    }
    // Reached by the close command, WM_CLOSE and WM_DESTROY, the cases that leave the switch with
    // break.
    deck.AskForRemoval();
    return 0;
}

int DeckWindow::HeldModifiers() {
    int held = 0;
    // GetKeyState sets the high bit for a key that is down, which makes its signed result
    // negative. It gives the state as of the message being handled, not of this instant.
    if (GetKeyState(VK_SHIFT) < 0) held |= PartnerFileReader::kShift;
    if (GetKeyState(VK_CONTROL) < 0) held |= PartnerFileReader::kCtrl;
    if (GetKeyState(VK_MENU) < 0) held |= PartnerFileReader::kAlt;
    return held;
}

void DeckWindow::Clicked(HWND control) {
    if (stopButton == nullptr) return;
    if (control == stopButton->hwnd) {
        deck.Stop();
    } else if (control == rewButton->hwnd || control == forwardButton->hwnd) {
        const int step = deck.JumpStep(HeldModifiers());
        if (control == rewButton->hwnd) {
            deck.Rew(step);
        } else {
            deck.Forward(step);
        }
        ScopedLock hold(deck.State(), kModule, __LINE__);
        // The requested position is shown because a jump reaches the playing position only at the
        // render's next buffer. The deck's lock is held for the read.
        ShowPosition(deck.RequestedPosition());
    } else if (control == playButton->hwnd) {
        deck.Play();
    } else if (control == pauseButton->hwnd) {
        deck.Pause();
    } else if (control == muteButton->hwnd) {
        // The button has flipped its icon by itself.
        deck.Mute();
    } else if (control == resetPitchButton->hwnd) {
        deck.ResetPitch();
        // The slider is moved here directly, and SetPos sends no scroll message, so this does not
        // come back through Scrolled as another pitch change.
        pitchSlider->SetPos(1000);
        pitchSlider->MarkRedraw();
        pitchSlider->Apply();
    }
}

void DeckWindow::Scrolled(HWND control, WPARAM wParam) {
    if (volumeSlider == nullptr) return;
    const WORD code = LOWORD(wParam);
    if (control == volumeSlider->hwnd) {
        deck.SetVolume(100 - volumeSlider->GetPos());
    } else if (control == positionBar->hwnd) {
        // The thumb seeks only where it is dropped.
        if (code == SB_THUMBTRACK || code == SB_ENDSCROLL) return;
        const int tenths = positionBar->GetPos();
        deck.Seek(tenths);
        // The bar already stands here, so remembering the value spares the next ShowPosition a
        // needless redraw.
        shownTenths = tenths;
    } else if (control == pitchSlider->hwnd) {
        // While the thumb is dragged the position comes in the message's high word; the other
        // codes ask the slider, as keyboard and page moves carry no position there.
        const int pitch =
            code == TB_THUMBTRACK ? static_cast<SHORT>(HIWORD(wParam)) : pitchSlider->GetPos();
        deck.SetPitch(pitch);
    }
}

void DeckWindow::ShowPosition(int frame) {
    // A negative frame, before a late start, counts as 0. At 44100 frames a second, frames 66150
    // to 70559 all give tenth 15, so the bar stays put between them.
    const auto tenths =
        static_cast<int>(static_cast<std::int64_t>(std::max(frame, 0)) * 10 / deck.Rate());
    if (positionBar == nullptr || tenths == shownTenths) return;
    shownTenths = tenths;
    positionBar->SetPos(tenths);
    positionBar->MarkRedraw();
    positionBar->Apply();
}

void DeckWindow::ShowVolume() {
    if (volumeSlider == nullptr) return;
    int volume = 0;
    {
        // The notice only says that something changed. Reading the volume now means that several
        // queued notices all show the latest value.
        ScopedLock hold(deck.State(), kModule, __LINE__);
        volume = deck.Volume();
    }
    volumeSlider->SetPos(100 - volume);
    volumeSlider->MarkRedraw();
    volumeSlider->Apply();
}

void DeckWindow::ShowPitch() {
    if (pitchSlider == nullptr) return;
    int pitch = 0;
    {
        ScopedLock hold(deck.State(), kModule, __LINE__);
        pitch = deck.Pitch();
    }
    pitchSlider->SetPos(pitch);
    pitchSlider->MarkRedraw();
    pitchSlider->Apply();
}

void DeckWindow::ClampSize(WPARAM edge, RECT& rect) {
    ClampSizingRect(edge, rect, {kMinWidth, kMinHeight}, {kMaxWidth, kMaxHeight});
}

// At 280 × 240 the pitch slider is 80 wide and the information area 240 × 170, ending at 210, ten
// pixels above the position bar. The subtracted amounts match the places given in Build, so moving
// a control there means changing them here as well.
void DeckWindow::Layout(int width, int height) {
    if (volumeSlider == nullptr) return;
    // A window made smaller than its limits by the program still lays out.
    auto size = [](int value) { return static_cast<std::int16_t>(std::max(value, 0)); };
    auto at = [](int value) { return static_cast<std::int16_t>(value); };
    pitchSlider->SetSize(size(width - 200), 20);
    resetPitchButton->SetPosition(at(width - 20), 15);
    infoArea->SetSize(size(width - 40), size(height - 70));
    positionBar->SetPosition(10, at(height - 20));
    positionBar->SetSize(size(width - 40), 10);
    volumeSlider->SetPosition(at(width - 25), 40);
    volumeSlider->SetSize(20, size(height - 70));
}

// The height falls in a straight line from full on the beat to 0 half a beat away. At 44100 and
// 120 bpm a beat is 22050 frames; 2205 frames from it the closeness is (22050 - 4410) * 100 /
// 22050 = 80 percent, or 120 pixels of 150.
int DeckWindow::BeatMarkHeight(int shown, int rate, int nearestBeat, double bpm, int height) {
    // Written as a negated comparison so that a bpm that is not a number is refused along with
    // zero and negative ones.
    if (nearestBeat < 0 || !(bpm > 0)) return 0;
    const auto beatLength = static_cast<std::int64_t>(rate * 60.0 / bpm);
    // A bpm above rate * 60 truncates to a beat of 0 frames, which would divide by zero below.
    if (beatLength <= 0) return 0;
    const std::int64_t beatFrame = static_cast<std::int64_t>(nearestBeat) * rate / 1000;
    const std::int64_t distance = beatFrame > shown ? beatFrame - shown : shown - beatFrame;
    const std::int64_t closeness =
        std::max<std::int64_t>(0, (beatLength - 2 * distance) * 100 / beatLength);
    return static_cast<int>(closeness * height / 100);
}

void DeckWindow::TimeTexts(int shown, int length, int rate, char (&elapsed)[32],
                           char (&remaining)[32]) {
    // Before a late start the deck stands before the song: shown as its start.
    const auto t = static_cast<int>(static_cast<std::int64_t>(std::max(shown, 0)) * 10 / rate);
    int r = static_cast<int>(static_cast<std::int64_t>(length) * 10 / rate) - t;
    // A last tenth left by rounding, or a negative rest when the frame lies past the end, reads as
    // zero.
    if (r < 2) r = 0;
    // Tenths split into minutes, seconds and tenths: 650 becomes 1.05.0, and with a song of 1800
    // tenths the 1150 remaining become 1.55.0.
    std::snprintf(elapsed, sizeof elapsed, "%3d.%02d.%1d", t / 600, (t / 10) % 60, t % 10);
    std::snprintf(remaining, sizeof remaining, "-%3d.%02d.%1d", r / 600, (r / 10) % 60, r % 10);
}

void DeckWindow::Paint(HDC dc) {
    if (infoArea == nullptr) return;
    const RECT area = infoArea->GetRect();
    const int rate = deck.Rate();
    // The samples being heard now, and the song frame of the first of them.
    const int heard = deck.Player().GetPlayPosition();
    std::int16_t samples[kShownSamples];
    int count = kShownSamples;
    int source = 0;
    int requested = 0;
    int length = 0;
    {
        // The render holds the deck for a whole buffer; while a slow one
        // lasts the picture stays as it is.
        ScopedTryLock hold(deck.State(), kModule, __LINE__, kPaintWaitMs);
        // Leaves before anything is drawn or stored, so the bar, shownFrame and the picture keep
        // matching each other.
        if (!hold.Held()) return;
        requested = deck.RequestedPosition();
        length = deck.Length();
        // Copies the samples out so that the drawing below needs no lock. ReadFrom may lower
        // count, and only that many entries of samples are then filled.
        deck.Signal().ReadFrom(count, samples, heard, &source);
    }
    ShowPosition(requested);
    FillRect(dc, &area, display_colours::Brush(display_colours::kBackground));
    // Without heard samples source means nothing, so the deck's requested position stands in.
    const int shown = count > 0 ? source : requested;
    shownFrame = shown;

    char elapsed[32];
    char remaining[32];
    TimeTexts(shown, length, rate, elapsed, remaining);
    SelectObject(dc, FontHandler::GetFont(kTimeFontHeight));
    SetTextColor(dc, kTimeColour);
    SetBkMode(dc, TRANSPARENT);
    SetTextAlign(dc, TA_CENTER | TA_TOP);
    // With centred alignment x is the middle of the text: a quarter of the way across for the
    // elapsed time, about three quarters for the remaining time.
    TextOut(dc, (area.left + area.right) / 4, area.top, elapsed,
            static_cast<int>(std::strlen(elapsed)));
    TextOut(dc, ((area.left + area.right) * 3 - 15) / 4, area.top, remaining,
            static_cast<int>(std::strlen(remaining)));

    // Below the texts: the signal above, the analyzer below.
    const int bodyTop = area.top + 20;
    // The 20 pixels above bodyTop are the time texts' font height. Halves of 10 pixels or less are
    // left empty, as in a window near its minimum height.
    const int half = (area.bottom - bodyTop) / 2;
    PlayerHost* host = deck.Player().Host();
    if (half > 10) {
        if (host->DeckShowsSignal()) {
            DrawSignalTrace(dc, RECT{area.left, bodyTop, area.right, bodyTop + half}, count,
                            samples);
        }
        if (host->DeckShowsAnalyzer()) {
            deck.Analyzer().Draw(dc, RECT{area.left, bodyTop + half, area.right, area.bottom},
                                 count, samples);
        }
    }

    // The beat mark rises to the top on each beat and falls to the bottom half
    // a beat away.
    const int markHeight = deck.BeatMarkAt(shown, area.bottom - area.top);
    if (markHeight > 0) {
        // The mark is a bar at most 5 pixels tall whose top lies markHeight above the bottom. With
        // the bottom at 190, a height of 120 fills 70 to 75, while a height of 3 fills 187 to 190.
        const int lower = area.bottom - std::max(markHeight - 5, 0);
        const RECT mark{area.right - 5, lower - std::min(markHeight, 5), area.right, lower};
        FillRect(dc, &mark, display_colours::Brush(kBeatColour));
    }
}
