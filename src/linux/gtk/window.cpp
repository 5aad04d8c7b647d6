#include "linux/gtk/window.hpp"

#include <optional>
#include <utility>

#include <gdk/gdkx.h>
#include <nlohmann/json.hpp>

#include "bridge/json_text.hpp"
#include "bridge/protocol.hpp"
#include "bridge/request.hpp"
#include "linux/gio_link_opener.hpp"
#include "linux/guard.hpp"
#include "linux/gtk/asset_scheme.hpp"
#include "linux/gtk/reply_bridge.hpp"
#include "linux/x11/activation.hpp"
#include "services/links.hpp"
#include "services/window_fit.hpp"

namespace parlevo::linux_gtk {
namespace {

using linux_glib::guarded;

constexpr guint kCloseFlushBoundMs = 1500;
// Marks a web view with the window that holds it.
constexpr const char* kWindowKey = "parlevo-window";

// The page's address names the window's label, so the page learns it before its scripts run.
std::string pageAddress(const context::WindowDefinition& definition)
{
    linux_glib::GCharPtr label(g_uri_escape_string(definition.label.c_str(), nullptr, FALSE));
    return std::string(kOrigin) + definition.page + "?" + std::string(protocol::kWindowParameter) + "=" + label.get();
}

Result<std::string> readBody(WebKitURISchemeRequest* request)
{
    auto body = linux_glib::adopt(webkit_uri_scheme_request_get_http_body(request));
    if (!body)
        return fail("Request must be JSON text");
    std::string text;
    char chunk[64 * 1024];
    for (;;) {
        GError* error = nullptr;
        const auto read = g_input_stream_read(body.get(), chunk, sizeof chunk, nullptr, &error);
        if (read < 0) {
            const std::string message = error->message;
            g_error_free(error);
            return fail("The request could not be read: " + message);
        }
        if (read == 0)
            return text;
        // Read no further than the decoder would look.
        if (text.size() + static_cast<gsize>(read) > bridge::kMaxMessageBytes)
            return fail(bridge::kTooLargeMessage);
        text.append(chunk, static_cast<std::size_t>(read));
    }
}

bool onOrigin(const gchar* uri)
{
    return uri && g_str_has_prefix(uri, (std::string(kOrigin) + "/").c_str());
}

// A call of the hook the view's host client installed, with `event`; empty
// when the event cannot be written as JSON.
std::string eventScript(const nlohmann::json& event)
{
    const auto text = bridge::dumpJson(event);
    return text ? "window." + std::string(protocol::kEventHook) + "?.(" + *text + ");" : std::string();
}

// Pushes events into one view by calling the hook its host client installed.
class ViewEvents final : public bridge::EventSink {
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
        // The event is the argument of one fixed script, never part of a script's text: the
        // engine compiles that once, and keeps no source copy of every event (a streamed
        // answer's progress would otherwise stay in the web process, tens of MiB).
        static const std::string deliver = "window." + std::string(protocol::kEventHook) + "?.(JSON.parse(event));";
        const auto text = bridge::dumpJson(event);
        if (!text)
            return;
        GVariantBuilder arguments;
        g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&arguments, "{sv}", "event", g_variant_new_string(text->c_str()));
        webkit_web_view_call_async_javascript_function(view_, deliver.c_str(), -1, g_variant_builder_end(&arguments),
            nullptr, nullptr, nullptr, nullptr, nullptr);
    }

private:
    WebKitWebView* view_;
};

// Destroys the window once its page has run what its hiding triggered, or after
// a bound if the page does not answer.
struct PendingClose {
    linux_glib::GObjectPtr<GtkWidget> window;
    guint timeout = 0;
};

void closeWhenPageAnswered(GObject* view, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<PendingClose> pending(static_cast<PendingClose*>(data));
    GError* ignored = nullptr;
    if (auto* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &ignored))
        g_object_unref(value);
    g_clear_error(&ignored);
    if (!pending->window) // the bound ran out first and already closed it
        return;
    g_source_remove(pending->timeout);
    gtk_widget_destroy(pending->window.get());
}

gboolean closeAfterBound(gpointer data)
{
    auto* pending = static_cast<PendingClose*>(data);
    pending->timeout = 0;
    gtk_widget_destroy(pending->window.get());
    pending->window.reset(); // the page's late answer only frees the record
    return G_SOURCE_REMOVE;
}

