/*
 * Drives edit controls with simulated keys, mouse and messages, then checks their text, selection,
 * notification codes, clipboard and pixels. Input handed to driver is worked off by RunUntilIdle,
 * so its effects are checked after that call, while SendMessage answers at once. Clearing parents
 * discards what was recorded during set-up. Two tests go beyond typing in a plain field: one runs
 * a copied window class through DigitsOnly, which reaches the original procedure through
 * editProcedure, and one compares the painted text in fields of two heights.
 */
#include "ControlsTestSupport.h"
#include "platform/controls/Clipboard.h"
#include "platform/controls/Theme.h"
#include "platform/graphics/Graphics.h"
#include "platform/modules/Modules.h"

using namespace controls_test;
using testing_support::kControl;
using testing_support::kShift;

namespace {

class ControlsEditTest : public ControlsTest {
  protected:
    HWND CreateEdit(const char* text, DWORD style = 0, int width = 200, int height = 24,
                    int y = 10) {
        return Create(WC_EDIT, text, WS_TABSTOP | style, 10, y, width, height, 7, WS_EX_CLIENTEDGE);
    }
    // EM_GETSEL writes both ends through the pointers. They start at 99, a position no test here
    // expects, so an unhandled message shows up as a mismatch instead of passing for a caret at 0.
    std::pair<DWORD, DWORD> Selection(HWND edit) {
        DWORD start = 99, end = 99;
        SendMessage(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                    reinterpret_cast<LPARAM>(&end));
        return {start, end};
    }
    std::string Text(HWND edit) { return testing_support::HeadlessDriver::Text(edit); }
};

TEST_F(ControlsEditTest, TypingEditsAtTheCaretAndNotifies) {
    HWND edit = CreateEdit("");
    driver.Click(edit, 5, 5);
    driver.RunUntilIdle();
    // The click has already given the field the focus; clearing after it keeps that notification
    // out of the codes counted below.
    parents.Clear();
    driver.TypeText("1:3x");
    // Backspace takes the x, the 0 makes it 1:30 with the caret at 4, two steps left put the caret
    // at 2, and Delete removes the 3.
    driver.PressKey(VK_BACK);
    driver.TypeText("0");
    driver.PressKey(VK_LEFT);
    driver.PressKey(VK_LEFT);
    driver.PressKey(VK_DELETE);
    driver.RunUntilIdle();
    EXPECT_EQ(Text(edit), "1:0") << "Delete takes the character after the caret";
    EXPECT_EQ(SendMessage(edit, WM_GETTEXTLENGTH, 0, 0), 3);
    EXPECT_EQ(Selection(edit), (std::pair<DWORD, DWORD>{2, 2}));
    // Four characters, Backspace, the 0 and Delete make the seven edits; the two caret moves must
    // report nothing.
    auto codes = Commands(edit);
    // Each of the seven edits is an update followed by a change.
    ASSERT_EQ(codes.size(), 14u);
    for (std::size_t i = 0; i < codes.size(); i += 2) {
        EXPECT_EQ(codes[i], EN_UPDATE);
        EXPECT_EQ(codes[i + 1], EN_CHANGE);
    }
}

TEST_F(ControlsEditTest, FocusNotificationsAndReadOnly) {
    HWND edit = CreateEdit("120.5", ES_READONLY);
    HWND other = CreateEdit("x", 0, 200, 24, 50);
    parents.Clear();
    driver.Click(edit, 5, 5);
    driver.RunUntilIdle();  // keys go to the focus of when they are pressed
    driver.TypeText("9");
    driver.PressKey(VK_BACK);
    // The click at x 5 has to leave the caret before the first character, so that Shift+End covers
    // all of 120.5 and not just a tail.
    driver.PressKey(VK_END, kShift);
    driver.PressKey('C', kControl);
    driver.Click(other, 5, 5);
    driver.RunUntilIdle();
    EXPECT_EQ(Text(edit), "120.5") << "read-only text stays";
    EXPECT_EQ(GetClipboardText(), "120.5") << "but can be selected and copied";
    EXPECT_EQ(Commands(edit), (std::vector<WORD>{EN_SETFOCUS, EN_KILLFOCUS}));
}

TEST_F(ControlsEditTest, SelectionByShiftHomeEndAndMouse) {
    HWND edit = CreateEdit("Default length");
    SetFocus(edit);
    SendMessage(edit, EM_SETSEL, 3, 3);
    driver.PressKey(VK_RIGHT, kShift);
    driver.PressKey(VK_RIGHT, kShift);
    driver.RunUntilIdle();
    EXPECT_EQ(Selection(edit), (std::pair<DWORD, DWORD>{3, 5}));
    // The caret crosses the anchor here, going from 5 to 0, and EM_GETSEL still reports the lower
    // end first.
    driver.PressKey(VK_HOME, kShift);
    driver.RunUntilIdle();
    EXPECT_EQ(Selection(edit), (std::pair<DWORD, DWORD>{0, 3})) << "the anchor stays at 3";
    driver.PressKey(VK_RIGHT);
    driver.RunUntilIdle();
    EXPECT_EQ(Selection(edit), (std::pair<DWORD, DWORD>{3, 3})) << "right collapses to the end";
    SendMessage(edit, EM_SETSEL, 0, -1);
    EXPECT_EQ(Selection(edit), (std::pair<DWORD, DWORD>{0, 14}));

    driver.Drag(edit, POINT{2, 10}, POINT{190, 10});
    driver.RunUntilIdle();
    EXPECT_EQ(Selection(edit), (std::pair<DWORD, DWORD>{0, 14})) << "a drag across selects all";
    driver.Click(edit, 2, 10);
    driver.RunUntilIdle();
    EXPECT_EQ(Selection(edit), (std::pair<DWORD, DWORD>{0, 0}));
    Screenshot("edit_caret");
}

TEST_F(ControlsEditTest, ClipboardCutPasteAndSelectAll) {
    HWND edit = CreateEdit("1:30.500");
    SetFocus(edit);
    SendMessage(edit, EM_SETSEL, 4, 8);
    driver.PressKey('X', kControl);
    driver.RunUntilIdle();
    EXPECT_EQ(Text(edit), "1:30");
    EXPECT_EQ(GetClipboardText(), ".500");
    driver.PressKey(VK_HOME);
    driver.PressKey('V', kControl);
    driver.RunUntilIdle();
    EXPECT_EQ(Text(edit), ".5001:30");
    driver.PressKey('A', kControl);
    // The new clipboard text must be in place before Ctrl+V is pressed. Ctrl+A marks the old text,
    // so the paste replaces it instead of adding to it.
    SetClipboardText("first\r\nsecond");
    driver.PressKey('V', kControl);
    driver.RunUntilIdle();
    EXPECT_EQ(Text(edit), "first") << "a single line takes the first line of a paste";
}

TEST_F(ControlsEditTest, LimitStopsTypingButNotSetText) {
    HWND edit = CreateEdit("");
    // The limit binds only what the user enters: 5 and 6 are refused with EN_MAXTEXT, while
    // SetWindowText may store 11 characters.
    SendMessage(edit, EM_LIMITTEXT, 4, 0);
    SetFocus(edit);
    parents.Clear();
    driver.TypeText("123456");
    driver.RunUntilIdle();
    EXPECT_EQ(Text(edit), "1234");
    auto codes = Commands(edit);
    EXPECT_NE(std::find(codes.begin(), codes.end(), EN_MAXTEXT), codes.end());
    SetWindowText(edit, "longer text");
    EXPECT_EQ(Text(edit), "longer text");
}

TEST_F(ControlsEditTest, MultilineLinesLengthsAndIndices) {
    HWND edit = CreateEdit("", ES_MULTILINE, 200, 80);
    SetWindowText(edit, "Title\r\nArtist name\r\n\r\nend");
    EXPECT_EQ(SendMessage(edit, EM_GETLINECOUNT, 0, 0), 4);
    // A line break counts as two characters: Title fills 0 to 4 and its break 5 and 6, so Artist
    // name starts at 7. Its 11 characters and break put the empty line at 20, whose own break puts
    // the last line at 22.
    const int indices[] = {0, 7, 20, 22};
    const int lengths[] = {5, 11, 0, 3};
    for (int line = 0; line < 4; ++line) {
        int index = static_cast<int>(SendMessage(edit, EM_LINEINDEX, line, 0));
        EXPECT_EQ(index, indices[line]) << line;
        // EM_LINELENGTH takes a character position, not a line number, which is why the index just
        // found is passed on.
        EXPECT_EQ(SendMessage(edit, EM_LINELENGTH, index, 0), lengths[line]) << line;
    }
    EXPECT_EQ(SendMessage(edit, EM_LINEINDEX, 4, 0), -1);
    HWND single = CreateEdit("abc");
    EXPECT_EQ(SendMessage(single, EM_GETLINECOUNT, 0, 0), 1);
    EXPECT_EQ(SendMessage(single, EM_LINELENGTH, 0, 0), 3);

    SetFocus(edit);
    SendMessage(edit, EM_SETSEL, 3, 3);
    driver.PressKey(VK_DOWN);
    driver.PressKey(VK_END);
    driver.PressKey(VK_RETURN);
    driver.TypeText("x");
    driver.RunUntilIdle();
    EXPECT_EQ(Text(edit), "Title\r\nArtist name\r\nx\r\n\r\nend");
    // Left puts the caret between the new break and x, so Backspace removes both characters of the
    // break and leaves the caret at 18. One more step left gives 17, and the shifted step selects
    // 16 to 17.
    driver.PressKey(VK_LEFT);
    driver.PressKey(VK_BACK);
    driver.RunUntilIdle();
    EXPECT_EQ(Text(edit), "Title\r\nArtist namex\r\n\r\nend")
        << "a line break goes as one character";
    driver.PressKey(VK_LEFT);
    driver.PressKey(VK_LEFT, kShift);
    driver.RunUntilIdle();
    EXPECT_EQ(Selection(edit), (std::pair<DWORD, DWORD>{16, 17}));
}

TEST_F(ControlsEditTest, LongTextScrollsToTheCaret) {
    HWND edit = CreateEdit("", 0, 80, 24);
    SetFocus(edit);
    driver.TypeText("The quick brown fox jumps over the lazy dog");
    driver.RunUntilIdle();
    // The caret, drawn in the accent colour, is inside the field at the end.
    bool caretShown = false;
    // The caret's exact column depends on the glyph widths, so the right half of the field is
    // scanned along one row until its colour turns up.
    for (int x = 40; x < 78 && !caretShown; ++x) caretShown = Shown(edit, x, 12) == theme::kAccent;
    EXPECT_TRUE(caretShown);
    Screenshot("edit_scrolled");
    driver.PressKey(VK_HOME);
    driver.RunUntilIdle();
    EXPECT_EQ(Shown(edit, 3, 12), theme::kAccent) << "back at the start";
}

// Has to be set before a window of the copied class is created, because DigitsOnly already
// forwards the messages sent during creation through it.
WNDPROC editProcedure = nullptr;

// Drops typed letters and passes everything else to the edit class's procedure.
LRESULT DigitsOnly(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CHAR && wParam >= 'a' && wParam <= 'z') return 0;
    return CallWindowProc(editProcedure, hwnd, message, wParam, lParam);
}

