#pragma once

#include <vector>

#include <X11/Xlib.h>

namespace parlevo::x11 {

// Whether `key` is physically down now.
bool keyIsDown(Display* display, KeyCode key);

// Whether any key at all is physically down now.
bool anyKeyIsDown(Display* display);

// The modifier keys that are down now, whoever pressed them.
std::vector<KeyCode> heldModifierKeys(Display* display);

} // namespace parlevo::x11
