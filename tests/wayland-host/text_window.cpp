// A native Wayland GTK 3 window for the host's Wayland tests: a text view
// holding a text, all of it selected, that logs every key it receives.
//
//   wayland-text-window --title TITLE --text TEXT --log FILE
//
// Log lines: "press KEY MODIFIERS" / "release KEY MODIFIERS" (modifiers joined
// by '+', "-" for none).
#include <cstdio>
#include <memory>
#include <string>

#include <gtk/gtk.h>

namespace {

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

std::unique_ptr<FILE, FileCloser> gLog;

std::string modifierNames(guint state)
{
    static const std::pair<guint, const char*> kNames[] = {
        {GDK_SHIFT_MASK, "Shift"}, {GDK_CONTROL_MASK, "Control"}, {GDK_MOD1_MASK, "Alt"}, {GDK_SUPER_MASK, "Super"}};
    std::string names;
    for (const auto& [mask, name] : kNames) {
        if (state & mask)
            names += (names.empty() ? "" : "+") + std::string(name);
    }
    return names.empty() ? "-" : names;
}

gboolean onKey(GtkWidget*, GdkEventKey* event, gpointer)
{
    const char* name = gdk_keyval_name(event->keyval);
    std::fprintf(gLog.get(), "%s %s %s\n", event->type == GDK_KEY_PRESS ? "press" : "release", name ? name : "?",
        modifierNames(event->state).c_str());
    std::fflush(gLog.get());
    return FALSE; // the text view still handles the key
}

} // namespace

int main(int argc, char** argv)
{
    gchar* title = nullptr;
    gchar* text = nullptr;
    gchar* log = nullptr;
    const GOptionEntry entries[] = {
        {"title", 0, 0, G_OPTION_ARG_STRING, &title, "window title", nullptr},
        {"text", 0, 0, G_OPTION_ARG_STRING, &text, "text to show, all selected", nullptr},
        {"log", 0, 0, G_OPTION_ARG_FILENAME, &log, "key log", nullptr},
        {},
    };
    gdk_set_allowed_backends("wayland");
    GError* error = nullptr;
    if (!gtk_init_with_args(&argc, &argv, nullptr, entries, nullptr, &error)) {
        std::fprintf(stderr, "wayland-text-window: %s\n", error ? error->message : "no Wayland display");
        return 2;
    }
    if (!title || !text || !log) {
        std::fprintf(stderr, "wayland-text-window: --title, --text and --log are needed\n");
        return 2;
    }
    gLog.reset(std::fopen(log, "a"));

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), title);
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 200);
    GtkWidget* view = gtk_text_view_new();
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    gtk_text_buffer_set_text(buffer, text, -1);
    GtkTextIter start;
    GtkTextIter end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    gtk_text_buffer_select_range(buffer, &start, &end);
    g_signal_connect(view, "key-press-event", G_CALLBACK(onKey), nullptr);
    g_signal_connect(view, "key-release-event", G_CALLBACK(onKey), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(view);
    gtk_main();
    g_free(title);
    g_free(text);
    g_free(log);
    return 0;
}
