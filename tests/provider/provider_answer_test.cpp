// A provider's answer read as the view reads it: every provider's bodies,
// whole and streamed, their failures and the sentences the user sees.
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "services/provider_answer.hpp"

namespace parlevo::services {
// Readable failures: what a case expected and what it got.
void PrintTo(const TokenUsage& usage, std::ostream* out)
{
    *out << "{" << usage.promptTokens << ", " << usage.completionTokens << ", " << usage.totalTokens << "}";
}
} // namespace parlevo::services

namespace {

using nlohmann::json;
using namespace parlevo::services;
namespace message = parlevo::services::answer_message;

// Either the text or the failure's sentence, with the usage either carries.
struct Outcome {
    bool failed = false;
    std::string words;
    std::optional<TokenUsage> usage;
    bool operator==(const Outcome&) const = default;
    friend void PrintTo(const Outcome& outcome, std::ostream* out)
    {
        const std::string shown = outcome.words.size() > 200 ? outcome.words.substr(0, 200) + "..." : outcome.words;
        *out << (outcome.failed ? "failure " : "text ") << testing::PrintToString(shown) << " usage "
             << testing::PrintToString(outcome.usage);
    }
};

Outcome text(std::string words, std::optional<TokenUsage> usage = std::nullopt)
{
    return {false, std::move(words), usage};
}

Outcome failure(std::string_view words, std::optional<TokenUsage> usage = std::nullopt)
{
    return {true, std::string(words), usage};
}

Outcome outcomeOf(const AnswerResult& result)
{
    return result ? text(result->text, result->usage) : failure(result.error().message, result.error().usage);
}

std::string said(std::string_view sentence, std::string_view detail, std::string_view speaker = "provider")
{
    return std::string(sentence) + " The " + std::string(speaker) + " said: \"" + std::string(detail) + "\"";
}

std::string openAi(const json& content, json extra = json::object())
{
    extra["choices"] = json::array(
        {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", content}}}, {"finish_reason", "stop"}}});
    return extra.dump();
}

std::string gemini(const json& parts, json extra = json::object())
{
    extra["candidates"] = json::array({{{"content", {{"role", "model"}, {"parts", parts}}}, {"finishReason", "STOP"}}});
    return extra.dump();
}

struct AnswerCase {
    std::string name;
    std::string provider;
    int status;
    std::string body;
    Outcome expected;
};

const std::string kBadGateway =
    "<html>\r\n<head><title>502 Bad Gateway</title></head>\r\n<body>\r\n<center><h1>502 Bad "
    "Gateway</h1></center>\r\n<hr><center>nginx</center>\r\n</body>\r\n</html>\r\n";
const std::string kGeminiQuota =
    "You exceeded your current quota, please check your plan and billing details. For more information on this "
    "error, head to: https://ai.google.dev/gemini-api/docs/rate-limits. To monitor your current usage, head to: "
    "https://ai.dev/usage?tab=rate-limit.";

void expectOutcomes(const std::vector<AnswerCase>& cases, bool streamed)
{
    for (const AnswerCase& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(outcomeOf(readProviderAnswer(each.provider, each.status, each.body, streamed)), each.expected);
    }
}

TEST(ProviderAnswer, ReadsEachProvidersTextAndUsage)
{
    std::string huge;
    for (int i = 0; i < 1'000'000; ++i)
        huge += "word ";
    expectOutcomes({
        {"OpenAI text with reasoning tokens already inside the completion", "openai", 200,
         openAi("Hello.", {{"usage", {{"prompt_tokens", 12}, {"completion_tokens", 203}, {"total_tokens", 215},
                                      {"completion_tokens_details", {{"reasoning_tokens", 192}}}}}}),
         text("Hello.", TokenUsage{12, 203, 215})},
        {"OpenAI without usage", "openai", 200, openAi("a\nb "), text("a\nb ")},
        {"OpenAI usage lacking completion and with a total of the wrong type", "openai", 201,
         openAi("x", {{"usage", {{"prompt_tokens", 5}, {"total_tokens", "9"}}}}), text("x", TokenUsage{5, 0, 5})},
        {"OpenAI usage with negative and fractional counts", "openai", 200,
         openAi("x", {{"usage", {{"prompt_tokens", -5}, {"completion_tokens", 2.5}}}}),
         text("x", TokenUsage{0, 2.5, 2.5})},
        {"OpenAI with a huge answer", "openai", 200, openAi(huge), text(huge)},
        {"Gemini thinking billed as completion", "gemini", 200,
         gemini(json::array({{{"text", "Hola."}}}),
                {{"usageMetadata", {{"promptTokenCount", 7}, {"candidatesTokenCount", 2}, {"thoughtsTokenCount", 40},
                                    {"totalTokenCount", 49}}}}),
         text("Hola.", TokenUsage{7, 42, 49})},
        {"Gemini usage without candidate tokens or total", "gemini", 200,
         gemini(json::array({{{"text", "Hi"}}}), {{"usageMetadata", {{"promptTokenCount", 5}, {"thoughtsTokenCount", 3}}}}),
         text("Hi", TokenUsage{5, 3, 8})},
        {"Gemini answer in several parts after a thought summary", "gemini", 200,
         gemini(json::array({{{"text", "Plan the reply."}, {"thought", true}},
                             {{"text", "First half, "}},
                             {{"text", "second half."}, {"thought", "true"}}})),
         text("First half, second half.")},
        {"a leading reasoning block", "openai", 200,
         openAi(" \n<think>\nThe user wants <b>bold</b>.\n</think>\n\n Better text.\n"), text("Better text.\n")},
        {"a reasoning block ended by the first closing tag", "compatible", 200,
         openAi("<think>a</think>b</think>c"), text("b</think>c")},
        {"a reasoning block after Unicode space", "compatible", 200,
         openAi("\u00a0\u2003<think>x</think>\u3000Done"), text("Done")},
        {"a reasoning tag later in the text", "openai", 200, openAi("Keep <think>this</think> as written."),
         text("Keep <think>this</think> as written.")},
        {"a reasoning tag in capitals, which is text", "openai", 200, openAi("<THINK>x</THINK> y"),
         text("<THINK>x</THINK> y")},
        {"a compatible server's answer, read as OpenAI's", "compatible", 200,
         openAi("<think>\nShort is better.\n</think>\nBetter.",
                {{"usage", {{"prompt_tokens", 20}, {"completion_tokens", 9}, {"total_tokens", 29}}}}),
         text("Better.", TokenUsage{20, 9, 29})},
        {"a provider name of another spelling, read as Gemini", "OpenAI", 200,
         gemini(json::array({{{"text", "Gemini words"}}})), text("Gemini words")},
    }, false);
}

TEST(ProviderAnswer, NamesWhatAnErrorStatusMeans)
{
    expectOutcomes({
        {"OpenAI refusing the key", "openai", 401,
         R"({"error":{"message":"Incorrect API key provided: sk-1***.","type":"invalid_request_error","param":null,"code":"invalid_api_key"}})",
         failure(said(message::kKeyRefused, "Incorrect API key provided: sk-1***."))},
        {"Gemini refusing the key with 400", "gemini", 400,
         R"({"error":{"code":400,"message":"API key not valid. Please pass a valid API key.","status":"INVALID_ARGUMENT","details":[{"@type":"type.googleapis.com/google.rpc.ErrorInfo","reason":"API_KEY_INVALID","domain":"googleapis.com"}]}})",
         failure(said(message::kKeyRefused, "API key not valid. Please pass a valid API key."))},
        {"a 403 that is not JSON", "gemini", 403, "Forbidden", failure(message::kKeyRefused)},
        {"OpenAI out of quota", "openai", 429,
         R"({"error":{"message":"You exceeded your current quota, please check your plan and billing details.","type":"insufficient_quota","param":null,"code":"insufficient_quota"}})",
         failure(said(message::kRateLimited,
                      "You exceeded your current quota, please check your plan and billing details."))},
        {"Gemini out of quota with a message too long to show, wrapped in an array", "gemini", 429,
         json::array({{{"error", {{"code", 429}, {"message", kGeminiQuota}, {"status", "RESOURCE_EXHAUSTED"}}}}}).dump(),
         failure(message::kRateLimited)},
        {"a message of exactly 200 characters, the last of them outside the BMP", "openai", 429,
         json{{"error", {{"message", std::string(198, 'q') + "\U0001F600"}}}}.dump(),
         failure(said(message::kRateLimited, std::string(198, 'q') + "\U0001F600"))},
        {"a message one character too long", "openai", 429,
         json{{"error", {{"message", std::string(199, 'q') + "\U0001F600"}}}}.dump(), failure(message::kRateLimited)},
        {"Gemini overloaded, its lines joined", "gemini", 503,
         R"({"error":{"code":503,"message":"The model is overloaded.\n Please try again later.","status":"UNAVAILABLE"}})",
         failure(said(message::kUnavailable, "The model is overloaded. Please try again later."))},
        {"a proxy's 502 page", "openai", 502, kBadGateway, failure(message::kUnavailable)},
        {"a 500 whose message is markup", "openai", 500, R"({"error":{"message":"<html><body>oops</body></html>"}})",
         failure(message::kUnavailable)},
        {"a 500 whose message is a comparison, not markup", "openai", 500, R"({"error":{"message":"a < 3 items"}})",
         failure(said(message::kUnavailable, "a < 3 items"))},
        {"a 500 whose message is not text", "openai", 500, R"({"error":{"message":42}})", failure(message::kUnavailable)},
        {"a blank error before a usable detail", "openai", 500, R"({"error":"  ","detail":"disk full"})",
         failure(said(message::kUnavailable, "disk full"))},
        {"an empty 500", "gemini", 500, "", failure(message::kUnavailable)},
        {"a 100 status", "openai", 100, "", failure(message::kRejected)},
        {"a server's error as a plain string", "openai", 404, R"({"error":"model not found"})",
         failure(said(message::kRejected, "model not found"))},
        {"a server's detail", "openai", 422, R"({"detail":"Model llama-9 is not loaded"})",
         failure(said(message::kRejected, "Model llama-9 is not loaded"))},
        {"a server's message", "openai", 400, R"({"message":"Context length exceeded"})",
         failure(said(message::kRejected, "Context length exceeded"))},
        {"a server's failure under a success status", "openai", 200,
         R"({"error":{"message":"upstream timed out","code":504}})",
         failure(said(message::kUnavailable, "upstream timed out"))},
        {"a failure under a success status with a code below 400", "openai", 200,
         R"({"error":{"message":"odd","code":302}})", failure(said(message::kRejected, "odd"))},
        {"a compatible server's empty error", "compatible", 500, "", failure(serverStatusMessage(500))},
        {"a compatible server's OpenAI-style error", "compatible", 401, R"({"error":{"message":"Invalid token","type":"auth"}})",
         failure(said(serverStatusMessage(401), "Invalid token", "server"))},
        {"Ollama's plain error", "compatible", 404, R"({"error":"model \"llama9\" not found, try pulling it first"})",
         failure(said(serverStatusMessage(404), "model \"llama9\" not found, try pulling it first", "server"))},
        {"a compatible server's detail", "compatible", 422, R"({"detail":"Model is not loaded"})",
         failure(said(serverStatusMessage(422), "Model is not loaded", "server"))},
        {"a proxy's 502 page before a compatible server", "compatible", 502, kBadGateway,
         failure("The server answered with status 502. Check that the server is running and the model is loaded, "
                 "then try again.")},
        {"a compatible server's failure under a success status", "compatible", 200,
         R"({"error":{"message":"out of memory","code":500}})",
         failure(said(serverStatusMessage(500), "out of memory", "server"))},
    }, false);
}

TEST(ProviderAnswer, SaysWhyASuccessfulStatusGaveNoAnswer)
{
    expectOutcomes({
        {"an empty success", "gemini", 200, " \n", failure(message::kEmptyAnswer)},
        {"a compatible server's empty body", "compatible", 200, "", failure(message::kEmptyAnswer)},
        {"a success that is not JSON", "openai", 200, "<!doctype html><title>Sign in to the network</title>",
         failure(message::kUnreadableAnswer)},
        {"a compatible server's empty answer", "compatible", 200, openAi(""), failure(message::kNoText)},
        {"OpenAI with empty choices, billed all the same", "openai", 200, R"({"choices":[],"usage":{"prompt_tokens":3}})",
         failure(message::kNoText, TokenUsage{3, 0, 3})},
        {"OpenAI without choices", "openai", 200, R"({"id":"x"})", failure(message::kNoText)},
        {"OpenAI with a null error and no choices", "openai", 200, R"({"error":null})", failure(message::kNoText)},
        {"OpenAI with a null message", "openai", 200, R"({"choices":[{"message":null}]})", failure(message::kNoText)},
        {"OpenAI with a null choice", "openai", 200, R"({"choices":[null]})", failure(message::kNoText)},
        {"OpenAI with non-text content", "openai", 200, R"({"choices":[{"message":{"content":[1,2]}}]})",
         failure(message::kNoText)},
        {"Gemini with no candidates", "gemini", 200, R"({"usageMetadata":{"promptTokenCount":4}})",
         failure(message::kNoText, TokenUsage{4, 0, 4})},
        {"Gemini with parts of the wrong type", "gemini", 200, R"({"candidates":[{"content":{"parts":"text"}}]})",
         failure(message::kNoText)},
        {"Gemini answering JSON null", "gemini", 200, "null", failure(message::kNoText)},
        {"only a reasoning block", "openai", 200, openAi("<think>Nothing to change.</think>\n"), failure(message::kNoText)},
        {"reasoning that never ended", "openai", 200, openAi("\n<think>First, the tone. Then"),
         failure(message::kOutOfTokens)},
        {"OpenAI spending every output token on reasoning", "openai", 200,
         R"({"choices":[{"message":{"role":"assistant","content":""},"finish_reason":"length"}],"usage":{"prompt_tokens":30,"completion_tokens":2000,"total_tokens":2030,"completion_tokens_details":{"reasoning_tokens":2000}}})",
         failure(message::kOutOfTokens, TokenUsage{30, 2000, 2030})},
        {"OpenAI stopping at the token limit in the middle of the text, billed all the same", "openai", 200,
         R"({"choices":[{"message":{"content":"Their going to the"},"finish_reason":"length"}],"usage":{"prompt_tokens":30,"completion_tokens":4,"total_tokens":34}})",
         failure(message::kOutputLimit, TokenUsage{30, 4, 34})},
        {"Gemini stopping at the token limit in the middle of the text, billed all the same", "gemini", 200,
         R"({"candidates":[{"content":{"parts":[{"text":"Their going to the"}]},"finishReason":"MAX_TOKENS"}],"usageMetadata":{"promptTokenCount":30,"candidatesTokenCount":4,"totalTokenCount":34}})",
         failure(message::kOutputLimit, TokenUsage{30, 4, 34})},
        {"a reasoning model stopping at the token limit after its reasoning", "compatible", 200,
         R"({"choices":[{"message":{"content":"<think>Fix the verb.</think>They are"},"finish_reason":"length"}]})",
         failure(message::kOutputLimit)},
        {"Gemini stopping at the token limit with no text", "gemini", 200,
         R"({"candidates":[{"content":{"role":"model"},"finishReason":"MAX_TOKENS"}]})", failure(message::kOutOfTokens)},
        {"Gemini blocking the prompt", "gemini", 200,
         R"({"promptFeedback":{"blockReason":"SAFETY","safetyRatings":[{"category":"HARM_CATEGORY_HARASSMENT","probability":"HIGH"}]}})",
         failure(message::kBlocked)},
        {"Gemini stopping the answer for safety", "gemini", 200,
         R"({"candidates":[{"content":{"parts":[{"text":"Half an"}]},"finishReason":"SAFETY"}]})", failure(message::kBlocked)},
        {"Gemini stopping the answer as prohibited, billed", "gemini", 200,
         R"({"candidates":[{"content":{"parts":[{"text":"x"}]},"finishReason":"PROHIBITED_CONTENT"}],"usageMetadata":{"promptTokenCount":2}})",
         failure(message::kBlocked, TokenUsage{2, 0, 2})},
        {"OpenAI filtering the answer", "openai", 200,
         R"({"choices":[{"message":{"content":null},"finish_reason":"content_filter"}]})", failure(message::kBlocked)},
    }, false);
}

TEST(ProviderAnswer, NamesTheStatusOfTheUsersOwnServer)
{
    const std::vector<std::pair<double, std::string>> cases = {
        {401, "The server answered with status 401. Check the API key in Settings."},
        {403, "The server answered with status 403. Check the API key in Settings."},
        {404, "The server answered with status 404. Check the server address and the model name in Settings."},
        {429, "The server answered with status 429. The server is busy; wait a moment and try again."},
        {503, "The server answered with status 503. Check that the server is running and the model is loaded, then "
              "try again."},
        {418, "The server answered with status 418. Check the model name in Settings."},
        {400.5, "The server answered with status 400.5. Check the model name in Settings."},
    };
    for (const auto& [status, sentence] : cases)
        EXPECT_EQ(serverStatusMessage(status), sentence);
}

// --- streamed answers ------------------------------------------------------------

// The body as a provider streams it: each event's data on its own `data:` line.
std::string sse(const std::vector<json>& events, std::string_view lineEnd = "\n")
{
    std::string body;
    for (const json& event : events)
        body.append("data: ")
            .append(event.is_string() ? event.get<std::string>() : event.dump())
            .append(lineEnd)
            .append(lineEnd);
    return body;
}

json openAiChunk(std::optional<std::string> content, json finish = nullptr)
{
    return {{"choices",
             json::array({{{"index", 0}, {"delta", content ? json{{"content", *content}} : json::object()},
                           {"finish_reason", finish}}})}};
}

json geminiEvent(json parts, json extra = json::object())
{
    json candidate = {{"content", {{"role", "model"}, {"parts", parts}}}};
    candidate.update(extra);
    return {{"candidates", json::array({candidate})}, {"usageMetadata", {{"promptTokenCount", 12}}}};
}

const json kOpenAiUsage = {{"choices", json::array()},
                           {"usage", {{"prompt_tokens", 12}, {"completion_tokens", 5}, {"total_tokens", 17}}}};
constexpr TokenUsage kUsage{12, 5, 17};

json withUsage(json event, json usage)
{
    event["usageMetadata"] = std::move(usage);
    return event;
}

TEST(StreamedAnswer, ReadsEachProvidersStream)
{
    const std::string openAiBody = sse({openAiChunk("Hel"), openAiChunk("lo, wor"), openAiChunk("ld."),
                                        openAiChunk(std::nullopt, "stop"), kOpenAiUsage, "[DONE]"});
    const std::string geminiBody = sse(
        {geminiEvent(json::array({{{"text", "Weighing the tone…"}, {"thought", true}}})),
         geminiEvent(json::array({{{"text", "Hello, "}}})),
         withUsage(geminiEvent(json::array({{{"text", "world."}}}), {{"finishReason", "STOP"}}),
                   {{"promptTokenCount", 12}, {"candidatesTokenCount", 3}, {"thoughtsTokenCount", 2}, {"totalTokenCount", 17}})},
        "\r\n");
    expectOutcomes({
        {"OpenAI, with the usage in its last chunk", "openai", 200, openAiBody, text("Hello, world.", kUsage)},
        {"a compatible server without usage", "compatible", 200,
         sse({openAiChunk("Hi."), openAiChunk(std::nullopt, "stop"), "[DONE]"}), text("Hi.")},
        {"a server that ends with [DONE] but no finish reason", "compatible", 200, sse({openAiChunk("Hi."), " [DONE] "}),
         text("Hi.")},
        {"a finish reason that a later null does not undo", "openai", 200,
         sse({openAiChunk("Hi.", "stop"), openAiChunk("", nullptr)}), text("Hi.")},
        {"Gemini, thoughts left out, CRLF lines", "gemini", 200, geminiBody, text("Hello, world.", kUsage)},
        {"Gemini lines ended by CR alone", "gemini", 200,
         sse({geminiEvent(json::array({{{"text", "Hi"}}}), {{"finishReason", "STOP"}})}, "\r"), text("Hi", TokenUsage{12, 0, 12})},
        {"a reasoning model's think block", "compatible", 200,
         sse({openAiChunk("<think>hmm"), openAiChunk("</think>\n\nShort."), openAiChunk(std::nullopt, "stop")}),
         text("Short.")},
        {"a server that answered a streamed request with one JSON document", "compatible", 200,
         R"({"choices":[{"message":{"content":"Plain."}}],"usage":{"prompt_tokens":1,"completion_tokens":2}})",
         text("Plain.", TokenUsage{1, 2, 3})},
    }, true);
}

TEST(StreamedAnswer, FailsAStreamThatDidNotEndWell)
{
    expectOutcomes({
        {"OpenAI cut off mid-way, its usage not the request's", "openai", 200,
         sse({openAiChunk("Hel"), openAiChunk("lo"), kOpenAiUsage}), failure(message::kCutOff)},
        {"OpenAI cut off inside an event", "openai", 200, sse({openAiChunk("Hel")}) + R"(data: {"choi)",
         failure(message::kCutOff)},
        {"Gemini cut off before its finish reason", "gemini", 200, sse({geminiEvent(json::array({{{"text", "Hello, "}}}))}),
         failure(message::kCutOff)},
        {"a finish reason that is not text", "openai", 200, sse({openAiChunk("Hi", 1)}), failure(message::kCutOff)},
        {"a stream that stopped at the output limit", "openai", 200,
         sse({openAiChunk(""), openAiChunk(std::nullopt, "length"), "[DONE]"}), failure(message::kOutOfTokens)},
        {"a Gemini stream blocked for safety", "gemini", 200,
         sse({geminiEvent(json::array({{{"text", ""}}}), {{"finishReason", "SAFETY"}})}), failure(message::kBlocked, TokenUsage{12, 0, 12})},
        {"a Gemini stream whose prompt was blocked", "gemini", 200,
         sse({json{{"promptFeedback", {{"blockReason", "OTHER"}}}}}), failure(message::kBlocked)},
        {"an OpenAI stream filtered", "openai", 200, sse({openAiChunk("Half", "content_filter")}), failure(message::kBlocked)},
        {"an error sent inside the stream", "openai", 200,
         sse({openAiChunk("Hel"), json{{"error", {{"message", "Overloaded"}, {"code", 503}}}}}),
         failure(said(message::kUnavailable, "Overloaded"))},
        {"the first of two errors sent inside a compatible stream", "compatible", 200,
         sse({json{{"error", "first"}}, json{{"error", "second"}}, "[DONE]"}),
         failure(said(serverStatusMessage(400), "first", "server"))},
        {"an event that is not JSON", "openai", 200, sse({"hello", "[DONE]"}), failure(message::kUnreadableAnswer)},
        {"[DONE] from Gemini, which never sends it", "gemini", 200,
         sse({geminiEvent(json::array({{{"text", "Hi"}}}), {{"finishReason", "STOP"}}), "[DONE]"}),
         failure(message::kUnreadableAnswer)},
        {"a body with no event", "openai", 200, ": keep-alive\n\n", failure(message::kUnreadableAnswer)},
        {"an error status before a stream", "gemini", 429, sse({json{{"error", {{"message", "Slow down"}}}}}),
         failure(message::kRateLimited)},
    }, true);
}

