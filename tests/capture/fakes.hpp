#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ports/clipboard_watch.hpp"
#include "ports/key_grabber.hpp"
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
};

// Answers copied() as scripted, noting the bound it was given.
class FakeClipboardWatch final : public ports::ClipboardWatch {
public:
    explicit FakeClipboardWatch(Result<std::string, ports::SelectionMiss> copy)
        : copy_(std::move(copy))
    {
    }
    Result<std::string, ports::SelectionMiss> copied(std::chrono::milliseconds) override
    {
        ++asked;
        return copy_;
    }
    int asked = 0;

private:
    Result<std::string, ports::SelectionMiss> copy_;
};

// Holds the callbacks of what it grabbed, for the test to press.
class FakeKeyGrabber final : public ports::KeyGrabber {
public:
    std::map<std::string, std::function<void(bool)>> grabbed;
    Result<void, ports::GrabFailure> grab(const std::string& accelerator, std::function<void(bool)> pressed) override
    {
        grabbed[accelerator] = std::move(pressed);
        return {};
    }
    void release(const std::string& accelerator) override { grabbed.erase(accelerator); }
    void setPaused(bool) override {}
};

// Keeps spawned work until the test runs it.
class QueuedTasks final : public ports::TaskRunner {
public:
    std::vector<std::function<void()>> spawned;
    void spawn(std::function<void()> work) override { spawned.push_back(std::move(work)); }
    void onMainThread(std::function<void()> work) override { work(); }
};

} // namespace parlevo::fakes
