// The ledger's requests as CSV, written whole to the file the user picked.
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "bridge/registry.hpp"
#include "bridge/operation_table.hpp"
#include "scratch_files.hpp"
#include "services/usage_export.hpp"

namespace parlevo::services {
namespace {

using nlohmann::json;

struct Answer final : bridge::Reply {
    std::optional<json>& value;
    std::optional<std::string>& failure;
    Answer(std::optional<json>& value, std::optional<std::string>& failure) : value(value), failure(failure) {}
    void succeed(json answer) override { value = std::move(answer); }
    void fail(std::string message) override { failure = std::move(message); }
};

// Picks what the test says, as the user would in the dialog.
struct PickedPath final : ports::FileChooser {
    std::optional<std::string> path;
    std::string suggested;
    void chooseSavePath(const ports::SaveQuestion& question, std::function<void(std::optional<std::string>)> chosen) override
    {
        suggested = question.suggestedName;
        chosen(path);
    }
};

LedgerRecord ledgerOf(std::vector<UsageEntry> newestFirst)
{
    LedgerRecord ledger;
    ledger.history = std::move(newestFirst);
    ledger.requestCount = static_cast<double>(ledger.history.size());
    return ledger;
}

TEST(UsageExport, OneRowPerRequestOldestFirstWithTheCostEmptyWhenUnpriced)
{
    setenv("TZ", "UTC", 1);
    tzset();
    const auto csv = usageCsv(ledgerOf({
        {400, 100, 500, std::nullopt, 1718000005000, "compatible", "llama3.1, \"tuned\""},
        {700, 300, 1000, 0.000245, 1718000000000, "openai", "gpt-5-nano"},
    }));
    EXPECT_EQ(csv, "date,provider,model,prompt_tokens,completion_tokens,total_tokens,cost\r\n"
                   "2024-06-10 06:13:20,openai,gpt-5-nano,700,300,1000,0.000245\r\n"
                   "2024-06-10 06:13:25,compatible,\"llama3.1, \"\"tuned\"\"\",400,100,500,\r\n");
    EXPECT_EQ(usageCsv({}), "date,provider,model,prompt_tokens,completion_tokens,total_tokens,cost\r\n");
    unsetenv("TZ");
    tzset();
}

struct Exporting : testing::Test {
    unittest::ScratchFolder folder;
    PickedPath chooser;
    LedgerRecord ledger = ledgerOf({{1, 2, 3, 0.5, 1718000000000, "openai", "gpt-4o"}});

    std::pair<std::optional<json>, std::optional<std::string>> exportWith(ports::FileChooser* picker)
    {
        bridge::Registry registry;
        addUsageExport(registry, [this] { return ledger; }, picker);
        std::optional<json> value;
        std::optional<std::string> failure;
        (*registry.find(bridge::operations::kLedgerExport))(
            bridge::Caller{"main", {}}, json::object(), std::make_unique<Answer>(value, failure));
        return {value, failure};
    }
};

TEST_F(Exporting, WritesTheFileTheUserPickedOverAnyOlderOneAndSaysWhere)
{
    chooser.path = folder / "usage.csv";
    {
        std::ofstream older(*chooser.path);
        older << "an older export that was much longer than the new one\n";
    }
    const auto [value, failure] = exportWith(&chooser);
    ASSERT_FALSE(failure) << *failure;
    EXPECT_EQ(*value, json({{"saved", *chooser.path}}));
    EXPECT_EQ(unittest::contentOf(*chooser.path), usageCsv(ledger));
    EXPECT_TRUE(chooser.suggested.starts_with("parlevo-usage-") && chooser.suggested.ends_with(".csv")) << chooser.suggested;
    EXPECT_EQ(unittest::namesIn(folder / ""), std::set<std::string>{"usage.csv"});
}

TEST_F(Exporting, WritesNothingWhenCancelledAndSaysWhyWhenItCannot)
{
    chooser.path = std::nullopt;
    auto [cancelled, noFailure] = exportWith(&chooser);
    EXPECT_FALSE(noFailure);
    EXPECT_EQ(*cancelled, json({{"saved", nullptr}}));

    chooser.path = folder / "gone/usage.csv";
    auto [nothing, failure] = exportWith(&chooser);
    EXPECT_FALSE(nothing);
    EXPECT_EQ(failure, "The usage could not be written to " + *chooser.path);
    EXPECT_TRUE(unittest::namesIn(folder / "").empty());

    auto [none, unavailable] = exportWith(nullptr);
    EXPECT_EQ(unavailable, "Saving a file is not available on this desktop");
}

} // namespace
} // namespace parlevo::services
