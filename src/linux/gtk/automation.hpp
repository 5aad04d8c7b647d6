#pragma once

#include <functional>

#include <webkit2/webkit2.h>

namespace parlevo::linux_gtk {

// Lets WebKitWebDriver drive the views (end-to-end build only): the driver's
// browsing context is the view `mainView` answers.
void allowAutomation(WebKitWebContext* context, std::function<WebKitWebView*()> mainView);

} // namespace parlevo::linux_gtk
