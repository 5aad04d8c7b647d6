#pragma once

#include <functional>
#include <memory>

#include <nlohmann/json.hpp>

#include "bridge/registry.hpp"
#include "ports/keystroke_sender.hpp"
#include "ports/selection_source.hpp"
#include "ports/task_runner.hpp"

namespace parlevo::services {

// The text selected in the application that has the focus.
Result<nlohmann::json> getSelectedText(ports::SelectionSource& source);

// The copy keystroke, sent to the application that has the focus; null once it
// is sent and the application had a moment to act on it.
Result<nlohmann::json> simulateCopy(ports::KeystrokeSender& sender);

// Whether keystrokes can be sent; always a boolean.
Result<nlohmann::json> checkAccessibilityPermission(ports::KeystrokeSender& sender);

// Sends the user to where sending keystrokes is allowed.
Result<nlohmann::json> requestAccessibilityPermission(ports::KeystrokeSender& sender);

// A fresh source and sender for every command, so each platform connection is
// gone by the time the view hears back.
struct CapturePorts {
    std::function<std::unique_ptr<ports::SelectionSource>()> selection;
    std::function<std::unique_ptr<ports::KeystrokeSender>()> keystrokes;
    ports::TaskRunner& tasks;
};

// The four host commands: the two that wait for other applications run on a
// worker; the two checks answer at once.
void addCaptureCommands(bridge::Registry& registry, CapturePorts ports);

} // namespace parlevo::services
