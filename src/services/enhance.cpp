#include "services/enhance.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "bridge/operation_table.hpp"
#include "services/actions.hpp"
#include "services/provider_answer.hpp"
#include "services/provider_http.hpp"
#include "services/provider_policy.hpp"

namespace parlevo::services {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using bridge::argumentError;
namespace message = answer_message;

// Shorter keys are no secret worth hiding, and hiding them would mangle ordinary words.
constexpr std::size_t kShortestHiddenKey = 8;
constexpr std::string_view kHiddenKey = "[your API key]";
constexpr std::string_view kActionOrInstruction = "Exactly one of the arguments \"actionId\" and \"instruction\" must be given";

// As JavaScript's encodeURIComponent writes it.
std::string uriComponent(std::string_view text)
{
    constexpr std::string_view kKept = "-_.!~*'()";
    constexpr std::string_view kHex = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool alphanumeric = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9');
        if (alphanumeric || kKept.find(c) != std::string_view::npos) {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        }
    }
    return out;
}

bool hasControlCharacter(std::string_view text)
{
    return std::ranges::any_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

bool isBlank(std::string_view text)
{
    return text.find_first_not_of(" \t\n\v\f\r") == std::string_view::npos;
}

// Compact JSON as JSON.stringify writes it.
std::string jsonText(const ordered_json& value)
{
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

bool isLoopbackBase(std::string_view baseUrl)
{
    auto host = hostOf(baseUrl);
    if (!host)
        return false;
    std::ranges::transform(*host, host->begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (*host == "localhost" || *host == "[::1]")
        return true;
    // 127.x.x.x, as the view's pattern reads the address.
    if (!host->starts_with("127."))
        return false;
    int dots = 0;
    bool digitBefore = false;
    for (const char c : std::string_view(*host).substr(4)) {
        if (c == '.' && digitBefore) {
            ++dots;
            digitBefore = false;
        } else if (c >= '0' && c <= '9') {
            digitBefore = true;
        } else {
            return false;
        }
    }
    return dots == 2 && digitBefore;
}

// A server may quote the key it was sent: as sent (in a header, or URL-encoded
// in Gemini's address) or as JSON writes it. What it says reaches a page with
// the key hidden, unless the user's own text held the key.
class KeyHider {
public:
    KeyHider() = default;
    explicit KeyHider(std::string_view key, std::string_view userText = {})
    {
        if (key.size() < kShortestHiddenKey || userText.find(key) != std::string_view::npos)
            return;
        const auto quoted = json(std::string(key)).dump();
        for (auto form : {std::string(key), uriComponent(key), quoted.substr(1, quoted.size() - 2)})
            if (std::ranges::find(forms_, form) == forms_.end())
                forms_.push_back(std::move(form));
    }

    std::string hidden(std::string text) const
    {
        for (const auto& form : forms_)
            for (auto at = text.find(form); at != std::string::npos; at = text.find(form, at + kHiddenKey.size()))
                text.replace(at, form.size(), kHiddenKey);
        return text;
    }

    // For a text still being written: an end that may begin the key waits for the rest.
    std::string hiddenSoFar(std::string text) const
    {
        text = hidden(std::move(text));
        std::size_t shown = text.size();
        for (const auto& form : forms_)
            for (std::size_t length = std::min(form.size() - 1, text.size()); length > 0; --length)
                if (text.ends_with(std::string_view(form).substr(0, length))) {
                    shown = std::min(shown, text.size() - length);
                    break;
                }
        text.resize(shown);
        return text;
    }

private:
    std::vector<std::string> forms_;
};

json entryJson(const UsageEntry& entry)
{
    return {
        {"promptTokens", entry.promptTokens},
        {"completionTokens", entry.completionTokens},
        {"totalTokens", entry.totalTokens},
        {"cost", entry.cost ? json(*entry.cost) : json(nullptr)},
        {"timestamp", entry.timestamp},
        {"provider", entry.provider},
        {"model", entry.model},
    };
}

// The shown answer of a stream as it grows, read on the sending thread: what the
// user may see of it (a reasoning block hidden), held to kStreamedTextLimit.
class ShownAnswer {
public:
    explicit ShownAnswer(std::string_view provider) : answer_(provider) {}

    // What `text` adds to the shown answer, which only ever grows.
    Result<std::string> take(std::string_view text)
    {
        for (const std::string& data : events_.push(text))
            answer_.add(data);
        if (answer_.textLength() > kStreamedTextLimit)
            return fail(std::string(message::kTooLong));
        const std::string_view shown = answer_.shown();
        std::string more(shown.substr(shownBytes_));
        shownBytes_ = shown.size();
        return more;
    }

private:
    SseReader events_;
    StreamedAnswer answer_;
    std::size_t shownBytes_ = 0;
};

// What a request's prompt comes from: an action, by its id, or the user's instruction for this once.
struct NamedPrompt {
    std::optional<std::string> actionId;
    std::optional<std::string> instruction;
};

// Unicode characters: every UTF-8 byte but those that continue a character.
std::size_t characterCount(std::string_view text)
{
    return static_cast<std::size_t>(
        std::ranges::count_if(text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

Result<NamedPrompt> namedPrompt(const json& args)
{
    const bool hasAction = args.contains("actionId");
    const bool hasInstruction = args.contains("instruction");
    if (hasAction == hasInstruction)
        return fail(std::string(kActionOrInstruction));
    const char* key = hasAction ? "actionId" : "instruction";
    const auto* given = bridge::stringArg(args, key);
    if (!given)
        return fail(argumentError(key, "a string"));
    if (hasAction)
        return NamedPrompt{.actionId = *given};
    if (isBlank(*given))
        return fail(std::string(kBlankInstructionMessage));
    if (characterCount(*given) > kMaxInstructionLength)
        return fail(std::string(kLongInstructionMessage) + std::to_string(kMaxInstructionLength)
            + " characters or fewer.");
    return NamedPrompt{.instruction = *given};
}

// One enhance request, from its start to its answer.
struct Enhancement {
    std::shared_ptr<bridge::Reply> reply;
    std::string provider;
    std::string model;
    std::optional<ModelPrice> price;
    KeyHider hider;
    bool streamed = false;
    // Set on the main thread when the window ended it, and it was answered so.
    bool cancelled = false;
};

class EnhanceService : public std::enable_shared_from_this<EnhanceService> {
public:
    EnhanceService(ports::HttpClient& client, ports::TaskRunner& tasks, const ApprovedServer& server, EnhanceState state)
        : tasks_(tasks), state_(std::move(state)), exchange_(ProviderExchange::create(client, tasks, server))
    {
    }

    void enhance(const bridge::Caller& caller, const json& args, std::shared_ptr<bridge::Reply> reply)
    {
        if (!args.is_object())
            return reply->fail("The request must be an object");
        auto id = requestIdArgument(args, "requestId");
        if (!id || !*id)
            return reply->fail(argumentError("requestId", kRequestIdExpected));
        auto named = namedPrompt(args);
        if (!named)
            return reply->fail(std::move(named).error().message);
        const auto* text = bridge::stringArg(args, "text");
        if (!text)
            return reply->fail(argumentError("text", "a string"));

        const SettingsRecord settings = state_.settings();
        const auto prompt = named->actionId ? actionPrompt(*named->actionId, settings.customOptions) : named->instruction;
        if (!prompt)
            return reply->fail(std::string(kUnknownActionMessage));
        const ProviderCall call{settings.provider, settings.modelName,
            state_.key(nameOf(providerIdOf(settings.provider))).value_or(""), settings.compatible};
        // A command from a terminal may ask for the answer as it comes, whatever the windows do.
        const auto asked = args.find("stream");
        const bool stream = settings.streamAnswers || (asked != args.end() && asked->is_boolean() && asked->get<bool>());
        auto request = providerRequest(call, *prompt, *text, stream);
        if (!request)
            return reply->fail(std::move(request).error().message);

        auto enhancement = std::make_shared<Enhancement>();
        enhancement->reply = reply;
        enhancement->provider = settings.provider;
        enhancement->model = effectiveModel(settings.provider, settings.modelName);
        enhancement->price = settings.provider == kCompatibleProvider ? serverPrice(settings.compatible)
                                                                      : tablePrice(settings.provider, enhancement->model);
        enhancement->hider = KeyHider(call.key, *text);
        enhancement->streamed = stream;

        ProviderSend send{.request = std::move(*request), .id = **id, .onCancel = [enhancement] {
            enhancement->cancelled = true;
            enhancement->reply->succeed({{"cancelled", true}});
        }};
        if (enhancement->streamed) {
            auto shown = std::make_shared<ShownAnswer>(enhancement->provider);
            send.stream = StreamShow{.view = caller.events,
                .event = [id = **id, hider = enhancement->hider](std::string text) {
                    return json{{"type", kEnhanceProgressEvent},
                        {"payload", {{"requestId", id}, {"text", hider.hiddenSoFar(std::move(text))}}}};
                },
                .read = [shown](std::string_view text) { return shown->take(text); }};
        }
        auto started = exchange_->send(caller.windowLabel, std::move(send),
            [self = shared_from_this(), enhancement](Result<ports::HttpResponse> response) {
                auto answer = response ? readProviderAnswer(enhancement->provider, response->status, response->body,
                                             enhancement->streamed)
                                       : AnswerResult(AnswerFailure{std::move(response).error().message, std::nullopt});
                self->tasks_.onMainThread([self, enhancement, answer = std::move(answer)] {
                    self->finish(*enhancement, answer);
                });
            });
        if (!started)
            reply->fail(std::move(started).error().message);
    }

    bool cancel(const std::string& window, const std::string& id) { return exchange_->cancel(window, id); }

    void models(const bridge::Caller& caller, const json& args, std::shared_ptr<bridge::Reply> reply)
    {
        if (!args.is_object())
            return reply->fail("The request must be an object");
        const auto* baseUrl = bridge::stringArg(args, "baseUrl");
        if (!baseUrl)
            return reply->fail(argumentError("baseUrl", "a string"));
        std::string key;
        if (const auto typed = args.find("key"); typed != args.end() && !typed->is_null()) {
            if (!typed->is_string())
                return reply->fail(argumentError("key", "a string"));
            key = typed->get<std::string>();
        }
        if (key.empty())
            key = state_.key(kCompatibleProvider).value_or("");
        if (hasControlCharacter(key))
            return reply->fail(std::string(message::kInvalidKey));
        ports::HttpRequest request{.method = "GET", .url = *baseUrl + "/models"};
        if (!key.empty())
            request.headers.emplace_back("Authorization", "Bearer " + key);
        auto started = exchange_->send(caller.windowLabel, ProviderSend{.request = std::move(request)},
            [reply, hider = KeyHider(key)](Result<ports::HttpResponse> response) {
                if (!response)
                    return reply->fail(hider.hidden(std::move(response).error().message));
                reply->succeed(json{{"status", response->status}, {"body", hider.hidden(std::move(response->body))}});
            });
        if (!started)
            reply->fail(std::move(started).error().message);
    }

private:
    // On the main thread, once the answer is read: recorded, then answered, unless the window ended it first.
    void finish(Enhancement& enhancement, const AnswerResult& answer)
    {
        if (enhancement.cancelled)
            return;
        const auto& usage = answer ? answer->usage : answer.error().usage;
        json entry = nullptr;
        if (usage) {
            const auto counted = state_.record({enhancement.provider, enhancement.model, usage->promptTokens,
                usage->completionTokens, enhancement.price});
            if (counted)
                entry = entryJson(*counted);
        }
        if (answer)
            enhancement.reply->succeed({{"text", enhancement.hider.hidden(answer->text)}, {"usage", std::move(entry)}});
        else
            enhancement.reply->fail(enhancement.hider.hidden(answer.error().message));
    }

    ports::TaskRunner& tasks_;
    const EnhanceState state_;
    const std::shared_ptr<ProviderExchange> exchange_;
};

} // namespace

Result<ports::HttpRequest> providerRequest(const ProviderCall& call, std::string_view prompt, std::string_view text,
                                           bool stream)
{
    const auto provider = providerIdOf(call.provider);
    // A local server may need no key.
    if (call.key.empty() && provider != ProviderId::compatible)
        return fail(std::string(message::kMissingKey));
    // A line break in the key would end the Authorization header and start another one.
    if (hasControlCharacter(call.key))
        return fail(std::string(message::kInvalidKey));
    const std::string content = std::string(prompt) + "\n\n" + std::string(text);
    const auto chatCompletion = [&](std::string url, std::string model) {
        ports::HttpRequest request{.method = "POST", .url = std::move(url)};
        request.headers.emplace_back("Content-Type", "application/json");
        if (!call.key.empty())
            request.headers.emplace_back("Authorization", "Bearer " + call.key);
        ordered_json body;
        body["model"] = std::move(model);
        body["messages"] = ordered_json::array({
            ordered_json{{"role", "system"}, {"content", std::string(kSystemInstruction)}},
            ordered_json{{"role", "user"}, {"content", content}},
        });
        // Without include_usage a streamed answer reports no tokens.
        if (stream) {
            body["stream"] = true;
            body["stream_options"] = ordered_json{{"include_usage", true}};
        }
        request.body = jsonText(body);
        return request;
    };
    if (provider == ProviderId::compatible) {
        // A server has no default model to fall back on.
        if (isBlank(call.compatible.baseUrl))
            return fail(std::string(message::kNoServer));
        if (isBlank(call.modelName))
            return fail(std::string(message::kNoModel));
        return chatCompletion(call.compatible.baseUrl + "/chat/completions", call.modelName);
    }
    const std::string model = effectiveModel(call.provider, call.modelName);
    if (provider == ProviderId::openai)
        return chatCompletion(std::string(kOpenAiUrl), model);
    ports::HttpRequest request{.method = "POST",
        .url = std::string(kGeminiUrl) + uriComponent(model) + ":"
            + (stream ? "streamGenerateContent?alt=sse&" : "generateContent?") + "key=" + uriComponent(call.key)};
    request.headers.emplace_back("Content-Type", "application/json");
    const auto parts = [](std::string_view words) {
        return ordered_json{{"parts", ordered_json::array({ordered_json{{"text", std::string(words)}}})}};
    };
    ordered_json body;
    body["systemInstruction"] = parts(kSystemInstruction);
    body["contents"] = ordered_json::array({parts(content)});
    request.body = jsonText(body);
    return request;
}

std::string effectiveModel(std::string_view provider, std::string_view modelName)
{
    return modelName.empty() ? defaultModelFor(provider) : std::string(modelName);
}

std::optional<ModelPrice> serverPrice(const CompatibleServer& server)
{
    if (isLoopbackBase(server.baseUrl))
        return ModelPrice{0, 0};
    const auto given = [](const std::optional<double>& price) { return price && std::isfinite(*price) && *price >= 0; };
    if (given(server.inputPrice) && given(server.outputPrice))
        return ModelPrice{*server.inputPrice, *server.outputPrice};
    return std::nullopt;
}

void addEnhanceOperations(bridge::Registry& registry, ports::HttpClient& client, ports::TaskRunner& tasks,
                          const ApprovedServer& server, EnhanceState state)
{
    auto service = std::make_shared<EnhanceService>(client, tasks, server, std::move(state));
    registry.addOperation(std::string(bridge::operations::kEnhance),
        [service](const bridge::Caller& caller, const json& args, bridge::ReplyPtr reply) {
            service->enhance(caller, args, std::move(reply));
        });
    registry.addOperation(std::string(bridge::operations::kEnhanceCancel),
        [service](const bridge::Caller& caller, const json& args, bridge::ReplyPtr reply) {
            auto id = requestIdArgument(args.is_object() ? args : json::object(), "requestId");
            if (!id || !*id)
                return reply->fail(argumentError("requestId", kRequestIdExpected));
            reply->succeed(service->cancel(caller.windowLabel, **id));
        });
    registry.addOperation(std::string(bridge::operations::kServerModels),
        [service](const bridge::Caller& caller, const json& args, bridge::ReplyPtr reply) {
            service->models(caller, args, std::move(reply));
        });
}

} // namespace parlevo::services
