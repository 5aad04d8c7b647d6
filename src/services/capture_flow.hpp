#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/registry.hpp"
#include "context/window_definition.hpp"
#include "ports/capture_route.hpp"
#include "ports/clipboard.hpp"
#include "ports/focused_selection.hpp"
#include "ports/window_focus.hpp"
#include "services/capture.hpp"
#include "services/paste_back.hpp"
#include "services/settings_record.hpp"
#include "services/shortcuts.hpp"
#include "services/windows.hpp"

namespace parlevo::services {

// Why a capture ended without text, or why there is nothing to show.
enum class CaptureNotice {
    tooLarge,
    keyRequired,
    serverRequired,
    keyringUnavailable, // with the keyring's reason
    copyKeystrokeFailed,
    copyFirst,
    noTextCaptured,
    noTextSelected,
    windowFailed,
    noFloatingWindow,
};
const char* noticeName(CaptureNotice notice);

// The floating window each capture shows.
context::WindowDefinition floatingWindowDefinition();

// The steps of a capture; a route runs each once, in its own order.
enum class CaptureStep {
    checkReady,          // a key, or the user's own server, is set up
    closeFloating,       // an earlier capture's window goes
    rememberPasteTarget, // while the user's application still has the focus
    readSelection,
    showFloating,
    awaitFocus,           // the floating window has the keyboard focus
    readFocusedSelection, // what the desktop offered the focused floating window
    handOver,             // the text to the floating page
};
std::span<const CaptureStep> captureSteps(ports::CaptureRoute route);

// How long the floating window may take to get the keyboard focus from the
// desktop before the capture gives up (a window made from scratch on a loaded
// machine is the slow case).
inline constexpr std::chrono::milliseconds kFocusBound{3000};

// A spare floating window is loaded this long after the main window is up
// (out of its first paint), and after a capture showed one (the next shares
// the shown one's web process, so it loads once that one has settled).
inline constexpr std::chrono::milliseconds kPrepareAfterStart{1000};
inline constexpr std::chrono::milliseconds kPrepareAfterCapture{1500};
// A spare is made again this long after the last window went (past the close
// of its page), in a web process of its own.
inline constexpr std::chrono::milliseconds kPrepareInBackground{500};

// What the capture reads of the host's state. Main thread.
struct CaptureState {
    std::function<SettingsRecord()> settings;
    // By the settings' provider name.
    std::function<bool(const std::string& provider)> keyStored;
    // Why the keyring could not say whether it holds the provider's key.
    std::function<std::optional<std::string>(const std::string& provider)> keyringProblem;
    // Runs its argument once the keys read at start are known; empty: at once.
    std::function<void(std::function<void()>)> whenSettled;
    // Calls its argument after every change of the settings.
    std::function<void(std::function<void()>)> onSettingsChanged;
};

// Runs work on the main thread after a pause.
using Delay = std::function<void(std::chrono::milliseconds, std::function<void()>)>;

struct CaptureFlowParts {
    CaptureState state;
    CapturePorts capture;
    std::function<std::unique_ptr<ports::WindowFocus>()> focus;
    // Shared with paste_in_place.
    std::shared_ptr<PasteTarget> pasteTarget;
    ports::Clipboard& clipboard;
    // For the route that reads the selection once the floating window has the focus.
    ports::FocusedSelection* focusedSelection = nullptr;
    std::function<ports::CaptureRoute()> route;
    WindowRegistry& windows;
    std::shared_ptr<ShortcutService> shortcuts;
    // Shows and focuses the main window, opening it again if it was closed.
    std::function<void()> showMainWindow;
    std::function<void()> openSettings;
    // Empty: a worker of capture.tasks waits.
    Delay later;
    // Whether the desktop runs Parlevo on the shortcut through an entry of its own; empty: never.
    std::function<bool(const std::string& shortcut)> desktopHolds;
};

// The capture, from the key press to the text in the floating window, in the
// host: it holds the capture shortcut, the one that shows the floating window
// and each action's own; reads the selection; shows the floating window and
// hands the text to its page; or has the main view say why not. One capture at
// a time: a press while one runs is dropped. Main thread only.
class CaptureFlow : public std::enable_shared_from_this<CaptureFlow> {
public:
    // Holds the shortcuts, and holds them anew as the settings change.
    static std::shared_ptr<CaptureFlow> start(CaptureFlowParts parts);
    ~CaptureFlow();
    CaptureFlow(const CaptureFlow&) = delete;
    CaptureFlow& operator=(const CaptureFlow&) = delete;

