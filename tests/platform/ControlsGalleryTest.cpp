/*
 * Fills one window with labels, buttons, check boxes, trackbars, scroll bars, tabs, edits and a
 * list, and saves a picture after the focus has gone to a button, an edit, a trackbar and the list
 * in turn. The states come from messages rather than simulated input. At the end the parent's
 * class gets a brush of a distinct colour, and two pixels show whether the gap between controls
 * belongs to the parent and the page area to the tabs.
 */
#include "ControlsTestSupport.h"
#include "platform/controls/Theme.h"
#include "platform/graphics/Graphics.h"

using namespace controls_test;

namespace {

// Every control in its states side by side, saved to look at; the checks are
// that each control paints its own face and nothing outside itself.
class ControlsGalleryTest : public ControlsTest {};

TEST_F(ControlsGalleryTest, EveryControlInItsStates) {
    SetWindowPos(top, nullptr, 0, 0, 640, 480, SWP_NOMOVE | SWP_NOZORDER);
    Create(WC_STATIC, "Left label", SS_LEFT, 10, 10, 150, 18);
    Create(WC_STATIC, "Centred label", SS_CENTER, 170, 10, 150, 18);
    Create(WC_STATIC, "Right label", SS_RIGHT, 330, 10, 150, 18);
    Create(WC_STATIC, "Disabled label", SS_LEFT | WS_DISABLED, 490, 10, 140, 18);
    HWND play = Create(WC_BUTTON, "Play", BS_PUSHBUTTON, 10, 40, 80, 26, 1);
    Create(WC_BUTTON, "Disabled", BS_PUSHBUTTON | WS_DISABLED, 100, 40, 80, 26, 2);
    HWND pushed = Create(WC_BUTTON, "Pushed", BS_PUSHBUTTON, 190, 40, 80, 26, 3);
    // BM_SETSTATE gives the pressed look without a mouse press, so no release has to follow.
    SendMessage(pushed, BM_SETSTATE, TRUE, 0);
    HWND checked = Create(WC_BUTTON, "Auto mix", BS_AUTOCHECKBOX, 290, 44, 110, 20, 4);
    SendMessage(checked, BM_SETCHECK, BST_CHECKED, 0);
    Create(WC_BUTTON, "Unchecked", BS_AUTOCHECKBOX, 410, 44, 110, 20, 5);
    HWND disabledCheck =
        Create(WC_BUTTON, "Disabled", BS_AUTOCHECKBOX | WS_DISABLED, 520, 44, 110, 20, 6);
    SendMessage(disabledCheck, BM_SETCHECK, BST_CHECKED, 0);

    HWND pitch = Create(TRACKBAR_CLASS, "", TBS_AUTOTICKS, 10, 80, 300, 36, 10);
    // MAKELPARAM packs minimum and maximum into 16 bits each. The range is set before the
    // position, because a trackbar holds its position within the range it has, and a new one does
    // not reach 1040.
    SendMessage(pitch, TBM_SETRANGE, TRUE, MAKELPARAM(900, 1100));
    SendMessage(pitch, TBM_SETTICFREQ, 50, 0);
    SendMessage(pitch, TBM_SETPOS, TRUE, 1040);
    HWND volume = Create(TRACKBAR_CLASS, "", TBS_AUTOTICKS | TBS_VERT, 320, 80, 36, 150, 11);
    SendMessage(volume, TBM_SETRANGE, TRUE, MAKELPARAM(0, 100));
    SendMessage(volume, TBM_SETTICFREQ, 10, 0);
    SendMessage(volume, TBM_SETPOS, TRUE, 30);
    // No tick frequency is given here, so 10000 steps share 300 pixels; the position at the
    // maximum puts the thumb at the far end.
    HWND dense = Create(TRACKBAR_CLASS, "", TBS_AUTOTICKS, 10, 120, 300, 36, 12);
    SendMessage(dense, TBM_SETRANGE, TRUE, MAKELPARAM(0, 10000));
    SendMessage(dense, TBM_SETPOS, TRUE, 10000);

    HWND position = Create(WC_SCROLLBAR, "", SBS_HORZ, 10, 165, 300, 16, 20);
    // After the mask come minimum, maximum, page and position. With a page of 100 in 0 to 1000 the
    // last position a user can scroll to is 901, so 300 sits about a third of the way along.
    SCROLLINFO info{sizeof info, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 1000, 100, 300, 0};
    SetScrollInfo(position, SB_CTL, &info, TRUE);
    HWND vertical = Create(WC_SCROLLBAR, "", SBS_VERT, 370, 80, 16, 150, 21);
    SetScrollInfo(vertical, SB_CTL, &info, TRUE);
    Create(WC_SCROLLBAR, "", SBS_HORZ, 10, 190, 300, 16, 22);  // empty range

    HWND tabs = Create(WC_TABCONTROL, "", 0, 400, 80, 230, 150, 30);
    for (const char* text : {"General", "Mixing", "Sound"}) {
        TCITEM item{};
        item.mask = TCIF_TEXT;
        item.pszText = const_cast<char*>(text);
        // The current item count serves as the insertion index, so the tabs are appended in the
        // order listed and index 1 below is Mixing.
        SendMessage(tabs, TCM_INSERTITEM, SendMessage(tabs, TCM_GETITEMCOUNT, 0, 0),
                    reinterpret_cast<LPARAM>(&item));
    }
    SendMessage(tabs, TCM_SETCURSEL, 1, 0);

    HWND edit = Create(WC_EDIT, "1:30.500", 0, 10, 215, 140, 24, 40, WS_EX_CLIENTEDGE);
    Create(WC_EDIT, "120.500000", ES_READONLY, 160, 215, 140, 24, 41, WS_EX_CLIENTEDGE);
    HWND multi = Create(WC_EDIT, "Title\r\nArtist\r\nAlbum", ES_MULTILINE, 10, 245, 290, 60, 42,
                        WS_EX_CLIENTEDGE);

    HWND list = Create(WC_LISTVIEW, "", LVS_REPORT | LVS_SHOWSELALWAYS, 310, 245, 320, 200, 50);
    SendMessage(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    const struct {
        int format;
        int width;
        const char* title;
    } columns[] = {
        {LVCFMT_LEFT, 160, "Title"}, {LVCFMT_RIGHT, 60, "BPM"}, {LVCFMT_CENTER, 60, "Mix"}};
    for (int i = 0; i < 3; ++i) {
        LVCOLUMN column{LVCF_FMT | LVCF_WIDTH | LVCF_TEXT,
                        columns[i].format,
                        columns[i].width,
                        const_cast<char*>(columns[i].title),
                        0,
                        i};
        SendMessage(list, LVM_INSERTCOLUMN, i, reinterpret_cast<LPARAM>(&column));
    }
    for (int row = 0; row < 40; ++row) {
        // The text is kept in a named local because the item carries a bare pointer, which must
        // stay valid until SendMessage returns.
        std::string title = "A rather long song title number " + std::to_string(row);
        LVITEM item{};
        item.mask = LVIF_TEXT;
        item.iItem = row;
        item.pszText = title.data();
        SendMessage(list, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item));
        std::string bpm = std::to_string(118 + row % 7) + ".0";
        item.iSubItem = 1;
        item.pszText = bpm.data();
        SendMessage(list, LVM_SETITEMTEXT, row, reinterpret_cast<LPARAM>(&item));
        item.iSubItem = 2;
        item.pszText = const_cast<char*>(row % 3 ? "0:08" : "");
        SendMessage(list, LVM_SETITEMTEXT, row, reinterpret_cast<LPARAM>(&item));
    }
    LVITEM state{};
    state.stateMask = LVIS_SELECTED;
    state.state = LVIS_SELECTED;
    SendMessage(list, LVM_SETITEMSTATE, 2, reinterpret_cast<LPARAM>(&state));
    SendMessage(list, LVM_SETITEMSTATE, 3, reinterpret_cast<LPARAM>(&state));
    state.stateMask = state.state = LVIS_DROPHILITED;
    SendMessage(list, LVM_SETITEMSTATE, 6, reinterpret_cast<LPARAM>(&state));

    SetFocus(play);
    Screenshot("gallery_button_focus");
    SetFocus(edit);
    SendMessage(edit, EM_SETSEL, 2, 4);
    Screenshot("gallery_edit_focus");
    SetFocus(multi);
    // Positions 7 to 13 cover Artist, since Title and its break take 0 to 6. The focus moves on
    // before the next picture, so the field appears there without it.
    SendMessage(multi, EM_SETSEL, 7, 13);
    SetFocus(pitch);
    Screenshot("gallery_trackbar_focus");
    SetFocus(list);
    // Only the focus bit is in the mask, so row 3 gains the focus and stays selected together with
    // row 2.
    state.stateMask = state.state = LVIS_FOCUSED;
    SendMessage(list, LVM_SETITEMSTATE, 3, reinterpret_cast<LPARAM>(&state));
    Screenshot("gallery_list_focus");
    (void)vertical;

    // Each control paints only itself: the parent's own background shows in the
    // gap between the tab control and the list, painted here in a colour no
    // control uses.
    constexpr COLORREF kParentInk = RGB(250, 40, 90);
    HBRUSH parentBrush = CreateSolidBrush(kParentInk);
    SetClassLongPtr(top, GCLP_HBRBACKGROUND, reinterpret_cast<LONG_PTR>(parentBrush));
    InvalidateRect(top, nullptr, TRUE);
    // The tabs end at y 230 and the list starts at 245, so 237 lies in the gap. EXPECT rather than
    // ASSERT lets the clean-up below run even when a colour is wrong.
    EXPECT_EQ(Shown(top, 500, 237), kParentInk);
    EXPECT_EQ(Shown(tabs, 100, 100), theme::kBackground) << "the page area of the tabs";
    // The class must let go of the brush before it is deleted, or later erasing would use a dead
    // handle.
    SetClassLongPtr(top, GCLP_HBRBACKGROUND, 0);
    DeleteObject(parentBrush);
}

}  // namespace
