// The rewrite request the host sends for a view: built from the settings and
// the stored key as the view built it, refused before sending when it cannot
// go, streamed to the calling window only, ended by that window, and its
// usage recorded whenever the provider reported one and the request was not
// cancelled.
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bridge/operation_table.hpp"
#include "services/actions.hpp"
#include "services/enhance.hpp"
#include "services/provider_answer.hpp"
#include "fakes.hpp"

namespace {

using nlohmann::json;
using namespace parlevo;
using namespace parlevo::test;
namespace message = services::answer_message;

constexpr const char* kServer = "https://llm.example.com/v1";
constexpr const char* kOpenAiKey = "sk-openai-0123456789";
constexpr const char* kGeminiKey = "AIza/gemini+key=1&x";
constexpr const char* kServerKey = "sk-server-0123456789";

std::string sse(const json& data)
{
    return "data: " + data.dump() + "\n\n";
}

std::string openAiDelta(const std::string& text)
{
    return sse({{"choices", json::array({{{"index", 0}, {"delta", {{"content", text}}}}})}});
}

std::string openAiEnd(int prompt, int completion)
{
    return sse({{"choices", json::array({{{"index", 0}, {"delta", json::object()}, {"finish_reason", "stop"}}})}})
        + sse({{"choices", json::array()},
            {"usage", {{"prompt_tokens", prompt}, {"completion_tokens", completion}, {"total_tokens", prompt + completion}}}})
        + "data: [DONE]\n\n";
}

std::string openAiWhole(const std::string& text, const std::string& finish, int prompt, int completion)
{
    return json{{"choices", json::array({{{"index", 0}, {"message", {{"role", "assistant"}, {"content", text}}},
                                {"finish_reason", finish}}})},
        {"usage", {{"prompt_tokens", prompt}, {"completion_tokens", completion}, {"total_tokens", prompt + completion}}}}
        .dump();
}

std::string geminiEvent(const std::string& text, bool last)
{
    json candidate = {{"content", {{"role", "model"}, {"parts", json::array({{{"text", text}}})}}}};
    json event = json::object();
    if (last) {
        candidate["finishReason"] = "STOP";
        event["usageMetadata"] = {{"promptTokenCount", 9}, {"candidatesTokenCount", 3}, {"totalTokenCount", 12}};
    }
    event["candidates"] = json::array({candidate});
    return sse(event);
}

services::UsageEntry entryFor(const services::UsageToRecord& usage)
{
    std::optional<double> cost;
    if (usage.price)
        cost = services::costAt(*usage.price, usage.promptTokens, usage.completionTokens);
    return {usage.promptTokens, usage.completionTokens, usage.promptTokens + usage.completionTokens, cost,
        1'700'000'000'000, usage.provider, usage.model};
}

json entryJson(const services::UsageEntry& entry)
{
    return {{"promptTokens", entry.promptTokens}, {"completionTokens", entry.completionTokens},
        {"totalTokens", entry.totalTokens}, {"cost", entry.cost ? json(*entry.cost) : json(nullptr)},
        {"timestamp", entry.timestamp}, {"provider", entry.provider}, {"model", entry.model}};
}

void drain(StepTasks& tasks)
{
    tasks.runMainThread();
}

void drain(ThreadedTasks& tasks)
{
    tasks.settle();
}

// The enhance operations on a scripted client, with the settings, keys and
// ledger as plain members.
template <typename Tasks, typename Client>
class EnhanceWith : public testing::Test {
protected:
    Client client_;
    MemoryConfig config_ = [] {
        MemoryConfig config;
        config.files["approved-server"] = std::string(kServer) + "\n";
        return config;
    }();
    services::ApprovedServer server_{config_};
    bridge::Registry registry_;
    services::SettingsRecord settings_ = services::defaultSettings();
    std::map<std::string, std::string, std::less<>> keys_{
        {"openai", kOpenAiKey}, {"gemini", kGeminiKey}, {"compatible", kServerKey}};
    std::vector<services::UsageToRecord> recorded_;
    bool counting_ = true; // whether the ledger counts what it is given
    std::shared_ptr<RecordingSink> caller_ = std::make_shared<RecordingSink>();
    std::shared_ptr<RecordingSink> other_ = std::make_shared<RecordingSink>();
    std::deque<Outcome> outcomes_;
    int requests_ = 0;
    Tasks tasks_; // last: its workers end before what they use

