/*
 * Builds the dialog window and runs its own message loop until a choice, a cancel or a quit. One
 * DialogState on the stack of RunFileDialog ties everything together: the window procedure finds
 * it through a window property, the handlers change it, and the loop ends once its done flag is
 * set. Navigate sets the folder and Fill reloads the list, while Accept and Activate either open a
 * folder or pass a name to AcceptName, which checks it and calls Finish.
 */
#include "platform/windows/FileDialogWindow.h"

#include <filesystem>
#include <system_error>

#include "platform/controls/CommCtrl.h"
#include "platform/display/Backend.h"
#include "platform/windows/FileDialogFolder.h"
#include "platform/windows/Windows.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

constexpr const char* kDialogClass = "PulsadeckFileDialog";
constexpr const char* kStateProperty = "PulsadeckFileDialogState";
constexpr int kWidth = 540;
constexpr int kHeight = 420;

// Must outlive the window property that points to it. The window and its controls are referred to
// by handle and go away with DestroyWindow, not with this struct.
struct DialogState {
    FileDialogRequest request;
    HWND dialog = nullptr;
    HWND folderLabel = nullptr;
    HWND list = nullptr;
    HWND name = nullptr;
    HWND types = nullptr;
    bool typesAreList = false;  // too many types for a row of tabs
    // The row of the type list whose patterns were last applied. Used when typesAreList is set,
    // where the message loop looks for changes itself.
    int shownType = 0;
    std::string folder;
    std::vector<FolderEntry> entries;
    // Compared with the name field to tell a list selection from a name the user typed.
    std::string selectionText;   // what the name field shows for a list selection
    std::vector<int> shownRows;  // the selection it shows
    bool done = false;
    // Stays empty on cancel, as done is then set without a call to Finish.
    std::optional<std::vector<std::string>> chosen;
};

// Null while CreateWindowEx is still running and again once the property is removed, so the window
// procedure has to test it.
DialogState* StateOf(HWND hwnd) {
    return static_cast<DialogState*>(GetProp(hwnd, kStateProperty));
}

std::string Patterns(const DialogState& state) {
    if (state.request.filters.empty()) return "*";
    LRESULT index = state.typesAreList ? SendMessage(state.types, LVM_GETNEXTITEM,
                                                     static_cast<WPARAM>(-1), LVNI_SELECTED)
                                       : SendMessage(state.types, TCM_GETCURSEL, 0, 0);
    // With no type selected the control answers -1, and the first filter applies.
    if (index < 0 || index >= static_cast<LRESULT>(state.request.filters.size())) index = 0;
    return state.request.filters[static_cast<std::size_t>(index)].second;
}

