// "edit": a text field, single line or ES_MULTILINE (lines end at "\r\n" or
// "\n"; typed line breaks are "\r\n"), ES_READONLY (the text can still be
// selected and copied). Positions are byte offsets into the UTF-8 text; the
// caret moves over whole characters. The caret and selection follow the mouse
// (a drag selects) and the keys: the arrows, Home and End (Ctrl for the whole
// text), Shift to extend, Backspace and Delete, Ctrl+A, Ctrl+C, Ctrl+X and
// Ctrl+V. Text wider or longer than the field scrolls to keep the caret in view.
// Every change of the text by the user or by WM_SETTEXT and EM_REPLACESEL sends
// EN_UPDATE and then EN_CHANGE; focus changes send EN_SETFOCUS and EN_KILLFOCUS.

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/controls/Clipboard.h"
#include "platform/controls/ControlSupport.h"

namespace platform::controls_detail {

namespace {

constexpr int kPadding = 3;
// Applies until EM_LIMITTEXT sets another limit, in bytes.
constexpr int kDefaultLimit = 30000;

// anchor and caret are both offsets into text, in either order; equal values mean that nothing is
// selected. Code that shortens or replaces text must also reset both, since drawing and copying
// use them as indexes unchecked.
struct EditState : ControlState {
    std::string text;
    int anchor = 0;  // the fixed end of the selection
    int caret = 0;   // the moving end, where the caret is
    int limit = kDefaultLimit;
    // Pixels hidden to the left of the field, shared by all lines.
    int scrollX = 0;
    // Index of the topmost line shown, counted in entries of LineStarts.
    int firstLine = 0;
    bool selecting = false;  // a mouse drag selects
    bool modified = false;
};

// Read from the window style at each call, so there is no second copy in the state to keep in
// step.
bool Multiline(HWND hwnd) {
    return (GetWindowLong(hwnd, GWL_STYLE) & ES_MULTILINE) != 0;
}

bool ReadOnly(HWND hwnd) {
    return (GetWindowLong(hwnd, GWL_STYLE) & ES_READONLY) != 0;
}

// Where each line starts; lines end before "\r\n" or "\n".
std::vector<int> LineStarts(const std::string& text, bool multiline) {
    // There is at least one line even for an empty text, so index 0 can be used without a check.
    std::vector<int> starts{0};
    if (!multiline) return starts;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') starts.push_back(static_cast<int>(i + 1));
    }
    return starts;
}

int LineEnd(const std::string& text, const std::vector<int>& starts, int line) {
    int end = line + 1 < static_cast<int>(starts.size())
                  ? starts[static_cast<std::size_t>(line) + 1] - 1
                  : static_cast<int>(text.size());
    // The comparison with the line's start keeps an empty line from looking at a byte of the line
    // before it.
    if (line + 1 < static_cast<int>(starts.size()) &&
        end > starts[static_cast<std::size_t>(line)] &&
        text[static_cast<std::size_t>(end) - 1] == '\r') {
        --end;
    }
    return end;
}

int LineOf(const std::vector<int>& starts, int position) {
    auto it = std::upper_bound(starts.begin(), starts.end(), position);
    return static_cast<int>(it - starts.begin()) - 1;
}

bool IsContinuation(char c) {
    // In UTF-8 the bytes after the first of a character have the form 10xxxxxx, so the top two
    // bits identify them.
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// In "a\r\nb" the steps go 0, 1, 3, 4. PreviousPosition takes the same stops backwards, and the
// two must stay in agreement for the arrows, Backspace and Delete to match.
int NextPosition(const std::string& text, int position) {
    if (position >= static_cast<int>(text.size())) return static_cast<int>(text.size());
    ++position;
    while (position < static_cast<int>(text.size()) &&
           IsContinuation(text[static_cast<std::size_t>(position)])) {
        ++position;
    }
    // A line break "\r\n" is one step.
    if (position < static_cast<int>(text.size()) &&
        text[static_cast<std::size_t>(position) - 1] == '\r' &&
        text[static_cast<std::size_t>(position)] == '\n') {
        ++position;
    }
    return position;
}

int PreviousPosition(const std::string& text, int position) {
    if (position <= 0) return 0;
    --position;
    while (position > 0 && IsContinuation(text[static_cast<std::size_t>(position)])) --position;
    // Landing on the '\n' of a pair moves on to its '\r', so that Backspace removes the whole line
    // break.
    if (position > 0 && text[static_cast<std::size_t>(position)] == '\n' &&
        text[static_cast<std::size_t>(position) - 1] == '\r') {
        --position;
    }
    return position;
}

int SelectionStart(const EditState* state) {
    return std::min(state->anchor, state->caret);
}

int SelectionEnd(const EditState* state) {
    return std::max(state->anchor, state->caret);
}

// Measured from the line's start and without scrollX; callers add the field's left edge and the
// scrolling themselves.
int XOf(HDC dc, EditState* state, int lineStart, int position) {
    return TextWidth(dc, FontOf(state), state->text.c_str() + lineStart, position - lineStart);
}

// The text position nearest to x on a line.
int PositionAtX(HDC dc, EditState* state, int lineStart, int lineEnd, int x) {
    int position = lineStart;
    int previousX = 0;
    while (position < lineEnd) {
        // Clamped so that a step never leaves the line.
        int next = std::min(NextPosition(state->text, position), lineEnd);
        // The whole prefix is measured again instead of adding up character widths, so the result
        // agrees with where the caret and the selection are drawn.
        int nextX = XOf(dc, state, lineStart, next);
        // The boundary is the middle of the character: for one that spans 10 to 18, x = 13 lands
        // before it and x = 14 after it.
        if (x < (previousX + nextX) / 2) return position;
        position = next;
        previousX = nextX;
    }
    return lineEnd;
}

// The client less the padding; a single-line field too short for a line and its
// padding gives up the padding above and below, so that the line is not cut.
RECT TextArea(HWND hwnd, const EditState* state) {
    RECT client;
    GetClientRect(hwnd, &client);
    int vertical = kPadding;
    if (!Multiline(hwnd)) {
        int height = static_cast<int>(client.bottom - client.top);
        // A height of 22 with a line of 18 leaves (22 - 18) / 2 = 2 pixels above and below. A
        // height of 16 gives -1, which the clamp turns into no padding.
        vertical = std::clamp((height - LineHeight(state)) / 2, 0, kPadding);
    }
    InflateRect(&client, -kPadding, -vertical);
    return client;
}

// Changes only the scroll offsets and draws nothing, so callers invalidate the window afterwards.
void ScrollToCaret(HWND hwnd, EditState* state) {
    RECT area = TextArea(hwnd, state);
    // At least one pixel, because a tiny window can have less width than its padding.
    int width = std::max(1, static_cast<int>(area.right - area.left));
    std::vector<int> starts = LineStarts(state->text, Multiline(hwnd));
    int line = LineOf(starts, state->caret);
    HDC dc = GetDC(nullptr);
    int x = XOf(dc, state, starts[static_cast<std::size_t>(line)], state->caret);
    ReleaseDC(nullptr, dc);
    if (x < state->scrollX) state->scrollX = std::max(0, x - width / 4);
    // Scrolling goes a quarter of the width too far, so that the next few characters need no
    // further scrolling. With width 100, scrollX 0 and x = 150 the new offset is 150 - 100 + 1 +
    // 25 = 76, which puts the caret at 74. Moving left works alike, but stops at 0.
    if (x > state->scrollX + width - 1) state->scrollX = x - width + 1 + width / 4;
    int lineHeight = LineHeight(state);
    int visibleLines = std::max(1, static_cast<int>(area.bottom - area.top) / lineHeight);
    if (line < state->firstLine) state->firstLine = line;
    if (line >= state->firstLine + visibleLines) state->firstLine = line - visibleLines + 1;
}

// Called after ReplaceSelection returned true, when the text and the caret already have their new
// values, so a parent that reads the text in its handler sees the result.
void Changed(HWND hwnd, EditState* state) {
    state->modified = true;
    ScrollToCaret(hwnd, state);
    InvalidateRect(hwnd, nullptr, FALSE);
    NotifyCommand(hwnd, EN_UPDATE);
    // The EN_UPDATE handler may have destroyed the control, and its state with it. Hence the
    // check, and hence no use of state after the first notification.
    if (IsWindow(hwnd)) NotifyCommand(hwnd, EN_CHANGE);
}

// With extend the anchor stays and the range up to the new caret becomes the selection; without it
// both ends meet and the selection is gone.
void MoveCaret(HWND hwnd, EditState* state, int position, bool extend) {
    position = std::clamp(position, 0, static_cast<int>(state->text.size()));
    state->caret = position;
    if (!extend) state->anchor = position;
    ScrollToCaret(hwnd, state);
    InvalidateRect(hwnd, nullptr, FALSE);
}

// Replaces the selection with the text, cut to the limit. Returns whether
// anything changed.
bool ReplaceSelection(HWND hwnd, EditState* state, std::string insert) {
    if (!Multiline(hwnd)) {
        // A single line keeps only the first line of what is pasted.
        std::size_t end = insert.find_first_of("\r\n");
        if (end != std::string::npos) insert.resize(end);
    }
    int start = SelectionStart(state), end = SelectionEnd(state);
    // The selected bytes are about to go, so they count as free: with a limit of 10, a text of 9
    // and 3 selected, there is room for 10 - (9 - 3) = 4. The result is negative when the program
    // has set a text longer than the limit.
    int room = state->limit - (static_cast<int>(state->text.size()) - (end - start));
    if (static_cast<int>(insert.size()) > room) {
        // A cut inside a character moves back to its first byte. For "a" followed by the two bytes
        // C3 A9 and room for 2, byte 2 is a continuation, so only "a" is kept.
        int keep = std::max(0, room);
        while (keep > 0 && IsContinuation(insert[static_cast<std::size_t>(keep)])) --keep;
        insert.resize(static_cast<std::size_t>(keep));
        NotifyCommand(hwnd, EN_MAXTEXT);
    }
    // An empty insertion still counts as a change if there was a selection to delete.
    if (start == end && insert.empty()) return false;
    state->text.replace(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start),
                        insert);
    // The caret ends up after the inserted text with nothing selected.
    state->caret = state->anchor = start + static_cast<int>(insert.size());
    return true;
}

std::string SelectedText(const EditState* state) {
    return state->text.substr(
        static_cast<std::size_t>(SelectionStart(state)),
        static_cast<std::size_t>(SelectionEnd(state) - SelectionStart(state)));
}

void Paint(HWND hwnd, EditState* state) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(hwnd, &paint);
    RECT client;
    GetClientRect(hwnd, &client);
    bool enabled = IsWindowEnabled(hwnd) != FALSE;
    bool focused = HasFocus(hwnd);
    bool readOnly = ReadOnly(hwnd);
    // The whole client is filled on each paint, since WM_ERASEBKGND does no erasing for these
    // controls.
    Fill(dc, client, enabled && !readOnly ? theme::kField : theme::kFieldAlternate);
    Frame(dc, client, focused ? theme::kAccent : theme::kBorder);
    RECT area = TextArea(hwnd, state);
    HFONT font = FontOf(state);
    int lineHeight = LineHeight(state);
    std::vector<int> starts = LineStarts(state->text, Multiline(hwnd));
    int selectionStart = SelectionStart(state), selectionEnd = SelectionEnd(state);
    // Without focus the selection is kept but not shown, unless ES_NOHIDESEL is set.
    bool showSelection = focused || (GetWindowLong(hwnd, GWL_STYLE) & ES_NOHIDESEL);
    // Text scrolled partly out of the field must not run over the padding and the frame; RestoreDC
    // below removes the clipping again.
    SaveDC(dc);
    IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
    HGDIOBJ previousFont = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    // A single line is centred vertically in a field taller than it.
    int top = area.top;
    if (!Multiline(hwnd))
        top += std::max(0, static_cast<int>(area.bottom - area.top) - lineHeight) / 2;
    for (int line = state->firstLine; line < static_cast<int>(starts.size()); ++line) {
        int y = top + (line - state->firstLine) * lineHeight;
        // Lines further down would be invisible, so a long text costs only the drawing of what is
        // shown.
        if (y >= area.bottom) break;
        int start = starts[static_cast<std::size_t>(line)];
        int end = LineEnd(state->text, starts, line);
        int x = area.left - state->scrollX;
        int from = std::clamp(selectionStart, start, end),
            to = std::clamp(selectionEnd, start, end);
        if (showSelection && from < to) {
            RECT selected{x + XOf(dc, state, start, from), y, x + XOf(dc, state, start, to),
                          y + lineHeight};
            Fill(dc, selected, theme::kSelection);
        }
        SetTextColor(dc, enabled ? theme::kText : theme::kTextDisabled);
        TextOut(dc, x, y, state->text.c_str() + start, end - start);
        if (showSelection && from < to) {
            // Draws the entire line a second time, clipped to the selected part. The glyphs thus
            // keep their positions, which drawing the selected piece on its own might shift.
            SaveDC(dc);
            IntersectClipRect(dc, x + XOf(dc, state, start, from), y, x + XOf(dc, state, start, to),
                              y + lineHeight);
            SetTextColor(dc, theme::kSelectionText);
            TextOut(dc, x, y, state->text.c_str() + start, end - start);
            RestoreDC(dc, -1);
        }
        // The caret is simply part of the picture, a bar one pixel wide, so each move of the caret
        // or of the focus has to invalidate the window.
        if (focused && LineOf(starts, state->caret) == line) {
            int caretX = x + XOf(dc, state, start, state->caret);
            RECT caret{caretX, y, caretX + 1, y + lineHeight};
            Fill(dc, caret, theme::kAccent);
        }
    }
    SelectObject(dc, previousFont);
    RestoreDC(dc, -1);
    EndPaint(hwnd, &paint);
}

