#include "platform/linux/shell.hpp"

#include <cstdlib>
#include <filesystem>

#include <gdk/gdkx.h>

#include "context/identity.hpp"
#include "ipc/json_text.hpp"
#include "ipc/service_operations.hpp"
#include "platform/guard.hpp"
#include "platform/linux/webkit_reply.hpp"
#include "test_switch.hpp"

namespace parlevo::platform::linux_gtk {
namespace {

std::string dataDirectory(const char* xdgVariable, const char* fallback)
{
    if (const char* base = std::getenv(xdgVariable); base && *base == '/')
        return std::string(base) + "/parlevo";
    const char* home = std::getenv("HOME");
    return std::string(home ? home : g_get_home_dir()) + fallback + "/parlevo";
}

// Pushes events into one view by calling the handler its host client installed.
class ViewEvents final : public ipc::EventSink {
public:
    explicit ViewEvents(WebKitWebView* view)
        : view_(view)
    {
    }
    void detach() { view_ = nullptr; }
    void emit(const nlohmann::json& event) override
    {
        if (!view_)
            return;
        const auto text = ipc::dumpJson(event);
        if (!text)
            return;
        const std::string script = "window.__parlevoHostEvent && window.__parlevoHostEvent(" + *text + ");";
        webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    }

private:
    WebKitWebView* view_;
};

void finishWithError(WebKitURISchemeRequest* request, const char* message)
{
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_INVALID_DATA, message);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void answerAsset(WebKitURISchemeRequest* request, const Shell& shell)
{
    const auto& assets = shell.context().assets;
    const auto& asset = context::assetForRequest(assets, webkit_uri_scheme_request_get_path(request));
    auto bytes = context::decompress(asset);
    if (!bytes)
        return finishWithError(request, "damaged view asset");
    const auto size = static_cast<gint64>(bytes->size());
    auto owned = std::make_unique<std::string>(std::move(*bytes));
    GBytes* gbytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
        [](gpointer p) { std::unique_ptr<std::string>(static_cast<std::string*>(p)); }, owned.get());
    owned.release(); // now owned by gbytes
    auto stream = adopt(g_memory_input_stream_new_from_bytes(gbytes));
    g_bytes_unref(gbytes);
    auto response = adopt(webkit_uri_scheme_response_new(stream.get(), size));
    webkit_uri_scheme_response_set_content_type(response.get(), std::string(asset.mimeType).c_str());
    webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void serveAsset(WebKitURISchemeRequest* request, gpointer data)
{
    // Every path before the answer can only fail before finishing the request.
    if (!guarded("serving a view asset", [&] { answerAsset(request, *static_cast<const Shell*>(data)); }))
        finishWithError(request, "the view asset could not be served");
}

WebKitWebView* automationWebView(WebKitAutomationSession*, gpointer data)
{
    // The driver asks for a browsing context: hand it the main window's view.
    auto* shell = static_cast<Shell*>(data);
    auto* main = shell->find("main");
    return main ? main->webView() : nullptr;
}

void startAutomation(WebKitWebContext*, WebKitAutomationSession* session, gpointer data)
{
    auto* info = webkit_application_info_new();
    webkit_application_info_set_name(info, context::kProductName.data()); // a literal, so NUL-terminated
    webkit_application_info_set_version(info, 1, 0, 2);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(automationWebView), data);
}

} // namespace

// --- AppWindow --------------------------------------------------------------------

