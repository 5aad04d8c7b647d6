// GNOME's custom shortcuts through the real GSettings and Debian's schemas, on
// a keyfile backend in a fresh folder: what Parlevo writes is what `gsettings`
// (as gsd-media-keys) reads back, and the user's own entries stay as they were.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <glib.h>
#include <gtest/gtest.h>

#include "linux/gsettings_shortcuts.hpp"
#include "services/desktop_shortcuts.hpp"

using namespace parlevo;

namespace {

constexpr const char* kMediaKeys = "org.gnome.settings-daemon.plugins.media-keys";
constexpr const char* kFolder = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/";

// The keyfile backend's folder, before anything in this process reads GSettings.
struct KeyfileHome {
    KeyfileHome()
    {
        char pattern[] = "/tmp/parlevo-gsettings-XXXXXX";
        path = g_mkdtemp(pattern);
        setenv("XDG_CONFIG_HOME", path.c_str(), 1);
    }
    ~KeyfileHome() { std::filesystem::remove_all(path); }
    std::string path;
};

std::string shellQuoted(const std::string& word)
{
    std::unique_ptr<gchar, decltype(&g_free)> quoted(g_shell_quote(word.c_str()), g_free);
    return quoted.get();
}

// `gsettings ARGS`, as the desktop's own tool runs; its output without the last newline.
std::string gsettings(const std::string& arguments)
{
    const std::string command = std::string(PARLEVO_GSETTINGS) + " " + arguments + " 2>&1";
    std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), pclose);
    EXPECT_TRUE(pipe) << command;
    std::string out;
    std::array<char, 512> buffer{};
    while (pipe && fgets(buffer.data(), buffer.size(), pipe.get()))
        out += buffer.data();
    if (out.ends_with('\n'))
        out.pop_back();
    return out;
}

// A string key of the entry at `element`, as gsettings prints it read back as text.
std::string entryKey(const std::string& element, const char* key)
{
    const auto printed = gsettings("get " + std::string(kMediaKeys) + ".custom-keybinding:" + kFolder + element + "/ " + key);
    GVariant* value = g_variant_parse(G_VARIANT_TYPE_STRING, printed.c_str(), nullptr, nullptr, nullptr);
    EXPECT_TRUE(value) << printed;
    if (!value)
        return printed;
    std::string text = g_variant_get_string(value, nullptr);
    g_variant_unref(value);
    return text;
}

void setEntry(const std::string& element, const std::string& name, const std::string& command, const std::string& binding)
{
    const auto schema = std::string(kMediaKeys) + ".custom-keybinding:" + kFolder + element + "/";
    gsettings("set " + schema + " name " + shellQuoted(name));
    gsettings("set " + schema + " command " + shellQuoted(command));
    gsettings("set " + schema + " binding " + shellQuoted(binding));
}

} // namespace

