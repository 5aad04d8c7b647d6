#include "linux/command_bus.hpp"

#include <array>
#include <cstdio>
#include <optional>
#include <string_view>
#include <utility>

#include "context/identity.hpp"
#include "linux/gobject_ptr.hpp"
#include "linux/guard.hpp"

namespace parlevo::linux_glib {
namespace {

using ports::PipeFailure;
using ports::PipeStatus;

constexpr std::string_view kObjectLeaf = "/commands";
constexpr std::string_view kRewrite = "Rewrite";
constexpr std::string_view kListActions = "ListActions";
constexpr std::string_view kProgress = "Progress";

std::string interfaceName()
{
    return std::string(context::kApplicationId) + ".Commands";
}

// As GApplication names its object: the id's dots as slashes, dashes as underscores.
std::string applicationPathOf(std::string_view id)
{
    std::string path = "/";
    for (const char c : id)
        path += c == '.' ? '/' : c == '-' ? '_' : c;
    return path;
}

std::string objectPath(std::string_view applicationPath)
{
    return std::string(applicationPath) + std::string(kObjectLeaf);
}

std::string introspection()
{
    return "<node><interface name='" + interfaceName() + "'>"
           "<method name='Rewrite'>"
           "<arg type='s' name='action' direction='in'/><arg type='s' name='instruction' direction='in'/>"
           "<arg type='s' name='text' direction='in'/><arg type='b' name='stream' direction='in'/>"
           "<arg type='s' name='answer' direction='out'/></method>"
           "<method name='ListActions'><arg type='s' name='list' direction='out'/></method>"
           "<signal name='Progress'><arg type='s' name='piece'/></signal>"
           "</interface></node>";
}

// Each failure's error name on the bus, so its status travels with its sentence.
struct StatusName {
    PipeStatus status;
    std::string_view leaf;
};
constexpr std::array kStatusNames = std::to_array<StatusName>({
    {PipeStatus::badUsage, "Usage"},
    {PipeStatus::notSetUp, "NotSetUp"},
    {PipeStatus::providerFailed, "ProviderFailed"},
    {PipeStatus::cutOff, "CutOff"},
});

std::string errorName(PipeStatus status)
{
    for (const auto& [each, leaf] : kStatusNames)
        if (each == status)
            return std::string(context::kApplicationId) + ".Error." + std::string(leaf);
    return std::string(context::kApplicationId) + ".Error.ProviderFailed";
}

std::optional<PipeStatus> statusOfError(std::string_view name)
{
    for (const auto& [status, leaf] : kStatusNames)
        if (name == errorName(status))
            return status;
    return std::nullopt;
}

GDBusInterfaceInfo* interfaceInfo()
{
    // Parsed once; lives as long as the process.
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection().c_str(), nullptr);
    return node ? node->interfaces[0] : nullptr;
}

void onMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
    GDBusMethodInvocation* invocation, gpointer self)
{
    guarded("a command's request", [&] { static_cast<CommandService*>(self)->take(invocation); });
}

constexpr GDBusInterfaceVTable kVTable = {onMethodCall, nullptr, nullptr, {}};

// One command's request in the instance, until it is answered.
struct Answering {
    GObjectPtr<GDBusConnection> bus;
    GObjectPtr<GDBusMethodInvocation> invocation;
    std::string caller;
    std::string path;
    std::string written;
    bool stream = false;
};

} // namespace

std::unique_ptr<CommandService> CommandService::exportOn(GDBusConnection* bus, const std::string& applicationPath)
{
    auto* info = interfaceInfo();
    if (!bus || !info)
        return nullptr;
    std::unique_ptr<CommandService> service(new CommandService(bus, 0));
    GError* raw = nullptr;
    service->registration_ = g_dbus_connection_register_object(
        bus, objectPath(applicationPath).c_str(), info, &kVTable, service.get(), nullptr, &raw);
    if (!service->registration_) {
        GErrorPtr error(raw);
        std::fprintf(stderr, "Parlevo: commands from a terminal cannot reach this instance: %s\n",
            error ? error->message : "the bus refused");
        return nullptr;
    }
    return service;
}

CommandService::CommandService(GDBusConnection* bus, unsigned registration)
    : bus_(static_cast<GDBusConnection*>(g_object_ref(bus)))
    , registration_(registration)
{
}

