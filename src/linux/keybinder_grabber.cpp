#include "linux/keybinder_grabber.hpp"

#include <cstdio>
#include <utility>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <keybinder.h>

#include "linux/guard.hpp"
#include "linux/x11/keymap.hpp"

namespace parlevo::x11 {
namespace {

constexpr guint kReleasePollMs = 20;

Display* guiDisplay()
{
    return GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
}

KeyCode keycodeOf(const std::string& accelerator)
{
    guint keyval = 0;
    GdkModifierType modifiers{};
    gtk_accelerator_parse(accelerator.c_str(), &keyval, &modifiers);
    return keyval ? XKeysymToKeycode(guiDisplay(), keyval) : 0;
}

} // namespace

struct KeybinderGrabber::Grab {
    std::function<void(bool down)> pressed;
    KeyCode keycode = 0;
    bool bound = false; // grabbed on the X server; not while paused
    bool down = false;
    guint releasePoll = 0;

    ~Grab()
    {
        if (releasePoll)
            g_source_remove(releasePoll);
    }

    static gboolean pollRelease(gpointer data)
    {
        auto* grab = static_cast<Grab*>(data);
        if (x11::keyIsDown(guiDisplay(), grab->keycode))
            return G_SOURCE_CONTINUE;
        grab->down = false;
        grab->releasePoll = 0;
        linux_glib::guarded("a shortcut release", [grab] { grab->pressed(false); });
        return G_SOURCE_REMOVE;
    }

    static void onKey(const char*, void* data)
    {
        auto* grab = static_cast<Grab*>(data);
        if (grab->down)
            return;
        grab->down = true;
        // The poll starts first: the press may release this grab.
        grab->releasePoll = g_timeout_add(kReleasePollMs, pollRelease, grab);
        linux_glib::guarded("a shortcut press", [grab] { grab->pressed(true); });
    }
};

KeybinderGrabber::KeybinderGrabber()
{
    keybinder_init();
    // Without this, combinations with Shift are accepted but never fire.
    keybinder_set_use_cooked_accelerators(FALSE);
}

KeybinderGrabber::~KeybinderGrabber()
{
    while (!grabs_.empty())
        release(grabs_.begin()->first);
}

Result<void, ports::GrabFailure> KeybinderGrabber::grab(const std::string& accelerator, std::function<void(bool down)> pressed)
{
    auto grab = std::make_unique<Grab>();
    grab->pressed = std::move(pressed);
    grab->keycode = keycodeOf(accelerator);
    // A key this keyboard cannot type can never be grabbed.
    if (grab->keycode == 0)
        return ports::GrabFailure::NoSuchKey;
    if (!keybinder_bind(accelerator.c_str(), Grab::onKey, grab.get()))
        return ports::GrabFailure::Taken;
    // Free now; grabbed again once the pause ends.
    if (paused_)
        keybinder_unbind(accelerator.c_str(), Grab::onKey);
    grab->bound = !paused_;
    grabs_[accelerator] = std::move(grab);
    return {};
}

void KeybinderGrabber::release(const std::string& accelerator)
{
    const auto it = grabs_.find(accelerator);
    if (it == grabs_.end())
        return;
    if (it->second->bound)
        keybinder_unbind(accelerator.c_str(), Grab::onKey);
    grabs_.erase(it);
}

void KeybinderGrabber::setPaused(bool paused)
{
    if (paused == paused_)
        return;
    paused_ = paused;
    for (auto& [accelerator, grab] : grabs_) {
        if (paused) {
            if (std::exchange(grab->bound, false))
                keybinder_unbind(accelerator.c_str(), Grab::onKey);
            continue;
        }
        grab->bound = keybinder_bind(accelerator.c_str(), Grab::onKey, grab.get());
        // Another client took it during the pause; the view that holds it is not told.
        if (!grab->bound)
            std::fprintf(stderr, "Parlevo: the shortcut %s no longer works: another application took it\n",
                accelerator.c_str());
    }
}

} // namespace parlevo::x11
