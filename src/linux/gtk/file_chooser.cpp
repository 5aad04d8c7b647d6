#include "linux/gtk/file_chooser.hpp"

#include <memory>

#include <gtk/gtk.h>

#include "linux/gtk/active_window.hpp"
#include "linux/gobject_ptr.hpp"
#include "linux/guard.hpp"

namespace parlevo::linux_gtk {
namespace {

struct Pending {
    std::function<void(std::optional<std::string>)> chosen;
};

void onResponse(GtkNativeDialog* dialog, gint response, gpointer data)
{
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    std::optional<std::string> path;
    if (response == GTK_RESPONSE_ACCEPT) {
        linux_glib::GCharPtr chosen(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
        if (chosen)
            path = chosen.get();
    }
    // The reference taken when it was shown.
    g_object_unref(dialog);
    linux_glib::guarded("answering where to save", [&] { pending->chosen(std::move(path)); });
}

} // namespace

void NativeFileChooser::chooseSavePath(const ports::SaveQuestion& question, std::function<void(std::optional<std::string>)> chosen)
{
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(question.title.c_str(), activeWindow(),
        GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_current_name(chooser, question.suggestedName.c_str());
    if (const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS))
        gtk_file_chooser_set_current_folder(chooser, documents);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    g_signal_connect(dialog, "response", G_CALLBACK(onResponse), new Pending{std::move(chosen)});
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

} // namespace parlevo::linux_gtk