TEST(StreamedAnswer, FailsAStreamStoppedAtTheOutputLimitMidTextWithItsUsage)
{
    const std::vector<AnswerCase> cases = {
        {"OpenAI", "openai", 200,
         sse({openAiChunk("Their going"), openAiChunk(" to the"), openAiChunk(std::nullopt, "length"), kOpenAiUsage, "[DONE]"}),
         failure(message::kOutputLimit, kUsage)},
        {"Gemini", "gemini", 200,
         sse({geminiEvent(json::array({{{"text", "Their going"}}})),
              withUsage(geminiEvent(json::array({{{"text", " to the"}}}), {{"finishReason", "MAX_TOKENS"}}),
                        {{"promptTokenCount", 12}, {"candidatesTokenCount", 5}, {"totalTokenCount", 17}})},
             "\r\n"),
         failure(message::kOutputLimit, kUsage)},
    };
    expectOutcomes(cases, true);
}

TEST(StreamedAnswer, StopsATextPastAMillionOfTheViewsCharacters)
{
    // U+1F600 is two characters to the view, four bytes here.
    std::string atLimit;
    for (std::size_t i = 0; i < kStreamedTextLimit / 2; ++i)
        atLimit += "\U0001F600";
    const auto stream = [](const std::vector<std::string>& pieces) {
        std::vector<json> events;
        for (const std::string& piece : pieces)
            events.push_back(openAiChunk(piece));
        events.push_back(openAiChunk(std::nullopt, "stop"));
        return sse(events);
    };
    EXPECT_EQ(outcomeOf(readProviderAnswer("openai", 200, stream({atLimit}), true)), text(atLimit));
    EXPECT_EQ(outcomeOf(readProviderAnswer("openai", 200, stream({atLimit, "é"}), true)), failure(message::kTooLong));
    // Reasoning counts as well, though it is never shown.
    EXPECT_EQ(outcomeOf(readProviderAnswer("compatible", 200, stream({"<think>" + atLimit, "</think>ok"}), true)),
              failure(message::kTooLong));
    // The bound is a stream's: one JSON document is read whatever its length.
    const std::string longer = atLimit + "more";
    EXPECT_EQ(outcomeOf(readProviderAnswer("openai", 200, openAi(longer), true)), text(longer));
}

