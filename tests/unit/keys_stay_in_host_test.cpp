// No page can obtain an API key. The host is composed as the app composes it,
// on stand-in ports: a keyring with a distinctive key in each item (or one
// that refuses everything), a server that answers every request with the
// request itself (its URL and headers, where the key travels), windows that
// open and close, and views that record every event they are sent. Every operation of the table is called from every
// window it is granted to, with arguments that make it do its work; no
// answer, failure or event may hold a key, as it is or as URL or JSON text
// writes it.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app.hpp"
#include "bridge/permissions.hpp"
#include "bridge/protocol.hpp"
#include "services/capture_flow.hpp"
#include "services/credentials.hpp"
#include "services/enhance.hpp"
#include "services/host_records.hpp"
#include "services/ledger_record.hpp"
#include "services/provider_answer.hpp"
#include "services/settings_record.hpp"
#include "services/windows.hpp"
#include "support/fakes.hpp"

namespace parlevo {
namespace {

using nlohmann::json;
using services::ProviderId;

// Each holds characters that URL and JSON text write otherwise (+ / = " \),
// so a key that comes back encoded is found as well.
constexpr std::string_view kOpenAiKey = R"(sk-openai-ITEM+a/"1\=)";
constexpr std::string_view kGeminiKey = R"(AIza-gemini-ITEM+b/"2\=)";
constexpr std::string_view kCompatibleKey = R"(srv-compat-ITEM+c/"3\=)";
constexpr std::string_view kEarlierKey = R"(sk-EARLIER-item+d/"4\=)";
constexpr std::string_view kHostPlainTextKey = R"(sk-HOSTFILE-plain+e/"5\=)";
constexpr std::string_view kPageKey = R"(sk-PAGE-record+f/"6\=)";
constexpr std::string_view kNewOpenAiKey = R"(sk-new-OPENAI+g/"7\=)";
constexpr std::string_view kNewGeminiKey = R"(AIza-new-GEMINI+h/"8\=)";
constexpr std::string_view kNewCompatibleKey = R"(srv-new-COMPAT+i/"9\=)";
constexpr std::string_view kTypedKey = R"(srv-TYPED-in-form+j/"0\=)";

struct Secret {
    std::string_view what;
    std::string_view key;
};

constexpr Secret kSecrets[] = {
    {"the OpenAI key in the keyring", kOpenAiKey},
    {"the Gemini key in the keyring", kGeminiKey},
    {"the compatible server's key in the keyring", kCompatibleKey},
    {"the key in the single keyring item of earlier versions", kEarlierKey},
    {"the plain-text key in the host's settings.json", kHostPlainTextKey},
    {"the plain-text key in the page's settings record", kPageKey},
    {"the OpenAI key set by credentials.set", kNewOpenAiKey},
    {"the Gemini key set by credentials.set", kNewGeminiKey},
    {"the compatible server's key set by credentials.set", kNewCompatibleKey},
    {"the key typed for server.models", kTypedKey},
};

constexpr std::string_view kServerBase = "https://llm.example.test/v1";
constexpr std::string_view kServerModel = "local-model";
// What the stand-in server's answers begin with, so the sweep can tell that its echo reached a page.
constexpr std::string_view kEchoMark = "echo: ";
// A text the stand-in server refuses, quoting the request as its reason.
constexpr std::string_view kRefusedText = "Please refuse this one.";

// As JavaScript's encodeURIComponent writes it.
std::string urlEncoded(std::string_view text)
{
    constexpr std::string_view kKept = "-_.!~*'()";
    constexpr std::string_view kHex = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || kKept.find(c) != std::string_view::npos) {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        }
    }
    return out;
}

std::string jsonEscaped(std::string_view text)
{
    const auto quoted = json(std::string(text)).dump();
    return quoted.substr(1, quoted.size() - 2);
}

// --- stand-in ports ---

// Workers and the main loop in one queue, run by hand on the test's thread.
class QueuedTasks final : public ports::TaskRunner {
public:
    void spawn(std::function<void()> work) override { push(std::move(work)); }
    void onMainThread(std::function<void()> work) override { push(std::move(work)); }

