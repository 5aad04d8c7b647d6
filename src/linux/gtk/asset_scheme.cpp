#include "linux/gtk/asset_scheme.hpp"

#include <memory>
#include <string>

#include "linux/guard.hpp"
#include "linux/gtk/gobject_ptr.hpp"

namespace parlevo::linux_gtk {
namespace {

using Assets = std::span<const context::Asset>;

void finishWithError(WebKitURISchemeRequest* request, const char* message)
{
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_INVALID_DATA, message);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void answerAsset(WebKitURISchemeRequest* request, Assets assets)
{
    const auto& asset = context::assetForRequest(assets, webkit_uri_scheme_request_get_path(request));
    auto bytes = context::decompress(asset);
    if (!bytes)
        return finishWithError(request, "damaged view asset");
    const auto size = static_cast<gint64>(bytes->size());
    auto owned = std::make_unique<std::string>(std::move(*bytes));
    GBytes* gbytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
        [](gpointer p) { std::unique_ptr<std::string>(static_cast<std::string*>(p)); }, owned.get());
    owned.release(); // now owned by gbytes
    auto stream = adopt(g_memory_input_stream_new_from_bytes(gbytes));
    g_bytes_unref(gbytes);
    auto response = adopt(webkit_uri_scheme_response_new(stream.get(), size));
    webkit_uri_scheme_response_set_content_type(response.get(), std::string(asset.mimeType).c_str());
    webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void serveAsset(WebKitURISchemeRequest* request, gpointer data)
{
    // Every path before the answer can only fail before finishing the request.
    if (!linux_glib::guarded("serving a view asset", [&] { answerAsset(request, *static_cast<const Assets*>(data)); }))
        finishWithError(request, "the view asset could not be served");
}

} // namespace

void registerAssetScheme(WebKitWebContext* context, const std::span<const context::Asset>& assets)
{
    webkit_web_context_register_uri_scheme(context, kScheme, serveAsset, const_cast<Assets*>(&assets), nullptr);
}

} // namespace parlevo::linux_gtk
