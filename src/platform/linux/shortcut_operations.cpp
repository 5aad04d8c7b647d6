#include <map>
#include <variant>

#include <gdk/gdkx.h>
#include <keybinder.h>

#include "platform/accelerator.hpp"
#include "platform/guard.hpp"
#include "platform/linux/shell.hpp"

namespace parlevo::platform::linux_gtk {
namespace {

constexpr guint kReleasePollMs = 20;

// One system-wide key grab, owned by the view that registered it.
struct Binding {
    std::string shortcut;    // as the view wrote it; events carry this text
    std::string accelerator; // as it is grabbed
    int id = 0;
    std::string ownerLabel;
    std::weak_ptr<ipc::EventSink> owner;
    KeyCode keycode = 0;
    bool down = false;
    guint releasePoll = 0;

    ~Binding()
    {
        if (releasePoll)
            g_source_remove(releasePoll);
    }

    void emit(const char* state) const
    {
        if (auto sink = owner.lock())
            sink->emit({{"type", "shortcut"}, {"payload", {{"shortcut", shortcut}, {"id", id}, {"state", state}}}});
    }
};

bool keyIsDown(KeyCode keycode)
{
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    char keys[32] = {};
    XQueryKeymap(display, keys);
    return keys[keycode / 8] & (1 << (keycode % 8));
}

gboolean pollRelease(gpointer data)
{
    auto* binding = static_cast<Binding*>(data);
    if (keyIsDown(binding->keycode))
        return G_SOURCE_CONTINUE;
    binding->down = false;
    binding->releasePoll = 0;
    guarded("a shortcut release", [binding] { binding->emit("Released"); });
    return G_SOURCE_REMOVE;
}

// One press of the combination gives one "Pressed"; the key's auto-repeat is
// swallowed until the key is physically up again.
void pressed(Binding& binding)
{
    if (binding.down)
        return;
    binding.down = true;
    binding.emit("Pressed");
    if (binding.keycode)
        binding.releasePoll = g_timeout_add(kReleasePollMs, pollRelease, &binding);
    else
        binding.down = false;
}

void onGrabbedKey(const char*, void* data)
{
    guarded("a shortcut press", [data] { pressed(*static_cast<Binding*>(data)); });
}

std::string invalid(const std::string& shortcut, const std::string& reason)
{
    return "Shortcut \"" + shortcut + "\" is not valid: " + reason;
}

// The accelerator to grab, or the message that says why there is none.
struct Parsed {
    std::string accelerator;
    std::optional<std::string> error;
};

Parsed parse(const std::string& shortcut)
{
    auto accelerator = toGtkAccelerator(shortcut);
    if (auto* problem = std::get_if<InvalidShortcut>(&accelerator))
        return {{}, invalid(shortcut, problem->reason)};
    return {std::get<std::string>(std::move(accelerator)), std::nullopt};
}

class ShortcutService {
public:
    ShortcutService()
    {
        keybinder_init();
        // Without this, combinations with Shift are accepted but never fire.
        keybinder_set_use_cooked_accelerators(FALSE);
    }
    ~ShortcutService()
    {
        while (!bindings_.empty())
            release(bindings_.begin());
    }
    ShortcutService(const ShortcutService&) = delete;
    ShortcutService& operator=(const ShortcutService&) = delete;

    // The error message, or nothing when every shortcut of the list is held.
    std::optional<std::string> registerAll(const std::vector<std::string>& shortcuts, const ipc::Caller& caller)
    {
        std::vector<std::string> accelerators;
        for (const auto& shortcut : shortcuts) {
            auto parsed = parse(shortcut);
            if (parsed.error)
                return parsed.error;
            if (bindings_.contains(parsed.accelerator)
                || std::ranges::find(accelerators, parsed.accelerator) != accelerators.end())
                return "Shortcut \"" + shortcut + "\" is already registered";
            // A key this keyboard cannot type can never be grabbed; that is no other application's doing.
            if (keycodeOf(parsed.accelerator) == 0)
                return invalid(shortcut, "this keyboard has no such key");
            accelerators.push_back(std::move(parsed.accelerator));
        }
        std::vector<std::string> done;
        for (size_t i = 0; i < shortcuts.size(); ++i) {
            auto binding = std::make_unique<Binding>();
            binding->shortcut = shortcuts[i];
            binding->accelerator = accelerators[i];
            binding->id = ++lastId_;
            binding->ownerLabel = caller.windowLabel;
            binding->owner = caller.events;
            binding->keycode = keycodeOf(accelerators[i]);
            if (!keybinder_bind(accelerators[i].c_str(), onGrabbedKey, binding.get())) {
                for (const auto& accelerator : done)
                    release(bindings_.find(accelerator));
                return "Shortcut \"" + shortcuts[i] + "\" could not be registered: another application holds it";
            }
            done.push_back(accelerators[i]);
            bindings_.emplace(accelerators[i], std::move(binding));
        }
        return std::nullopt;
    }