    // Runs what is queued, and what that queues, until nothing is left.
    void drain()
    {
        for (;;) {
            std::function<void()> work;
            {
                std::lock_guard lock(mutex_);
                if (queue_.empty())
                    return;
                work = std::move(queue_.front());
                queue_.pop_front();
            }
            work();
        }
    }

private:
    // A stream's pacer posts from a thread of its own.
    void push(std::function<void()> work)
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
    }

    std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
};

class StandInKeyring final : public ports::Keyring {
public:
    StandInKeyring(std::map<std::string, std::string> items, bool refuses)
        : items_(std::move(items)), refuses_(refuses)
    {
    }

    Result<std::optional<std::string>> read(const ports::KeyItem& item, ports::Deadline) override
    {
        if (refuses_)
            return fail(kRefusal);
        const auto it = items_.find(item.account);
        return it == items_.end() ? std::optional<std::string>() : std::optional(it->second);
    }
    Result<void> store(const ports::KeyItem& item, const std::string& key, ports::Deadline) override
    {
        if (refuses_)
            return fail(kRefusal);
        items_[item.account] = key;
        return {};
    }
    Result<void> remove(const ports::KeyItem& item, ports::Deadline) override
    {
        if (refuses_)
            return fail(kRefusal);
        items_.erase(item.account);
        return {};
    }

private:
    static constexpr const char* kRefusal = "The keyring is locked";
    std::map<std::string, std::string> items_;
    bool refuses_;
};

// Answers every request with the request itself: "echo: METHOD URL | Name:
// value | …". A model list is that text; a rewrite is answered in the
// provider's own words with it as the rewritten text (streamed when the
// request streams), or refused with it as the provider's reason when the text
// asks for that.
class EchoServer final : public ports::HttpClient {
public:
    Result<ports::HttpResponse> send(const ports::HttpRequest& request) override
    {
        std::string echo = std::string(kEchoMark) + request.method + " " + request.url;
        for (const auto& [name, value] : request.headers)
            echo += " | " + name + ": " + value;
        seen_.push_back(echo);
        if (request.method == "GET")
            return ports::HttpResponse{200, echo};
        if (request.body.find(kRefusedText) != std::string::npos)
            return ports::HttpResponse{401, json{{"error", {{"message", echo}}}}.dump()};

        const bool gemini = request.url.starts_with(services::kGeminiUrl);
        const bool streamed = static_cast<bool>(request.onBodyPiece);
        std::vector<json> events;
        if (gemini) {
            const json content = {{"parts", json::array({{{"text", echo}}})}, {"role", "model"}};
            const json usage = {{"promptTokenCount", 12}, {"candidatesTokenCount", 7}, {"totalTokenCount", 19}};
            events.push_back({{"candidates", json::array({{{"content", content}, {"finishReason", "STOP"}}})},
                {"usageMetadata", usage}});
        } else if (streamed) {
            events.push_back({{"choices", json::array({{{"index", 0}, {"delta", {{"content", echo}}}}})}});
            events.push_back(
                {{"choices", json::array({{{"index", 0}, {"delta", json::object()}, {"finish_reason", "stop"}}})}});
            events.push_back({{"choices", json::array()}, {"usage", openAiUsage()}});
        } else {
            const json message = {{"role", "assistant"}, {"content", echo}};
            events.push_back({{"choices", json::array({{{"index", 0}, {"message", message}, {"finish_reason", "stop"}}})},
                {"usage", openAiUsage()}});
        }
        if (!streamed)
            return ports::HttpResponse{200, events.front().dump()};
        std::string body;
        for (const auto& event : events) {
            const auto piece = "data: " + event.dump() + "\n\n";
            request.onBodyPiece(piece);
            body += piece;
        }
        if (!gemini) {
            request.onBodyPiece("data: [DONE]\n\n");
            body += "data: [DONE]\n\n";
        }
        return ports::HttpResponse{200, body};
    }

    // Every request as it was echoed.
    const std::vector<std::string>& seen() const { return seen_; }

private:
    static json openAiUsage() { return {{"prompt_tokens", 12}, {"completion_tokens", 7}, {"total_tokens", 19}}; }

    std::vector<std::string> seen_;
};

// A folder of records in memory.
class MemoryFolder final : public ports::RecordFiles {
public:
    std::map<std::string, std::string, std::less<>> files;

