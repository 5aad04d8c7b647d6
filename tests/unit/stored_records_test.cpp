// The settings and the usage ledger the host keeps for itself: read as the
// pages read them, written in the pages' own form, an unreadable file kept
// aside, and the pages' records moved in once without loss.
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "services/host_records.hpp"
#include "services/usage_ledger.hpp"

namespace parlevo::services {
namespace {

SettingsRecord settingsWith(const std::function<void(SettingsRecord&)>& change)
{
    auto record = defaultSettings();
    change(record);
    return record;
}

// The record the settings form writes today with every member in use, as the page serialises it.
constexpr const char* kFullSettings = R"({"provider":"compatible","modelName":"llama3.1","models":{"openai":"gpt-4o",)"
                                      R"("gemini":"gemini-2.5-pro"},"customOptions":[{"label":"Shorter","prompt":"Make it )"
                                      R"(shorter","id":"custom_1718000000000"}],"compatible":{"baseUrl":"https://llm.example)"
                                      R"(/v1","inputPrice":0.15,"outputPrice":2},"streamAnswers":true,"pasteInPlace":true,)"
                                      R"("actionShortcuts":{"custom_1718000000000":"CommandOrControl+Alt+S","proofread":)"
                                      R"("CommandOrControl+Shift+F5"}})";

SettingsRecord fullSettings()
{
    return settingsWith([](SettingsRecord& r) {
        r.provider = "compatible";
        r.modelName = "llama3.1";
        r.models = {"gpt-4o", "gemini-2.5-pro", "llama3.1"};
        r.customOptions = {{"Shorter", "Make it shorter", "custom_1718000000000"}};
        r.compatible = {"https://llm.example/v1", 0.15, 2.0};
        r.streamAnswers = true;
        r.pasteInPlace = true;
        r.actionShortcuts = {{"custom_1718000000000", "CommandOrControl+Alt+S"}, {"proofread", "CommandOrControl+Shift+F5"}};
    });
}

