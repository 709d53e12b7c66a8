/*
 * Converts between a typed duration and a count of milliseconds. Read does the parsing for both
 * ParseTime and Refusal, and Format is the way back, used by SetValue and after typing. When the
 * field loses the focus, HandleMessage first rewrites a valid text in the form Format gives, then
 * lets EditField check the text and keep it as the last valid one. An invalid text is left
 * untouched for EditField to refuse.
 */
#include "toolkit/EditTimeLength.h"

#include <cstdio>
#include <cstdlib>

#include "platform/windows/Windows.h"

using namespace platform;

static constexpr const char* kModule = "EditTimeLength";

static constexpr ResourceDescriptor<EditTimeLength> kEditTimeLengthResources[] = {
    {"ALLOWNEGATIVE", &EditTimeLength::allowNegative},
    {"ALLOWMS", &EditTimeLength::allowMs},
    {"DISPLAYNEGATIVE", &EditTimeLength::displayNegative},
};

EditTimeLength::EditTimeLength(Fenetre* parent, int x, int y, int width, int height,
                               const char* text, std::int32_t kind, ResourceList resources)
    : EditField(parent, x, y, width, height, text, Deferred{}) {
    Create(kind, resources);
    // These defaults must come before the resources are applied, or they would undo the caller's
    // settings.
    allowNegative = 0;
    displayNegative = 0;
    allowMs = 0;
    ApplyResources(resources, kModule, __LINE__);
}

bool EditTimeLength::SetResource(const char* name, const ResourceValue& value) {
    return ApplyResourceTable<EditTimeLength>(*this, kEditTimeLengthResources, name, value,
                                              kModule) ||
           EditField::SetResource(name, value);
}

bool EditTimeLength::AcceptChar(char character) {
    const auto code = static_cast<unsigned char>(character);
    return (character >= '0' && character <= '9') || code < 32 || code == 127 || character == ' ' ||
           character == ',' || character == '.' || character == '-' || character == ':';
}

static bool IsBlank(char character) {
    return character == ' ' || character == '\t';
}

static bool IsDigit(char character) {
    return character >= '0' && character <= '9';
}

// Why the text fails, or empty; milliseconds gets the value when it passes.
static std::string Read(const EditTimeLength& field, const std::string& text, int& milliseconds) {
    // Every refusal below leaves the result at 0, as the value is stored only once all checks have
    // passed.
    milliseconds = 0;
    long long minutes = 0, seconds = 0, thousandths = 0;
    bool negative = false, colon = false;
    const char* at = text.c_str();
    char* end = nullptr;
    while (IsBlank(*at)) ++at;
    if (*at == '-') {
        if (!field.allowNegative) {
            return "a negative time is not allowed here";
        }
        negative = true;
        ++at;
        while (IsBlank(*at)) ++at;
    }
    // Runs at most twice, the second time after a colon. For "1:30.250" the first pass reads 1 and
    // moves it to minutes; the second reads 30 seconds and 250 thousandths, which makes (1 * 60 +
    // 30) * 1000 + 250 = 90250.
    for (;;) {
        if (!IsDigit(*at)) {
            break;  // a missing number counts as 0, and the rest is not read
        }
        seconds = std::strtoll(at, &end, 10);
        at = end;
        while (IsBlank(*at)) ++at;
        if (*at == '\0') {
            break;
        }
        if (!colon && *at == ':') {
            ++at;
            while (IsBlank(*at)) ++at;
            minutes = seconds;
            // Without this reset "2:" would count its 2 twice, as minutes and as seconds; with it
            // the missing seconds are 0 and the text means 120000.
            seconds = 0;
            colon = true;
            continue;
        }
        if (*at == '.' || *at == ',') {
            ++at;
            while (IsBlank(*at)) ++at;
            // A separator with nothing after it is accepted: "5." is 5000.
            if (*at == '\0') {
                break;
            }
            if (!IsDigit(*at)) {
                return "milliseconds must be digits";
            }
            thousandths = std::strtoll(at, &end, 10);
            at = end;
            while (IsBlank(*at)) ++at;
            if (*at != '\0') {
                return "type minutes:seconds.milliseconds, such as 1:30.250";
            }
            break;
        }
        // A colon can get here only when one was already read, as in "1:2:3", so it has its own
        // message.
        return *at == ':' ? "a time has one colon at most"
                          : "type minutes:seconds.milliseconds, such as 1:30.250";
    }
    if (thousandths > 999) {
        return "milliseconds go from 0 to 999";
    }
    long long value = (minutes * 60 + seconds) * 1000 + thousandths;
    // The limit is tested before the sign is applied, so a value that passes fits in an int with
    // either sign.
    if (value > INT32_MAX) {
        return "the time is too long";
    }
    milliseconds = static_cast<int>(negative ? -value : value);
    return {};
}

bool EditTimeLength::ParseTime(const std::string& text, int& milliseconds) const {
    return Read(*this, text, milliseconds).empty();
}

std::string EditTimeLength::Refusal(const std::string& text) {
    int milliseconds = 0;
    return Read(*this, text, milliseconds);
}

void EditTimeLength::GetValue(int& milliseconds) {
    if (!ParseTime(GetText(), milliseconds)) {
        milliseconds = 0;
    }
}

std::string EditTimeLength::Format(int milliseconds) const {
    // Widened first, because the lowest int has no positive counterpart in an int and could not be
    // negated below.
    long long value = milliseconds;
    const char* sign = value < 0 ? "-" : "";
    value = value < 0 ? -value : value;
    char text[48];
    if (allowMs) {
        // Minutes are not carried into hours: 3600000 is shown as "60:00.000", and 90250 as
        // "1:30.250".
        std::snprintf(text, sizeof text, "%s%lld:%02lld.%03lld", sign, value / 60000,
                      (value / 1000) % 60, value % 1000);
    } else {
        std::snprintf(text, sizeof text, "%s%lld:%02lld", sign, value / 60000, (value / 1000) % 60);
    }
    return text;
}

void EditTimeLength::SetValue(int milliseconds) {
    SetText(Format(milliseconds).c_str());
}

int EditTimeLength::HandleMessage(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    // A valid text the user leaves is shown back in the field's own form.
    if (handle == hwnd && message == WM_KILLFOCUS && !readOnly) {
        int milliseconds = 0;
        std::string text = GetText();
        // Without allowMs, Format would show 90250 as "1:30" and lose the 250 ms, so such a text
        // stays as typed. A typed "90" becomes "1:30", and an empty field, which reads as 0,
        // becomes "0:00".
        if (ParseTime(text, milliseconds) && (milliseconds % 1000 == 0 || allowMs)) {
            std::string shown = Format(milliseconds);
            if (shown != text) {
                SetText(shown.c_str());
            }
        }
    }
    // Comes last so that the focus check reads the rewritten text and keeps that form as the last
    // valid one.
    return EditField::HandleMessage(handle, message, wParam, lParam);
}
