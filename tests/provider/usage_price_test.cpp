// The cost of a request from the price table, and the built-in actions the
// host keeps in step with the view.
#include <array>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "services/actions.hpp"
#include "services/usage_price.hpp"

namespace {

using namespace parlevo::services;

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

// The view names the built-in actions, the host sends their prompts and the
// command line finds them by label; an action added or reworded on one side
// only would run the wrong prompt or not be found.
TEST(BuiltInActions, KeepTheViewsIdsLabelsAndPrompts)
{
    const std::string catalog = sourceFile("app/features/settings/catalog.tsx");
    const auto start = catalog.find("ENHANCEMENT_OPTIONS");
    ASSERT_NE(start, std::string::npos);
    const std::string options = catalog.substr(start, catalog.find("\n];", start) - start);
    const std::regex action(R"re(\{ key: "(\w+)", label: "([^"]*)", prompt: "([^"]*)")re");
    std::vector<std::array<std::string, 3>> viewActions;
    for (auto match = std::sregex_iterator(options.begin(), options.end(), action); match != std::sregex_iterator(); ++match)
        viewActions.push_back({(*match)[1], (*match)[2], (*match)[3]});
    std::vector<std::array<std::string, 3>> hostActions;
    for (const auto& [id, label, prompt] : kBuiltInActions)
        hostActions.push_back({std::string(id), std::string(label), std::string(prompt)});
    EXPECT_EQ(viewActions, hostActions);
}

} // namespace
