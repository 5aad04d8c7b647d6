#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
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

// The window the latest capture came from, where its result is pasted; read
// and written on workers.
class PasteTarget {
public:
    void set(std::optional<ports::SourceWindow> window);
    std::optional<ports::SourceWindow> get() const;

private:
    mutable std::mutex mutex_;
    std::optional<ports::SourceWindow> window_;
};

// Notes the window that has the focus now as the paste target, or none when
// it is not known (a capture whose window is unknown must not paste into an
// earlier one). Blocks: call it on a worker.
Result<void> rememberPasteTarget(ports::WindowFocus& focus, PasteTarget& target);

// A fresh focus port and keystroke sender for each command, as for capture.
struct PasteBackPorts {
    std::function<std::unique_ptr<ports::WindowFocus>()> focus;
    std::function<std::unique_ptr<ports::KeystrokeSender>()> keystrokes;
    ports::TaskRunner& tasks;
    const SyntheticKeys& synthetic;
};

// `paste_in_place` gives the focus back to the window the capture noted and
// pastes the clipboard there, or fails saying why not and how to paste by hand
// into that window. It waits for other applications, so it runs on a worker.
// Returns the target, for the host's own capture to note.
std::shared_ptr<PasteTarget> addPasteInPlace(bridge::Registry& registry, PasteBackPorts ports);
// The same, and `remember_paste_target`, which notes the window that has the
// focus now, as a capture does: for the tests that drive both by hand.
std::shared_ptr<PasteTarget> addPasteBackCommands(bridge::Registry& registry, PasteBackPorts ports);

} // namespace parlevo::services
