// The host's settings, keys and usage ledger through the real files in a
// scratch folder, a keyring stand-in below its port, and workers run by hand:
// what the views are answered and told, what lands in the files and the
// keyring, and what a restart finds.
#include <cmath>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

#include <glib.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bridge/operation_table.hpp"
#include "linux/config_files.hpp"
#include "services/host_state.hpp"
#include "services/settings_changes.hpp"
#include "scratch_files.hpp"

namespace parlevo {
namespace {

using unittest::contentOf;
using unittest::modeOf;
using unittest::namesIn;

using nlohmann::json;
using services::HostState;

// Workers and the main loop, run when the test says: each step of the state's
// work can be seen before the next. Workers run newest first, so only what the
// state orders itself happens in order.
struct ManualTasks final : ports::TaskRunner {
    std::deque<std::function<void()>> workers;
    std::deque<std::function<void()>> main;
    void spawn(std::function<void()> work) override { workers.push_back(std::move(work)); }
    void onMainThread(std::function<void()> work) override { main.push_back(std::move(work)); }

    void runMain()
    {
        while (!main.empty()) {
            auto work = std::move(main.front());
            main.pop_front();
            work();
        }
    }
    // Until nothing is left to do.
    void settle()
    {
        while (!workers.empty() || !main.empty()) {
            while (!workers.empty()) {
                auto work = std::move(workers.back());
                workers.pop_back();
                work();
            }
            runMain();
        }
    }
};

// The keyring below its port: items by account, and a failure for each kind of call when asked.
struct FakeKeyring final : ports::Keyring {
    std::map<std::string, std::string> items;
    std::optional<std::string> readFailure;
    std::optional<std::string> storeFailure;
    std::optional<std::string> removeFailure;

    Result<std::optional<std::string>> read(const ports::KeyItem& item, ports::Deadline) override
    {
        if (readFailure)
            return fail(*readFailure);
        const auto found = items.find(item.account);
        return found == items.end() ? std::optional<std::string>() : std::optional(found->second);
    }
    Result<void> store(const ports::KeyItem& item, const std::string& key, ports::Deadline) override
    {
        if (storeFailure)
            return fail(*storeFailure);
        items[item.account] = key;
        return {};
    }
    Result<void> remove(const ports::KeyItem& item, ports::Deadline) override
    {
        if (removeFailure)
            return fail(*removeFailure);
        items.erase(item.account);
        return {};
    }
};

struct View final : bridge::EventSink {
    std::vector<json> seen;
    void emit(const json& event) override { seen.push_back(event); }
    std::vector<json> payloadsOf(std::string_view type) const
    {
        std::vector<json> payloads;
        for (const auto& event : seen)
            if (event["type"] == type)
                payloads.push_back(event["payload"]);
        return payloads;
    }
};

struct Answer {
    std::optional<json> value;
    std::optional<std::string> error;
    bool answered() const { return value || error; }
};

struct RecordingReply final : bridge::Reply {
    std::shared_ptr<Answer> answer;
    explicit RecordingReply(std::shared_ptr<Answer> answer) : answer(std::move(answer)) {}
    void succeed(json value) override { answer->value = std::move(value); }
    void fail(std::string message) override { answer->error = std::move(message); }
};

const std::string kLocked = "The system keyring is locked";
const std::string kLockedStore = "The system keyring is locked; unlock it and try again";

class HostStateTest : public ::testing::Test {
protected:
    HostStateTest() { start(); }

    // A new run of the host on the same folders and keyring; the last run's work is done first.
    void start()
    {
        tasks.settle();
        registry = std::make_unique<bridge::Registry>();
        state = services::addHostStateOperations(
            *registry, {.configFolder = config, .dataFolder = data, .keyring = keyring, .tasks = tasks, .now = [this] {
                            return clock;
                        }});
    }

    // Starts an operation from a view; its answer may come once the workers have run.
    std::shared_ptr<Answer> send(std::string_view name, const json& args, const std::shared_ptr<View>& view)
    {
        auto answer = std::make_shared<Answer>();
        const auto* handler = registry->find(name);
        if (!handler) {
            ADD_FAILURE() << "no operation " << name;
            return answer;
        }
        (*handler)(bridge::Caller{"main", view}, args, std::make_unique<RecordingReply>(answer));
        return answer;
    }