// True when the decision was taken here, false for the web view's own handling.
bool decideNavigation(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, const std::string& ownPage)
{
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        if (uri && services::linkAllowed(uri)) {
            (void)linux_glib::openWithDefaultApplication(uri);
            webkit_policy_decision_ignore(decision);
            return true;
        }
        return false; // the web view's own handling: no window is made
    }
    // The view never leaves its own page (a dropped file, a link, another window's page).
    if (!uri || ownPage != uri) {
        webkit_policy_decision_ignore(decision);
        return true;
    }
    return false;
}

// The monitor a new window opens on: the one with the pointer. Elsewhere than
// on X11 the pointer's place may be unknown, so the primary or first monitor.
GdkMonitor* monitorForNewWindow(GdkDisplay* display)
{
    if (GDK_IS_X11_DISPLAY(display)) {
        if (auto* seat = gdk_display_get_default_seat(display); auto* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr) {
            int x = 0;
            int y = 0;
            gdk_device_get_position(pointer, nullptr, &x, &y);
            if (auto* monitor = gdk_display_get_monitor_at_point(display, x, y))
                return monitor;
        }
    }
    if (auto* primary = gdk_display_get_primary_monitor(display))
        return primary;
    return gdk_display_get_monitor(display, 0);
}

std::optional<services::Rect> workAreaForNewWindow()
{
    auto* display = gdk_display_get_default();
    auto* monitor = display ? monitorForNewWindow(display) : nullptr;
    if (!monitor)
        return std::nullopt;
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    if (area.width <= 0 || area.height <= 0)
        return std::nullopt;
    return services::Rect{area.x, area.y, area.width, area.height};
}

// The frame the window manager drew around the last window it showed: the
// best guess for the next one, whose frame is known only once it is mapped.
std::optional<services::FrameExtents>& lastFrame()
{
    static std::optional<services::FrameExtents> frame;
    return frame;
}

services::FrameExtents expectedFrame(GtkWindow* window)
{
    if (!gtk_window_get_decorated(window))
        return {};
    // Before any window was shown, a guess: a title bar and thin borders.
    constexpr services::FrameExtents kUsual{.left = 1, .right = 1, .top = 24, .bottom = 1};
    return lastFrame().value_or(kUsual);
}

bool inside(const GdkRectangle& frame, const services::Rect& area)
{
    return frame.x >= area.x && frame.y >= area.y && frame.x + frame.width <= area.x + area.width
        && frame.y + frame.height <= area.y + area.height;
}

void applyFit(GtkWindow* window, const services::WindowFit& fit, bool hasMinimum)
{
    gtk_window_set_default_size(window, fit.size.width, fit.size.height);
    gtk_window_resize(window, fit.size.width, fit.size.height);
    if (hasMinimum) {
        GdkGeometry hints{};
        hints.min_width = fit.minimum.width;
        hints.min_height = fit.minimum.height;
        gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    if (fit.position)
        gtk_window_move(window, fit.position->x, fit.position->y);
}

} // namespace

AppWindow::AppWindow(const context::WindowDefinition& definition, const WindowSurroundings& surroundings,
    ports::WindowLifecycle& lifecycle, WebKitWebView* related)
    : surroundings_(surroundings)
    , lifecycle_(lifecycle)
    , label_(definition.label)
    , pageUri_(pageAddress(definition))
{
    if (related) {
        // One web process for every window: a new window neither starts a
        // process nor a JavaScript engine, and shares settings and scripts.
        webView_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW,
            "related-view", related,
            "is-controlled-by-automation", surroundings.automation ? TRUE : FALSE,
            nullptr));
    } else {
        auto settings = linux_glib::adopt(webkit_settings_new());
        webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
        webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
        webView_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW,
            "web-context", surroundings.webContext,
            "settings", settings.get(),
            "is-controlled-by-automation", surroundings.automation ? TRUE : FALSE,
            nullptr));
    }
    g_object_set_data(G_OBJECT(webView_), kWindowKey, this);
    events_ = std::make_shared<ViewEvents>(webView_);
    g_signal_connect(webView_, "decide-policy", G_CALLBACK(onDecidePolicy), this);

    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window_, definition.title.c_str());
    gtk_window_set_resizable(window_, definition.resizable);
    gtk_window_set_decorated(window_, definition.decorations);
    gtk_window_set_keep_above(window_, definition.alwaysOnTop);
    gtk_window_set_skip_taskbar_hint(window_, definition.skipTaskbar);
    gtk_window_set_skip_pager_hint(window_, definition.skipTaskbar);
    gtk_window_set_focus_on_map(window_, definition.focus);
    wantedSize_ = {definition.width, definition.height};
    minimumSize_ = {definition.minWidth.value_or(0), definition.minHeight.value_or(0)};
    centred_ = definition.center;
    fitToScreen();
    fitPending_ = !definition.visible;
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(webView_));
    g_signal_connect(window_, "key-press-event", G_CALLBACK(onKeyPress), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(onDestroy), this);
    g_signal_connect(window_, "delete-event", G_CALLBACK(onDeleteEvent), this);
    g_signal_connect(window_, "map-event", G_CALLBACK(onMapEvent), this);

    gtk_widget_show(GTK_WIDGET(webView_));
    // A window made hidden is sized now: unrealized, its page would lay out in
    // a 0x0 viewport and do it all again, at the real size, after the show.
    if (!definition.visible)
        gtk_widget_realize(GTK_WIDGET(window_));
    webkit_web_view_load_uri(webView_, pageUri_.c_str());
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
    g_object_set_data(G_OBJECT(webView_), kWindowKey, nullptr);
    if (window_) {
        // Deleted before GTK destroyed it (the application is ending): nobody is told.
        g_signal_handlers_disconnect_by_data(window_, this);
        g_signal_handlers_disconnect_by_data(webView_, this);
        gtk_widget_destroy(GTK_WIDGET(window_));
    }
}

