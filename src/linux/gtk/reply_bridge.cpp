#include "linux/gtk/reply_bridge.hpp"

#include "bridge/json_text.hpp"
#include "linux/glib_tasks.hpp"

namespace parlevo::linux_gtk {

struct ScriptReplyUnref {
    void operator()(WebKitScriptMessageReply* reply) const { webkit_script_message_reply_unref(reply); }
};

struct WebKitReply::Target {
    std::unique_ptr<WebKitScriptMessageReply, ScriptReplyUnref> reply;
    GObjectPtr<JSCContext> context;
};

namespace {

// WebKit objects belong to the main thread; answers from workers hop over.
void onMainThread(std::function<void()> work)
{
    if (g_main_context_is_owner(g_main_context_default()))
        work();
    else
        linux_glib::runOnMainLoop(std::move(work));
}

} // namespace

WebKitReply::WebKitReply(WebKitScriptMessageReply* reply, JSCContext* context)
    : target_(std::make_shared<Target>(Target{
        std::unique_ptr<WebKitScriptMessageReply, ScriptReplyUnref>(webkit_script_message_reply_ref(reply)),
        retain(context)}))
{
}

WebKitReply::~WebKitReply()
{
    answerIfDropped();
    // A reply often ends on the worker that answered it; the last reference to
    // WebKit's objects must still be dropped on the main thread.
    onMainThread([target = std::move(target_)] { });
}

void WebKitReply::deliverValue(nlohmann::json value)
{
    auto text = bridge::dumpJson(value);
    if (!text) {
        deliverError("The answer is not valid UTF-8");
        return;
    }
    onMainThread([target = target_, text = std::move(*text)] {
        auto result = adopt(jsc_value_new_string(target->context.get(), text.c_str()));
        webkit_script_message_reply_return_value(target->reply.get(), result.get());
    });
}

void WebKitReply::deliverError(std::string message)
{
    onMainThread([target = target_, message = std::move(message)] {
        webkit_script_message_reply_return_error_message(target->reply.get(), message.c_str());
    });
}

} // namespace parlevo::linux_gtk
