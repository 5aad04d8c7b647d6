#pragma once

#include <chrono>
#include <vector>

#include <X11/Xlib.h>

namespace parlevo::platform::x11 {

bool hasXTest(Display* display);

// The modifier keys that are down now, whoever pressed them.
std::vector<KeyCode> heldModifierKeys(Display* display);

// Gives the user up to `bound` to let go of the modifiers still held from the
// shortcut; those still down then are released through XTest and stay released.
void letGoOfModifiers(Display* display, std::chrono::milliseconds bound);

void fakeKey(Display* display, KeyCode key, bool down);

} // namespace parlevo::platform::x11
