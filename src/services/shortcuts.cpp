#include "services/shortcuts.hpp"

#include "bridge/operation_table.hpp"
#include "services/accelerator.hpp"

namespace parlevo::services {
namespace {

using nlohmann::json;

std::string invalid(const std::string& shortcut, const std::string& reason)
{
    return "Shortcut \"" + shortcut + "\" is not valid: " + reason;
}

std::string alreadyRegistered(const std::string& shortcut)
{
    return "Shortcut \"" + shortcut + "\" is already registered";
}

// Why a grab failed: a key this keyboard cannot type is no other application's doing.
ShortcutOutcome grabRefusal(const std::string& shortcut, ports::GrabFailure failure)
{
    if (failure == ports::GrabFailure::NoSuchKey)
        return {ShortcutOutcome::State::refused, invalid(shortcut, "this keyboard has no such key")};
    return {ShortcutOutcome::State::held,
        "Shortcut \"" + shortcut + "\" could not be registered: another application holds it"};
}

Result<std::string> parse(const std::string& shortcut)
{
    auto accelerator = toGtkAccelerator(shortcut);
    if (!accelerator)
        return fail(invalid(shortcut, accelerator.error().reason));
    return std::move(accelerator).value();
}

// A shortcut Parlevo never holds, whatever the settings say.
Result<std::string> parseHoldable(const std::string& shortcut)
{
    auto accelerator = parse(shortcut);
    if (!accelerator)
        return accelerator;
    if (const auto reason = whyKeptFree(*accelerator))
        return fail("Shortcut \"" + shortcut + "\" cannot be registered: " + std::string(*reason));
    return accelerator;
}

} // namespace

// One of the host's shortcuts.
struct ShortcutService::Binding {
    std::function<void()> pressed;
};

ShortcutService::ShortcutService(ports::KeyGrabber& grabber)
    : grabber_(grabber)
{
}

ShortcutService::~ShortcutService()
{
    while (!bindings_.empty())
        release(bindings_.begin());
}

ShortcutOutcome ShortcutService::holdForHost(const std::string& shortcut, std::function<void()> pressed)
{
    auto accelerator = parseHoldable(shortcut);
    if (!accelerator)
        return {ShortcutOutcome::State::refused, std::move(accelerator).error().message};
    if (bindings_.contains(*accelerator))
        return {ShortcutOutcome::State::refused, alreadyRegistered(shortcut)};
    auto binding = std::make_shared<Binding>(Binding{std::move(pressed)});
    const auto grabbed = grabber_.grab(*accelerator, [weak = std::weak_ptr(binding)](bool down) {
        // The binding may be let go of while it handles the press.
        if (auto held = weak.lock(); held && down && held->pressed)
            held->pressed();
    });
    if (!grabbed)
        return grabRefusal(shortcut, grabbed.error());
    bindings_.emplace(*accelerator, std::move(binding));
    return {};
}

void ShortcutService::releaseForHost(const std::string& shortcut)
{
    const auto accelerator = parse(shortcut);
    if (!accelerator)
        return;
    if (const auto it = bindings_.find(*accelerator); it != bindings_.end())
        release(it);
}

Result<bool> ShortcutService::isRegistered(const std::string& shortcut) const
{
    auto accelerator = parse(shortcut);
    if (!accelerator)
        return std::move(accelerator).error();
    return bindings_.contains(*accelerator);
}

void ShortcutService::setPaused(bool paused, const std::string& label)
{
    if (paused == pausedBy_.has_value())
        return;
    if (paused)
        pausedBy_ = label;
    else
        pausedBy_.reset();
    grabber_.setPaused(paused);
}

void ShortcutService::windowClosed(const std::string& label)
{
    if (pausedBy_ == label)
        setPaused(false, label);
}

void ShortcutService::release(Bindings::iterator it)
{
    grabber_.release(it->first);
    bindings_.erase(it);
}

std::shared_ptr<ShortcutService> makeShortcutService(ports::KeyGrabber& grabber, WindowRegistry& windows)
{
    auto service = std::make_shared<ShortcutService>(grabber);
    windows.onClosed([weak = std::weak_ptr(service)](const std::string& label) {
        if (auto alive = weak.lock())
            alive->windowClosed(label);
    });
    return service;
}

void addShortcutOperations(bridge::Registry& registry, std::shared_ptr<ShortcutService> service)
{
    registry.addOperation(std::string(bridge::operations::kShortcutSetPaused),
        [service](const bridge::Caller& caller, const json& args, bridge::ReplyPtr reply) {
            if (!args.is_object() || !args.contains("paused") || !args.at("paused").is_boolean())
                return reply->fail(bridge::argumentError("paused", "true or false"));
            service->setPaused(args.at("paused").get<bool>(), caller.windowLabel);
            reply->succeed(nullptr);
        });
}

} // namespace parlevo::services
