// "SysTabControl32": a strip of tabs along the top of a page area. A click on a
// tab (or Left and Right while it has the focus) selects it and tells the
// parent through WM_NOTIFY: TCN_SELCHANGING first (a non-zero answer keeps the
// old tab), then TCN_SELCHANGE. TCM_SETCURSEL selects without notifying. The
// first tab inserted into an empty control is selected.

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/controls/ControlSupport.h"

namespace platform::controls_detail {

namespace {

// Keeps a list of tabs and a selected index, and draws them as a strip above a framed page area.
// Tab rectangles are never stored: TabRects measures them for painting, clicks and rectangle
// queries alike, so what is drawn is what can be hit. Clicks and keys go through UserSelect, which
// asks and then informs the parent. The TCM_ messages change the list or selection directly,
// without notifying, and adjust the index so that it follows its tab.
constexpr int kTabHeight = 24;
constexpr int kTabPadding = 12;

struct Tab {
    std::string text;
    // The caller's own value, stored and handed back untouched.
    LPARAM param = 0;
};

struct TabState : ControlState {
    std::vector<Tab> tabs;
    // Index into tabs, or -1 when there is none to select; inserts and deletes must shift it.
    int selected = -1;
};

// Lays the tabs out left to right from x = 2, each as wide as its text plus padding on both sides.
// A text 40 wide gives 2 to 66, and the next tab starts at 68 after a gap of 2.
std::vector<RECT> TabRects(HWND hwnd, TabState* state) {
    std::vector<RECT> rects;
    // A screen context is enough for measuring and lets this run outside WM_PAINT; it is released
    // below.
    HDC dc = GetDC(nullptr);
    int x = 2;
    for (const Tab& tab : state->tabs) {
        int width =
            TextWidth(dc, FontOf(state), tab.text.c_str(), static_cast<int>(tab.text.size()));
        rects.push_back(RECT{x, 2, x + width + 2 * kTabPadding, kTabHeight});
        x = rects.back().right + 2;
    }
    ReleaseDC(nullptr, dc);
    return rects;
}

void Paint(HWND hwnd, TabState* state) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(hwnd, &paint);
    RECT client;
    GetClientRect(hwnd, &client);
    Fill(dc, client, theme::kBackground);
    RECT page{0, kTabHeight, client.right, client.bottom};
    // Drawn before the tabs, so that the selected one can paint over the frame's top line.
    Frame(dc, page, theme::kBorder);
    bool enabled = IsWindowEnabled(hwnd) != FALSE;
    std::vector<RECT> rects = TabRects(hwnd, state);
    for (std::size_t i = 0; i < rects.size(); ++i) {
        bool selected = static_cast<int>(i) == state->selected;
        RECT r = rects[i];
        // The page's top border lies on row 24, just below the tabs; one extra row of fill hides
        // it under the selected tab.
        if (selected) r.bottom += 1;  // the selected tab opens into its page
        Fill(dc, r, selected ? theme::kFaceHot : theme::kFace);
        Line(dc, r.left, r.top, r.left, r.bottom - 1, theme::kBorder);
        Line(dc, r.right - 1, r.top, r.right - 1, r.bottom - 1, theme::kBorder);
        Line(dc, r.left, r.top, r.right - 1, r.top, theme::kBorder);
        if (selected) {
            RECT accent{r.left + 1, r.top + 1, r.right - 1, r.top + 3};
            Fill(dc, accent, theme::kAccent);
        }
        COLORREF colour = !enabled   ? theme::kTextDisabled
                          : selected ? theme::kText
                                     : theme::kTextDisabled;
        // Replaces the disabled colour chosen above, so unselected tabs of an enabled control get
        // their own shade.
        if (enabled && !selected) colour = RGB(190, 194, 202);
        // Uses the unextended rectangle, so a label does not shift when its tab is selected.
        DrawLabel(dc, FontOf(state), state->tabs[i].text, rects[i], colour,
                  DT_SINGLELINE | DT_CENTER | DT_VCENTER);
        if (selected && HasFocus(hwnd)) {
            RECT focus = rects[i];
            InflateRect(&focus, -4, -5);
            Frame(dc, focus, theme::kAccent);
        }
    }
    EndPaint(hwnd, &paint);
}

// Selection by the user, in two steps: ask the parent, then switch and tell it. An index outside
// the list, or the tab already selected, does nothing, which also stops Left at the first tab and
// Right at the last.
void UserSelect(HWND hwnd, TabState* state, int index) {
    if (index < 0 || index >= static_cast<int>(state->tabs.size()) || index == state->selected)
        return;
    NMHDR header{};
    if (NotifyParent(hwnd, &header, TCN_SELCHANGING) != 0) return;
    // The parent may have destroyed the control while answering, and the state with it.
    if (!IsWindow(hwnd)) return;
    // Set between the two notifications: TCM_GETCURSEL gives the old tab during TCN_SELCHANGING
    // and the new one during TCN_SELCHANGE.
    state->selected = index;
    InvalidateRect(hwnd, nullptr, FALSE);
    NMHDR changed{};
    NotifyParent(hwnd, &changed, TCN_SELCHANGE);
}

LRESULT TabProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (HandleLifetime<TabState>(hwnd, message, wParam, lParam, &result)) return result;
    TabState* state = StateOf<TabState>(hwnd);
    // Taken before any change, so the insert and delete cases below work with the old count.
    int count = static_cast<int>(state->tabs.size());
    switch (message) {
        case WM_PAINT:
            Paint(hwnd, state);
            return 0;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        case TCM_GETITEMCOUNT:
            return count;
        case TCM_INSERTITEM: {
            const auto* item = reinterpret_cast<const TCITEM*>(lParam);
            int index = static_cast<int>(wParam);
            if (item == nullptr || index < 0) return -1;
            // An index past the end appends.
            index = std::min(index, count);
            Tab tab;
            if ((item->mask & TCIF_TEXT) && item->pszText != nullptr) tab.text = item->pszText;
            if (item->mask & TCIF_PARAM) tab.param = item->lParam;
            state->tabs.insert(state->tabs.begin() + index, tab);
            if (state->selected < 0) {
                state->selected = 0;
            } else if (index <= state->selected) {
                // Inserting at or before the selected tab moves it one place right; the index
                // follows, so the same tab stays selected.
                ++state->selected;
            }
            InvalidateRect(hwnd, nullptr, FALSE);
            return index;
        }
        case TCM_GETITEM:
        case TCM_SETITEM: {
            auto* item = reinterpret_cast<TCITEM*>(lParam);
            int index = static_cast<int>(wParam);
            if (item == nullptr || index < 0 || index >= count) return FALSE;
            Tab& tab = state->tabs[static_cast<std::size_t>(index)];
            if (message == TCM_SETITEM) {
                if ((item->mask & TCIF_TEXT) && item->pszText != nullptr) tab.text = item->pszText;
                if (item->mask & TCIF_PARAM) tab.param = item->lParam;
                InvalidateRect(hwnd, nullptr, FALSE);
                return TRUE;
            }
            // cchTextMax counts the terminator: a buffer of 5 receives at most 4 characters, and
            // longer text is cut. With no room at all, nothing is written.
            if ((item->mask & TCIF_TEXT) && item->pszText != nullptr && item->cchTextMax > 0) {
                std::size_t length =
                    std::min(tab.text.size(), static_cast<std::size_t>(item->cchTextMax - 1));
                std::memcpy(item->pszText, tab.text.data(), length);
                item->pszText[length] = '\0';
            }
            if (item->mask & TCIF_PARAM) item->lParam = tab.param;
            return TRUE;
        }
        case TCM_DELETEITEM: {
            int index = static_cast<int>(wParam);
            if (index < 0 || index >= count) return FALSE;
            state->tabs.erase(state->tabs.begin() + index);
            if (state->selected == index) {
                // The tab that moves into the gap is selected, or the new last one. Deleting index
                // 2 of 3 gives min(2, 3 - 2) = 1, since count still includes the deleted tab.
                state->selected = state->tabs.empty() ? -1 : std::min(index, count - 2);
            } else if (index < state->selected) {
                --state->selected;
            }
            InvalidateRect(hwnd, nullptr, FALSE);
            return TRUE;
        }
        case TCM_DELETEALLITEMS:
            state->tabs.clear();
            state->selected = -1;
            InvalidateRect(hwnd, nullptr, FALSE);
            return TRUE;
        case TCM_GETCURSEL:
            return state->selected;
        case TCM_SETCURSEL: {
            int previous = state->selected;
            int index = static_cast<int>(wParam);
            // An index out of range, -1 included, leaves the selection as it is.
            if (index < 0 || index >= count) return -1;
            state->selected = index;
            InvalidateRect(hwnd, nullptr, FALSE);
            return previous;
        }
        case TCM_GETITEMRECT: {
            auto* rect = reinterpret_cast<RECT*>(lParam);
            int index = static_cast<int>(wParam);
            if (rect == nullptr || index < 0 || index >= count) return FALSE;
            *rect = TabRects(hwnd, state)[static_cast<std::size_t>(index)];
            return TRUE;
        }
        case TCM_ADJUSTRECT: {
            // FALSE: from the control's rectangle to its page area; TRUE: back.
            auto* rect = reinterpret_cast<RECT*>(lParam);
            if (rect == nullptr) return 0;
            // The sign reverses every step, so both directions undo each other: 0, 0, 200, 100
            // becomes the page area 2, 26, 198, 98, and TRUE turns that back.
            int sign = wParam ? -1 : 1;
            rect->left += sign * 2;
            rect->right -= sign * 2;
            rect->top += sign * (kTabHeight + 2);
            rect->bottom -= sign * 2;
            return 0;
        }
        case WM_LBUTTONDOWN: {
            SetFocus(hwnd);
            POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            std::vector<RECT> rects = TabRects(hwnd, state);
            for (std::size_t i = 0; i < rects.size(); ++i) {
                // A click in a gap or in the page area matches no tab and only takes the focus.
                if (PtInRect(&rects[i], point)) {
                    UserSelect(hwnd, state, static_cast<int>(i));
                    break;
                }
            }
            return 0;
        }
        case WM_KEYDOWN:
            if (wParam == VK_LEFT) UserSelect(hwnd, state, state->selected - 1);
            if (wParam == VK_RIGHT) UserSelect(hwnd, state, state->selected + 1);
            return 0;
        default:
            return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

}  // namespace

void RegisterTabControlClass() {
    RegisterControlClass(WC_TABCONTROL, &TabProcedure, 0);
}

}  // namespace platform::controls_detail
