#include "linux/gtk/application.hpp"

#include <csignal>
#include <cstdlib>
#include <functional>
#include <vector>
#include <string>

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "bridge/protocol.hpp"
#include "context/identity.hpp"
#include "linux/config_files.hpp"
#include "linux/desktop_session.hpp"
#include "linux/engine_environment.hpp"
#include "linux/gio_link_opener.hpp"
#include "linux/glib_tasks.hpp"
#include "linux/guard.hpp"
#include "linux/private_files.hpp"
#include "linux/gtk/appearance.hpp"
#include "linux/gtk/asset_scheme.hpp"
#include "linux/gtk/automation.hpp"
#include "linux/gtk/clipboard.hpp"
#include "linux/gtk/consent_dialog.hpp"
#include "linux/gtk/gobject_ptr.hpp"
#include "linux/gtk/status_icon.hpp"
#include "linux/gtk/window.hpp"
#include "linux/keybinder_grabber.hpp"
#include "linux/net/curl_http_client.hpp"
#include "linux/portal/global_shortcuts.hpp"
#include "linux/secret_keyring.hpp"
#include "linux/wayland/activity_watcher.hpp"
#include "linux/wayland/clipboard.hpp"
#include "linux/wayland/clipboard_watch.hpp"
#include "linux/wayland/selection.hpp"
#include "linux/wayland/session.hpp"
#include "linux/wayland/virtual_keyboard.hpp"
#include "linux/wayland/window_focus.hpp"
#include "linux/x11/clipboard_watch.hpp"
#include "linux/x11/keystroke.hpp"
#include "linux/x11/selection.hpp"
#include "linux/x11/window_focus.hpp"
#include "test_switch.hpp"

