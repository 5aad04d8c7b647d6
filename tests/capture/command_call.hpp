#pragma once

// A paste-back command sent through the host's router as a view's request
// arrives, and its one answer awaited, for the tests that run it on a real desktop.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/dispatcher.hpp"
#include "bridge/permissions.hpp"
#include "bridge/registry.hpp"

namespace parlevo::capturetest {

struct Answered {
    bool ok = false;
    nlohmann::json value; // the value, or the failure message as a string
};

namespace detail {

struct Mailbox {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<Answered> answers;
};

// Answers may come from any thread.
class MailboxReply : public bridge::Reply {
public:
    explicit MailboxReply(std::shared_ptr<Mailbox> mailbox)
        : mailbox_(std::move(mailbox))
    {
    }
    void succeed(nlohmann::json value) override { post({true, std::move(value)}); }
    void fail(std::string message) override { post({false, std::move(message)}); }

private:
    void post(Answered answer)
    {
        {
            std::lock_guard lock(mailbox_->mutex);
            mailbox_->answers.push_back(std::move(answer));
        }
        mailbox_->arrived.notify_all();
    }
    std::shared_ptr<Mailbox> mailbox_;
};

} // namespace detail

// The host's paste-back commands, remember_paste_target being one no page may
// call (the host's capture runs it itself), granted to the views' windows for
// the tests that drive them by hand.
inline constexpr std::string_view kCommandWindows[] = {"main", "floating"};
inline constexpr bridge::Operation kCommandRows[] = {
    {.name = "remember_paste_target", .windows = kCommandWindows},
    {.name = "paste_in_place", .windows = kCommandWindows},
};
inline constexpr bridge::PermissionSet kCommandPermissions{kCommandRows};

inline Answered callThrough(const bridge::Registry& registry, const std::string& name)
{
    using namespace std::chrono_literals;
    const bridge::Dispatcher dispatcher(kCommandPermissions, registry);
    auto mailbox = std::make_shared<detail::Mailbox>();
    const auto request = nlohmann::json{{"name", name}}.dump();
    dispatcher.dispatch({"main", {}}, request, std::make_unique<detail::MailboxReply>(mailbox));
    std::unique_lock lock(mailbox->mutex);
    if (!mailbox->arrived.wait_for(lock, 60s, [&] { return !mailbox->answers.empty(); })) {
        ADD_FAILURE() << name << " never answered";
        return {};
    }
    EXPECT_EQ(mailbox->answers.size(), 1u);
    return mailbox->answers.front();
}

} // namespace parlevo::capturetest
