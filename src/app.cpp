#include "app.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <source_location>
#include <string_view>

#include <pthread.h>
#include <unistd.h>

#include "bridge/json_text.hpp"
#include "bridge/protocol.hpp"
#include "command_line.hpp"
#include "ports/command_pipe.hpp"
#include "ports/selection_source.hpp"
#include "services/app_events.hpp"
#include "services/application.hpp"
#include "services/approved_server.hpp"
#include "services/background.hpp"
#include "services/capture_flow.hpp"
#include "services/clipboard.hpp"
#include "services/desktop_shortcuts.hpp"
#include "services/enhance.hpp"
#include "services/provider_answer.hpp"
#include "services/host_records.hpp"
#include "services/host_state.hpp"
#include "services/usage_export.hpp"
#include "services/links.hpp"
#include "services/paste_back.hpp"
#include "services/pipe.hpp"
#include "services/provider_http.hpp"
#include "services/shortcuts.hpp"
#include "services/synthetic_keys.hpp"
#include "services/windows.hpp"

namespace parlevo {
namespace {

[[noreturn]] void failStartup(const std::string& report,
    const std::source_location where = std::source_location::current())
{
    std::fprintf(stderr, "%s (at %s:%u)\n", report.c_str(), where.file_name(), static_cast<unsigned>(where.line()));
    std::fflush(stderr);
    std::_Exit(kStartupFailureStatus);
}

struct ThreadBody {
    const std::function<void()>* body;
    const char* name;
};

void* threadEntry(void* data)
{
    const auto* start = static_cast<const ThreadBody*>(data);
    pthread_setname_np(pthread_self(), start->name);
    (*start->body)();
    return nullptr;
}

class ThreadAttributes {
public:
    ThreadAttributes() { pthread_attr_init(&attr_); }
    ~ThreadAttributes() { pthread_attr_destroy(&attr_); }
    ThreadAttributes(const ThreadAttributes&) = delete;
    ThreadAttributes& operator=(const ThreadAttributes&) = delete;
    pthread_attr_t* get() { return &attr_; }

private:
    pthread_attr_t attr_{};
};

} // namespace

Result<void> runOnNamedThread(const char* name, std::size_t stackBytes, const std::function<void()>& body)
{
    ThreadAttributes attributes;
    if (const int error = pthread_attr_setstacksize(attributes.get(), stackBytes))
        return fail(std::strerror(error));
    ThreadBody start{&body, name};
    pthread_t thread{};
    if (const int error = pthread_create(&thread, attributes.get(), threadEntry, &start))
        return fail(std::strerror(error));
    pthread_join(thread, nullptr);
    return {};
}

namespace {

// Parlevo's shortcuts: quiet while it types keys of its own.
struct InputGuard {
    explicit InputGuard(ports::Desktop& desktop)
        : synthetic(desktop.tasks)
        , keys(desktop.keys, synthetic)
    {
    }
    services::SyntheticKeys synthetic;
    services::QuietWhileSending keys;
};

// What the host itself does to the views: capture, send an application event;
// and the state it keeps for them.
struct HostActions {
    std::shared_ptr<services::CaptureFlow> capture;
    services::AppEventSend send;
    std::shared_ptr<services::HostState> state;
};

// The enhance service reads the settings and keys the host keeps and counts
// usage in its ledger. A model the price table lacks goes uncounted, as
// always; the user's own server without prices is counted without a cost.
services::EnhanceState enhanceStateOf(const std::shared_ptr<services::HostState>& state)
{
    return {
        .settings = [state] { return state->settings(); },
        .key = [state](std::string_view provider) { return state->keyOf(provider); },
        .record = [state](const services::UsageToRecord& usage) {
            services::UsagePrice price = services::TablePrice{};
            if (usage.price)
                price = *usage.price;
            else if (usage.provider == services::kCompatibleProvider)
                price = services::NoPrice{};
            return state->record(usage.provider, usage.model, usage.promptTokens, usage.completionTokens, price);
        },
    };
}

// What the capture reads of the host's state.
services::CaptureState captureStateOf(const std::shared_ptr<services::HostState>& state)
{
    return {
        .settings = [state] { return state->settings(); },
        .keyStored = [state](const std::string& provider) { return state->keyOf(provider).has_value(); },
        .keyringProblem = [state](const std::string& provider) { return state->keyringProblemOf(provider); },
        .whenSettled = [state](std::function<void()> then) { state->whenSettled(std::move(then)); },
        .onSettingsChanged = [state](std::function<void()> changed) { state->onSettingsChanged(std::move(changed)); },
    };
}

// The operations, in the order the services come up: links, clipboard and
// shortcuts first, then the rest; then the capture. `showMainWindow` brings the
// main window forward, built anew when it was closed.
HostActions registerEverything(bridge::Registry& registry, ports::Desktop& desktop,
    services::WindowRegistry& windows, services::ApprovedServer& server, InputGuard& input,
    ports::DesktopShortcuts* desktopShortcuts, std::function<void()> showMainWindow = [] {})
{
    services::addLinkOperations(registry, desktop.links);
    services::addClipboardOperations(registry, desktop.clipboard);
    const auto shortcuts = services::makeShortcutService(input.keys, windows);
    services::addShortcutOperations(registry, shortcuts);
    services::addApplicationOperations(registry, desktop.shellVersion, desktop.captureRoute);
    auto send = services::addAppEventOperations(registry, windows);
    services::addWindowOperations(registry, windows);
    auto state = services::addHostStateOperations(registry,
        {.configFolder = desktop.settingsFolder, .dataFolder = desktop.usageFolder, .keyring = desktop.keyring,
            .tasks = desktop.tasks});
    services::addUsageExport(registry, [state] { return state->ledger(); }, desktop.fileChooser);
    services::addServerApprovalOperations(registry, server, desktop.consent);
    services::addEnhanceOperations(registry, desktop.http, desktop.tasks, server, enhanceStateOf(state));
    const auto desktopSetup = services::addDesktopShortcutOperations(registry,
        {.desktop = desktopShortcuts, .settings = [state] { return state->settings(); }, .route = desktop.captureRoute});
    auto pasteTarget = services::addPasteInPlace(registry, {desktop.focus, desktop.keystrokes, desktop.tasks, input.synthetic});
    auto capture = services::addCaptureFlow(registry, {
        .state = captureStateOf(state),
        .capture = {desktop.selection, desktop.keystrokes, desktop.clipboardWatch, desktop.tasks, input.synthetic},
        .focus = desktop.focus,
        .pasteTarget = std::move(pasteTarget),
        .clipboard = desktop.clipboard,
        .focusedSelection = desktop.focusedSelection,
        .route = desktop.captureRoute,
        .windows = windows,
        .shortcuts = shortcuts,
        .showMainWindow = std::move(showMainWindow),
        .openSettings = [send] { send(protocol::kOpenSettingsEvent); },
        .later = {},
        .desktopHolds = [desktopSetup](const std::string& shortcut) { return desktopSetup->holds(shortcut); },
    });
    // What holds the shortcuts changes with the desktop's entries, which follow the settings,
    // and with the portal's answers, which come when the desktop gives them.
    const auto announce = [weak = std::weak_ptr(capture)] {
        if (auto alive = weak.lock())
            alive->announceShortcuts();
    };
    desktopSetup->onChanged(announce);
    desktop.keys.onHeldChanged(announce);
    state->onSettingsChanged([weak = std::weak_ptr(desktopSetup)] {
        if (auto alive = weak.lock())
            alive->settingsChanged();
    });
    return {std::move(capture), std::move(send), std::move(state)};
}

// The main window, shown and focused; built anew if it was closed.
void showMainWindow(services::WindowRegistry& windows, const context::ApplicationContext& context)
{
    if (auto* main = windows.find(std::string(protocol::kMainLabel))) {
        main->unminimize();
        main->present();
    } else if (auto opened = windows.open(context.mainWindow); !opened) {
        std::fprintf(stderr, "Parlevo: %s\n", opened.error().message.c_str());
    }
}

// What a start of Parlevo asks, done in this instance.
void answerStart(const ports::InstanceRequest& request, services::WindowRegistry& windows,
    const context::ApplicationContext& context, services::CaptureFlow& capture)
{
    using Kind = ports::InstanceRequest::Kind;
    switch (request.kind) {
    case Kind::showMain:
        return showMainWindow(windows, context);
    case Kind::capture:
        return capture.capture(request.actionId.empty() ? std::nullopt : std::optional(request.actionId));
    case Kind::showAssistant:
        return capture.showAssistant();
    case Kind::background:
        return; // running already
    }
}

// What the instance does for commands run from a terminal: the rewrite goes
// through the registry as a window's does, once the keys are read.
ports::CommandHandlers commandHandlers(const bridge::Registry& registry, ports::TaskRunner& tasks,
    const std::shared_ptr<services::HostState>& state)
{
    return {
        .rewrite = [&registry, &tasks, state](ports::PipeOrder order, ports::PipeOutput output) {
            state->whenSettled([&registry, &tasks, state, order = std::move(order), output = std::move(output)] {
                services::runPipeOrder(registry, tasks, state->settings(), order, output);
            });
        },
        .actionList = [state] { return services::actionListText(services::allActions(state->settings().customOptions)); },
    };
}

// Opens the main window, unless Parlevo starts in the background, and runs the
// loop until the last window is gone and Parlevo is not kept running without one.
int runApplication(ports::Application& application, const context::ApplicationContext& context,
    ports::InstanceGate& instance, bool startHidden)
{
    auto& desktop = application.desktop();
    // Before the windows, so a question still open when they go finds it alive.
    services::ApprovedServer server(desktop.config);
    services::Background background(desktop.config, desktop.autostart, desktop.notifier);
    services::WindowRegistry windows(desktop.windows);
    InputGuard input(desktop);
    const auto desktopShortcuts = ports::makeDesktopShortcuts();
    bridge::Registry registry;
    const auto host = registerEverything(registry, desktop, windows, server, input, desktopShortcuts.get(),
        [&windows, &context] { showMainWindow(windows, context); });
    services::addBackgroundOperations(registry, background);
    services::keepMainWindowInBackground(windows, background);
    const bridge::Dispatcher dispatcher(*context.permissions, registry);

    windows.onEmpty([&application] { application.stop(); });
    const auto quit = [&windows, &application] {
        windows.keepRunning(false);
        // Each window closes as the user would close it; the loop ends with the
        // last, so one still closing (its page saving) is left to finish.
        const auto labels = windows.labels();
        if (labels.empty() && !windows.anyClosing())
            return application.stop();
        for (const auto& label : labels)
            if (auto* window = windows.find(label))
                window->close();
    };
    application.attach(dispatcher, quit);
    // In the background no page is needed: the host holds the shortcuts and captures.
    if (startHidden) {
        windows.keepRunning(true);
    } else if (auto opened = windows.open(context.mainWindow); !opened) {
        std::fprintf(stderr, "Parlevo: %s\n", opened.error().message.c_str());
        return 1;
    }
    instance.attach([&](const ports::InstanceRequest& request) { answerStart(request, windows, context, *host.capture); });
    instance.attachCommands(commandHandlers(registry, desktop.tasks, host.state));
    desktop.statusIcon.show({
        .open = [&] { showMainWindow(windows, context); },
        .settings = [&] {
            showMainWindow(windows, context);
            host.send(protocol::kOpenSettingsEvent);
        },
        .quit = quit,
    });
    const int status = application.run();
    // The last change a window sent as it closed is in its file before the process ends.
    host.state->finishWrites();
    return status;
}

} // namespace

// --- the host composed for tests ---
// Brings the services up as runApplication does: a service it adds or registers
// there belongs here as well.
struct ComposedHost::Parts {
    explicit Parts(ports::Desktop& desktop)
        : server(desktop.config)
        , background(desktop.config, desktop.autostart, desktop.notifier)
        , windows(desktop.windows)
        , input(desktop)
        , host(registerEverything(registry, desktop, windows, server, input, nullptr,
              [this] { showMainWindow(windows, appContext); }))
        , dispatcher(*appContext.permissions, registry)
    {
        services::addBackgroundOperations(registry, background);
        services::keepMainWindowInBackground(windows, background);
    }

