// The table of operations (src/bridge/operations.json) against the host as it
// is composed: a handler for every row, a row for every handler.
#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app.hpp"
#include "bridge/permissions.hpp"
#include "bridge/protocol.hpp"
#include "support/fakes.hpp"

using namespace parlevo;

namespace {

// Ports that only need to exist: registering an operation uses none of them.
struct IdleDesktop {
    // Work runs at once: work never run would hold on to the services that queued it.
    struct Tasks final : ports::TaskRunner {
        void spawn(std::function<void()> work) override { work(); }
        void onMainThread(std::function<void()> work) override { work(); }
        void onMainThreadAfter(std::chrono::milliseconds, std::function<void()>) override {}
    } tasks;
    struct Keyring final : ports::Keyring {
        Result<std::optional<std::string>> read(const ports::KeyItem&, ports::Deadline) override
        {
            return std::optional<std::string>();
        }
        Result<void> store(const ports::KeyItem&, const std::string&, ports::Deadline) override { return {}; }
        Result<void> remove(const ports::KeyItem&, ports::Deadline) override { return {}; }
    } keyring;
    struct Http final : ports::HttpClient {
        Result<ports::HttpResponse> send(const ports::HttpRequest&) override { return fail("offline"); }
    } http;
    struct Consent final : ports::Consent {
        void ask(const ports::Question&, std::function<void(bool)>) override {}
    } consent;
    // No records yet: the host starts on the defaults.
    struct NoRecords final : ports::RecordFiles {
        Reading readRecord(std::string_view, std::size_t) override { return Absent{}; }
        Result<void> writeRecord(std::string_view, std::string_view) override { return {}; }
        Result<void> renameRecord(std::string_view, std::string_view) override { return {}; }
        Result<void> removeRecord(std::string_view) override { return {}; }
        std::string whereIs(std::string_view name) const override { return std::string(name); }
    } records;

    test::QuietDesktop quiet{{.tasks = tasks, .keyring = keyring, .http = http, .consent = consent,
        .settingsFolder = records, .usageFolder = records}};
    ports::Desktop& desktop = quiet.desktop;
};

} // namespace

TEST(OperationTable, EveryOperationTheHostRegistersHasItsRowAndEveryRowItsHandler)
{
    IdleDesktop idle;
    const auto registered = composedOperationNames(idle.desktop);
    ASSERT_FALSE(registered.empty());
    const auto& table = bridge::windowPermissions();
    for (const auto& name : registered) {
        const auto* row = table.find(name);
        EXPECT_TRUE(row) << name << " is registered but not in src/bridge/operations.json, so every window is refused it";
        if (row) {
            EXPECT_FALSE(row->pending) << name << " has its handler now: drop \"pending\" from its row";
        }
    }
    for (const auto& row : table.operations()) {
        if (!row.pending) {
            EXPECT_TRUE(std::ranges::binary_search(registered, std::string(row.name)))
                << row.name << " is in src/bridge/operations.json but nothing registers its handler";
        }
    }
}

TEST(OperationTable, GrantsOnlyToTheViewsWindows)
{
    const std::set<std::string_view> labels{protocol::kMainLabel, protocol::kFloatingLabel};
    for (const auto& row : bridge::windowPermissions().operations()) {
        EXPECT_FALSE(row.windows.empty()) << row.name;
        for (const auto label : row.windows)
            EXPECT_TRUE(labels.contains(label)) << row.name << " names a window no view has: " << label;
    }
}

TEST(OperationTable, KeepsTheMainWindowsOwnOperationsAndNothingItDropped)
{
    const auto& table = bridge::windowPermissions();
    // What a page in the floating window must not do to the main window's work or the user's keys.
    for (const char* name : {"shortcut.setPaused", "credentials.set", "credentials.clear", "ledger.reset",
             "records.import", "server.models", "capture.listen"}) {
        EXPECT_TRUE(table.allows("main", name)) << name;
        EXPECT_FALSE(table.allows("floating", name)) << name;
    }
    // A capture's text is the floating window's alone.
    EXPECT_TRUE(table.allows("floating", "capture.take"));
    EXPECT_FALSE(table.allows("main", "capture.take"));
    // Names once granted, or asked for, that no window gets.
    for (const char* name : {"app.bundleType", "check_accessibility_permission", "request_accessibility_permission",
             "keyring.get", "window.minimize", "clipboard.clear", "process.spawn", "event.emit", "path.resolve",
             "tray.new", "get_selected_text", "copy_selected_text", "remember_paste_target", "shortcut.register",
             "shortcut.unregister", "shortcut.isRegistered"}) {
        EXPECT_FALSE(table.find(name)) << name;
    }
}
