#include <tuple>
#include <variant>

#include "platform/linux/shell.hpp"

namespace parlevo::platform::linux_gtk {
namespace {

using Action = std::function<void(AppWindow&, const nlohmann::json& args, ipc::Reply& reply)>;

// An operation on the window named by the "label" argument.
ipc::OperationHandler onWindow(Shell& shell, Action action)
{
    return [&shell, action = std::move(action)](const ipc::Caller&, const nlohmann::json& args, ipc::ReplyPtr reply) {
        const auto* label = ipc::stringArg(args, "label");
        if (!label)
            return reply->fail(ipc::argumentError("label", "a string"));
        AppWindow* window = shell.find(*label);
        if (!window)
            return reply->fail("No window with the label \"" + *label + "\" is open");
        action(*window, args, *reply);
    };
}

std::optional<bool> boolArg(const nlohmann::json& args, const char* key)
{
    const auto it = args.find(key);
    if (it == args.end() || !it->is_boolean())
        return std::nullopt;
    return it->get<bool>();
}

// The definition a view sends to window.create; the error message when a
// member has the wrong type.
std::variant<context::WindowDefinition, std::string> readDefinition(const nlohmann::json& args)
{
    context::WindowDefinition definition;
    const auto* label = ipc::stringArg(args, "label");
    if (!label)
        return ipc::argumentError("label", "a string");
    definition.label = *label;
    const auto readString = [&](const char* key, std::string& into) {
        if (!args.contains(key))
            return true;
        if (!args[key].is_string())
            return false;
        into = args[key].get<std::string>();
        return true;
    };
    if (!readString("url", definition.page))
        return ipc::argumentError("url", "a string");
    if (!readString("title", definition.title))
        return ipc::argumentError("title", "a string");
    for (auto [key, into] : {std::pair{"width", &definition.width}, std::pair{"height", &definition.height}}) {
        if (!args.contains(key))
            continue;
        if (!args[key].is_number() || args[key].get<double>() < 1 || args[key].get<double>() > 100000)
            return ipc::argumentError(key, "a positive number");
        *into = static_cast<int>(args[key].get<double>());
    }
    const std::pair<const char*, bool*> flags[] = {
        {"alwaysOnTop", &definition.alwaysOnTop},
        {"decorations", &definition.decorations},
        {"resizable", &definition.resizable},
        {"skipTaskbar", &definition.skipTaskbar},
        {"center", &definition.center},
        {"visible", &definition.visible},
        {"focus", &definition.focus},
    };
    for (const auto& [key, into] : flags) {
        if (!args.contains(key))
            continue;
        const auto value = boolArg(args, key);
        if (!value)
            return ipc::argumentError(key, "true or false");
        *into = *value;
    }
    return definition;
}

} // namespace

void addWindowOperations(ipc::OperationTable& table, Shell& shell)
{
    table.add("window.list", [&shell](const ipc::Caller&, const nlohmann::json&, ipc::ReplyPtr reply) {
        reply->succeed(shell.labels());
    });
    table.add("window.create", [&shell](const ipc::Caller&, const nlohmann::json& args, ipc::ReplyPtr reply) {
        // A reference either way: the arguments are never copied.
        static const nlohmann::json kNoArguments = nlohmann::json::object();
        auto definition = readDefinition(args.is_object() ? args : kNoArguments);
        if (auto* error = std::get_if<std::string>(&definition))
            return reply->fail(*error);
        if (auto error = shell.createWindow(std::get<context::WindowDefinition>(definition)))
            return reply->fail(*error);
        reply->succeed(nullptr);
    });
    table.add("window.close", onWindow(shell, [](AppWindow& window, const nlohmann::json&, ipc::Reply& reply) {
        // Answer first: closing may destroy the calling view itself.
        reply.succeed(nullptr);
        window.close();
    }));
    table.add("window.focus", onWindow(shell, [](AppWindow& window, const nlohmann::json&, ipc::Reply& reply) {
        window.present();
        reply.succeed(nullptr);
    }));
    table.add("window.show", onWindow(shell, [](AppWindow& window, const nlohmann::json&, ipc::Reply& reply) {
        gtk_widget_show(GTK_WIDGET(window.gtkWindow()));
        gtk_window_deiconify(window.gtkWindow());
        reply.succeed(nullptr);
    }));
    table.add("window.hide", onWindow(shell, [](AppWindow& window, const nlohmann::json&, ipc::Reply& reply) {
        gtk_widget_hide(GTK_WIDGET(window.gtkWindow()));
        reply.succeed(nullptr);
    }));
    table.add("window.unminimize", onWindow(shell, [](AppWindow& window, const nlohmann::json&, ipc::Reply& reply) {
        gtk_window_deiconify(window.gtkWindow());
        reply.succeed(nullptr);
    }));
    table.add("window.center", onWindow(shell, [](AppWindow& window, const nlohmann::json&, ipc::Reply& reply) {
        gtk_window_set_position(window.gtkWindow(), GTK_WIN_POS_CENTER_ALWAYS);
        gtk_window_set_position(window.gtkWindow(), GTK_WIN_POS_NONE);
        reply.succeed(nullptr);
    }));

    using Setter = void (*)(GtkWindow*, gboolean);
    const std::tuple<const char*, const char*, Setter> setters[] = {
        {"window.setAlwaysOnTop", "alwaysOnTop", gtk_window_set_keep_above},
        {"window.setDecorations", "decorations", gtk_window_set_decorated},
        {"window.setResizable", "resizable", gtk_window_set_resizable},
        {"window.setSkipTaskbar", "skipTaskbar", gtk_window_set_skip_taskbar_hint},
    };
    for (const auto& [operation, key, setter] : setters) {
        table.add(operation,
            onWindow(shell, [key = key, setter = setter](AppWindow& window, const nlohmann::json& args, ipc::Reply& reply) {
                const auto value = boolArg(args, key);
                if (!value)
                    return reply.fail(ipc::argumentError(key, "true or false"));
                setter(window.gtkWindow(), *value);
                reply.succeed(nullptr);
            }));
    }

    table.add("window.title", onWindow(shell, [](AppWindow& window, const nlohmann::json&, ipc::Reply& reply) {
        reply.succeed(gtk_window_get_title(window.gtkWindow()) ?: "");
    }));
    table.add("window.isVisible", onWindow(shell, [](AppWindow& window, const nlohmann::json&, ipc::Reply& reply) {
        reply.succeed(static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(window.gtkWindow()))));
    }));
    table.add("window.isFocused", onWindow(shell, [](AppWindow& window, const nlohmann::json&, ipc::Reply& reply) {
        reply.succeed(static_cast<bool>(gtk_window_is_active(window.gtkWindow())));
    }));
    table.add("window.innerSize", onWindow(shell, [](AppWindow& window, const nlohmann::json&, ipc::Reply& reply) {
        int width = 0;
        int height = 0;
        gtk_window_get_size(window.gtkWindow(), &width, &height);
        reply.succeed({{"width", width}, {"height", height}});
    }));
}

} // namespace parlevo::platform::linux_gtk
