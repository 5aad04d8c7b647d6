// The portal grabber against the real xdg-desktop-portal frontend on a private
// bus (tests/portal/run.sh), with our fake GlobalShortcuts backend behind it.

#include <cstdlib>
#include <algorithm>
#include <functional>
#include <optional>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "bridge/protocol.hpp"
#include "linux/gobject_ptr.hpp"
#include "linux/portal/global_shortcuts.hpp"
#include "services/accelerator.hpp"

namespace {

using parlevo::linux_glib::adopt;
using parlevo::linux_glib::GObjectPtr;
using parlevo::linux_portal::GlobalShortcutsGrabber;
using parlevo::linux_portal::portalTrigger;

constexpr const char* kBackendName = "org.freedesktop.impl.portal.desktop.parlevotest";
constexpr const char* kControlPath = "/org/parlevo/test/FakeShortcuts";
constexpr const char* kControlInterface = "org.parlevo.test.FakeShortcuts";
// Only a guard against a hang: every wait ends on the state it waits for.
constexpr guint kHangGuardSeconds = 60;

std::string accelerator(std::string_view shortcut)
{
    return *parlevo::services::toGtkAccelerator(shortcut);
}
const std::string kCapture = accelerator(parlevo::protocol::kCaptureShortcut);
const std::string kShowAssistant = accelerator(parlevo::protocol::kShowAssistantShortcut);

bool inMode(const char* mode)
{
    const char* current = std::getenv("PARLEVO_PORTAL_TEST");
    return current && std::string(current) == mode;
}

// Runs the main loop until `done` holds; false if the hang guard fired first.
bool waitFor(const std::function<bool()>& done)
{
    bool expired = false;
    const guint guard = g_timeout_add_seconds(kHangGuardSeconds, [](gpointer flag) {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
    }, &expired);
    while (!done() && !expired)
        g_main_context_iteration(nullptr, TRUE);
    if (!expired)
        g_source_remove(guard);
    return !expired;
}

TEST(PortalTrigger, SaysAcceleratorsInThePortalsFormat)
{
    const struct {
        const char* accelerator;
        std::optional<std::string> trigger;
    } cases[] = {
        {"<Control><Shift>G", "CTRL+SHIFT+g"},
        {"<Control><Alt>F5", "CTRL+ALT+F5"},
        {"<Super>space", "LOGO+space"},
        {"<Control><Shift><Alt><Super>Page_Up", "CTRL+ALT+SHIFT+LOGO+Page_Up"},
        {"<Alt>1", "ALT+1"},
        {"<Control><Mod5>G", std::nullopt}, // AltGr has no name there
        {"<Control>", std::nullopt},
        {"<Control>NoSuchKey", std::nullopt},
    };
    for (const auto& [accelerator, trigger] : cases)
        EXPECT_EQ(portalTrigger(accelerator), trigger) << accelerator;
}

// One bound shortcut as the backend received it.
struct Bound {
    std::string session;
    std::string id;
    std::string description;
    std::string trigger;
    bool operator==(const Bound&) const = default;
};

void PrintTo(const Bound& bound, std::ostream* out)
{
    *out << bound.session << " " << bound.id << " \"" << bound.description << "\" " << bound.trigger;
}

// Watches what the fake backend is asked, and presses its shortcuts.
class PortalShortcuts : public testing::Test {
protected:
    void SetUp() override
    {
        if (!inMode("with-backend"))
            GTEST_SKIP() << "runs inside tests/portal/run.sh with-backend";
        bus_ = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
        ASSERT_TRUE(bus_);
        boundWatch_ = g_dbus_connection_signal_subscribe(bus_.get(), kBackendName, kControlInterface, "Bound",
            kControlPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, onBound, this, nullptr);
        createdWatch_ = g_dbus_connection_signal_subscribe(bus_.get(), kBackendName, kControlInterface, "Created",
            kControlPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, onCreated, this, nullptr);
        closedWatch_ = g_dbus_connection_signal_subscribe(bus_.get(), kBackendName, kControlInterface,
            "SessionClosed", kControlPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, onClosed, this, nullptr);
        behave("asks");
    }

