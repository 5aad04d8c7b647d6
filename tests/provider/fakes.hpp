#pragma once

// Stand-ins below the ports for the provider request tests: task runners that
// let a test run the main thread's work, scripted HTTP clients, a view's
// event sink and replies that keep what they were answered.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/registry.hpp"
#include "bridge/reply.hpp"
#include "ports/http_client.hpp"
#include "ports/task_runner.hpp"
#include "support/fakes.hpp"

namespace parlevo::test {

// Work for a worker runs at once; work for the main thread, from any thread,
// waits until the test runs it.
struct StepTasks final : ports::TaskRunner {
    std::mutex mutex;
    std::vector<std::function<void()>> mainThread;
    void spawn(std::function<void()> work) override { work(); }
    void onMainThread(std::function<void()> work) override
    {
        std::lock_guard lock(mutex);
        mainThread.push_back(std::move(work));
    }
    void runMainThread()
    {
        std::vector<std::function<void()>> due;
        {
            std::lock_guard lock(mutex);
            due.swap(mainThread);
        }
        for (auto& work : due)
            work();
    }
};

// Workers are threads; main-thread work waits until the test thread runs it.
class ThreadedTasks final : public ports::TaskRunner {
public:
    ~ThreadedTasks() override { joinWorkers(); }
    void spawn(std::function<void()> work) override
    {
        std::lock_guard lock(mutex_);
        workers_.emplace_back(std::move(work));
    }
    void onMainThread(std::function<void()> work) override
    {
        std::lock_guard lock(mutex_);
        due_.push_back(std::move(work));
        ready_.notify_one();
    }
    // Runs the main thread's work as it comes until `done`, checking `meanwhile` after each.
    void runUntil(const std::function<bool()>& done, const std::function<void()>& meanwhile = [] {})
    {
        while (!done()) {
            std::unique_lock lock(mutex_);
            if (!ready_.wait_for(lock, std::chrono::milliseconds(50), [this] { return !due_.empty(); }))
                continue;
            auto work = std::move(due_.front());
            due_.pop_front();
            lock.unlock();
            work();
            meanwhile();
        }
    }
    // Waits for every worker to end, then runs what they left for the main thread.
    void settle()
    {
        joinWorkers();
        for (;;) {
            std::unique_lock lock(mutex_);
            if (due_.empty())
                return;
            auto work = std::move(due_.front());
            due_.pop_front();
            lock.unlock();
            work();
        }
    }

private:
    void joinWorkers()
    {
        std::vector<std::thread> workers;
        {
            std::lock_guard lock(mutex_);
            workers.swap(workers_);
        }
        for (auto& worker : workers)
            worker.join();
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> due_;
    std::vector<std::thread> workers_;
};

// Answers with a fixed status, handing its body to the reader in the given
// pieces; stops, as the real client does, once the request is cancelled.
struct ScriptedClient final : ports::HttpClient {
    int status = 200;
    std::vector<std::string> pieces;
    std::vector<ports::HttpRequest> requests;
    std::size_t delivered = 0;
    Result<ports::HttpResponse> send(const ports::HttpRequest& request) override
    {
        requests.push_back(request);
        delivered = 0;
        std::string body;
        for (const auto& piece : pieces) {
            body += piece;
            if (request.onBodyPiece && status >= 200 && status <= 299)
                request.onBodyPiece(piece);
            ++delivered;
            if (request.cancelled && request.cancelled->load())
                return fail(ports::kCancelledMessage);
        }
        return ports::HttpResponse{status, body};
    }
};

struct RecordingSink final : bridge::EventSink {
    std::mutex mutex;
    std::vector<nlohmann::json> events;
    void emit(const nlohmann::json& event) override
    {
        std::lock_guard lock(mutex);
        events.push_back(event);
    }
};

// What a request was answered with, every time it was.
struct Outcome {
    std::optional<nlohmann::json> value;
    std::optional<std::string> error;
    int answers = 0;
    bool answered() const { return answers > 0; }
};

class OutcomeReply final : public bridge::Reply {
public:
    explicit OutcomeReply(Outcome& outcome) : outcome_(outcome) {}
    void succeed(nlohmann::json value) override
    {
        outcome_.value = std::move(value);
        ++outcome_.answers;
    }
    void fail(std::string message) override
    {
        outcome_.error = std::move(message);
        ++outcome_.answers;
    }

private:
    Outcome& outcome_;
};

// Answers on the main thread, as the real replies reach the page.
class MainThreadReply final : public bridge::Reply {
public:
    MainThreadReply(ports::TaskRunner& tasks, Outcome& outcome) : tasks_(tasks), outcome_(outcome) {}
    void succeed(nlohmann::json value) override
    {
        tasks_.onMainThread([&outcome = outcome_, value = std::move(value)] {
            outcome.value = value;
            ++outcome.answers;
        });
    }
    void fail(std::string message) override
    {
        tasks_.onMainThread([&outcome = outcome_, message = std::move(message)] {
            outcome.error = message;
            ++outcome.answers;
        });
    }

private:
    ports::TaskRunner& tasks_;
    Outcome& outcome_;
};

} // namespace parlevo::test
