#include "services/shortcuts.hpp"

#include <algorithm>

#include "bridge/protocol.hpp"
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

// A shortcut no view may hold, whatever it asks.
Result<std::string> parseHoldable(const std::string& shortcut)
{
    auto accelerator = parse(shortcut);
    if (!accelerator)
        return accelerator;
    if (const auto reason = whyKeptFree(*accelerator))
        return fail("Shortcut \"" + shortcut + "\" cannot be registered: " + std::string(*reason));
    return accelerator;
}

std::optional<std::vector<std::string>> shortcutList(const json& args)
{
    if (!args.is_object() || !args.contains("shortcuts") || !args["shortcuts"].is_array())
        return std::nullopt;
    std::vector<std::string> list;
    for (const auto& item : args["shortcuts"]) {
        if (!item.is_string())
            return std::nullopt;
        list.push_back(item.get<std::string>());
    }
    return list;
}

} // namespace

// One system-wide shortcut: a view's, which gets its presses as events, or the host's own.
struct ShortcutService::Binding {
    std::string shortcut; // as its holder wrote it; events carry this text
    int id = 0;
    std::string ownerLabel; // empty for the host's own
    std::weak_ptr<bridge::EventSink> owner;
    std::function<void()> hostPressed;

    bool host() const { return ownerLabel.empty(); }

    void deliver(bool down) const
    {
        if (host()) {
            if (down && hostPressed)
                hostPressed();
            return;
        }
        if (auto sink = owner.lock())
            sink->emit({{"type", protocol::kShortcutEvent},
                {"payload", {{"shortcut", shortcut}, {"id", id}, {"state", down ? "Pressed" : "Released"}}}});
    }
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

Result<void, ports::GrabFailure> ShortcutService::grab(const std::string& accelerator, const std::shared_ptr<Binding>& binding)
{
    return grabber_.grab(accelerator, [weak = std::weak_ptr(binding)](bool down) {
        if (auto held = weak.lock())
            held->deliver(down);
    });
}

Result<void> ShortcutService::registerAll(const std::vector<std::string>& shortcuts, const bridge::Caller& caller)
{
    std::vector<std::string> accelerators;
    for (const auto& shortcut : shortcuts) {
        auto accelerator = parseHoldable(shortcut);
        if (!accelerator)
            return std::move(accelerator).error();
        if (bindings_.contains(*accelerator) || std::ranges::find(accelerators, *accelerator) != accelerators.end())
            return fail(alreadyRegistered(shortcut));
        accelerators.push_back(std::move(*accelerator));
    }
    for (size_t i = 0; i < shortcuts.size(); ++i) {
        auto binding = std::make_shared<Binding>(Binding{shortcuts[i], ++lastId_, caller.windowLabel, caller.events, {}});
        if (const auto grabbed = grab(accelerators[i], binding); !grabbed) {
            for (size_t done = 0; done < i; ++done)
                release(bindings_.find(accelerators[done]));
            return fail(grabRefusal(shortcuts[i], grabbed.error()).reason);
        }
        bindings_.emplace(accelerators[i], std::move(binding));
    }
    for (const auto& accelerator : accelerators) {
        if (pending_.erase(accelerator))
            press(bindings_.at(accelerator)->shortcut);
    }
    return {};
}

Result<void> ShortcutService::unregisterAll(const std::vector<std::string>& shortcuts)
{
    for (const auto& shortcut : shortcuts) {
        auto accelerator = parse(shortcut);
        if (!accelerator)
            return std::move(accelerator).error();
        if (const auto it = bindings_.find(*accelerator); it != bindings_.end() && !it->second->host())
            release(it);
    }
    return {};
}

Result<bool> ShortcutService::isRegistered(const std::string& shortcut) const
{
    auto accelerator = parse(shortcut);
    if (!accelerator)
        return std::move(accelerator).error();
    return bindings_.contains(*accelerator);
}

ShortcutOutcome ShortcutService::holdForHost(const std::string& shortcut, std::function<void()> pressed)
{
    auto accelerator = parseHoldable(shortcut);
    if (!accelerator)
        return {ShortcutOutcome::State::refused, std::move(accelerator).error().message};
    if (bindings_.contains(*accelerator))
        return {ShortcutOutcome::State::refused, alreadyRegistered(shortcut)};
    auto binding = std::make_shared<Binding>(Binding{shortcut, ++lastId_, {}, {}, std::move(pressed)});
    if (const auto grabbed = grab(*accelerator, binding); !grabbed)
        return grabRefusal(shortcut, grabbed.error());
    bindings_.emplace(*accelerator, std::move(binding));
    if (pending_.erase(*accelerator))
        press(shortcut);
    return {};
}

void ShortcutService::releaseForHost(const std::string& shortcut)
{
    const auto accelerator = parse(shortcut);
    if (!accelerator)
        return;
    if (const auto it = bindings_.find(*accelerator); it != bindings_.end() && it->second->host())
        release(it);
}

void ShortcutService::press(const std::string& shortcut)
{
    // Not while paused: the press is dropped, not kept for later.
    if (pausedBy_)
        return;
    auto accelerator = parse(shortcut);
    if (!accelerator)
        return;
    const auto it = bindings_.find(*accelerator);
    if (it == bindings_.end()) {
        pending_.insert(*std::move(accelerator));
        return;
    }
    const auto binding = it->second; // its holder may release it while handling the press
    binding->deliver(true);
    binding->deliver(false);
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

void ShortcutService::releaseOwnedBy(const std::string& label)
{
    std::erase_if(bindings_, [&](const auto& entry) {
        if (entry.second->host() || entry.second->ownerLabel != label)
            return false;
        grabber_.release(entry.first);
        return true;
    });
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
            alive->releaseOwnedBy(label);
    });
    return service;
}

