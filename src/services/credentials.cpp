#include "services/credentials.hpp"

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "bridge/json_text.hpp"
#include "context/identity.hpp"

namespace parlevo::services {
namespace {

using nlohmann::json;

// How long a keyring request may take, its wait in the queue included. A
// healthy Secret Service answers in milliseconds; a stalled one must not keep
// the view waiting, nor hold up the requests queued behind it.
constexpr auto kKeyringBound = std::chrono::seconds(5);

// API keys are a few hundred characters at most; anything far longer is
// something else pasted by mistake, and would sit in the keyring and in every
// request.
constexpr std::size_t kMaxKeyBytes = 4096;

ports::Deadline deadlineFromNow()
{
    return std::chrono::steady_clock::now() + kKeyringBound;
}

// Keyring calls run one at a time in the order the views sent them, so a store
// followed by a removal can never land the other way round.
class SerialQueue : public std::enable_shared_from_this<SerialQueue> {
public:
    explicit SerialQueue(ports::TaskRunner& tasks)
        : tasks_(tasks)
    {
    }

    void post(std::function<void()> job)
    {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
            if (draining_)
                return;
            draining_ = true;
        }
        tasks_.spawn([self = shared_from_this()] { self->drain(); });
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
            } catch (...) {
                // The job's reply, dropped unanswered, fails on its own.
            }
        }
    }

    ports::TaskRunner& tasks_;
    std::mutex mutex_;
    std::deque<std::function<void()>> jobs_;
    bool draining_ = false;
};

// The view's reading: found with the key, missing, or unavailable with why.
json readingJson(Result<std::optional<std::string>> reading)
{
    if (!reading)
        return {{"status", "unavailable"}, {"reason", std::move(reading).error().message}};
    if (!reading->has_value())
        return {{"status", "missing"}};
    if (auto key = bridge::utf8String(std::move(**reading)))
        return {{"status", "found"}, {"key", std::move(*key)}};
    return {{"status", "unavailable"}, {"reason", "The stored key is not valid text"}};
}

using Reply = std::shared_ptr<bridge::Reply>;

struct KeyName {
    std::string_view provider; // as the views name it; empty for earlier versions' single key
    std::string_view account;
    std::string_view whose;
};

// A key per provider, so switching providers never loses the other's key. The
// single item of earlier versions stays readable until the view has moved it.
constexpr KeyName kKeyNames[] = {
    {"", "api-key", ""},
    {"openai", "api-key-openai", " for OpenAI"},
    {"gemini", "api-key-gemini", " for Google Gemini"},
    {"compatible", "api-key-compatible", " for an OpenAI-compatible server"},
};

std::string unknownProvider()
{
    return bridge::argumentError("provider", "\"openai\", \"gemini\" or \"compatible\"");
}

// The item named by the request's "provider", or why there is none.
Result<ports::KeyItem> itemOf(const json& args)
{
    std::string_view provider;
    if (const auto it = args.find("provider"); it != args.end() && !it->is_null()) {
        if (!it->is_string())
            return fail(unknownProvider());
        provider = it->get_ref<const std::string&>();
    }
    for (const auto& name : kKeyNames) {
        if (name.provider == provider)
            return ports::KeyItem{std::string(name.account),
                std::string(context::kProductName) + " API key" + std::string(name.whose)};
    }
    return fail(unknownProvider());
}

} // namespace

void addCredentialOperations(bridge::Registry& registry, ports::Keyring& keyring, ports::TaskRunner& tasks)
{
    auto queue = std::make_shared<SerialQueue>(tasks);

    registry.addOperation("keyring.get", [queue, &keyring](const bridge::Caller&, const json& args, bridge::ReplyPtr reply) {
        auto item = itemOf(args);
        if (!item)
            return reply->fail(std::move(item).error().message);
        queue->post([&keyring, item = std::move(*item), reply = Reply(std::move(reply)), deadline = deadlineFromNow()] {
            reply->succeed(readingJson(keyring.read(item, deadline)));
        });
    });

    registry.addOperation("keyring.set", [queue, &keyring](const bridge::Caller&, const json& args, bridge::ReplyPtr reply) {
        auto item = itemOf(args);
        if (!item)
            return reply->fail(std::move(item).error().message);
        const auto* key = bridge::stringArg(args, "key");
        if (!key)
            return reply->fail(bridge::argumentError("key", "a string"));
        if (key->empty())
            return reply->fail("An empty key cannot be stored; remove the key instead");
        if (key->size() > kMaxKeyBytes)
            return reply->fail("This key is too long to be an API key (more than " + std::to_string(kMaxKeyBytes / 1024)
                + " KB); check what was pasted");
        queue->post([&keyring, item = std::move(*item), key = *key, reply = Reply(std::move(reply)),
                        deadline = deadlineFromNow()] { bridge::answer(*reply, keyring.store(item, key, deadline)); });
    });

    registry.addOperation("keyring.delete", [queue, &keyring](const bridge::Caller&, const json& args, bridge::ReplyPtr reply) {
        auto item = itemOf(args);
        if (!item)
            return reply->fail(std::move(item).error().message);
        queue->post([&keyring, item = std::move(*item), reply = Reply(std::move(reply)), deadline = deadlineFromNow()] {
            bridge::answer(*reply, keyring.remove(item, deadline));
        });
    });
}

} // namespace parlevo::services