TEST(SettingsRecord, ReadsFullPartialAndOlderRecordsAsThePagesDo)
{
    struct Case {
        const char* name;
        std::string stored;
        SettingsRecord expected;
        std::vector<std::string> ignored;
    };
    const Case cases[] = {
        {"full", kFullSettings, fullSettings(), {}},
        {"empty", "{}", defaultSettings(), {}},
        {"nulls are missing members", R"({"provider":null,"modelName":null,"models":null,"customOptions":null,)"
                                      R"("compatible":null,"streamAnswers":null,"actionShortcuts":null})",
            defaultSettings(), {}},
        // Versions before each provider kept its own model stored only the one in force.
        {"one model, older version", R"({"provider":"gemini","apiKey":"AIza-old","modelName":"gemini-2.0-flash",)"
                                     R"("customOptions":[]})",
            settingsWith([](SettingsRecord& r) {
                r.provider = "gemini";
                r.legacyKey = "AIza-old";
                r.modelName = "gemini-2.0-flash";
                r.models.gemini = "gemini-2.0-flash";
            }),
            {}},
        {"the record's own model wins over models", R"({"provider":"openai","modelName":"gpt-4o",)"
                                                     R"("models":{"openai":"gpt-4o-mini","gemini":""}})",
            settingsWith([](SettingsRecord& r) { r.modelName = r.models.openai = "gpt-4o"; }), {}},
        {"empty names take the provider's default", R"({"provider":"","modelName":""})", defaultSettings(), {}},
        {"a compatible server has no default model", R"({"provider":"compatible","modelName":""})",
            settingsWith([](SettingsRecord& r) { r.provider = "compatible"; r.modelName = ""; }), {}},
        {"an unknown provider is served as Gemini", R"({"provider":"mistral"})",
            settingsWith([](SettingsRecord& r) {
                r.provider = "mistral";
                r.modelName = r.models.gemini = "gemini-2.5-flash";
            }),
            {}},
        {"members of the wrong type", R"({"provider":5,"apiKey":false,"modelName":["x"],"models":{"gemini":3,)"
                                      R"("openai":"gpt-4o"},"streamAnswers":"yes","pasteInPlace":1,)"
                                      R"("compatible":{"baseUrl":7,"inputPrice":-1,"outputPrice":0.5}})",
            // The record's model, read as the default, is also the one in force.
            settingsWith([](SettingsRecord& r) { r.compatible.outputPrice = 0.5; }),
            {"provider", "apiKey", "modelName", "models", "compatible", "streamAnswers", "pasteInPlace"}},
        {"members of the wrong shape", R"({"models":"gpt-4o","customOptions":{"label":"a"},"compatible":"x",)"
                                       R"("actionShortcuts":["Ctrl+K"]})",
            defaultSettings(), {"models", "customOptions", "compatible", "actionShortcuts"}},
        {"custom options: damaged ones dropped, at most five",
            R"({"customOptions":[{"label":"1","prompt":"p","id":"a"},{"label":"2","prompt":3,"id":"b"},7,)"
            R"({"label":"3","prompt":"p","id":"c"},{"label":"4","prompt":"p","id":"d"},{"label":"5","prompt":"p","id":"e"},)"
            R"({"label":"6","prompt":"p","id":"f"},{"label":"7","prompt":"p","id":"g"}]})",
            settingsWith([](SettingsRecord& r) {
                r.customOptions = {{"1", "p", "a"}, {"3", "p", "c"}, {"4", "p", "d"}, {"5", "p", "e"}, {"6", "p", "f"}};
            }),
            {"customOptions"}},
        {"shortcuts in one spelling; those the host refuses dropped",
            R"({"actionShortcuts":{"a":"ctrl+shift+k","b":"Alt+f5","c":"cmd+Option+Return","d":"Shift+K","e":"Ctrl+F25",)"
            R"("f":"Ctrl++","g":7,"":"Ctrl+J","h":"AltGr+K","i":"Super+esc"}})",
            settingsWith([](SettingsRecord& r) {
                r.actionShortcuts = {{"a", "CommandOrControl+Shift+K"}, {"b", "Alt+F5"}, {"c", "Alt+Super+Enter"},
                    {"i", "Super+Escape"}};
            }),
            {"actionShortcuts"}},
        {"prices: none given, zero, and one that is no price",
            R"({"compatible":{"baseUrl":"http://localhost:11434/v1","inputPrice":0,"outputPrice":"1"}})",
            settingsWith([](SettingsRecord& r) { r.compatible = {"http://localhost:11434/v1", 0.0, std::nullopt}; }),
            {"compatible"}},
    };
    for (const auto& [name, stored, expected, ignored] : cases) {
        const auto read = readSettings(stored);
        ASSERT_TRUE(read) << name;
        EXPECT_EQ(read->record, expected) << name;
        EXPECT_EQ(read->ignored, ignored) << name;
    }
}

TEST(SettingsRecord, TextThatHoldsNoRecordSaysWhat)
{
    const std::pair<const char*, const char*> cases[] = {
        {"{\"provider\":", "the stored settings are not JSON"},
        {"", "the stored settings are not JSON"},
        {"[]", "the stored settings are an array"},
        {"null", "the stored settings are null"},
        {"\"openai\"", "the stored settings are a string"},
        {"12", "the stored settings are a number"},
    };
    for (const auto& [text, why] : cases) {
        const auto read = readSettings(text);
        ASSERT_FALSE(read) << text;
        EXPECT_EQ(read.error().message, why) << text;
    }
}

