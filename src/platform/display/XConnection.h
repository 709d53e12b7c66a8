#pragma once

// What the SDL backend needs of SDL's X11 connection, kept apart so that no
// X11 header meets the layer's own names.
//
// SDL wakes a thread blocked in its event wait by sending an X event to the
// newest of the program's windows, on a second connection, from whichever
// thread pushes an event (the waiting thread too, for the events it reads).
// The server may take that event after the window's destruction on the first
// connection: an X error, on which Xlib's default handler ends the process from
// whichever thread reads it, while the others run on. So under the x11 driver
// the backend waits on the connection itself, is woken through a descriptor of
// its own that names no window, and reports X errors instead of exiting.

struct SDL_Window;

namespace platform::display::xconnection {

// Whether SDL's current video driver is x11.
bool IsCurrentDriver();

// The X connection behind an SDL window; null when the window is not an X11
// one.
void* DisplayOf(SDL_Window* window);

// The descriptor to wait on for the connection's input.
int DescriptorOf(void* display);

// Sends what Xlib holds back; true when events have already been read from the
// connection and wait in Xlib's queue, so that waiting on the descriptor would
// miss them.
bool FlushAndCheckQueued(void* display);

// From now on an X error is written to the debugger output line and the
// program goes on. SDL installs a handler of its own when its video starts,
// which passes errors on to the one it found: call this after.
void ReportErrorsAndGoOn();

// How many X errors have been reported so far.
unsigned ReportedErrors();

}  // namespace platform::display::xconnection
