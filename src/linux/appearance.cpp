#include "linux/appearance.hpp"

#include <optional>
#include <utility>

#include "linux/guard.hpp"

namespace parlevo::linux_glib {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kPortalSettings = "org.freedesktop.portal.Settings";
constexpr const char* kAppearanceNamespace = "org.freedesktop.appearance";
constexpr const char* kColorScheme = "color-scheme";
constexpr const char* kGnomeInterface = "org.gnome.desktop.interface";

// The freedesktop appearance setting: 1 means "prefer dark". Nothing when no
// portal answers (it is never started on our behalf).
std::optional<bool> portalPrefersDark(GDBusConnection* bus)
{
    if (!bus)
        return std::nullopt;
    GVariant* result = g_dbus_connection_call_sync(bus, kPortalName, kPortalPath, kPortalSettings, "ReadOne",
        g_variant_new("(ss)", kAppearanceNamespace, kColorScheme), G_VARIANT_TYPE("(v)"),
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

GObjectPtr<GSettings> gnomeInterfaceSettings()
{
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source)
        return nullptr;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, kGnomeInterface, TRUE);
    if (!schema)
        return nullptr;
    const bool hasKey = g_settings_schema_has_key(schema, kColorScheme);
    g_settings_schema_unref(schema);
    return hasKey ? adopt(g_settings_new(kGnomeInterface)) : nullptr;
}

bool gnomePrefersDark(GSettings* settings)
{
    if (!settings)
        return false;
    GCharPtr scheme(g_settings_get_string(settings, kColorScheme));
    return g_strcmp0(scheme.get(), "prefer-dark") == 0;
}

} // namespace

DesktopAppearance::DesktopAppearance(std::function<void(bool dark)> apply)
    : apply_(std::move(apply))
    , bus_(adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)))
    , gnome_(gnomeInterfaceSettings())
{
    if (bus_)
        portalWatch_ = g_dbus_connection_signal_subscribe(bus_.get(), kPortalName, kPortalSettings,
            "SettingChanged", kPortalPath, kAppearanceNamespace, G_DBUS_SIGNAL_FLAGS_NONE, onPortalSetting, this,
            nullptr);
    if (gnome_)
        gnomeWatch_ = g_signal_connect(gnome_.get(), "changed::color-scheme", G_CALLBACK(onGnomeSetting), this);
    // Read after connecting: GSettings reports changes only of keys read since.
    dark_ = prefersDark();
    apply_(dark_);
}

DesktopAppearance::~DesktopAppearance()
{
    if (portalWatch_)
        g_dbus_connection_signal_unsubscribe(bus_.get(), portalWatch_);
    if (gnomeWatch_)
        g_signal_handler_disconnect(gnome_.get(), gnomeWatch_);
}

bool DesktopAppearance::prefersDark() const
{
    if (const auto dark = portalPrefersDark(bus_.get()))
        return *dark;
    return gnomePrefersDark(gnome_.get());
}

void DesktopAppearance::recheck()
{
    const bool dark = prefersDark();
    if (dark == dark_)
        return;
    dark_ = dark;
    apply_(dark);
}

void DesktopAppearance::onPortalSetting(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
    GVariant* parameters, gpointer self)
{
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)")))
        return;
    const gchar* key = nullptr;
    g_variant_get_child(parameters, 1, "&s", &key);
    if (g_strcmp0(key, kColorScheme) == 0)
        guarded("following the desktop's appearance", [&] { static_cast<DesktopAppearance*>(self)->recheck(); });
}

void DesktopAppearance::onGnomeSetting(GSettings*, const gchar*, gpointer self)
{
    guarded("following the desktop's appearance", [&] { static_cast<DesktopAppearance*>(self)->recheck(); });
}

} // namespace parlevo::linux_glib
