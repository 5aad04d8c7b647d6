#include "linux/session_instance.hpp"

#include <string>
#include <utility>

#include "context/identity.hpp"
#include "linux/guard.hpp"

namespace parlevo::ports {

std::unique_ptr<InstanceGate> makeInstanceGate()
{
    return std::make_unique<linux_glib::SessionInstance>();
}

} // namespace parlevo::ports

namespace parlevo::linux_glib {
namespace {

using ports::InstanceRequest;
using Kind = InstanceRequest::Kind;

// The actions a later start activates, by their names on the bus. A capture
// for one action carries its id, in an action of its own: an instance from
// before it knows the plain one only.
struct ActionName {
    Kind kind;
    bool withActionId;
    const char* name;
};
constexpr ActionName kActions[] = {
    {Kind::capture, false, "capture"},
    {Kind::capture, true, "capture-action"},
    {Kind::showAssistant, false, "show-assistant"},
};

void onActivate(GApplication*, gpointer self)
{
    guarded("a start's request", [&] { static_cast<SessionInstance*>(self)->deliver({}); });
}

struct ActionTarget {
    SessionInstance* self;
    Kind kind;
};

void onAction(GSimpleAction*, GVariant* parameter, gpointer data)
{
    const auto* target = static_cast<const ActionTarget*>(data);
    guarded("a start's request", [&] {
        InstanceRequest request{target->kind, {}};
        if (parameter && g_variant_is_of_type(parameter, G_VARIANT_TYPE_STRING))
            request.actionId = g_variant_get_string(parameter, nullptr);
        target->self->deliver(std::move(request));
    });
}

void freeTarget(gpointer data, GClosure*)
{
    std::unique_ptr<ActionTarget> owned(static_cast<ActionTarget*>(data));
}

} // namespace

SessionInstance::~SessionInstance()
{
    if (application_)
        g_signal_handlers_disconnect_by_data(application_.get(), this);
}

bool SessionInstance::claim(InstanceRequest own)
{
    const std::string id(context::kApplicationId);
    application_ = linux_glib::adopt(g_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS));
    g_signal_connect(application_.get(), "activate", G_CALLBACK(onActivate), this);
    for (const auto& [kind, withActionId, name] : kActions) {
        auto action = linux_glib::adopt(g_simple_action_new(name, withActionId ? G_VARIANT_TYPE_STRING : nullptr));
        g_signal_connect_data(action.get(), "activate", G_CALLBACK(onAction),
            std::make_unique<ActionTarget>(ActionTarget{this, kind}).release(),
            freeTarget, GConnectFlags{});
        g_action_map_add_action(G_ACTION_MAP(application_.get()), G_ACTION(action.get()));
    }

    GError* raw = nullptr;
    if (!g_application_register(application_.get(), nullptr, &raw)) {
        // No session bus: nothing to be unique on, so this start is the instance.
        linux_glib::GErrorPtr error(raw);
        waiting_.push_back(own);
        return true;
    }
    if (!g_application_get_is_remote(application_.get())) {
        commands_ = CommandService::exportOn(g_application_get_dbus_connection(application_.get()),
            g_application_get_dbus_object_path(application_.get()));
        waiting_.push_back(own);
        return true;
    }

    if (own.kind == Kind::background) {
        return false; // it runs already, as asked
    } else if (own.kind == Kind::showMain) {
        g_application_activate(application_.get());
    } else {
        const bool withActionId = !own.actionId.empty();
        for (const auto& action : kActions) {
            if (action.kind == own.kind && action.withActionId == withActionId) {
                g_action_group_activate_action(G_ACTION_GROUP(application_.get()), action.name,
                    withActionId ? g_variant_new_string(own.actionId.c_str()) : nullptr);
            }
        }
    }
    // The calls are sent without waiting for an answer; this process must not
    // end before they have left.
    if (auto* bus = g_application_get_dbus_connection(application_.get()))
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    return false;
}

void SessionInstance::attach(std::function<void(InstanceRequest)> handler)
{
    handler_ = std::move(handler);
    while (!waiting_.empty()) {
        auto request = std::move(waiting_.front());
        waiting_.pop_front();
        handler_(request);
    }
}

void SessionInstance::attachCommands(ports::CommandHandlers handlers)
{
    if (commands_)
        commands_->attach(std::move(handlers));
}

void SessionInstance::deliver(InstanceRequest request)
{
    if (handler_)
        handler_(request);
    else
        waiting_.push_back(request);
}

} // namespace parlevo::linux_glib