AppWindow::AppWindow(Shell& shell, const context::WindowDefinition& definition)
    : shell_(shell)
    , label_(definition.label)
    , contentManager_(adopt(webkit_user_content_manager_new()))
{
    // The view learns its window's label before any of its scripts run.
    const std::string labelScript = "window.__PARLEVO_WINDOW__ = Object.freeze({ label: "
        + nlohmann::json(label_).dump() + " });";
    auto script = webkit_user_script_new(labelScript.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(contentManager_.get(), script);
    webkit_user_script_unref(script);

    webkit_user_content_manager_register_script_message_handler_with_reply(contentManager_.get(), kChannel, nullptr);
    g_signal_connect(contentManager_.get(), "script-message-with-reply-received::parlevo",
        G_CALLBACK(onScriptMessage), this);

    auto settings = adopt(webkit_settings_new());
    webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);

    webView_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW,
        "web-context", shell.webContext(),
        "user-content-manager", contentManager_.get(),
        "settings", settings.get(),
        "is-controlled-by-automation", test_switch::automationAllowed() ? TRUE : FALSE,
        nullptr));
    events_ = std::make_shared<ViewEvents>(webView_);
    g_signal_connect(webView_, "decide-policy", G_CALLBACK(onDecidePolicy), this);

    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window_, definition.title.c_str());
    gtk_window_set_default_size(window_, definition.width, definition.height);
    if (definition.minWidth || definition.minHeight) {
        GdkGeometry hints{};
        hints.min_width = definition.minWidth.value_or(0);
        hints.min_height = definition.minHeight.value_or(0);
        gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_resizable(window_, definition.resizable);
    gtk_window_set_decorated(window_, definition.decorations);
    gtk_window_set_keep_above(window_, definition.alwaysOnTop);
    gtk_window_set_skip_taskbar_hint(window_, definition.skipTaskbar);
    gtk_window_set_skip_pager_hint(window_, definition.skipTaskbar);
    if (definition.center)
        gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
    gtk_window_set_focus_on_map(window_, definition.focus);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(webView_));
    g_signal_connect(window_, "key-press-event", G_CALLBACK(onKeyPress), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(onDestroy), this);
    g_signal_connect(window_, "delete-event", G_CALLBACK(onDeleteEvent), this);

    const std::string uri = std::string(kOrigin) + definition.page;
    webkit_web_view_load_uri(webView_, uri.c_str());
    gtk_widget_show(GTK_WIDGET(webView_));
    if (definition.visible) {
        if (definition.focus)
            present();
        else
            gtk_widget_show(GTK_WIDGET(window_));
    }
}

AppWindow::~AppWindow()
{
    static_cast<ViewEvents&>(*events_).detach();
    g_signal_handlers_disconnect_by_data(contentManager_.get(), this);
    webkit_user_content_manager_unregister_script_message_handler(contentManager_.get(), kChannel);
}

void AppWindow::present()
{
    gtk_widget_show(GTK_WIDGET(window_));
    GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window_));
    if (!gdkWindow || !GDK_IS_X11_WINDOW(gdkWindow)) {
        gtk_window_present(window_);
        return;
    }
    // Asking as a pager (source 2) is honoured even while another application
    // is active; a plain present() is often refused by focus-stealing rules.
    const guint32 now = gdk_x11_get_server_time(gdkWindow);
    gdk_x11_window_move_to_current_desktop(gdkWindow);
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(gdkWindow));
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = GDK_WINDOW_XID(gdkWindow);
    event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;
    event.xclient.data.l[1] = now;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    gtk_window_present_with_time(window_, now);
    gtk_widget_grab_focus(GTK_WIDGET(webView_));
}

namespace {

constexpr guint kCloseFlushBoundMs = 1500;

// Destroys the window once its page has run what its hiding triggered, or after
// a bound if the page does not answer.
struct PendingClose {
    GObjectPtr<GtkWidget> window;
    guint timeout = 0;

    static void finish(std::unique_ptr<PendingClose> pending)
    {
        if (pending->timeout)
            g_source_remove(pending->timeout);
        gtk_widget_destroy(pending->window.get());
    }
};

void closeWhenPageAnswered(GObject* view, GAsyncResult* result, gpointer data)
{
    auto* pending = static_cast<PendingClose*>(data);
    GError* ignored = nullptr;
    if (auto* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &ignored))
        g_object_unref(value);
    g_clear_error(&ignored);
    if (!pending->window) // the bound ran out first and already closed it
        return std::unique_ptr<PendingClose>(pending).reset();
    PendingClose::finish(std::unique_ptr<PendingClose>(pending));
}

} // namespace

void AppWindow::close()
{
    if (closing_)
        return;
    closing_ = true;
    // The label is free at once, so a new window may take it while this one's
    // page still finishes below.
    shell_.releaseLabel(*this);
    // Hidden, the page gets "visibilitychange" and flushes pending saves; the
    // script below runs after that, so its answer means the page is done.
    gtk_widget_hide(GTK_WIDGET(window_));
    auto pending = std::make_unique<PendingClose>();
    pending->window = retain(GTK_WIDGET(window_));
    auto* raw = pending.release();
    raw->timeout = g_timeout_add(kCloseFlushBoundMs, [](gpointer data) -> gboolean {
        auto* pending = static_cast<PendingClose*>(data);
        pending->timeout = 0;
        gtk_widget_destroy(pending->window.get());
        pending->window.reset(); // the page's late answer only frees the record
        return G_SOURCE_REMOVE;
    }, raw);
    webkit_web_view_evaluate_javascript(webView_, "void 0", -1, nullptr, nullptr, nullptr, closeWhenPageAnswered, raw);
}

gboolean AppWindow::onDeleteEvent(GtkWidget*, GdkEvent*, gpointer data)
{
    guarded("closing a window", [&] { static_cast<AppWindow*>(data)->close(); });
    return TRUE;
}

