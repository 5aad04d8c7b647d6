#pragma once

#include <webkit2/webkit2.h>

#include "bridge/reply.hpp"
#include "linux/gtk/gobject_ptr.hpp"

namespace parlevo::linux_gtk {

// Answers one script message. The value travels as JSON text, which the view's
// client parses; failures reject the page's promise with the message.
class WebKitReply final : public bridge::OnceReply {
public:
    WebKitReply(WebKitScriptMessageReply* reply, JSCContext* context);
    ~WebKitReply() override;
    WebKitReply(const WebKitReply&) = delete;
    WebKitReply& operator=(const WebKitReply&) = delete;

private:
    void deliverValue(nlohmann::json value) override;
    void deliverError(std::string message) override;

    struct Target;
    std::shared_ptr<Target> target_;
};

} // namespace parlevo::linux_gtk