std::string TextOf(HWND hwnd) {
    int length = GetWindowTextLength(hwnd);
    // One extra byte for the terminator that GetWindowText writes; the resize below drops it
    // again.
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    GetWindowText(hwnd, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

// Keeps list row i equal to entries[i], which the selection code relies on when it uses a row as
// an index. The patterns are read from the types control, so that control must exist before the
// first call.
void Fill(DialogState& state) {
    state.entries = ListFolder(state.folder, Patterns(state));
    SendMessage(state.list, LVM_DELETEALLITEMS, 0, 0);
    for (std::size_t i = 0; i < state.entries.size(); ++i) {
        const FolderEntry& entry = state.entries[i];
        // A copy, because pszText takes a pointer to non-const characters.
        std::string shown = entry.name;
        LVITEM item{};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = static_cast<int>(i);
        item.pszText = shown.data();
        item.lParam = static_cast<LPARAM>(i);
        SendMessage(state.list, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item));
        std::string kind = entry.folder ? "Folder" : "";
        item.mask = LVIF_TEXT;
        item.iSubItem = 1;
        item.pszText = kind.data();
        SendMessage(state.list, LVM_SETITEMTEXT, i, reinterpret_cast<LPARAM>(&item));
    }
    SetWindowText(state.folderLabel, state.folder.c_str());
    // The new rows have nothing selected. The name field keeps its text, and forgetting
    // selectionText makes Accept treat that text as typed, to be looked up in the new folder.
    state.selectionText.clear();
    state.shownRows.clear();
}

void Navigate(DialogState& state, const fs::path& to) {
    std::error_code error;
    // Resolves ".." and links, also when the last parts of the path do not exist:
    // "/music/albums/.." becomes "/music". If that fails, the path is tidied as text alone.
    fs::path target = fs::weakly_canonical(to, error);
    if (error) target = to.lexically_normal();
    state.folder = target.string();
    Fill(state);
}

// Each query searches after the row given, so -1 starts at the top, and a negative answer ends the
// walk. The rows come back in ascending order.
std::vector<int> Selected(const DialogState& state) {
    std::vector<int> rows;
    for (LRESULT row =
             SendMessage(state.list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED);
         row >= 0;
         row = SendMessage(state.list, LVM_GETNEXTITEM, static_cast<WPARAM>(row), LVNI_SELECTED)) {
        rows.push_back(static_cast<int>(row));
    }
    return rows;
}

// The selected files' names go to the name field, quoted when there are several.
// A choice of several holds files only: folders (".." among them, as Ctrl+A
// selects every row) are let go.
void ShowSelection(DialogState& state) {
    std::vector<int> rows = Selected(state);
    // A single selected folder is left alone, so that Enter or the default button can still open
    // it.
    if (rows.size() > 1) {
        std::erase_if(rows, [&state](int row) {
            if (row >= static_cast<int>(state.entries.size()) || !state.entries[row].folder) {
                return false;
            }
            // The state itself is left at 0, and with LVIS_SELECTED in the mask this clears the
            // selection of the row.
            LVITEM item{};
            item.stateMask = LVIS_SELECTED;
            SendMessage(state.list, LVM_SETITEMSTATE, static_cast<WPARAM>(row),
                        reinterpret_cast<LPARAM>(&item));
            return true;
        });
    }
    std::vector<std::string> names;
    for (int row : rows) {
        if (row < static_cast<int>(state.entries.size()) && !state.entries[row].folder) {
            names.push_back(state.entries[row].name);
        }
    }
    // With no file selected, the name field and selectionText stay as they are, so choosing a
    // folder does not wipe a typed name.
    if (names.empty()) return;
    std::string text;
    if (names.size() == 1) {
        text = names.front();
    } else {
        // Two files give "a.mp3" "b.mp3", each in quotes with a space between them.
        for (const std::string& name : names) text += (text.empty() ? "\"" : " \"") + name + "\"";
    }
    state.selectionText = text;
    SetWindowText(state.name, text.c_str());
}

std::string Title(const DialogState& state) {
    if (!state.request.title.empty()) return state.request.title;
    return state.request.save ? "Save As" : "Open";
}

// Setting done lets the loop in RunFileDialog end; the window itself is destroyed there.
void Finish(DialogState& state, std::vector<std::string> paths) {
    state.chosen = std::move(paths);
    state.done = true;
}

// One typed or chosen name: a folder navigates, a file is checked and chosen.
void AcceptName(DialogState& state, std::string text) {
    if (text.empty()) return;
    // An absolute path is taken as typed, anything else is relative to the folder shown.
    fs::path path = fs::path(text).is_absolute() ? fs::path(text) : fs::path(state.folder) / text;
    std::error_code error;
    if (fs::is_directory(path, error)) {
        Navigate(state, path);
        // Cleared so that the next Enter does not try the same folder name again inside the new
        // folder.
        SetWindowText(state.name, "");
        return;
    }
    std::string name = path.filename().string();
    // A path that ends in a slash but is no folder has no file name, and the dialog stays open.
    if (name.empty()) return;
    // Done before the existence tests, so that they and the overwrite question see the final name.
    // With the extension "m3u", "mix" becomes "mix.m3u", while "mix.v2" already has a dot and
    // stays.
    if (state.request.save && !state.request.defaultExtension.empty() &&
        name.find('.') == std::string::npos) {
        path += "." + state.request.defaultExtension;
        name = path.filename().string();
    }
    const DWORD flags = state.request.flags;
    const bool folderExists = fs::is_directory(path.parent_path(), error);
    // Requiring the file implies requiring its folder, so either flag leads to this message.
    // Returning without Finish keeps the dialog open for another try, as do the refusals below.
    if (!folderExists && (flags & (OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST))) {
        std::string message =
            path.parent_path().string() + "\nPath does not exist.\nCheck the path and try again.";
        MessageBox(state.dialog, message.c_str(), Title(state).c_str(), MB_OK | MB_ICONWARNING);
        return;
    }
    const bool exists = fs::exists(path, error);
    if (!exists && (flags & OFN_FILEMUSTEXIST)) {
        std::string message = name + "\nFile not found.\nCheck the file name and try again.";
        MessageBox(state.dialog, message.c_str(), Title(state).c_str(), MB_OK | MB_ICONWARNING);
        return;
    }
    if (exists && state.request.save && (flags & OFN_OVERWRITEPROMPT)) {
        std::string message = name + " already exists.\nDo you want to replace it?";
        if (MessageBox(state.dialog, message.c_str(), Title(state).c_str(),
                       MB_YESNO | MB_ICONWARNING) != IDYES) {
            return;
        }
    }
    Finish(state, {path.lexically_normal().string()});
}

// OK: the list's selection when the name field still shows it, else the name typed.
void Accept(DialogState& state) {
    const std::string text = TextOf(state.name);
    // With no name, a single selected folder is opened; otherwise the button does nothing.
    if (text.empty()) {
        std::vector<int> rows = Selected(state);
        if (rows.size() == 1 && state.entries[rows.front()].folder) {
            Navigate(state, fs::path(state.folder) / state.entries[rows.front()].name);
        }
        return;
    }
    if (text == state.selectionText && !state.request.save) {
        std::vector<std::string> paths;
        for (int row : Selected(state)) {
            if (!state.entries[row].folder) {
                paths.push_back((fs::path(state.folder) / state.entries[row].name).string());
            }
        }
        // Several files are taken from the listing as they are. A single one goes on to
        // AcceptName, where the flags are checked.
        if (paths.size() > 1) {
            Finish(state, std::move(paths));
            return;
        }
    }
    AcceptName(state, text);
}

void Activate(DialogState& state, int row) {
    // The row is negative when a double click hits no item.
    if (row < 0 || row >= static_cast<int>(state.entries.size())) return;
    const FolderEntry& entry = state.entries[row];
    if (entry.folder) {
        Navigate(state, fs::path(state.folder) / entry.name);
    } else {
        // AcceptName takes its text by value. That matters because it may navigate, and Fill then
        // replaces the entries that this reference points into.
        AcceptName(state, entry.name);
    }
}

// Records what the user wants and leaves ending the dialog to the loop. WM_CLOSE is not passed to
// DefWindowProc, which would destroy the window before RunFileDialog has removed the property.
LRESULT DialogProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    DialogState* state = StateOf(hwnd);
    switch (message) {
        case WM_COMMAND:
            if (state == nullptr) return 0;
            if (LOWORD(wParam) == IDOK) Accept(*state);
            if (LOWORD(wParam) == IDCANCEL) state->done = true;
            return 0;
        case WM_NOTIFY: {
            if (state == nullptr) return 0;
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            // Covers the row of tabs. When the types are shown as a list, the message loop
            // compares its selected row instead.
            if (header->hwndFrom == state->types && header->code == TCN_SELCHANGE) {
                Fill(*state);
            } else if (header->hwndFrom == state->list && header->code == LVN_ITEMCHANGED) {
                ShowSelection(*state);
            } else if (header->hwndFrom == state->list && header->code == NM_DBLCLK) {
                Activate(*state, reinterpret_cast<const NMITEMACTIVATE*>(lParam)->iItem);
            }
            return 0;
        }
        case WM_CLOSE:
            if (state != nullptr) state->done = true;
            return 0;
        default:
            return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

void RegisterDialogClass() {
    // Remains false after a failed registration, so the next dialog tries again.
    static bool registered = false;
    if (registered) return;
    WNDCLASS description{};
    description.style = CS_GLOBALCLASS;
    description.lpfnWndProc = DialogProcedure;
    description.hCursor = LoadCursor(nullptr, IDC_ARROW);
    // A system colour is given as its index plus one, as a null brush would mean no background.
    description.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    description.lpszClassName = kDialogClass;
    registered = RegisterClass(&description) != 0;
}

HWND Child(HWND parent, const char* className, const char* text, DWORD style, int x, int y,
           int width, int height, int id) {
    // For a child window the menu parameter carries the control's id.
    return CreateWindowEx(0, className, text, WS_CHILD | WS_VISIBLE | style, x, y, width, height,
                          parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr,
                          nullptr);
}

// Places the controls from the bottom edge upwards, and creates the types first because their
// height decides where the file list ends. For a client height of 390 the tabs span 282 to 308 and
// the list ends at 274; with a type list they span 232 to 308 and the list ends at 224.
void Build(DialogState& state) {
    HWND d = state.dialog;
    RECT client;
    GetClientRect(d, &client);
    const int w = client.right;
    const int h = client.bottom;
    state.folderLabel = Child(d, WC_STATIC, "", SS_LEFT, 10, 10, w - 20, 18, kFileDialogFolderId);
    // The file types as a row of tabs, or as a small list when they do not fit.
    const int typesTop = h - 108;
    state.types = Child(d, WC_TABCONTROL, "", 0, 10, typesTop, w - 20, 26, kFileDialogTypesId);
    for (std::size_t i = 0; i < state.request.filters.size(); ++i) {
        std::string label = state.request.filters[i].first;
        TCITEM tab{};
        tab.mask = TCIF_TEXT;
        tab.pszText = label.data();
        SendMessage(state.types, TCM_INSERTITEM, i, reinterpret_cast<LPARAM>(&tab));
    }
    RECT last{};
    const std::size_t count = state.request.filters.size();
    int listBottom = h - 116;
    // The tabs do not fit when the last one ends beyond the control's width of w - 20. The test
    // for count comes first, as count - 1 would wrap around for an empty filter list.
    if (count > 0 &&
        SendMessage(state.types, TCM_GETITEMRECT, count - 1, reinterpret_cast<LPARAM>(&last)) &&
        last.right > w - 20) {
        // The tab control goes before its replacement is made, since both use the same id.
        DestroyWindow(state.types);
        state.typesAreList = true;
        const int typesHeight = 76;
        state.types = Child(d, WC_LISTVIEW, "",
                            LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOCOLUMNHEADER, 10,
                            h - 82 - typesHeight, w - 20, typesHeight, kFileDialogTypesId);
        std::string header = "Type";
        LVCOLUMN column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.cx = w - 40;
        column.pszText = header.data();
        SendMessage(state.types, LVM_INSERTCOLUMN, 0, reinterpret_cast<LPARAM>(&column));
        for (std::size_t i = 0; i < count; ++i) {
            std::string label = state.request.filters[i].first;
            LVITEM item{};
            item.mask = LVIF_TEXT;
            item.iItem = static_cast<int>(i);
            item.pszText = label.data();
            SendMessage(state.types, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item));
        }
        // Selects the first type, in step with shownType being 0, so the loop sees no change at
        // the start.
        LVITEM first{};
        first.stateMask = first.state = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessage(state.types, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&first));
        listBottom = h - 90 - typesHeight;
    }
    const bool several = !state.request.save && (state.request.flags & OFN_ALLOWMULTISELECT);
    // Only an open dialog with OFN_ALLOWMULTISELECT may select several rows, so saving yields one
    // path. LVS_SHOWSELALWAYS keeps the selection visible while the name field has the focus.
    state.list =
        Child(d, WC_LISTVIEW, "", LVS_REPORT | LVS_SHOWSELALWAYS | (several ? 0 : LVS_SINGLESEL),
              10, 34, w - 20, listBottom - 34, kFileDialogListId);
    SendMessage(state.list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT,
                LVS_EX_FULLROWSELECT);
    std::string nameColumn = "Name";
    std::string typeColumn = "Type";
    LVCOLUMN column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    // The two columns together take w - 40 of the list's w - 20, which leaves 20 pixels at the
    // right.
    column.cx = w - 20 - 110;
    column.pszText = nameColumn.data();
    SendMessage(state.list, LVM_INSERTCOLUMN, 0, reinterpret_cast<LPARAM>(&column));
    column.cx = 90;
    column.pszText = typeColumn.data();
    SendMessage(state.list, LVM_INSERTCOLUMN, 1, reinterpret_cast<LPARAM>(&column));
    const int nameTop = h - 74;
    Child(d, WC_STATIC, "File name:", SS_LEFT, 10, nameTop + 3, 80, 18, -1);
    state.name = Child(d, WC_EDIT, "", ES_AUTOHSCROLL, 95, nameTop, w - 105, 22, kFileDialogNameId);
    Child(d, WC_BUTTON, state.request.save ? "Save" : "Open", BS_DEFPUSHBUTTON, w - 200, h - 38, 90,
          28, IDOK);
    Child(d, WC_BUTTON, "Cancel", BS_PUSHBUTTON, w - 100, h - 38, 90, 28, IDCANCEL);
}