// Also takes points outside the window, which occur while the mouse is captured: the line is
// clamped to the text and PositionAtX stops at the line's ends.
int PositionAtPoint(HWND hwnd, EditState* state, int px, int py) {
    RECT area = TextArea(hwnd, state);
    std::vector<int> starts = LineStarts(state->text, Multiline(hwnd));
    int line = 0;
    if (Multiline(hwnd)) {
        int offset = py - static_cast<int>(area.top);
        int lineHeight = LineHeight(state);
        // Integer division rounds towards zero, so -5 / 16 would still name the first visible
        // line. The explicit -1 picks the line above it, which lets a drag past the top edge
        // scroll upwards.
        line = state->firstLine + (offset < 0 ? -1 : offset / lineHeight);
        line = std::clamp(line, 0, static_cast<int>(starts.size()) - 1);
    }
    HDC dc = GetDC(nullptr);
    int position = PositionAtX(dc, state, starts[static_cast<std::size_t>(line)],
                               LineEnd(state->text, starts, line),
                               px - static_cast<int>(area.left) + state->scrollX);
    ReleaseDC(nullptr, dc);
    return position;
}

void KeyDown(HWND hwnd, EditState* state, WPARAM key) {
    bool shift = GetKeyState(VK_SHIFT) < 0;
    bool control = GetKeyState(VK_CONTROL) < 0;
    const std::string& text = state->text;
    // Computed once before the switch and valid only while the text is unchanged; the branch that
    // edits the text does not use it afterwards.
    std::vector<int> starts = LineStarts(text, Multiline(hwnd));
    int line = LineOf(starts, state->caret);
    switch (key) {
        case VK_LEFT:
            // A plain arrow with a selection only closes it, at the side the arrow points to,
            // without a further step.
            if (!shift && state->anchor != state->caret) {
                MoveCaret(hwnd, state, SelectionStart(state), false);
            } else {
                MoveCaret(hwnd, state, PreviousPosition(text, state->caret), shift);
            }
            break;
        case VK_RIGHT:
            if (!shift && state->anchor != state->caret) {
                MoveCaret(hwnd, state, SelectionEnd(state), false);
            } else {
                MoveCaret(hwnd, state, NextPosition(text, state->caret), shift);
            }
            break;
        case VK_UP:
        case VK_DOWN: {
            // In a single-line field up and down step one character back and forward.
            if (!Multiline(hwnd)) {
                MoveCaret(hwnd, state,
                          key == VK_UP ? PreviousPosition(text, state->caret)
                                       : NextPosition(text, state->caret),
                          shift);
                break;
            }
            int target = line + (key == VK_UP ? -1 : 1);
            // Up on the first line goes to the start of the text, and down on the last line to its
            // end.
            if (target < 0 || target >= static_cast<int>(starts.size())) {
                MoveCaret(hwnd, state, key == VK_UP ? 0 : static_cast<int>(text.size()), shift);
                break;
            }
            HDC dc = GetDC(nullptr);
            // Aims for the caret's present x on the other line. No column is remembered, so after
            // passing a short line the next step starts from the x reached there.
            int x = XOf(dc, state, starts[static_cast<std::size_t>(line)], state->caret);
            int position = PositionAtX(dc, state, starts[static_cast<std::size_t>(target)],
                                       LineEnd(text, starts, target), x);
            ReleaseDC(nullptr, dc);
            MoveCaret(hwnd, state, position, shift);
            break;
        }
        case VK_HOME:
            MoveCaret(hwnd, state, control ? 0 : starts[static_cast<std::size_t>(line)], shift);
            break;
        case VK_END:
            MoveCaret(hwnd, state,
                      control ? static_cast<int>(text.size()) : LineEnd(text, starts, line), shift);
            break;
        case VK_DELETE:
            if (ReadOnly(hwnd)) break;
            // Without a selection the next character is selected first and then removed like any
            // selection. At the end of the text the caret does not move, and ReplaceSelection
            // reports no change.
            if (state->anchor == state->caret) state->caret = NextPosition(text, state->caret);
            if (ReplaceSelection(hwnd, state, "")) Changed(hwnd, state);
            break;
        default:
            break;
    }
}

