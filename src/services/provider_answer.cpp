#include "services/provider_answer.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace parlevo::services {
namespace {

using Json = nlohmann::json;
namespace message = answer_message;

constexpr std::string_view kThinkOpen = "<think>";
constexpr std::string_view kThinkClose = "</think>";
constexpr std::array<std::string_view, 5> kGeminiBlockedFinish = {
    "SAFETY", "BLOCKLIST", "PROHIBITED_CONTENT", "SPII", "IMAGE_SAFETY"};

// --- text as the view's string functions see it ------------------------------

// The code point at `at` and its length in bytes; a byte that starts no valid
// character stands for itself (it is never space).
std::pair<char32_t, std::size_t> codePointAt(std::string_view text, std::size_t at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80          ? 1
                               : (lead >> 5) == 0x6  ? 2
                               : (lead >> 4) == 0xE  ? 3
                               : (lead >> 3) == 0x1E ? 4
                                                     : 0;
    if (length == 0 || at + length > text.size())
        return {0xFFFD, 1};
    char32_t point = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80)
            return {0xFFFD, 1};
        point = (point << 6) | (next & 0x3F);
    }
    return {point, length};
}

// White space as JavaScript's trim() and \s know it.
bool isJsSpace(char32_t point)
{
    return (point >= 0x09 && point <= 0x0D) || point == 0x20 || point == 0xA0 || point == 0x1680 ||
           (point >= 0x2000 && point <= 0x200A) || point == 0x2028 || point == 0x2029 || point == 0x202F ||
           point == 0x205F || point == 0x3000 || point == 0xFEFF;
}

// Where the first character that is not space starts, from `from`; the end when there is none.
std::size_t skipSpace(std::string_view text, std::size_t from)
{
    while (from < text.size()) {
        const auto [point, length] = codePointAt(text, from);
        if (!isJsSpace(point))
            break;
        from += length;
    }
    return from;
}

std::string_view trimmed(std::string_view text)
{
    text.remove_prefix(skipSpace(text, 0));
    std::size_t end = 0;
    for (std::size_t at = 0; at < text.size();) {
        const auto [point, length] = codePointAt(text, at);
        at += length;
        if (!isJsSpace(point))
            end = at;
    }
    return text.substr(0, end);
}

bool isBlank(std::string_view text)
{
    return skipSpace(text, 0) == text.size();
}

// Runs of space as one space, none at either end.
std::string collapsedSpace(std::string_view text)
{
    std::string out;
    bool spaced = false;
    for (std::size_t at = skipSpace(text, 0); at < text.size();) {
        const auto [point, length] = codePointAt(text, at);
        if (isJsSpace(point)) {
            spaced = true;
        } else {
            if (spaced)
                out += ' ';
            spaced = false;
            out.append(text.substr(at, length));
        }
        at += length;
    }
    return out;
}

// The length JavaScript gives the text: UTF-16 code units.
std::size_t utf16Length(std::string_view text)
{
    std::size_t units = 0;
    for (const char byte : text) {
        const auto value = static_cast<unsigned char>(byte);
        units += (value & 0xC0) != 0x80;
        units += value >= 0xF0;
    }
    return units;
}

// Something that starts a tag, as /<\/?[a-z!]/i finds it.
bool looksLikeMarkup(std::string_view text)
{
    for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
        std::size_t next = at + 1;
        if (next < text.size() && text[next] == '/')
            ++next;
        if (next < text.size()) {
            const char c = text[next];
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '!')
                return true;
        }
    }
    return false;
}

// A number as JavaScript writes it in a sentence (whole numbers without a point).
std::string numberText(double value)
{
    if (std::floor(value) == value && std::fabs(value) < 9007199254740992.0)
        return std::to_string(static_cast<std::int64_t>(value));
    return Json(value).dump();
}

// --- the answer's JSON; a null pointer is a member that is not there ---------

