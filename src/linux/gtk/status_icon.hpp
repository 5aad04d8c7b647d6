#pragma once

#include <span>

#include <gtk/gtk.h>

#include "linux/gobject_ptr.hpp"
#include "ports/status_icon.hpp"

typedef struct _AppIndicator AppIndicator;

namespace parlevo::linux_gtk {

// A StatusNotifierItem with its menu on the session bus, through
// libayatana-appindicator: the panels of KDE, Xfce, MATE, Cinnamon, LXQt and
// GNOME's AppIndicator extension show it. The library's XEmbed fallback
// (GTK 3's deprecated GtkStatusIcon) stays off, so a desktop without a
// StatusNotifierWatcher shows nothing rather than an old-style tray icon.
class IndicatorStatusIcon final : public ports::StatusIcon {
public:
    // `iconRgba`: the application's own icon, kIconSize² RGBA pixels, shown
    // when the icon theme has none under the application id.
    explicit IndicatorStatusIcon(std::span<const unsigned char> iconRgba);
    ~IndicatorStatusIcon() override;
    IndicatorStatusIcon(const IndicatorStatusIcon&) = delete;
    IndicatorStatusIcon& operator=(const IndicatorStatusIcon&) = delete;

    void show(ports::StatusMenu menu) override;

private:
    void build();

    std::span<const unsigned char> iconRgba_;
    guint pending_ = 0; // the idle source that builds the icon
    ports::StatusMenu actions_;        // the menu items' signal handlers point here
    linux_glib::GObjectPtr<GtkWidget> menu_;       // sunk
    linux_glib::GObjectPtr<AppIndicator> indicator_; // released before the menu
};

} // namespace parlevo::linux_gtk
