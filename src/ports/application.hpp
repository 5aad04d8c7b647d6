#pragma once

#include <functional>
#include <memory>
#include <string>

#include "bridge/dispatcher.hpp"
#include "bridge/result.hpp"
#include "context/context.hpp"
#include "ports/background.hpp"
#include "ports/capture_route.hpp"
#include "ports/clipboard.hpp"
#include "ports/clipboard_watch.hpp"
#include "ports/consent.hpp"
#include "ports/file_chooser.hpp"
#include "ports/focused_selection.hpp"
#include "ports/host_config.hpp"
#include "ports/http_client.hpp"
#include "ports/key_grabber.hpp"
#include "ports/keyring.hpp"
#include "ports/keystroke_sender.hpp"
#include "ports/link_opener.hpp"
#include "ports/record_files.hpp"
#include "ports/selection_source.hpp"
#include "ports/status_icon.hpp"
#include "ports/task_runner.hpp"
#include "ports/window_focus.hpp"
#include "ports/window_host.hpp"

namespace parlevo::ports {

// The platform's implementations of the ports, alive as long as the application.
struct Desktop {
    WindowFactory& windows;
    Clipboard& clipboard;
    KeyGrabber& keys;
    LinkOpener& links;
    TaskRunner& tasks;
    Keyring& keyring;
    HttpClient& http;
    Consent& consent;
    HostConfig& config;
    Autostart& autostart;
    Notifier& notifier;
    // A fresh one for each capture command.
    std::function<std::unique_ptr<SelectionSource>()> selection;
    std::function<std::unique_ptr<KeystrokeSender>()> keystrokes;
    // Null where a copy cannot be seen happening.
    std::function<std::unique_ptr<ClipboardWatch>()> clipboardWatch;
    std::function<std::unique_ptr<WindowFocus>()> focus;
    // The web engine's version, for app.shellVersion.
    std::string shellVersion;
    StatusIcon& statusIcon;
    // Which way capture works in this session.
    std::function<CaptureRoute()> captureRoute;
    // Where the settings (config) and the usage ledger (data) are kept.
    RecordFiles& settingsFolder;
    RecordFiles& usageFolder;
    // The selection as Parlevo's focused window is offered it; null where not needed.
    FocusedSelection* focusedSelection = nullptr;
    // Where the user picks a file to save; null where the desktop has no such dialog.
    FileChooser* fileChooser = nullptr;
};

// The platform's event loop with its windows.
class Application {
public:
    virtual ~Application() = default;
    virtual Desktop& desktop() = 0;
    // Every page's requests go to `dispatcher` from now on; quitting (Ctrl+Q)
    // is asked of `onQuit`.
    virtual void attach(const bridge::Dispatcher& dispatcher, std::function<void()> onQuit) = 0;
    // Runs the loop until stop(); returns the process exit status.
    virtual int run() = 0;
    virtual void stop() = 0;
};

// Brings the platform up for `context` (the display, the web engine). Consumes the builder.
class ApplicationBuilder {
public:
    virtual ~ApplicationBuilder() = default;
    virtual Result<std::unique_ptr<Application>> build(const context::ApplicationContext& context) && = 0;
};

std::unique_ptr<ApplicationBuilder> makeApplicationBuilder();

} // namespace parlevo::ports
