#include "services/paste_back.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/operation_table.hpp"
#include "services/worker_reply.hpp"

namespace parlevo::services {
namespace {

using ports::FocusMiss;
using ports::PasteKeystroke;

// Terminals, by the class or app id they give their windows (lower case): the
// program inside gets Ctrl+V, and the terminal pastes on Ctrl+Shift+V.
constexpr std::array kClipboardTerminals = {
    "alacritty", "blackbox", "com.gexperts.tilix", "com.mitchellh.ghostty", "com.raggesilver.blackbox", "contour",
    "cool-retro-term", "deepin-terminal", "foot", "footclient", "ghostty", "gnome-terminal", "gnome-terminal-server",
    "guake", "io.elementary.terminal", "kgx", "kitty", "konsole", "lxterminal", "mate-terminal", "org.gnome.console",
    "org.gnome.ptyxis", "org.gnome.terminal", "org.kde.konsole", "org.wezfurlong.wezterm", "ptyxis", "qterminal",
    "rio", "sakura", "st", "st-256color", "terminator", "terminology", "tilda", "tilix", "wezterm", "xfce4-terminal",
};

// Terminals whose only paste keystrokes paste the selection, which still holds
// the text the result replaces.
constexpr std::array kSelectionOnlyTerminals = {
    "aterm", "eterm", "rxvt", "rxvt-unicode", "urxvt", "uxterm", "xterm",
};

std::string lowered(std::string_view text)
{
    std::string low(text);
    std::ranges::transform(low, low.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return low;
}

template <std::size_t N>
bool listed(const std::array<const char*, N>& names, const std::string& name)
{
    return std::ranges::any_of(names, [&](const char* listedName) { return name == listedName; });
}

std::string messageFor(FocusMiss miss)
{
    switch (miss) {
    case FocusMiss::Unavailable:
        return "This desktop does not let Parlevo switch back to the window the text came from";
    case FocusMiss::NoWindow:
        return "No application window had the focus when the text was captured";
    case FocusMiss::Gone:
        return "The window the text came from has been closed";
    case FocusMiss::Refused:
        return "The window the text came from did not take the focus back";
    }
    return "The window the text came from could not be reached";
}

// How the user pastes the result by hand into a window that takes `keystroke`,
// or, with none, only the selection.
std::string pasteYourself(std::optional<PasteKeystroke> keystroke)
{
    if (!keystroke)
        return "Select the result in Parlevo, then paste it in the terminal with the middle mouse button or Shift+Insert.";
    return std::string("The result is on the clipboard: paste it with ")
        + (*keystroke == PasteKeystroke::ControlShiftV ? "Ctrl+Shift+V." : "Ctrl+V.");
}

// Why nothing was pasted, then what the user can do.
Failure notPasted(std::string_view why, std::optional<PasteKeystroke> keystroke)
{
    return fail(std::string(why) + ". " + pasteYourself(keystroke));
}

Result<nlohmann::json> pasteBack(ports::WindowFocus& focus, ports::KeystrokeSender& keys, const PasteTarget& target)
{
    const auto window = target.get();
    // A desktop that lets no application type into another (GNOME) is the reason, whatever else is missing.
    if (!keys.available()) {
        return notPasted("This desktop does not let Parlevo type the paste keystroke into another application",
            window ? pasteKeystrokeFor(window->appClass) : PasteKeystroke::ControlV);
    }
    if (!window)
        return notPasted("Parlevo does not know which window the text came from", PasteKeystroke::ControlV);
    const auto keystroke = pasteKeystrokeFor(window->appClass);
    if (!keystroke)
        return notPasted("This terminal pastes only the selected text, not the clipboard", keystroke);
    if (auto back = focus.refocus(*window); !back)
        return notPasted(messageFor(back.error()), keystroke);
    if (auto sent = keys.sendPaste(*keystroke); !sent) {
        return notPasted(sent.error() == ports::KeystrokeFailure::Unavailable
                ? "Parlevo cannot send keystrokes on this desktop"
                : "The keyboard has no key the paste keystroke needs",
            keystroke);
    }
    return nlohmann::json(nullptr);
}

} // namespace

void PasteTarget::set(std::optional<ports::SourceWindow> window)
{
    const std::scoped_lock lock(mutex_);
    window_ = std::move(window);
}

std::optional<ports::SourceWindow> PasteTarget::get() const
{
    const std::scoped_lock lock(mutex_);
    return window_;
}

Result<void> rememberPasteTarget(ports::WindowFocus& focus, PasteTarget& target)
{
    auto active = focus.active();
    target.set(active ? std::optional(*active) : std::nullopt);
    if (!active)
        return fail(messageFor(active.error()));
    return {};
}

std::optional<PasteKeystroke> pasteKeystrokeFor(std::string_view appClass)
{
    const auto name = lowered(appClass);
    if (listed(kClipboardTerminals, name))
        return PasteKeystroke::ControlShiftV;
    if (listed(kSelectionOnlyTerminals, name))
        return std::nullopt;
    return PasteKeystroke::ControlV;
}

std::shared_ptr<PasteTarget> addPasteInPlace(bridge::Registry& registry, PasteBackPorts ports)
{
    auto target = std::make_shared<PasteTarget>();
    // The ports end before the answers leave.
    registry.addOperation(std::string(bridge::operations::kPasteInPlace),
        [focus = ports.focus, keystrokes = ports.keystrokes, target, &tasks = ports.tasks, &synthetic = ports.synthetic](
            const bridge::Caller&, const nlohmann::json&, bridge::ReplyPtr reply) {
            answerFromWorker(tasks, std::move(reply), [focus, keystrokes, target, &synthetic] {
                const auto sending = synthetic.sending();
                return pasteBack(*focus(), *keystrokes(), *target);
            });
        });
    return target;
}

std::shared_ptr<PasteTarget> addPasteBackCommands(bridge::Registry& registry, PasteBackPorts ports)
{
    auto target = addPasteInPlace(registry, ports);
    registry.addOperation("remember_paste_target",
        [focus = ports.focus, target, &tasks = ports.tasks](const bridge::Caller&, const nlohmann::json&, bridge::ReplyPtr reply) {
            answerFromWorker(tasks, std::move(reply), [focus, target]() -> Result<nlohmann::json> {
                auto remembered = rememberPasteTarget(*focus(), *target);
                if (!remembered)
                    return std::move(remembered).error();
                return nlohmann::json(nullptr);
            });
        });
    return target;
}

} // namespace parlevo::services