namespace parlevo::linux_gtk {
namespace {

std::string dataDirectory(const char* xdgVariable, const char* fallback)
{
    if (const char* base = std::getenv(xdgVariable); base && *base == '/')
        return std::string(base) + "/parlevo";
    const char* home = std::getenv("HOME");
    return std::string(home ? home : g_get_home_dir()) + fallback + "/parlevo";
}

// Parlevo's own folders: the pages' storage, the web engine's cache, the host's settings.
std::string dataFolder()
{
    return dataDirectory("XDG_DATA_HOME", "/.local/share");
}

std::string cacheFolder()
{
    return dataDirectory("XDG_CACHE_HOME", "/.cache");
}

std::string configFolder()
{
    return dataDirectory("XDG_CONFIG_HOME", "/.config");
}

std::string configHome()
{
    const auto ours = configFolder();
    return ours.substr(0, ours.rfind('/'));
}

// The settings, the usage ledger and the captured text are the user's alone,
// also where an earlier version left them readable to all; the web engine's
// processes, started later, write theirs private too.
void keepDataPrivate()
{
    linux_glib::keepNewFilesPrivate();
    for (const auto& folder : {dataFolder(), cacheFolder(), configFolder()})
        linux_glib::makePrivateFolder(folder);
}

std::string webKitVersion()
{
    return std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) + "."
        + std::to_string(webkit_get_micro_version());
}

// While the loop runs, the session ending or a terminal's Ctrl+C (SIGTERM,
// SIGHUP, SIGINT) quits as Ctrl+Q does: the windows first save what they hold.
class StopSignals {
public:
    explicit StopSignals(std::function<void()> quit)
        : quit_(std::move(quit))
    {
        for (const int signal : {SIGTERM, SIGHUP, SIGINT})
            sources_.push_back(g_unix_signal_add(signal, onSignal, this));
    }
    ~StopSignals()
    {
        for (const guint source : sources_)
            g_source_remove(source);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    static gboolean onSignal(gpointer data)
    {
        linux_glib::guarded("quitting on a signal", [&] {
            if (const auto& quit = static_cast<StopSignals*>(data)->quit_)
                quit();
        });
        return G_SOURCE_CONTINUE;
    }

    std::function<void()> quit_;
    std::vector<guint> sources_;
};

// The ports that differ between the kinds of session, chosen in this one place.
struct SessionPorts {
    // Wayland: the connection the resident parts below run on; goes after them.
    std::unique_ptr<wayland::ResidentConnection> connection;
    std::unique_ptr<ports::Clipboard> clipboard;
    std::unique_ptr<ports::KeyGrabber> keys;
    std::function<std::unique_ptr<ports::SelectionSource>()> selection;
    std::function<std::unique_ptr<ports::KeystrokeSender>()> keystrokes;
    std::function<std::unique_ptr<ports::ClipboardWatch>()> clipboardWatch;
    std::function<std::unique_ptr<ports::WindowFocus>()> focus;
    // Asked each time: a desktop may turn the portal's shortcuts down while Parlevo runs.
    std::function<ports::CaptureRoute()> route;
    // Wayland: resident for the whole run, for the selection's owner check.
    std::unique_ptr<wayland::ActivityWatcher> watcher;
};

SessionPorts x11Ports()
{
    return {nullptr, std::make_unique<GtkClipboard>(), std::make_unique<x11::KeybinderGrabber>(),
        [] { return std::make_unique<x11::X11SelectionSource>(); },
        [] { return std::make_unique<x11::XTestKeystrokeSender>(); },
        []() -> std::unique_ptr<ports::ClipboardWatch> { return x11::X11ClipboardWatch::start(); },
        [] { return std::make_unique<x11::X11WindowFocus>(); }, [] { return ports::CaptureRoute::x11; }, nullptr};
}

SessionPorts waylandPorts()
{
    SessionPorts chosen;
    chosen.connection = wayland::ResidentConnection::open();
    if (chosen.connection) {
        chosen.watcher = std::make_unique<wayland::ActivityWatcher>(*chosen.connection);
        chosen.clipboard = wayland::DataControlClipboard::open(*chosen.connection);
    }
    // Without data control GTK's clipboard still serves while Parlevo has the focus.
    if (!chosen.clipboard)
        chosen.clipboard = std::make_unique<GtkClipboard>();
    const wayland::ActivityWatcher* watcher = chosen.watcher.get();
    const bool dataControl = watcher && watcher->offersPrimaryControl();
    // Without the desktop's shortcuts portal it grabs nothing, as Wayland lets no
    // client grab keys: the user binds `parlevo --capture` instead.
    auto portal = std::make_unique<linux_portal::GlobalShortcutsGrabber>();
    chosen.route = [portal = portal.get(), dataControl] {
        if (portal->available())
            return ports::CaptureRoute::waylandPortal;
        return dataControl ? ports::CaptureRoute::waylandDataControl : ports::CaptureRoute::waylandCustomShortcut;
    };
    chosen.keys = std::move(portal);
    chosen.selection = [watcher] { return std::make_unique<wayland::DataControlSelection>(watcher); };
    chosen.keystrokes = [] { return std::make_unique<wayland::VirtualKeyboardSender>(); };
    chosen.clipboardWatch = []() -> std::unique_ptr<ports::ClipboardWatch> {
        return wayland::DataControlClipboardWatch::start();
    };
    chosen.focus = [watcher] { return std::make_unique<wayland::ToplevelFocus>(watcher); };
    return chosen;
}

SessionPorts portsFor(wayland::SessionKind session)
{
    return session == wayland::SessionKind::wayland ? waylandPorts() : x11Ports();
}

class GtkShell final : public ports::Application, public ports::WindowFactory {
public:
    GtkShell(const context::ApplicationContext& context, SessionPorts session)
        : context_(context)
        , session_(std::move(session))
        , config_(configFolder())
        , autostart_(configHome())
        , statusIcon_(context.defaultIconRgba)
        , desktop_{*this, *session_.clipboard, *session_.keys, links_, tasks_, keyring_, http_, consent_, config_, autostart_,
            notifier_, session_.selection, session_.keystrokes, session_.clipboardWatch, session_.focus, webKitVersion(), statusIcon_,
            session_.route}
    {
        linux_glib::tuneWebEngine();
        auto dataManager = adopt(webkit_website_data_manager_new(
            "base-data-directory", dataFolder().c_str(),
            "base-cache-directory", cacheFolder().c_str(),
            nullptr));
        webContext_ = adopt(webkit_web_context_new_with_website_data_manager(dataManager.get()));
        routes_ = {context_.assets, &AppWindow::receiveRequest};
        registerAppScheme(webContext_.get(), routes_);
        // A small in-memory cache lets every page after the first take the
        // scripts and parsed stylesheets the others already hold (about
        // 3 MiB less with the spare floating window loaded); there is no
        // navigation to keep pages for.
        webkit_web_context_set_cache_model(webContext_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
        surroundings_.webContext = webContext_.get();

        surroundings_.automation = test_switch::automationAllowed();
        if (surroundings_.automation)
            allowAutomation(webContext_.get(), [this] { return mainView_; });
    }
    ~GtkShell() override
    {
        forget(mainView_);
        forget(processAnchor_);
    }

    ports::Desktop& desktop() override { return desktop_; }

    void attach(const bridge::Dispatcher& dispatcher, std::function<void()> onQuit) override
    {
        surroundings_.dispatcher = &dispatcher;
        surroundings_.quit = std::move(onQuit);
    }

    int run() override
    {
        const auto& icon = context_.defaultIconRgba;
        GBytes* bytes = g_bytes_new_static(icon.data(), icon.size());
        auto pixbuf = adopt(gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, context::kIconSize,
            context::kIconSize, context::kIconSize * 4));
        g_bytes_unref(bytes);
        gtk_window_set_default_icon(pixbuf.get());
        const StopSignals signals(surroundings_.quit);
        gtk_main();
        return 0;
    }

