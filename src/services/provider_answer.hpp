#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/result.hpp"
#include "services/settings_record.hpp"

// A provider's answer read as the view reads it: the text, the tokens billed,
// or the sentence that tells the user what went wrong. OpenAI and a compatible
// server answer in chat-completion words; every other provider name is read as
// Gemini.
namespace parlevo::services {

// What a failed answer tells the user: what went wrong and what to check. The
// provider's own message is added after it when it is short plain text.
namespace answer_message {
inline constexpr std::string_view kKeyRefused = "The provider refused the API key. Check the key in Settings.";
inline constexpr std::string_view kRateLimited =
    "The provider is getting too many requests or your quota is used up. Wait a moment or check your plan.";
inline constexpr std::string_view kUnavailable = "The provider is not available right now. Try again in a moment.";
inline constexpr std::string_view kRejected = "The provider rejected the request. Check the model name in Settings.";
inline constexpr std::string_view kEmptyAnswer = "The provider sent an empty answer. Try again in a moment.";
inline constexpr std::string_view kUnreadableAnswer =
    "The provider sent an answer Parlevo cannot read. Try again, and check your network or proxy if it persists.";
inline constexpr std::string_view kNoText = "The provider returned no text. Try again or choose another model.";
inline constexpr std::string_view kOutOfTokens =
    "The model ran out of output tokens before it gave an answer. Try again or choose another model.";
inline constexpr std::string_view kOutputLimit =
    "The answer was cut off before it ended: the model reached its output limit, so nothing was copied. Try a "
    "shorter text or choose another model.";
inline constexpr std::string_view kBlocked =
    "The provider blocked this text for safety reasons. Rephrase the text or try another action.";
inline constexpr std::string_view kCutOff =
    "The answer stopped before it was complete, so nothing was copied. Try again, and check your network if it "
    "keeps happening.";
inline constexpr std::string_view kTooLong =
    "The answer grew past a million characters, far more than a rewrite, so it was stopped and nothing was "
    "copied. Try a shorter text or choose another model.";

// Why a request was not sent at all.
inline constexpr std::string_view kMissingKey = "API key is required. Please configure it in settings.";
inline constexpr std::string_view kInvalidKey = "API key contains invalid characters. Please check it in settings.";
inline constexpr std::string_view kNoServer =
    "No server is connected. Connect your OpenAI-compatible server in Settings.";
inline constexpr std::string_view kNoModel = "No model is chosen for your server. Choose a model in Settings.";
} // namespace answer_message

// Far more than any rewrite: a streamed answer whose text (reasoning included)
// grows past this many characters, counted as the view counts them (UTF-16
// code units), is stopped.
inline constexpr std::size_t kStreamedTextLimit = std::size_t{1} << 20;

// What an error status from the user's own server tells them. Such servers
// often give no words of their own, so the status is named.
std::string serverStatusMessage(double status);

// Token counts as the provider reported them; numbers as JSON gave them.
struct TokenUsage {
    double promptTokens = 0;
    double completionTokens = 0;
    double totalTokens = 0;
    bool operator==(const TokenUsage&) const = default;
};

struct ProviderAnswer {
    std::string text;
    std::optional<TokenUsage> usage;
    bool operator==(const ProviderAnswer&) const = default;
};

// A failed answer; carries the usage when the provider billed the request all the same.
struct AnswerFailure {
    std::string message;
    std::optional<TokenUsage> usage;
    bool operator==(const AnswerFailure&) const = default;
};

using AnswerResult = Result<ProviderAnswer, AnswerFailure>;

// Server-sent events read piece by piece: lines end with CRLF, LF or CR;
// `data:` lines of one event are joined with line feeds; a blank line ends the
// event. Other fields and comments are skipped; an event the stream never
// ended is not an event. What came before a piece is never scanned again.
class SseReader {
public:
    // The data of each event that `piece` ends.
    std::vector<std::string> push(std::string_view piece);

private:
    void line(std::string_view line, std::vector<std::string>& events);

    std::string partial_; // the start of a line whose end has not come yet
    bool afterCr_ = false; // the last piece ended with a CR, whose LF may open the next one
    std::vector<std::string> data_;
};

// The data of every event in a whole stream.
std::vector<std::string> sseEvents(std::string_view body);

// What the events of a streamed answer say so far. OpenAI sends
// `choices[0].delta.content` pieces, a `finish_reason`, the usage in a last
// chunk without choices, then "[DONE]"; Gemini sends whole responses whose
// parts each continue the text, the last one with its finishReason.
class StreamedAnswer {
public:
    explicit StreamedAnswer(std::string_view provider);

    // Takes the data of one event.
    void add(std::string_view data);

    // Everything written so far, a reasoning block included.
    const std::string& text() const { return text_; }
    // The length of text() in the view's characters, to hold against kStreamedTextLimit.
    std::size_t textLength() const { return textLength_; }

    // The answer so far as the user may see it: a reasoning block is hidden, also while it is written.
    // Valid until the next add().
    std::string_view shown();

    // The result once the stream has ended.
    AnswerResult result() const;

private:
    enum class Phase { Lead, Reasoning, After, Answer };
    void readReasoning();

    bool openAi_;
    std::string provider_;
    std::string text_;
    std::size_t textLength_ = 0;
    std::optional<nlohmann::json> finish_;
    std::optional<nlohmann::json> failure_;
    std::optional<TokenUsage> usage_;
    bool done_ = false;
    bool blockedPrompt_ = false;
    bool unreadable_ = false;
    // How far a leading reasoning block has been read, so each event's text is looked at once.
    Phase phase_ = Phase::Lead;
    std::size_t cursor_ = 0;
    std::size_t answerStart_ = 0;
};

// Reads the provider's answer to a request, given its HTTP status and whole
// body. An answer to a `streamed` request may still be one JSON document: a
// server that does not stream sends one.
AnswerResult readProviderAnswer(std::string_view provider, int status, std::string_view body, bool streamed);

} // namespace parlevo::services