    // Its value once everything has run; a failure fails the test.
    json call(std::string_view name, const json& args = json::object(), const std::shared_ptr<View>& view = nullptr)
    {
        const auto answer = send(name, args, view ? view : mainView);
        tasks.settle();
        EXPECT_TRUE(answer->value) << name << " " << args.dump() << ": " << answer->error.value_or("unanswered");
        return answer->value.value_or(json());
    }

    std::string refusal(std::string_view name, const json& args)
    {
        const auto answer = send(name, args, mainView);
        tasks.settle();
        EXPECT_FALSE(answer->value) << name << " " << args.dump() << " was accepted";
        return answer->error.value_or("");
    }

    std::optional<std::string> settingsFile() const { return contentOf(home / "config/parlevo/settings.json"); }
    std::optional<std::string> ledgerFile() const { return contentOf(home / "data/parlevo/usage.json"); }
    void writeSettingsFile(const std::string& text)
    {
        ASSERT_TRUE(config.writeRecord("settings.json", text));
    }

    unittest::ScratchFolder home;
    linux_glib::ConfigFiles config{home / "config/parlevo"};
    linux_glib::ConfigFiles data{home / "data/parlevo"};
    FakeKeyring keyring;
    ManualTasks tasks;
    double clock = 1'700'000'000'000;
    std::unique_ptr<bridge::Registry> registry;
    std::shared_ptr<HostState> state;
    std::shared_ptr<View> mainView = std::make_shared<View>();
};

json keyState(bool stored, const std::string& lastFour, const std::optional<std::string>& problem = std::nullopt)
{
    return {{"stored", stored}, {"lastFour", lastFour}, {"storage", problem ? "memory-only" : "keyring"},
        {"problem", problem ? json(*problem) : json(nullptr)}};
}

TEST_F(HostStateTest, ASettingsChangeIsInForceAtOnceReachesEveryViewAndIsReadBackAfterARestart)
{
    tasks.settle();
    const auto floating = std::make_shared<View>();
    const auto before = call(bridge::operations::kSettingsGet, {}, floating);
    EXPECT_EQ(before["settings"]["provider"], "openai");
    EXPECT_EQ(before["settings"]["models"], json({{"openai", "gpt-5-nano"}, {"gemini", "gemini-2.5-flash"}, {"compatible", ""}}));
    EXPECT_EQ(before["keys"]["gemini"], keyState(false, ""));

    const json changes = {
        {"provider", "gemini"},
        {"modelName", "gemini-2.5-pro"},
        {"customOptions", {{{"label", "Pirate"}, {"prompt", "Say it as a pirate"}, {"id", "custom_1"}}}},
        {"compatible", {{"baseUrl", "http://127.0.0.1:11434/v1"}, {"inputPrice", 0.5}, {"outputPrice", nullptr}}},
        {"streamAnswers", true},
        {"actionShortcuts", {{"custom_1", "ctrl+alt+p"}}},
    };
    // Answered and told before any worker ran: in force at once, the file follows.
    const auto answer = send(bridge::operations::kSettingsUpdate, {{"changes", changes}}, mainView);
    ASSERT_TRUE(answer->value) << answer->error.value_or("unanswered");
    const auto& updated = (*answer->value)["settings"];
    EXPECT_EQ(updated["modelName"], "gemini-2.5-pro");
    EXPECT_EQ(updated["models"]["gemini"], "gemini-2.5-pro");
    EXPECT_EQ(updated["actionShortcuts"], json({{"custom_1", "CommandOrControl+Alt+P"}}));
    EXPECT_EQ(state->settings().provider, "gemini");
    for (const auto& view : {mainView, floating})
        EXPECT_EQ(view->payloadsOf(services::kSettingsChangedEvent), std::vector<json>{*answer->value});

    // Another provider keeps its own model; coming back finds gemini's again.
    const auto toOpenAi = send(bridge::operations::kSettingsUpdate, {{"changes", {{"provider", "openai"}}}}, floating);
    EXPECT_EQ((*toOpenAi->value)["settings"]["modelName"], "gpt-5-nano");
    const auto back = send(bridge::operations::kSettingsUpdate, {{"changes", {{"provider", "gemini"}, {"pasteInPlace", true}}}}, floating);
    const auto last = *back->value;
    EXPECT_EQ(last["settings"]["modelName"], "gemini-2.5-pro");
    EXPECT_EQ(mainView->payloadsOf(services::kSettingsChangedEvent).back(), last);

    // Three states queued: the file ends with the last, private, and alone in its folder.
    tasks.settle();
    ASSERT_TRUE(settingsFile());
    const auto stored = services::readSettings(*settingsFile());
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->record.pasteInPlace);
    EXPECT_EQ(modeOf(home / "config/parlevo/settings.json"), 0600u);
    EXPECT_EQ(namesIn(home / "config/parlevo"), std::set<std::string>{"settings.json"});