    EnhanceWith()
    {
        services::addEnhanceOperations(registry_, client_, tasks_, server_,
            {.settings = [this] { return settings_; },
                .key = [this](std::string_view provider) -> std::optional<std::string> {
                    const auto it = keys_.find(provider);
                    return it == keys_.end() ? std::nullopt : std::optional(it->second);
                },
                .record = [this](const services::UsageToRecord& usage) -> std::optional<services::UsageEntry> {
                    recorded_.push_back(usage);
                    if (!counting_)
                        return std::nullopt;
                    return entryFor(usage);
                }});
    }

    Outcome& call(std::string_view operation, const json& args, const std::string& window = "main")
    {
        auto& outcome = outcomes_.emplace_back();
        (*registry_.find(operation))(
            bridge::Caller{window, window == "main" ? caller_ : other_}, args, std::make_unique<OutcomeReply>(outcome));
        return outcome;
    }

    Outcome& enhance(const std::string& actionId = "makePolite", const std::string& text = "hi there")
    {
        return call(bridge::operations::kEnhance,
            {{"requestId", "r" + std::to_string(++requests_)}, {"actionId", actionId}, {"text", text}});
    }

    // Its answer, once the main thread has run what the request left it.
    Outcome& answered(Outcome& outcome)
    {
        drain(tasks_);
        EXPECT_EQ(outcome.answers, 1) << "answered once";
        return outcome;
    }

    void use(const std::string& provider, const std::string& modelName, bool stream = false)
    {
        settings_.provider = provider;
        settings_.modelName = modelName;
        settings_.compatible.baseUrl = kServer;
        settings_.streamAnswers = stream;
    }