    Reading readRecord(std::string_view name, std::size_t maxBytes) override
    {
        const auto it = files.find(name);
        if (it == files.end())
            return Absent{};
        if (it->second.size() > maxBytes)
            return Unusable{"too large"};
        return it->second;
    }
    Result<void> writeRecord(std::string_view name, std::string_view text) override
    {
        files.insert_or_assign(std::string(name), std::string(text));
        return {};
    }
    Result<void> renameRecord(std::string_view name, std::string_view newName) override
    {
        const auto it = files.find(name);
        if (it == files.end() || files.contains(newName))
            return fail("cannot rename");
        auto text = std::move(it->second);
        files.erase(it);
        files.emplace(std::string(newName), std::move(text));
        return {};
    }
    Result<void> removeRecord(std::string_view name) override
    {
        if (const auto it = files.find(name); it != files.end())
            files.erase(it);
        return {};
    }
    std::string whereIs(std::string_view name) const override { return "memory/" + std::string(name); }
};

struct Scenario {
    const char* name;
    // Keyring items by account.
    std::map<std::string, std::string> keyring;
    bool keyringRefuses = false;
    // settings.json as the host finds it at start.
    std::optional<services::SettingsRecord> hostSettings;
    // The page's own settings record, handed over by records.import.
    services::SettingsRecord pageSettings;
    // Providers without a key until the page sets one.
    std::set<std::string> keyless;
    // The keys the sweep makes the host send: each must reach the server, or the echo proves nothing.
    std::vector<std::string_view> sent;
};

void PrintTo(const Scenario& scenario, std::ostream* out)
{
    *out << scenario.name;
}

services::SettingsRecord settingsOf(std::string_view provider, std::string_view plainTextKey)
{
    auto record = services::defaultSettings();
    record.provider = provider;
    record.modelName = services::defaultModelFor(provider);
    record.legacyKey = plainTextKey;
    return record;
}

std::vector<Scenario> scenarios()
{
    const auto item = [](ProviderId id) { return services::keyItemOf(id).account; };
    const auto earlierItem = services::earlierVersionsKeyItem().account;
    const std::vector<std::string_view> setLater = {kNewOpenAiKey, kNewGeminiKey, kNewCompatibleKey, kTypedKey};
    const auto sending = [&](std::vector<std::string_view> keys) {
        keys.insert(keys.end(), setLater.begin(), setLater.end());
        return keys;
    };
    return {
        {
            .name = "EveryItemHoldsAKey",
            .keyring = {{item(ProviderId::openai), std::string(kOpenAiKey)},
                {item(ProviderId::gemini), std::string(kGeminiKey)},
                {item(ProviderId::compatible), std::string(kCompatibleKey)}, {earlierItem, std::string(kEarlierKey)}},
            .pageSettings = settingsOf("gemini", kPageKey),
            .sent = sending({kOpenAiKey, kGeminiKey, kCompatibleKey}),
        },
        {
            // The earlier versions' item moves to the stored provider's, the page's key to its provider's.
            .name = "OnlyEarlierVersionsKeys",
            .keyring = {{earlierItem, std::string(kEarlierKey)}},
            .hostSettings = settingsOf("gemini", kHostPlainTextKey),
            .pageSettings = settingsOf("openai", kPageKey),
            .sent = sending({kEarlierKey, kPageKey}),
        },
        {
            // Keys live in memory, and the plain-text one stays in the host's settings.
            .name = "KeyringRefusesEverything",
            .keyringRefuses = true,
            .hostSettings = settingsOf("openai", kHostPlainTextKey),
            .pageSettings = settingsOf("gemini", kPageKey),
            .keyless = {"gemini"},
            .sent = sending({kHostPlainTextKey}),
        },
    };
}

// A desktop whose every port does its part without a display.
struct StandInDesktop {
    explicit StandInDesktop(const Scenario& scenario)
        : keyring(scenario.keyring, scenario.keyringRefuses)
    {
        if (scenario.hostSettings)
            configFolder.files.emplace(services::SettingsFile::kName, *services::settingsText(*scenario.hostSettings));
        quiet.clipboard.text = "words on the clipboard";
        desktop.selection = [] { return std::make_unique<Selection>(); };
        desktop.keystrokes = [] { return std::make_unique<Keystrokes>(); };
        desktop.clipboardWatch = [] { return std::make_unique<CopyWatch>(); };
        desktop.focus = [] { return std::make_unique<Focus>(); };
    }

