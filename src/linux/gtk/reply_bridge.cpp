#include "linux/gtk/reply_bridge.hpp"

#include "bridge/json_text.hpp"
#include "linux/glib_tasks.hpp"

namespace parlevo::linux_gtk {
namespace {

constexpr int kFailureStatus = 422;

// WebKit objects belong to the main thread; answers from workers hop over.
void onMainThread(std::function<void()> work)
{
    if (g_main_context_is_owner(g_main_context_default()))
        work();
    else
        linux_glib::runOnMainLoop(std::move(work));
}

} // namespace

void answerRequest(WebKitURISchemeRequest* request, int status, const char* contentType, std::string body)
{
    const auto size = static_cast<gint64>(body.size());
    auto owned = std::make_unique<std::string>(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
        [](gpointer p) { std::unique_ptr<std::string>(static_cast<std::string*>(p)); }, owned.get());
    owned.release(); // now owned by bytes
    auto stream = linux_glib::adopt(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    auto response = linux_glib::adopt(webkit_uri_scheme_response_new(stream.get(), size));
    webkit_uri_scheme_response_set_content_type(response.get(), contentType);
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

SchemeReply::SchemeReply(WebKitURISchemeRequest* request)
    : request_(static_cast<WebKitURISchemeRequest*>(g_object_ref(request)), linux_glib::GObjectUnref{})
{
}

SchemeReply::~SchemeReply()
{
    answerIfDropped();
    // A reply often ends on the worker that answered it; the last reference to
    // WebKit's request must still be dropped on the main thread.
    onMainThread([request = std::move(request_)] { });
}

void SchemeReply::deliverValue(nlohmann::json value)
{
    auto text = bridge::dumpJson(value);
    if (!text) {
        deliverError("The answer is not valid UTF-8");
        return;
    }
    onMainThread([request = request_, text = std::move(*text)]() mutable {
        answerRequest(request.get(), 200, "application/json", std::move(text));
    });
}

void SchemeReply::deliverError(std::string message)
{
    onMainThread([request = request_, message = std::move(message)]() mutable {
        answerRequest(request.get(), kFailureStatus, "text/plain; charset=utf-8", std::move(message));
    });
}

} // namespace parlevo::linux_gtk
