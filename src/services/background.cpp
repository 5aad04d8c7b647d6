#include "services/background.hpp"

#include "bridge/protocol.hpp"
#include "context/identity.hpp"

namespace parlevo::services {
namespace {

using nlohmann::json;

constexpr const char* kKeepRunningName = "keep-running";
constexpr const char* kToldName = "told-about-background";

json stateOf(Background& background)
{
    return {{"keepRunning", background.keepRunning()}, {"startAtLogin", background.startAtLogin()}};
}

} // namespace

Background::Background(ports::HostConfig& config, ports::Autostart& autostart, ports::Notifier& notifier)
    : config_(config)
    , autostart_(autostart)
    , notifier_(notifier)
{
    if (const auto kept = config_.read(kKeepRunningName))
        keepRunning_ = !kept->starts_with("off");
    // A login item kept from before running in the background was turned off.
    if (!keepRunning_ && autostart_.enabled())
        (void)autostart_.set(false);
}

Result<void> Background::setKeepRunning(bool on)
{
    // The login item goes first: should it stay, so does running in the background.
    if (!on && autostart_.enabled()) {
        if (auto removed = autostart_.set(false); !removed)
            return removed;
    }
    if (auto written = config_.write(kKeepRunningName, on ? "on\n" : "off\n"); !written)
        return fail("The setting could not be saved: " + written.error().message);
    keepRunning_ = on;
    return {};
}

Result<void> Background::setStartAtLogin(bool on)
{
    if (on && !keepRunning_)
        return fail("Parlevo starts at login only while it keeps running in the background");
    return autostart_.set(on);
}

void Background::closedToBackground()
{
    if (config_.read(kToldName))
        return;
    const std::string product(context::kProductName);
    notifier_.notify(product + " keeps running",
        "Its shortcuts still work. Start " + product + " again to open its window, or press Ctrl+Q in it to quit.");
    (void)config_.write(kToldName, "yes\n");
}

void keepMainWindowInBackground(WindowRegistry& windows, Background& background)
{
    windows.onCloseAsked([&windows, &background](const std::string& label) {
        if (label != protocol::kMainLabel)
            return;
        windows.keepRunning(background.keepRunning());
        if (background.keepRunning())
            background.closedToBackground();
    });
}

void addBackgroundOperations(bridge::Registry& registry, Background& background)
{
    registry.addOperation("background.get", [&background](const bridge::Caller&, const json&, bridge::ReplyPtr reply) {
        reply->succeed(stateOf(background));
    });
    registry.addOperation("background.set", [&background](const bridge::Caller&, const json& args, bridge::ReplyPtr reply) {
        if (!args.is_object())
            return reply->fail("The request must be an object");
        for (const auto* name : {"keepRunning", "startAtLogin"}) {
            if (const auto it = args.find(name); it != args.end() && !it->is_boolean())
                return reply->fail(bridge::argumentError(name, "true or false"));
        }
        if (const auto it = args.find("keepRunning"); it != args.end()) {
            if (auto done = background.setKeepRunning(it->get<bool>()); !done)
                return reply->fail(std::move(done).error().message);
        }
        if (const auto it = args.find("startAtLogin"); it != args.end()) {
            if (auto done = background.setStartAtLogin(it->get<bool>()); !done)
                return reply->fail(std::move(done).error().message);
        }
        reply->succeed(stateOf(background));
    });
}

} // namespace parlevo::services
