#include "linux/gtk/automation.hpp"

#include <memory>

#include "context/identity.hpp"
#include "linux/guard.hpp"

namespace parlevo::linux_gtk {
namespace {

using MainView = std::function<WebKitWebView*()>;

WebKitWebView* createWebView(WebKitAutomationSession*, gpointer data)
{
    return linux_glib::guarded("an automation request", [data] { return (*static_cast<MainView*>(data))(); },
        static_cast<WebKitWebView*>(nullptr));
}

void startAutomation(WebKitWebContext*, WebKitAutomationSession* session, gpointer data)
{
    auto* info = webkit_application_info_new();
    webkit_application_info_set_name(info, context::kProductName.data()); // a literal, so NUL-terminated
    webkit_application_info_set_version(info, context::kVersionMajor, context::kVersionMinor, context::kVersionPatch);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(createWebView), data);
}

} // namespace

void allowAutomation(WebKitWebContext* context, std::function<WebKitWebView*()> mainView)
{
    webkit_web_context_set_automation_allowed(context, TRUE);
    // Lives as long as the context.
    auto* data = std::make_unique<MainView>(std::move(mainView)).release();
    g_object_set_data_full(G_OBJECT(context), "parlevo-automation", data,
        [](gpointer p) { std::unique_ptr<MainView>(static_cast<MainView*>(p)); });
    g_signal_connect(context, "automation-started", G_CALLBACK(startAutomation), data);
}

} // namespace parlevo::linux_gtk