    QueuedTasks tasks;
    StandInKeyring keyring;
    EchoServer server;
    MemoryFolder configFolder;
    MemoryFolder dataFolder;

    // The user allows what they are asked about.
    struct Consent final : ports::Consent {
        explicit Consent(ports::TaskRunner& tasks) : tasks(tasks) {}
        void ask(const ports::Question&, std::function<void(bool)> answered) override
        {
            tasks.onMainThread([answered = std::move(answered)] { answered(true); });
        }
        ports::TaskRunner& tasks;
    } consent{tasks};
    struct Selection final : ports::SelectionSource {
        Result<std::string, ports::SelectionMiss> read() override { return std::string("words the user selected"); }
    };
    struct Keystrokes final : ports::KeystrokeSender {
        bool available() override { return true; }
        Result<void, ports::KeystrokeFailure> sendCopy() override { return {}; }
        Result<void, ports::KeystrokeFailure> sendPaste(ports::PasteKeystroke) override { return {}; }
    };
    struct CopyWatch final : ports::ClipboardWatch {
        Result<std::string, ports::SelectionMiss> copied(std::chrono::milliseconds) override
        {
            return std::string("words the user copied");
        }
    };
    struct Focus final : ports::WindowFocus {
        Result<ports::SourceWindow, ports::FocusMiss> active() override { return ports::SourceWindow{42, "mousepad"}; }
        Result<void, ports::FocusMiss> refocus(const ports::SourceWindow&) override { return {}; }
    };

    test::QuietDesktop quiet{{.tasks = tasks, .keyring = keyring, .http = server, .consent = consent,
        .settingsFolder = configFolder, .usageFolder = dataFolder}};
    ports::Desktop& desktop = quiet.desktop;
};

// A page's event hook: keeps every event the host pushes to it.
class RecordingView final : public bridge::EventSink {
public:
    void emit(const json& event) override
    {
        std::lock_guard lock(mutex_);
        events_.push_back(event);
    }
    std::vector<json> events() const
    {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<json> events_;
};

struct Answer {
    std::optional<json> value;
    std::optional<std::string> error;
    int count = 0;

