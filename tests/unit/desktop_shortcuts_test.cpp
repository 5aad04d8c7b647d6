// Parlevo's entries among the desktop's own shortcuts, on a stand-in for the
// desktop's settings: offered only where nothing else holds the keys, written at
// the user's word, never over another entry, following the settings once set up.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "services/desktop_shortcuts.hpp"

using namespace parlevo;
using nlohmann::json;

namespace {

// The desktop's command shortcuts, kept in memory.
struct MemoryShortcuts final : ports::DesktopShortcuts {
    std::optional<std::string> why;
    std::vector<ports::DesktopShortcutEntry> entries;
    bool locked = false;
    int writes = 0;

    std::optional<std::string> unavailable() const override { return why; }
    Result<std::vector<ports::DesktopShortcutEntry>> list() const override { return entries; }
    Result<void> install(const ports::DesktopShortcut& shortcut) override
    {
        if (locked)
            return fail("The shortcut settings are locked.");
        ++writes;
        std::erase_if(entries, [&](const auto& entry) { return entry.parlevoId == shortcut.id; });
        entries.push_back({shortcut.id, shortcut.name, commandFor(shortcut.arguments), shortcut.accelerator});
        return {};
    }
    Result<void> remove(const std::string& id) override
    {
        if (locked)
            return fail("The shortcut settings are locked.");
        ++writes;
        std::erase_if(entries, [&](const auto& entry) { return entry.parlevoId == id; });
        return {};
    }
    std::string commandFor(const std::vector<std::string>& arguments) const override
    {
        std::string command = "/opt/parlevo";
        for (const auto& argument : arguments)
            command += " " + argument;
        return command;
    }

    const ports::DesktopShortcutEntry* ours(const std::string& id) const
    {
        const auto found = std::ranges::find(entries, std::optional(id), &ports::DesktopShortcutEntry::parlevoId);
        return found == entries.end() ? nullptr : &*found;
    }
};

const ports::DesktopShortcutEntry kTerminal{std::nullopt, "Terminal", "gnome-terminal", "<Control><Alt>T"};
const ports::DesktopShortcutEntry kNotesOnG{std::nullopt, "Notes", "gnome-notes", "<Control><Shift>G"};

struct Scene {
    explicit Scene(ports::CaptureRoute route = ports::CaptureRoute::waylandCustomShortcut)
        : route(route)
    {
        settings.actionShortcuts = {{"makeFormal", "CommandOrControl+Alt+F"}};
    }

    MemoryShortcuts desktop;
    ports::CaptureRoute route;
    services::SettingsRecord settings;
    int announced = 0;
    std::shared_ptr<services::DesktopShortcutSetup> setup = [this] {
        auto made = std::make_shared<services::DesktopShortcutSetup>(services::DesktopShortcutsParts{
            .desktop = &desktop, .settings = [this] { return settings; }, .route = [this] { return route; }});
        made->onChanged([this] { ++announced; });
        return made;
    }();
};

} // namespace

TEST(DesktopShortcuts, OfferedOnlyWhereNothingElseHoldsTheKeysAndTheDesktopKeepsShortcuts)
{
    struct Case {
        const char* what;
        ports::CaptureRoute route;
        std::optional<std::string> unavailable;
        bool available;
        const char* reason;
    };
    const Case cases[] = {
        {"custom shortcut route on GNOME", ports::CaptureRoute::waylandCustomShortcut, std::nullopt, true, ""},
        {"data control without the portal", ports::CaptureRoute::waylandDataControl, std::nullopt, true, ""},
        {"X11", ports::CaptureRoute::x11, std::nullopt, false, "Parlevo holds its shortcuts itself"},
        {"the portal", ports::CaptureRoute::waylandPortal, std::nullopt, false, "shortcuts portal"},
        {"not GNOME", ports::CaptureRoute::waylandCustomShortcut, "This desktop is not GNOME.", false, "not GNOME"},
    };
    for (const auto& c : cases) {
        Scene scene(c.route);
        scene.desktop.why = c.unavailable;
        const auto state = scene.setup->state();
        EXPECT_EQ(state.at("available"), c.available) << c.what;
        EXPECT_NE(state.value("reason", std::string()).find(c.reason), std::string::npos) << c.what << ": " << state.dump();
        EXPECT_EQ(state.at("capture").at("state"), "missing") << c.what;

        const auto installed = scene.setup->install();
        EXPECT_EQ(installed.has_value(), c.available) << c.what;
        if (!c.available) {
            EXPECT_EQ(scene.desktop.writes, 0) << c.what;
            EXPECT_NE(installed.error().message.find(c.reason), std::string::npos) << c.what;
        }
    }
}

