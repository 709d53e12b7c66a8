/*
 * Drives a native trackbar through the pending values Slider collects. Create sets defaults, lets
 * the resources change them, then makes the control. Apply later turns each marked value into its
 * own message, while the getters ask the control directly and so see a user's move at once.
 */
#include "toolkit/TrackBar.h"

#include "platform/windows/Windows.h"

using namespace platform;

static constexpr const char* kModule = "TrackBar";

static constexpr ResourceDescriptor<TrackBar> kTrackBarResources[] = {
    {"TICKFREQ", &TrackBar::tickFrequency},
};

TrackBar::TrackBar(Fenetre* parent, int x, int y, int width, int height, const char* text,
                   std::int32_t kind, ResourceList resources)
    : Slider(parent, x, y, width, height, text) {
    Create(kind, resources);
}

bool TrackBar::SetResource(const char* name, const ResourceValue& value) {
    return ApplyResourceTable<TrackBar>(*this, kTrackBarResources, name, value, kModule) ||
           Slider::SetResource(name, value);
}

void TrackBar::Create(std::int32_t barKind, ResourceList resources) {
    pending = SCROLLINFO{sizeof(SCROLLINFO), 0, 0, 0, 0, 0, 0};
    // Slider starts out vertical; the change to horizontal has to come before ApplyResources, or
    // it would undo a "DISPOSITION" from the list.
    disposition = kHorizontal;
    tickFrequency = 1;
    caption.reset();
    kind = barKind;
    style |= WS_CHILD | WS_VISIBLE | WS_TABSTOP | TBS_AUTOTICKS;
    ApplyResources(resources, kModule, __LINE__);
    if (disposition == kVertical) {
        style |= TBS_VERT;
    }
    CreateControl(TRACKBAR_CLASS, kModule, __LINE__, false);
    RouteOwnMessages(false);
    SendMessage(hwnd, TBM_SETTICFREQ, static_cast<WPARAM>(tickFrequency), 0);
}

void TrackBar::Apply() {
    // The range goes first because the control forces a position into the range it has: going from
    // 0..100 to 0..200 with position 150, sending the position first would leave it at 100.
    if (pending.fMask & SIF_RANGE) {
        SendMessage(hwnd, TBM_SETRANGE, static_cast<WPARAM>(redraw),
                    MAKELPARAM(static_cast<WORD>(pending.nMin), static_cast<WORD>(pending.nMax)));
    }
    if (pending.fMask & SIF_PAGE) {
        SendMessage(hwnd, TBM_SETPAGESIZE, 0, static_cast<LPARAM>(pending.nPage));
    }
    if (pending.fMask & SIF_POS) {
        SendMessage(hwnd, TBM_SETPOS, static_cast<WPARAM>(redraw),
                    static_cast<LPARAM>(pending.nPos));
    }
    Forget();
}

void TrackBar::GetPos(int& position) {
    position = static_cast<int>(SendMessage(hwnd, TBM_GETPOS, 0, 0));
}

void TrackBar::GetPage(int& page) {
    page = static_cast<int>(SendMessage(hwnd, TBM_GETPAGESIZE, 0, 0));
}

void TrackBar::GetRange(int& minimum, int& maximum) {
    minimum = static_cast<int>(SendMessage(hwnd, TBM_GETRANGEMIN, 0, 0));
    maximum = static_cast<int>(SendMessage(hwnd, TBM_GETRANGEMAX, 0, 0));
}
