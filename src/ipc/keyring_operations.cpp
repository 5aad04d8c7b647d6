#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

#include "ipc/json_text.hpp"
#include "ipc/service_operations.hpp"
#include "platform/async.hpp"
#include "platform/keyring.hpp"

namespace parlevo::ipc {
namespace {

using nlohmann::json;

// How long a keyring request may take, its wait in the queue included. A
// healthy Secret Service answers in milliseconds; a stalled one must not keep
// the view waiting, nor hold up the requests queued behind it.
constexpr auto kKeyringBound = std::chrono::seconds(5);

platform::Deadline deadlineFromNow()
{
    return std::chrono::steady_clock::now() + kKeyringBound;
}

// Keyring calls run one at a time in the order the views sent them, so a store
// followed by a removal can never land the other way round.
class SerialQueue : public std::enable_shared_from_this<SerialQueue> {
public:
    void post(std::function<void()> job)
    {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
            if (draining_)
                return;
            draining_ = true;
        }
        platform::spawnDetached([self = shared_from_this()] { self->drain(); });
    }

private:
    void drain()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::lock_guard lock(mutex_);
                if (jobs_.empty()) {
                    draining_ = false;
                    return;
                }
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            try {
                job();
            } catch (const std::exception&) {
                // The job's reply, dropped unanswered, fails on its own.
            }
        }
    }

    std::mutex mutex_;
    std::deque<std::function<void()>> jobs_;
    bool draining_ = false;
};

json readingJson(platform::KeyReading reading)
{
    using Status = platform::KeyReading::Status;
    switch (reading.status) {
    case Status::Found:
        if (auto key = utf8String(std::move(reading.key)))
            return {{"status", "found"}, {"key", std::move(*key)}};
        return {{"status", "unavailable"}, {"reason", "The stored key is not valid text"}};
    case Status::Missing:
        return {{"status", "missing"}};
    case Status::Unavailable:
        break;
    }
    return {{"status", "unavailable"}, {"reason", std::move(reading.reason)}};
}

void answerWith(Reply& reply, const std::optional<std::string>& failure)
{
    if (failure)
        reply.fail(*failure);
    else
        reply.succeed(nullptr);
}

} // namespace

void addKeyringOperations(OperationTable& table)
{
    auto queue = std::make_shared<SerialQueue>();

    table.add("keyring.get", [queue](const Caller&, const json&, ReplyPtr reply) {
        queue->post([reply = std::shared_ptr<Reply>(std::move(reply)), deadline = deadlineFromNow()] {
            reply->succeed(readingJson(platform::readApiKey(deadline)));
        });
    });

    table.add("keyring.set", [queue](const Caller&, const json& args, ReplyPtr reply) {
        const auto* key = stringArg(args, "key");
        if (!key) {
            reply->fail(argumentError("key", "a string"));
            return;
        }
        if (key->empty()) {
            reply->fail("An empty key cannot be stored; remove the key instead");
            return;
        }
        queue->post([key = *key, reply = std::shared_ptr<Reply>(std::move(reply)), deadline = deadlineFromNow()] {
            answerWith(*reply, platform::storeApiKey(key, deadline));
        });
    });

    table.add("keyring.delete", [queue](const Caller&, const json&, ReplyPtr reply) {
        queue->post([reply = std::shared_ptr<Reply>(std::move(reply)), deadline = deadlineFromNow()] {
            answerWith(*reply, platform::removeApiKey(deadline));
        });
    });
}

} // namespace parlevo::ipc
