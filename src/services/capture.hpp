#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "ports/clipboard_watch.hpp"
#include "ports/keystroke_sender.hpp"
#include "ports/selection_source.hpp"
#include "ports/task_runner.hpp"
#include "services/synthetic_keys.hpp"

namespace parlevo::services {

// The selected text in the application that has the focus, as UTF-8 (empty
// when the application holds an empty selection); bytes that are not UTF-8 in
// full are NotText.
Result<std::string, ports::SelectionMiss> selectedText(ports::SelectionSource& source);

// Why the copy keystroke brought no text: no way to send it or to see a copy
// here; nothing (or no text) was copied; too long.
enum class CopyMiss { unavailable, nothing, tooLarge };

// The copy keystroke, sent to the application that has the focus, and the
// text it copied. Nothing is written to the clipboard, so on a miss it is
// exactly as it was. Without a watch no copy could be told apart from none:
// nothing is sent.
Result<std::string, CopyMiss> copiedText(ports::KeystrokeSender& sender, ports::ClipboardWatch* watch);

// Whether `text` (UTF-8) holds nothing but white space, as the views trim it.
bool blankText(std::string_view text);

// A fresh source and sender for every read, so each platform connection is
// gone by the time the answer leaves.
struct CapturePorts {
    std::function<std::unique_ptr<ports::SelectionSource>()> selection;
    std::function<std::unique_ptr<ports::KeystrokeSender>()> keystrokes;
    // Answers null when this desktop cannot tell that a copy happened.
    std::function<std::unique_ptr<ports::ClipboardWatch>()> clipboardWatch;
    ports::TaskRunner& tasks;
    const SyntheticKeys& synthetic;
};

// The selection as a capture takes it: the selected text; when there is none
// to read (a selection that is too large aside), what the copy keystroke
// brings, white space only counting as nothing. Blocks: call it on a worker.
Result<std::string, CopyMiss> captureSelection(const CapturePorts& ports);

} // namespace parlevo::services
