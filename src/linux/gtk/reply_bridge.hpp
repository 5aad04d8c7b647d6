#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "bridge/reply.hpp"
#include "linux/gobject_ptr.hpp"

namespace parlevo::linux_gtk {

// Answers one request a page POSTed to the host: the value as JSON text with
// status 200, or a failure's message as plain text with status 422, which the
// view's client turns into a rejected promise.
class SchemeReply final : public bridge::OnceReply {
public:
    explicit SchemeReply(WebKitURISchemeRequest* request);
    ~SchemeReply() override;
    SchemeReply(const SchemeReply&) = delete;
    SchemeReply& operator=(const SchemeReply&) = delete;

private:
    void deliverValue(nlohmann::json value) override;
    void deliverError(std::string message) override;

    std::shared_ptr<WebKitURISchemeRequest> request_;
};

// Finishes `request` with `body` as the answer of a page's own-origin request.
void answerRequest(WebKitURISchemeRequest* request, int status, const char* contentType, std::string body);

} // namespace parlevo::linux_gtk