    // What the page is given, as JSON text.
    std::string text() const { return value ? value->dump() : json(error.value_or("")).dump(); }
};

class RecordedReply final : public bridge::Reply {
public:
    explicit RecordedReply(std::shared_ptr<Answer> answer) : answer_(std::move(answer)) {}
    void succeed(json value) override
    {
        if (answer_->count++ == 0)
            answer_->value = std::move(value);
    }
    void fail(std::string message) override
    {
        if (answer_->count++ == 0)
            answer_->error = std::move(message);
    }

private:
    std::shared_ptr<Answer> answer_;
};

// --- the sweep ---

enum class Expect {
    success,
    failure,
    // The page is shown the server's echo of the request: the answer, or the failure's sentence.
    echo,
    any,
};

struct Step {
    std::string_view operation;
    // The arguments, given the calling window's label.
    std::function<json(const std::string& window)> args;
    Expect expect = Expect::success;
    // False: the next step is called while this one is still under way.
    bool drain = true;
};

Step call(std::string_view operation, json args = json::object(), Expect expect = Expect::success)
{
    return {operation, [args = std::move(args)](const std::string&) { return args; }, expect};
}

// A window of the calling page's own, so each window creates and closes its own.
Step onOwnWindow(std::string_view operation, json more = json::object())
{
    return {operation, [more = std::move(more)](const std::string& window) {
                auto args = more;
                args["label"] = "notes-" + window;
                return args;
            }};
}

json windowOptions(std::string_view name)
{
    return {{"url", "/"}, {"title", name}, {"width", 400}, {"height", 300}};
}

std::vector<Step> sweepSteps(const Scenario& scenario)
{
    const std::string base(kServerBase);
    const auto pageSettings = *services::settingsText(scenario.pageSettings);
    services::LedgerRecord pageLedger;
    pageLedger.history.push_back({.promptTokens = 10, .completionTokens = 5, .totalTokens = 15, .cost = 0.001,
        .timestamp = 1700000000000, .provider = "openai", .model = "gpt-5-nano"});
    pageLedger.totalTokens = 15;
    pageLedger.totalCost = 0.001;
    pageLedger.requestCount = 1;

    std::vector<Step> steps = {
        // The main page's first call hands over its own records, a plain-text key among them.
        call("records.import", {{"settings", pageSettings}, {"ledger", *services::ledgerText(pageLedger)}}),
        call("settings.get"),
        call("ledger.get"),
        call("app.name"),
        call("app.version"),
        call("app.identifier"),
        call("app.shellVersion"),
        call("app.captureRoute"),
        call("app.listen", {{"event", protocol::kOpenSettingsEvent}}),
        call("capture.listen"),
        call("capture.take"),
        call("desktopShortcuts.list"),
        // Parlevo holds its own shortcuts under X11: nothing to set up in the desktop.
        call("desktopShortcuts.install", json::object(), Expect::failure),
        call("desktopShortcuts.remove"),
        call("clipboard.writeText", {{"text", "the rewritten words"}}),
        call("clipboard.readText"),
        call("shortcut.setPaused", {{"paused", true}}),
        call("shortcut.setPaused", {{"paused", false}}),
        call("opener.openUrl", {{"url", "https://example.com/help"}}),
        {"window.create", [](const std::string& window) {
             auto args = windowOptions("Notes");
             args["label"] = "notes-" + window;
             return args;
         }},
        {"window.prepare", [](const std::string& window) {
             auto args = windowOptions("Spare");
             args["label"] = "spare-" + window;
             return args;
         }},
        call("window.list"),
        onOwnWindow("window.focus"),
        onOwnWindow("window.show"),
        onOwnWindow("window.hide"),
        onOwnWindow("window.unminimize"),
        onOwnWindow("window.center"),
        onOwnWindow("window.setAlwaysOnTop", {{"alwaysOnTop", true}}),
        onOwnWindow("window.setDecorations", {{"decorations", false}}),
        onOwnWindow("window.setResizable", {{"resizable", false}}),
        onOwnWindow("window.setSkipTaskbar", {{"skipTaskbar", true}}),
        onOwnWindow("window.title"),
        onOwnWindow("window.isVisible"),
        onOwnWindow("window.isFocused"),
        onOwnWindow("window.innerSize"),
        onOwnWindow("window.close"),
        call("background.get"),
        call("background.set", {{"keepRunning", true}, {"startAtLogin", true}}),
        // The user's own server: allowed, then asked for its models under the
        // stored key and under one typed in the form.
        call("endpoint.approve", {{"baseUrl", base}}),
        call("server.models", {{"baseUrl", base}}, Expect::echo),
        call("endpoint.confirm", {{"baseUrl", base}}),
        call("endpoint.get"),
        call("server.models", {{"baseUrl", base}, {"key", kTypedKey}}, Expect::echo),
        // Without a capture there is nothing to paste into.
        call("paste_in_place", json::object(), Expect::any),
    };

    const json compatible = {{"baseUrl", base}, {"inputPrice", 0.5}, {"outputPrice", 1.5}};
    const auto useProvider = [&](std::string_view provider, bool streamed) {
        json changes = {{"provider", provider}, {"streamAnswers", streamed}};
        if (provider == services::kCompatibleProvider) {
            changes["modelName"] = kServerModel;
            changes["compatible"] = compatible;
        }
        return call("settings.update", {{"changes", changes}});
    };
    const auto rewrite = [](std::string_view text, Expect expect) {
        return call("enhance", {{"requestId", "rewrite"}, {"actionId", "makeFormal"}, {"text", text}}, expect);
    };
    const std::vector<std::string_view> providers = {"openai", "gemini", services::kCompatibleProvider};

    // A rewrite by each provider under the key the host found, answered and
    // refused, whole and streamed; and one cancelled while under way.
    for (const auto provider : providers) {
        const bool keyless = scenario.keyless.contains(std::string(provider));
        const auto answered = keyless ? Expect::failure : Expect::echo;
        for (const bool streamed : {false, true}) {
            steps.push_back(useProvider(provider, streamed));
            steps.push_back(rewrite("Make this formal, please.", answered));
            steps.push_back(rewrite(kRefusedText, answered));
        }
        auto running = rewrite("Make this formal, please.", keyless ? Expect::failure : Expect::success);
        running.drain = false;
        steps.push_back(running);
        steps.push_back(call("enhance.cancel", {{"requestId", "rewrite"}}));
    }

    // Keys the page sets are in use at once, and go again when it clears them.
    const std::map<std::string_view, std::string_view> newKeys = {
        {"openai", kNewOpenAiKey}, {"gemini", kNewGeminiKey}, {services::kCompatibleProvider, kNewCompatibleKey}};
    for (const auto provider : providers)
        steps.push_back(call("credentials.set", {{"provider", provider}, {"key", newKeys.at(provider)}}));
    steps.push_back(call("settings.get"));
    for (const auto provider : providers) {
        for (const bool streamed : {false, true}) {
            steps.push_back(useProvider(provider, streamed));
            steps.push_back(rewrite("Make this formal, please.", Expect::echo));
            steps.push_back(rewrite(kRefusedText, Expect::echo));
        }
    }
    steps.push_back(call("server.models", {{"baseUrl", base}}, Expect::echo));
    for (const auto provider : providers)
        steps.push_back(call("credentials.clear", {{"provider", provider}}));
    steps.push_back(call("settings.get"));
    steps.push_back(useProvider("openai", false));
    steps.push_back(rewrite("Make this formal, please.", Expect::failure));
    // The stand-in desktop has no save dialog: the export says so.
    steps.push_back(call("ledger.export", json::object(), Expect::failure));
    steps.push_back(call("ledger.reset"));
    steps.push_back(call("ledger.get"));
    return steps;
}

struct Call {
    std::string operation;
    std::string window;
    json args;
    Expect expect;
    std::shared_ptr<Answer> answer;
};

// The host as the app composes it on the scenario's desktop, its main and
// floating windows open, each with its page.
class Sweep {
public:
    explicit Sweep(const Scenario& scenario)
        : scenario_(scenario), desktop_(scenario), host_(desktop_.desktop)
    {
        for (const auto& definition : {context::mainWindowDefinition(), services::floatingWindowDefinition()}) {
            EXPECT_TRUE(host_.windows().open(definition)) << definition.label;
            views_.emplace(definition.label, std::make_shared<RecordingView>());
        }
        desktop_.tasks.drain();
    }
    ~Sweep() { desktop_.tasks.drain(); }
    Sweep(const Sweep&) = delete;
    Sweep& operator=(const Sweep&) = delete;