gboolean AppWindow::onScriptMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data)
{
    // An exception here drops `answer`, which then answers the page by itself.
    guarded("a request from a view", [&] { static_cast<AppWindow*>(data)->receive(value, reply); });
    return TRUE;
}

void AppWindow::receive(JSCValue* value, WebKitScriptMessageReply* reply)
{
    auto answer = std::make_unique<WebKitReply>(reply, jsc_value_get_context(value));

    // Only the application's own pages speak to the host.
    const gchar* uri = webkit_web_view_get_uri(webView_);
    if (!uri || !g_str_has_prefix(uri, (std::string(kOrigin) + "/").c_str()))
        return answer->fail("Requests are accepted only from the application's own pages");
    if (!jsc_value_is_string(value))
        return answer->fail("Request must be JSON text");
    GCharPtr text(jsc_value_to_string(value));
    const ipc::Caller caller{label_, events_};
    shell_.dispatcher().dispatch(caller, text.get(), std::move(answer));
}

gboolean AppWindow::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer)
{
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return FALSE;
    const auto decided = guarded(
        "deciding a navigation", [&] { return std::optional<bool>(decideNavigation(decision, type)); }, std::optional<bool>{});
    if (!decided) {
        // Whatever failed, the page stays where it is.
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return *decided ? TRUE : FALSE;
}

// True when the decision was taken here, false for the web view's own handling.
bool AppWindow::decideNavigation(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type)
{
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        if (uri && context::linkAllowed(uri)) {
            g_app_info_launch_default_for_uri(uri, nullptr, nullptr);
            webkit_policy_decision_ignore(decision);
            return true;
        }
        return false; // the web view's own handling: no window is made
    }
    // The page never leaves the application's origin (a dropped file, a link).
    if (!uri || !g_str_has_prefix(uri, (std::string(kOrigin) + "/").c_str())) {
        webkit_policy_decision_ignore(decision);
        return true;
    }
    return false;
}

gboolean AppWindow::onKeyPress(GtkWidget*, GdkEventKey* event, gpointer data)
{
    return guarded("a key press", [&] { return static_cast<AppWindow*>(data)->handleKey(event); }, FALSE);
}

gboolean AppWindow::handleKey(GdkEventKey* event)
{
    const auto modifiers = event->state & gtk_accelerator_get_default_mod_mask();
    if (modifiers != GDK_CONTROL_MASK)
        return FALSE;
    switch (gdk_keyval_to_lower(event->keyval)) {
    case GDK_KEY_q:
        shell_.quit();
        return TRUE;
    case GDK_KEY_w:
        close();
        return TRUE;
    default:
        return FALSE;
    }
}

void AppWindow::onDestroy(GtkWidget*, gpointer data)
{
    auto* self = static_cast<AppWindow*>(data);
    guarded("forgetting a closed window", [&] { self->shell_.windowDestroyed(self); });
}

// --- Shell --------------------------------------------------------------------------

Shell::Shell(context::ApplicationContext context, ipc::CommandRouter router, const std::vector<Service>& services)
    : context_(std::move(context))
{
    auto dataManager = adopt(webkit_website_data_manager_new(
        "base-data-directory", dataDirectory("XDG_DATA_HOME", "/.local/share").c_str(),
        "base-cache-directory", dataDirectory("XDG_CACHE_HOME", "/.cache").c_str(),
        nullptr));
    webContext_ = adopt(webkit_web_context_new_with_website_data_manager(dataManager.get()));
    webkit_web_context_register_uri_scheme(webContext_.get(), kScheme, serveAsset, this, nullptr);
    webkit_web_context_set_cache_model(webContext_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    if (test_switch::automationAllowed()) {
        webkit_web_context_set_automation_allowed(webContext_.get(), TRUE);
        g_signal_connect(webContext_.get(), "automation-started", G_CALLBACK(startAutomation), this);
    }

    ipc::OperationTable table;
    addOperations(table, services);
    dispatcher_ = std::make_unique<ipc::Dispatcher>(*context_.permissions, std::move(table), std::move(router));
}

Shell::~Shell()
{
    quitting_ = true;
    // Destroying a window calls back into windowDestroyed, which erases it.
    while (!windows_.empty())
        gtk_widget_destroy(GTK_WIDGET(windows_.begin()->second->gtkWindow()));
    while (!closing_.empty())
        gtk_widget_destroy(GTK_WIDGET(closing_.front()->gtkWindow()));
}

void Shell::addOperations(ipc::OperationTable& table, const std::vector<Service>& services)
{
    addApplicationOperations(table);
    addWindowOperations(table, *this);
    for (const auto service : services) {
        switch (service) {
        case Service::LinkOpener:
            addOpenerOperations(table);
            break;
        case Service::Clipboard:
            addClipboardOperations(table);
            break;
        case Service::GlobalShortcut:
            addShortcutOperations(table, *this);
            break;
        }
    }
    ipc::addKeyringOperations(table);
    ipc::addHttpOperations(table);
}

int Shell::run()
{
    const auto& icon = context_.defaultIconRgba;
    GBytes* bytes = g_bytes_new_static(icon.data(), icon.size());
    auto pixbuf = adopt(gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, context::kIconSize,
        context::kIconSize, context::kIconSize * 4));
    g_bytes_unref(bytes);
    gtk_window_set_default_icon(pixbuf.get());

    if (auto error = createWindow(context_.mainWindow)) {
        g_printerr("Parlevo: %s\n", error->c_str());
        return 1;
    }
    gtk_main();
    return 0;
}