TEST(GSettingsShortcuts, WritesWhatTheDesktopReads)
{
    KeyfileHome home;
    // The user's own entries, written before Parlevo runs: one on Parlevo's capture key.
    setEntry("custom0", "Notes", "gnome-notes", "<Primary><Shift>g");
    setEntry("custom1", "Terminal", "gnome-terminal", "<Control><Alt>t");
    gsettings(std::string("set ") + kMediaKeys + " custom-keybindings \"['" + kFolder + "custom0/', '" + kFolder + "custom1/']\"");

    linux_glib::GSettingsShortcuts desktop("ubuntu:GNOME");
    ASSERT_EQ(desktop.unavailable(), std::nullopt);
    const auto before = desktop.list();
    ASSERT_TRUE(before.has_value()) << before.error().message;
    ASSERT_EQ(before->size(), 2u);
    EXPECT_EQ((*before)[0], (ports::DesktopShortcutEntry{std::nullopt, "Notes", "gnome-notes", "<Control><Shift>G"}));
    EXPECT_EQ((*before)[1].accelerator, "<Control><Alt>T");

    services::SettingsRecord settings;
    settings.customOptions = {{"Pirate", "Talk like a pirate.", "custom 1/é"}};
    settings.actionShortcuts = {{"custom 1/é", "CommandOrControl+Alt+P"}};
    services::DesktopShortcutSetup setup({.desktop = &desktop,
        .settings = [&] { return settings; },
        .route = [] { return ports::CaptureRoute::waylandCustomShortcut; }});
    const auto state = setup.install();
    ASSERT_TRUE(state.has_value()) << state.error().message;
    EXPECT_EQ(state->at("capture").at("state"), "conflict") << state->dump();
    EXPECT_EQ(state->at("capture").at("conflict"), "Notes");
    EXPECT_EQ(state->at("showAssistant").at("state"), "installed") << state->dump();
    EXPECT_EQ(state->at("actions").at("custom 1/é").at("state"), "installed") << state->dump();

    // What gsd-media-keys reads: the user's entries first and unchanged, then Parlevo's.
    const std::string show = std::string(kFolder) + "parlevo-show-assistant/";
    const std::string pirate = std::string(kFolder) + "parlevo-action-custom_201_2f_c3_a9/";
    EXPECT_EQ(gsettings(std::string("get ") + kMediaKeys + " custom-keybindings"),
        "['" + std::string(kFolder) + "custom0/', '" + kFolder + "custom1/', '" + show + "', '" + pirate + "']");
    EXPECT_EQ(entryKey("custom0", "binding"), "<Primary><Shift>g");
    EXPECT_EQ(entryKey("custom0", "command"), "gnome-notes");
    EXPECT_EQ(entryKey("parlevo-show-assistant", "binding"), "<Control><Shift>h");
    EXPECT_EQ(entryKey("parlevo-show-assistant", "name"), "Parlevo: show the floating window");
    EXPECT_EQ(entryKey("parlevo-show-assistant", "command"), desktop.commandFor({"--show"}));
    EXPECT_EQ(entryKey("parlevo-action-custom_201_2f_c3_a9", "binding"), "<Control><Alt>p");
    EXPECT_EQ(entryKey("parlevo-action-custom_201_2f_c3_a9", "name"), "Parlevo: Pirate");

    // The desktop splits the command back into this program and its arguments.
    const auto command = desktop.commandFor({"--capture", "--action", "custom 1/é"});
    gint argc = 0;
    gchar** argv = nullptr;
    ASSERT_TRUE(g_shell_parse_argv(command.c_str(), &argc, &argv, nullptr)) << command;
    ASSERT_EQ(argc, 4);
    EXPECT_EQ(std::filesystem::path(argv[0]), std::filesystem::read_symlink("/proc/self/exe"));
    EXPECT_STREQ(argv[1], "--capture");
    EXPECT_STREQ(argv[3], "custom 1/é");
    g_strfreev(argv);
    EXPECT_EQ(entryKey("parlevo-action-custom_201_2f_c3_a9", "command"), command);

    EXPECT_TRUE(setup.holds("CommandOrControl+Shift+H"));
    EXPECT_TRUE(setup.holds("CommandOrControl+Alt+P"));
    EXPECT_FALSE(setup.holds("CommandOrControl+Shift+G"));

    // Taken away again: the user's entries are all that is left, Parlevo's keys cleared.
    const auto removed = setup.remove();
    ASSERT_TRUE(removed.has_value()) << removed.error().message;
    EXPECT_EQ(removed->at("showAssistant").at("state"), "missing");
    EXPECT_EQ(gsettings(std::string("get ") + kMediaKeys + " custom-keybindings"),
        "['" + std::string(kFolder) + "custom0/', '" + kFolder + "custom1/']");
    EXPECT_EQ(entryKey("parlevo-show-assistant", "command"), "");
    EXPECT_EQ(entryKey("custom0", "binding"), "<Primary><Shift>g");
}

TEST(GSettingsShortcuts, RefusedWithoutTheSchemas)
{
    KeyfileHome home;
    linux_glib::GSettingsShortcuts desktop("GNOME");
    ASSERT_TRUE(desktop.unavailable().has_value());
    EXPECT_NE(desktop.unavailable()->find("not installed"), std::string::npos) << *desktop.unavailable();
    EXPECT_FALSE(desktop.list().has_value());
    EXPECT_FALSE(desktop.install({"capture", "Parlevo", {"--capture"}, "<Control><Shift>G"}).has_value());
}

TEST(GSettingsShortcuts, RefusedOnAnotherDesktop)
{
    KeyfileHome home;
    for (const char* other : {"KDE", "sway", "", "GNOME-Classic", "XFCE:GNOMEISH"}) {
        linux_glib::GSettingsShortcuts desktop(other);
        EXPECT_TRUE(desktop.unavailable().has_value()) << other;
        EXPECT_FALSE(desktop.install({"capture", "Parlevo", {"--capture"}, "<Control><Shift>G"}).has_value()) << other;
    }
    EXPECT_EQ(gsettings(std::string("get ") + kMediaKeys + " custom-keybindings"), "@as []");
}

TEST(GSettingsShortcuts, BindingsReadAsTheKeyGrabberNamesThem)
{
    struct Case {
        const char* binding;
        const char* accelerator;
    };
    for (const auto& [binding, accelerator] : {
             Case{"<Primary><Shift>g", "<Control><Shift>G"},
             Case{"<Shift><Control>G", "<Control><Shift>G"},
             Case{"<Ctrl><Alt>t", "<Control><Alt>T"},
             Case{"<Super>F8", "<Super>F8"},
             Case{"<Mod4><Mod1>space", "<Alt><Super>space"},
             Case{"<Control>Page_Up", "<Control>Page_Up"},
             Case{"", ""},
             Case{"disabled", ""},
             Case{"<Hyper>g", ""},
             Case{"<Control>", ""},
         }) {
        EXPECT_EQ(linux_glib::acceleratorOfBinding(binding), accelerator) << binding;
    }
    EXPECT_EQ(linux_glib::bindingOfAccelerator("<Control><Shift>G"), "<Control><Shift>g");
    EXPECT_EQ(linux_glib::bindingOfAccelerator("<Super>F8"), "<Super>F8");
}
