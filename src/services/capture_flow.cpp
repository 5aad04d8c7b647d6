#include "services/capture_flow.hpp"

#include <algorithm>
#include <array>
#include <thread>
#include <utility>

#include "bridge/json_text.hpp"
#include "bridge/operation_table.hpp"
#include "bridge/protocol.hpp"
#include "context/identity.hpp"
#include "services/actions.hpp"

namespace parlevo::services {
namespace {

using nlohmann::json;

// A route that can read the selection while the user's application still has
// the focus does, and only then shows the floating window.
constexpr std::array kSelectionFirst = {
    CaptureStep::checkReady,
    CaptureStep::closeFloating,
    CaptureStep::rememberPasteTarget,
    CaptureStep::readSelection,
    CaptureStep::showFloating,
    CaptureStep::handOver,
};

// Where the desktop offers the selection only to the client with the keyboard
// focus, the floating window takes the focus first and reads what it is offered.
constexpr std::array kFocusFirst = {
    CaptureStep::checkReady,
    CaptureStep::closeFloating,
    CaptureStep::rememberPasteTarget,
    CaptureStep::showFloating,
    CaptureStep::awaitFocus,
    CaptureStep::readFocusedSelection,
    CaptureStep::handOver,
};

bool sameView(const std::weak_ptr<bridge::EventSink>& a, const std::weak_ptr<bridge::EventSink>& b)
{
    return !a.owner_before(b) && !b.owner_before(a);
}

template <typename Views>
bool holds(const Views& views, const std::weak_ptr<bridge::EventSink>& view)
{
    return std::ranges::any_of(views, [&](const auto& held) { return sameView(held, view); });
}

template <typename Views>
void forgetGone(Views& views)
{
    std::erase_if(views, [](const auto& view) { return view.expired(); });
}

json event(std::string_view type, json payload)
{
    return {{"type", type}, {"payload", std::move(payload)}};
}

// What a floating page is given: the text, and the action to run on it or null.
json arrivalPayload(const std::string& text, const std::optional<std::string>& actionId)
{
    return {{"text", text}, {"actionId", actionId ? json(*actionId) : json()}};
}

const char* stateName(ShortcutOutcome::State state)
{
    switch (state) {
    case ShortcutOutcome::State::bound:
        return "bound";
    case ShortcutOutcome::State::held:
        return "held";
    case ShortcutOutcome::State::refused:
        break;
    }
    return "refused";
}

// What makes a press of the shortcut reach Parlevo: its own grab under X11, the
// portal's, else only an entry of the desktop's own (a Wayland grab without the
// portal never fires).
const char* holderName(ports::CaptureRoute route, bool grabbed, bool desktopEntry)
{
    if (grabbed && route == ports::CaptureRoute::x11)
        return "parlevo";
    if (grabbed && route == ports::CaptureRoute::waylandPortal)
        return "portal";
    return desktopEntry ? "desktop" : "none";
}

// A worker waits out the pause, then hands the work to the main thread.
Delay onMainThreadAfter(ports::TaskRunner& tasks)
{
    return [&tasks](std::chrono::milliseconds pause, std::function<void()> work) {
        tasks.onMainThreadAfter(pause, std::move(work));
    };
}

} // namespace

const char* noticeName(CaptureNotice notice)
{
    switch (notice) {
    case CaptureNotice::tooLarge:
        return "tooLarge";
    case CaptureNotice::keyRequired:
        return "keyRequired";
    case CaptureNotice::serverRequired:
        return "serverRequired";
    case CaptureNotice::keyringUnavailable:
        return "keyringUnavailable";
    case CaptureNotice::copyKeystrokeFailed:
        return "copyKeystrokeFailed";
    case CaptureNotice::copyFirst:
        return "copyFirst";
    case CaptureNotice::noTextCaptured:
        return "noTextCaptured";
    case CaptureNotice::noTextSelected:
        return "noTextSelected";
    case CaptureNotice::windowFailed:
        return "windowFailed";
    case CaptureNotice::noFloatingWindow:
        break;
    }
    return "noFloatingWindow";
}

context::WindowDefinition floatingWindowDefinition()
{
    context::WindowDefinition floating;
    floating.label = std::string(protocol::kFloatingLabel);
    floating.page = "/floating.html";
    floating.title = std::string(context::kProductName);
    floating.width = 600;
    floating.height = 700;
    floating.alwaysOnTop = true;
    floating.decorations = true;
    floating.resizable = true;
    floating.skipTaskbar = true;
    floating.center = true;
    floating.visible = true;
    floating.focus = true;
    return floating;
}

std::span<const CaptureStep> captureSteps(ports::CaptureRoute route)
{
    switch (route) {
    case ports::CaptureRoute::x11:
    case ports::CaptureRoute::waylandDataControl:
    case ports::CaptureRoute::waylandPortal:
        break;
    case ports::CaptureRoute::waylandCustomShortcut:
        return kFocusFirst;
    }
    return kSelectionFirst;
}

struct CaptureFlow::Run {
    std::optional<std::string> actionId;
    ports::CaptureRoute route;
    std::span<const CaptureStep> steps;
    std::size_t next = 0;
    SettingsRecord settings;
    std::string text;
};

CaptureFlow::CaptureFlow(CaptureFlowParts parts)
    : parts_(std::move(parts))
{
    if (!parts_.later)
        parts_.later = onMainThreadAfter(parts_.capture.tasks);
    captureSlot_.shortcut = std::string(protocol::kCaptureShortcut);
    showSlot_.shortcut = std::string(protocol::kShowAssistantShortcut);
}

std::shared_ptr<CaptureFlow> CaptureFlow::start(CaptureFlowParts parts)
{
    std::shared_ptr<CaptureFlow> flow(new CaptureFlow(std::move(parts)));
    const std::weak_ptr weak = flow;
    flow->parts_.windows.onClosed([weak](const std::string& label) {
        if (auto alive = weak.lock())
            alive->windowClosed(label);
    });
    flow->parts_.windows.onBackground([weak] {
        if (auto alive = weak.lock())
            alive->inBackground();
    });
    if (flow->parts_.state.onSettingsChanged) {
        flow->parts_.state.onSettingsChanged([weak] {
            if (auto alive = weak.lock())
                alive->holdShortcuts();
        });
    }
    flow->holdShortcuts();
    return flow;
}

CaptureFlow::~CaptureFlow()
{
    release(captureSlot_);
    release(showSlot_);
    for (const auto& [id, slot] : actionSlots_)
        release(slot);
}

// --- the capture, step by step ---

void CaptureFlow::capture(std::optional<std::string> actionId)
{
    // A press while one runs (the user's, or one Parlevo's own keystrokes set off) is dropped;
    // so is one while the settings record keys.
    if (running_ || parts_.shortcuts->paused())
        return;
    running_ = true;
    auto run = std::make_shared<Run>();
    run->actionId = std::move(actionId);
    run->route = parts_.route();
    run->steps = captureSteps(run->route);
    advance(run);
}

void CaptureFlow::advance(const std::shared_ptr<Run>& run)
{
    if (run->next == run->steps.size()) {
        running_ = false;
        return prepareSpareIfDue();
    }
    switch (run->steps[run->next++]) {
    case CaptureStep::checkReady:
        return checkReady(run);
    case CaptureStep::closeFloating:
        if (auto* open = parts_.windows.find(protocol::kFloatingLabel))
            open->close();
        return advance(run);
    case CaptureStep::rememberPasteTarget:
        return rememberPasteTarget(run);
    case CaptureStep::readSelection:
        return readSelection(run);
    case CaptureStep::showFloating:
        return showFloating(run);
    case CaptureStep::awaitFocus:
        return awaitFocus(run);
    case CaptureStep::readFocusedSelection:
        return readFocusedSelection(run);
    case CaptureStep::handOver:
        return handOver(run);
    }
}

std::function<void()> CaptureFlow::resume(const std::shared_ptr<Run>& run)
{
    return [weak = weak_from_this(), run] {
        if (auto alive = weak.lock())
            alive->advance(run);
    };
}

void CaptureFlow::checkReady(const std::shared_ptr<Run>& run)
{
    // A key still being read at start is not taken for none.
    auto check = [weak = weak_from_this(), run] {
        auto alive = weak.lock();
        if (!alive)
            return;
        run->settings = alive->parts_.state.settings();
        if (const auto missing = alive->missingSetup(run->settings))
            return alive->end(*missing);
        alive->advance(run);
    };
    if (parts_.state.whenSettled)
        parts_.state.whenSettled(std::move(check));
    else
        check();
}

std::optional<CaptureFlow::Notice> CaptureFlow::missingSetup(const SettingsRecord& settings) const
{
    // The user's own server may need no key, but it needs an address.
    if (providerIdOf(settings.provider) == ProviderId::compatible) {
        if (blankText(settings.compatible.baseUrl))
            return Notice{CaptureNotice::serverRequired, std::nullopt};
        return std::nullopt;
    }
    if (parts_.state.keyStored(settings.provider))
        return std::nullopt;
    // A key that could not be read is not one the keyring says it lacks.
    if (auto problem = parts_.state.keyringProblem(settings.provider))
        return Notice{CaptureNotice::keyringUnavailable, std::move(problem)};
    return Notice{CaptureNotice::keyRequired, std::nullopt};
}

void CaptureFlow::rememberPasteTarget(const std::shared_ptr<Run>& run)
{
    if (!run->settings.pasteInPlace) {
        // Turned on before this capture's result arrives, it must not paste into an earlier capture's window.
        parts_.pasteTarget->set(std::nullopt);
        return advance(run);
    }
    auto& tasks = parts_.capture.tasks;
    tasks.spawn([&tasks, focus = parts_.focus, target = parts_.pasteTarget, back = resume(run)] {
        // Failing, the paste says later that it does not know where to go.
        (void)services::rememberPasteTarget(*focus(), *target);
        tasks.onMainThread(back);
    });
}

void CaptureFlow::readSelection(const std::shared_ptr<Run>& run)
{
    auto& tasks = parts_.capture.tasks;
    tasks.spawn([&tasks, ports = parts_.capture, weak = weak_from_this(), run] {
        auto read = captureSelection(ports);
        tasks.onMainThread([weak, run, read = std::move(read)]() mutable {
            if (auto alive = weak.lock())
                alive->selectionRead(run, std::move(read));
        });
    });
}

void CaptureFlow::selectionRead(const std::shared_ptr<Run>& run, Result<std::string, CopyMiss> read)
{
    if (read) {
        if (blankText(*read))
            return end({CaptureNotice::noTextSelected, std::nullopt});
        run->text = std::move(read).value();
        return advance(run);
    }
    switch (read.error()) {
    case CopyMiss::tooLarge:
        return end({CaptureNotice::tooLarge, std::nullopt});
    case CopyMiss::nothing:
        return end({CaptureNotice::noTextCaptured, std::nullopt});
    case CopyMiss::unavailable:
        break;
    }
    // A Wayland desktop may refuse the keystroke: then what the user copied beforehand is the capture.
    if (run->route == ports::CaptureRoute::x11)
        return end({CaptureNotice::copyKeystrokeFailed, std::nullopt});
    readCopiedBeforehand(run);
}

void CaptureFlow::readCopiedBeforehand(const std::shared_ptr<Run>& run)
{
    parts_.clipboard.readText([weak = weak_from_this(), run](Result<std::string> copied) {
        auto alive = weak.lock();
        if (!alive)
            return;
        if (!copied || !bridge::isValidUtf8(*copied) || blankText(*copied))
            return alive->end({CaptureNotice::copyFirst, std::nullopt});
        run->text = std::move(copied).value();
        alive->advance(run);
    });
}

void CaptureFlow::showFloating(const std::shared_ptr<Run>& run)
{
    if (auto opened = parts_.windows.open(floatingWindowDefinition()); !opened)
        return end({CaptureNotice::windowFailed, std::nullopt});
    prepareSpareAfter(kPrepareAfterCapture);
    advance(run);
}

void CaptureFlow::awaitFocus(const std::shared_ptr<Run>& run)
{
    auto* floating = parts_.windows.find(protocol::kFloatingLabel);
    if (!floating || !parts_.focusedSelection)
        return endShown({CaptureNotice::noTextCaptured, std::nullopt});
    parts_.focusedSelection->whenFocused(*floating, kFocusBound, [weak = weak_from_this(), run](bool focused) {
        auto alive = weak.lock();
        if (!alive)
            return;
        if (!focused)
            return alive->endShown({CaptureNotice::noTextCaptured, std::nullopt});
        alive->advance(run);
    });
}

void CaptureFlow::readFocusedSelection(const std::shared_ptr<Run>& run)
{
    parts_.focusedSelection->readSelected([weak = weak_from_this(), run](Result<std::string> read) {
        if (auto alive = weak.lock())
            alive->focusedSelectionRead(run, std::move(read));
    });
}

void CaptureFlow::focusedSelectionRead(const std::shared_ptr<Run>& run, Result<std::string> read)
{
    // Nothing selected is said as when nothing could be read; what the user
    // copied earlier is not taken for a selection.
    if (!read || read->empty() || !bridge::isValidUtf8(*read))
        return endShown({CaptureNotice::noTextCaptured, std::nullopt});
    if (read->size() > ports::kMaxSelectionBytes)
        return endShown({CaptureNotice::tooLarge, std::nullopt});
    if (blankText(*read))
        return endShown({CaptureNotice::noTextSelected, std::nullopt});
    // Closed by the user meanwhile: no later window may show the text.
    if (!parts_.windows.find(protocol::kFloatingLabel)) {
        running_ = false;
        return prepareSpareIfDue();
    }
    run->text = std::move(read).value();
    advance(run);
}

// A capture that showed its window before it had text: the empty window goes
// and the main window says why (nothing, if the user closed it meanwhile).
void CaptureFlow::endShown(const Notice& notice)
{
    auto* floating = parts_.windows.find(protocol::kFloatingLabel);
    if (!floating) {
        running_ = false;
        return prepareSpareIfDue();
    }
    floating->close();
    end(notice);
}

void CaptureFlow::handOver(const std::shared_ptr<Run>& run)
{
    Arrival arrival{std::move(run->text), run->actionId};
    forgetGone(waiting_);
    // The spare's page, loaded and listening, is the window just shown.
    if (!waiting_.empty()) {
        const auto view = waiting_.back();
        waiting_.pop_back();
        served_.push_back(view);
        if (auto sink = view.lock())
            sink->emit(event(bridge::events::kCaptureArrived, arrivalPayload(arrival.text, arrival.actionId)));
    } else {
        // A window whose page is still loading: it asks.
        pending_ = std::move(arrival);
    }
    advance(run);
}

void CaptureFlow::end(const Notice& notice)
{
    running_ = false;
    tell(notice);
    prepareSpareIfDue();
}

// --- the views ---

void CaptureFlow::showAssistant()
{
    if (parts_.shortcuts->paused())
        return;
    if (auto* open = parts_.windows.find(protocol::kFloatingLabel)) {
        open->present();
        open->show();
        open->setAlwaysOnTop(true);
        return;
    }
    tell({CaptureNotice::noFloatingWindow, std::nullopt});
}

void CaptureFlow::tell(const Notice& notice)
{
    json payload = {{"kind", noticeName(notice.kind)}};
    if (notice.reason)
        payload["reason"] = *notice.reason;
    // The window that says it may be kept hidden in the background.
    parts_.showMainWindow();
    if (const auto said = event(bridge::events::kCaptureNotice, std::move(payload)); !emitToMain(said))
        heldNotice_ = said;
    if (notice.kind == CaptureNotice::keyRequired || notice.kind == CaptureNotice::serverRequired)
        parts_.openSettings();
}

bool CaptureFlow::emitToMain(const json& said)
{
    forgetGone(mainViews_);
    const auto views = mainViews_; // a view may open or close windows meanwhile
    bool delivered = false;
    for (const auto& view : views) {
        if (auto sink = view.lock()) {
            sink->emit(said);
            delivered = true;
        }
    }
    return delivered;
}

void CaptureFlow::take(const bridge::Caller& caller, bridge::Reply& reply)
{
    forgetGone(waiting_);
    forgetGone(served_);
    if (pending_) {
        const auto arrival = std::exchange(pending_, std::nullopt);
        served_.push_back(caller.events);
        reply.succeed(arrivalPayload(arrival->text, arrival->actionId));
        return prepareSpareIfDue();
    }
    // A page that had its capture and asks again (reloaded) is no spare.
    if (!holds(served_, caller.events) && !holds(waiting_, caller.events))
        waiting_.push_back(caller.events);
    reply.succeed(nullptr);
}

void CaptureFlow::listen(const bridge::Caller& caller, bridge::Reply& reply)
{
    forgetGone(mainViews_);
    if (!holds(mainViews_, caller.events))
        mainViews_.push_back(caller.events);
    // Answered first, so the view hears that it listens before the notice held for it.
    reply.succeed(shortcutStates());
    if (heldNotice_ && emitToMain(*heldNotice_))
        heldNotice_.reset();
    if (!std::exchange(startSpareAsked_, true))
        prepareSpareAfter(kPrepareAfterStart);
}

void CaptureFlow::windowClosed(const std::string& label)
{
    if (label == protocol::kMainLabel)
        mainViews_.clear();
    if (label != protocol::kFloatingLabel)
        return;
    // The window shown for it is going: no later window may show that text.
    pending_.reset();
    prepareSpareIfDue();
}

void CaptureFlow::inBackground()
{
    // The spare shares the web process of the windows just gone, which keeps
    // what their pages used; made again alone, it lets that process end.
    if (running_ || !parts_.windows.hasSpare())
        return;
    parts_.windows.dropSpare();
    prepareSpareAfter(kPrepareInBackground);
}

void CaptureFlow::addOperations(bridge::Registry& registry)
{
    // The registry keeps the capture for as long as views may call it.
    registry.addOperation(std::string(bridge::operations::kCaptureTake), [self = shared_from_this()](const bridge::Caller& caller, const json&, bridge::ReplyPtr reply) {
        self->take(caller, *reply);
    });
    registry.addOperation(std::string(bridge::operations::kCaptureListen), [self = shared_from_this()](const bridge::Caller& caller, const json&, bridge::ReplyPtr reply) {
        self->listen(caller, *reply);
    });
}

// --- the spare floating window ---

void CaptureFlow::prepareSpareAfter(std::chrono::milliseconds pause)
{
    parts_.later(pause, [weak = weak_from_this()] {
        if (auto alive = weak.lock()) {
            alive->spareDue_ = true;
            alive->prepareSpareIfDue();
        }
    });
}

void CaptureFlow::prepareSpareIfDue()
{
    // A spare's page loaded meanwhile could not be told from the page of the
    // window shown for a capture: none is made while a capture runs or waits.
    if (!spareDue_ || running_ || pending_)
        return;
    spareDue_ = false;
    // Without a spare the window is made from scratch: a spare that cannot be made is not worth a word.
    (void)parts_.windows.prepare(floatingWindowDefinition());
}

// --- the shortcuts ---

std::function<void()> CaptureFlow::capturing(std::optional<std::string> actionId)
{
    return [weak = weak_from_this(), actionId = std::move(actionId)] {
        if (auto alive = weak.lock())
            alive->capture(actionId);
    };
}

void CaptureFlow::holdShortcuts()
{
    const auto settings = parts_.state.settings();
    std::map<std::string, std::string> wanted;
    for (const auto& [id, shortcut] : settings.actionShortcuts)
        if (actionPrompt(id, settings.customOptions))
            wanted.emplace(id, shortcut);

    bool changed = false;
    // Let go of first, so a shortcut moved to another action is free for it.
    for (auto it = actionSlots_.begin(); it != actionSlots_.end();) {
        const auto want = wanted.find(it->first);
        if (want != wanted.end() && want->second == it->second.shortcut) {
            ++it;
            continue;
        }
        release(it->second);
        it = actionSlots_.erase(it);
        changed = true;
    }
    // Parlevo's own two before any action's, which cannot take their keys.
    changed |= hold(captureSlot_, capturing(std::nullopt));
    changed |= hold(showSlot_, [weak = weak_from_this()] {
        if (auto alive = weak.lock())
            alive->showAssistant();
    });
    // Those held already stay held: never free for a moment for another client to take.
    for (const auto& [id, shortcut] : wanted) {
        auto& slot = actionSlots_.try_emplace(id, Slot{shortcut, std::nullopt}).first->second;
        changed |= hold(slot, capturing(id));
    }
    if (changed)
        emitToMain(event(bridge::events::kCaptureShortcuts, shortcutStates()));
}

// True when its outcome changed. One not held is tried again: what held it may have let go.
bool CaptureFlow::hold(Slot& slot, std::function<void()> pressed)
{
    if (slot.outcome && slot.outcome->state == ShortcutOutcome::State::bound)
        return false;
    auto outcome = parts_.shortcuts->holdForHost(slot.shortcut, std::move(pressed));
    const bool changed = slot.outcome != outcome;
    slot.outcome = std::move(outcome);
    return changed;
}

void CaptureFlow::release(const Slot& slot)
{
    if (slot.outcome && slot.outcome->state == ShortcutOutcome::State::bound)
        parts_.shortcuts->releaseForHost(slot.shortcut);
}

json CaptureFlow::shortcutStates() const
{
    const auto route = parts_.route();
    const auto state = [&](const Slot& slot) {
        json out = {{"shortcut", slot.shortcut}};
        const auto outcome = slot.outcome.value_or(ShortcutOutcome{});
        out["state"] = stateName(outcome.state);
        if (outcome.state != ShortcutOutcome::State::bound)
            out["reason"] = outcome.reason;
        out["holder"] = holderName(route, outcome.state == ShortcutOutcome::State::bound,
            parts_.desktopHolds && parts_.desktopHolds(slot.shortcut));
        return out;
    };
    json actions = json::object();
    for (const auto& [id, slot] : actionSlots_)
        actions[id] = state(slot);
    return {{"capture", state(captureSlot_)}, {"showAssistant", state(showSlot_)}, {"actions", std::move(actions)}};
}

void CaptureFlow::announceShortcuts()
{
    emitToMain(event(bridge::events::kCaptureShortcuts, shortcutStates()));
}

std::shared_ptr<CaptureFlow> addCaptureFlow(bridge::Registry& registry, CaptureFlowParts parts)
{
    auto flow = CaptureFlow::start(std::move(parts));
    flow->addOperations(registry);
    return flow;
}

} // namespace parlevo::services