TEST(SettingsRecord, WritesThePagesFormAndReadsItBackUnchanged)
{
    EXPECT_EQ(settingsText(fullSettings()).value(), kFullSettings);
    // Optional members only when they hold something, as the page writes a record nobody changed.
    EXPECT_EQ(settingsText(defaultSettings()).value(), R"({"provider":"openai","modelName":"gpt-5-nano","customOptions":[]})");
    const SettingsRecord records[] = {
        fullSettings(),
        defaultSettings(),
        settingsWith([](SettingsRecord& r) {
            r.provider = "gemini";
            r.legacyKey = "AIza-old";
            r.modelName = r.models.gemini = "gemini-2.0-flash";
            r.models.openai = "gpt-4o-mini";
            r.compatible.inputPrice = 1e-7;
        }),
    };
    for (const auto& record : records) {
        const auto text = settingsText(record).value();
        const auto back = readSettings(text).value();
        EXPECT_EQ(back.record, record) << text;
        EXPECT_TRUE(back.ignored.empty()) << text;
        EXPECT_EQ(settingsText(back.record).value(), text);
    }
    EXPECT_FALSE(settingsText(settingsWith([](SettingsRecord& r) { r.legacyKey = "\xff"; })));
}

// A ledger as the page writes it: a priced request and an unpriced one.
constexpr const char* kFullLedger = R"({"totalCost":0.000245,"totalTokens":1500,"requestCount":3,"history":[)"
                                    R"({"promptTokens":400,"completionTokens":100,"totalTokens":500,"cost":null,)"
                                    R"("timestamp":1718000005000,"provider":"compatible","model":"llama3.1"},)"
                                    R"({"promptTokens":700,"completionTokens":300,"totalTokens":1000,"cost":0.000245,)"
                                    R"("timestamp":1718000000000,"provider":"openai","model":"gpt-5-nano"}],"unpricedCount":1})";

UsageEntry entry(double prompt, double completion, std::optional<double> cost, double timestamp,
    const std::string& provider = "openai", const std::string& model = "gpt-5-nano")
{
    return {prompt, completion, prompt + completion, cost, timestamp, provider, model};
}

LedgerRecord fullLedger()
{
    return {0.000245, 1500, 3,
        {entry(400, 100, std::nullopt, 1718000005000, "compatible", "llama3.1"), entry(700, 300, 0.000245, 1718000000000)}, 1};
}

