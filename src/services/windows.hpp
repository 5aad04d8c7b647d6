#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/registry.hpp"
#include "context/window_definition.hpp"
#include "ports/window_host.hpp"

namespace parlevo::services {

// The open windows by label. A window's label is free as soon as it starts to
// close, so a new window may take it while the old page still finishes; the
// closing window is kept until the platform has destroyed it.
//
// One spare may wait hidden, its page already loaded: opening a window of the
// very definition it was prepared with shows the spare instead of making one.
class WindowRegistry final : public ports::WindowLifecycle {
public:
    explicit WindowRegistry(ports::WindowFactory& factory);
    ~WindowRegistry() override;

    // Checks the definition, then shows the spare or makes the window.
    Result<void> open(const context::WindowDefinition& definition);
    // Makes the spare for `definition` unless it is already waiting; a spare
    // of another definition is dropped. Never listed, never counted as open.
    Result<void> prepare(const context::WindowDefinition& definition);
    ports::HostWindow* find(std::string_view label) const;
    std::vector<std::string> labels() const;
    // Whether a window is still finishing its close (its page saving).
    bool anyClosing() const { return !closing_.empty(); }

    // Called with a window's label when it starts to close.
    void onClosed(std::function<void(const std::string&)> listener);
    // Called once no window is left, closing ones included, unless Parlevo is
    // kept running without one.
    void onEmpty(std::function<void()> listener);
    // Called once no window is left, closing ones included, while Parlevo is
    // kept running without one: a spare is all it holds.
    void onBackground(std::function<void()> listener);
    // The spare goes, with what its web process held for the windows gone.
    void dropSpare() { spare_.reset(); }
    bool hasSpare() const { return spare_ != nullptr; }
    // Called when the user asks a window to close (its close control, Ctrl+W),
    // before it closes; it closes all the same, its page with it.
    void onCloseAsked(std::function<void(const std::string& label)> listener);
    // While on, Parlevo runs on in the background with no window left.
    void keepRunning(bool on) { keepRunning_ = on; }

    bool closeRequested(ports::HostWindow& window) override;
    void closing(ports::HostWindow& window) override;
    void destroyed(ports::HostWindow& window) override;

private:
    Result<std::unique_ptr<ports::HostWindow>> make(const context::WindowDefinition& definition);

    ports::WindowFactory& factory_;
    std::unique_ptr<ports::HostWindow> spare_;
    context::WindowDefinition spareDefinition_;
    std::map<std::string, std::unique_ptr<ports::HostWindow>, std::less<>> open_;
    std::vector<std::unique_ptr<ports::HostWindow>> closing_;
    std::vector<std::function<void(const std::string&)>> closedListeners_;
    std::function<void()> emptyListener_;
    std::function<void()> backgroundListener_;
    std::function<void(const std::string&)> closeAskedListener_;
    bool keepRunning_ = false;
};

// window.list, window.create and the operations on the window named by "label".
void addWindowOperations(bridge::Registry& registry, WindowRegistry& windows);

} // namespace parlevo::services