    void TearDown() override
    {
        if (!bus_)
            return;
        g_dbus_connection_signal_unsubscribe(bus_.get(), boundWatch_);
        g_dbus_connection_signal_unsubscribe(bus_.get(), createdWatch_);
        g_dbus_connection_signal_unsubscribe(bus_.get(), closedWatch_);
    }

    // Asks the backend to fire `method` (Press or Release) for a shortcut id.
    void fire(const char* method, const char* id) { control(method, id); }
    // Where the backend takes the shortcuts from from now on (see fake_backend.py).
    void behave(const char* behaviour) { control("Behave", behaviour); }

    void control(const char* method, const char* argument)
    {
        GError* raw = nullptr;
        auto* reply = g_dbus_connection_call_sync(bus_.get(), kBackendName, kControlPath, kControlInterface, method,
            g_variant_new("(s)", argument), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &raw);
        const parlevo::linux_glib::GErrorPtr error(raw);
        ASSERT_TRUE(reply) << error->message;
        g_variant_unref(reply);
    }

    // Waits for the next BindShortcuts the backend receives.
    std::vector<Bound> nextBinding()
    {
        const auto seen = bindings_.size();
        EXPECT_TRUE(waitFor([&] { return bindings_.size() > seen; })) << "no BindShortcuts reached the backend";
        return bindings_.size() > seen ? bindings_[seen] : std::vector<Bound>{};
    }

    // How many times a session of this path has closed: the path is the same for every session of the grabber.
    std::size_t closes(const std::string& session) const { return std::ranges::count(closed_, session); }

    static std::function<void(bool)> recordInto(std::vector<bool>& presses)
    {
        return [&presses](bool down) { presses.push_back(down); };
    }

    GObjectPtr<GDBusConnection> bus_;
    std::vector<std::vector<Bound>> bindings_; // what each BindShortcuts asked for
    std::vector<std::vector<Bound>> creations_; // what each CreateSession offered
    std::vector<std::string> closed_;

private:
    static void onBound(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
        gpointer data)
    {
        static_cast<PortalShortcuts*>(data)->bindings_.push_back(shortcutsIn(parameters));
    }

    static void onCreated(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
        gpointer data)
    {
        static_cast<PortalShortcuts*>(data)->creations_.push_back(shortcutsIn(parameters));
    }

    static std::vector<Bound> shortcutsIn(GVariant* parameters)
    {
        const char* session = nullptr;
        GVariantIter* shortcuts = nullptr;
        g_variant_get(parameters, "(&oa(sa{sv}))", &session, &shortcuts);
        std::vector<Bound> binding;
        const char* id = nullptr;
        GVariant* details = nullptr;
        while (g_variant_iter_loop(shortcuts, "(&s@a{sv})", &id, &details)) {
            const char* description = "";
            const char* trigger = "";
            g_variant_lookup(details, "description", "&s", &description);
            g_variant_lookup(details, "preferred_trigger", "&s", &trigger);
            binding.push_back({session, id, description, trigger});
        }
        g_variant_iter_free(shortcuts);
        return binding;
    }

    static void onClosed(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
        gpointer data)
    {
        const char* session = nullptr;
        g_variant_get(parameters, "(&o)", &session);
        static_cast<PortalShortcuts*>(data)->closed_.emplace_back(session);
    }