TEST(StreamedAnswer, ShowsTheTextAsItGrowsWithoutAReasoningBlock)
{
    const std::vector<std::tuple<std::string, std::vector<std::string>, std::vector<std::string>>> cases = {
        {"a reasoning block hidden while it is written",
         {" <thi", "nk>weighing", " words</th", "ink>", "\n\n", "\nShort", " text."},
         {"", "", "", "", "", "Short", "Short text."}},
        {"no reasoning block", {"  <thi", "s is", " it"}, {"", "  <this is", "  <this is it"}},
        {"a reasoning tag later in the text", {"Keep ", "<think>x</think>"}, {"Keep ", "Keep <think>x</think>"}},
        {"a closing tag cut in three", {"<think>a</", "thi", "nk>b"}, {"", "", "b"}},
    };
    for (const auto& [name, pieces, expected] : cases) {
        SCOPED_TRACE(name);
        StreamedAnswer answer("compatible");
        std::vector<std::string> shown;
        for (const std::string& piece : pieces) {
            answer.add(openAiChunk(piece).dump());
            shown.emplace_back(answer.shown());
        }
        EXPECT_EQ(shown, expected);
    }
}

TEST(SseReader, GivesEachEventsDataOnceItsBlankLineArrivesWhateverThePieces)
{
    const std::string body = "data: {\"a\":1}\r\n\r\n: a comment\nevent: note\ndata: first\ndata:second\ndata\n\n"
                             "id: 7\rdata: [DONE]\r\r";
    const std::vector<std::string> expected = {R"({"a":1})", "first\nsecond\n", "[DONE]"};
    EXPECT_EQ(sseEvents(body), expected);
    // Cut at every place, CRLF pairs included, the events come out the same and in order.
    for (std::size_t cut = 0; cut <= body.size(); ++cut) {
        SseReader reader;
        std::vector<std::string> events = reader.push(body.substr(0, cut));
        for (auto& event : reader.push(""))
            events.push_back(event);
        for (auto& event : reader.push(body.substr(cut)))
            events.push_back(event);
        EXPECT_EQ(events, expected) << "cut at " << cut;
    }
    SseReader reader;
    std::vector<std::string> events;
    for (const char c : body)
        for (auto& event : reader.push(std::string(1, c)))
            events.push_back(event);
    EXPECT_EQ(events, expected);
}

TEST(SseReader, DropsAnEventTheStreamNeverEnded)
{
    EXPECT_EQ(sseEvents("data: {\"a\":1}\n\ndata: {\"b\""), std::vector<std::string>{R"({"a":1})"});
    EXPECT_EQ(sseEvents("data: {\"a\":1}\n"), std::vector<std::string>{});
}

} // namespace