TEST(DesktopShortcuts, SetUpWritesEachShortcutsCommandAndLeavesAnotherEntrysKeyAlone)
{
    Scene scene;
    scene.desktop.entries = {kTerminal, kNotesOnG};

    const auto before = scene.setup->state();
    EXPECT_EQ(before.at("capture").at("state"), "conflict");
    EXPECT_EQ(before.at("capture").at("conflict"), "Notes");

    const auto state = scene.setup->install();
    ASSERT_TRUE(state.has_value()) << state.error().message;
    // The user's own entries as they were, and none of Parlevo's on Ctrl+Shift+G.
    EXPECT_EQ(scene.desktop.entries[0], kTerminal);
    EXPECT_EQ(scene.desktop.entries[1], kNotesOnG);
    EXPECT_EQ(scene.desktop.ours("capture"), nullptr);
    EXPECT_EQ(state->at("capture").at("state"), "conflict");
    EXPECT_FALSE(scene.setup->holds("CommandOrControl+Shift+G"));

    const auto* show = scene.desktop.ours("show-assistant");
    ASSERT_NE(show, nullptr);
    EXPECT_EQ(show->command, "/opt/parlevo --show");
    EXPECT_EQ(show->accelerator, "<Control><Shift>H");
    const auto* formal = scene.desktop.ours("action-makeFormal");
    ASSERT_NE(formal, nullptr);
    EXPECT_EQ(formal->command, "/opt/parlevo --capture --action makeFormal");
    EXPECT_EQ(formal->accelerator, "<Control><Alt>F");
    EXPECT_EQ(formal->name, "Parlevo: Make formal and professional");
    EXPECT_EQ(state->at("showAssistant").at("state"), "installed");
    EXPECT_EQ(state->at("actions").at("makeFormal"), (json{{"shortcut", "CommandOrControl+Alt+F"}, {"state", "installed"}}));
    EXPECT_TRUE(scene.setup->holds("CommandOrControl+Shift+H"));
    EXPECT_TRUE(scene.setup->holds("CommandOrControl+Alt+F"));
    EXPECT_GT(scene.announced, 0);

    // The other entry gone, a second click sets up the capture too.
    std::erase(scene.desktop.entries, kNotesOnG);
    ASSERT_TRUE(scene.setup->install().has_value());
    ASSERT_NE(scene.desktop.ours("capture"), nullptr);
    EXPECT_EQ(scene.desktop.ours("capture")->command, "/opt/parlevo --capture");
    EXPECT_TRUE(scene.setup->holds("CommandOrControl+Shift+G"));
}

TEST(DesktopShortcuts, AnEntryOfAnEarlierProgramOrKeyIsNotTakenForSetUpAndIsRewritten)
{
    Scene scene;
    scene.desktop.entries = {
        {"capture", "Parlevo", "/tmp/old-build/parlevo --capture", "<Control><Shift>G"},
        {"show-assistant", "Parlevo", "/opt/parlevo --show", "<Control><Shift>J"},
    };
    const auto before = scene.setup->state();
    EXPECT_EQ(before.at("capture").at("state"), "missing");
    EXPECT_EQ(before.at("showAssistant").at("state"), "missing");
    EXPECT_FALSE(scene.setup->holds("CommandOrControl+Shift+G"));

    ASSERT_TRUE(scene.setup->install().has_value());
    EXPECT_EQ(scene.desktop.ours("capture")->command, "/opt/parlevo --capture");
    EXPECT_EQ(scene.desktop.ours("show-assistant")->accelerator, "<Control><Shift>H");
    EXPECT_EQ(std::ranges::count_if(scene.desktop.entries, [](const auto& entry) { return entry.parlevoId == "capture"; }), 1);
}

