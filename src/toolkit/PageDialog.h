#pragma once

// A modal dialog with OK and Cancel under a tab control whose pages are built
// one at a time: only the controls of the page shown exist. The options dialog
// and the song properties dialog are two.
//
// The flow:
//  - construction makes the buttons and the tabs; the derived class then builds
//    and fills its first page;
//  - leaving a page (a click on a tab, Ctrl+Tab) reads it back, destroys it,
//    builds the new one and fills it;
//  - OK (its button, or Enter) reads the page back and applies; Cancel (its
//    button, Escape, the close box) drops every edit;
//  - a field that refuses its text (see EditField) keeps the dialog open and on
//    its page, with the field's message and the focus back on the field, and
//    nothing of the page is read: neither OK nor a page change goes ahead.
// Tab and Shift+Tab go through the controls of the page shown and the buttons.
//
// User-interface thread only.

#include <initializer_list>
#include <type_traits>
#include <utility>
#include <vector>

#include "toolkit/EditField.h"
#include "toolkit/Fenetre.h"

class Button;
class TabControl;

class PageDialog : public Fenetre {
  public:
    ~PageDialog() override;

    // Runs the dialog modally; true when OK closed it.
    bool Run();

    int OnMessage(platform::HWND hwnd, platform::UINT message, platform::WPARAM wParam,
                  platform::LPARAM lParam) override;

    // The page shown.
    int CurrentPage() const { return page; }
    // The controls of the page shown, in the order they were made.
    const std::vector<Widget*>& PageControls() const { return pageControls; }
    // The page's control with that window name, null when there is none.
    Widget* PageControl(const char* name) const;

    Button* ok = nullptr;
    Button* cancel = nullptr;
    TabControl* tab = nullptr;
    bool accepted = false;

  protected:
    // Makes the window (at the default position), OK at (W - 190, H - 60),
    // Cancel at (W - 100, H - 60), both 80 by 20, and the tab control "tab" at
    // (5, 5) of (W - 15, H - 70) with the tabs, W and H the client size.
    PageDialog(Fenetre* owner, int width, int height, const char* caption,
               std::initializer_list<const char*> tabs);

    // Creates the controls of the page (with AddToPage).
    virtual void BuildPage(int page) = 0;
    // Sets the page's controls from what the dialog edits.
    virtual void FillPage() = 0;
    // Copies the page's controls into what the dialog edits; called only once
    // every field of the page has passed its check.
    virtual void ReadPage() = 0;
    // OK, once the page was read: the edits reach their owner.
    virtual void Apply() = 0;

    // Creates a control of the page shown, at tab-control coordinates: it is a
    // native child of the tab control and a child of this window.
    template <class T, class... Arguments>
    T& AddToPage(Arguments&&... arguments) {
        platform::HWND own = std::exchange(hwnd, tabHandle);
        T& control = Add<T>(std::forward<Arguments>(arguments)...);
        hwnd = own;
        pageControls.push_back(&control);
        if constexpr (std::is_base_of_v<EditField, T>) WatchRefusals(control);
        return control;
    }

    // Builds and fills the page, as the first one or in place of the one shown.
    void ShowPage(int page);
    // Checks every field of the page that can be edited (see
    // EditField::CheckText); false at the first refused one.
    bool CheckPage();
    // Destroys the page's controls.
    void DestroyPage();

    // The client size.
    int ClientWidth() const { return clientWidth; }
    int ClientHeight() const { return clientHeight; }

  private:
    void WatchRefusals(EditField& field);
    // Leaves the dialog: OK applies, Cancel drops the edits.
    void Close(bool apply);
    // Gives the focus back to the field whose text was refused.
    void FocusRefused();
    // A click on a tab, or Ctrl+Tab: the page is read back, then replaced.
    void ChangePage(int selected);

    int page = 0;
    int clientWidth = 0;
    int clientHeight = 0;
    platform::HWND tabHandle = nullptr;
    std::vector<Widget*> pageControls;  // among the children; not owned here
    // The field whose text was refused, until the user is back on it.
    EditField* refused = nullptr;
};
