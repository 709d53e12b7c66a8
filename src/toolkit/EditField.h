#pragma once

// Text entry: a single- or multi-line field ("MULTILINE"), read-only or not
// ("READONLY": the text can still be selected and copied), with a label made
// from its "CAPTION", to its left from x "STATICLIMIT" up to 5 pixels before
// the field, or above it ("LABELPOS" non-zero). The field owns its label.
//
// Each field filters typed characters (AcceptChar) and checks its whole text
// when it loses the focus (Validate). A text that fails is not kept: the field
// shows again the last text that passed (or that the program set), and a
// warning box tells the user why the text was refused. The focus loss then goes
// on as usual. Pasted text and text the program sets are not filtered.
//
// The field's value lives in the native control's text. User-interface thread
// only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "toolkit/Static.h"
#include "toolkit/Widget.h"

class EditField : public Widget {
  public:
    EditField(Fenetre* parent, int x, int y, int width, int height, const char* text,
              std::int32_t kind, ResourceList resources = {});
    ~EditField() override;

    bool SetResource(const char* name, const ResourceValue& value) override;
    int HandleMessage(platform::HWND hwnd, platform::UINT message, platform::WPARAM wParam,
                      platform::LPARAM lParam) override;

    virtual bool AcceptChar(char character);
    // Whether the whole text is acceptable; Refusal says why not.
    virtual bool Validate(const std::string& text);
    // Why the text is refused, in words for the user; empty when it is not.
    virtual std::string Refusal(const std::string& text);

    // The text, GetTextLength characters of it (for a multi-line field the
    // line breaks are not counted, so the text is cut by that many).
    virtual std::string GetText();
    // Replaces the text (null clears it); it becomes the text kept when a
    // later one is refused.
    virtual void SetText(const char* text);
    virtual int GetTextLength();
    virtual int GetLineLength(int line);
    virtual int GetLineCount();

    // The text shown again when the user's text is refused.
    const std::string& LastValidText() const { return lastValidText; }

    // Checks the text as a focus loss does: a refused text gives way to the
    // last valid one, a warning says why, and onRefused is told. Returns
    // whether the text passed. A window calls it for the field that has the
    // focus before it takes the field's value (a dialog's OK by Enter).
    bool CheckText();
    // Told once a text was refused and the warning was shown; a dialog puts the
    // focus back on the field with it.
    std::function<void(EditField& field)> onRefused;

    std::int32_t kind = 0;
    std::optional<std::string> caption;
    std::int32_t multiLine = 0;
    std::int32_t readOnly = 0;
    std::int32_t staticLimit = 0;
    std::int32_t labelPosition = 0;
    std::unique_ptr<Static> label;

  protected:
    // A base constructor for the derived fields, which run Create themselves.
    struct Deferred {};
    EditField(Fenetre* parent, int x, int y, int width, int height, const char* text, Deferred);
    virtual void Create(std::int32_t kind, ResourceList resources);

  private:
    std::string lastValidText;
};
