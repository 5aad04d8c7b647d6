#include "linux/portal/global_shortcuts.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <set>
#include <tuple>
#include <string_view>
#include <utility>
#include <vector>

#include <gio/gio.h>
#include <gtk/gtk.h>

#include "bridge/protocol.hpp"
#include "linux/gobject_ptr.hpp"
#include "linux/guard.hpp"
#include "services/accelerator.hpp"

namespace parlevo::linux_portal {
namespace {

using linux_glib::adopt;
using linux_glib::GErrorPtr;
using linux_glib::GObjectPtr;

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kShortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";
constexpr const char* kSessionInterface = "org.freedesktop.portal.Session";
// A portal that takes longer than this to say what it offers is taken to offer
// nothing; the answer is awaited before the first window opens.
constexpr int kProbeTimeoutMs = 5000;
constexpr guint32 kResponseSuccess = 0;
// The last element of the session's path, the same at every start: a desktop
// may file the shortcuts under it (KDE does), and so keep the keys the user
// gave them.
constexpr const char* kSessionToken = "parlevo";

struct VariantUnref {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

// The portal's modifier names, in the order a trigger lists them.
struct TriggerModifier {
    guint mask;
    const char* name;
};
constexpr TriggerModifier kTriggerModifiers[] = {
    {GDK_CONTROL_MASK, "CTRL"},
    {GDK_MOD1_MASK, "ALT"},
    {GDK_SHIFT_MASK, "SHIFT"},
    {GDK_MOD2_MASK, "NUM"},
    {GDK_SUPER_MASK | GDK_MOD4_MASK, "LOGO"},
};

// One shortcut as the portal is told about it. The id must stay the same
// from one start to the next: the desktop keeps the user's keys under it.
struct PortalShortcut {
    std::string id;
    std::string description;
    std::string trigger;

    bool operator==(const PortalShortcut&) const = default;
};

// What the desktop shows in its shortcut settings for the shortcuts the views bind.
struct Meaning {
    std::string_view shortcut; // in the views' syntax
    const char* id;
    const char* description;
};
constexpr Meaning kMeanings[] = {
    {protocol::kCaptureShortcut, "capture", "Capture the selected text"},
    {protocol::kShowAssistantShortcut, "show-assistant", "Show the floating assistant"},
};

PortalShortcut describe(const std::string& accelerator, const std::string& trigger)
{
    for (const auto& meaning : kMeanings) {
        const auto known = services::toGtkAccelerator(meaning.shortcut);
        if (known && *known == accelerator)
            return {meaning.id, meaning.description, trigger};
    }
    // Any other shortcut is named by its keys.
    return {trigger, "Shortcut " + trigger, trigger};
}

// The last element of the paths the portal makes for this connection's
// requests and sessions: the unique name without ':' and with '_' for '.'.
std::string senderElement(GDBusConnection* bus)
{
    std::string sender = g_dbus_connection_get_unique_name(bus);
    if (!sender.empty() && sender.front() == ':')
        sender.erase(0, 1);
    std::ranges::replace(sender, '.', '_');
    return sender;
}

void complain(const std::string& what)
{
    std::fprintf(stderr, "Parlevo: %s\n", what.c_str());
}

// The portal's list of shortcuts, as CreateSession's option and BindShortcuts' argument.
GVariant* shortcutList(const std::vector<PortalShortcut>& shortcuts)
{
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
    for (const auto& shortcut : shortcuts) {
        GVariantBuilder details;
        g_variant_builder_init(&details, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&details, "{sv}", "description", g_variant_new_string(shortcut.description.c_str()));
        g_variant_builder_add(&details, "{sv}", "preferred_trigger", g_variant_new_string(shortcut.trigger.c_str()));
        g_variant_builder_add(&list, "(sa{sv})", shortcut.id.c_str(), &details);
    }
    return g_variant_builder_end(&list);
}

// The ids of the shortcuts a portal answer or signal lists; none when it lists none.
std::set<std::string> listedIds(GVariant* shortcuts)
{
    std::set<std::string> ids;
    if (!shortcuts || !g_variant_is_of_type(shortcuts, G_VARIANT_TYPE("a(sa{sv})")))
        return ids;
    GVariantIter iter;
    g_variant_iter_init(&iter, shortcuts);
    const char* id = nullptr;
    while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, nullptr))
        ids.emplace(id);
    return ids;
}

std::set<std::string> listedIn(GVariant* results)
{
    const VariantPtr shortcuts(g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})")));
    return listedIds(shortcuts.get());
}

} // namespace

