#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/registry.hpp"
#include "ports/http_client.hpp"
#include "ports/task_runner.hpp"
#include "services/approved_server.hpp"
#include "services/ledger_record.hpp"
#include "services/settings_record.hpp"
#include "services/usage_price.hpp"

// The rewrite request, sent by the host for a view: the prompt of the chosen
// action (or the user's own instruction) and the user's text go to the
// provider in force under the key the host keeps; the answer comes back read,
// its usage recorded.
namespace parlevo::services {

// The answer so far as the user may see it, to the window that asked:
// {"requestId", "text"}.
inline constexpr std::string_view kEnhanceProgressEvent = "enhance.progress";

inline constexpr std::string_view kSystemInstruction =
    "Return ONLY ONE enhanced version in the SAME language as input. NEVER provide multiple options, variations, or "
    "alternatives. Output the single best result directly without bullets, numbering, quotes, explanations, or labels.";
inline constexpr std::string_view kOpenAiUrl = "https://api.openai.com/v1/chat/completions";
inline constexpr std::string_view kGeminiUrl = "https://generativelanguage.googleapis.com/v1beta/models/";

// A one-off instruction stands in for an action's prompt: at most this many
// characters, and never blank.
inline constexpr std::size_t kMaxInstructionLength = 2000;
inline constexpr std::string_view kBlankInstructionMessage = "Describe the change to make: the instruction is empty.";
inline constexpr std::string_view kLongInstructionMessage = "The instruction is too long: keep it to ";

// What one request is sent with: the provider in force, its model as the
// settings name it, its key (empty when none is stored) and its server.
struct ProviderCall {
    std::string provider;
    std::string modelName;
    std::string key;
    CompatibleServer compatible;
};

// The request for one call, or the sentence that says why none can go. The
// key travels only in the Authorization header or Gemini's query; `stream`
// asks the provider for server-sent events while it writes.
Result<ports::HttpRequest> providerRequest(const ProviderCall& call, std::string_view prompt, std::string_view text,
                                           bool stream);

// The model that serves a request and that the ledger names: the provider's
// default when the settings name none (a compatible server has no default).
std::string effectiveModel(std::string_view provider, std::string_view modelName);

// The price of a request to the user's own server: nothing on this machine,
// the prices the user gave for a remote one, none when a price is missing.
std::optional<ModelPrice> serverPrice(const CompatibleServer& server);

// A request's usage for the ledger.
struct UsageToRecord {
    std::string provider;
    std::string model;
    double promptTokens = 0;
    double completionTokens = 0;
    // What it costs: the price table's for the model, or for a compatible
    // server the prices the user gave (nothing on this computer). None when
    // there is none: a model the table lacks, or a server without both prices.
    std::optional<ModelPrice> price;
};

// What the operations take from the host's state, each called on the main thread.
struct EnhanceState {
    // The settings in force.
    std::function<SettingsRecord()> settings;
    // The stored key of "openai", "gemini" or "compatible"; answers at once.
    std::function<std::optional<std::string>(std::string_view provider)> key;
    // Counts a request's usage in the ledger; the entry counted, or none.
    std::function<std::optional<UsageEntry>(const UsageToRecord&)> record;
};

// enhance {requestId, actionId | instruction, text, stream?}: the prompt is the action's
// or, for this once, the user's instruction (exactly one of the two is given).
// Answers {text, usage: the entry counted | null} or {cancelled: true}, or
// fails with the sentence the user sees; with streamAnswers on (or stream
// asked), the caller hears kEnhanceProgressEvent meanwhile.
// Usage the provider reported is recorded also for a failed answer and when
// the calling window has closed, never for a cancelled request.
// enhance.cancel {requestId}: ends the window's request at once; whether it still ran.
// server.models {baseUrl, key?}: the GET of ${baseUrl}/models, under the key
// given or else the stored compatible one; answers {status, body}.
void addEnhanceOperations(bridge::Registry& registry, ports::HttpClient& client, ports::TaskRunner& tasks,
                          const ApprovedServer& server, EnhanceState state);

} // namespace parlevo::services