const Json* member(const Json* value, const char* name)
{
    if (value == nullptr || !value->is_object())
        return nullptr;
    const auto found = value->find(name);
    return found == value->end() ? nullptr : &*found;
}

const Json* first(const Json* value)
{
    return value != nullptr && value->is_array() && !value->empty() ? &value->front() : nullptr;
}

const std::string* asString(const Json* value)
{
    return value != nullptr && value->is_string() ? value->get_ptr<const std::string*>() : nullptr;
}

std::string stringOr(const Json* value)
{
    const std::string* text = asString(value);
    return text != nullptr ? *text : std::string();
}

std::optional<double> count(const Json* value)
{
    if (value == nullptr || !value->is_number())
        return std::nullopt;
    const double number = value->get<double>();
    return std::isfinite(number) && number >= 0 ? std::optional(number) : std::nullopt;
}

bool present(const Json* value)
{
    return value != nullptr && !value->is_null();
}

bool isTrue(const Json* value)
{
    return value != nullptr && value->is_boolean() && value->get<bool>();
}

bool isString(const std::optional<Json>& value, std::string_view text)
{
    return value && value->is_string() && value->get_ref<const std::string&>() == text;
}

TokenUsage usageOf(const Json* prompt, std::initializer_list<const Json*> completionParts, const Json* total)
{
    TokenUsage usage;
    usage.promptTokens = count(prompt).value_or(0);
    for (const Json* part : completionParts)
        usage.completionTokens += count(part).value_or(0);
    usage.totalTokens = count(total).value_or(usage.promptTokens + usage.completionTokens);
    return usage;
}

// --- failures ------------------------------------------------------------------

// The provider's own words about a failure, when they are short enough to show.
std::optional<std::string> providerDetail(const Json* body)
{
    const Json* error = member(body, "error");
    for (const Json* words : {error, member(error, "message"), member(body, "detail"), member(body, "message")}) {
        const std::string* text = asString(words);
        if (text == nullptr || isBlank(*text))
            continue;
        std::string detail = collapsedSpace(*text);
        if (utf16Length(detail) > 200 || looksLikeMarkup(detail))
            return std::nullopt;
        return detail;
    }
    return std::nullopt;
}

std::string withDetail(std::string_view sentence, const Json* body, std::string_view speaker = "provider")
{
    std::string out(sentence);
    if (const auto detail = providerDetail(body))
        out.append(" The ").append(speaker).append(" said: \"").append(*detail).append("\"");
    return out;
}

// Gemini answers a key it does not know with 400 rather than 401.
bool namesInvalidKey(const Json* body)
{
    const Json* details = member(member(body, "error"), "details");
    if (details == nullptr || !details->is_array())
        return false;
    for (const Json& entry : *details) {
        const std::string* reason = asString(member(&entry, "reason"));
        if (reason != nullptr && *reason == "API_KEY_INVALID")
            return true;
    }
    return false;
}

std::string statusFailure(std::string_view provider, double status, const Json* body)
{
    if (provider == kCompatibleProvider)
        return withDetail(serverStatusMessage(status), body, "server");
    if (status == 401 || status == 403 || namesInvalidKey(body))
        return withDetail(message::kKeyRefused, body);
    if (status == 429)
        return withDetail(message::kRateLimited, body);
    if (status >= 500)
        return withDetail(message::kUnavailable, body);
    return withDetail(message::kRejected, body);
}

// A failure some servers report with a success status, the real one inside.
AnswerFailure failureInside(std::string_view provider, const Json& body, std::optional<TokenUsage> usage)
{
    const auto code = count(member(member(&body, "error"), "code"));
    return {statusFailure(provider, code && *code >= 400 ? *code : 400, &body), usage};
}

// --- answers ---------------------------------------------------------------------