CommandService::~CommandService()
{
    if (registration_)
        g_dbus_connection_unregister_object(bus_, registration_);
    for (auto* invocation : waiting_) {
        g_dbus_method_invocation_return_dbus_error(invocation, errorName(PipeStatus::providerFailed).c_str(),
            "Parlevo quit before it answered.");
    }
    g_object_unref(bus_);
}

void CommandService::attach(ports::CommandHandlers handlers)
{
    handlers_ = std::move(handlers);
    while (!waiting_.empty()) {
        auto* invocation = waiting_.front();
        waiting_.pop_front();
        answer(invocation);
    }
}

void CommandService::take(GDBusMethodInvocation* invocation)
{
    // Ours from here: the call is answered once, now or when the rewrite ends.
    if (!handlers_.rewrite)
        waiting_.push_back(invocation);
    else
        answer(invocation);
}

void CommandService::answer(GDBusMethodInvocation* invocation)
{
    const std::string_view method = g_dbus_method_invocation_get_method_name(invocation);
    GVariant* parameters = g_dbus_method_invocation_get_parameters(invocation);
    if (method == kListActions) {
        const auto list = handlers_.actionList();
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(s)", list.c_str()));
        return;
    }
    if (method != kRewrite) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
            "No such method");
        return;
    }
    const gchar* action = nullptr;
    const gchar* instruction = nullptr;
    const gchar* text = nullptr;
    gboolean stream = FALSE;
    g_variant_get(parameters, "(&s&s&sb)", &action, &instruction, &text, &stream);
    auto answering = std::make_shared<Answering>();
    answering->bus = retain(bus_);
    answering->invocation = retain(invocation);
    answering->caller = g_dbus_method_invocation_get_sender(invocation);
    answering->path = g_dbus_method_invocation_get_object_path(invocation);
    answering->stream = stream;
    // The call's own reference, taken over above.
    g_object_unref(invocation);
    handlers_.rewrite({action, instruction, text, stream != FALSE},
        {.write = [answering](std::string_view piece) {
             answering->written.append(piece);
             if (!answering->stream)
                 return;
             const std::string owned(piece);
             // To the command alone: no other peer hears what it rewrites.
             g_dbus_connection_emit_signal(answering->bus.get(), answering->caller.c_str(), answering->path.c_str(),
                 interfaceName().c_str(), std::string(kProgress).c_str(), g_variant_new("(s)", owned.c_str()), nullptr);
         },
            .done = [answering](std::optional<PipeFailure> failure) {
                auto* invocation = static_cast<GDBusMethodInvocation*>(g_object_ref(answering->invocation.get()));
                if (failure)
                    g_dbus_method_invocation_return_dbus_error(
                        invocation, errorName(failure->status).c_str(), failure->message.c_str());
                else
                    g_dbus_method_invocation_return_value(invocation, g_variant_new("(s)", answering->written.c_str()));
            }});
}

} // namespace parlevo::linux_glib

namespace parlevo::ports {
namespace {

using linux_glib::GCharPtr;
using linux_glib::GErrorPtr;
using linux_glib::GObjectPtr;

bool meansNoInstance(std::string_view errorName)
{
    // No owner, or one from before commands went to the instance.
    for (const std::string_view name : {"org.freedesktop.DBus.Error.ServiceUnknown",
             "org.freedesktop.DBus.Error.NameHasNoOwner", "org.freedesktop.DBus.Error.UnknownObject",
             "org.freedesktop.DBus.Error.UnknownMethod", "org.freedesktop.DBus.Error.UnknownInterface"})
        if (errorName == name)
            return true;
    return false;
}

// A private loop for the calls, so nothing else of the process runs meanwhile.
class OwnLoop {
public:
    OwnLoop() : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE))
    {
        g_main_context_push_thread_default(context_);
    }
    ~OwnLoop()
    {
        g_main_context_pop_thread_default(context_);
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }
    OwnLoop(const OwnLoop&) = delete;
    OwnLoop& operator=(const OwnLoop&) = delete;
    void run() { g_main_loop_run(loop_); }
    void quit() { g_main_loop_quit(loop_); }

private:
    GMainContext* context_;
    GMainLoop* loop_;
};

struct Call {
    OwnLoop* loop;
    const std::function<void(std::string_view)>* write;
    std::string written;
    std::optional<std::optional<PipeFailure>> outcome;
    bool ended = false;
};

