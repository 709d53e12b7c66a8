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
//  3. it takes the default font where the class wants it (ApplyDefaultFont).
// The most derived class runs the creation step from its constructor, so that
// its own resource table is searched first. A window creates its controls with
// Fenetre::Add, which lists them among its children and owns them from then on.
//
// Everything here runs on the user-interface thread.

#include <cstdint>
#include <memory>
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

    // Destroys the native window. A window's children are destroyed by the
    // window alone: with it, or earlier through Fenetre::Remove.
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

    // The recorded rectangle as the setters or the last reading left it, in the
    // parent's client coordinates (screen coordinates for a top-level window).
    std::int32_t X() const { return x; }
    std::int32_t Y() const { return y; }
    std::int32_t Width() const { return width; }
    std::int32_t Height() const { return height; }

    void Enable(bool enable);
    bool IsEnabled() const;

    // WM_SETFONT with redraw.
    void SetFont(platform::HFONT font);
    void SetFontHeight(std::int32_t height);
    // Takes defaultFont when one is set.
    void ApplyDefaultFont();

    platform::DWORD style = 0;
    platform::DWORD exStyle = 0;
    platform::HWND hwnd = nullptr;    // null until created, and again once destroyed
    Fenetre* parent = nullptr;        // not owned; null for a window without owner
    std::optional<std::string> name;  // the constructor's text

    // Destroys a widget its window has let go of, or, while one of its handlers
    // is running (see WidgetProtector), once the last of them has returned.
    static void Dispose(std::unique_ptr<Widget> widget);

  protected:
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;

    // Offers each resource to SetResource, in order. A name that no class in the
    // chain knows ends the process with the fatal report "Unknown resource NAME"
    // of the module, at the line given.
    void ApplyResources(ResourceList resources, const char* module, int line);

    // Creates the control's native window: the class, name as window text,
    // exStyle and style, the rectangle, the parent's native window (whatever its
    // hwnd holds now), and the parent object as creation parameter. A failure ends
    // the process with the report "CreateWindowEx" of the module. Then takes the
    // default font when asked.
    void CreateControl(const char* className, const char* module, int line, bool takeDefaultFont);

    // Sends the control's own messages through ControlWindowProc before its
    // class's procedure: Tab and Shift+Tab then move the focus through the
    // window's controls, and, with toHandler, HandleMessage sees each message
    // first. Call right after the native window exists.
    void RouteOwnMessages(bool toHandler);

  private:
    friend class WidgetProtector;
    friend platform::LRESULT ControlWindowProc(platform::HWND, platform::UINT, platform::WPARAM,
                                               platform::LPARAM);
    // The class's procedure, which gets every message the toolkit does not
    // consume; null while the messages are not routed.
    platform::WNDPROC nativeProcedure = nullptr;
    bool ownMessagesToHandler = false;
    int runningHandlers = 0;  // WidgetProtector scopes now open on this widget
    bool disposed = false;    // let go of by its window while a handler ran
};

// The procedure of the controls whose own messages go through the toolkit (see
// Widget::RouteOwnMessages, and the copied classes of CopyControlClass).
platform::LRESULT ControlWindowProc(platform::HWND hwnd, platform::UINT message,
                                    platform::WPARAM wParam, platform::LPARAM lParam);

// Registers once a copy of the platform's control class under newName with
// ControlWindowProc as its procedure; the class's own procedure still gets the
// messages the widget does not consume. Failures end the process with the
// reports "GetClassInfoEx" and "RegisterClass" of the module.
void CopyControlClass(const char* className, const char* newName, const char* module);

// Moves the focus to the next control of the window that takes it (a tab stop,
// visible and enabled), in the order they were added, or to the previous one;
// from the last it wraps to the first. from is the control that has the focus,
// or null when the window itself has it. A text field reached so has its text
// selected.
void MoveFocus(Fenetre& window, platform::HWND from, bool backward);

// Keeps a widget alive while one of its handlers runs. A handler may destroy
// the window the widget belongs to (a deck window's close button) or have the
// widget removed; the widget is then destroyed only when the last of these
// scopes ends, so the handler can still use its own members until it returns.
class WidgetProtector {
  public:
    explicit WidgetProtector(Widget& widget) : widget(widget) { ++widget.runningHandlers; }
    ~WidgetProtector();
    WidgetProtector(const WidgetProtector&) = delete;
    WidgetProtector& operator=(const WidgetProtector&) = delete;

  private:
    Widget& widget;
};