std::optional<std::string> portalTrigger(const std::string& accelerator)
{
    guint keyval = 0;
    GdkModifierType modifiers{};
    gtk_accelerator_parse(accelerator.c_str(), &keyval, &modifiers);
    const char* key = keyval ? gdk_keyval_name(keyval) : nullptr;
    if (!key || !*key || !std::ranges::all_of(std::string_view(key), [](unsigned char c) { return std::isalnum(c) || c == '_'; }))
        return std::nullopt;
    std::string trigger;
    guint expressible = 0;
    for (const auto& [mask, name] : kTriggerModifiers) {
        expressible |= mask;
        if (modifiers & mask)
            trigger += std::string(name) + "+";
    }
    if (modifiers & ~expressible)
        return std::nullopt;
    return trigger + key;
}

// The grabs and the portal session that binds them. The shortcuts go with the
// session's creation, which is where some desktops take them (KDE); those the
// session does not list are then asked for with BindShortcuts, where others
// take them (GNOME), perhaps asking the user. A session binds its shortcuts
// once, so a changed set of grabs closes it and opens another.
struct GlobalShortcutsGrabber::Session : std::enable_shared_from_this<Session> {
    struct Grab {
        PortalShortcut shortcut;
        std::function<void(bool down)> pressed;
        bool down = false;
    };
    using Answer = void (Session::*)(guint32 response, GVariant* results);

    GObjectPtr<GDBusConnection> bus;
    GObjectPtr<GCancellable> cancellable = adopt(g_cancellable_new());
    bool offered = false;
    std::map<std::string, Grab> grabs; // by accelerator

    std::string handle;                               // the portal session's path, once asked for
    bool open = false;                                // the portal confirmed it
    std::optional<std::vector<PortalShortcut>> asked; // what this session was asked to bind
    std::set<std::string> held;                       // the ids the desktop says the session holds
    bool settled = false;                             // the desktop has answered the whole set
    bool turnedDown = false;                          // the desktop said no to the last session or binding
    bool waitForChange = false;                       // so asking again waits for other grabs
    bool paused = false;                              // activations dropped; a key already down still comes up
    std::function<void()> heldChanged;                // told when what the desktop holds has changed

    Answer awaiting = nullptr; // the request on its way, one at a time
    std::string watchedPath;   // where its Response is expected
    guint responseWatch = 0;
    guint closedWatch = 0;
    guint activatedWatch = 0;
    guint deactivatedWatch = 0;
    guint changedWatch = 0;
    guint idle = 0;
    unsigned tokens = 0;

    ~Session()
    {
        g_cancellable_cancel(cancellable.get());
        if (idle)
            g_source_remove(idle);
        if (bus) {
            for (const guint watch : {responseWatch, activatedWatch, deactivatedWatch, changedWatch})
                if (watch)
                    g_dbus_connection_signal_unsubscribe(bus.get(), watch);
            grabs.clear(); // no callbacks from here on
            close();
        }
    }