TEST(LedgerRecord, ReadsFullDamagedAndOlderLedgersAsThePagesDo)
{
    std::string longHistory = R"({"totalCost":0,"totalTokens":0,"requestCount":120,"history":[)";
    LedgerRecord cut{0, 0, 120, {}, 0};
    for (int i = 0; i < 120; ++i) {
        longHistory += std::string(i ? "," : "") + R"({"promptTokens":1,"completionTokens":1,"totalTokens":2,"cost":0,)"
            + R"("timestamp":)" + std::to_string(2000 - i) + R"(,"provider":"gemini","model":"gemini-2.5-flash"})";
        if (i < 100)
            cut.history.push_back(entry(1, 1, 0.0, 2000 - i, "gemini", "gemini-2.5-flash"));
    }
    longHistory += R"(],"unpricedCount":0})";

    struct Case {
        const char* name;
        std::string stored;
        LedgerRecord expected;
        std::vector<std::string> ignored;
    };
    const Case cases[] = {
        {"full", kFullLedger, fullLedger(), {}},
        // Before some requests went unpriced, a ledger had no count of them.
        {"older, no unpriced count", R"({"totalCost":0.5,"totalTokens":20,"requestCount":4,"history":[)"
                                     R"({"promptTokens":5,"completionTokens":5,"totalTokens":10,"cost":0.25,"timestamp":9,)"
                                     R"("provider":"openai","model":"gpt-4o"}]})",
            {0.5, 20, 4, {entry(5, 5, 0.25, 9, "openai", "gpt-4o")}, 0}, {}},
        {"an unpriced entry without a count", R"({"totalCost":0,"totalTokens":2,"requestCount":1,"history":[)"
                                              R"({"promptTokens":1,"completionTokens":1,"totalTokens":2,"cost":null,)"
                                              R"("timestamp":9,"provider":"compatible","model":""}]})",
            {0, 2, 1, {entry(1, 1, std::nullopt, 9, "compatible", "")}, 1}, {"unpricedCount"}},
        {"entries' members read as the rest implies", R"({"totalCost":1,"totalTokens":30,"requestCount":2,"history":[)"
                                                      R"({"promptTokens":10,"completionTokens":"20","cost":"0.5",)"
                                                      R"("timestamp":null,"provider":3},"not an entry"],"unpricedCount":0})",
            {1, 30, 2, {{10, 0, 10, 0.0, 0, "", ""}}, 0},
            {"history[].completionTokens", "history[].totalTokens", "history[].cost", "history[].timestamp",
                "history[].provider", "history[].model", "history[]"}},
        // Only null is an unpriced request; a missing cost is one of nothing.
        {"an entry without a cost", R"({"totalCost":0,"totalTokens":2,"requestCount":1,"history":[)"
                                    R"({"promptTokens":1,"completionTokens":1,"totalTokens":2,"timestamp":9,)"
                                    R"("provider":"openai","model":"gpt-4o"}],"unpricedCount":0})",
            {0, 2, 1, {entry(1, 1, 0.0, 9, "openai", "gpt-4o")}, 0}, {"history[].cost"}},
        {"totals and count from the history", R"({"totalCost":"lots","requestCount":1,"history":[)"
                                              R"({"promptTokens":1,"completionTokens":2,"totalTokens":3,"cost":0.5,"timestamp":2,)"
                                              R"("provider":"openai","model":"gpt-4o"},{"promptTokens":4,"completionTokens":5,)"
                                              R"("totalTokens":9,"cost":null,"timestamp":1,"provider":"openai","model":"x"}]})",
            {0.5, 12, 2, {entry(1, 2, 0.5, 2, "openai", "gpt-4o"), entry(4, 5, std::nullopt, 1, "openai", "x")}, 1},
            {"totalCost", "totalTokens", "requestCount", "unpricedCount"}},
        {"an unpriced count beyond the requests", R"({"totalCost":0,"totalTokens":0,"requestCount":2,"history":[],)"
                                                  R"("unpricedCount":3})",
            {0, 0, 2, {}, 0}, {"unpricedCount"}},
        {"no history", R"({"totalCost":2,"totalTokens":10,"requestCount":5,"unpricedCount":1})", {2, 10, 5, {}, 1},
            {"history"}},
        {"a history past its limit is cut", longHistory, cut, {"history"}},
        {"empty", "{}", {}, {"history", "totalCost", "totalTokens", "requestCount"}},
    };
    for (const auto& [name, stored, expected, ignored] : cases) {
        const auto read = readLedger(stored);
        ASSERT_TRUE(read) << name;
        // None of these holds days yet: they start from the history.
        auto withDays = expected;
        for (const auto& held : withDays.history)
            countDay(withDays.days, held);
        EXPECT_EQ(read->record, withDays) << name;
        EXPECT_EQ(read->ignored, ignored) << name;
    }
    const auto notLedger = readLedger("[{\"totalCost\":1}]");
    ASSERT_FALSE(notLedger);
    EXPECT_EQ(notLedger.error().message, "the stored token stats are an array");
}

TEST(LedgerRecord, WritesThePagesFormAndReadsItBackUnchanged)
{
    const std::string full(kFullLedger);
    EXPECT_EQ(ledgerText(fullLedger()).value(), full.substr(0, full.size() - 1) + R"(,"days":[]})");
    EXPECT_EQ(ledgerText({}).value(),
        R"({"totalCost":0,"totalTokens":0,"requestCount":0,"history":[],"unpricedCount":0,"days":[]})");
    // Costs of a fraction of a cent and large counts come back exactly.
    const LedgerRecord odd{0.1 + 0.2, 1e15 + 1, 7, {entry(1e6, 3, 1.0 / 3, 1718000000123.0)}, 0};
    const auto back = readLedger(ledgerText(odd).value());
    EXPECT_EQ(back->record, odd);
    EXPECT_TRUE(back->ignored.empty());
}