    // What the windows and the permissions are made from; the pages' assets are not needed.
    const context::ApplicationContext appContext{
        .mainWindow = context::mainWindowDefinition(), .permissions = &bridge::windowPermissions()};
    services::ApprovedServer server;
    services::Background background;
    services::WindowRegistry windows;
    InputGuard input;
    bridge::Registry registry;
    HostActions host;
    bridge::Dispatcher dispatcher;
};

ComposedHost::ComposedHost(ports::Desktop& desktop)
    : parts_(std::make_unique<Parts>(desktop))
{
}

ComposedHost::~ComposedHost() = default;

const bridge::Registry& ComposedHost::registry() const
{
    return parts_->registry;
}

const bridge::Dispatcher& ComposedHost::dispatcher() const
{
    return parts_->dispatcher;
}

services::WindowRegistry& ComposedHost::windows()
{
    return parts_->windows;
}

std::vector<std::string> composedOperationNames(ports::Desktop& desktop)
{
    return ComposedHost(desktop).registry().names();
}
// --- end of the host composed for tests ---

namespace {

// What a command reads as its text: at most what a capture takes.
Result<std::string> readStandardInput()
{
    std::string text;
    char buffer[1 << 16];
    for (;;) {
        const auto got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return fail("Parlevo could not read standard input: " + std::string(std::strerror(errno)));
        if (got == 0)
            return text;
        if (text.size() + static_cast<std::size_t>(got) > ports::kMaxSelectionBytes)
            return fail("The text is longer than Parlevo takes (" + std::to_string(ports::kMaxSelectionBytes >> 20)
                + " MB). Give a shorter one.");
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

// Standard output as the answer's only reader sees it: nothing but the text,
// and a final line break only for a person at a terminal.
class AnswerOutput {
public:
    void write(std::string_view piece)
    {
        if (piece.empty())
            return;
        std::fwrite(piece.data(), 1, piece.size(), stdout);
        std::fflush(stdout);
        endsWithLineBreak_ = piece.back() == '\n';
        wrote_ = true;
    }
    // False when the text could not all be written.
    bool finish()
    {
        if (wrote_ && !endsWithLineBreak_ && isatty(STDOUT_FILENO))
            std::fputc('\n', stdout);
        return std::fflush(stdout) == 0 && !std::ferror(stdout);
    }

private:
    bool wrote_ = false;
    bool endsWithLineBreak_ = false;
};

int statusOf(const std::optional<ports::PipeFailure>& failure)
{
    if (!failure)
        return 0;
    std::fprintf(stderr, "%s\n", failure->message.c_str());
    return static_cast<int>(failure->status);
}

// The command runs the rewrite itself, with the host's state as a window's
// instance keeps it: its record joins the ledger under the file's lock.
std::optional<ports::PipeFailure> rewriteHere(const ports::PipeOrder& order, AnswerOutput& output)
{
    const auto platform = ports::makeCommandPlatform();
    services::ApprovedServer server(platform->config());
    bridge::Registry registry;
    const auto state = services::addHostStateOperations(registry,
        {.configFolder = platform->settingsFolder(), .dataFolder = platform->usageFolder(),
            .keyring = platform->keyring(), .tasks = platform->tasks()});
    services::addEnhanceOperations(registry, platform->http(), platform->tasks(), server, enhanceStateOf(state));
    bool finished = false;
    std::optional<ports::PipeFailure> failure;
    commandHandlers(registry, platform->tasks(), state)
        .rewrite(order, {.write = [&output](std::string_view piece) { output.write(piece); },
                            .done = [&](std::optional<ports::PipeFailure> ended) {
                                failure = std::move(ended);
                                finished = true;
                            }});
    platform->runUntil([&finished] { return finished; });
    state->finishWrites();
    return failure;
}

std::string actionListHere()
{
    const auto platform = ports::makeCommandPlatform();
    services::SettingsFile settings(platform->settingsFolder());
    return services::actionListText(services::allActions(settings.load().record.customOptions));
}

// A command from a terminal: through the running instance, else here.
[[noreturn]] void runCommand(const Invocation& invocation)
{
    if (invocation.kind == Invocation::Kind::listActions) {
        const auto list = ports::findRunningInstance()->actionList();
        std::fputs(list ? list->c_str() : actionListHere().c_str(), stdout);
        std::exit(std::fflush(stdout) == 0 ? 0 : 1);
    }
    // A reader that went away ends the output, not the process before its record is saved.
    std::signal(SIGPIPE, SIG_IGN);
    auto order = invocation.order;
    if (invocation.text) {
        order.text = *invocation.text;
    } else {
        auto read = readStandardInput();
        if (!read)
            std::exit(statusOf(ports::PipeFailure{ports::PipeStatus::badUsage, read.error().message}));
        order.text = std::move(*read);
    }
    if (!bridge::isValidUtf8(order.text))
        std::exit(statusOf(ports::PipeFailure{ports::PipeStatus::badUsage, "The text is not UTF-8. Give UTF-8 text."}));
    if (services::isBlankText(order.text))
        std::exit(statusOf(ports::PipeFailure{ports::PipeStatus::badUsage, std::string(services::kEmptyTextMessage)}));
    AnswerOutput output;
    auto outcome = ports::findRunningInstance()->rewrite(order, [&output](std::string_view piece) { output.write(piece); });
    const auto failure = outcome ? std::move(*outcome) : rewriteHere(order, output);
    const bool written = output.finish();
    if (!failure && !written) {
        std::fprintf(stderr, "Parlevo could not write the answer: %s\n", std::strerror(errno));
        std::exit(1);
    }
    std::exit(statusOf(failure));
}

} // namespace

void run(std::span<const char* const> arguments, const StartupHooks& hooks)
{
    const auto invocation = parseCommandLine(arguments);
    if (!invocation) {
        std::fprintf(stderr, "%s\n", invocation.error().message.c_str());
        std::exit(kUsageStatus);
    }
    if (invocation->kind == Invocation::Kind::rewrite || invocation->kind == Invocation::Kind::listActions)
        runCommand(*invocation);
    if (invocation->kind != Invocation::Kind::run) {
        const auto text = invocation->kind == Invocation::Kind::help ? usageText() : versionText();
        std::fputs(text.c_str(), stdout);
        std::exit(0);
    }
    // Before anything heavy: a start that only hands its request on ends at once.
    const auto instance = hooks.makeInstanceGate();
    if (!instance->claim(invocation->request))
        std::exit(0);

    auto builder = hooks.makeBuilder();

    std::optional<context::ApplicationContext> context;
    bool contextFailed = false;
    const auto ran = hooks.runThread("parlevo-context", kContextThreadStackBytes, [&] {
        try {
            context = hooks.produceContext();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "thread 'parlevo-context' failed: %s\n", e.what());
            contextFailed = true;
        } catch (...) {
            std::fprintf(stderr, "thread 'parlevo-context' failed with an unknown error\n");
            contextFailed = true;
        }
    });
    if (!ran)
        failStartup("unable to create thread with 8MiB stack: " + ran.error().message);
    if (contextFailed || !context)
        failStartup("the generated application context failed during its creation");

    auto built = std::move(*builder).build(*context);
    if (!built)
        failStartup("error while running the application: " + built.error().message);
    auto application = std::move(built).value();
    // A capture must find the user's application still active, not a main window shown over it.
    const auto request = invocation->request.kind;
    using Kind = ports::InstanceRequest::Kind;
    const bool startHidden = request == Kind::background || request == Kind::capture || request == Kind::showAssistant;
    const int status = runApplication(*application, *context, *instance, startHidden);
    application.reset();
    std::exit(status);
}

} // namespace parlevo
