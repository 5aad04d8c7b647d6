#pragma once

#include "commands/answer.hpp"
#include "platform/selection_port.hpp"

namespace parlevo::commands {

// The text selected in the frontmost application.
Answer getSelectedText(platform::SelectionPort& port);

// The copy keystroke, posted to the frontmost application; null once it is sent.
Answer simulateCopy(platform::SelectionPort& port);

// Whether the host may synthesise keyboard events; always a boolean.
Answer checkAccessibilityPermission(platform::SelectionPort& port);

// Sends the user to where that permission is granted.
Answer requestAccessibilityPermission(platform::SelectionPort& port);

} // namespace parlevo::commands
