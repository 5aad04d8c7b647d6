// The cost of a request from the price table, and the facts the host keeps in
// step with the view: its sentences, its prices and its actions.
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "services/actions.hpp"
#include "services/provider_answer.hpp"
#include "services/usage_price.hpp"

namespace {

using namespace parlevo::services;
namespace message = parlevo::services::answer_message;

std::string sourceFile(const std::string& path)
{
    std::ifstream file(std::string(PARLEVO_SOURCE_DIR) + "/" + path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(UsagePrice, CostsARequestFromTheTable)
{
    struct Case {
        const char* provider;
        const char* model;
        double prompt;
        double completion;
        std::optional<double> cost;
    };
    const std::vector<Case> cases = {
        {"openai", "gpt-4o", 1'000'000, 1'000'000, 12.5},
        {"openai", "gpt-5-nano", 12, 203, (12.0 / 1'000'000) * 0.05 + (203.0 / 1'000'000) * 0.4},
        {"gemini", "gemini-2.5-flash", 7, 42, (7.0 / 1'000'000) * 0.3 + (42.0 / 1'000'000) * 2.5},
        {"gemini", "gemini-2.0-flash-exp", 500, 500, 0.0},
        {"gemini", "gpt-4o", 10, 10, std::nullopt},
        {"openai", "gpt-4o-2024-08-06", 10, 10, std::nullopt},
        {"compatible", "llama3", 10, 10, std::nullopt},
        {"openai", "constructor", 10, 10, std::nullopt},
        {"OpenAI", "gpt-4o", 10, 10, std::nullopt},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(std::string(each.provider) + "/" + each.model);
        EXPECT_EQ(tableCost(each.provider, each.model, each.prompt, each.completion), each.cost);
    }
}

// The view still reads answers and keeps the ledger until the host does; a
// sentence or price changed on one side only would make the two disagree.
TEST(UsagePrice, KeepsTheViewsPrices)
{
    const std::string ledger = sourceFile("app/features/usage/ledger.ts");
    const auto start = ledger.find("MODEL_PRICING");
    ASSERT_NE(start, std::string::npos);
    const std::string table = ledger.substr(start, ledger.find("\n};", start) - start);
    const std::regex line(R"re((\w+): \{|"([^"]+)": \{ input: ([\d.]+), output: ([\d.]+) \})re");
    std::string provider;
    int priced = 0;
    for (auto match = std::sregex_iterator(table.begin(), table.end(), line); match != std::sregex_iterator(); ++match) {
        if ((*match)[1].matched) {
            provider = (*match)[1];
            continue;
        }
        SCOPED_TRACE(provider + "/" + (*match)[2].str());
        const auto price = tablePrice(provider, (*match)[2].str());
        ASSERT_TRUE(price);
        EXPECT_EQ(price->input, std::stod((*match)[3]));
        EXPECT_EQ(price->output, std::stod((*match)[4]));
        ++priced;
    }
    EXPECT_EQ(priced, 8);
}

TEST(UsagePrice, KeepsTheViewsSentences)
{
    const std::string provider = sourceFile("app/features/enhance/provider.ts");
    const std::vector<std::pair<std::string, std::string_view>> sentences = {
        {"KEY_REFUSED_MESSAGE", message::kKeyRefused},
        {"RATE_LIMITED_MESSAGE", message::kRateLimited},
        {"UNAVAILABLE_MESSAGE", message::kUnavailable},
        {"REJECTED_MESSAGE", message::kRejected},
        {"EMPTY_ANSWER_MESSAGE", message::kEmptyAnswer},
        {"UNREADABLE_ANSWER_MESSAGE", message::kUnreadableAnswer},
        {"NO_TEXT_MESSAGE", message::kNoText},
        {"OUT_OF_TOKENS_MESSAGE", message::kOutOfTokens},
        {"OUTPUT_LIMIT_MESSAGE", message::kOutputLimit},
        {"BLOCKED_MESSAGE", message::kBlocked},
        {"CUT_OFF_MESSAGE", message::kCutOff},
        {"TOO_LONG_MESSAGE", message::kTooLong},
    };
    for (const auto& [name, sentence] : sentences) {
        SCOPED_TRACE(name);
        std::smatch found;
        ASSERT_TRUE(std::regex_search(provider, found, std::regex("export const " + name + " =\\s*\"([^\"]*)\";")));
        EXPECT_EQ(found[1].str(), sentence);
    }
    std::smatch limit;
    ASSERT_TRUE(std::regex_search(provider, limit, std::regex(R"(STREAMED_TEXT_LIMIT = 1 << (\d+);)")));
    EXPECT_EQ(std::size_t{1} << std::stoi(limit[1]), kStreamedTextLimit);
}

TEST(BuiltInActions, KeepTheViewsIdsAndPrompts)
{
    const std::string catalog = sourceFile("app/features/settings/catalog.tsx");
    const auto start = catalog.find("ENHANCEMENT_OPTIONS");
    ASSERT_NE(start, std::string::npos);
    const std::string options = catalog.substr(start, catalog.find("\n];", start) - start);
    const std::regex action(R"re(\{ key: "(\w+)", label: "[^"]*", prompt: "([^"]*)")re");
    std::vector<std::pair<std::string, std::string>> viewActions;
    for (auto match = std::sregex_iterator(options.begin(), options.end(), action); match != std::sregex_iterator(); ++match)
        viewActions.emplace_back((*match)[1], (*match)[2]);
    std::vector<std::pair<std::string, std::string>> hostActions;
    for (const auto& [id, prompt] : kBuiltInActions)
        hostActions.emplace_back(id, prompt);
    EXPECT_EQ(viewActions, hostActions);
}

} // namespace