    guint boundWatch_ = 0;
    guint createdWatch_ = 0;
    guint closedWatch_ = 0;
};

TEST_F(PortalShortcuts, BindsBothShortcutsInOneSessionAndPressesFollowTheDesktop)
{
    GlobalShortcutsGrabber grabber;
    ASSERT_TRUE(grabber.available());
    std::vector<bool> capture;
    std::vector<bool> showAssistant;
    // Grabbed before any session exists: both go into the first binding.
    ASSERT_TRUE(grabber.grab(kCapture, recordInto(capture)));
    ASSERT_TRUE(grabber.grab(kShowAssistant, recordInto(showAssistant)));

    const auto binding = nextBinding();
    ASSERT_EQ(binding.size(), 2u);
    const auto& session = binding[0].session;
    EXPECT_EQ(binding, (std::vector<Bound>{
                           {session, "capture", "Capture the selected text", "CTRL+SHIFT+g"},
                           {session, "show-assistant", "Show the floating assistant", "CTRL+SHIFT+h"},
                       }));

    // A held key may activate again before it is up: still one press.
    fire("Press", "capture");
    fire("Press", "capture");
    fire("Release", "capture");
    ASSERT_TRUE(waitFor([&] { return capture.size() == 2; }));
    EXPECT_EQ(capture, (std::vector<bool>{true, false}));

    fire("Press", "show-assistant");
    ASSERT_TRUE(waitFor([&] { return !showAssistant.empty(); }));
    EXPECT_EQ(showAssistant, std::vector<bool>{true});
    EXPECT_EQ(capture.size(), 2u);
}

// Desktops take the shortcuts at different steps: KDE Plasma 5.27 registers
// those CreateSession offers and binds nothing in BindShortcuts (which opens
// its settings); GNOME 46 binds in BindShortcuts, after asking the user. A
// success that lists none of them leaves the user to bind the commands.
TEST_F(PortalShortcuts, HoldsTheShortcutsWhereverTheDesktopTakesThem)
{
    const struct {
        const char* behaviour;
        bool bindCalled;
        bool held;
    } cases[] = {
        {"kde", false, true},
        {"asks", true, true},
        {"nothing", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        behave(c.behaviour);
        const auto created = creations_.size();
        const auto bound = bindings_.size();
        std::vector<bool> capture;
        std::string session;
        std::size_t closedBefore = 0;
        {
            GlobalShortcutsGrabber grabber;
            // Whoever shows what the desktop holds hears of its answer as it comes.
            int told = 0;
            grabber.onHeldChanged([&] { ++told; });
            ASSERT_TRUE(grabber.grab(kCapture, recordInto(capture)));
            ASSERT_TRUE(grabber.grab(kShowAssistant, [](bool) {}));
            ASSERT_TRUE(waitFor([&] { return grabber.holds(kCapture) || !grabber.available(); }));
            EXPECT_GT(told, 0);

            // Both offered as the session is made, whatever the desktop does with them.
            ASSERT_EQ(creations_.size(), created + 1);
            const auto& offered = creations_.back();
            ASSERT_EQ(offered.size(), 2u);
            session = offered[0].session;
            EXPECT_EQ(offered[0], (Bound{session, "capture", "Capture the selected text", "CTRL+SHIFT+g"}));
            EXPECT_EQ(offered[1].id, "show-assistant");
            // Only those the session did not list are asked for again.
            EXPECT_EQ(bindings_.size(), bound + (c.bindCalled ? 1 : 0));
            if (c.bindCalled)
                EXPECT_EQ(bindings_.back(), offered);

            EXPECT_EQ(grabber.holds(kCapture), c.held);
            EXPECT_EQ(grabber.holds(kShowAssistant), c.held);
            EXPECT_EQ(grabber.available(), c.held);
            if (c.held) {
                fire("Press", "capture");
                EXPECT_TRUE(waitFor([&] { return !capture.empty(); }));
            }
            closedBefore = closes(session);
        }
        EXPECT_TRUE(waitFor([&] { return closes(session) > closedBefore; }));
    }
}

TEST_F(PortalShortcuts, AChangedSetIsBoundInANewSessionAndTheOldOneCloses)
{
    GlobalShortcutsGrabber grabber;
    std::vector<bool> capture;
    std::vector<bool> showAssistant;
    ASSERT_TRUE(grabber.grab(kCapture, recordInto(capture)));
    const auto first = nextBinding();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].id, "capture");
    const auto& session = first[0].session;
    const auto closedBefore = closes(session);

    // Held down when the session goes: the key is up for us too.
    fire("Press", "capture");
    ASSERT_TRUE(waitFor([&] { return capture.size() == 1; }));

    ASSERT_TRUE(grabber.grab(kShowAssistant, recordInto(showAssistant)));
    const auto second = nextBinding();
    ASSERT_EQ(second.size(), 2u);
    // At the same path: the session's token is the same at every start.
    EXPECT_EQ(second[0].session, session);
    EXPECT_TRUE(waitFor([&] { return closes(session) > closedBefore; })) << "the first session stayed open";
    EXPECT_EQ(capture, (std::vector<bool>{true, false}));

    grabber.release(kCapture);
    const auto third = nextBinding();
    ASSERT_EQ(third.size(), 1u);
    EXPECT_EQ(third[0].id, "show-assistant");
    EXPECT_TRUE(waitFor([&] { return closes(session) > closedBefore + 1; })) << "the second session stayed open";

