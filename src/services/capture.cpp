#include "services/capture.hpp"

#include <chrono>
#include <string_view>

#include "bridge/json_text.hpp"
#include "bridge/protocol.hpp"
#include "services/worker_reply.hpp"

namespace parlevo::services {
namespace {

using namespace std::chrono_literals;
using ports::SelectionMiss;

// How long the application with the focus gets to take the clipboard after
// the copy keystroke.
constexpr auto kCopyBound = 2000ms;

nlohmann::json missed(std::string_view why)
{
    return {{"miss", why}};
}

std::string messageFor(SelectionMiss miss)
{
    switch (miss) {
    case SelectionMiss::NoDesktop:
        return "Failed to get system-wide element";
    case SelectionMiss::NoActiveApplication:
        return "Failed to get focused element";
    case SelectionMiss::TooLarge:
        return "The selected text is too large";
    case SelectionMiss::NothingSelected:
    case SelectionMiss::OtherApplication:
    case SelectionMiss::NoAnswer:
    case SelectionMiss::NotText:
        break;
    }
    return "No text selected";
}

template <typename Port>
bridge::Handler runFresh(std::function<std::unique_ptr<Port>()> make, Result<nlohmann::json> (*command)(Port&))
{
    return [make = std::move(make), command](const bridge::Caller&, const nlohmann::json&, bridge::ReplyPtr reply) {
        bridge::answer(*reply, command(*make()));
    };
}

template <typename Port>
bridge::Handler runFreshOnWorker(
    std::function<std::unique_ptr<Port>()> make, Result<nlohmann::json> (*command)(Port&), ports::TaskRunner& tasks)
{
    return [make = std::move(make), command, &tasks](const bridge::Caller&, const nlohmann::json&, bridge::ReplyPtr reply) {
        // The port ends before the answer leaves.
        answerFromWorker(tasks, std::move(reply), [make, command] { return command(*make()); });
    };
}

} // namespace

Result<nlohmann::json> getSelectedText(ports::SelectionSource& source)
{
    auto read = source.read();
    if (!read)
        return fail(messageFor(read.error()));
    // A selection that is not UTF-8 in full is no usable text.
    auto text = bridge::utf8String(std::move(read).value());
    if (!text)
        return fail(messageFor(SelectionMiss::NotText));
    if (text->get_ref<const std::string&>().empty())
        return fail("Selected text is empty");
    return std::move(*text);
}

Result<nlohmann::json> copySelectedText(ports::KeystrokeSender& sender, ports::ClipboardWatch* watch)
{
    if (!watch || !sender.available() || !sender.sendCopy())
        return missed(protocol::kCopyMissUnavailable);
    auto copied = watch->copied(kCopyBound);
    if (!copied)
        return missed(copied.error() == SelectionMiss::TooLarge ? protocol::kCopyMissTooLarge : protocol::kCopyMissNothing);
    auto text = bridge::utf8String(std::move(copied).value());
    if (!text || text->get_ref<const std::string&>().empty())
        return missed(protocol::kCopyMissNothing);
    return nlohmann::json{{"text", std::move(*text)}};
}

Result<nlohmann::json> checkAccessibilityPermission(ports::KeystrokeSender& sender)
{
    return nlohmann::json(sender.available());
}

Result<nlohmann::json> requestAccessibilityPermission(ports::KeystrokeSender& sender)
{
    auto requested = sender.requestAccess();
    if (!requested)
        return std::move(requested).error();
    return nlohmann::json(nullptr);
}

void addCaptureCommands(bridge::Registry& registry, CapturePorts ports)
{
    registry.addCommand("get_selected_text", runFreshOnWorker(ports.selection, getSelectedText, ports.tasks));
    registry.addCommand("copy_selected_text",
        [ports](const bridge::Caller&, const nlohmann::json&, bridge::ReplyPtr reply) {
            answerFromWorker(ports.tasks, std::move(reply), [ports] {
                const auto sending = ports.synthetic.sending();
                // Watching starts before the keystroke goes, so its copy is not missed.
                const auto watch = ports.clipboardWatch();
                return copySelectedText(*ports.keystrokes(), watch.get());
            });
        });
    registry.addCommand("check_accessibility_permission", runFresh(ports.keystrokes, checkAccessibilityPermission));
    registry.addCommand("request_accessibility_permission", runFresh(ports.keystrokes, requestAccessibilityPermission));
}

} // namespace parlevo::services