    // As the capture shortcut (or an action's, with its id) does; `parlevo --capture`.
    void capture(std::optional<std::string> actionId = std::nullopt);
    // Brings the floating window forward, or says there is none; `parlevo --show`.
    void showAssistant();
    // The payload of the capture.shortcuts event.
    nlohmann::json shortcutStates() const;
    // Sends the main view the states again: what holds a shortcut changed outside Parlevo.
    void announceShortcuts();

    // capture.take (floating) and capture.listen (main); the registry keeps the capture.
    void addOperations(bridge::Registry& registry);

private:
    struct Run;
    struct Notice {
        CaptureNotice kind;
        std::optional<std::string> reason;
    };
    struct Arrival {
        std::string text;
        std::optional<std::string> actionId;
    };
    // One of the host's shortcuts and how holding it went (none: not tried).
    struct Slot {
        std::string shortcut;
        std::optional<ShortcutOutcome> outcome;
    };
    using View = std::weak_ptr<bridge::EventSink>;

    explicit CaptureFlow(CaptureFlowParts parts);

    void advance(const std::shared_ptr<Run>& run);
    std::function<void()> resume(const std::shared_ptr<Run>& run);
    void checkReady(const std::shared_ptr<Run>& run);
    void rememberPasteTarget(const std::shared_ptr<Run>& run);
    void readSelection(const std::shared_ptr<Run>& run);
    void selectionRead(const std::shared_ptr<Run>& run, Result<std::string, CopyMiss> read);
    void readCopiedBeforehand(const std::shared_ptr<Run>& run);
    void showFloating(const std::shared_ptr<Run>& run);
    void awaitFocus(const std::shared_ptr<Run>& run);
    void readFocusedSelection(const std::shared_ptr<Run>& run);
    void focusedSelectionRead(const std::shared_ptr<Run>& run, Result<std::string> read);
    void endShown(const Notice& notice);
    void handOver(const std::shared_ptr<Run>& run);
    std::optional<Notice> missingSetup(const SettingsRecord& settings) const;
    void end(const Notice& notice);

    void tell(const Notice& notice);
    bool emitToMain(const nlohmann::json& event);
    void take(const bridge::Caller& caller, bridge::Reply& reply);
    void listen(const bridge::Caller& caller, bridge::Reply& reply);
    void windowClosed(const std::string& label);
    void inBackground();

    void prepareSpareAfter(std::chrono::milliseconds pause);
    void prepareSpareIfDue();

    void holdShortcuts();
    bool hold(Slot& slot, std::function<void()> pressed);
    void release(const Slot& slot);
    std::function<void()> capturing(std::optional<std::string> actionId);

    CaptureFlowParts parts_;
    bool running_ = false;

    // Floating pages that asked for a capture and have none yet: a spare,
    // loaded and waiting to be shown.
    std::vector<View> waiting_;
    // Floating pages that were given their capture: never a spare again.
    std::vector<View> served_;
    // The capture whose window was shown before its page asked.
    std::optional<Arrival> pending_;
    bool spareDue_ = false;
    bool startSpareAsked_ = false;

    std::vector<View> mainViews_;
    // A notice no main view was listening for yet.
    std::optional<nlohmann::json> heldNotice_;

    Slot captureSlot_;
    Slot showSlot_;
    std::map<std::string, Slot> actionSlots_;
};

// Starts the capture and registers its operations; it lasts as long as the
// registry, and lets go of its shortcuts as it ends.
std::shared_ptr<CaptureFlow> addCaptureFlow(bridge::Registry& registry, CaptureFlowParts parts);

} // namespace parlevo::services