// The body as JSON, or nothing when it is not JSON; a bare Gemini error may come wrapped in an array.
std::optional<Json> parsed(std::string_view body)
{
    Json json = Json::parse(body.begin(), body.end(), nullptr, false);
    if (json.is_discarded())
        return std::nullopt;
    if (json.is_array() && json.size() == 1 && json.front().is_object() && json.front().contains("error"))
        return std::move(json.front());
    return json;
}

bool speaksOpenAi(std::string_view provider)
{
    return providerIdOf(provider) != ProviderId::gemini;
}

// One answer in both providers' words, before its text is checked.
struct Answer {
    std::string text;
    bool truncated = false; // the provider stopped because the output token limit was reached
    bool blocked = false;
};

// A long Gemini answer may come in several parts; thought summaries are not the answer.
std::string geminiPartsText(const Json* candidate)
{
    std::string text;
    const Json* parts = member(member(candidate, "content"), "parts");
    if (parts == nullptr || !parts->is_array())
        return text;
    for (const Json& part : *parts)
        if (!isTrue(member(&part, "thought")))
            text += stringOr(member(&part, "text"));
    return text;
}

bool isGeminiBlockedFinish(const std::optional<Json>& finish)
{
    for (const std::string_view reason : kGeminiBlockedFinish)
        if (isString(finish, reason))
            return true;
    return false;
}

std::optional<Json> copied(const Json* value)
{
    return value != nullptr ? std::optional<Json>(*value) : std::nullopt;
}

std::optional<Answer> openAiAnswer(const Json& body)
{
    const Json* choice = first(member(&body, "choices"));
    if (choice == nullptr)
        return std::nullopt;
    const auto finish = copied(member(choice, "finish_reason"));
    return Answer{stringOr(member(member(choice, "message"), "content")), isString(finish, "length"),
                  isString(finish, "content_filter")};
}

std::optional<TokenUsage> openAiUsage(const Json& body)
{
    const Json* usage = member(&body, "usage");
    if (usage == nullptr || !usage->is_object())
        return std::nullopt;
    // completion_tokens already include the reasoning tokens.
    return usageOf(member(usage, "prompt_tokens"), {member(usage, "completion_tokens")}, member(usage, "total_tokens"));
}

bool blocksPrompt(const Json& body)
{
    return member(member(&body, "promptFeedback"), "blockReason") != nullptr;
}

std::optional<Answer> geminiAnswer(const Json& body)
{
    const Json* candidate = first(member(&body, "candidates"));
    const bool blockedPrompt = blocksPrompt(body);
    if (candidate == nullptr && !blockedPrompt)
        return std::nullopt;
    const auto finish = copied(member(candidate, "finishReason"));
    return Answer{geminiPartsText(candidate), isString(finish, "MAX_TOKENS"),
                  blockedPrompt || isGeminiBlockedFinish(finish)};
}

std::optional<TokenUsage> geminiUsage(const Json& body)
{
    const Json* usage = member(&body, "usageMetadata");
    if (usage == nullptr || !usage->is_object())
        return std::nullopt;
    // Thinking tokens are billed at the output price, so they count as completion.
    return usageOf(member(usage, "promptTokenCount"),
                   {member(usage, "candidatesTokenCount"), member(usage, "thoughtsTokenCount")},
                   member(usage, "totalTokenCount"));
}

// The answer without the reasoning block a local reasoning model writes before
// it; nothing when the reasoning never ended, so there is no answer.
std::optional<std::string> withoutReasoning(std::string_view answer)
{
    const std::size_t start = skipSpace(answer, 0);
    if (answer.substr(start, kThinkOpen.size()) != kThinkOpen)
        return std::string(answer);
    const std::size_t close = answer.find(kThinkClose, start + kThinkOpen.size());
    if (close == std::string_view::npos)
        return std::nullopt;
    return std::string(answer.substr(skipSpace(answer, close + kThinkClose.size())));
}

