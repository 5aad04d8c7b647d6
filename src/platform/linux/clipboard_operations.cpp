#include "ipc/json_text.hpp"
#include "platform/guard.hpp"
#include "platform/linux/shell.hpp"

namespace parlevo::platform::linux_gtk {
namespace {

GtkClipboard* systemClipboard()
{
    return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
}

void answerWithText(GtkClipboard*, const gchar* text, gpointer data)
{
    // Owned again here whatever happens; dropped unanswered, it answers by itself.
    const std::unique_ptr<ipc::ReplyPtr> reply(static_cast<ipc::ReplyPtr*>(data));
    guarded("reading the clipboard", [&] {
        if (!text)
            return (*reply)->fail("The clipboard holds no text");
        auto value = ipc::utf8String(text);
        if (!value)
            return (*reply)->fail("The clipboard text is not valid UTF-8");
        (*reply)->succeed(std::move(*value));
    });
}

} // namespace

void addClipboardOperations(ipc::OperationTable& table)
{
    table.add("clipboard.readText", [](const ipc::Caller&, const nlohmann::json&, ipc::ReplyPtr reply) {
        // The owner may be another application: ask without blocking the loop.
        gtk_clipboard_request_text(systemClipboard(), answerWithText,
            std::make_unique<ipc::ReplyPtr>(std::move(reply)).release());
    });
    table.add("clipboard.writeText", [](const ipc::Caller&, const nlohmann::json& args, ipc::ReplyPtr reply) {
        const auto* text = ipc::stringArg(args, "text");
        if (!text)
            return reply->fail(ipc::argumentError("text", "a string"));
        gtk_clipboard_set_text(systemClipboard(), text->data(), static_cast<gint>(text->size()));
        // Lets a clipboard manager keep the text after Parlevo quits.
        gtk_clipboard_set_can_store(systemClipboard(), nullptr, 0);
        reply->succeed(nullptr);
    });
}

} // namespace parlevo::platform::linux_gtk
