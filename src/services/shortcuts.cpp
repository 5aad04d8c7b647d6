#include "services/shortcuts.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "bridge/protocol.hpp"
#include "services/accelerator.hpp"

namespace parlevo::services {
namespace {

using nlohmann::json;

// One system-wide shortcut, owned by the view that registered it.
struct Binding {
    std::string shortcut; // as the view wrote it; events carry this text
    int id = 0;
    std::string ownerLabel;
    std::weak_ptr<bridge::EventSink> owner;

    void emit(const char* state) const
    {
        if (auto sink = owner.lock())
            sink->emit({{"type", protocol::kShortcutEvent},
                {"payload", {{"shortcut", shortcut}, {"id", id}, {"state", state}}}});
    }
};

std::string invalid(const std::string& shortcut, const std::string& reason)
{
    return "Shortcut \"" + shortcut + "\" is not valid: " + reason;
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

class ShortcutService {
public:
    explicit ShortcutService(ports::KeyGrabber& grabber)
        : grabber_(grabber)
    {
    }
    ~ShortcutService()
    {
        while (!bindings_.empty())
            release(bindings_.begin());
    }
    ShortcutService(const ShortcutService&) = delete;
    ShortcutService& operator=(const ShortcutService&) = delete;

    // All of the list, or none of it.
    Result<void> registerAll(const std::vector<std::string>& shortcuts, const bridge::Caller& caller)
    {
        std::vector<std::string> accelerators;
        for (const auto& shortcut : shortcuts) {
            auto accelerator = parseHoldable(shortcut);
            if (!accelerator)
                return std::move(accelerator).error();
            if (bindings_.contains(*accelerator) || std::ranges::find(accelerators, *accelerator) != accelerators.end())
                return fail("Shortcut \"" + shortcut + "\" is already registered");
            accelerators.push_back(std::move(*accelerator));
        }
        for (size_t i = 0; i < shortcuts.size(); ++i) {
            auto binding = std::make_shared<Binding>(Binding{shortcuts[i], ++lastId_, caller.windowLabel, caller.events});
            const auto grabbed = grabber_.grab(accelerators[i], [weak = std::weak_ptr(binding)](bool down) {
                if (auto held = weak.lock())
                    held->emit(down ? "Pressed" : "Released");
            });
            if (!grabbed) {
                for (size_t done = 0; done < i; ++done)
                    release(bindings_.find(accelerators[done]));
                // A key this keyboard cannot type is no other application's doing.
                return fail(grabbed.error() == ports::GrabFailure::NoSuchKey
                        ? invalid(shortcuts[i], "this keyboard has no such key")
                        : "Shortcut \"" + shortcuts[i] + "\" could not be registered: another application holds it");
            }
            bindings_.emplace(accelerators[i], std::move(binding));
        }
        for (const auto& accelerator : accelerators) {
            if (pending_.erase(accelerator))
                press(bindings_.at(accelerator)->shortcut);
        }
        return {};
    }

    // Not while paused: the press is dropped, not kept for later.
    void press(const std::string& shortcut)
    {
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
        const auto binding = it->second; // the view may release it while handling the press
        binding->emit("Pressed");
        binding->emit("Released");
    }

    Result<void> unregisterAll(const std::vector<std::string>& shortcuts)
    {
        for (const auto& shortcut : shortcuts) {
            auto accelerator = parse(shortcut);
            if (!accelerator)
                return std::move(accelerator).error();
            if (const auto it = bindings_.find(*accelerator); it != bindings_.end())
                release(it);
        }
        return {};
    }

    Result<bool> isRegistered(const std::string& shortcut) const
    {
        auto accelerator = parse(shortcut);
        if (!accelerator)
            return std::move(accelerator).error();
        return bindings_.contains(*accelerator);
    }

    // The window that pauses is the one whose page records keys; its pause
    // ends when it asks, or when it closes.
    void setPaused(bool paused, const std::string& label)
    {
        if (paused == pausedBy_.has_value())
            return;
        if (paused)
            pausedBy_ = label;
        else
            pausedBy_.reset();
        grabber_.setPaused(paused);
    }

    // A closed window's shortcuts, and its pause, go with it.
    void releaseOwnedBy(const std::string& label)
    {
        std::erase_if(bindings_, [&](const auto& entry) {
            if (entry.second->ownerLabel != label)
                return false;
            grabber_.release(entry.first);
            return true;
        });
        if (pausedBy_ == label)
            setPaused(false, label);
    }

private:
    using Bindings = std::map<std::string, std::shared_ptr<Binding>>;

    void release(Bindings::iterator it)
    {
        grabber_.release(it->first);
        bindings_.erase(it);
    }

    ports::KeyGrabber& grabber_;
    Bindings bindings_;
    std::set<std::string> pending_; // pressed before any view held them
    std::optional<std::string> pausedBy_;
    int lastId_ = 0;
};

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

ShortcutPress addShortcutOperations(bridge::Registry& registry, ports::KeyGrabber& grabber, WindowRegistry& windows)
{
    auto service = std::make_shared<ShortcutService>(grabber);
    windows.onClosed([weak = std::weak_ptr(service)](const std::string& label) {
        if (auto alive = weak.lock())
            alive->releaseOwnedBy(label);
    });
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

} // namespace parlevo::services
