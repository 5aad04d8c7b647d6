#pragma once

#include <functional>

#include <gio/gio.h>

#include "linux/gobject_ptr.hpp"

namespace parlevo::linux_glib {

// The desktop's wish for dark application themes, followed while this lives:
// `apply` runs at once with the current answer and again whenever it flips.
// The portal's appearance setting decides, else GNOME's.
class DesktopAppearance {
public:
    explicit DesktopAppearance(std::function<void(bool dark)> apply);
    ~DesktopAppearance();
    DesktopAppearance(const DesktopAppearance&) = delete;
    DesktopAppearance& operator=(const DesktopAppearance&) = delete;

    bool prefersDark() const;

private:
    static void onPortalSetting(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
        GVariant* parameters, gpointer self);
    static void onGnomeSetting(GSettings*, const gchar*, gpointer self);
    void recheck();

    std::function<void(bool)> apply_;
    bool dark_ = false;
    GObjectPtr<GDBusConnection> bus_;
    unsigned portalWatch_ = 0;
    GObjectPtr<GSettings> gnome_; // null where GNOME's schema has no color-scheme
    gulong gnomeWatch_ = 0;
};

} // namespace parlevo::linux_glib
