#include <gio/gio.h>

#include "linux/appearance.hpp"
#include "linux/gobject_ptr.hpp"

#include <optional>

namespace parlevo::linux_glib {
namespace {

// The freedesktop appearance setting: 1 means "prefer dark". Nothing when no
// portal answers (it is never started on our behalf).
std::optional<bool> portalPrefersDark()
{
    auto bus = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!bus)
        return std::nullopt;
    GVariant* result = g_dbus_connection_call_sync(bus.get(), "org.freedesktop.portal.Desktop",
        "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings", "ReadOne",
        g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, 500, nullptr, nullptr);
    if (!result)
        return std::nullopt;
    GVariant* boxed = nullptr;
    g_variant_get(result, "(v)", &boxed);
    std::optional<bool> dark;
    if (boxed && g_variant_is_of_type(boxed, G_VARIANT_TYPE_UINT32))
        dark = g_variant_get_uint32(boxed) == 1;
    if (boxed)
        g_variant_unref(boxed);
    g_variant_unref(result);
    return dark;
}

std::optional<bool> gnomePrefersDark()
{
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source)
        return std::nullopt;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
    if (!schema)
        return std::nullopt;
    const bool hasKey = g_settings_schema_has_key(schema, "color-scheme");
    g_settings_schema_unref(schema);
    if (!hasKey)
        return std::nullopt;
    auto settings = adopt(g_settings_new("org.gnome.desktop.interface"));
    GCharPtr scheme(g_settings_get_string(settings.get(), "color-scheme"));
    return g_strcmp0(scheme.get(), "prefer-dark") == 0;
}

} // namespace

bool desktopPrefersDark()
{
    if (const auto dark = portalPrefersDark())
        return *dark;
    return gnomePrefersDark().value_or(false);
}

} // namespace parlevo::linux_glib
