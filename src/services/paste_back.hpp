#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "bridge/registry.hpp"
#include "ports/keystroke_sender.hpp"
#include "ports/task_runner.hpp"
#include "services/synthetic_keys.hpp"
#include "ports/window_focus.hpp"

namespace parlevo::services {

// What pastes into an application of `appClass`: nothing when it has no
// keystroke that pastes the clipboard (terminals that paste only the selection).
std::optional<ports::PasteKeystroke> pasteKeystrokeFor(std::string_view appClass);

// A fresh focus port and keystroke sender for each command, as for capture.
struct PasteBackPorts {
    std::function<std::unique_ptr<ports::WindowFocus>()> focus;
    std::function<std::unique_ptr<ports::KeystrokeSender>()> keystrokes;
    ports::TaskRunner& tasks;
    const SyntheticKeys& synthetic;
};

// `remember_paste_target` notes the window that has the focus as a capture
// starts; `paste_in_place` gives the focus back to it and pastes the clipboard
// there, or fails saying why not and how to paste by hand into that window.
// Both wait for other applications, so they run on a worker.
void addPasteBackCommands(bridge::Registry& registry, PasteBackPorts ports);

} // namespace parlevo::services
