#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bridge/registry.hpp"
#include "bridge/reply.hpp"
#include "linux/config_files.hpp"
#include "linux/glib_tasks.hpp"
#include "net/curl_http_client.hpp"
#include "services/approved_server.hpp"
#include "services/enhance.hpp"
#include "services/host_state.hpp"
#include "services/provider_http.hpp"
#include "support/fakes.hpp"

namespace parlevo::test {

// What one request was answered with, filled in from whichever thread answers.
struct Answer {
    std::mutex mutex;
    std::condition_variable changed;
    int answers = 0;
    std::optional<nlohmann::json> value;
    std::optional<std::string> error;
};

class RecordingReply : public bridge::Reply {
public:
    explicit RecordingReply(std::shared_ptr<Answer> answer) : answer_(std::move(answer)) {}
    void succeed(nlohmann::json value) override
    {
        std::lock_guard lock(answer_->mutex);
        ++answer_->answers;
        answer_->value = std::move(value);
        answer_->changed.notify_all();
    }
    void fail(std::string message) override
    {
        std::lock_guard lock(answer_->mutex);
        ++answer_->answers;
        answer_->error = std::move(message);
        answer_->changed.notify_all();
    }

private:
    std::shared_ptr<Answer> answer_;
};

// The provider request on the real Linux implementations (GLib workers, the
// curl client): enhance, enhance.cancel and server.models over the settings
// and keys a test sets, and the exchange they send through.
struct ServiceHost {
    linux_glib::GlibTaskRunner tasks;
    net::CurlHttpClient http;
    MemoryConfig config;
    services::ApprovedServer server{config};
    bridge::Registry registry;
    // Read on the main thread, where the operations are called.
    services::SettingsRecord settings = services::defaultSettings();
    std::map<std::string, std::string, std::less<>> keys;
    std::shared_ptr<services::ProviderExchange> exchange = services::ProviderExchange::create(http, tasks, server);

    ServiceHost()
    {
        services::addEnhanceOperations(registry, http, tasks, server,
            {.settings = [this] { return settings; },
                .key = [this](std::string_view provider) -> std::optional<std::string> {
                    const auto it = keys.find(provider);
                    return it == keys.end() ? std::nullopt : std::optional(it->second);
                },
                .record = [](const services::UsageToRecord&) { return std::optional<services::UsageEntry>(); }});
    }
};

// Starts one operation; the answer may come later, from a worker.
inline std::shared_ptr<Answer> start(const bridge::Registry& table, const std::string& name,
    const nlohmann::json& args, const std::string& window = "main")
{
    auto answer = std::make_shared<Answer>();
    const auto* handler = table.find(name);
    if (!handler) {
        ADD_FAILURE() << "no operation " << name;
        return answer;
    }
    (*handler)(bridge::Caller{window, {}}, args, std::make_unique<RecordingReply>(answer));
    return answer;
}

inline bool answered(Answer& answer)
{
    std::lock_guard lock(answer.mutex);
    return answer.answers > 0;
}

// Waits for the answer while letting the main context run, as the app's loop
// would. The limit only keeps a broken build from hanging the suite.
inline Answer& await(Answer& answer)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    std::unique_lock lock(answer.mutex);
    while (answer.answers == 0 && std::chrono::steady_clock::now() < giveUp) {
        lock.unlock();
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        lock.lock();
        answer.changed.wait_for(lock, std::chrono::milliseconds(20));
    }
    EXPECT_EQ(answer.answers, 1) << "the operation was not answered exactly once";
    return answer;
}

inline std::shared_ptr<Answer> call(const bridge::Registry& table, const std::string& name,
    const nlohmann::json& args = nlohmann::json::object())
{
    auto answer = start(table, name, args);
    await(*answer);
    return answer;
}

// Sends `send` through the exchange for `window`: answered {status, body} or
// the failure, from a worker, or at once when the exchange refuses it.
inline std::shared_ptr<Answer> sendThrough(
    services::ProviderExchange& exchange, services::ProviderSend send, const std::string& window = "main")
{
    auto answer = std::make_shared<Answer>();
    auto reply = std::make_shared<RecordingReply>(answer);
    auto started = exchange.send(window, std::move(send), [reply](Result<ports::HttpResponse> result) {
        if (!result)
            return reply->fail(std::move(result).error().message);
        reply->succeed({{"status", result->status}, {"body", std::move(result->body)}});
    });
    if (!started)
        reply->fail(std::move(started).error().message);
    return answer;
}

struct ProcessResult {
    int status = -1;
    std::string output;
};

// Runs a program (no shell) with `input` on stdin; collects stdout. Its stderr
// goes to the test's own unless `quiet`.
ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& input = {}, bool quiet = false);

// A program started by a test, stopped (by its own pid) when this goes away.
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& argv);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();
    // One line of the child's stdout, without the line feed; empty at its end.
    std::string readLine();

private:
    int pid_ = -1;
    int output_ = -1;
};

// A directory removed with everything in it when this goes away.
class TempDir {
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The system keyring's items in memory; every call counted.
class MemoryKeyring final : public ports::Keyring {
public:
    Result<std::optional<std::string>> read(const ports::KeyItem& item, ports::Deadline) override
    {
        std::lock_guard lock(mutex_);
        ++calls_;
        const auto it = items_.find(item.account);
        return it == items_.end() ? std::nullopt : std::optional(it->second);
    }
    Result<void> store(const ports::KeyItem& item, const std::string& key, ports::Deadline) override
    {
        std::lock_guard lock(mutex_);
        ++calls_;
        items_[item.account] = key;
        return {};
    }
    Result<void> remove(const ports::KeyItem& item, ports::Deadline) override
    {
        std::lock_guard lock(mutex_);
        ++calls_;
        items_.erase(item.account);
        return {};
    }
    int calls() const
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> items_;
    int calls_ = 0;
};

// The host's settings, keys and ledger in a scratch folder over `keyring`,
// with their operations, as the composed host starts them.
class StateHost {
public:
    explicit StateHost(ports::Keyring& keyring) : keyring_(keyring) { start(); }
    StateHost(const StateHost&) = delete;
    StateHost& operator=(const StateHost&) = delete;
    ~StateHost() { stop(); }

    // The next run of the host, on the same folder and keyring.
    void restart()
    {
        stop();
        start();
    }

    bridge::Registry registry;
    std::shared_ptr<services::HostState> state;

private:
    void start()
    {
        registry = {};
        state = services::addHostStateOperations(registry,
            {.configFolder = config_, .dataFolder = data_, .keyring = keyring_, .tasks = tasks_});
    }
    // Once every file is written and every answer in, nothing of this run is left to run.
    void stop()
    {
        state->finishWrites();
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }

    ports::Keyring& keyring_;
    TempDir folder_;
    linux_glib::ConfigFiles config_{folder_.path() + "/config"};
    linux_glib::ConfigFiles data_{folder_.path() + "/data"};
    linux_glib::GlibTaskRunner tasks_;
};

} // namespace parlevo::test