void onProgress(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
    gpointer data)
{
    auto* call = static_cast<Call*>(data);
    if (call->ended || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(s)")))
        return;
    const gchar* piece = nullptr;
    g_variant_get(parameters, "(&s)", &piece);
    call->written += piece;
    (*call->write)(piece);
}

void onAnswer(GObject* bus, GAsyncResult* result, gpointer data)
{
    auto* call = static_cast<Call*>(data);
    call->ended = true;
    GError* raw = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &raw);
    GErrorPtr error(raw);
    if (reply) {
        const gchar* text = nullptr;
        g_variant_get(reply, "(&s)", &text);
        // Progress that came before the answer wrote its start already.
        const std::string_view whole(text);
        if (whole.starts_with(call->written))
            (*call->write)(whole.substr(call->written.size()));
        g_variant_unref(reply);
        call->outcome = std::optional<PipeFailure>();
    } else if (const GCharPtr name(g_dbus_error_get_remote_error(error.get())); name && meansNoInstance(name.get())) {
        call->outcome = std::nullopt;
    } else {
        const auto status = name ? linux_glib::statusOfError(name.get()) : std::nullopt;
        g_dbus_error_strip_remote_error(error.get());
        call->outcome = std::optional<PipeFailure>(PipeFailure{status.value_or(PipeStatus::providerFailed),
            status ? std::string(error->message) : "Parlevo stopped before it answered: " + std::string(error->message)});
    }
    call->loop->quit();
}

class BusInstance final : public RunningInstance {
public:
    std::optional<std::optional<PipeFailure>> rewrite(const PipeOrder& order,
        const std::function<void(std::string_view)>& write) override
    {
        OwnLoop loop;
        auto found = owner();
        if (!found)
            return std::nullopt;
        auto& [bus, owner] = *found;
        Call call{&loop, &write, {}, std::nullopt};
        const auto path = objectPathOfInstance();
        const unsigned subscription = g_dbus_connection_signal_subscribe(bus.get(), owner.c_str(),
            linux_glib::interfaceName().c_str(), "Progress", path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            onProgress, &call, nullptr);
        g_dbus_connection_call(bus.get(), owner.c_str(), path.c_str(), linux_glib::interfaceName().c_str(),
            "Rewrite",
            g_variant_new("(sssb)", order.action.c_str(), order.instruction.c_str(), order.text.c_str(), order.stream),
            G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, G_MAXINT, nullptr, onAnswer, &call);
        loop.run();
        g_dbus_connection_signal_unsubscribe(bus.get(), subscription);
        return call.outcome;
    }

    std::optional<std::string> actionList() override
    {
        OwnLoop loop;
        auto found = owner();
        if (!found)
            return std::nullopt;
        auto& [bus, owner] = *found;
        GError* raw = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(bus.get(), owner.c_str(), objectPathOfInstance().c_str(),
            linux_glib::interfaceName().c_str(), "ListActions", nullptr, G_VARIANT_TYPE("(s)"),
            G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, &raw);
        GErrorPtr error(raw);
        if (!reply)
            return std::nullopt;
        const gchar* list = nullptr;
        g_variant_get(reply, "(&s)", &list);
        std::string text(list);
        g_variant_unref(reply);
        return text;
    }

private:
    using Found = std::pair<GObjectPtr<GDBusConnection>, std::string>;

    static std::string objectPathOfInstance()
    {
        return linux_glib::objectPath(linux_glib::applicationPathOf(context::kApplicationId));
    }

    // The session bus and the unique name of the instance on it, if one runs:
    // asked by that name, a process started meanwhile cannot answer instead.
    static std::optional<Found> owner()
    {
        auto bus = linux_glib::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
        if (!bus)
            return std::nullopt;
        const std::string id(context::kApplicationId);
        GVariant* reply = g_dbus_connection_call_sync(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus", "GetNameOwner", g_variant_new("(s)", id.c_str()), G_VARIANT_TYPE("(s)"),
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (!reply)
            return std::nullopt;
        const gchar* name = nullptr;
        g_variant_get(reply, "(&s)", &name);
        std::string owner(name);
        g_variant_unref(reply);
        return Found{std::move(bus), std::move(owner)};
    }
};

} // namespace

std::unique_ptr<RunningInstance> findRunningInstance()
{
    return std::make_unique<BusInstance>();
}

} // namespace parlevo::ports