void AppWindow::fitToScreen()
{
    const auto area = workAreaForNewWindow();
    if (!area) {
        // No monitor to measure: the defined size as it is.
        applyFit(window_, {wantedSize_, minimumSize_, std::nullopt}, minimumSize_.width || minimumSize_.height);
        if (centred_)
            gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
        return;
    }
    assumedFrame_ = expectedFrame(window_);
    const auto fit = services::fitWindow({
        .wanted = wantedSize_,
        .minimum = minimumSize_,
        .frame = assumedFrame_,
        .workArea = *area,
        .centred = centred_,
    });
    applyFit(window_, fit, minimumSize_.width || minimumSize_.height);
    fittedArea_ = area;
}

void AppWindow::fitBeforeFirstShow()
{
    // The pointer may be on another monitor than when the window was made.
    if (std::exchange(fitPending_, false))
        fitToScreen();
}

void AppWindow::keepFrameInside()
{
    const auto area = std::exchange(fittedArea_, std::nullopt);
    auto* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window_));
    if (!area || !gdkWindow)
        return;
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdkWindow, &frame);
    int x = 0;
    int y = 0;
    gdk_window_get_origin(gdkWindow, &x, &y);
    const int width = gdk_window_get_width(gdkWindow);
    const int height = gdk_window_get_height(gdkWindow);
    const services::FrameExtents extents{
        .left = x - frame.x,
        .right = frame.x + frame.width - x - width,
        .top = y - frame.y,
        .bottom = frame.y + frame.height - y - height,
    };
    if (extents.left < 0 || extents.right < 0 || extents.top < 0 || extents.bottom < 0)
        return; // the frame is not known
    if (gtk_window_get_decorated(window_))
        lastFrame() = extents;
    if (extents == assumedFrame_ && inside(frame, *area))
        return;
    // Fitted again for the frame it has; where that changes nothing, it stays as it is.
    const auto fit = services::fitWindow({
        .wanted = wantedSize_,
        .minimum = minimumSize_,
        .frame = extents,
        .workArea = *area,
        .centred = centred_,
    });
    const services::Rect resized{frame.x, frame.y, fit.size.width + extents.left + extents.right,
        fit.size.height + extents.top + extents.bottom};
    const auto position = fit.position.value_or(services::keepInside(resized, *area));
    if (fit.size.width == width && fit.size.height == height && position == services::Point{frame.x, frame.y})
        return;
    applyFit(window_, {fit.size, fit.minimum, position}, minimumSize_.width || minimumSize_.height);
}

gboolean AppWindow::onMapEvent(GtkWidget*, GdkEvent*, gpointer data)
{
    guarded("fitting a window to the screen", [&] { static_cast<AppWindow*>(data)->keepFrameInside(); });
    return FALSE;
}

void AppWindow::present()
{
    fitBeforeFirstShow();
    x11::presentAsPager(window_);
    gtk_widget_grab_focus(GTK_WIDGET(webView_));
}

void AppWindow::show()
{
    fitBeforeFirstShow();
    gtk_widget_show(GTK_WIDGET(window_));
    gtk_window_deiconify(window_);
}

void AppWindow::hide()
{
    gtk_widget_hide(GTK_WIDGET(window_));
}

void AppWindow::unminimize()
{
    gtk_window_deiconify(window_);
}