void Shell::quit()
{
    if (quitting_)
        return;
    quitting_ = true;
    if (windows_.empty() && closing_.empty()) {
        gtk_main_quit();
        return;
    }
    // Each window closes as the user would close it; the loop ends with the last.
    for (const auto& label : labels())
        if (auto* window = find(label))
            window->close();
}

AppWindow* Shell::find(std::string_view label) const
{
    const auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
}

std::vector<std::string> Shell::labels() const
{
    std::vector<std::string> out;
    for (const auto& [label, window] : windows_)
        out.push_back(label);
    return out;
}

std::optional<std::string> Shell::createWindow(const context::WindowDefinition& definition)
{
    if (definition.label.empty())
        return "A window needs a label";
    if (find(definition.label))
        return "A window with the label \"" + definition.label + "\" already exists";
    // Pages come from the application's own assets only.
    if (!definition.page.starts_with("/") || definition.page.starts_with("//"))
        return "A window's page must be a path of the application, such as \"/\"";
    if (definition.width <= 0 || definition.height <= 0)
        return "A window's size must be positive";
    // Each window takes the desktop's appearance as it opens.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", desktopPrefersDark() ? TRUE : FALSE,
        nullptr);
    // The table takes ownership before GTK can emit anything for the window.
    auto& slot = windows_[definition.label];
    try {
        slot = std::make_unique<AppWindow>(*this, definition);
    } catch (const std::exception& e) {
        windows_.erase(definition.label);
        return std::string("The window could not be created: ") + e.what();
    }
    return std::nullopt;
}

void Shell::onWindowClosed(std::function<void(const std::string&)> listener)
{
    closedListeners_.push_back(std::move(listener));
}

void Shell::releaseLabel(AppWindow& window)
{
    const auto it = windows_.find(window.label());
    if (it == windows_.end() || it->second.get() != &window)
        return;
    closing_.push_back(std::move(it->second));
    windows_.erase(it);
    for (const auto& listener : closedListeners_)
        listener(window.label());
}

void Shell::windowDestroyed(AppWindow* window)
{
    releaseLabel(*window);
    std::erase_if(closing_, [window](const auto& held) { return held.get() == window; });
    if (windows_.empty() && closing_.empty() && gtk_main_level() > 0)
        gtk_main_quit();
}

// --- builder --------------------------------------------------------------------------

namespace {

class LinuxApplication final : public Application {
public:
    explicit LinuxApplication(std::unique_ptr<Shell> shell)
        : shell_(std::move(shell))
    {
    }
    int run() override { return shell_->run(); }

private:
    std::unique_ptr<Shell> shell_;
};

class LinuxApplicationBuilder final : public ApplicationBuilder {
public:
    void registerService(Service service) override { services_.push_back(service); }
    void setCommandHandler(ipc::CommandRouter router) override { router_ = std::move(router); }

    std::unique_ptr<Application> build(context::ApplicationContext context) && override
    {
        // Global shortcuts and selections need X11; on Wayland this is XWayland.
        gdk_set_allowed_backends("x11");
        if (!gtk_init_check(nullptr, nullptr))
            throw BuildError("cannot open the X11 display (is DISPLAY set?)");
        return std::make_unique<LinuxApplication>(
            std::make_unique<Shell>(std::move(context), std::move(router_), services_));
    }

private:
    std::vector<Service> services_;
    ipc::CommandRouter router_;
};

} // namespace

} // namespace parlevo::platform::linux_gtk

namespace parlevo::platform {

std::unique_ptr<ApplicationBuilder> makeApplicationBuilder()
{
    return std::make_unique<linux_gtk::LinuxApplicationBuilder>();
}

} // namespace parlevo::platform
