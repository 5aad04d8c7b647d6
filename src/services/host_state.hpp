#pragma once

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/registry.hpp"
#include "ports/keyring.hpp"
#include "ports/record_files.hpp"
#include "ports/task_runner.hpp"
#include "services/credentials.hpp"
#include "services/host_records.hpp"
#include "services/open_views.hpp"
#include "services/serial_queue.hpp"
#include "services/usage_ledger.hpp"

namespace parlevo::services {

// The events the host's state pushes to every open view.
// Payload: the settings state, as settings.get answers.
inline constexpr std::string_view kSettingsChangedEvent = "settings.changed";
// Payload: the ledger, as ledger.get answers.
inline constexpr std::string_view kLedgerChangedEvent = "ledger.changed";

// Epoch milliseconds, as the ledger's entries are stamped.
double wallClockMilliseconds();

struct HostStatePorts {
    // settings.json
    ports::RecordFiles& configFolder;
    // usage.json
    ports::RecordFiles& dataFolder;
    ports::Keyring& keyring;
    ports::TaskRunner& tasks;
    std::function<double()> now = wallClockMilliseconds;
};

// The settings, each provider's API key and the usage ledger, as the host
// holds them for every window. A change is in effect and sent to the views at
// once; the files follow on a worker, whole and in order. No key ever leaves
// this class but to the host's own code.
class HostState : public std::enable_shared_from_this<HostState> {
public:
    // Loads the records (on the calling thread, the main one) and starts
    // reading the keys on a worker.
    static std::shared_ptr<HostState> start(HostStatePorts ports);

    // From any thread.
    SettingsRecord settings() const;
    // The key in use for a provider (a name the app does not know is served
    // as Gemini), or none.
    std::optional<std::string> keyOf(std::string_view provider) const;
    // Why that provider's key lives in memory only for this run (the keyring
    // could not keep or read it), or none.
    std::optional<std::string> keyringProblemOf(std::string_view provider) const;
    LedgerRecord ledger() const;
    // Counts one request as the views' ledger did, and tells every open view:
    // nothing is counted for a model the price table lacks unless a price (or
    // NoPrice) is given. The entry counted, or none.
    std::optional<UsageEntry> record(std::string_view provider, std::string_view model, double promptTokens,
        double completionTokens, const UsagePrice& price = TablePrice{});

    // Main thread: runs `then` once the keys read at start are in and no
    // import is under way, in turn with the views' settings operations (at
    // once when nothing is waiting).
    void whenSettled(std::function<void()> then);
    // Blocks until every record written so far is in its file: before the process ends.
    void finishWrites();
    // Main thread: `changed` runs on it whenever the views are told the settings changed, after them.
    void onSettingsChanged(std::function<void()> changed);

    // The settings and the keys' states, as settings.get answers.
    nlohmann::json settingsState() const;
    void addOperations(bridge::Registry& registry);

private:
    explicit HostState(HostStatePorts ports);

    // Operations that wait their turn behind the start and the imports.
    class Turns {
    public:
        void take(std::function<void()> turn);
        void hold() { open_ = false; }
        void release();

    private:
        std::deque<std::function<void()>> waiting_;
        bool open_ = true;
    };

    struct KeyInUse {
        std::string key;
        // Why it lives in memory only, for this run.
        std::optional<std::string> problem;
    };
    // What became of a key in the keyring.
    struct KeyringAnswer {
        // The key given is stored.
        bool stored = false;
        // Why the keyring could not do as asked, or tell what it holds.
        std::optional<std::string> problem;
    };
    struct Import;

    void begin();
    void keysRead(const KeysAtStart& start, const std::string& plainTextKey);
    void updateSettings(const nlohmann::json& args, bridge::Reply& reply);
    void setKey(const nlohmann::json& args, const std::shared_ptr<bridge::Reply>& reply);
    void clearKey(const nlohmann::json& args, const std::shared_ptr<bridge::Reply>& reply);
    void keyringAnswered(ProviderId provider, const KeyringAnswer& answer, const std::shared_ptr<bridge::Reply>& reply);
    void resetLedger(bridge::Reply& reply);
    void importRecords(const nlohmann::json& args, const std::shared_ptr<bridge::Reply>& reply);
    void importFiles(const std::shared_ptr<Import>& import);
    void imported(const Import& import);

    // Under mutex_: drops the settings' plain-text key; true when there was one.
    bool dropPlainTextKeyLocked();
    nlohmann::json settingsStateLocked() const;
    void saveSettings();
    void saveLedger();
    void writeSettings();
    void writeLedger();
    void tellSaveProblem(const Result<void>& saved);
    void broadcastSettings();
    void broadcastLedger();

    HostStatePorts ports_;
    SettingsFile settingsFile_;
    LedgerFile ledgerFile_;
    std::shared_ptr<SerialQueue> keyringJobs_;
    std::shared_ptr<SerialQueue> fileJobs_;

    mutable std::mutex mutex_;
    SettingsRecord settings_;
    std::array<KeyInUse, kProviderIds.size()> keys_;
    LedgerRecord ledger_;
    // Counted here and not yet in the file; whether the file is to start empty.
    std::vector<UsageEntry> unwritten_;
    bool resetUnwritten_ = false;
    bool settingsUnsaved_ = false;
    bool ledgerUnsaved_ = false;
    // While an import writes the files, nothing else may.
    bool writesHeld_ = false;

    // What the keyring holds per provider ("" nothing; none unknown): only
    // keyring jobs touch it, one at a time.
    std::array<std::optional<std::string>, kProviderIds.size()> held_;
    // The last failure to save, said once: only file jobs touch it.
    std::string lastSaveProblem_;

    // Main thread only.
    Turns turns_;
    OpenViews views_;
    std::vector<std::function<void()>> settingsListeners_;
};

// Starts the host's state and registers settings.get, settings.update,
// credentials.set, credentials.clear, ledger.get, ledger.reset and
// records.import; the state is also what the host's own services read and
// count usage with.
std::shared_ptr<HostState> addHostStateOperations(bridge::Registry& registry, HostStatePorts ports);

} // namespace parlevo::services