// The checks every successful answer passes, streamed or not.
AnswerResult resultOf(Answer answer, std::optional<TokenUsage> usage)
{
    const auto fail = [&](std::string_view sentence) { return AnswerFailure{std::string(sentence), usage}; };
    if (answer.blocked)
        return fail(message::kBlocked);
    auto text = withoutReasoning(answer.text);
    if (!text)
        return fail(message::kOutOfTokens);
    if (isBlank(*text))
        return fail(answer.truncated ? message::kOutOfTokens : message::kNoText);
    // Pasted over the selection, the front of an answer would cost the user the end of their text.
    if (answer.truncated)
        return fail(message::kOutputLimit);
    return ProviderAnswer{std::move(*text), usage};
}

} // namespace

std::string serverStatusMessage(double status)
{
    const std::string_view check =
        status == 401 || status == 403 ? "Check the API key in Settings."
        : status == 404                ? "Check the server address and the model name in Settings."
        : status == 429                ? "The server is busy; wait a moment and try again."
        : status >= 500                ? "Check that the server is running and the model is loaded, then try again."
                                       : "Check the model name in Settings.";
    return "The server answered with status " + numberText(status) + ". " + std::string(check);
}

std::vector<std::string> SseReader::push(std::string_view piece)
{
    std::vector<std::string> events;
    if (piece.empty())
        return events;
    std::size_t start = afterCr_ && piece.front() == '\n' ? 1 : 0;
    afterCr_ = false;
    for (std::size_t at = piece.find_first_of("\r\n", start); at != std::string_view::npos;
         at = piece.find_first_of("\r\n", start)) {
        partial_.append(piece.substr(start, at - start));
        line(partial_, events);
        partial_.clear();
        start = at + (piece[at] == '\r' && at + 1 < piece.size() && piece[at + 1] == '\n' ? 2 : 1);
    }
    afterCr_ = piece.back() == '\r';
    partial_.append(piece.substr(start));
    return events;
}

void SseReader::line(std::string_view line, std::vector<std::string>& events)
{
    if (line.empty()) {
        if (!data_.empty()) {
            std::string event = data_.front();
            for (std::size_t i = 1; i < data_.size(); ++i)
                event.append("\n").append(data_[i]);
            events.push_back(std::move(event));
        }
        data_.clear();
        return;
    }
    const std::size_t colon = line.find(':');
    if (line.substr(0, colon) != "data")
        return;
    std::string_view value = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
    if (!value.empty() && value.front() == ' ')
        value.remove_prefix(1);
    data_.emplace_back(value);
}

std::vector<std::string> sseEvents(std::string_view body)
{
    return SseReader().push(body);
}

StreamedAnswer::StreamedAnswer(std::string_view provider) : openAi_(speaksOpenAi(provider)), provider_(provider) {}

void StreamedAnswer::add(std::string_view data)
{
    if (openAi_ && trimmed(data) == "[DONE]") {
        done_ = true;
        return;
    }
    const auto event = parsed(data);
    if (!event || !event->is_object()) {
        unreadable_ = true;
        return;
    }
    if (present(member(&*event, "error")) && !failure_)
        failure_ = *event;
    const std::size_t before = text_.size();
    if (openAi_) {
        const Json* choice = first(member(&*event, "choices"));
        text_ += stringOr(member(member(choice, "delta"), "content"));
        if (const Json* finish = member(choice, "finish_reason"); present(finish))
            finish_ = *finish;
        if (auto usage = openAiUsage(*event))
            usage_ = usage;
    } else {
        const Json* candidate = first(member(&*event, "candidates"));
        text_ += geminiPartsText(candidate);
        if (const Json* finish = member(candidate, "finishReason"); present(finish))
            finish_ = *finish;
        blockedPrompt_ = blockedPrompt_ || blocksPrompt(*event);
        if (auto usage = geminiUsage(*event))
            usage_ = usage;
    }
    textLength_ += utf16Length(std::string_view(text_).substr(before));
}

