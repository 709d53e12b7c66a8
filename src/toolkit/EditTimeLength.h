#pragma once

// A field for a duration in milliseconds, typed as seconds ("90"), minutes and
// seconds ("1:30") and optionally milliseconds after a '.' or ',' ("1:30.250";
// the digits count milliseconds: "1.5" is 1005 ms). Seconds are not limited to
// 59. A minus sign only with "ALLOWNEGATIVE". The field shows a value as
// "M:SS", or "M:SS.mmm" with "ALLOWMS"; a text the user typed and left is shown
// back that way. "DISPLAYNEGATIVE" is accepted and stored.

#include <cstdint>
#include <string>

#include "toolkit/EditField.h"

class EditTimeLength : public EditField {
  public:
    EditTimeLength(Fenetre* parent, int x, int y, int width, int height, const char* text,
                   std::int32_t kind, ResourceList resources = {});

    bool SetResource(const char* name, const ResourceValue& value) override;
    int HandleMessage(platform::HWND hwnd, platform::UINT message, platform::WPARAM wParam,
                      platform::LPARAM lParam) override;
    bool AcceptChar(char character) override;
    std::string Refusal(const std::string& text) override;

    // The text's value, 0 when it is invalid.
    virtual void GetValue(int& milliseconds);
    virtual void SetValue(int milliseconds);

    // Reads the text; false when it is not a duration this field takes.
    bool ParseTime(const std::string& text, int& milliseconds) const;
    // The text SetValue shows for the value.
    std::string Format(int milliseconds) const;

    std::int32_t allowNegative = 0;
    std::int32_t displayNegative = 0;
    std::int32_t allowMs = 0;
};
