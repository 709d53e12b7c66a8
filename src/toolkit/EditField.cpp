/*
 * Wraps a copied edit control class and guards what the user leaves in it. Create makes the
 * optional label, then the native field. Afterwards HandleMessage sees the field's own messages: a
 * typed character goes to AcceptChar, and a focus loss goes to CheckText, which asks Refusal about
 * the whole text. A text that passes becomes lastValidText; one that fails is replaced by it.
 * Derived fields change the rules by overriding AcceptChar and Refusal.
 */
#include "toolkit/EditField.h"

#include <vector>

#include "platform/controls/CommCtrl.h"
#include "platform/windows/Windows.h"
#include "shell/globals.h"
#include "toolkit/Fenetre.h"

using namespace platform;

static constexpr const char* kModule = "EditField";
static constexpr const char* kFieldClass = "betteredit";

static constexpr ResourceDescriptor<EditField> kEditFieldResources[] = {
    {"STATICLIMIT", &EditField::staticLimit}, {"CAPTION", nullptr, &EditField::caption},
    {"MULTILINE", &EditField::multiLine},     {"READONLY", &EditField::readOnly},
    {"LABELPOS", &EditField::labelPosition},
};

EditField::EditField(Fenetre* parent, int x, int y, int width, int height, const char* text,
                     std::int32_t kind, ResourceList resources)
    : Widget(parent, x, y, width, height, text) {
    Create(kind, resources);
}

// Leaves out Create on purpose: while a base constructor runs, virtual calls do not reach the
// derived class. A derived field calls Create from its own constructor, when its SetResource
// override is in effect.
EditField::EditField(Fenetre* parent, int x, int y, int width, int height, const char* text,
                     Deferred)
    : Widget(parent, x, y, width, height, text) {}

EditField::~EditField() = default;

bool EditField::SetResource(const char* name, const ResourceValue& value) {
    return ApplyResourceTable<EditField>(*this, kEditFieldResources, name, value, kModule) ||
           Widget::SetResource(name, value);
}

void EditField::Create(std::int32_t fieldKind, ResourceList resources) {
    CopyControlClass(WC_EDIT, kFieldClass, kModule);
    exStyle |= WS_EX_CLIENTEDGE;
    style |= WS_CHILD | WS_VISIBLE | WS_TABSTOP;
    kind = fieldKind;
    ApplyResources(resources, kModule, __LINE__);
    if (caption) {
        if (labelPosition == 0) {
            // The label fills the space between staticLimit and the field less a gap of 5: with
            // staticLimit 10 and x 100 it is 85 wide and ends at 95.
            label = std::make_unique<Static>(parent, staticLimit, y, x - staticLimit - 5, height,
                                             caption->c_str(), 0, ResourceList{{"JUSTIFY", 1}});
        } else {
            label = std::make_unique<Static>(parent, x, y - 20, width - x, 20, caption->c_str(), 0,
                                             ResourceList{{"JUSTIFY", 2}});
        }
    }
    if (multiLine) {
        style |= ES_MULTILINE;
    }
    if (readOnly) {
        style |= ES_READONLY;
    }
    CreateControl(kFieldClass, kModule, __LINE__, true);
    RouteOwnMessages(true);
    // Until a text passes or SetText is called, a refused text gives way to this starting one.
    lastValidText = name.value_or("");
}

bool EditField::AcceptChar(char) {
    return true;
}

bool EditField::Validate(const std::string& text) {
    return Refusal(text).empty();
}

std::string EditField::Refusal(const std::string&) {
    return {};
}

int EditField::HandleMessage(HWND handle, UINT message, WPARAM wParam, LPARAM) {
    // Messages that carry another window's handle, such as the parent's WM_COMMAND, are let
    // through: 1 means go on, 0 ends the message.
    if (handle != hwnd) {
        return 1;
    }
    if (message == WM_CHAR) {
        // Text beyond ASCII is taken as it is; the filters are about ASCII.
        return wParam >= 128 || AcceptChar(static_cast<char>(wParam)) ? 1 : 0;
    }
    if (message == WM_KILLFOCUS) {
        CheckText();
        return 1;
    }
    return 1;
}

bool EditField::CheckText() {
    std::string text = GetText();
    std::string why = Refusal(text);
    if (why.empty()) {
        lastValidText = text;
        return true;
    }
    // The kept value comes back before the user reads why, so that the box,
    // which takes the focus, finds a valid field.
    SetWindowText(hwnd, lastValidText.c_str());
    ShowWarning("%s%s\"%s\" was refused: %s.\nThe field keeps \"%s\".",
                caption ? caption->c_str() : "", caption ? ": " : "", text.c_str(), why.c_str(),
                lastValidText.c_str());
    if (onRefused) onRefused(*this);
    return false;
}

std::string EditField::GetText() {
    int length = GetTextLength();
    // One more than the length, because the count given to GetWindowText includes the closing
    // null.
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1, '\0');
    GetWindowText(hwnd, buffer.data(), length + 1);
    return std::string(buffer.data());
}

void EditField::SetText(const char* text) {
    lastValidText = text != nullptr ? text : "";
    SetWindowText(hwnd, lastValidText.c_str());
}

int EditField::GetTextLength() {
    if (!multiLine) {
        return static_cast<int>(SendMessage(hwnd, EM_LINELENGTH, 0, 0));
    }
    int total = 0;
    for (int line = 0, count = GetLineCount(); line < count; ++line) {
        total += GetLineLength(line);
    }
    return total;
}

int EditField::GetLineLength(int line) {
    // EM_LINELENGTH takes a character position, not a line number, so the line's first character
    // is looked up first. The line must exist: for one past the end EM_LINEINDEX gives -1, which
    // does not stand for a line.
    LRESULT first = SendMessage(hwnd, EM_LINEINDEX, static_cast<WPARAM>(line), 0);
    return static_cast<int>(SendMessage(hwnd, EM_LINELENGTH, static_cast<WPARAM>(first), 0));
}

int EditField::GetLineCount() {
    return static_cast<int>(SendMessage(hwnd, EM_GETLINECOUNT, 0, 0));
}