    void stop() override
    {
        if (gtk_main_level() > 0)
            gtk_main_quit();
    }

    Result<std::unique_ptr<ports::HostWindow>> make(
        const context::WindowDefinition& definition, ports::WindowLifecycle& lifecycle) override
    {
        // Each window takes the desktop's appearance as it opens.
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
            desktopPrefersDark() ? TRUE : FALSE, nullptr);
        auto window = std::make_unique<AppWindow>(definition, surroundings_, lifecycle, processAnchor_);
        if (!processAnchor_)
            watch(processAnchor_, window->webView());
        if (definition.label == protocol::kMainLabel)
            watch(mainView_, window->webView());
        return std::unique_ptr<ports::HostWindow>(std::move(window));
    }

private:
    // `slot` follows `view` and turns null when the view goes.
    static void watch(WebKitWebView*& slot, WebKitWebView* view)
    {
        forget(slot);
        slot = view;
        g_object_add_weak_pointer(G_OBJECT(slot), reinterpret_cast<gpointer*>(&slot));
    }
    static void forget(WebKitWebView*& slot)
    {
        if (slot)
            g_object_remove_weak_pointer(G_OBJECT(slot), reinterpret_cast<gpointer*>(&slot));
        slot = nullptr;
    }

    context::ApplicationContext context_;
    SessionPorts session_;
    GObjectPtr<WebKitWebContext> webContext_;
    SchemeRoutes routes_{};
    WindowSurroundings surroundings_{};
    WebKitWebView* mainView_ = nullptr;      // for the automation driver; cleared when it goes
    WebKitWebView* processAnchor_ = nullptr; // a live view whose web process new views join

    linux_glib::GioLinkOpener links_;
    linux_glib::GlibTaskRunner tasks_;
    linux_glib::SecretKeyring keyring_;
    linux_net::CurlHttpClient http_;
    ConsentDialogs consent_;
    linux_glib::ConfigFiles config_;
    linux_glib::XdgAutostart autostart_;
    linux_glib::DesktopNotifier notifier_;
    IndicatorStatusIcon statusIcon_;
    ports::Desktop desktop_;
};

class GtkApplicationBuilder final : public ports::ApplicationBuilder {
public:
    Result<std::unique_ptr<ports::Application>> build(const context::ApplicationContext& context) && override
    {
        keepDataPrivate(); // before anything is written
        const auto session = wayland::currentSession();
        if (session == wayland::SessionKind::wayland) {
            // A native client: under XWayland, Parlevo would see neither the
            // selections nor the keys of native applications. The app id is
            // what the desktop file is named after and what window rules match.
            g_set_prgname(std::string(context::kApplicationId).c_str());
            gdk_set_allowed_backends("wayland");
            if (!gtk_init_check(nullptr, nullptr))
                return fail("cannot connect to the Wayland compositor (is WAYLAND_DISPLAY set?)");
        } else {
            // Global shortcuts and selections need X11.
            gdk_set_allowed_backends("x11");
            if (!gtk_init_check(nullptr, nullptr))
                return fail("cannot open the X11 display (is DISPLAY set?)");
        }
        return std::unique_ptr<ports::Application>(std::make_unique<GtkShell>(context, portsFor(session)));
    }
};

} // namespace

std::unique_ptr<ports::ApplicationBuilder> makeGtkApplicationBuilder()
{
    return std::make_unique<GtkApplicationBuilder>();
}

} // namespace parlevo::linux_gtk

namespace parlevo::ports {

std::unique_ptr<ApplicationBuilder> makeApplicationBuilder()
{
    return linux_gtk::makeGtkApplicationBuilder();
}

} // namespace parlevo::ports