    std::vector<std::string> progressSeen(const RecordingSink& view, const std::string& requestId)
    {
        std::vector<std::string> texts;
        for (const auto& event : view.events) {
            EXPECT_EQ(event["type"], services::kEnhanceProgressEvent);
            EXPECT_EQ(event["payload"]["requestId"], requestId);
            texts.push_back(event["payload"]["text"]);
        }
        return texts;
    }
};

using Enhance = EnhanceWith<StepTasks, ScriptedClient>;

const std::string kContent = "Make polite.\n\nhi there";

// As the view's JSON.stringify wrote them: members in this order.
using Body = nlohmann::ordered_json;

Body chatBody(const std::string& model, bool stream, const std::string& content = kContent)
{
    Body body = {{"model", model},
        {"messages", Body::array({{{"role", "system"}, {"content", services::kSystemInstruction}},
                         {{"role", "user"}, {"content", content}}})}};
    if (stream) {
        body["stream"] = true;
        body["stream_options"] = {{"include_usage", true}};
    }
    return body;
}

Body geminiBody(const std::string& content = kContent)
{
    return {{"systemInstruction", {{"parts", Body::array({{{"text", services::kSystemInstruction}}})}}},
        {"contents", Body::array({{{"parts", Body::array({{{"text", content}}})}}})}};
}

using Headers = std::vector<std::pair<std::string, std::string>>;

TEST_F(Enhance, SendsEachProvidersRequestAsTheViewBuiltIt)
{
    const Headers json_ = {{"Content-Type", "application/json"}};
    const auto bearer = [&](const std::string& key) {
        auto headers = json_;
        headers.emplace_back("Authorization", "Bearer " + key);
        return headers;
    };
    const std::string gemini = "https://generativelanguage.googleapis.com/v1beta/models/";
    struct Case {
        std::string what;
        std::string provider;
        std::string model;
        std::optional<std::string> key;
        bool stream;
        std::string url;
        Headers headers;
        Body body;
    };
    const Case cases[] = {
        {"OpenAI, its default model", "openai", "", kOpenAiKey, false, "https://api.openai.com/v1/chat/completions",
            bearer(kOpenAiKey), chatBody("gpt-5-nano", false)},
        {"OpenAI streamed", "openai", "gpt-4o", kOpenAiKey, true, "https://api.openai.com/v1/chat/completions",
            bearer(kOpenAiKey), chatBody("gpt-4o", true)},
        {"Gemini, its default model", "gemini", "", kGeminiKey, false,
            gemini + "gemini-2.5-flash:generateContent?key=AIza%2Fgemini%2Bkey%3D1%26x", json_, geminiBody()},
        {"Gemini streamed, a model name that needs escaping", "gemini", "tuned/a b+c", kGeminiKey, true,
            gemini + "tuned%2Fa%20b%2Bc:streamGenerateContent?alt=sse&key=AIza%2Fgemini%2Bkey%3D1%26x", json_,
            geminiBody()},
        {"a provider name the app does not know, served as Gemini", "palm", "", kGeminiKey, false,
            gemini + "gemini-2.5-flash:generateContent?key=AIza%2Fgemini%2Bkey%3D1%26x", json_, geminiBody()},
        {"a compatible server", "compatible", "llama3", kServerKey, true, std::string(kServer) + "/chat/completions",
            bearer(kServerKey), chatBody("llama3", true)},
        {"a compatible server without a key", "compatible", "llama3", std::nullopt, false,
            std::string(kServer) + "/chat/completions", json_, chatBody("llama3", false)},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        use(each.provider, each.model, each.stream);
        keys_.erase("compatible");
        if (each.key)
            keys_[each.provider == "palm" ? "gemini" : each.provider] = *each.key;
        client_.requests.clear();
        answered(enhance());
        ASSERT_EQ(client_.requests.size(), 1u);
        const auto& sent = client_.requests.front();
        EXPECT_EQ(sent.method, "POST");
        EXPECT_EQ(sent.url, each.url);
        EXPECT_EQ(sent.headers, each.headers);
        EXPECT_EQ(sent.body, each.body.dump());
        if (each.key) {
            EXPECT_EQ(sent.body.find(*each.key), std::string::npos);
        }
    }
}

TEST_F(Enhance, SaysWhyARequestCannotGoAndSendsNothing)
{
    struct Case {
        std::string what;
        std::string provider;
        std::string model;
        std::string baseUrl;
        std::optional<std::string> key;
        std::string action;
        std::string message;
    };
    const Case cases[] = {
        {"OpenAI without a key", "openai", "", kServer, std::nullopt, "makePolite", std::string(message::kMissingKey)},
        {"Gemini with an empty key", "gemini", "", kServer, "", "makePolite", std::string(message::kMissingKey)},
        {"a key with a line break", "openai", "", kServer, "sk-1\r\nX-Other: 1", "makePolite",
            std::string(message::kInvalidKey)},
        {"a server key with a control character", "compatible", "llama3", kServer, "sk\x7f", "makePolite",
            std::string(message::kInvalidKey)},
        {"a compatible server not chosen", "compatible", "llama3", "", std::nullopt, "makePolite",
            std::string(message::kNoServer)},
        {"a compatible server without a model", "compatible", " ", kServer, std::nullopt, "makePolite",
            std::string(message::kNoModel)},
        {"an action that is gone", "openai", "", kServer, kOpenAiKey, "custom_1",
            std::string(services::kUnknownActionMessage)},
        {"a server the user never allowed", "compatible", "llama3", "https://elsewhere.example/v1", std::nullopt,
            "makePolite",
            "Refused: only api.openai.com, generativelanguage.googleapis.com and the server allowed in the settings "
            "may be requested"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        use(each.provider, each.model);
        settings_.compatible.baseUrl = each.baseUrl;
        keys_.erase(each.provider);
        if (each.key)
            keys_[each.provider] = *each.key;
        const auto& outcome = answered(enhance(each.action));
        EXPECT_EQ(outcome.error.value_or("(answered)"), each.message);
    }
    EXPECT_TRUE(client_.requests.empty()) << "a refused request went out";
}

TEST_F(Enhance, SendsTheUsersOwnActionWithItsPrompt)
{
    use("openai", "");
    settings_.customOptions = {{"Emoji", "Add emojis.", "custom_1"}, {"Pirate", "Talk like a pirate.", "custom_2"}};
    client_.pieces = {openAiWhole("Arr", "stop", 1, 1)};
    answered(enhance("custom_2", "hello"));
    ASSERT_EQ(client_.requests.size(), 1u);
    EXPECT_EQ(json::parse(client_.requests[0].body)["messages"][1]["content"], "Talk like a pirate.\n\nhello");
}

TEST_F(Enhance, SendsAOneOffInstructionAsTheActionsPromptWouldGo)
{
    const auto withInstruction = [&](const std::string& instruction) -> Outcome& {
        return call(bridge::operations::kEnhance,
            {{"requestId", "r" + std::to_string(++requests_)}, {"instruction", instruction}, {"text", "hello"}});
    };
    // An instruction the length of the limit, in characters of two bytes each.
    std::string longest;
    for (std::size_t i = 0; i < services::kMaxInstructionLength; ++i)
        longest += "é";
    struct Case {
        std::string what;
        std::string provider;
        std::string instruction;
        Body body;
    };
    const Case cases[] = {
        {"OpenAI", "openai", "Put it in French.", chatBody("gpt-5-nano", false, "Put it in French.\n\nhello")},
        {"Gemini", "gemini", "Put it in French.", geminiBody("Put it in French.\n\nhello")},
        {"an instruction as long as allowed", "openai", longest, chatBody("gpt-5-nano", false, longest + "\n\nhello")},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        use(each.provider, "");
        client_.requests.clear();
        client_.pieces = {each.provider == "gemini"
                ? R"({"candidates":[{"content":{"parts":[{"text":"Bonjour"}]},"finishReason":"STOP"}],"usageMetadata":{"promptTokenCount":9,"candidatesTokenCount":3}})"
                : openAiWhole("Bonjour", "stop", 9, 3)};
        recorded_.clear();
        const auto& outcome = answered(withInstruction(each.instruction));
        EXPECT_EQ(outcome.value.value_or(json())["text"], "Bonjour") << outcome.error.value_or("");
        ASSERT_EQ(client_.requests.size(), 1u);
        EXPECT_EQ(client_.requests[0].body, each.body.dump());
        EXPECT_EQ(recorded_.size(), 1u) << "its usage is recorded as an action's";
    }
}

TEST_F(Enhance, RefusesARequestWithoutExactlyOneUsableActionOrInstruction)
{
    use("openai", "");
    const std::string exactlyOne = "Exactly one of the arguments \"actionId\" and \"instruction\" must be given";
    struct Case {
        std::string what;
        json prompt;
        std::string message;
    };
    const Case cases[] = {
        {"neither", json::object(), exactlyOne},
        {"both", {{"actionId", "makePolite"}, {"instruction", "Put it in French."}}, exactlyOne},
        {"an action id that is no string", {{"actionId", 3}}, "Argument \"actionId\" must be a string"},
        {"an instruction that is no string", {{"instruction", nullptr}}, "Argument \"instruction\" must be a string"},
        {"an empty instruction", {{"instruction", ""}}, std::string(services::kBlankInstructionMessage)},
        {"a blank instruction", {{"instruction", " \t\n "}}, std::string(services::kBlankInstructionMessage)},
        {"an instruction a character too long", {{"instruction", std::string(services::kMaxInstructionLength + 1, 'x')}},
            "The instruction is too long: keep it to 2000 characters or fewer."},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        json args = {{"requestId", "r" + std::to_string(++requests_)}, {"text", "hello"}};
        args.update(each.prompt);
        const auto& outcome = answered(call(bridge::operations::kEnhance, args));
        EXPECT_EQ(outcome.error.value_or("(answered)"), each.message);
    }
    EXPECT_TRUE(client_.requests.empty()) << "a refused request went out";
}

TEST_F(Enhance, StreamsTheShownAnswerOnlyToTheCallerAndAnswersWithTheUsageRecorded)
{
    use("openai", "", true);
    const std::string stream = openAiDelta("<think>") + openAiDelta("plan it</think>\n\n") + openAiDelta("Hello")
        + openAiDelta(" world") + openAiEnd(12, 5);
    // Cut anywhere, a character included.
    client_.pieces = {stream.substr(0, 30), stream.substr(30, 61), stream.substr(91)};
    auto& outcome = enhance();
    EXPECT_TRUE(caller_->events.empty()) << "nothing reaches a view before the main thread runs it";
    answered(outcome);

    ASSERT_TRUE(outcome.value) << outcome.error.value_or("");
    ASSERT_EQ(recorded_.size(), 1u);
    const auto& usage = recorded_.front();
    EXPECT_EQ(usage.provider, "openai");
    EXPECT_EQ(usage.model, "gpt-5-nano");
    EXPECT_EQ(usage.promptTokens, 12);
    EXPECT_EQ(usage.completionTokens, 5);
    ASSERT_TRUE(usage.price);
    EXPECT_EQ(usage.price->input, services::tablePrice("openai", "gpt-5-nano")->input);
    EXPECT_EQ(*outcome.value, json({{"text", "Hello world"}, {"usage", entryJson(entryFor(usage))}}));
    // The view took no event meanwhile, so one event holds it all, the reasoning hidden.
    EXPECT_EQ(progressSeen(*caller_, "r1"), std::vector<std::string>{"Hello world"});
    EXPECT_TRUE(other_->events.empty());
}

TEST_F(Enhance, SendsNoProgressUnlessStreamAnswersIsOn)
{
    use("gemini", "");
    client_.pieces = {R"({"candidates":[{"content":{"parts":[{"text":"Hi."}]},"finishReason":"STOP"}]})"};
    const auto& outcome = answered(enhance());
    EXPECT_EQ(outcome.value, json({{"text", "Hi."}, {"usage", nullptr}})) << "no usage reported, none recorded";
    EXPECT_TRUE(recorded_.empty());
    EXPECT_TRUE(caller_->events.empty());
}

TEST_F(Enhance, RecordsTheUsageOfEveryAnswerThatReportsItAtItsPrice)
{
    using services::ModelPrice;
    struct Case {
        std::string what;
        std::string provider;
        std::string baseUrl;
        std::optional<double> inputPrice;
        std::optional<double> outputPrice;
        int status;
        std::string body;
        std::optional<std::string> error;
        bool recorded;
        std::optional<ModelPrice> price;
    };
    const std::string cutOff = openAiWhole("Half a sent", "length", 20, 64);
    const Case cases[] = {
        {"OpenAI cut off at its output limit", "openai", kServer, {}, {}, 200, cutOff,
            std::string(message::kOutputLimit), true, services::tablePrice("openai", "gpt-5-nano")},
        {"a remote server with both prices", "compatible", kServer, 0.2, 0.6, 200, cutOff,
            std::string(message::kOutputLimit), true, ModelPrice{0.2, 0.6}},
        {"a remote server with one price", "compatible", kServer, 0.2, {}, 200,
            openAiWhole("Fine.", "stop", 20, 3), std::nullopt, true, std::nullopt},
        {"a server on this computer", "compatible", "http://localhost:11434/v1", 3, 4, 200,
            openAiWhole("Fine.", "stop", 20, 3), std::nullopt, true, ModelPrice{0, 0}},
        {"a failure without usage", "openai", kServer, {}, {}, 500, R"({"error":{"message":"down"}})",
            std::string(message::kUnavailable) + " The provider said: \"down\"", false, std::nullopt},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        use(each.provider, each.provider == "compatible" ? "llama3" : "");
        settings_.compatible = {each.baseUrl, each.inputPrice, each.outputPrice};
        ASSERT_TRUE(server_.approve(each.baseUrl));
        recorded_.clear();
        client_.status = each.status;
        client_.pieces = {each.body};
        const auto& outcome = answered(enhance("shorten", "t"));
        EXPECT_EQ(outcome.error, each.error);
        ASSERT_EQ(recorded_.size(), each.recorded ? 1u : 0u);
        if (!each.recorded)
            continue;
        EXPECT_EQ(recorded_[0].promptTokens, 20);
        EXPECT_EQ(recorded_[0].price.has_value(), each.price.has_value());
        if (each.price && recorded_[0].price) {
            EXPECT_EQ(recorded_[0].price->input, each.price->input);
            EXPECT_EQ(recorded_[0].price->output, each.price->output);
        }
        if (!each.error) {
            EXPECT_EQ((*outcome.value)["usage"], entryJson(entryFor(recorded_[0])));
        }
    }

    // A request the ledger does not count answers without an entry.
    counting_ = false;
    client_.status = 200;
    client_.pieces = {openAiWhole("Fine.", "stop", 20, 3)};
    EXPECT_EQ(answered(enhance()).value, json({{"text", "Fine."}, {"usage", nullptr}}));
}

TEST_F(Enhance, RecordsAnAnswerThatComesAfterItsWindowClosed)
{
    use("openai", "", true);
    client_.pieces = {openAiDelta("Thanks!") + openAiEnd(7, 2)};
    auto& outcome = enhance();
    const std::weak_ptr<RecordingSink> view = caller_;
    caller_.reset(); // the window closed while the answer was on its way
    drain(tasks_);
    EXPECT_TRUE(view.expired());
    ASSERT_EQ(recorded_.size(), 1u);
    EXPECT_EQ(recorded_[0].completionTokens, 2);
    EXPECT_EQ(outcome.answers, 1);
}

TEST_F(Enhance, EndsAStreamThatGrowsPastAMillionCharacters)
{
    use("compatible", "llama3", true);
    std::string flood;
    const std::string words(1000, 'w');
    for (std::size_t written = 0; written + 5 <= services::kStreamedTextLimit; written += words.size())
        flood += openAiDelta(words);
    client_.pieces = {openAiDelta("Start"), flood, openAiEnd(1, 1)};
    const auto& outcome = answered(enhance());
    EXPECT_EQ(outcome.error.value_or("(answered)"), message::kTooLong);
    EXPECT_EQ(client_.delivered, 2u) << "the transfer went on";
    const auto shown = progressSeen(*caller_, "r1");
    EXPECT_TRUE(shown.size() == 1 && shown[0] == "Start") << "the view saw the flood";
    EXPECT_TRUE(recorded_.empty());
}

TEST_F(Enhance, KeepsTheKeyOutOfEveryEventAndAnswer)
{
    struct Case {
        std::string provider;
        std::string model;
        std::string key;
        std::string stream;
    };
    const Case cases[] = {
        {"openai", "", kOpenAiKey, openAiDelta("Fine.") + openAiEnd(1, 1)},
        {"gemini", "", kGeminiKey, geminiEvent("Fi", false) + geminiEvent("ne.", true)},
        {"compatible", "llama3", kServerKey, openAiDelta("Fine.") + openAiEnd(1, 1)},
    };
    std::vector<std::string> failures;
    for (const auto& each : cases) {
        SCOPED_TRACE(each.provider);
        use(each.provider, each.model, true);
        client_.status = 200;
        client_.pieces = {each.stream};
        EXPECT_EQ(answered(enhance()).value.value_or(json())["text"], "Fine.");
        // A server that quotes the key it was sent.
        client_.status = 401;
        client_.pieces = {json{{"error", {{"message", "Key " + each.key + " is not valid"}}}}.dump()};
        const auto& refused = answered(enhance());
        ASSERT_TRUE(refused.error);
        EXPECT_NE(refused.error->find("Key [your API key] is not valid"), std::string::npos) << *refused.error;
    }
    for (const auto& event : caller_->events)
        for (const auto& each : cases)
            EXPECT_EQ(event.dump().find(each.key), std::string::npos) << event.dump();
    EXPECT_FALSE(caller_->events.empty());
    for (const auto& outcome : outcomes_)
        for (const auto& each : cases)
            EXPECT_EQ((outcome.value ? outcome.value->dump() : *outcome.error).find(each.key), std::string::npos);
}

TEST_F(Enhance, AsksForTheModelListUnderTheKeyGivenOrElseTheStoredOne)
{
    client_.status = 401;
    client_.pieces = {R"({"error":"no"})"};
    const auto models = [&](json args) -> Outcome& {
        client_.requests.clear();
        return call(bridge::operations::kServerModels, args);
    };
    struct Case {
        std::string what;
        json args;
        std::optional<std::string> stored;
        Headers headers;
    };
    const Case cases[] = {
        {"a key typed in the form", {{"baseUrl", kServer}, {"key", "typed-key"}}, kServerKey,
            {{"Authorization", "Bearer typed-key"}}},
        {"no key typed", {{"baseUrl", kServer}, {"key", ""}}, kServerKey, {{"Authorization", "Bearer " + std::string(kServerKey)}}},
        {"no key at all", {{"baseUrl", kServer}}, std::nullopt, {}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        keys_.erase("compatible");
        if (each.stored)
            keys_["compatible"] = *each.stored;
        const auto& outcome = models(each.args);
        EXPECT_EQ(outcome.value, json({{"status", 401}, {"body", R"({"error":"no"})"}}));
        ASSERT_EQ(client_.requests.size(), 1u);
        EXPECT_EQ(client_.requests[0].method, "GET");
        EXPECT_EQ(client_.requests[0].url, std::string(kServer) + "/models");
        EXPECT_EQ(client_.requests[0].headers, each.headers);
        EXPECT_EQ(client_.requests[0].body, "");
    }

    // A server allowed but not yet kept may be asked for its list, and nothing else.
    server_.allowOnTrial("https://trial.example/v1");
    EXPECT_TRUE(models({{"baseUrl", "https://trial.example/v1"}}).value);
    EXPECT_EQ(models({{"baseUrl", "https://trial.example/v1/other"}}).error.value_or("(answered)").rfind("Refused", 0), 0u);
    EXPECT_EQ(models({{"baseUrl", "https://unknown.example/v1"}}).error.value_or("(answered)").rfind("Refused", 0), 0u);
    EXPECT_TRUE(client_.requests.empty());
}

// Hands the body on only as far as the test lets it.
struct GatedClient final : ports::HttpClient {
    std::vector<std::string> pieces;
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t allowed = 0;
    bool started = false;

    void allow(std::size_t count)
    {
        std::lock_guard lock(mutex);
        allowed = count;
        changed.notify_all();
    }
    void waitUntilStarted()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return started; });
    }
    Result<ports::HttpResponse> send(const ports::HttpRequest& request) override
    {
        {
            std::lock_guard lock(mutex);
            started = true;
            changed.notify_all();
        }
        std::string body;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return allowed > i; });
            lock.unlock();
            body += pieces[i];
            if (request.onBodyPiece)
                request.onBodyPiece(pieces[i]);
        }
        return ports::HttpResponse{200, body};
    }
};