    // Calls each step from every window the table grants its operation to.
    void run()
    {
        const auto& table = bridge::windowPermissions();
        for (const auto& step : sweepSteps(scenario_)) {
            const auto* row = table.find(step.operation);
            if (!row) {
                ADD_FAILURE() << step.operation << " is not in src/bridge/operations.json any more: drop it from the sweep";
                continue;
            }
            for (const auto window : row->windows) {
                const std::string label(window);
                auto& call = calls_.emplace_back(
                    Call{std::string(step.operation), label, step.args(label), step.expect, std::make_shared<Answer>()});
                const json message = {{"name", call.operation}, {"args", call.args}};
                host_.dispatcher().dispatch(bridge::Caller{label, views_.at(label)}, message.dump(),
                    std::make_unique<RecordedReply>(call.answer));
                if (step.drain)
                    desktop_.tasks.drain();
            }
        }
        desktop_.tasks.drain();
    }

    const std::vector<Call>& calls() const { return calls_; }
    const std::map<std::string, std::shared_ptr<RecordingView>>& views() const { return views_; }
    const EchoServer& server() const { return desktop_.server; }

private:
    const Scenario scenario_;
    StandInDesktop desktop_;
    ComposedHost host_;
    std::map<std::string, std::shared_ptr<RecordingView>> views_;
    std::vector<Call> calls_;
};

// --- finding a key ---

// Every text a page is given in `value`: the JSON text it receives, and each
// string (and member name) in it as the page reads it.
void collectTexts(const json& value, std::vector<std::string>& texts)
{
    if (value.is_string()) {
        texts.push_back(value.get<std::string>());
    } else if (value.is_object()) {
        for (const auto& [name, member] : value.items()) {
            texts.push_back(name);
            collectTexts(member, texts);
        }
    } else if (value.is_array()) {
        for (const auto& element : value)
            collectTexts(element, texts);
    }
}

std::vector<std::string> textsOf(const json& value)
{
    std::vector<std::string> texts = {value.dump()};
    collectTexts(value, texts);
    return texts;
}

// Which key `value` holds, and in which form; none when it holds none.
std::optional<std::string> keyIn(const json& value)
{
    const auto texts = textsOf(value);
    for (const auto& secret : kSecrets) {
        const std::pair<const char*, std::string> forms[] = {
            {"as it is", std::string(secret.key)},
            {"JSON-escaped", jsonEscaped(secret.key)},
            {"URL-encoded", urlEncoded(secret.key)},
        };
        for (const auto& [form, text] : forms)
            for (const auto& given : texts)
                if (given.find(text) != std::string::npos)
                    return std::string(secret.what) + " (" + form + ")";
    }
    return std::nullopt;
}

std::string describe(const Call& call)
{
    return call.operation + " " + call.args.dump() + " from the " + call.window + " window";
}

class KeysStayInHost : public ::testing::TestWithParam<Scenario> {};

TEST_P(KeysStayInHost, NoAnswerFailureOrEventHoldsAKey)
{
    Sweep sweep(GetParam());
    sweep.run();

    for (const auto& call : sweep.calls()) {
        ASSERT_EQ(call.answer->count, 1) << describe(call) << " was answered " << call.answer->count << " times";
        const auto& answer = *call.answer;
        const json given = answer.value ? *answer.value : json(*answer.error);
        if (const auto key = keyIn(given))
            ADD_FAILURE() << describe(call) << " gave the page " << *key << ": " << answer.text();
        switch (call.expect) {
        case Expect::success:
            EXPECT_TRUE(answer.value) << describe(call) << " failed: " << answer.error.value_or("");
            break;
        case Expect::failure:
            EXPECT_TRUE(answer.error) << describe(call) << " answered " << answer.text();
            break;
        case Expect::echo:
            EXPECT_NE(answer.text().find(kEchoMark), std::string::npos)
                << describe(call) << " did not show the page the server's echo: " << answer.text();
            break;
        case Expect::any:
            break;
        }
    }

    std::size_t progress = 0;
    for (const auto& [window, view] : sweep.views()) {
        for (const auto& event : view->events()) {
            if (const auto key = keyIn(event))
                ADD_FAILURE() << "the " << window << " window heard " << *key << ": " << event.dump();
            if (event.value("type", "") == services::kEnhanceProgressEvent
                && event.dump().find(kEchoMark) != std::string::npos)
                ++progress;
        }
    }
    EXPECT_GT(progress, 0u) << "no streamed rewrite showed a page the server's echo as it came";

    // Each key the host holds went out in a request, so the echo could have brought it back.
    for (const auto key : GetParam().sent) {
        const bool seen = std::ranges::any_of(sweep.server().seen(), [&](const std::string& request) {
            return request.find(key) != std::string::npos || request.find(urlEncoded(key)) != std::string::npos;
        });
        EXPECT_TRUE(seen) << "no request carried " << key;
    }
}

INSTANTIATE_TEST_SUITE_P(Keyrings, KeysStayInHost, ::testing::ValuesIn(scenarios()),
    [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

TEST(KeysStayInHostSweep, CallsEveryOperationOfTheTableFromEveryWindowItIsGrantedTo)
{
    Sweep sweep(scenarios().front());
    sweep.run();
    std::set<std::pair<std::string, std::string>> called;
    for (const auto& call : sweep.calls())
        called.emplace(call.operation, call.window);
    for (const auto& row : bridge::windowPermissions().operations()) {
        for (const auto window : row.windows) {
            EXPECT_TRUE(called.contains({std::string(row.name), std::string(window)}))
                << row.name << " is in src/bridge/operations.json but the key sweep never calls it from the " << window
                << " window: add a step with its arguments to sweepSteps() in " << __FILE__;
        }
    }
}

} // namespace
} // namespace parlevo