// The initial file decides first: "/music/a.mp3" gives the folder "/music" and the name "a.mp3",
// and a path that is itself a folder gives no name. A bare "a.mp3" sets the name but leaves the
// folder to initialFolder, then to the current directory, and to "/" when that cannot be read.
fs::path StartFolder(const FileDialogRequest& request, std::string* name) {
    std::error_code error;
    fs::path file(request.initialFile);
    if (!request.initialFile.empty()) {
        if (fs::is_directory(file, error)) return file;
        *name = file.filename().string();
        if (file.has_parent_path() && fs::is_directory(file.parent_path(), error)) {
            return file.parent_path();
        }
    }
    if (!request.initialFolder.empty() && fs::is_directory(request.initialFolder, error)) {
        return request.initialFolder;
    }
    fs::path current = fs::current_path(error);
    return error ? fs::path("/") : current;
}

}  // namespace

std::optional<std::vector<std::string>> RunFileDialog(const FileDialogRequest& request) {
    RegisterDialogClass();
    DialogState state;
    state.request = request;
    SIZE screen = display::CurrentBackend().ScreenSize();
    // Taken before the dialog exists, so that the focus can go back there at the end.
    HWND focus = GetFocus();
    state.dialog = CreateWindowEx(WS_EX_DLGMODALFRAME, kDialogClass, Title(state).c_str(),
                                  WS_POPUP | WS_CAPTION | WS_SYSMENU,
                                  std::max(0, (static_cast<int>(screen.cx) - kWidth) / 2),
                                  std::max(0, (static_cast<int>(screen.cy) - kHeight) / 2), kWidth,
                                  kHeight, request.owner, nullptr, nullptr, nullptr);
    if (state.dialog == nullptr) return std::nullopt;
    // The order from here on matters: the property lets the handlers find the state, Build creates
    // the controls, and Navigate then fills them.
    SetProp(state.dialog, kStateProperty, &state);
    Build(state);
    std::string initialName;
    Navigate(state, StartFolder(request, &initialName));
    SetWindowText(state.name, initialName.c_str());
    ShowWindow(state.dialog, SW_SHOW);
    SetFocus(state.name);
    // A name offered by the caller is selected, so that what the user types replaces it.
    SendMessage(state.name, EM_SETSEL, 0, -1);

    bool quit = false;
    int quitCode = 0;
    while (!state.done && IsWindow(state.dialog)) {
        MSG msg;
        if (!PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // The queue is empty, so the backend may wait or act. False from it ends the dialog
            // with whatever has been chosen so far.
            if (!display::CurrentBackend().FileDialogIdle(state.dialog)) break;
            // The idle call may itself have finished or closed the dialog, and GetMessage would
            // then wait for input that need not come.
            if (state.done || !IsWindow(state.dialog)) break;
            if (GetMessage(&msg, nullptr, 0, 0) <= 0) {
                quit = msg.message == WM_QUIT;
                quitCode = static_cast<int>(msg.wParam);
                break;
            }
        } else if (msg.message == WM_QUIT) {
            quit = true;
            quitCode = static_cast<int>(msg.wParam);
            break;
        }
        // Enter chooses (or opens the focused folder in the list), Escape cancels.
        if (msg.message == WM_KEYDOWN &&
            (msg.hwnd == state.dialog || IsChild(state.dialog, msg.hwnd))) {
            if (msg.wParam == VK_RETURN) {
                // Enter in the list acts on the selected row while the name field still shows the
                // list's choice; a name typed since then takes precedence and goes to Accept.
                if (msg.hwnd == state.list && TextOf(state.name) == state.selectionText) {
                    std::vector<int> rows = Selected(state);
                    if (rows.size() == 1) {
                        Activate(state, rows.front());
                        continue;
                    }
                }
                Accept(state);
                continue;
            }
            if (msg.wParam == VK_ESCAPE) {
                state.done = true;
                continue;
            }
        }
        TranslateMessage(&msg);
        DispatchMessage(&msg);
        if (state.typesAreList && msg.hwnd == state.types && !state.done) {
            LRESULT type =
                SendMessage(state.types, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED);
            if (type >= 0 && type != state.shownType) {
                state.shownType = static_cast<int>(type);
                Fill(state);
            }
        }
        // The list reports no selection changes: look after each of its inputs.
        if (msg.hwnd == state.list && !state.done && IsWindow(state.dialog)) {
            std::vector<int> rows = Selected(state);
            // Without this comparison each message to the list, even a mouse move, would write the
            // selection over a name being typed.
            if (rows != state.shownRows) {
                state.shownRows = rows;
                ShowSelection(state);
            }
        }
    }
    if (IsWindow(state.dialog)) {
        // Removed first, so that messages sent during the destruction find no state.
        RemoveProp(state.dialog, kStateProperty);
        DestroyWindow(state.dialog);
    }
    if (focus != nullptr && IsWindow(focus)) SetFocus(focus);
    // The quit message was taken from the queue here, so it is posted again with its code for the
    // outer loop.
    if (quit) PostQuitMessage(quitCode);
    return state.chosen;
}

}  // namespace platform