std::string_view StreamedAnswer::shown()
{
    if (phase_ != Phase::Answer)
        readReasoning();
    return phase_ == Phase::Answer ? std::string_view(text_).substr(answerStart_) : std::string_view();
}

void StreamedAnswer::readReasoning()
{
    const std::string_view text = text_;
    if (phase_ == Phase::Lead) {
        cursor_ = skipSpace(text, cursor_);
        const std::string_view opening = text.substr(cursor_, kThinkOpen.size());
        if (opening.size() < kThinkOpen.size() && kThinkOpen.starts_with(opening))
            return; // may still open one
        if (opening != kThinkOpen) {
            phase_ = Phase::Answer;
            return;
        }
        phase_ = Phase::Reasoning;
        cursor_ += kThinkOpen.size();
    }
    if (phase_ == Phase::Reasoning) {
        const std::size_t close = text.find(kThinkClose, cursor_);
        if (close == std::string_view::npos) {
            // The closing tag may be cut between two events.
            if (text.size() + 1 > kThinkClose.size())
                cursor_ = std::max(cursor_, text.size() + 1 - kThinkClose.size());
            return;
        }
        phase_ = Phase::After;
        cursor_ = close + kThinkClose.size();
    }
    cursor_ = skipSpace(text, cursor_);
    if (cursor_ == text.size())
        return;
    phase_ = Phase::Answer;
    answerStart_ = cursor_;
}

AnswerResult StreamedAnswer::result() const
{
    if (failure_)
        return failureInside(provider_, *failure_, std::nullopt);
    if (unreadable_)
        return AnswerFailure{std::string(message::kUnreadableAnswer), std::nullopt};
    const bool finished = finish_ && finish_->is_string();
    // A stream that ends without saying it is complete was cut off: its usage is not the request's.
    const bool complete = openAi_ ? done_ || finished : finished || blockedPrompt_;
    if (!complete)
        return AnswerFailure{std::string(message::kCutOff), std::nullopt};
    const bool blocked =
        openAi_ ? isString(finish_, "content_filter") : blockedPrompt_ || isGeminiBlockedFinish(finish_);
    const bool truncated = isString(finish_, "length") || isString(finish_, "MAX_TOKENS");
    return resultOf(Answer{text_, truncated, blocked}, usage_);
}

AnswerResult readProviderAnswer(std::string_view provider, int status, std::string_view body, bool streamed)
{
    // The view reads a stream's events as they come and stops one that grows too long, before anything else.
    std::optional<StreamedAnswer> stream;
    std::size_t events = 0;
    if (streamed) {
        stream.emplace(provider);
        for (const std::string& data : sseEvents(body)) {
            stream->add(data);
            ++events;
        }
        if (stream->textLength() > kStreamedTextLimit)
            return AnswerFailure{std::string(message::kTooLong), std::nullopt};
    }
    const auto json = parsed(body);
    if (status < 200 || status > 299)
        return AnswerFailure{statusFailure(provider, status, json ? &*json : nullptr), std::nullopt};
    if (isBlank(body))
        return AnswerFailure{std::string(message::kEmptyAnswer), std::nullopt};
    if (!json && stream) {
        if (events == 0)
            return AnswerFailure{std::string(message::kUnreadableAnswer), std::nullopt};
        return stream->result();
    }
    if (!json)
        return AnswerFailure{std::string(message::kUnreadableAnswer), std::nullopt};
    const bool openAi = speaksOpenAi(provider);
    auto answer = openAi ? openAiAnswer(*json) : geminiAnswer(*json);
    auto usage = openAi ? openAiUsage(*json) : geminiUsage(*json);
    if (!answer) {
        if (!present(member(&*json, "error")))
            return AnswerFailure{std::string(message::kNoText), usage};
        return failureInside(provider, *json, usage);
    }
    return resultOf(std::move(*answer), usage);
}

} // namespace parlevo::services
