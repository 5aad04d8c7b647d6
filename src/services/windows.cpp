#include "services/windows.hpp"

#include <exception>
#include <optional>
#include <tuple>

#include "bridge/operation_table.hpp"

namespace parlevo::services {
namespace {

using nlohmann::json;

std::optional<bool> boolArg(const json& args, const char* key)
{
    const auto it = args.find(key);
    if (it == args.end() || !it->is_boolean())
        return std::nullopt;
    return it->get<bool>();
}

// The definition a view sends to window.create.
Result<context::WindowDefinition> readDefinition(const json& args)
{
    context::WindowDefinition definition;
    const auto* label = bridge::stringArg(args, "label");
    if (!label)
        return fail(bridge::argumentError("label", "a string"));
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
        return fail(bridge::argumentError("url", "a string"));
    if (!readString("title", definition.title))
        return fail(bridge::argumentError("title", "a string"));
    for (auto [key, into] : {std::pair{"width", &definition.width}, std::pair{"height", &definition.height}}) {
        if (!args.contains(key))
            continue;
        if (!args[key].is_number() || args[key].get<double>() < 1 || args[key].get<double>() > 100000)
            return fail(bridge::argumentError(key, "a positive number"));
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
            return fail(bridge::argumentError(key, "true or false"));
        *into = *value;
    }
    return definition;
}

Result<void> checkDefinition(const context::WindowDefinition& definition)
{
    if (definition.label.empty())
        return fail("A window needs a label");
    // Pages come from the application's own assets only.
    if (!definition.page.starts_with("/") || definition.page.starts_with("//"))
        return fail("A window's page must be a path of the application, such as \"/\"");
    if (definition.width <= 0 || definition.height <= 0)
        return fail("A window's size must be positive");
    return {};
}

// Whether a spare made hidden from `prepared` is the window `wanted` asks for.
bool sameWindow(context::WindowDefinition prepared, const context::WindowDefinition& wanted)
{
    prepared.visible = wanted.visible;
    return prepared == wanted;
}

// window.create and window.prepare: `step` takes the definition the view sent.
bridge::Handler withDefinition(WindowRegistry& windows, Result<void> (WindowRegistry::*step)(const context::WindowDefinition&))
{
    return [&windows, step](const bridge::Caller&, const json& args, bridge::ReplyPtr reply) {
        // A reference either way: the arguments are never copied.
        static const json kNoArguments = json::object();
        auto definition = readDefinition(args.is_object() ? args : kNoArguments);
        if (!definition)
            return reply->fail(std::move(definition).error().message);
        auto done = (windows.*step)(*definition);
        if (!done)
            return reply->fail(std::move(done).error().message);
        reply->succeed(nullptr);
    };
}

using Action = std::function<void(ports::HostWindow&, const json& args, bridge::Reply& reply)>;

// An operation on the window named by the "label" argument.
bridge::Handler onWindow(WindowRegistry& windows, Action action)
{
    return [&windows, action = std::move(action)](const bridge::Caller&, const json& args, bridge::ReplyPtr reply) {
        const auto* label = bridge::stringArg(args, "label");
        if (!label)
            return reply->fail(bridge::argumentError("label", "a string"));
        auto* window = windows.find(*label);
        if (!window)
            return reply->fail("No window with the label \"" + *label + "\" is open");
        action(*window, args, *reply);
    };
}

// A change with no answer but null.
bridge::Handler change(WindowRegistry& windows, void (ports::HostWindow::*method)())
{
    return onWindow(windows, [method](ports::HostWindow& window, const json&, bridge::Reply& reply) {
        (window.*method)();
        reply.succeed(nullptr);
    });
}

} // namespace

WindowRegistry::WindowRegistry(ports::WindowFactory& factory)
    : factory_(factory)
{
}

WindowRegistry::~WindowRegistry()
{
    // The platform calls back into destroyed() while these go; nothing more to tell.
    emptyListener_ = nullptr;
    backgroundListener_ = nullptr;
    closedListeners_.clear();
    open_.clear();
    closing_.clear();
    spare_.reset();
}

Result<std::unique_ptr<ports::HostWindow>> WindowRegistry::make(const context::WindowDefinition& definition)
{
    try {
        return factory_.make(definition, *this);
    } catch (const std::exception& error) {
        return fail(std::string("The window could not be created: ") + error.what());
    }
}

Result<void> WindowRegistry::open(const context::WindowDefinition& definition)
{
    if (auto checked = checkDefinition(definition); !checked)
        return checked;
    if (find(definition.label))
        return fail("A window with the label \"" + definition.label + "\" already exists");
    if (spare_ && sameWindow(spareDefinition_, definition)) {
        auto& window = *(open_[definition.label] = std::move(spare_));
        if (definition.visible) {
            if (definition.focus)
                window.present();
            else
                window.show();
        }
        return {};
    }
    // The registry holds the label before the platform can report anything of the window.
    auto& slot = open_[definition.label];
    auto made = make(definition);
    if (!made) {
        open_.erase(definition.label);
        return std::move(made).error();
    }
    slot = std::move(made).value();
    return {};
}

Result<void> WindowRegistry::prepare(const context::WindowDefinition& definition)
{
    if (auto checked = checkDefinition(definition); !checked)
        return checked;
    auto hidden = definition;
    hidden.visible = false;
    if (spare_ && spareDefinition_ == hidden)
        return {};
    spare_.reset();
    auto made = make(hidden);
    if (!made)
        return std::move(made).error();
    spare_ = std::move(made).value();
    spareDefinition_ = std::move(hidden);
    return {};
}

ports::HostWindow* WindowRegistry::find(std::string_view label) const
{
    const auto it = open_.find(label);
    return it == open_.end() ? nullptr : it->second.get();
}

std::vector<std::string> WindowRegistry::labels() const
{
    std::vector<std::string> out;
    for (const auto& [label, window] : open_)
        if (window)
            out.push_back(label);
    return out;
}

void WindowRegistry::onClosed(std::function<void(const std::string&)> listener)
{
    closedListeners_.push_back(std::move(listener));
}

void WindowRegistry::onEmpty(std::function<void()> listener)
{
    emptyListener_ = std::move(listener);
}

void WindowRegistry::onBackground(std::function<void()> listener)
{
    backgroundListener_ = std::move(listener);
}

void WindowRegistry::onCloseAsked(std::function<void(const std::string& label)> listener)
{
    closeAskedListener_ = std::move(listener);
}

bool WindowRegistry::closeRequested(ports::HostWindow& window)
{
    if (closeAskedListener_)
        closeAskedListener_(window.label());
    return true;
}

void WindowRegistry::closing(ports::HostWindow& window)
{
    const auto it = open_.find(window.label());
    if (it == open_.end() || it->second.get() != &window)
        return;
    closing_.push_back(std::move(it->second));
    open_.erase(it);
    for (const auto& listener : closedListeners_)
        listener(window.label());
}

void WindowRegistry::destroyed(ports::HostWindow& window)
{
    if (spare_.get() == &window) {
        spare_.reset();
        return;
    }
    closing(window);
    std::erase_if(closing_, [&window](const auto& held) { return held.get() == &window; });
    if (!open_.empty() || !closing_.empty())
        return;
    const auto& listener = keepRunning_ ? backgroundListener_ : emptyListener_;
    if (listener)
        listener();
}

void addWindowOperations(bridge::Registry& registry, WindowRegistry& windows)
{
    using ports::HostWindow;
    registry.addOperation(std::string(bridge::operations::kWindowList), [&windows](const bridge::Caller&, const json&, bridge::ReplyPtr reply) {
        reply->succeed(windows.labels());
    });
    registry.addOperation(std::string(bridge::operations::kWindowCreate), withDefinition(windows, &WindowRegistry::open));
    registry.addOperation(std::string(bridge::operations::kWindowPrepare), withDefinition(windows, &WindowRegistry::prepare));
    registry.addOperation(std::string(bridge::operations::kWindowClose), onWindow(windows, [](HostWindow& window, const json&, bridge::Reply& reply) {
        // Answer first: closing may end the calling view itself.
        reply.succeed(nullptr);
        window.close();
    }));
    registry.addOperation(std::string(bridge::operations::kWindowFocus), change(windows, &HostWindow::present));
    registry.addOperation(std::string(bridge::operations::kWindowShow), change(windows, &HostWindow::show));
    registry.addOperation(std::string(bridge::operations::kWindowHide), change(windows, &HostWindow::hide));
    registry.addOperation(std::string(bridge::operations::kWindowUnminimize), change(windows, &HostWindow::unminimize));
    registry.addOperation(std::string(bridge::operations::kWindowCenter), change(windows, &HostWindow::center));

    using Setter = void (HostWindow::*)(bool);
    namespace operations = bridge::operations;
    const std::tuple<std::string_view, const char*, Setter> setters[] = {
        {operations::kWindowSetAlwaysOnTop, "alwaysOnTop", &HostWindow::setAlwaysOnTop},
        {operations::kWindowSetDecorations, "decorations", &HostWindow::setDecorations},
        {operations::kWindowSetResizable, "resizable", &HostWindow::setResizable},
        {operations::kWindowSetSkipTaskbar, "skipTaskbar", &HostWindow::setSkipTaskbar},
    };
    for (const auto& [operation, key, setter] : setters) {
        registry.addOperation(std::string(operation),
            onWindow(windows, [key = key, setter = setter](HostWindow& window, const json& args, bridge::Reply& reply) {
                const auto value = boolArg(args, key);
                if (!value)
                    return reply.fail(bridge::argumentError(key, "true or false"));
                (window.*setter)(*value);
                reply.succeed(nullptr);
            }));
    }

    registry.addOperation(std::string(bridge::operations::kWindowTitle), onWindow(windows, [](HostWindow& window, const json&, bridge::Reply& reply) {
        reply.succeed(window.title());
    }));
    registry.addOperation(std::string(bridge::operations::kWindowIsVisible), onWindow(windows, [](HostWindow& window, const json&, bridge::Reply& reply) {
        reply.succeed(window.visible());
    }));
    registry.addOperation(std::string(bridge::operations::kWindowIsFocused), onWindow(windows, [](HostWindow& window, const json&, bridge::Reply& reply) {
        reply.succeed(window.focused());
    }));
    registry.addOperation(std::string(bridge::operations::kWindowInnerSize), onWindow(windows, [](HostWindow& window, const json&, bridge::Reply& reply) {
        const auto size = window.innerSize();
        reply.succeed({{"width", size.width}, {"height", size.height}});
    }));
}

} // namespace parlevo::services
