#pragma once

#include <functional>
#include <memory>

#include <nlohmann/json.hpp>

#include "bridge/registry.hpp"
#include "ports/clipboard_watch.hpp"
#include "ports/keystroke_sender.hpp"
#include "ports/selection_source.hpp"
#include "ports/task_runner.hpp"
#include "services/synthetic_keys.hpp"

namespace parlevo::services {

// The text selected in the application that has the focus.
Result<nlohmann::json> getSelectedText(ports::SelectionSource& source);

// The copy keystroke, sent to the application that has the focus, and what it
// copied: {"text": …}, or {"miss": why there is none} (protocol::kCopyMiss…).
// Nothing is written to the clipboard, so on a miss it is exactly as it was.
// Without a watch no copy could be told apart from none: nothing is sent.
Result<nlohmann::json> copySelectedText(ports::KeystrokeSender& sender, ports::ClipboardWatch* watch);

// Whether keystrokes can be sent; always a boolean.
Result<nlohmann::json> checkAccessibilityPermission(ports::KeystrokeSender& sender);

// Sends the user to where sending keystrokes is allowed.
Result<nlohmann::json> requestAccessibilityPermission(ports::KeystrokeSender& sender);

// A fresh source and sender for every command, so each platform connection is
// gone by the time the view hears back.
struct CapturePorts {
    std::function<std::unique_ptr<ports::SelectionSource>()> selection;
    std::function<std::unique_ptr<ports::KeystrokeSender>()> keystrokes;
    // Null when this desktop cannot tell that a copy happened.
    std::function<std::unique_ptr<ports::ClipboardWatch>()> clipboardWatch;
    ports::TaskRunner& tasks;
    const SyntheticKeys& synthetic;
};

// The four host commands: the two that wait for other applications run on a
// worker; the two checks answer at once.
void addCaptureCommands(bridge::Registry& registry, CapturePorts ports);

} // namespace parlevo::services
