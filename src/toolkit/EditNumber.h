#pragma once

// A field for a whole number, or with "SUPPORTSFLOAT" a decimal one (',' or
// '.' before the decimals), within "LIMINF" and "LIMSUP" inclusive. Typing is
// limited to digits, blanks, '-' and, for a decimal field, the separators.

#include <climits>
#include <cstdint>
#include <string>

#include "toolkit/EditField.h"

class EditNumber : public EditField {
  public:
    EditNumber(Fenetre* parent, int x, int y, int width, int height, const char* text,
               std::int32_t kind, ResourceList resources = {});

    bool SetResource(const char* name, const ResourceValue& value) override;
    bool AcceptChar(char character) override;
    std::string Refusal(const std::string& text) override;

    // A decimal field only. For an invalid text, what the reading had reached.
    virtual void GetValue(double& value);
    // The number cut toward zero; an invalid text leaves value as it was.
    virtual void GetValue(int& value);
    // A decimal field only; shown with six decimals.
    virtual void SetValue(double value);
    virtual void SetValue(int value);

    // Reads the text; false when it is not a number within the limits, with
    // number holding what the reading had reached.
    bool ParseNumber(const std::string& text, double& number) const;

    std::int32_t limInf = INT32_MIN;
    std::int32_t limSup = INT32_MAX;
    std::int32_t supportsFloat = 0;
};