using EnhanceGated = EnhanceWith<ThreadedTasks, GatedClient>;

TEST_F(EnhanceGated, EachProgressEventCarriesTheWholeShownAnswerSoFar)
{
    use("compatible", "qwen3", true);
    client_.pieces = {openAiDelta("<think>plan</think>"), openAiDelta("Hel"), openAiDelta("lo wor"), openAiDelta("ld"),
        openAiEnd(3, 4)};
    auto& outcome = enhance();
    const auto seen = [&](std::size_t count) { return [&, count] { return caller_->events.size() >= count; }; };
    client_.allow(2);
    tasks_.runUntil(seen(1));
    client_.allow(3);
    tasks_.runUntil(seen(2));
    client_.allow(4);
    tasks_.runUntil(seen(3));
    client_.allow(5);
    tasks_.runUntil([&] { return outcome.answered(); });
    EXPECT_EQ(progressSeen(*caller_, "r1"), (std::vector<std::string>{"Hel", "Hello wor", "Hello world"}));
    EXPECT_EQ(outcome.value.value_or(json())["text"], "Hello world");
}

TEST_F(EnhanceGated, AKeyTheServerQuotesStaysHiddenWhileItArrivesInPieces)
{
    use("compatible", "qwen3", true);
    const std::string key = kServerKey;
    client_.pieces = {openAiDelta("Sent with " + key.substr(0, 7)), openAiDelta(key.substr(7) + "."), openAiEnd(3, 4)};
    auto& outcome = enhance();
    client_.allow(1);
    tasks_.runUntil([&] { return !caller_->events.empty(); });
    client_.allow(3);
    tasks_.runUntil([&] { return outcome.answered(); });
    EXPECT_EQ(progressSeen(*caller_, "r1"), (std::vector<std::string>{"Sent with ", "Sent with [your API key]."}));
    EXPECT_EQ(outcome.value.value_or(json())["text"], "Sent with [your API key].");
}

