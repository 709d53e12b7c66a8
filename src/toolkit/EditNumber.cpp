/*
 * Reads and writes a number through the text of an EditField. Read holds the whole grammar and the
 * limit check; ParseNumber and Refusal both go through it, so a text that the focus check accepts
 * is also one that ParseNumber accepts. The SetValue methods format the number and hand it to
 * SetText, which also makes it the text restored after a refusal.
 */
#include "toolkit/EditNumber.h"

#include <cstdio>
#include <cstdlib>

#include "shell/globals.h"

static constexpr const char* kModule = "EditNumber";

static constexpr ResourceDescriptor<EditNumber> kEditNumberResources[] = {
    {"LIMINF", &EditNumber::limInf},
    {"LIMSUP", &EditNumber::limSup},
    {"SUPPORTSFLOAT", &EditNumber::supportsFloat},
};

EditNumber::EditNumber(Fenetre* parent, int x, int y, int width, int height, const char* text,
                       std::int32_t kind, ResourceList resources)
    : EditField(parent, x, y, width, height, text, Deferred{}) {
    Create(kind, resources);
    // The defaults have to be in place before the resources are applied here, since setting them
    // afterwards would wipe out the limits the caller gave.
    limInf = INT32_MIN;
    limSup = INT32_MAX;
    supportsFloat = 0;
    ApplyResources(resources, kModule, __LINE__);
}

bool EditNumber::SetResource(const char* name, const ResourceValue& value) {
    return ApplyResourceTable<EditNumber>(*this, kEditNumberResources, name, value, kModule) ||
           EditField::SetResource(name, value);
}

bool EditNumber::AcceptChar(char character) {
    const auto code = static_cast<unsigned char>(character);
    // Control codes and 127 pass because editing keys arrive as characters too, Backspace as 8 for
    // instance. A '-' passes whatever the limits are; Read decides about it later.
    if ((character >= '0' && character <= '9') || code < 32 || code == 127 || character == ' ' ||
        character == '-') {
        return true;
    }
    return supportsFloat && (character == ',' || character == '.');
}

static bool IsBlank(char character) {
    return character == ' ' || character == '\t';
}

// Why a text fails, or empty; number gets what the reading reached.
static std::string Read(const EditNumber& field, const std::string& text, double& number) {
    number = 0;
    const char* at = text.c_str();
    while (IsBlank(*at)) ++at;
    bool negative = false;
    if (*at == '-') {
        if (field.limInf >= 0) {
            return "a negative number is not allowed here";
        }
        negative = true;
        ++at;
        while (IsBlank(*at)) ++at;
    }
    // Checked by hand because strtoll would take a sign of its own: "--5" and "+5" are refused
    // here, and so is ".5", which lacks a digit before the separator.
    if (*at < '0' || *at > '9') {
        return "it is not a number";
    }
    char* end = nullptr;
    long long whole = std::strtoll(at, &end, 10);
    number = static_cast<double>(whole);
    at = end;
    while (IsBlank(*at)) ++at;
    if ((*at == '.' || *at == ',') && field.supportsFloat) {
        // The separator is replaced by '.', so both spellings read alike: "3,25" gives ".25", and
        // the number becomes 3 + 0.25. A bare "3," leaves nothing to read and is refused.
        std::string fraction = std::string(".") + (at + 1);
        char* fractionEnd = nullptr;
        double part = std::strtod(fraction.c_str(), &fractionEnd);
        if (fractionEnd == fraction.c_str()) {
            return "it is not a number";
        }
        // The rebuilt string lines up with the text from the separator on, so the same count moves
        // both: 3 characters for ",25".
        at += fractionEnd - fraction.c_str();
        while (IsBlank(*at)) ++at;
        number += part;
    }
    if (*at != '\0') {
        return field.supportsFloat ? "it is not a number" : "it is not a whole number";
    }
    // The sign comes after the fraction is added: "-1.5" is 1 + 0.5, then negated. Negating the
    // whole part first would give -0.5.
    if (negative) {
        number = -number;
    }
    if (number < field.limInf || number > field.limSup) {
        char range[96];
        std::snprintf(range, sizeof range, "the number must lie between %d and %d", field.limInf,
                      field.limSup);
        return range;
    }
    return {};
}

bool EditNumber::ParseNumber(const std::string& text, double& number) const {
    return Read(*this, text, number).empty();
}

std::string EditNumber::Refusal(const std::string& text) {
    double number = 0;
    return Read(*this, text, number);
}

void EditNumber::GetValue(double& value) {
    if (!supportsFloat) {
        FATAL("EditNumber::GetValue(double &value) ", 0);
    }
    ParseNumber(GetText(), value);
}

void EditNumber::GetValue(int& value) {
    double number = 0;
    if (ParseNumber(GetText(), number)) {
        // The cast cannot overflow, because a number that passed lies between two 32-bit limits.
        // It drops the decimals: -2.7 becomes -2.
        value = static_cast<int>(number);
    }
}

void EditNumber::SetValue(double value) {
    if (!supportsFloat) {
        FATAL("EditNumber::SetValue(double value) ", 0);
    }
    char text[64];
    std::snprintf(text, sizeof text, "%lf", value);
    SetText(text);
}

void EditNumber::SetValue(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    SetText(text);
}