    void probe()
    {
        GError* raw = nullptr;
        bus = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
        GErrorPtr error(raw);
        if (!bus)
            return;
        const VariantPtr version(g_dbus_connection_call_sync(bus.get(), kPortalName, kPortalPath,
            "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", kShortcutsInterface, "version"),
            G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, kProbeTimeoutMs, nullptr, &raw));
        error.reset(raw);
        offered = version != nullptr;
        if (!offered)
            return;
        activatedWatch = subscribe(kShortcutsInterface, "Activated", kPortalPath, onKey);
        deactivatedWatch = subscribe(kShortcutsInterface, "Deactivated", kPortalPath, onKey);
        changedWatch = subscribe(kShortcutsInterface, "ShortcutsChanged", kPortalPath, onShortcutsChanged);
    }

    // What the grabber's owner sees of the desktop's answers.
    auto seen() const { return std::tuple(held, settled, turnedDown); }

    // Runs `body` (a desktop's answer taken in) and tells of what it changed.
    template <typename Body>
    void telling(Body&& body)
    {
        const auto before = seen();
        body();
        if (heldChanged && seen() != before)
            heldChanged();
    }

    // Whether the desktop answered and holds none of the shortcuts: the
    // user then binds the commands in the desktop's settings instead.
    bool holdsNone() const { return settled && held.empty(); }

    // Grabs made in one go are bound in one go.
    void changed()
    {
        waitForChange = false;
        if (!idle)
            idle = g_idle_add(onIdle, this);
    }

    void sync()
    {
        if (!offered || awaiting)
            return;
        std::vector<PortalShortcut> wanted;
        for (const auto& [accelerator, grab] : grabs)
            wanted.push_back(grab.shortcut);
        std::ranges::sort(wanted, {}, &PortalShortcut::id);

        if (open && asked == wanted)
            return;
        close();
        if (!wanted.empty() && !waitForChange)
            create(std::move(wanted));
    }

    void create(std::vector<PortalShortcut> wanted)
    {
        handle = std::string(kPortalPath) + "/session/" + senderElement(bus.get()) + "/" + kSessionToken;
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        const auto requestToken = nextToken();
        g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(requestToken.c_str()));
        g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(kSessionToken));
        g_variant_builder_add(&options, "{sv}", "shortcuts", shortcutList(wanted));
        asked = std::move(wanted);
        request("CreateSession", requestToken, g_variant_new("(a{sv})", &options), &Session::created);
    }

    void created(guint32 response, GVariant* results)
    {
        // Documented as a string; some portals send an object path.
        const char* path = nullptr;
        if (response != kResponseSuccess
            || !(g_variant_lookup(results, "session_handle", "&s", &path)
                || g_variant_lookup(results, "session_handle", "&o", &path))) {
            complain("the desktop did not open a global shortcut session (response " + std::to_string(response) + ")");
            turnedDown = waitForChange = true;
            handle.clear();
            asked.reset();
            return;
        }
        handle = path;
        open = true;
        closedWatch = subscribe(kSessionInterface, "Closed", handle.c_str(), onClosed);
        hold(listedIn(results));
        std::vector<PortalShortcut> unlisted;
        for (const auto& shortcut : *asked)
            if (!held.contains(shortcut.id))
                unlisted.push_back(shortcut);
        if (unlisted.empty())
            return settle();
        bind(unlisted);
    }

    void bind(const std::vector<PortalShortcut>& shortcuts)
    {
        const auto token = nextToken();
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
        request("BindShortcuts", token,
            g_variant_new("(o@a(sa{sv})sa{sv})", handle.c_str(), shortcutList(shortcuts), "", &options),
            &Session::boundAnswer);
    }

    void boundAnswer(guint32 response, GVariant* results)
    {
        // Declined (1) when the user cancels the desktop's dialog.
        if (response != kResponseSuccess) {
            turnedDown = true;
            complain("the desktop did not bind the global shortcuts (response " + std::to_string(response) + ")");
            return;
        }
        // A success that lists none of them binds nothing (KDE's opens its settings instead).
        hold(listedIn(results));
        settle();
    }

    // Notes which of the asked-for shortcuts the desktop lists as held.
    void hold(const std::set<std::string>& listed)
    {
        if (!asked)
            return;
        for (const auto& shortcut : *asked)
            if (listed.contains(shortcut.id))
                held.insert(shortcut.id);
    }

    void settle()
    {
        settled = true;
        turnedDown = false;
        if (held.empty())
            complain("the desktop holds none of the global shortcuts: bind `parlevo --capture` in its settings");
    }

    // The user may bind (or unbind) the shortcuts later in the desktop's settings.
    void shortcutsChanged(GVariant* parameters)
    {
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(oa(sa{sv}))")))
            return;
        const char* session = nullptr;
        GVariant* raw = nullptr;
        g_variant_get(parameters, "(&o@a(sa{sv}))", &session, &raw);
        const VariantPtr shortcuts(raw);
        if (!open || handle != session)
            return;
        held.clear();
        hold(listedIds(shortcuts.get()));
    }

    // Closes the portal session; a key it holds down is up from now on.
    void close()
    {
        if (closedWatch)
            g_dbus_connection_signal_unsubscribe(bus.get(), closedWatch);
        closedWatch = 0;
        if (!handle.empty())
            g_dbus_connection_call(bus.get(), kPortalName, handle.c_str(), kSessionInterface, "Close", nullptr,
                nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
        forget();
    }

    void forget()
    {
        handle.clear();
        open = false;
        asked.reset();
        held.clear();
        settled = false;
        std::vector<std::function<void(bool)>> held;
        for (auto& [accelerator, grab] : grabs)
            if (std::exchange(grab.down, false))
                held.push_back(grab.pressed);
        for (const auto& pressed : held)
            linux_glib::guarded("a shortcut release", [&] { pressed(false); });
    }

    // Requests answer twice: the call returns the request's path, and its
    // Response signal carries the outcome. The signal is watched before the
    // call, on the path the portal builds from our name and the token.
    void request(const char* method, const std::string& token, GVariant* parameters, Answer answer)
    {
        watchedPath = std::string(kPortalPath) + "/request/" + senderElement(bus.get()) + "/" + token;
        responseWatch = subscribe(kRequestInterface, "Response", watchedPath.c_str(), onResponse);
        awaiting = answer;
        g_dbus_connection_call(bus.get(), kPortalName, kPortalPath, kShortcutsInterface, method, parameters,
            G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable.get(), onSent,
            new std::weak_ptr<Session>(weak_from_this()));
    }

    void sent(GVariant* reply, const GError* error)
    {
        if (!reply) {
            complain(std::string("the desktop portal refused a global shortcut request: ")
                + (error ? error->message : "no answer"));
            unwatchResponse();
            awaiting = nullptr;
            turnedDown = waitForChange = true;
            close();
            return;
        }
        // Portals older than the token scheme answer with a path of their own.
        const char* path = nullptr;
        g_variant_get(reply, "(&o)", &path);
        if (path != watchedPath) {
            unwatchResponse();
            responseWatch = subscribe(kRequestInterface, "Response", path, onResponse);
        }
    }

    void responded(GVariant* parameters)
    {
        guint32 response = 2;
        GVariant* results = nullptr;
        if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})")))
            g_variant_get(parameters, "(u@a{sv})", &response, &results);
        const VariantPtr owned(results ? results : g_variant_ref_sink(g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)));
        unwatchResponse();
        if (const auto answer = std::exchange(awaiting, nullptr))
            (this->*answer)(response, owned.get());
        sync();
    }

    void key(const char* signal, GVariant* parameters)
    {
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})")))
            return;
        const char* session = nullptr;
        const char* id = nullptr;
        g_variant_get(parameters, "(&o&st@a{sv})", &session, &id, nullptr, nullptr);
        if (!open || handle != session)
            return;
        const bool down = std::string_view(signal) == "Activated";
        if (down && paused)
            return;
        for (auto& [accelerator, grab] : grabs) {
            // A key held down may repeat its activation: one press.
            if (grab.shortcut.id != id || grab.down == down)
                continue;
            grab.down = down;
            const auto pressed = grab.pressed; // the callback may release this grab
            return pressed(down);
        }
    }

    guint subscribe(const char* interface, const char* member, const char* path, GDBusSignalCallback callback)
    {
        return g_dbus_connection_signal_subscribe(bus.get(), kPortalName, interface, member, path, nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE, callback, this, nullptr);
    }

    void unwatchResponse()
    {
        if (responseWatch)
            g_dbus_connection_signal_unsubscribe(bus.get(), responseWatch);
        responseWatch = 0;
    }

    std::string nextToken() { return "parlevo" + std::to_string(++tokens); }

    static gboolean onIdle(gpointer data)
    {
        auto* self = static_cast<Session*>(data);
        self->idle = 0;
        linux_glib::guarded("binding the global shortcuts", [self] { self->sync(); });
        return G_SOURCE_REMOVE;
    }

    static void onSent(GObject* source, GAsyncResult* result, gpointer data)
    {
        const std::unique_ptr<std::weak_ptr<Session>> weak(static_cast<std::weak_ptr<Session>*>(data));
        GError* raw = nullptr;
        const VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
        const GErrorPtr error(raw);
        if (const auto self = weak->lock())
            linux_glib::guarded("a global shortcut request",
                [&] { self->telling([&] { self->sent(reply.get(), error.get()); }); });
    }

    static void onResponse(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
        gpointer data)
    {
        auto* self = static_cast<Session*>(data);
        linux_glib::guarded("a global shortcut answer", [&] { self->telling([&] { self->responded(parameters); }); });
    }

    static void onClosed(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*, gpointer data)
    {
        auto* self = static_cast<Session*>(data);
        linux_glib::guarded("a closed shortcut session", [self] {
            self->telling([self] {
                // The desktop ended it: bind again in a new one.
                g_dbus_connection_signal_unsubscribe(self->bus.get(), std::exchange(self->closedWatch, 0));
                self->forget();
                self->changed();
            });
        });
    }

    static void onShortcutsChanged(GDBusConnection*, const char*, const char*, const char*, const char*,
        GVariant* parameters, gpointer data)
    {
        auto* self = static_cast<Session*>(data);
        linux_glib::guarded("changed global shortcuts", [&] { self->telling([&] { self->shortcutsChanged(parameters); }); });
    }

    static void onKey(GDBusConnection*, const char*, const char*, const char*, const char* signal, GVariant* parameters,
        gpointer data)
    {
        linux_glib::guarded("a global shortcut", [&] { static_cast<Session*>(data)->key(signal, parameters); });
    }
};

