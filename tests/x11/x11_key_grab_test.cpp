// The host's system-wide shortcuts on a real X server, through keybinder: a
// held combination, a spelling the parser mends, and the keys let go of again
// (run under tests/session.sh).
// gtest comes before Xlib, whose None macro its headers cannot take.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/XKBlib.h>

#include "bridge/protocol.hpp"
#include "linux/keybinder_grabber.hpp"
#include "services/accelerator.hpp"
#include "services/shortcuts.hpp"
#include "x11_harness.hpp"

namespace parlevo::x11test {
namespace {

// Only a guard against a hang: every wait ends on the state it waits for.
constexpr guint kHangGuardSeconds = 60;

Display* guiDisplay()
{
    return GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
}

// Runs the main loop, where the grabber hears of its keys, until `done` holds;
// false if the hang guard fired first.
bool runUntil(const std::function<bool()>& done, guint boundMs = kHangGuardSeconds * 1000)
{
    bool expired = false;
    const guint guard = g_timeout_add(boundMs, [](gpointer flag) {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
    }, &expired);
    while (!done() && !expired)
        g_main_context_iteration(nullptr, TRUE);
    if (!expired)
        g_source_remove(guard);
    return !expired;
}

// Keeps the main loop running for `ms`, as a user holds a key.
void runFor(guint ms)
{
    runUntil([] { return false; }, ms);
}

// Keys pressed with xdotool, up again at the latest when this goes, so a
// failed test leaves no key down for the next one.
class KeysDown {
public:
    explicit KeysDown(std::string keys) : keys_(std::move(keys))
    {
        EXPECT_TRUE(runProgram({"xdotool", "keydown", keys_}));
    }
    ~KeysDown() { letGo(); }
    KeysDown(const KeysDown&) = delete;
    KeysDown& operator=(const KeysDown&) = delete;
    void letGo()
    {
        if (std::exchange(down_, false)) {
            EXPECT_TRUE(runProgram({"xdotool", "keyup", keys_}));
        }
    }

private:
    std::string keys_;
    bool down_ = true;
};

// Hands the grabber every event the server has sent so far.
void drainEvents()
{
    XSync(guiDisplay(), False);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

// Whether another client may grab `key` with exactly `modifiers`: no one else holds it.
bool freeForAnotherClient(KeySym key, unsigned int modifiers)
{
    struct Closer {
        void operator()(Display* display) const { XCloseDisplay(display); }
    };
    const std::unique_ptr<Display, Closer> other(XOpenDisplay(nullptr));
    if (!other) {
        ADD_FAILURE() << "cannot open the X display";
        return false;
    }
    static bool refused;
    refused = false;
    const auto previous = XSetErrorHandler([](Display*, XErrorEvent* error) {
        refused = refused || error->error_code == BadAccess;
        return 0;
    });
    XGrabKey(other.get(), XKeysymToKeycode(other.get(), key), modifiers, DefaultRootWindow(other.get()), False,
        GrabModeAsync, GrabModeAsync);
    XSync(other.get(), False);
    XSetErrorHandler(previous);
    return !refused;
}

class KeyGrab : public OnDisplay {
protected:
    void SetUp() override
    {
        OnDisplay::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "GTK cannot open the display";
    }
};

TEST_F(KeyGrab, AHeldCombinationGivesOnePressAndOneRelease)
{
    const auto accelerator = services::toGtkAccelerator(protocol::kCaptureShortcut);
    ASSERT_TRUE(accelerator.has_value());
    x11::KeybinderGrabber grabber;
    std::vector<bool> seen; // each report, true as the keys go down
    ASSERT_TRUE(grabber.grab(*accelerator, [&](bool down) { seen.push_back(down); }));

    // Held past the server's own repeat delay, so the key repeats meanwhile.
    unsigned int delayMs = 0;
    unsigned int intervalMs = 0;
    ASSERT_TRUE(XkbGetAutoRepeatRate(guiDisplay(), XkbUseCoreKbd, &delayMs, &intervalMs));
    XKeyboardState keyboard{};
    XGetKeyboardControl(guiDisplay(), &keyboard);
    const KeyCode g = XKeysymToKeycode(guiDisplay(), XK_G);
    ASSERT_EQ(keyboard.global_auto_repeat, AutoRepeatModeOn);
    ASSERT_TRUE(keyboard.auto_repeats[g / 8] & (1 << (g % 8))) << "G does not repeat on this server";

    KeysDown keys("ctrl+shift+g");
    ASSERT_TRUE(runUntil([&] { return !seen.empty(); })) << "the press never arrived";
    runFor(delayMs + 10 * intervalMs);
    keys.letGo();

    ASSERT_TRUE(runUntil([&] { return seen.size() >= 2; })) << "the release never arrived";
    // A repeat the server sent before the key went up is no press of its own.
    drainEvents();
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
}

TEST_F(KeyGrab, AnF08SpellingHoldsF8AndTheKeysAreFreeOnceLetGo)
{
    x11::KeybinderGrabber grabber;
    services::ShortcutService shortcuts(grabber);
    int presses = 0;
    // Not Ctrl+Alt: the server itself takes that for switching terminals.
    ASSERT_EQ(shortcuts.holdForHost("Ctrl+Shift+F08", [&] { ++presses; }), services::ShortcutOutcome{});
    EXPECT_FALSE(freeForAnotherClient(XK_F8, ControlMask | ShiftMask)) << "F8 is not held on the server";

    ASSERT_TRUE(runProgram({"xdotool", "key", "ctrl+shift+F8"}));
    ASSERT_TRUE(runUntil([&] { return presses == 1; })) << "the press never arrived";

    shortcuts.releaseForHost("Ctrl+Shift+F8");
    EXPECT_EQ(shortcuts.isRegistered("Ctrl+Shift+F08").value(), false);
    EXPECT_TRUE(freeForAnotherClient(XK_F8, ControlMask | ShiftMask)) << "F8 is still held on the server";
}

} // namespace
} // namespace parlevo::x11test
