#pragma once

// The base of every control and top-level window of the toolkit. A widget owns
// at most one native window, remembers its rectangle and the top-level window it
// belongs to, and is configured once, at creation, by a resource list.
//
// Creating a widget, in every class:
//  1. the constructor stores the rectangle, the parent and a copy of the text;
//  2. the class's creation step sets its defaults and base style bits, applies
//     the resource list (ApplyResources), derives further style bits from the
//     resources and creates the native window (CreateNativeWindow);
//  3. it takes the default font where the class wants it (ApplyDefaultFont) and
//     lists itself among its parent's children (Fenetre::AddChild).
// The most derived class runs the creation step from its constructor, so that
// its own resource table is searched first.
//
// Everything here runs on the user-interface thread.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/windows/WinTypes.h"
#include "toolkit/ResourceList.h"

class Fenetre;

class Widget {
  public:
    Widget(Fenetre* parent, int x, int y, int width, int height, const char* text);
    Widget(const Widget&) = delete;
    Widget& operator=(const Widget&) = delete;

    // Takes one named resource; false when no class in the chain knows the name.
    // Widget itself knows only "BIDON", which accepts any value and stores nothing.
    virtual bool SetResource(const char* name, const ResourceValue& value);

    // Unlists the widget from the top-level window that owns its native window
    // and destroys the native window.
    virtual ~Widget();

    // A message that concerns this widget. Non-zero lets the processing go on; 0
    // consumes it and the native call returns 0. Classes with nothing to do
    // return 1.
    virtual int HandleMessage(platform::HWND hwnd, platform::UINT message, platform::WPARAM wParam,
                              platform::LPARAM lParam) = 0;

    // The geometry, cut to 16 bits. With a native window, the position and size
    // are read from its window rectangle (screen coordinates for a control as for
    // a top-level window) and recorded; without one, the recorded values are
    // returned and the setters only record.
    void GetPosition(std::int16_t& x, std::int16_t& y);
    void SetPosition(std::int16_t x, std::int16_t y);
    void GetSize(std::int16_t& width, std::int16_t& height);
    void SetSize(std::int16_t width, std::int16_t height);

    void Enable(bool enable);
    bool IsEnabled() const;

    // WM_SETFONT with redraw.
    void SetFont(platform::HFONT font);
    void SetFontHeight(std::int32_t height);
    // Takes defaultFont when one is set.
    void ApplyDefaultFont();

    platform::DWORD style = 0;
    platform::DWORD exStyle = 0;
    platform::HWND hwnd = nullptr;  // null until created, and again once destroyed
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    Fenetre* parent = nullptr;        // not owned; null for a window without owner
    std::optional<std::string> name;  // the constructor's text

  protected:
    // Offers each resource to SetResource, in order. A name that no class in the
    // chain knows ends the process with the fatal report "Unknown resource NAME"
    // of the module, at the line given.
    void ApplyResources(ResourceList resources, const char* module, int line);

    // Creates the control's native window: the class, name as window text,
    // exStyle and style, the rectangle, the parent's native window (whatever its
    // hwnd holds now), and the parent object as creation parameter. A failure ends
    // the process with the report "CreateWindowEx" of the module. Then takes the
    // default font when asked and lists the widget in its parent.
    void CreateControl(const char* className, const char* module, int line, bool takeDefaultFont);
};