void Character(HWND hwnd, EditState* state, WPARAM code) {
    bool readOnly = ReadOnly(hwnd);
    // Ctrl with a letter arrives as the letter's place in the alphabet: X is the 24th, so it gives
    // 24.
    switch (code) {
        case 1:  // Ctrl+A
            state->anchor = 0;
            MoveCaret(hwnd, state, static_cast<int>(state->text.size()), true);
            return;
        case 3:  // Ctrl+C
            // Sent as a message so that the key and a program's own WM_COPY take the same branch.
            SendMessage(hwnd, WM_COPY, 0, 0);
            return;
        case 24:  // Ctrl+X
            SendMessage(hwnd, WM_CUT, 0, 0);
            return;
        case 22:  // Ctrl+V
            SendMessage(hwnd, WM_PASTE, 0, 0);
            return;
        case 8:  // Backspace
            if (readOnly) return;
            // Backspace selects the previous character, a whole "\r\n" included, and deletes that;
            // at the start of the text nothing happens.
            if (state->anchor == state->caret)
                state->caret = PreviousPosition(state->text, state->caret);
            if (ReplaceSelection(hwnd, state, "")) Changed(hwnd, state);
            return;
        case '\r':
        case '\n':
            if (readOnly || !Multiline(hwnd)) return;
            if (ReplaceSelection(hwnd, state, "\r\n")) Changed(hwnd, state);
            return;
        default:
            break;
    }
    // Drops the remaining control codes, Tab among them, and 127; the Delete key is handled in
    // KeyDown.
    if (code < 32 || code == 127 || readOnly) return;
    // The character is a code point: stored as UTF-8.
    std::string utf8;
    auto cp = static_cast<unsigned>(code);
    // The first byte's top bits give the length and each later byte carries six bits. For 0x20AC:
    // 0xE0 | 2 = E2, 0x80 | 0x02 = 82, 0x80 | 0x2C = AC.
    if (cp < 0x80) {
        utf8 += static_cast<char>(cp);
    } else if (cp < 0x800) {
        utf8 += static_cast<char>(0xC0 | (cp >> 6));
        utf8 += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        utf8 += static_cast<char>(0xE0 | (cp >> 12));
        utf8 += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        utf8 += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x110000) {
        utf8 += static_cast<char>(0xF0 | (cp >> 18));
        utf8 += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        utf8 += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        utf8 += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        return;
    }
    if (ReplaceSelection(hwnd, state, utf8)) Changed(hwnd, state);
}