void AppWindow::center()
{
    gtk_window_set_position(window_, GTK_WIN_POS_CENTER_ALWAYS);
    gtk_window_set_position(window_, GTK_WIN_POS_NONE);
}

void AppWindow::setAlwaysOnTop(bool on)
{
    gtk_window_set_keep_above(window_, on);
}

void AppWindow::setDecorations(bool on)
{
    gtk_window_set_decorated(window_, on);
}

void AppWindow::setResizable(bool on)
{
    gtk_window_set_resizable(window_, on);
}

void AppWindow::setSkipTaskbar(bool on)
{
    gtk_window_set_skip_taskbar_hint(window_, on);
}

std::string AppWindow::title() const
{
    const gchar* title = gtk_window_get_title(window_);
    return title ? title : "";
}

bool AppWindow::visible() const
{
    return gtk_widget_get_visible(GTK_WIDGET(window_));
}

bool AppWindow::focused() const
{
    return gtk_window_is_active(window_);
}

ports::Size AppWindow::innerSize() const
{
    ports::Size size;
    gtk_window_get_size(window_, &size.width, &size.height);
    return size;
}

void AppWindow::closeAsked()
{
    if (!closing_ && lifecycle_.closeRequested(*this))
        close();
}

void AppWindow::close()
{
    if (closing_)
        return;
    closing_ = true;
    // The label is free at once, so a new window may take it while this one's
    // page still finishes below.
    lifecycle_.closing(*this);
    gtk_widget_hide(GTK_WIDGET(window_));
    // The page saves what it holds while the script runs, so its answer means
    // the page is done; the page learns it is hidden only some time later.
    auto pending = std::make_unique<PendingClose>();
    pending->window = linux_glib::retain(GTK_WIDGET(window_));
    auto* raw = pending.release();
    raw->timeout = g_timeout_add(kCloseFlushBoundMs, closeAfterBound, raw);
    const auto script = eventScript({{"type", protocol::kClosingEvent}, {"payload", nullptr}});
    webkit_web_view_evaluate_javascript(webView_, script.c_str(), -1, nullptr, nullptr, nullptr, closeWhenPageAnswered, raw);
}

gboolean AppWindow::onDeleteEvent(GtkWidget*, GdkEvent*, gpointer data)
{
    guarded("closing a window", [&] { static_cast<AppWindow*>(data)->closeAsked(); });
    return TRUE;
}

void AppWindow::receiveRequest(WebKitURISchemeRequest* request)
{
    auto answer = std::make_unique<SchemeReply>(request);
    // The page's window is whatever holds the view the request came from.
    auto* view = webkit_uri_scheme_request_get_web_view(request);
    auto* self = view ? static_cast<AppWindow*>(g_object_get_data(G_OBJECT(view), kWindowKey)) : nullptr;
    if (!self)
        return answer->fail("Requests are accepted only from the application's own windows");
    if (g_strcmp0(webkit_uri_scheme_request_get_http_method(request), "POST") != 0)
        return answer->fail("Requests must be POSTed");
    auto text = readBody(request);
    if (!text)
        return answer->fail(std::move(text).error().message);
    self->receive(*text, std::move(answer));
}

void AppWindow::receive(const std::string& text, bridge::ReplyPtr answer)
{
    // Only the application's own pages speak to the host.
    if (!onOrigin(webkit_web_view_get_uri(webView_)))
        return answer->fail("Requests are accepted only from the application's own pages");
    if (!surroundings_.dispatcher)
        return answer->fail("The host is still starting");
    const bridge::Caller caller{label_, events_};
    surroundings_.dispatcher->dispatch(caller, text, std::move(answer));
}

gboolean AppWindow::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
{
    const auto& ownPage = static_cast<AppWindow*>(data)->pageUri_;
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return FALSE;
    const auto decided = guarded(
        "deciding a navigation", [&] { return std::optional<bool>(decideNavigation(decision, type, ownPage)); }, std::optional<bool>{});
    if (!decided) {
        // Whatever failed, the page stays where it is.
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return *decided ? TRUE : FALSE;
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
        surroundings_.quit();
        return TRUE;
    case GDK_KEY_w:
        closeAsked();
        return TRUE;
    default:
        return FALSE;
    }
}

void AppWindow::onDestroy(GtkWidget*, gpointer data)
{
    auto* self = static_cast<AppWindow*>(data);
    self->window_ = nullptr;
    // The registry deletes this window here.
    guarded("forgetting a closed window", [&] { self->lifecycle_.destroyed(*self); });
}

} // namespace parlevo::linux_gtk
