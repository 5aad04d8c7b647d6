#pragma once

#include <atomic>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace parlevo::bridge {

inline constexpr const char* kUnansweredMessage = "The host dropped the request without an answer";

// The one way a request is answered: a JSON value, or the message of a
// failure. Implementations accept the answer from any thread and deliver it on
// the main loop; only the first answer counts.
class Reply {
public:
    virtual ~Reply() = default;
    virtual void succeed(nlohmann::json value) = 0;
    virtual void fail(std::string message) = 0;
};

using ReplyPtr = std::unique_ptr<Reply>;

// Enforces "exactly once": later answers are ignored, and a reply destroyed
// unanswered fails with kUnansweredMessage.
class OnceReply : public Reply {
public:
    void succeed(nlohmann::json value) final
    {
        if (!answered_.exchange(true))
            deliverValue(std::move(value));
    }
    void fail(std::string message) final
    {
        if (!answered_.exchange(true))
            deliverError(std::move(message));
    }

protected:
    // Derived destructors call this first, while their members still exist.
    void answerIfDropped()
    {
        if (!answered_.exchange(true))
            deliverError(kUnansweredMessage);
    }
    virtual void deliverValue(nlohmann::json value) = 0;
    virtual void deliverError(std::string message) = 0;

private:
    std::atomic<bool> answered_{false};
};

} // namespace parlevo::bridge
