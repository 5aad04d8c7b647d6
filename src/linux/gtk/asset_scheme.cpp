#include "linux/gtk/asset_scheme.hpp"

#include <memory>
#include <string>

#include "bridge/protocol.hpp"
#include "linux/guard.hpp"
#include "linux/gobject_ptr.hpp"
#include "linux/gtk/reply_bridge.hpp"

namespace parlevo::linux_gtk {
namespace {

void finishWithError(WebKitURISchemeRequest* request, const char* message)
{
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_INVALID_DATA, message);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void answerAsset(WebKitURISchemeRequest* request, std::span<const context::Asset> assets)
{
    const auto& asset = context::assetForRequest(assets, webkit_uri_scheme_request_get_path(request));
    auto bytes = context::decompress(asset);
    if (!bytes)
        return finishWithError(request, "damaged view asset");
    answerRequest(request, 200, std::string(asset.mimeType).c_str(), std::move(*bytes));
}

void serve(WebKitURISchemeRequest* request, gpointer data)
{
    const auto& routes = *static_cast<const SchemeRoutes*>(data);
    const gchar* path = webkit_uri_scheme_request_get_path(request);
    if (path && path == protocol::kRequestPath) {
        // The request's reply answers by itself if this fails half-way.
        linux_glib::guarded("a request from a view", [&] { routes.hostRequest(request); });
        return;
    }
    // Every path before the answer can only fail before finishing the request.
    if (!linux_glib::guarded("serving a view asset", [&] { answerAsset(request, routes.assets); }))
        finishWithError(request, "the view asset could not be served");
}

} // namespace

void registerAppScheme(WebKitWebContext* context, const SchemeRoutes& routes)
{
    webkit_web_context_register_uri_scheme(context, kScheme, serve, const_cast<SchemeRoutes*>(&routes), nullptr);
}

} // namespace parlevo::linux_gtk