GlobalShortcutsGrabber::GlobalShortcutsGrabber()
    : session_(std::make_shared<Session>())
{
    session_->probe();
}

GlobalShortcutsGrabber::~GlobalShortcutsGrabber() = default;

bool GlobalShortcutsGrabber::available() const
{
    return session_->offered && !session_->turnedDown && !session_->holdsNone();
}

bool GlobalShortcutsGrabber::holds(const std::string& accelerator) const
{
    const auto grab = session_->grabs.find(accelerator);
    return grab != session_->grabs.end() && session_->held.contains(grab->second.shortcut.id);
}

Result<void, ports::GrabFailure> GlobalShortcutsGrabber::grab(const std::string& accelerator,
    std::function<void(bool down)> pressed)
{
    const auto trigger = portalTrigger(accelerator);
    if (!trigger)
        return ports::GrabFailure::NoSuchKey;
    session_->grabs[accelerator] = {describe(accelerator, *trigger), std::move(pressed)};
    session_->changed();
    return {};
}

void GlobalShortcutsGrabber::release(const std::string& accelerator)
{
    if (session_->grabs.erase(accelerator))
        session_->changed();
}

void GlobalShortcutsGrabber::setPaused(bool paused)
{
    session_->paused = paused;
}

void GlobalShortcutsGrabber::onHeldChanged(std::function<void()> changed)
{
    session_->heldChanged = std::move(changed);
}

} // namespace parlevo::linux_portal
