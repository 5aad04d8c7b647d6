#include "linux/gtk/focused_selection.hpp"

#include <memory>
#include <utility>

#include <gtk/gtk.h>

#include "linux/gtk/window.hpp"
#include "linux/guard.hpp"

namespace parlevo::linux_gtk {
namespace {

using linux_glib::guarded;

// One wait for a window's focus. It ends once: the window turns active, the
// bound passes, or the window is destroyed; then it lets go of every signal
// and timer it holds and deletes itself.
class FocusWait {
public:
    static void start(GtkWindow* window, std::chrono::milliseconds bound, std::function<void(bool)> done)
    {
        auto* wait = new FocusWait(window, std::move(done));
        wait->activeHandler_ = g_signal_connect(window, "notify::is-active", G_CALLBACK(onActive), wait);
        wait->destroyHandler_ = g_signal_connect(window, "destroy", G_CALLBACK(onDestroy), wait);
        wait->timer_ = g_timeout_add(static_cast<guint>(bound.count()), onTimeout, wait);
        // Already active: answered from the loop, as a later focus would be.
        if (gtk_window_is_active(window))
            wait->idle_ = g_idle_add(onIdle, wait);
    }

private:
    FocusWait(GtkWindow* window, std::function<void(bool)> done)
        : window_(window), done_(std::move(done))
    {
    }

    void finish(bool focused)
    {
        g_signal_handler_disconnect(window_, activeHandler_);
        g_signal_handler_disconnect(window_, destroyHandler_);
        if (timer_)
            g_source_remove(timer_);
        if (idle_)
            g_source_remove(idle_);
        const std::unique_ptr<FocusWait> self(this);
        auto done = std::move(done_);
        guarded("answering a window's focus", [&] { done(focused); });
    }

    static void onActive(GObject*, GParamSpec*, gpointer data)
    {
        auto* wait = static_cast<FocusWait*>(data);
        if (gtk_window_is_active(wait->window_))
            wait->finish(true);
    }
    static void onDestroy(GtkWidget*, gpointer data) { static_cast<FocusWait*>(data)->finish(false); }
    static gboolean onTimeout(gpointer data)
    {
        auto* wait = static_cast<FocusWait*>(data);
        wait->timer_ = 0;
        wait->finish(false);
        return G_SOURCE_REMOVE;
    }
    static gboolean onIdle(gpointer data)
    {
        auto* wait = static_cast<FocusWait*>(data);
        wait->idle_ = 0;
        wait->finish(true);
        return G_SOURCE_REMOVE;
    }

    GtkWindow* window_;
    std::function<void(bool)> done_;
    gulong activeHandler_ = 0;
    gulong destroyHandler_ = 0;
    guint timer_ = 0;
    guint idle_ = 0;
};

using Done = std::function<void(Result<std::string>)>;

void answerWithText(::GtkClipboard*, const gchar* text, gpointer data)
{
    const std::unique_ptr<Done> done(static_cast<Done*>(data));
    guarded("reading the selection", [&] {
        if (!text)
            return (*done)(fail("Nothing is selected"));
        (*done)(std::string(text));
    });
}

} // namespace

void GtkFocusedSelection::whenFocused(ports::HostWindow& window, std::chrono::milliseconds bound, std::function<void(bool)> done)
{
    auto* own = dynamic_cast<AppWindow*>(&window);
    GtkWidget* toplevel = own && own->webView() ? gtk_widget_get_toplevel(GTK_WIDGET(own->webView())) : nullptr;
    if (!toplevel || !GTK_IS_WINDOW(toplevel)) {
        g_idle_add_once([](gpointer data) {
            const std::unique_ptr<std::function<void(bool)>> answer(static_cast<std::function<void(bool)>*>(data));
            guarded("answering a window's focus", [&] { (*answer)(false); });
        }, new std::function<void(bool)>(std::move(done)));
        return;
    }
    FocusWait::start(GTK_WINDOW(toplevel), bound, std::move(done));
}

void GtkFocusedSelection::readSelected(Done done)
{
    // The owner is another application: ask without blocking the loop.
    gtk_clipboard_request_text(gtk_clipboard_get(GDK_SELECTION_PRIMARY), answerWithText,
        std::make_unique<Done>(std::move(done)).release());
}

} // namespace parlevo::linux_gtk
