#pragma once

#include <memory>
#include <optional>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "bridge/dispatcher.hpp"
#include "context/window_definition.hpp"
#include "linux/gobject_ptr.hpp"
#include "ports/window_host.hpp"
#include "services/window_fit.hpp"

namespace parlevo::linux_gtk {

// What every window shares with the application that makes it.
struct WindowSurroundings {
    WebKitWebContext* webContext;
    const bridge::Dispatcher* dispatcher; // set before the first window opens
    std::function<void()> quit;           // Ctrl+Q
    bool automation;
};

// A top-level GTK window with its web view, loading the view from the
// application's origin. It tells `lifecycle` when it starts to close and when
// GTK has destroyed it.
class AppWindow final : public ports::HostWindow {
public:
    // With `related`, the view joins that view's web process.
    AppWindow(const context::WindowDefinition& definition, const WindowSurroundings& surroundings,
        ports::WindowLifecycle& lifecycle, WebKitWebView* related);
    ~AppWindow() override;
    AppWindow(const AppWindow&) = delete;
    AppWindow& operator=(const AppWindow&) = delete;

    WebKitWebView* webView() const { return webView_; }

    // A request a page POSTed to the host; answered here whatever it holds.
    static void receiveRequest(WebKitURISchemeRequest* request);

    const std::string& label() const override { return label_; }
    void present() override;
    void show() override;
    void hide() override;
    void unminimize() override;
    void center() override;
    void setAlwaysOnTop(bool on) override;
    void setDecorations(bool on) override;
    void setResizable(bool on) override;
    void setSkipTaskbar(bool on) override;
    void close() override;
    // The user's close control or Ctrl+W: closes unless the registry keeps it.
    void closeAsked();
    std::string title() const override;
    bool visible() const override;
    bool focused() const override;
    ports::Size innerSize() const override;

private:
    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
    static gboolean onKeyPress(GtkWidget*, GdkEventKey*, gpointer self);
    static void onDestroy(GtkWidget*, gpointer self);
    static gboolean onDeleteEvent(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean onMapEvent(GtkWidget*, GdkEvent*, gpointer self);
    // Sizes and places the window for the work area of the monitor it will open on.
    void fitToScreen();
    void fitBeforeFirstShow();
    // Once mapped with its real frame: moved and shrunk into the work area if it is not inside.
    void keepFrameInside();
    void receive(const std::string& text, bridge::ReplyPtr answer);
    gboolean handleKey(GdkEventKey* event);

    const WindowSurroundings& surroundings_;
    ports::WindowLifecycle& lifecycle_;
    std::string label_;
    std::string pageUri_;
    bool closing_ = false;
    ports::Size wantedSize_;
    ports::Size minimumSize_;
    bool centred_ = false;
    bool fitPending_ = false; // made hidden: fitted again when first shown
    // The work area and the frame the last fit assumed, until the window is mapped.
    std::optional<services::Rect> fittedArea_;
    services::FrameExtents assumedFrame_;
    GtkWindow* window_ = nullptr;     // owned by GTK's list of toplevels; null once destroyed
    WebKitWebView* webView_ = nullptr; // owned by window_
    std::shared_ptr<bridge::EventSink> events_;
};

} // namespace parlevo::linux_gtk
