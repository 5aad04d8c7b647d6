#include "linux/gtk/clipboard.hpp"

#include <memory>

#include <gtk/gtk.h>

#include "linux/guard.hpp"

namespace parlevo::linux_gtk {
namespace {

using Done = std::function<void(Result<std::string>)>;

::GtkClipboard* systemClipboard()
{
    return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
}

void answerWithText(::GtkClipboard*, const gchar* text, gpointer data)
{
    const std::unique_ptr<Done> done(static_cast<Done*>(data));
    linux_glib::guarded("reading the clipboard", [&] {
        if (!text)
            return (*done)(fail("The clipboard holds no text"));
        (*done)(std::string(text));
    });
}

} // namespace

void GtkClipboard::readText(Done done)
{
    // The owner may be another application: ask without blocking the loop.
    gtk_clipboard_request_text(systemClipboard(), answerWithText, std::make_unique<Done>(std::move(done)).release());
}

void GtkClipboard::writeText(const std::string& text)
{
    gtk_clipboard_set_text(systemClipboard(), text.data(), static_cast<gint>(text.size()));
    // Lets a clipboard manager keep the text after Parlevo quits.
    gtk_clipboard_set_can_store(systemClipboard(), nullptr, 0);
}

} // namespace parlevo::linux_gtk
