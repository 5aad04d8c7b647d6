#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "context/context.hpp"
#include "ipc/dispatcher.hpp"
#include "platform/shell.hpp"
#include "platform/linux/gobject_ptr.hpp"

namespace parlevo::platform::linux_gtk {

inline constexpr const char* kScheme = "parlevo";
inline constexpr const char* kOrigin = "parlevo://app";
inline constexpr const char* kChannel = "parlevo";

class Shell;

// A top-level window with its web view. Owned by the shell; destroyed when the
// GTK window is.
class AppWindow {
public:
    AppWindow(Shell& shell, const context::WindowDefinition& definition);
    ~AppWindow();
    AppWindow(const AppWindow&) = delete;
    AppWindow& operator=(const AppWindow&) = delete;

    const std::string& label() const { return label_; }
    GtkWindow* gtkWindow() const { return window_; }
    WebKitWebView* webView() const { return webView_; }
    std::shared_ptr<ipc::EventSink> events() const { return events_; }

    void present(); // show, raise and take the keyboard focus
    // As the user's close control does: the window disappears at once, and the
    // page sees itself hidden (and saves what it holds) before it is destroyed.
    void close();

private:
    static gboolean onScriptMessage(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer self);
    static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
    static gboolean onKeyPress(GtkWidget*, GdkEventKey*, gpointer self);
    static void onDestroy(GtkWidget*, gpointer self);
    static gboolean onDeleteEvent(GtkWidget*, GdkEvent*, gpointer self);
    void receive(JSCValue* value, WebKitScriptMessageReply* reply);
    static bool decideNavigation(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
    gboolean handleKey(GdkEventKey* event);

    bool closing_ = false;

    Shell& shell_;
    std::string label_;
    GtkWindow* window_ = nullptr;     // owned by GTK's list of toplevels
    WebKitWebView* webView_ = nullptr; // owned by window_
    GObjectPtr<WebKitUserContentManager> contentManager_;
    std::shared_ptr<ipc::EventSink> events_;
};

class Shell {
public:
    Shell(context::ApplicationContext context, ipc::CommandRouter router, const std::vector<Service>& services);
    ~Shell();
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    // Opens the windows the context declares and runs the loop until quit.
    int run();
    void quit();

    AppWindow* find(std::string_view label) const;
    std::vector<std::string> labels() const;
    // The error message when the window cannot be made.
    std::optional<std::string> createWindow(const context::WindowDefinition& definition);

    WebKitWebContext* webContext() const { return webContext_.get(); }
    const ipc::Dispatcher& dispatcher() const { return *dispatcher_; }
    const context::ApplicationContext& context() const { return context_; }

    // Called with a window's label when it starts to close or is destroyed.
    void onWindowClosed(std::function<void(const std::string&)> listener);

private:
    friend class AppWindow;
    // A closing window leaves the registry before it is destroyed.
    void releaseLabel(AppWindow& window);
    void windowDestroyed(AppWindow* window);
    void addOperations(ipc::OperationTable& table, const std::vector<Service>& services);

    context::ApplicationContext context_;
    GObjectPtr<WebKitWebContext> webContext_;
    std::unique_ptr<ipc::Dispatcher> dispatcher_;
    std::map<std::string, std::unique_ptr<AppWindow>, std::less<>> windows_;
    std::vector<std::unique_ptr<AppWindow>> closing_; // hidden, their pages finishing
    std::vector<std::function<void(const std::string&)>> closedListeners_;
    bool quitting_ = false;
};

// Operation groups, each registered by the shell at build time.
void addApplicationOperations(ipc::OperationTable& table);
void addWindowOperations(ipc::OperationTable& table, Shell& shell);
void addClipboardOperations(ipc::OperationTable& table);
void addOpenerOperations(ipc::OperationTable& table);
void addShortcutOperations(ipc::OperationTable& table, Shell& shell);

// Whether the desktop asks for dark application themes now.
bool desktopPrefersDark();

} // namespace parlevo::platform::linux_gtk
