#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ports/keystroke_sender.hpp"
#include "ports/selection_source.hpp"
#include "ports/task_runner.hpp"

namespace parlevo::fakes {

// Answers read() as scripted, and counts how many sources are alive.
class FakeSelectionSource final : public ports::SelectionSource {
public:
    using Script = std::function<Result<std::string, ports::SelectionMiss>()>;
    explicit FakeSelectionSource(Script script, std::shared_ptr<std::atomic<int>> alive = nullptr)
        : script_(std::move(script))
        , alive_(std::move(alive))
    {
        if (alive_)
            ++*alive_;
    }
    ~FakeSelectionSource() override
    {
        if (alive_)
            --*alive_;
    }
    Result<std::string, ports::SelectionMiss> read() override { return script_(); }

private:
    Script script_;
    std::shared_ptr<std::atomic<int>> alive_;
};

// Records the keystrokes asked of it.
class FakeKeystrokeSender final : public ports::KeystrokeSender {
public:
    bool canSend = true;
    Result<void, ports::KeystrokeFailure> copyResult{};
    Result<void, ports::KeystrokeFailure> pasteResult{};
    Result<void> accessResult{};
    int copies = 0;
    std::vector<ports::PasteKeystroke> pastes;

    bool available() override { return canSend; }
    Result<void, ports::KeystrokeFailure> sendCopy() override
    {
        ++copies;
        return copyResult;
    }
    Result<void, ports::KeystrokeFailure> sendPaste(ports::PasteKeystroke keystroke) override
    {
        pastes.push_back(keystroke);
        return pasteResult;
    }
    Result<void> requestAccess() override { return accessResult; }
};

// Keeps spawned work until the test runs it.
class QueuedTasks final : public ports::TaskRunner {
public:
    std::vector<std::function<void()>> spawned;
    void spawn(std::function<void()> work) override { spawned.push_back(std::move(work)); }
    void onMainThread(std::function<void()> work) override { work(); }
};

} // namespace parlevo::fakes
