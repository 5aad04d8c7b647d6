#include "linux/gtk/status_icon.hpp"

#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include <libayatana-appindicator/app-indicator.h>

#include "context/context.hpp"
#include "context/identity.hpp"
#include "linux/guard.hpp"

namespace parlevo::linux_gtk {
namespace {

using linux_glib::guarded;

// AppIndicator without its XEmbed fallback: with no watcher on the bus it
// shows nothing, and shows up once a watcher appears.
struct ParlevoIndicator {
    AppIndicator parent;
};
struct ParlevoIndicatorClass {
    AppIndicatorClass parent;
};

G_DEFINE_TYPE(ParlevoIndicator, parlevo_indicator, APP_INDICATOR_TYPE)

void parlevo_indicator_class_init(ParlevoIndicatorClass* type)
{
    type->parent.fallback = nullptr;
    type->parent.unfallback = nullptr;
}

void parlevo_indicator_init(ParlevoIndicator*) { }

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

// The application's icon as a PNG in the user's runtime folder (the cache
// folder where there is none), for panels to read; empty when it cannot be written.
std::string writeIconFile(std::span<const unsigned char> rgba)
{
    const std::string dir = std::string(g_get_user_runtime_dir()) + "/parlevo";
    const std::string path = dir + "/" + std::string(context::kApplicationId) + ".png";
    auto bytes = std::unique_ptr<GBytes, decltype(&g_bytes_unref)>(g_bytes_new_static(rgba.data(), rgba.size()), g_bytes_unref);
    auto pixbuf = linux_glib::adopt(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, context::kIconSize,
        context::kIconSize, context::kIconSize * 4));
    gchar* png = nullptr;
    gsize size = 0;
    GError* raw = nullptr;
    if (g_mkdir_with_parents(dir.c_str(), 0700) == 0 && gdk_pixbuf_save_to_buffer(pixbuf.get(), &png, &size, "png", &raw, nullptr)) {
        const linux_glib::GCharPtr owned(png);
        // Replaced whole, so a panel never reads half a file.
        if (g_file_set_contents(path.c_str(), owned.get(), static_cast<gssize>(size), &raw))
            return path;
    }
    const ErrorPtr error(raw);
    std::fprintf(stderr, "Parlevo: the status icon's image could not be written to %s: %s\n", path.c_str(),
        error ? error->message : g_strerror(errno));
    return {};
}

// The installed icon by the application id where the theme has it, else the
// embedded one from a file.
std::string iconName(std::span<const unsigned char> rgba)
{
    const std::string themed(context::kApplicationId);
    if (gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), themed.c_str()))
        return themed;
    auto file = writeIconFile(rgba);
    return file.empty() ? themed : file;
}

void onEntry(GtkMenuItem*, gpointer action)
{
    guarded("a status menu entry", [&] {
        if (const auto& run = *static_cast<const std::function<void()>*>(action))
            run();
    });
}

} // namespace

IndicatorStatusIcon::IndicatorStatusIcon(std::span<const unsigned char> iconRgba)
    : iconRgba_(iconRgba)
{
}

IndicatorStatusIcon::~IndicatorStatusIcon()
{
    if (pending_)
        g_source_remove(pending_);
    indicator_.reset();
    if (menu_)
        gtk_widget_destroy(menu_.get());
}

void IndicatorStatusIcon::show(ports::StatusMenu menu)
{
    if (pending_ || indicator_)
        return;
    actions_ = std::move(menu);
    // Once the loop has nothing else to do: the icon theme and the bus come after the
    // windows' first requests and frames.
    pending_ = g_idle_add_full(G_PRIORITY_LOW, [](gpointer self) {
        auto* icon = static_cast<IndicatorStatusIcon*>(self);
        icon->pending_ = 0;
        guarded("showing the status icon", [&] { icon->build(); });
        return G_SOURCE_REMOVE;
    }, this, nullptr);
}

void IndicatorStatusIcon::build()
{
    // Without a session bus there is no panel to tell, and the library would complain.
    GError* raw = nullptr;
    auto bus = linux_glib::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    const ErrorPtr noBus(raw);
    if (!bus)
        return;

    menu_ = linux_glib::GObjectPtr<GtkWidget>(GTK_WIDGET(g_object_ref_sink(gtk_menu_new())));
    const std::string open = "Open " + std::string(context::kProductName);
    const struct {
        const char* label;
        std::function<void()>* action;
    } entries[] = {{open.c_str(), &actions_.open}, {"Settings…", &actions_.settings}, {"Quit", &actions_.quit}};
    GtkWidget* openItem = nullptr;
    for (const auto& entry : entries) {
        auto* item = gtk_menu_item_new_with_label(entry.label);
        g_signal_connect(item, "activate", G_CALLBACK(onEntry), entry.action);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu_.get()), item);
        if (!openItem)
            openItem = item;
    }
    gtk_widget_show_all(menu_.get());

    const std::string id(context::kApplicationId);
    const auto icon = iconName(iconRgba_);
    indicator_ = linux_glib::GObjectPtr<AppIndicator>(APP_INDICATOR(g_object_new(parlevo_indicator_get_type(),
        "id", id.c_str(),
        "category", "ApplicationStatus",
        "icon-name", icon.c_str(),
        nullptr)));
    app_indicator_set_title(indicator_.get(), std::string(context::kProductName).c_str());
    app_indicator_set_menu(indicator_.get(), GTK_MENU(menu_.get()));
    // A middle click on the icon, where the panel passes it on, opens Parlevo.
    app_indicator_set_secondary_activate_target(indicator_.get(), openItem);
    app_indicator_set_status(indicator_.get(), APP_INDICATOR_STATUS_ACTIVE);
}

} // namespace parlevo::linux_gtk