// size counts the terminator, the result does not: "hello" with size 4 stores "hel" and returns 3.
// Zero is refused first because size - 1 would wrap around.
LRESULT CopyText(const std::string& text, WPARAM size, LPARAM buffer) {
    char* out = reinterpret_cast<char*>(buffer);
    if (out == nullptr || size == 0) return 0;
    std::size_t length = std::min(text.size(), static_cast<std::size_t>(size) - 1);
    std::memcpy(out, text.data(), length);
    out[length] = '\0';
    return static_cast<LRESULT>(length);
}

LRESULT EditProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (HandleLifetime<EditState>(hwnd, message, wParam, lParam, &result)) {
        if (message == WM_NCCREATE) {
            const auto* create = reinterpret_cast<const CREATESTRUCT*>(lParam);
            EditState* state = StateOf<EditState>(hwnd);
            if (state != nullptr && create != nullptr && create->lpszName != nullptr) {
                // Stored directly, so giving a window its first text sends no notification and
                // leaves the modified flag clear.
                state->text = create->lpszName;
            }
        }
        return result;
    }
    // Cannot be null here: HandleLifetime consumes messages that arrive before the state exists or
    // after it is deleted.
    EditState* state = StateOf<EditState>(hwnd);
    std::vector<int> starts;
    switch (message) {
        case WM_PAINT:
            Paint(hwnd, state);
            return 0;
        // Does not go through Changed, which would set the modified flag; a text set by the
        // program clears it instead.
        case WM_SETTEXT: {
            const char* text = reinterpret_cast<const char*>(lParam);
            // The limit holds for typing and pasting, not for the program's text.
            state->text = text ? text : "";
            // The old offsets may lie beyond the new text, so they are reset before anything can
            // draw or copy with them.
            state->anchor = state->caret = 0;
            state->scrollX = state->firstLine = 0;
            state->modified = false;
            InvalidateRect(hwnd, nullptr, FALSE);
            NotifyCommand(hwnd, EN_UPDATE);
            if (IsWindow(hwnd)) NotifyCommand(hwnd, EN_CHANGE);
            return TRUE;
        }
        case WM_GETTEXT:
            return CopyText(state->text, wParam, lParam);
        case WM_GETTEXTLENGTH:
            return static_cast<LRESULT>(state->text.size());
        case WM_SETFOCUS:
            // The frame's colour, the caret and possibly the selection depend on the focus.
            InvalidateRect(hwnd, nullptr, FALSE);
            NotifyCommand(hwnd, EN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            state->selecting = false;
            InvalidateRect(hwnd, nullptr, FALSE);
            NotifyCommand(hwnd, EN_KILLFOCUS);
            return 0;
        case WM_LBUTTONDOWN: {
            SetFocus(hwnd);
            int position = PositionAtPoint(hwnd, state, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
            // With Shift held the old anchor stays, so the click extends the selection.
            MoveCaret(hwnd, state, position, (wParam & MK_SHIFT) != 0);
            state->selecting = true;
            // Keeps the mouse messages coming when the pointer leaves the window during a drag.
            SetCapture(hwnd);
            return 0;
        }
        case WM_MOUSEMOVE:
            if (state->selecting) {
                MoveCaret(hwnd, state,
                          PositionAtPoint(hwnd, state, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)),
                          true);
            }
            return 0;
        case WM_LBUTTONUP:
            if (state->selecting) {
                state->selecting = false;
                ReleaseCapture();
            }
            return 0;
        // Also ends the drag when another window takes the capture, in which case no button
        // release would arrive here.
        case WM_CAPTURECHANGED:
            state->selecting = false;
            return 0;
        case WM_KEYDOWN:
            KeyDown(hwnd, state, wParam);
            return 0;
        case WM_CHAR:
            Character(hwnd, state, wParam);
            return 0;
        case WM_COPY:
            if (state->anchor != state->caret) SetClipboardText(SelectedText(state));
            return 0;
        case WM_CUT:
            if (state->anchor == state->caret) return 0;
            SetClipboardText(SelectedText(state));
            // Cutting is copying and then clearing. In a read-only field the copy still happens,
            // and the check below stops the removal.
            [[fallthrough]];
        case WM_CLEAR:
            if (!ReadOnly(hwnd) && ReplaceSelection(hwnd, state, "")) Changed(hwnd, state);
            return 0;
        case WM_PASTE:
            // Pasted text is subject to the limit and, in a single-line field, to the cut at the
            // first line break.
            if (!ReadOnly(hwnd) && ReplaceSelection(hwnd, state, GetClipboardText()))
                Changed(hwnd, state);
            return 0;
        case EM_GETSEL: {
            auto start = static_cast<DWORD>(SelectionStart(state)),
                 end = static_cast<DWORD>(SelectionEnd(state));
            if (wParam) *reinterpret_cast<DWORD*>(wParam) = start;
            if (lParam) *reinterpret_cast<DWORD*>(lParam) = end;
            // Each half saturates at 65535 instead of wrapping to a small, plausible offset.
            return static_cast<LRESULT>(MAKELONG(static_cast<WORD>(std::min<DWORD>(start, 0xFFFF)),
                                                 static_cast<WORD>(std::min<DWORD>(end, 0xFFFF))));
        }
        case EM_SETSEL: {
            int size = static_cast<int>(state->text.size());
            // Narrowing to LONG first makes a -1 come out as -1 whether it was passed as 32 or 64
            // bits.
            int start = static_cast<int>(static_cast<LONG>(wParam));
            int end = static_cast<int>(static_cast<LONG>(lParam));
            if (start < 0) {
                // -1 removes the selection and leaves the caret where it is.
                state->anchor = state->caret;
            } else {
                // An end below the start is accepted: the caret then sits before the anchor, and
                // SelectionStart and SelectionEnd put the two in order.
                if (end < 0 || end > size) end = size;
                state->anchor = std::min(start, size);
                state->caret = end;
            }
            ScrollToCaret(hwnd, state);
            InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        }
        case EM_REPLACESEL: {
            const char* text = reinterpret_cast<const char*>(lParam);
            // The read-only style is not consulted, as it restrains the user and not the program;
            // the limit does apply.
            if (ReplaceSelection(hwnd, state, text ? text : "")) Changed(hwnd, state);
            return 0;
        }
        case EM_GETLINECOUNT:
            return static_cast<LRESULT>(LineStarts(state->text, Multiline(hwnd)).size());
        case EM_LINEINDEX: {
            starts = LineStarts(state->text, Multiline(hwnd));
            int line = static_cast<int>(static_cast<LONG>(wParam));
            // -1 asks for the line with the caret; a line past the last one returns -1.
            if (line < 0) line = LineOf(starts, state->caret);
            if (line >= static_cast<int>(starts.size())) return -1;
            return starts[static_cast<std::size_t>(line)];
        }
        case EM_LINEFROMCHAR: {
            starts = LineStarts(state->text, Multiline(hwnd));
            int position = static_cast<int>(static_cast<LONG>(wParam));
            // Here -1 means the start of the selection, whereas EM_LINELENGTH takes the caret.
            if (position < 0) position = SelectionStart(state);
            return LineOf(starts, std::min(position, static_cast<int>(state->text.size())));
        }
        case EM_LINELENGTH: {
            starts = LineStarts(state->text, Multiline(hwnd));
            int position = static_cast<int>(static_cast<LONG>(wParam));
            if (position < 0) position = state->caret;
            // A position equal to the text's size is still valid and belongs to the last line.
            if (position > static_cast<int>(state->text.size())) return 0;
            int line = LineOf(starts, position);
            return LineEnd(state->text, starts, line) - starts[static_cast<std::size_t>(line)];
        }
        case EM_GETLINE: {
            // The first WORD of the buffer holds its size; the line is not terminated.
            starts = LineStarts(state->text, Multiline(hwnd));
            int line = static_cast<int>(wParam);
            char* buffer = reinterpret_cast<char*>(lParam);
            if (buffer == nullptr || line < 0 || line >= static_cast<int>(starts.size())) return 0;
            WORD size;
            // memcpy reads the size because a char buffer need not be aligned for a WORD.
            std::memcpy(&size, buffer, sizeof size);
            int start = starts[static_cast<std::size_t>(line)];
            int length = std::min<int>(size, LineEnd(state->text, starts, line) - start);
            std::memcpy(buffer, state->text.data() + start, static_cast<std::size_t>(length));
            return length;
        }
        case EM_LIMITTEXT:
            // Zero asks for the largest limit. A limit below the present length does not shorten
            // the text; it only stops further insertions.
            state->limit =
                wParam == 0 ? 0x7FFFFFFE : static_cast<int>(std::min<WPARAM>(wParam, 0x7FFFFFFE));
            return 0;
        case EM_GETLIMITTEXT:
            return state->limit;
        case EM_GETMODIFY:
            return state->modified ? TRUE : FALSE;
        case EM_SETMODIFY:
            state->modified = wParam != 0;
            return 0;
        case EM_SETREADONLY: {
            LONG style = GetWindowLong(hwnd, GWL_STYLE);
            // The style bit is the sole record of the read-only state, and ReadOnly sees the
            // change at its next call. The repaint switches the background colour.
            SetWindowLong(hwnd, GWL_STYLE,
                          wParam ? (style | static_cast<LONG>(ES_READONLY))
                                 : (style & ~static_cast<LONG>(ES_READONLY)));
            InvalidateRect(hwnd, nullptr, FALSE);
            return TRUE;
        }
        case EM_SCROLLCARET:
            ScrollToCaret(hwnd, state);
            InvalidateRect(hwnd, nullptr, FALSE);
            return TRUE;
        default:
            return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

}  // namespace

void RegisterEditClass() {
    // Needs no class styles of its own. Without CS_DBLCLKS, by the Windows rule, the second press
    // of a double click arrives as another WM_LBUTTONDOWN and just places the caret again.
    RegisterControlClass(WC_EDIT, &EditProcedure, 0);
}

}  // namespace platform::controls_detail