ShortcutPress addShortcutOperations(bridge::Registry& registry, std::shared_ptr<ShortcutService> service)
{
    registry.addOperation("shortcut.register", [service](const bridge::Caller& caller, const json& args, bridge::ReplyPtr reply) {
        const auto list = shortcutList(args);
        if (!list)
            return reply->fail(bridge::argumentError("shortcuts", "a list of strings"));
        bridge::answer(*reply, service->registerAll(*list, caller));
    });
    registry.addOperation("shortcut.unregister", [service](const bridge::Caller&, const json& args, bridge::ReplyPtr reply) {
        const auto list = shortcutList(args);
        if (!list)
            return reply->fail(bridge::argumentError("shortcuts", "a list of strings"));
        bridge::answer(*reply, service->unregisterAll(*list));
    });
    registry.addOperation("shortcut.isRegistered", [service](const bridge::Caller&, const json& args, bridge::ReplyPtr reply) {
        const auto* shortcut = bridge::stringArg(args, "shortcut");
        if (!shortcut)
            return reply->fail(bridge::argumentError("shortcut", "a string"));
        auto registered = service->isRegistered(*shortcut);
        if (!registered)
            return reply->fail(std::move(registered).error().message);
        reply->succeed(*registered);
    });
    registry.addOperation(std::string(protocol::kShortcutSetPaused),
        [service](const bridge::Caller& caller, const json& args, bridge::ReplyPtr reply) {
            if (!args.is_object() || !args.contains("paused") || !args.at("paused").is_boolean())
                return reply->fail(bridge::argumentError("paused", "true or false"));
            service->setPaused(args.at("paused").get<bool>(), caller.windowLabel);
            reply->succeed(nullptr);
        });
    return [weak = std::weak_ptr(service)](const std::string& shortcut) {
        if (auto alive = weak.lock())
            alive->press(shortcut);
    };
}

ShortcutPress addShortcutOperations(bridge::Registry& registry, ports::KeyGrabber& grabber, WindowRegistry& windows)
{
    return addShortcutOperations(registry, makeShortcutService(grabber, windows));
}

} // namespace parlevo::services
