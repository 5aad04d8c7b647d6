#pragma once

// Windows that only open and close, so a window registry can tell a window closed.
#include <memory>
#include <string>

#include "ports/window_host.hpp"

namespace parlevo::unittest {

class ClosableWindow final : public ports::HostWindow {
public:
    ClosableWindow(std::string label, ports::WindowLifecycle& lifecycle)
        : label_(std::move(label)), lifecycle_(lifecycle)
    {
    }
    const std::string& label() const override { return label_; }
    void present() override {}
    void show() override {}
    void hide() override {}
    void unminimize() override {}
    void center() override {}
    void setAlwaysOnTop(bool) override {}
    void setDecorations(bool) override {}
    void setResizable(bool) override {}
    void setSkipTaskbar(bool) override {}
    void close() override { lifecycle_.closing(*this); }
    std::string title() const override { return "Parlevo"; }
    bool visible() const override { return true; }
    bool focused() const override { return false; }
    ports::Size innerSize() const override { return {}; }

private:
    std::string label_;
    ports::WindowLifecycle& lifecycle_;
};

struct ClosableWindows final : ports::WindowFactory {
    Result<std::unique_ptr<ports::HostWindow>> make(
        const context::WindowDefinition& definition, ports::WindowLifecycle& lifecycle) override
    {
        return std::unique_ptr<ports::HostWindow>(std::make_unique<ClosableWindow>(definition.label, lifecycle));
    }
};

} // namespace parlevo::unittest