    start();
    EXPECT_EQ(call(bridge::operations::kSettingsGet), last);
}

TEST_F(HostStateTest, TheHostsOwnServicesHearOfEverySettingsChangeAfterTheViews)
{
    tasks.settle();
    std::vector<std::string> heard; // the provider in force, and how many changes the view had heard by then
    state->onSettingsChanged([&] {
        heard.push_back(state->settings().provider + " "
            + std::to_string(mainView->payloadsOf(services::kSettingsChangedEvent).size()));
    });
    call(bridge::operations::kSettingsUpdate, {{"changes", {{"provider", "gemini"}}}});
    EXPECT_EQ(heard, std::vector<std::string>{"gemini 1"});
    EXPECT_FALSE(refusal(bridge::operations::kSettingsUpdate, {{"changes", {{"provider", "anthropic"}}}}).empty());
    EXPECT_EQ(heard.size(), 1u) << "a refused change changes nothing";
    call(bridge::operations::kSettingsUpdate, {{"changes", {{"actionShortcuts", {{"makeFormal", "Ctrl+Alt+F"}}}}}});
    EXPECT_EQ(heard, (std::vector<std::string>{"gemini 1", "gemini 2"}));
}

TEST_F(HostStateTest, AnInvalidChangeIsRefusedWholeAndNothingIsWritten)
{
    const std::vector<json> option(6, {{"label", "L"}, {"prompt", "P"}, {"id", "custom_x"}});
    const struct {
        const char* what;
        json args;
    } cases[] = {
        {"no changes", json::object()},
        {"changes not an object", {{"changes", "provider=gemini"}}},
        {"a switch that is text", {{"changes", {{"pasteInPlace", true}, {"streamAnswers", "yes"}}}}},
        {"a provider the app does not know", {{"changes", {{"provider", "anthropic"}}}}},
        {"a model that is no text", {{"changes", {{"modelName", 5}}}}},
        {"six custom options", {{"changes", {{"customOptions", option}}}}},
        {"an option without its prompt", {{"changes", {{"customOptions", {{{"label", "L"}, {"id", "custom_y"}}}}}}}},
        {"a negative price", {{"changes", {{"compatible", {{"baseUrl", ""}, {"inputPrice", -1}, {"outputPrice", nullptr}}}}}}},
        {"a server address that is no text", {{"changes", {{"compatible", {{"baseUrl", 8080}}}}}}},
        {"a shortcut Parlevo cannot set", {{"changes", {{"actionShortcuts", {{"shorten", "Shift+A"}}}}}}},
        {"the models of every provider", {{"changes", {{"models", {{"openai", "gpt-4o"}}}}}}},
        {"a key among the settings", {{"changes", {{"apiKey", "sk-test-123456789"}}}}},
        {"a prompt too large to save", {{"changes", {{"customOptions", {{{"label", "L"}, {"prompt", std::string(1 << 20, 'p')}, {"id", "c"}}}}}}}},
    };
    const auto before = call(bridge::operations::kSettingsGet);
    mainView->seen.clear();
    for (const auto& each : cases) {
        EXPECT_FALSE(refusal(bridge::operations::kSettingsUpdate, each.args).empty()) << each.what;
        EXPECT_EQ(call(bridge::operations::kSettingsGet), before) << each.what;
    }
    EXPECT_TRUE(mainView->seen.empty()) << mainView->seen.front().dump();
    EXPECT_FALSE(settingsFile());
    EXPECT_EQ(refusal(bridge::operations::kSettingsUpdate, {{"changes", {{"customOptions", option}}}}),
        "At most 5 custom options can be kept; remove one first");
}

TEST_F(HostStateTest, KeysNeverLeaveTheHostAndStayInMemoryWhenTheKeyringFails)
{
    const std::string openai = "sk-proj-abcdefghijkl1234";
    const std::string gemini = "AIza-Schlüssel-wxyz";
    auto answer = call(bridge::operations::kCredentialsSet, {{"provider", "openai"}, {"key", openai}});
    EXPECT_EQ(answer["keys"]["openai"], keyState(true, "1234"));
    EXPECT_EQ(keyring.items.at("api-key-openai"), openai);
    EXPECT_EQ(state->keyOf("openai"), openai);

    // Refused by the keyring: in use for this run all the same, and said why.
    keyring.storeFailure = kLockedStore;
    answer = call(bridge::operations::kCredentialsSet, {{"provider", "gemini"}, {"key", gemini}});
    EXPECT_EQ(answer["keys"]["gemini"], keyState(true, "wxyz", kLockedStore));
    EXPECT_EQ(state->keyOf("gemini"), gemini);
    EXPECT_EQ(state->keyOf("a provider the app does not know"), gemini) << "served as Gemini";
    EXPECT_EQ(state->keyringProblemOf("gemini"), kLockedStore);
    EXPECT_EQ(state->keyringProblemOf("a provider the app does not know"), kLockedStore) << "served as Gemini";
    EXPECT_EQ(state->keyringProblemOf("openai"), std::nullopt);
    EXPECT_FALSE(keyring.items.contains("api-key-gemini"));
    keyring.storeFailure.reset();

    // Too short to show any of it; too long to be a key.
    answer = call(bridge::operations::kCredentialsSet, {{"provider", "compatible"}, {"key", "local"}});
    EXPECT_EQ(answer["keys"]["compatible"], keyState(true, ""));
    EXPECT_EQ(refusal(bridge::operations::kCredentialsSet, {{"provider", "compatible"}, {"key", std::string(4097, 'k')}}),
        "This key is too long to be an API key (more than 4 KB); check what was pasted");
    EXPECT_EQ(refusal(bridge::operations::kCredentialsSet, {{"provider", "anthropic"}, {"key", openai}}),
        "Argument \"provider\" must be \"openai\", \"gemini\" or \"compatible\"");
    EXPECT_EQ(state->keyOf("compatible"), "local");

    answer = call(bridge::operations::kCredentialsClear, {{"provider", "openai"}});
    EXPECT_EQ(answer["keys"]["openai"], keyState(false, ""));
    EXPECT_FALSE(keyring.items.contains("api-key-openai"));
    EXPECT_EQ(state->keyOf("openai"), std::nullopt);

    // A set and a clear sent together land in that order.
    send(bridge::operations::kCredentialsSet, {{"provider", "openai"}, {"key", openai}}, mainView);
    send(bridge::operations::kCredentialsClear, {{"provider", "openai"}}, mainView);
    tasks.settle();
    EXPECT_FALSE(keyring.items.contains("api-key-openai"));

    // Nothing a view was ever sent holds a key.
    for (const auto& event : mainView->seen) {
        const auto text = event.dump();
        for (const auto& key : {openai, gemini, std::string("local")})
            EXPECT_EQ(text.find(key), std::string::npos) << text;
    }
    EXPECT_EQ(mainView->payloadsOf(services::kSettingsChangedEvent).size(), 6u);
}

TEST_F(HostStateTest, AKeyTheKeyringCouldNotShowIsNeverRemoved)
{
    keyring.items["api-key-compatible"] = "sk-locked-away-5678";
    keyring.readFailure = kLocked;
    start();
    const auto state0 = call(bridge::operations::kSettingsGet);
    EXPECT_EQ(state0["keys"]["compatible"], keyState(false, "", kLocked));

    const auto cleared = call(bridge::operations::kCredentialsClear, {{"provider", "compatible"}});
    EXPECT_EQ(cleared["keys"]["compatible"], keyState(false, "", kLocked));
    EXPECT_EQ(keyring.items.at("api-key-compatible"), "sk-locked-away-5678");

    // Unlocked meanwhile: what it shows may go.
    keyring.readFailure.reset();
    EXPECT_EQ(call(bridge::operations::kCredentialsClear, {{"provider", "compatible"}})["keys"]["compatible"], keyState(false, ""));
    EXPECT_FALSE(keyring.items.contains("api-key-compatible"));
}

TEST_F(HostStateTest, TheViewsSettingsOperationsWaitForTheKeysReadAtStart)
{
    keyring.items["api-key-openai"] = "sk-read-at-start-9876";
    start();
    const auto early = send(bridge::operations::kSettingsGet, {}, mainView);
    const auto change = send(bridge::operations::kSettingsUpdate, {{"changes", {{"streamAnswers", true}}}}, mainView);
    EXPECT_FALSE(early->answered());
    EXPECT_FALSE(change->answered());
    tasks.settle();
    ASSERT_TRUE(early->value);
    EXPECT_EQ((*early->value)["keys"]["openai"], keyState(true, "9876"));
    EXPECT_EQ((*early->value)["settings"]["streamAnswers"], false) << "answered in the order sent";
    EXPECT_EQ((*change->value)["settings"]["streamAnswers"], true);
}

// The keys of earlier versions: the single keyring item, and a plain-text key in the settings.
TEST_F(HostStateTest, KeysOfEarlierVersionsMoveToTheirProviderAndAnOldCopyGoesOnlyOnceStored)
{
    const std::string plainGemini = R"({"provider":"gemini","apiKey":"AIza-plain-text-0001","modelName":"","customOptions":[]})";
    const struct {
        const char* what;
        std::map<std::string, std::string> items;
        std::optional<std::string> settings;
        bool storeFails = false;
        bool readFails = false;
        // The owner's item and the earlier item afterwards (none: absent), and the plain text kept.
        std::optional<std::string> ownerItem;
        std::optional<std::string> earlierItem;
        bool plainTextKept = false;
        json keyState;
    } cases[] = {
        {"the single item moves to the provider in force", {{"api-key", "sk-single-item-0002"}}, std::nullopt, false, false,
            "sk-single-item-0002", std::nullopt, false, keyState(true, "0002")},
        {"the single item stays when the keyring refuses the move", {{"api-key", "sk-single-item-0003"}}, std::nullopt,
            true, false, std::nullopt, "sk-single-item-0003", false, keyState(true, "0003", kLockedStore)},
        {"a plain-text key moves to its provider and leaves the file", {}, plainGemini, false, false,
            "AIza-plain-text-0001", std::nullopt, false, keyState(true, "0001")},
        {"a plain-text key stays in the file when the keyring refuses it", {}, plainGemini, true, false, std::nullopt,
            std::nullopt, true, keyState(true, "0001", kLockedStore)},
        {"a plain-text key stays while the keyring cannot be read", {}, plainGemini, false, true, std::nullopt,
            std::nullopt, true, keyState(true, "0001", kLocked)},
        {"the provider's own key supersedes a plain-text one", {{"api-key-gemini", "AIza-in-keyring-0004"}}, plainGemini,
            false, false, "AIza-in-keyring-0004", std::nullopt, false, keyState(true, "0004")},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        (void)config.removeRecord("settings.json");
        if (each.settings)
            writeSettingsFile(*each.settings);
        keyring.items = each.items;
        keyring.storeFailure = each.storeFails ? std::optional(kLockedStore) : std::nullopt;
        keyring.readFailure = each.readFails ? std::optional(kLocked) : std::nullopt;
        testing::internal::CaptureStderr();
        start();
        const auto answer = call(bridge::operations::kSettingsGet);
        tasks.settle();
        testing::internal::GetCapturedStderr();

        const auto owner = each.settings ? std::string("gemini") : std::string("openai");
        const auto item = [&](const std::string& account) {
            const auto found = keyring.items.find(account);
            return found == keyring.items.end() ? std::nullopt : std::optional(found->second);
        };
        EXPECT_EQ(item("api-key-" + owner), each.ownerItem);
        EXPECT_EQ(item("api-key"), each.earlierItem);
        EXPECT_EQ(answer["keys"][owner], each.keyState);
        EXPECT_TRUE(state->keyOf(owner));
        if (each.settings) {
            ASSERT_TRUE(settingsFile());
            EXPECT_EQ(settingsFile()->find("apiKey") != std::string::npos, each.plainTextKept) << *settingsFile();
        }
    }
}

TEST_F(HostStateTest, TheLedgerCountsRequestsAsTheViewsDidAndEveryViewHearsOfIt)
{
    const auto floating = std::make_shared<View>();
    call(bridge::operations::kLedgerGet, {}, floating);

    const auto priced = state->record("openai", "gpt-5-nano", 1000, 500);
    ASSERT_TRUE(priced);
    EXPECT_DOUBLE_EQ(*priced->cost, 0.00025);
    EXPECT_EQ(priced->timestamp, clock);
    EXPECT_EQ(priced->totalTokens, 1500);
    EXPECT_EQ(state->record("openai", "a-model-without-price", 10, 10), std::nullopt) << "not counted, as in the views";
    const auto unpriced = state->record("openai", "a-model-without-price", NAN, 7, services::NoPrice{});
    ASSERT_TRUE(unpriced);
    EXPECT_EQ(unpriced->cost, std::nullopt);
    EXPECT_EQ(unpriced->promptTokens, 0);
    // A server's own prices, per million tokens.
    clock += 5;
    const auto server = state->record("compatible", "llama3", 2'000'000, 1'000'000, services::ModelPrice{0.5, 1.5});
    EXPECT_DOUBLE_EQ(*server->cost, 2.5);
    // A clock set back: in its place by time.
    clock -= 10;
    const auto earlier = state->record("gemini", "gemini-2.5-flash", 0, 0);

    const auto ledger = state->ledger();
    EXPECT_DOUBLE_EQ(ledger.totalCost, 2.50025);
    EXPECT_EQ(ledger.totalTokens, 1500 + 7 + 3'000'000);
    EXPECT_EQ(ledger.requestCount, 4);
    EXPECT_EQ(ledger.unpricedCount, 1);
    EXPECT_EQ(ledger.history, (std::vector{*server, *unpriced, *priced, *earlier}));

    tasks.settle();
    const auto told = services::ledgerJson(ledger);
    EXPECT_EQ(call(bridge::operations::kLedgerGet), told);
    EXPECT_EQ(floating->payloadsOf(services::kLedgerChangedEvent).back(), told);
    EXPECT_EQ(floating->payloadsOf(services::kLedgerChangedEvent).size(), 4u);
    ASSERT_TRUE(ledgerFile());
    EXPECT_EQ(services::readLedger(*ledgerFile())->record, ledger);
    EXPECT_EQ(modeOf(home / "data/parlevo/usage.json"), 0600u);

    // The history keeps the newest hundred; the totals count every request.
    for (int i = 0; i < 120; ++i) {
        clock += 1;
        state->record("openai", "gpt-4o-mini", 1, 1);
    }
    tasks.settle();
    start();
    const auto full = call(bridge::operations::kLedgerGet);
    EXPECT_EQ(full["history"].size(), services::kHistoryLimit);
    EXPECT_EQ(full["requestCount"], 124);
    EXPECT_EQ(full["history"][0]["timestamp"], clock);

    const auto reset = call(bridge::operations::kLedgerReset, {}, floating);
    EXPECT_EQ(reset, json({{"totalCost", 0}, {"totalTokens", 0}, {"requestCount", 0}, {"history", json::array()},
                         {"unpricedCount", 0}, {"days", json::array()}}));
    EXPECT_EQ(floating->payloadsOf(services::kLedgerChangedEvent).back(), reset);
    start();
    EXPECT_EQ(call(bridge::operations::kLedgerGet), reset);
}

const std::string kPageLedger = R"({"totalCost":0.25,"totalTokens":10,"requestCount":3,"history":[)"
                                R"({"promptTokens":4,"completionTokens":6,"totalTokens":10,"cost":0.25,)"
                                R"("timestamp":1699000000000,"provider":"gemini","model":"gemini-2.5-pro"}],"unpricedCount":0})";

TEST_F(HostStateTest, AnImportMovesThePagesRecordsOnceAndTheirKeyIntoTheKeyring)
{
    const std::string pageSettings = R"({"provider":"compatible","apiKey":"sk-from-the-page-7777","modelName":"llama3",)"
                                     R"("customOptions":[],"compatible":{"baseUrl":"http://localhost:8080/v1","inputPrice":null,"outputPrice":null}})";
    const auto floating = std::make_shared<View>();
    call(bridge::operations::kSettingsGet, {}, floating);

    const auto sent = send(bridge::operations::kRecordsImport, {{"settings", pageSettings}, {"ledger", kPageLedger}}, mainView);
    // Counted while the import is on its way: kept beside the page's.
    const auto countedMeanwhile = state->record("openai", "gpt-5-nano", 100, 100);
    tasks.settle();
    ASSERT_TRUE(sent->value) << sent->error.value_or("unanswered");
    EXPECT_EQ((*sent->value)["settings"]["clear"], true) << sent->value->dump();
    EXPECT_EQ((*sent->value)["settings"]["outcome"], "imported");
    EXPECT_EQ((*sent->value)["ledger"]["clear"], true);

    EXPECT_EQ(keyring.items.at("api-key-compatible"), "sk-from-the-page-7777");
    ASSERT_TRUE(settingsFile());
    EXPECT_EQ(settingsFile()->find("apiKey"), std::string::npos) << *settingsFile();
    const auto settingsNow = floating->payloadsOf(services::kSettingsChangedEvent).back();
    EXPECT_EQ(settingsNow["settings"]["modelName"], "llama3");
    EXPECT_EQ(settingsNow["keys"]["compatible"], keyState(true, "7777"));
    EXPECT_EQ(settingsNow.dump().find("sk-from-the-page"), std::string::npos);
    const auto ledgerNow = floating->payloadsOf(services::kLedgerChangedEvent).back();
    EXPECT_EQ(ledgerNow["requestCount"], 4);
    EXPECT_EQ(ledgerNow["history"][0], services::usageEntryJson(*countedMeanwhile));
    EXPECT_EQ(services::readLedger(*ledgerFile())->record, state->ledger()) << "the file holds both";

    // Once only: the host's own records are kept, and the page keeps its copies.
    const auto again = call(bridge::operations::kRecordsImport, {{"settings", R"({"provider":"openai"})"}, {"ledger", nullptr}});
    EXPECT_EQ(again["settings"], json({{"outcome", "hostRecordKept"}, {"clear", false},
                                     {"message", again["settings"]["message"]}}));
    EXPECT_EQ(again["ledger"]["outcome"], "nothingToImport");
    EXPECT_EQ(state->settings().provider, "compatible");
}

TEST_F(HostStateTest, APlainTextKeyTheKeyringRefusesAtImportWaitsInTheFileForTheNextStart)
{
    keyring.storeFailure = kLockedStore;
    const auto answer = call(bridge::operations::kRecordsImport,
        {{"settings", R"({"provider":"gemini","apiKey":"AIza-waiting-2468","modelName":"gemini-2.5-flash","customOptions":[]})"},
            {"ledger", "{not a ledger"}});
    EXPECT_EQ(answer["settings"]["clear"], true) << "the file keeps the key: nothing is lost";
    EXPECT_EQ(answer["ledger"]["outcome"], "pageRecordUnreadable");
    EXPECT_EQ(answer["ledger"]["clear"], false);
    EXPECT_NE(settingsFile()->find("AIza-waiting-2468"), std::string::npos);
    EXPECT_EQ(call(bridge::operations::kSettingsGet)["keys"]["gemini"], keyState(true, "2468", kLockedStore));
    EXPECT_EQ(state->keyOf("gemini"), "AIza-waiting-2468");

    keyring.storeFailure.reset();
    start();
    EXPECT_EQ(call(bridge::operations::kSettingsGet)["keys"]["gemini"], keyState(true, "2468"));
    EXPECT_EQ(keyring.items.at("api-key-gemini"), "AIza-waiting-2468");
    EXPECT_EQ(settingsFile()->find("AIza-waiting-2468"), std::string::npos);
}

TEST_F(HostStateTest, AnUnreadableSettingsFileIsSetAsideAndTheDefaultsServed)
{
    writeSettingsFile("{\"provider\":");
    testing::internal::CaptureStderr();
    start();
    const auto said = testing::internal::GetCapturedStderr();
    std::string aside;
    for (const auto& name : namesIn(home / "config/parlevo"))
        if (name.starts_with("settings.json.unreadable-"))
            aside = name;
    ASSERT_FALSE(aside.empty());
    EXPECT_NE(said.find("Parlevo could not read its settings"), std::string::npos) << said;
    EXPECT_EQ(contentOf(home / ("config/parlevo/" + aside)), "{\"provider\":");
    EXPECT_EQ(call(bridge::operations::kSettingsGet)["settings"], services::settingsJson(services::defaultSettings()));

    call(bridge::operations::kSettingsUpdate, {{"changes", {{"pasteInPlace", true}}}});
    EXPECT_EQ(services::readSettings(*settingsFile())->record.pasteInPlace, true);
    EXPECT_EQ(contentOf(home / ("config/parlevo/" + aside)), "{\"provider\":");
}

} // namespace
} // namespace parlevo
