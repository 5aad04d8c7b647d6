#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace parlevo::ipc {

// The one way a request is answered. Implementations accept the answer from any
// thread and deliver it on the main loop; only the first answer counts.
class Reply {
public:
    virtual ~Reply() = default;
    virtual void succeed(nlohmann::json value) = 0;
    virtual void fail(std::string message) = 0;
};

using ReplyPtr = std::unique_ptr<Reply>;

} // namespace parlevo::ipc
