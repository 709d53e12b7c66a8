#pragma once

// A control's value (a slider's position, a number field's number) and the one
// way it changes. Set clamps the new value into the range, does nothing when it
// equals the value held, stores it, asks for a repaint and then, unless the
// caller says not to, notifies.
//
// A control calls Set with Notify::kYes for what the user does. The program,
// moving a control to show what it already knows (a deck's volume slider
// following a fade), passes Notify::kNo, so that the change does not come back
// to it as if the user had made it.
//
// The repaint is a request (the control invalidates itself and paints later)
// made before the notification: a handler may destroy the control, and nothing
// of it is touched after the handler.
//
// User-interface thread only.

#include <algorithm>
#include <functional>

enum class Notify { kYes, kNo };

template <class T>
class ControlValue {
  public:
    ControlValue(T minimum, T maximum, T value)
        : minimum(minimum),
          maximum(std::max(minimum, maximum)),
          value(std::clamp(value, minimum, this->maximum)) {}

    T Value() const { return value; }
    T Minimum() const { return minimum; }
    T Maximum() const { return maximum; }

    // Returns whether the value changed.
    bool Set(T newValue, Notify notify) {
        newValue = std::clamp(newValue, minimum, maximum);
        if (newValue == value) {
            return false;
        }
        value = newValue;
        if (repaint) {
            repaint();
        }
        if (notify == Notify::kYes && onChange) {
            onChange(value);
        }
        return true;
    }

    // A new range (a maximum below the minimum is taken as the minimum). The
    // value is clamped into it; a new range asks for a repaint, and a value it
    // moves notifies as Set does. Returns whether the value changed.
    bool SetRange(T newMinimum, T newMaximum, Notify notify) {
        newMaximum = std::max(newMinimum, newMaximum);
        if (newMinimum == minimum && newMaximum == maximum) {
            return false;
        }
        minimum = newMinimum;
        maximum = newMaximum;
        const T clamped = std::clamp(value, minimum, maximum);
        const bool changed = clamped != value;
        value = clamped;
        if (repaint) {
            repaint();
        }
        if (changed && notify == Notify::kYes && onChange) {
            onChange(value);
        }
        return changed;
    }

    // Asks the control to paint itself again later.
    std::function<void()> repaint;
    // The value changed through Set with Notify::kYes; it gets the new value.
    std::function<void(T)> onChange;

  private:
    T minimum;
    T maximum;
    T value;
};