TEST_F(EnhanceGated, ACancelAnswersAtOnceAndRecordsNothingOfWhatComesAfter)
{
    use("openai", "");
    client_.pieces = {openAiWhole("Too late.", "stop", 30, 4)};
    auto& outcome = enhance();
    client_.waitUntilStarted();

    EXPECT_EQ(call(bridge::operations::kEnhanceCancel, {{"requestId", "r1"}}, "floating").value, json(false))
        << "another window's request";
    EXPECT_FALSE(outcome.answered());
    EXPECT_EQ(call(bridge::operations::kEnhanceCancel, {{"requestId", "r1"}}).value, json(true));
    // Answered while the transfer still runs.
    EXPECT_EQ(outcome.value, json({{"cancelled", true}}));

    client_.allow(1); // the provider answers all the same, usage and all
    drain(tasks_);
    EXPECT_EQ(outcome.answers, 1);
    EXPECT_EQ(outcome.value, json({{"cancelled", true}}));
    EXPECT_TRUE(recorded_.empty());
    EXPECT_EQ(call(bridge::operations::kEnhanceCancel, {{"requestId", "r1"}}).value, json(false));
}

TEST(ServerPrice, PricesTheUsersServerAsTheLedgerDoes)
{
    struct Case {
        const char* what;
        services::CompatibleServer server;
        std::optional<services::ModelPrice> price;
    };
    const Case cases[] = {
        {"localhost, whatever prices were given", {"http://localhost:11434/v1", 3, 4}, services::ModelPrice{0, 0}},
        {"any 127.x address", {"http://127.10.0.2:8080", {}, {}}, services::ModelPrice{0, 0}},
        {"IPv6 loopback", {"http://[::1]:1234/v1", {}, {}}, services::ModelPrice{0, 0}},
        {"a remote server with both prices", {"https://llm.example.com/v1", 0.2, 0.6}, services::ModelPrice{0.2, 0.6}},
        {"a remote server priced free", {"https://llm.example.com/v1", 0, 0}, services::ModelPrice{0, 0}},
        {"a remote server with one price", {"https://llm.example.com/v1", 0.2, {}}, std::nullopt},
        {"a remote server without prices", {"https://llm.example.com/v1", {}, {}}, std::nullopt},
        {"a negative price", {"https://llm.example.com/v1", -1, 0.6}, std::nullopt},
        {"a name that only starts like localhost", {"https://localhost.example.com/v1", {}, {}}, std::nullopt},
        {"an address next to loopback", {"https://128.0.0.1/v1", {}, {}}, std::nullopt},
        {"a LAN server", {"https://192.168.1.20:8443/v1", {}, {}}, std::nullopt},
        {"no server", {"", {}, {}}, std::nullopt},
    };
    for (const auto& [what, server, price] : cases) {
        SCOPED_TRACE(what);
        const auto got = services::serverPrice(server);
        ASSERT_EQ(got.has_value(), price.has_value());
        if (got) {
            EXPECT_EQ(got->input, price->input);
            EXPECT_EQ(got->output, price->output);
        }
    }
}

} // namespace