TEST_F(ControlsEditTest, CopiedClassWithAnotherProcedureFiltersCharacters) {
    WNDCLASSEX description{};
    description.cbSize = sizeof description;
    ASSERT_NE(GetClassInfoEx(GetModuleHandle(nullptr), WC_EDIT, &description), 0);
    editProcedure = description.lpfnWndProc;
    description.lpfnWndProc = &DigitsOnly;
    description.lpszClassName = "digitsedit";
    description.hInstance = GetModuleHandle(nullptr);
    ASSERT_NE(RegisterClassEx(&description), 0);
    HWND edit = Create("digitsedit", "", 0, 10, 10, 200, 24);
    SetFocus(edit);
    driver.TypeText("1a2b3");
    driver.RunUntilIdle();
    EXPECT_EQ(Text(edit), "123");
    // A class cannot be unregistered while a window of it exists, so the window goes first.
    DestroyWindow(edit);
    EXPECT_TRUE(UnregisterClass("digitsedit", GetModuleHandle(nullptr)));
}

// Dialog fields are 20 pixels high with a sunken edge: a line of the dialog font
// with its descenders must fit whole, as it does in a tall field.
TEST_F(ControlsEditTest, ShortFieldShowsWholeLine) {
    // Gives the distance from the first to the last row with text, which is one less than the
    // number of rows, and 0 when nothing was drawn. ASSERT_NE cannot be used in a lambda that
    // returns a value, so the loop tests the picture for null itself.
    auto inkRows = [&](int height) {
        HWND edit = CreateEdit("gjpq_y", 0, 200, height);
        driver.RunUntilIdle();
        const Framebuffer* shown = driver.Shown(top);
        EXPECT_NE(shown, nullptr);
        RECT client;
        GetClientRect(edit, &client);
        // The picture is that of the top window, so the field's client origin is converted to that
        // window's coordinates before pixels are read.
        POINT origin{0, 0};
        MapWindowPoints(edit, top, &origin, 1);
        int first = -1, last = -1;
        // Inside the field's frame, every row that holds a pixel of the text.
        for (int y = 1; shown != nullptr && y + 1 < client.bottom; ++y) {
            for (int x = 1; x + 1 < client.right; ++x) {
                if (ColorFromPixel(shown->At(origin.x + x, origin.y + y)) != theme::kField) {
                    if (first < 0) first = y;
                    last = y;
                    break;
                }
            }
        }
        DestroyWindow(edit);
        return last - first;
    };
    const int tall = inkRows(40);
    // Without this, two fields that draw no text would compare equal at 0 and the test would pass.
    ASSERT_GT(tall, 0);
    EXPECT_EQ(inkRows(20), tall) << "the line is cut in a 20-pixel field";
}

}  // namespace
