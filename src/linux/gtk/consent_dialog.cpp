#include "linux/gtk/consent_dialog.hpp"

#include <set>

#include <gtk/gtk.h>

#include "linux/gtk/active_window.hpp"
#include "linux/guard.hpp"

namespace parlevo::linux_gtk {

// The dialogs on screen, so that they can be closed unanswered at the end.
struct ConsentDialogs::Open {
    std::set<GtkWidget*> dialogs;
};

namespace {

struct Pending {
    std::function<void(bool)> answered;
    std::weak_ptr<ConsentDialogs::Open> open;
    GtkWidget* dialog = nullptr;
};

void onResponse(GtkDialog* dialog, gint response, gpointer data)
{
    auto* pending = static_cast<Pending*>(data);
    auto answered = std::move(pending->answered);
    pending->answered = nullptr;
    gtk_widget_destroy(GTK_WIDGET(dialog)); // may free `pending`
    if (answered)
        linux_glib::guarded("answering a question", [&] { answered(response == GTK_RESPONSE_ACCEPT); });
}

void freePending(gpointer data, GClosure*)
{
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    if (auto open = pending->open.lock())
        open->dialogs.erase(pending->dialog);
}

} // namespace

ConsentDialogs::ConsentDialogs()
    : open_(std::make_shared<Open>())
{
}

ConsentDialogs::~ConsentDialogs()
{
    // Unanswered: the handlers' owners are going too.
    const auto dialogs = std::move(open_->dialogs);
    open_.reset();
    for (auto* dialog : dialogs) {
        g_signal_handlers_disconnect_matched(dialog, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
            reinterpret_cast<gpointer>(onResponse), nullptr);
        gtk_widget_destroy(dialog);
    }
}

void ConsentDialogs::ask(const ports::Question& question, std::function<void(bool accepted)> answered)
{
    auto* dialog = gtk_message_dialog_new(activeWindow(), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
        "%s", question.title.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", question.detail.c_str());
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Cancel", GTK_RESPONSE_CANCEL, question.acceptLabel.c_str(),
        GTK_RESPONSE_ACCEPT, nullptr);
    // Enter declines: allowing takes a deliberate choice.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    gtk_window_set_title(GTK_WINDOW(dialog), question.title.c_str());
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);

    auto pending = std::make_unique<Pending>(Pending{std::move(answered), open_, dialog});
    open_->dialogs.insert(dialog);
    // Closing the dialog by its close control or Escape answers as Cancel does.
    g_signal_connect_data(dialog, "response", G_CALLBACK(onResponse), pending.release(), freePending,
        GConnectFlags{});
    gtk_window_present(GTK_WINDOW(dialog));
}

} // namespace parlevo::linux_gtk
