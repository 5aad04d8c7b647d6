#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "ports/key_grabber.hpp"
#include "ports/task_runner.hpp"

namespace parlevo::services {

// Parlevo's own keystrokes (the copy and the paste it sends) are typed into the
// desktop like the user's: a shortcut on those keys would fire on them, and a
// capture would start inside a capture. While any is being sent, and for a
// moment after (the grab's event reaches the main loop later), every shortcut
// press is dropped.
class SyntheticKeys {
public:
    explicit SyntheticKeys(ports::TaskRunner& tasks)
        : tasks_(tasks)
    {
    }

    // Held on a worker while keystrokes are sent; the quiet lasts a moment
    // past its end, for the keys' echoes to reach the main loop.
    class Sending {
    public:
        Sending(std::shared_ptr<std::atomic<int>> busy, ports::TaskRunner& tasks);
        ~Sending();
        Sending(const Sending&) = delete;
        Sending& operator=(const Sending&) = delete;

    private:
        std::shared_ptr<std::atomic<int>> busy_;
        ports::TaskRunner& tasks_;
    };

    Sending sending() const { return Sending(busy_, tasks_); }
    bool busy() const { return busy_->load() > 0; }

private:
    std::shared_ptr<std::atomic<int>> busy_ = std::make_shared<std::atomic<int>>(0);
    ports::TaskRunner& tasks_;
};

// A key grabber whose presses are dropped while Parlevo sends keystrokes of its own.
class QuietWhileSending final : public ports::KeyGrabber {
public:
    QuietWhileSending(ports::KeyGrabber& inner, const SyntheticKeys& keys)
        : inner_(inner)
        , keys_(keys)
    {
    }
    Result<void, ports::GrabFailure> grab(const std::string& accelerator, std::function<void(bool down)> pressed) override;
    void release(const std::string& accelerator) override { inner_.release(accelerator); }
    void setPaused(bool paused) override { inner_.setPaused(paused); }

private:
    ports::KeyGrabber& inner_;
    const SyntheticKeys& keys_;
};

} // namespace parlevo::services