TEST(DesktopShortcuts, RemoveTakesAwayOnlyParlevosEntries)
{
    Scene scene;
    scene.desktop.entries = {kTerminal};
    ASSERT_TRUE(scene.setup->install().has_value());
    ASSERT_GT(scene.desktop.entries.size(), 1u);

    const auto state = scene.setup->remove();
    ASSERT_TRUE(state.has_value()) << state.error().message;
    EXPECT_EQ(scene.desktop.entries, std::vector{kTerminal});
    EXPECT_EQ(state->at("capture").at("state"), "missing");
    EXPECT_FALSE(scene.setup->holds("CommandOrControl+Shift+G"));

    // Written in a Wayland session, they can still be taken away from an X11 one.
    Scene x11(ports::CaptureRoute::x11);
    x11.desktop.entries = {kTerminal, {"capture", "Parlevo", "/opt/parlevo --capture", "<Control><Shift>G"}};
    ASSERT_TRUE(x11.setup->remove().has_value());
    EXPECT_EQ(x11.desktop.entries, std::vector{kTerminal});
}

TEST(DesktopShortcuts, OnceSetUpTheEntriesFollowTheActionsShortcuts)
{
    Scene scene;
    // Not set up: a settings change writes nothing.
    scene.setup->settingsChanged();
    EXPECT_EQ(scene.desktop.writes, 0);
    EXPECT_TRUE(scene.desktop.entries.empty());

    ASSERT_TRUE(scene.setup->install().has_value());
    scene.settings.customOptions = {{"Pirate", "Talk like a pirate.", "custom-1"}};
    scene.settings.actionShortcuts = {{"custom-1", "CommandOrControl+Alt+P"}, {"gone", "CommandOrControl+Alt+X"}};
    const int announced = scene.announced;
    scene.setup->settingsChanged();

    EXPECT_EQ(scene.desktop.ours("action-makeFormal"), nullptr);
    // An action deleted meanwhile gets no entry.
    EXPECT_EQ(scene.desktop.ours("action-gone"), nullptr);
    const auto* pirate = scene.desktop.ours("action-custom-1");
    ASSERT_NE(pirate, nullptr);
    EXPECT_EQ(pirate->name, "Parlevo: Pirate");
    EXPECT_EQ(pirate->command, "/opt/parlevo --capture --action custom-1");
    EXPECT_NE(scene.desktop.ours("capture"), nullptr);
    EXPECT_GT(scene.announced, announced);
}

TEST(DesktopShortcuts, AFailedWriteIsSaid)
{
    Scene scene;
    scene.desktop.locked = true;
    const auto installed = scene.setup->install();
    ASSERT_FALSE(installed.has_value());
    EXPECT_EQ(installed.error().message, "The shortcut settings are locked.");

    scene.desktop.locked = false;
    ASSERT_TRUE(scene.setup->install().has_value());
    scene.desktop.locked = true;
    const auto removed = scene.setup->remove();
    ASSERT_FALSE(removed.has_value());
    EXPECT_EQ(removed.error().message, "The shortcut settings are locked.");
}

TEST(DesktopShortcuts, WithoutADesktopBackendNothingIsOfferedAndNothingHeld)
{
    services::SettingsRecord settings;
    services::DesktopShortcutSetup setup(
        {.desktop = nullptr, .settings = [&] { return settings; }, .route = [] { return ports::CaptureRoute::waylandCustomShortcut; }});
    EXPECT_EQ(setup.state().at("available"), false);
    EXPECT_FALSE(setup.install().has_value());
    EXPECT_TRUE(setup.remove().has_value());
    EXPECT_FALSE(setup.holds("CommandOrControl+Shift+G"));
}