// Local time for the test's length, so that days fall where the test says.
class TimeZone {
public:
    explicit TimeZone(const char* zone)
    {
        if (const char* was = std::getenv("TZ"))
            was_ = was;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~TimeZone()
    {
        if (was_)
            setenv("TZ", was_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    TimeZone(const TimeZone&) = delete;
    TimeZone& operator=(const TimeZone&) = delete;

private:
    std::optional<std::string> was_;
};

TEST(LedgerRecord, KeepsEachDaysUsageByModelBeyondTheHistoryAndAcrossWrites)
{
    const TimeZone zone("America/New_York");
    constexpr double kDay = 24 * 3600 * 1000.0;
    constexpr double kMidnightUtc = 1718064000000; // 2024-06-11T00:00Z, 20:00 the day before in New York
    EXPECT_EQ(localDay(kMidnightUtc), "2024-06-10");
    EXPECT_EQ(localDay(kMidnightUtc + 5 * 3600 * 1000.0), "2024-06-11");

    // 150 requests over 75 days, two models a day, every third one unpriced.
    LedgerRecord ledger;
    for (int i = 0; i < 150; ++i) {
        const bool priced = i % 3 != 0;
        ledger = withEntry(std::move(ledger), entry(10, 5, priced ? std::optional(0.5) : std::nullopt,
            kMidnightUtc + 12 * 3600 * 1000.0 + (i / 2) * kDay, "openai", i % 2 ? "gpt-4o" : "gpt-5-nano"));
    }
    ASSERT_EQ(ledger.history.size(), kHistoryLimit);
    ASSERT_EQ(ledger.days.size(), 150u);
    EXPECT_EQ(ledger.days.front(), (DayUsage{"2024-06-11", "openai", "gpt-4o", 1, 10, 5, 15, 0.5, 0}));
    EXPECT_EQ(ledger.days[1], (DayUsage{"2024-06-11", "openai", "gpt-5-nano", 1, 10, 5, 15, 0, 1}));
    double requests = 0, tokens = 0, cost = 0, unpriced = 0;
    for (const auto& day : ledger.days) {
        requests += day.requests;
        tokens += day.totalTokens;
        cost += day.cost;
        unpriced += day.unpriced;
    }
    EXPECT_EQ(requests, ledger.requestCount);
    EXPECT_EQ(tokens, ledger.totalTokens);
    EXPECT_DOUBLE_EQ(cost, ledger.totalCost);
    EXPECT_EQ(unpriced, ledger.unpricedCount);

    // Written and read back whole, though the history holds only the last 100.
    const auto back = readLedger(ledgerText(ledger).value());
    EXPECT_EQ(back->record, ledger);
    EXPECT_TRUE(back->ignored.empty());

    // A damaged list of days: what can be read is kept, the rest said; no list at all starts from the history.
    const auto text = ledgerText(ledger).value();
    const auto at = text.find(R"("days":[)") + 8;
    auto damaged = text;
    damaged.insert(at, R"({"day":"2024-06-01","provider":"openai"},"no day",)"
                       R"({"day":"2024-06-02","provider":"openai","model":"gpt-4o","requests":"two","promptTokens":1,)"
                       R"("completionTokens":1,"totalTokens":2,"cost":0,"unpriced":0},)");
    const auto read = readLedger(damaged);
    EXPECT_EQ(read->record.days.size(), 151u);
    EXPECT_EQ(read->record.days.front(), (DayUsage{"2024-06-02", "openai", "gpt-4o", 0, 1, 1, 2, 0, 0}));
    EXPECT_EQ(read->ignored, (std::vector<std::string>{"days[]", "days[].requests"}));
    auto noList = text.substr(0, at - 8) + R"("days":"lost"})";
    const auto started = readLedger(noList);
    EXPECT_EQ(started->record.days.size(), kHistoryLimit);
    EXPECT_EQ(started->ignored, std::vector<std::string>{"days"});
}

std::string viewSource(const std::string& path)
{
    std::ifstream file(std::string(PARLEVO_SOURCE_DIR) + "/" + path);
    EXPECT_TRUE(file) << path;
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// The pages still own both records; until they leave them to the host, their
// defaults and limits are the host's too.
TEST(StoredRecords, KeepInStepWithThePagesDefaultsAndLimits)
{
    const auto defaults = defaultSettings();
    const auto providers = viewSource("app/features/settings/providers.ts");
    for (const std::string& fact : {"DEFAULT_PROVIDER = \"" + defaults.provider + "\"",
             std::string("COMPATIBLE_PROVIDER = \"compatible\""),
             std::string("PROVIDER_IDS: readonly ProviderId[] = [\"openai\", \"gemini\", COMPATIBLE_PROVIDER]"),
             "DEFAULT_MODELS = { openai: \"" + defaults.models.openai + "\", gemini: \"" + defaults.models.gemini + "\" }"})
        EXPECT_NE(providers.find(fact), std::string::npos) << fact;
    const auto limit = "MAX_CUSTOM_OPTIONS = " + std::to_string(kMaxCustomOptions) + ";";
    EXPECT_NE(viewSource("app/features/settings/catalog.tsx").find(limit), std::string::npos) << limit;
}

// Files in memory: a name holds a text, or something that is not a readable file.
class MemoryFiles final : public ports::RecordFiles {
public:
    std::map<std::string, Reading> files;
    bool renamesFail = false;
    // Stands for a disk that returns other bytes than those written.
    std::function<std::string(std::string_view)> stored = [](std::string_view text) { return std::string(text); };
    int writes = 0;

    Reading readRecord(std::string_view name, std::size_t maxBytes) override
    {
        const auto found = files.find(std::string(name));
        if (found == files.end())
            return Absent{};
        if (const auto* text = std::get_if<std::string>(&found->second); text && text->size() > maxBytes)
            return Unusable{"it is too large"};
        return found->second;
    }
    Result<void> writeRecord(std::string_view name, std::string_view text) override
    {
        ++writes;
        files[std::string(name)] = stored(text);
        return {};
    }
    Result<void> renameRecord(std::string_view name, std::string_view newName) override
    {
        if (renamesFail)
            return fail("the folder is read-only");
        if (files.contains(std::string(newName)))
            return fail("taken");
        auto node = files.extract(std::string(name));
        node.key() = std::string(newName);
        files.insert(std::move(node));
        return {};
    }
    Result<void> removeRecord(std::string_view name) override
    {
        files.erase(std::string(name));
        return {};
    }
    std::string whereIs(std::string_view name) const override { return "/config/" + std::string(name); }

    // The one name that begins with `prefix`, and what it holds.
    std::pair<std::string, Reading> onlyOneStartingWith(const std::string& prefix) const
    {
        std::pair<std::string, Reading> found;
        int count = 0;
        for (const auto& [name, reading] : files) {
            if (name.starts_with(prefix)) {
                found = {name, reading};
                ++count;
            }
        }
        EXPECT_EQ(count, 1) << prefix;
        return found;
    }
};

TEST(RecordFiles, AnUnreadableFileIsKeptAsideAndSaidOnce)
{
    const std::pair<const char*, ports::RecordFiles::Reading> cases[] = {
        {"not JSON", std::string("{\"provider\":\"openai\"")},
        {"not a record", std::string("[1,2]")},
        {"no readable file", ports::RecordFiles::Unusable{"it is a symbolic link, not a file"}},
        {"too large", std::string(kMaxRecordBytes + 1, ' ')},
    };
    for (const auto& [name, held] : cases) {
        MemoryFiles files;
        files.files["settings.json"] = held;
        SettingsFile settings(files);
        const auto loaded = settings.load();
        EXPECT_EQ(loaded.record, defaultSettings()) << name;
        ASSERT_TRUE(loaded.problem) << name;
        EXPECT_TRUE(loaded.problem->starts_with("Parlevo could not read its settings in /config/settings.json (")) << *loaded.problem;
        const auto [aside, kept] = files.onlyOneStartingWith("settings.json.unreadable-");
        EXPECT_NE(loaded.problem->find("It was kept as /config/" + aside), std::string::npos) << *loaded.problem;
        EXPECT_EQ(kept, held) << name;
        EXPECT_FALSE(files.files.contains("settings.json")) << name;
        EXPECT_FALSE(settings.load().problem) << name << ": said once";
        EXPECT_TRUE(settings.save(fullSettings())) << name;
        EXPECT_EQ(settings.load().record, fullSettings()) << name;
    }

    // A second unreadable file in the same second does not take the first one's place.
    MemoryFiles files;
    LedgerFile ledger(files);
    for (const auto* text : {"first", "second"}) {
        files.files["usage.json"] = std::string(text);
        EXPECT_TRUE(ledger.load().problem);
    }
    int kept = 0;
    for (const auto& [name, reading] : files.files)
        kept += name.starts_with("usage.json.unreadable-");
    EXPECT_EQ(kept, 2);
}

TEST(RecordFiles, AnUnreadableFileThatCannotBeSetAsideIsNeverWrittenOver)
{
    MemoryFiles files;
    files.renamesFail = true;
    files.files["usage.json"] = std::string("totals: 3");
    LedgerFile ledger(files);
    const auto loaded = ledger.load();
    ASSERT_TRUE(loaded.problem);
    EXPECT_NE(loaded.problem->find("the folder is read-only"), std::string::npos) << *loaded.problem;
    EXPECT_FALSE(ledger.save(fullLedger()));
    EXPECT_EQ(files.writes, 0);
    EXPECT_EQ(files.files["usage.json"], ports::RecordFiles::Reading(std::string("totals: 3")));

    // Saved before it was ever loaded: the file is looked at first.
    MemoryFiles other;
    other.files["settings.json"] = std::string("garbage");
    SettingsFile settings(other);
    EXPECT_TRUE(settings.save(fullSettings()));
    EXPECT_EQ(other.onlyOneStartingWith("settings.json.unreadable-").second, ports::RecordFiles::Reading(std::string("garbage")));
}

TEST(RecordFiles, APartialRecordIsReadAsThePageReadsItAndNotRewritten)
{
    MemoryFiles files;
    files.files["settings.json"] = std::string(R"({"provider":"gemini","streamAnswers":"yes"})");
    SettingsFile settings(files);
    const auto loaded = settings.load();
    EXPECT_FALSE(loaded.problem);
    EXPECT_EQ(loaded.ignored, std::vector<std::string>{"streamAnswers"});
    EXPECT_EQ(loaded.record.provider, "gemini");
    EXPECT_EQ(files.writes, 0);
    EXPECT_EQ(files.files.size(), 1u);
}

TEST(PageImport, MovesThePagesRecordsOnceAndOnlyWhenReadBackEqual)
{
    struct Case {
        const char* name;
        std::optional<std::string> settings;
        std::optional<std::string> ledger;
        ImportOutcome settingsOutcome;
        ImportOutcome ledgerOutcome;
    };
    const Case cases[] = {
        {"full", kFullSettings, kFullLedger, ImportOutcome::imported, ImportOutcome::imported},
        {"older records", R"({"provider":"gemini","apiKey":"AIza-old","modelName":"gemini-2.0-flash"})",
            R"({"totalCost":0.5,"totalTokens":20,"requestCount":4,"history":[]})", ImportOutcome::imported,
            ImportOutcome::imported},
        {"nothing stored", std::nullopt, std::nullopt, ImportOutcome::nothingToImport, ImportOutcome::nothingToImport},
        {"unreadable in the page", "{\"provider\"", "[]", ImportOutcome::pageRecordUnreadable,
            ImportOutcome::pageRecordUnreadable},
    };
    for (const auto& [name, pageSettings, pageLedger, settingsOutcome, ledgerOutcome] : cases) {
        MemoryFiles config;
        MemoryFiles data;
        SettingsFile settings(config);
        LedgerFile ledger(data);
        const auto answer = importPageRecords(settings, ledger, pageSettings, pageLedger);
        EXPECT_EQ(answer.settings.outcome, settingsOutcome) << name << ": " << answer.settings.message;
        EXPECT_EQ(answer.ledger.outcome, ledgerOutcome) << name << ": " << answer.ledger.message;
        EXPECT_EQ(answer.settings.pageRecordMayBeCleared(), settingsOutcome == ImportOutcome::imported) << name;
        if (settingsOutcome == ImportOutcome::imported) {
            const auto page = readSettings(*pageSettings).value().record;
            EXPECT_EQ(settings.load().record, page) << name;
            EXPECT_EQ(std::get<std::string>(config.files["settings.json"]), settingsText(page).value()) << name;
        } else {
            EXPECT_TRUE(config.files.empty()) << name;
        }
        if (ledgerOutcome == ImportOutcome::imported)
            EXPECT_EQ(ledger.load().record, readLedger(*pageLedger).value().record) << name;
        else
            EXPECT_TRUE(data.files.empty()) << name;
    }
}

TEST(PageImport, NeverWritesOverTheHostsFilesAndFailsWhenTheReadBackDiffers)
{
    MemoryFiles config;
    MemoryFiles data;
    config.files["settings.json"] = std::string(R"({"provider":"gemini"})");
    data.files["usage.json"] = ports::RecordFiles::Unusable{"it is not a regular file"};
    SettingsFile settings(config);
    LedgerFile ledger(data);
    const auto kept = importPageRecords(settings, ledger, kFullSettings, kFullLedger);
    EXPECT_EQ(kept.settings.outcome, ImportOutcome::hostRecordKept);
    EXPECT_EQ(kept.settings.message,
        "Parlevo already keeps its settings in /config/settings.json; the pages' copy is left in place.");
    EXPECT_EQ(kept.ledger.outcome, ImportOutcome::hostRecordKept);
    EXPECT_FALSE(kept.settings.pageRecordMayBeCleared() || kept.ledger.pageRecordMayBeCleared());
    EXPECT_EQ(config.writes + data.writes, 0);
    EXPECT_EQ(config.files.size() + data.files.size(), 2u) << "nothing set aside either";

    // A disk that keeps other bytes than those written: a readable record, but not the page's.
    MemoryFiles lossy;
    lossy.stored = [](std::string_view text) {
        auto changed = std::string(text);
        changed.replace(changed.find("\"streamAnswers\":true,"), 21, "");
        return changed;
    };
    MemoryFiles empty;
    SettingsFile lossySettings(lossy);
    LedgerFile emptyLedger(empty);
    const auto differs = importPageRecords(lossySettings, emptyLedger, kFullSettings, std::nullopt);
    EXPECT_EQ(differs.settings.outcome, ImportOutcome::failed);
    EXPECT_FALSE(differs.settings.pageRecordMayBeCleared());
    EXPECT_EQ(differs.settings.message,
        "Parlevo wrote its settings to /config/settings.json.importing but read back something else; nothing was moved.");
    EXPECT_TRUE(lossy.files.empty()) << "no record that was not checked, nor a half-done one";

    // Another writer takes the name while the record is checked: theirs stays.
    MemoryFiles raced;
    raced.stored = [&raced](std::string_view text) {
        raced.files["usage.json"] = std::string("theirs");
        return std::string(text);
    };
    LedgerFile racedLedger(raced);
    const auto late = importPageRecords(lossySettings, racedLedger, std::nullopt, kFullLedger);
    EXPECT_EQ(late.ledger.outcome, ImportOutcome::hostRecordKept);
    EXPECT_EQ(raced.files, (std::map<std::string, ports::RecordFiles::Reading>{{"usage.json", std::string("theirs")}}));
}

} // namespace
} // namespace parlevo::services