    // The released shortcut is bound nowhere now; the kept one still fires.
    fire("Press", "show-assistant");
    ASSERT_TRUE(waitFor([&] { return !showAssistant.empty(); }));
    EXPECT_EQ(capture.size(), 2u);
}

TEST_F(PortalShortcuts, APauseDropsActivationsAndKeepsTheSession)
{
    GlobalShortcutsGrabber grabber;
    std::vector<bool> capture;
    std::vector<bool> showAssistant;
    ASSERT_TRUE(grabber.grab(kCapture, recordInto(capture)));
    ASSERT_TRUE(grabber.grab(kShowAssistant, recordInto(showAssistant)));
    const auto binding = nextBinding();
    ASSERT_EQ(binding.size(), 2u);
    const auto closedBefore = closes(binding[0].session);

    fire("Press", "show-assistant");
    ASSERT_TRUE(waitFor([&] { return showAssistant.size() == 1; }));
    grabber.setPaused(true);
    fire("Press", "capture");
    // Down before the pause: it still comes up, after the dropped press went by.
    fire("Release", "show-assistant");
    ASSERT_TRUE(waitFor([&] { return showAssistant.size() == 2; }));
    EXPECT_TRUE(capture.empty());

    grabber.setPaused(false);
    // The dropped press's key comes up after the pause: no release without its press.
    fire("Release", "capture");
    fire("Press", "capture");
    ASSERT_TRUE(waitFor([&] { return !capture.empty(); }));
    EXPECT_EQ(capture, std::vector<bool>{true});
    // Nothing asked of the desktop again: it may ask the user each time.
    EXPECT_EQ(bindings_.size(), 1u);
    EXPECT_EQ(closes(binding[0].session), closedBefore);
}

TEST_F(PortalShortcuts, AnAcceleratorThePortalCannotSayIsRefusedAtOnce)
{
    GlobalShortcutsGrabber grabber;
    const auto grabbed = grabber.grab("<Control><Mod5>G", [](bool) {});
    ASSERT_FALSE(grabbed);
    EXPECT_EQ(grabbed.error(), parlevo::ports::GrabFailure::NoSuchKey);
}

TEST_F(PortalShortcuts, DestroyingTheGrabberClosesItsSession)
{
    std::string session;
    std::size_t closedBefore = 0;
    {
        GlobalShortcutsGrabber grabber;
        ASSERT_TRUE(grabber.grab(kCapture, [](bool) {}));
        const auto binding = nextBinding();
        ASSERT_FALSE(binding.empty());
        session = binding[0].session;
        closedBefore = closes(session);
    }
    EXPECT_TRUE(waitFor([&] { return closes(session) > closedBefore; }));
}

TEST(PortalRefusingShortcuts, IsNoLongerAvailableOnceTheDesktopRefusesTheSession)
{
    if (!inMode("refusing-backend"))
        GTEST_SKIP() << "runs inside tests/portal/run.sh refusing-backend";
    GlobalShortcutsGrabber grabber;
    ASSERT_TRUE(grabber.available()) << "the frontend offers the interface";
    EXPECT_TRUE(grabber.grab(kCapture, [](bool) {}));
    EXPECT_TRUE(waitFor([&] { return !grabber.available(); }));
}

TEST(PortalWithoutShortcuts, IsNotAvailableAndGrabsNeverFail)
{
    if (!inMode("without-backend"))
        GTEST_SKIP() << "runs inside tests/portal/run.sh without-backend";
    // The frontend is up and answering: it just has no backend for shortcuts.
    const auto bus = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    ASSERT_TRUE(bus);
    auto* builtIn = g_dbus_connection_call_sync(bus.get(), "org.freedesktop.portal.Desktop",
        "/org/freedesktop/portal/desktop", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.freedesktop.portal.NetworkMonitor", "version"), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
        nullptr, nullptr);
    ASSERT_TRUE(builtIn) << "the portal frontend did not start";
    g_variant_unref(builtIn);

    GlobalShortcutsGrabber grabber;
    EXPECT_FALSE(grabber.available());
    EXPECT_TRUE(grabber.grab(kCapture, [](bool) {}));
    grabber.release(kCapture);
}

} // namespace
