#pragma once

#include <memory>
#include <string>

#include "bridge/result.hpp"
#include "context/window_definition.hpp"

namespace parlevo::ports {

struct Size {
    int width = 0;
    int height = 0;
};

// One top-level window with its web view, as the window operations use it.
class HostWindow {
public:
    virtual ~HostWindow() = default;
    virtual const std::string& label() const = 0;
    // Show, raise and take the keyboard focus, also while another application is active.
    virtual void present() = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void unminimize() = 0;
    virtual void center() = 0;
    virtual void setAlwaysOnTop(bool on) = 0;
    virtual void setDecorations(bool on) = 0;
    virtual void setResizable(bool on) = 0;
    virtual void setSkipTaskbar(bool on) = 0;
    // As the user's close control does: gone from the screen at once; the page
    // sees itself hidden (and saves what it holds) before it is destroyed.
    virtual void close() = 0;
    virtual std::string title() const = 0;
    virtual bool visible() const = 0;
    virtual bool focused() const = 0;
    virtual Size innerSize() const = 0;
};

// What a window tells the registry that keeps it.
class WindowLifecycle {
public:
    virtual ~WindowLifecycle() = default;
    // The user asked it to close (its close control, Ctrl+W): true when it
    // should close; false when it was kept, hidden, instead.
    virtual bool closeRequested(HostWindow& window) = 0;
    // It has started to close (and is hidden); its label is free.
    virtual void closing(HostWindow& window) = 0;
    // The platform has destroyed it; it may be deleted now.
    virtual void destroyed(HostWindow& window) = 0;
};

// Makes windows with their web views; the registry of labels above it is neutral.
class WindowFactory {
public:
    virtual ~WindowFactory() = default;
    virtual Result<std::unique_ptr<HostWindow>> make(const context::WindowDefinition& definition, WindowLifecycle& lifecycle) = 0;
};

} // namespace parlevo::ports
