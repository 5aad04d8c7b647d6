// Reads a provider's answer body from a file as the view would and prints one
// JSON line: the text or the failure's sentence, the usage and its cost.
//   parlevo-provider-answer PROVIDER MODEL FILE [--stream] [--status CODE]
#include <charconv>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "services/provider_answer.hpp"
#include "services/usage_price.hpp"

namespace {

using Json = nlohmann::ordered_json;
using namespace parlevo::services;

constexpr const char* kUsage =
    "usage: parlevo-provider-answer openai|gemini|compatible MODEL FILE [--stream] [--status CODE]\n";

// Whole numbers as integers, as the view's JSON writes them.
Json number(double value)
{
    if (std::floor(value) == value && std::fabs(value) < 9007199254740992.0)
        return static_cast<std::int64_t>(value);
    return value;
}

Json usageJson(const std::optional<TokenUsage>& usage)
{
    if (!usage)
        return nullptr;
    return Json{{"promptTokens", number(usage->promptTokens)},
                {"completionTokens", number(usage->completionTokens)},
                {"totalTokens", number(usage->totalTokens)}};
}

Json costJson(std::string_view provider, std::string_view model, const std::optional<TokenUsage>& usage)
{
    if (!usage)
        return nullptr;
    const auto cost = tableCost(provider, model, usage->promptTokens, usage->completionTokens);
    return cost ? number(*cost) : Json(nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    std::vector<std::string_view> positional;
    bool streamed = false;
    int status = 200;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--stream") {
            streamed = true;
        } else if (args[i] == "--status" && i + 1 < args.size()) {
            const std::string_view code = args[++i];
            const auto [end, error] = std::from_chars(code.data(), code.data() + code.size(), status);
            if (error != std::errc() || end != code.data() + code.size()) {
                std::cerr << kUsage;
                return 2;
            }
        } else {
            positional.push_back(args[i]);
        }
    }
    if (positional.size() != 3 ||
        (positional[0] != "openai" && positional[0] != "gemini" && positional[0] != kCompatibleProvider)) {
        std::cerr << kUsage;
        return 2;
    }
    const std::string_view provider = positional[0];
    const std::string_view model = positional[1];
    std::ifstream file(std::string(positional[2]), std::ios::binary);
    if (!file) {
        std::cerr << "parlevo-provider-answer: cannot read " << positional[2] << "\n";
        return 1;
    }
    const std::string body{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};

    const AnswerResult result = readProviderAnswer(provider, status, body, streamed);
    const auto& usage = result ? result->usage : result.error().usage;
    Json line;
    if (result)
        line["text"] = result->text;
    else
        line["error"] = result.error().message;
    line["usage"] = usageJson(usage);
    line["cost"] = costJson(provider, model, usage);
    std::cout << line.dump(-1, ' ', false, Json::error_handler_t::replace) << "\n";
    return 0;
}
