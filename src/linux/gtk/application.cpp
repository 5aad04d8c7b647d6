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
#include "linux/appearance.hpp"
#include "linux/gtk/asset_scheme.hpp"
#include "linux/gtk/automation.hpp"
#include "linux/gtk/consent_dialog.hpp"
#include "linux/gtk/file_chooser.hpp"
#include "linux/gobject_ptr.hpp"
#include "linux/gtk/status_icon.hpp"
#include "linux/gtk/focused_selection.hpp"
#include "linux/gtk/window.hpp"
#include "net/curl_http_client.hpp"
#include "linux/secret_keyring.hpp"
#include "linux/session_ports.hpp"
#include "linux/wayland/session.hpp"
#include "linux/xdg_folders.hpp"
#include "test_switch.hpp"

namespace parlevo::linux_gtk {
namespace {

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

linux_session::SessionPorts portsFor(wayland::SessionKind session)
{
    return session == wayland::SessionKind::wayland ? linux_session::waylandSessionPorts()
                                                    : linux_session::x11SessionPorts();
}

class GtkShell final : public ports::Application, public ports::WindowFactory {
public:
    GtkShell(const context::ApplicationContext& context, linux_session::SessionPorts session)
        : context_(context)
        , session_(std::move(session))
        , config_(linux_glib::configFolder())
        , autostart_(linux_glib::configHome())
        , statusIcon_(context.defaultIconRgba)
        , desktop_{*this, *session_.clipboard, *session_.keys, links_, tasks_, keyring_, http_, consent_, config_, autostart_,
            notifier_, session_.selection, session_.keystrokes, session_.clipboardWatch, session_.focus, webKitVersion(), statusIcon_,
            session_.route, config_, usageRecords_, &focusedSelection_, &fileChooser_}
    {
        linux_glib::tuneWebEngine();
        auto dataManager = linux_glib::adopt(webkit_website_data_manager_new(
            "base-data-directory", linux_glib::dataFolder().c_str(),
            "base-cache-directory", linux_glib::cacheFolder().c_str(),
            nullptr));
        webContext_ = linux_glib::adopt(webkit_web_context_new_with_website_data_manager(dataManager.get()));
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
        for (WebKitWebView* view : liveViews_)
            g_object_weak_unref(G_OBJECT(view), viewGone, this);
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
        auto pixbuf = linux_glib::adopt(gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, context::kIconSize,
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
        // Any live view will do: the main view may go while the spare stays.
        WebKitWebView* anchor = liveViews_.empty() ? nullptr : liveViews_.front();
        auto window = std::make_unique<AppWindow>(definition, surroundings_, lifecycle, anchor);
        liveViews_.push_back(window->webView());
        g_object_weak_ref(G_OBJECT(window->webView()), viewGone, this);
        if (definition.label == protocol::kMainLabel)
            watch(mainView_, window->webView());
        return std::unique_ptr<ports::HostWindow>(std::move(window));
    }

private:
    static void viewGone(gpointer data, GObject* view)
    {
        auto& views = static_cast<GtkShell*>(data)->liveViews_;
        std::erase(views, reinterpret_cast<WebKitWebView*>(view));
    }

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
    linux_session::SessionPorts session_;
    linux_glib::GObjectPtr<WebKitWebContext> webContext_;
    SchemeRoutes routes_{};
    WindowSurroundings surroundings_{};
    WebKitWebView* mainView_ = nullptr;      // for the automation driver; cleared when it goes
    // The views alive now; a new view joins their web process, so one process serves them all.
    std::vector<WebKitWebView*> liveViews_;

    // Open views flip their prefers-color-scheme with GTK's own preference.
    linux_glib::DesktopAppearance appearance_{[](bool dark) {
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
    }};
    linux_glib::GioLinkOpener links_;
    linux_glib::GlibTaskRunner tasks_;
    linux_glib::SecretKeyring keyring_;
    net::CurlHttpClient http_;
    ConsentDialogs consent_;
    // The config folder's files: the host's own settings and the settings record.
    linux_glib::ConfigFiles config_;
    linux_glib::ConfigFiles usageRecords_{linux_glib::dataFolder()};
    linux_glib::XdgAutostart autostart_;
    linux_glib::DesktopNotifier notifier_;
    IndicatorStatusIcon statusIcon_;
    GtkFocusedSelection focusedSelection_;
    NativeFileChooser fileChooser_;
    ports::Desktop desktop_;
};

class GtkApplicationBuilder final : public ports::ApplicationBuilder {
public:
    Result<std::unique_ptr<ports::Application>> build(const context::ApplicationContext& context) && override
    {
        linux_glib::keepDataPrivate(); // before anything is written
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
