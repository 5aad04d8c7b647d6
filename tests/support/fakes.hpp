#pragma once

// Stand-ins below the ports that tests in several folders share: a host
// config and windows in memory, and a desktop whose ports a test does not
// watch do their part without a display.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "context/window_definition.hpp"
#include "ports/application.hpp"
#include "ports/background.hpp"
#include "ports/clipboard.hpp"
#include "ports/host_config.hpp"
#include "ports/key_grabber.hpp"
#include "ports/link_opener.hpp"
#include "ports/status_icon.hpp"
#include "ports/window_host.hpp"

namespace parlevo::test {

// What the host keeps across runs, in memory.
struct MemoryConfig final : ports::HostConfig {
    std::map<std::string, std::string, std::less<>> files;
    std::optional<std::string> read(std::string_view name) override
    {
        const auto it = files.find(name);
        return it == files.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    Result<void> write(std::string_view name, std::string_view text) override
    {
        files.insert_or_assign(std::string(name), std::string(text));
        return {};
    }
};

// A window that does nothing asked of it but close, so a window registry can
// tell it closed; a test's own window overrides what it watches.
class IdleWindow : public ports::HostWindow {
public:
    IdleWindow(std::string label, ports::WindowLifecycle& lifecycle)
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

protected:
    ports::WindowLifecycle& lifecycle() const { return lifecycle_; }

private:
    std::string label_;
    ports::WindowLifecycle& lifecycle_;
};

struct ClosableWindows final : ports::WindowFactory {
    int made = 0;
    Result<std::unique_ptr<ports::HostWindow>> make(
        const context::WindowDefinition& definition, ports::WindowLifecycle& lifecycle) override
    {
        ++made;
        return std::unique_ptr<ports::HostWindow>(std::make_unique<IdleWindow>(definition.label, lifecycle));
    }
};

// Every shortcut asked for is held; none is ever pressed.
struct GrantingKeys final : ports::KeyGrabber {
    Result<void, ports::GrabFailure> grab(const std::string&, std::function<void(bool)>) override { return {}; }
    void release(const std::string&) override {}
    void setPaused(bool) override {}
};

struct MemoryClipboard final : ports::Clipboard {
    std::string text;
    void readText(std::function<void(Result<std::string>)> done) override { done(text); }
    void writeText(const std::string& written) override { text = written; }
};

struct MemoryAutostart final : ports::Autostart {
    bool on = false;
    bool enabled() override { return on; }
    Result<void> set(bool wanted) override
    {
        on = wanted;
        return {};
    }
};

struct OpenedLinks final : ports::LinkOpener {
    Result<void> open(const std::string&) override { return {}; }
};

struct QuietNotifier final : ports::Notifier {
    void notify(const std::string&, const std::string&) override {}
};

struct HiddenStatusIcon final : ports::StatusIcon {
    void show(ports::StatusMenu) override {}
};

// A desktop for the host composed whole, under X11: the test brings the ports
// it watches; the rest keep what they are given in memory. Selection,
// keystrokes, clipboard watch and focus are left for the test to set.
class QuietDesktop {
public:
    struct Own {
        ports::TaskRunner& tasks;
        ports::Keyring& keyring;
        ports::HttpClient& http;
        ports::Consent& consent;
        ports::RecordFiles& settingsFolder;
        ports::RecordFiles& usageFolder;
    };

    explicit QuietDesktop(Own own)
        : desktop{
              .windows = windows,
              .clipboard = clipboard,
              .keys = keys,
              .links = links,
              .tasks = own.tasks,
              .keyring = own.keyring,
              .http = own.http,
              .consent = own.consent,
              .config = config,
              .autostart = autostart,
              .notifier = notifier,
              .selection = {},
              .keystrokes = {},
              .clipboardWatch = {},
              .focus = {},
              .shellVersion = "2.50",
              .statusIcon = statusIcon,
              .captureRoute = [] { return ports::CaptureRoute::x11; },
              .settingsFolder = own.settingsFolder,
              .usageFolder = own.usageFolder,
          }
    {
    }
    QuietDesktop(const QuietDesktop&) = delete;
    QuietDesktop& operator=(const QuietDesktop&) = delete;

    ClosableWindows windows;
    MemoryClipboard clipboard;
    GrantingKeys keys;
    OpenedLinks links;
    MemoryConfig config;
    MemoryAutostart autostart;
    QuietNotifier notifier;
    HiddenStatusIcon statusIcon;
    ports::Desktop desktop;
};

} // namespace parlevo::test