    std::optional<std::string> unregisterAll(const std::vector<std::string>& shortcuts)
    {
        for (const auto& shortcut : shortcuts) {
            const auto parsed = parse(shortcut);
            if (parsed.error)
                return parsed.error;
            if (const auto it = bindings_.find(parsed.accelerator); it != bindings_.end())
                release(it);
        }
        return std::nullopt;
    }

    // Whether it is held, or why the text is no shortcut.
    std::variant<bool, std::string> isRegistered(const std::string& shortcut) const
    {
        const auto parsed = parse(shortcut);
        if (parsed.error)
            return *parsed.error;
        return bindings_.contains(parsed.accelerator);
    }

    // A closed window's grabs go with it.
    void releaseOwnedBy(const std::string& label)
    {
        for (auto it = bindings_.begin(); it != bindings_.end();) {
            const auto next = std::next(it);
            if (it->second->ownerLabel == label)
                release(it);
            it = next;
        }
    }

private:
    using Bindings = std::map<std::string, std::unique_ptr<Binding>>;

    void release(Bindings::iterator it)
    {
        keybinder_unbind(it->first.c_str(), onGrabbedKey);
        bindings_.erase(it);
    }

    static KeyCode keycodeOf(const std::string& accelerator)
    {
        guint keyval = 0;
        GdkModifierType modifiers{};
        gtk_accelerator_parse(accelerator.c_str(), &keyval, &modifiers);
        return XKeysymToKeycode(GDK_DISPLAY_XDISPLAY(gdk_display_get_default()), keyval);
    }

    Bindings bindings_;
    int lastId_ = 0;
};

std::optional<std::vector<std::string>> shortcutList(const nlohmann::json& args)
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

void addShortcutOperations(ipc::OperationTable& table, Shell& shell)
{
    auto service = std::make_shared<ShortcutService>();
    shell.onWindowClosed([weak = std::weak_ptr(service)](const std::string& label) {
        if (auto alive = weak.lock())
            alive->releaseOwnedBy(label);
    });
    table.add("shortcut.register", [service](const ipc::Caller& caller, const nlohmann::json& args, ipc::ReplyPtr reply) {
        const auto list = shortcutList(args);
        if (!list)
            return reply->fail(ipc::argumentError("shortcuts", "a list of strings"));
        if (auto error = service->registerAll(*list, caller))
            return reply->fail(*error);
        reply->succeed(nullptr);
    });
    table.add("shortcut.unregister", [service](const ipc::Caller&, const nlohmann::json& args, ipc::ReplyPtr reply) {
        const auto list = shortcutList(args);
        if (!list)
            return reply->fail(ipc::argumentError("shortcuts", "a list of strings"));
        if (auto error = service->unregisterAll(*list))
            return reply->fail(*error);
        reply->succeed(nullptr);
    });
    table.add("shortcut.isRegistered", [service](const ipc::Caller&, const nlohmann::json& args, ipc::ReplyPtr reply) {
        const auto* shortcut = ipc::stringArg(args, "shortcut");
        if (!shortcut)
            return reply->fail(ipc::argumentError("shortcut", "a string"));
        auto registered = service->isRegistered(*shortcut);
        if (auto* error = std::get_if<std::string>(&registered))
            return reply->fail(std::move(*error));
        reply->succeed(std::get<bool>(registered));
    });
}

} // namespace parlevo::platform::linux_gtk
