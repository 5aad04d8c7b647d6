#include "services/host_state.hpp"

#include <chrono>
#include <cstdio>
#include <utility>
#include <vector>

#include "bridge/operation_table.hpp"
#include "services/settings_changes.hpp"

namespace parlevo::services {
namespace {

using nlohmann::json;
using Reply = std::shared_ptr<bridge::Reply>;

void say(const std::string& line)
{
    std::fprintf(stderr, "%s\n", line.c_str());
}

std::string joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const auto& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

std::size_t indexOf(ProviderId id)
{
    return static_cast<std::size_t>(id);
}

// The last four characters of a key long enough that they give little away; "" otherwise.
std::string lastFourOf(const std::string& key)
{
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < key.size(); ++i)
        if ((static_cast<unsigned char>(key[i]) & 0xC0) != 0x80)
            starts.push_back(i);
    return starts.size() < 8 ? std::string() : key.substr(starts[starts.size() - 4]);
}

const char* outcomeName(ImportOutcome outcome)
{
    switch (outcome) {
    case ImportOutcome::imported:
        return "imported";
    case ImportOutcome::nothingToImport:
        return "nothingToImport";
    case ImportOutcome::hostRecordKept:
        return "hostRecordKept";
    case ImportOutcome::pageRecordUnreadable:
        return "pageRecordUnreadable";
    case ImportOutcome::failed:
        break;
    }
    return "failed";
}

json importJson(const RecordImport& import)
{
    return {{"outcome", outcomeName(import.outcome)}, {"message", import.message}, {"clear", import.pageRecordMayBeCleared()}};
}

Result<ProviderId> providerArgument(const json& args)
{
    const auto* name = bridge::stringArg(args, "provider");
    const auto id = name ? providerNamed(*name) : std::nullopt;
    if (!id)
        return fail(bridge::argumentError("provider", "\"openai\", \"gemini\" or \"compatible\""));
    return *id;
}

// A page's record as its storage holds it: none when it holds none.
Result<std::optional<std::string>> pageRecordArgument(const json& args, const char* name)
{
    const auto it = args.find(name);
    if (it == args.end() || it->is_null())
        return std::optional<std::string>();
    if (!it->is_string())
        return fail(bridge::argumentError(name, "a string or null"));
    return std::optional<std::string>(it->get<std::string>());
}

} // namespace

double wallClockMilliseconds()
{
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count());
}

void HostState::Turns::take(std::function<void()> turn)
{
    if (open_ && waiting_.empty())
        return turn();
    waiting_.push_back(std::move(turn));
}

void HostState::Turns::release()
{
    open_ = true;
    // A turn may hold the line again (an import): the rest wait for it.
    while (open_ && !waiting_.empty()) {
        auto turn = std::move(waiting_.front());
        waiting_.pop_front();
        turn();
    }
}

// One records.import on its way: through the keyring (a plain-text key), the
// files, and back to the main thread.
struct HostState::Import {
    Reply reply;
    std::optional<std::string> pageSettings;
    std::optional<std::string> pageLedger;
    // What goes to settings.json: the page's text, without its plain-text
    // key unless the keyring could not take it.
    std::optional<std::string> settingsToImport;
    std::string plainTextKey;
    ProviderId keyOwner = ProviderId::openai;
    std::optional<PlainTextKeyOffer> offer;
    std::optional<std::string> heldAfterOffer;
    std::optional<PageImport> answer;
    std::optional<LoadedSettings> settings;
    std::optional<LoadedLedger> ledger;
};

HostState::HostState(HostStatePorts ports)
    : ports_(std::move(ports))
    , settingsFile_(ports_.configFolder)
    , ledgerFile_(ports_.dataFolder)
    , keyringJobs_(std::make_shared<SerialQueue>(ports_.tasks))
    , fileJobs_(std::make_shared<SerialQueue>(ports_.tasks))
{
    auto settings = settingsFile_.load();
    if (settings.problem)
        say(*settings.problem);
    if (!settings.ignored.empty())
        say("Parlevo read these stored settings as their defaults, as they were of the wrong kind: " + joined(settings.ignored));
    settings_ = std::move(settings.record);
    auto ledger = ledgerFile_.load();
    if (ledger.problem)
        say(*ledger.problem);
    if (!ledger.ignored.empty())
        say("Parlevo read these members of its usage ledger from the rest of it, as they were of the wrong kind: "
            + joined(ledger.ignored));
    ledger_ = std::move(ledger.record);
}

std::shared_ptr<HostState> HostState::start(HostStatePorts ports)
{
    std::shared_ptr<HostState> state(new HostState(std::move(ports)));
    state->begin();
    return state;
}

void HostState::begin()
{
    // The views' settings operations wait for the keys.
    turns_.hold();
    const auto owner = providerIdOf(settings_.provider);
    keyringJobs_->post([self = shared_from_this(), owner, plainTextKey = settings_.legacyKey] {
        auto start = readKeysAtStart(self->ports_.keyring, owner, plainTextKey);
        for (const auto id : kProviderIds)
            self->held_[indexOf(id)] = providerKey(start.keys, id).held;
        self->ports_.tasks.onMainThread([self, start = std::move(start), plainTextKey] { self->keysRead(start, plainTextKey); });
    });
}

void HostState::keysRead(const KeysAtStart& start, const std::string& plainTextKey)
{
    for (const auto& note : start.notes)
        say(note);
    bool dropped = false;
    {
        std::lock_guard lock(mutex_);
        for (const auto id : kProviderIds) {
            const auto& read = providerKey(start.keys, id);
            keys_[indexOf(id)] = {read.key, read.problem};
        }
        if (start.plainTextKeyDone && settings_.legacyKey == plainTextKey)
            dropped = dropPlainTextKeyLocked();
    }
    if (dropped)
        saveSettings();
    turns_.release();
}

SettingsRecord HostState::settings() const
{
    std::lock_guard lock(mutex_);
    auto record = settings_;
    // Keys are given by keyOf alone.
    record.legacyKey.clear();
    return record;
}

std::optional<std::string> HostState::keyOf(std::string_view provider) const
{
    std::lock_guard lock(mutex_);
    const auto& key = keys_[indexOf(providerIdOf(provider))].key;
    return key.empty() ? std::nullopt : std::optional(key);
}

std::optional<std::string> HostState::keyringProblemOf(std::string_view provider) const
{
    std::lock_guard lock(mutex_);
    return keys_[indexOf(providerIdOf(provider))].problem;
}

LedgerRecord HostState::ledger() const
{
    std::lock_guard lock(mutex_);
    return ledger_;
}

std::optional<UsageEntry> HostState::record(std::string_view provider, std::string_view model, double promptTokens,
    double completionTokens, const UsagePrice& price)
{
    auto entry = usageEntry(provider, model, promptTokens, completionTokens, price, ports_.now());
    if (!entry)
        return std::nullopt;
    {
        std::lock_guard lock(mutex_);
        ledger_ = withEntry(std::move(ledger_), *entry);
        unwritten_.push_back(*entry);
    }
    saveLedger();
    ports_.tasks.onMainThread([self = shared_from_this()] { self->broadcastLedger(); });
    return entry;
}

void HostState::whenSettled(std::function<void()> then)
{
    turns_.take(std::move(then));
}

void HostState::finishWrites()
{
    fileJobs_->waitUntilIdle();
}

json HostState::settingsState() const
{
    std::lock_guard lock(mutex_);
    return settingsStateLocked();
}

json HostState::settingsStateLocked() const
{
    json keys = json::object();
    for (const auto id : kProviderIds) {
        const auto& inUse = keys_[indexOf(id)];
        keys[nameOf(id)] = {
            {"stored", !inUse.key.empty()},
            {"lastFour", lastFourOf(inUse.key)},
            {"storage", inUse.problem ? "memory-only" : "keyring"},
            {"problem", inUse.problem ? json(*inUse.problem) : json(nullptr)},
        };
    }
    return {{"settings", settingsJson(settings_)}, {"keys", std::move(keys)}};
}

bool HostState::dropPlainTextKeyLocked()
{
    if (settings_.legacyKey.empty())
        return false;
    settings_.legacyKey.clear();
    return true;
}

void HostState::saveSettings()
{
    {
        std::lock_guard lock(mutex_);
        settingsUnsaved_ = true;
        if (writesHeld_)
            return;
    }
    fileJobs_->post([self = shared_from_this()] { self->writeSettings(); });
}

void HostState::saveLedger()
{
    {
        std::lock_guard lock(mutex_);
        ledgerUnsaved_ = true;
        if (writesHeld_)
            return;
    }
    fileJobs_->post([self = shared_from_this()] { self->writeLedger(); });
}

// Each write takes the state as it is when it runs, so the last one queued
// writes the newest, and none after it an older one.
void HostState::writeSettings()
{
    SettingsRecord record;
    {
        std::lock_guard lock(mutex_);
        if (!settingsUnsaved_)
            return;
        record = settings_;
        settingsUnsaved_ = false;
    }
    tellSaveProblem(settingsFile_.save(record));
}

// A command run from a terminal may count requests in the same file while
// Parlevo runs: each write takes the file as it stands, under its lock, and
// adds what was counted here since the last one, so neither loses a request.
void HostState::writeLedger()
{
    const auto held = ports_.dataFolder.lockRecord(LedgerFile::kName);
    if (!held)
        say("Parlevo saves its usage ledger without its lock: " + held.error().message);
    LedgerRecord mine;
    std::vector<UsageEntry> counted;
    bool reset = false;
    {
        std::lock_guard lock(mutex_);
        if (!ledgerUnsaved_)
            return;
        mine = ledger_;
        counted = std::exchange(unwritten_, {});
        reset = std::exchange(resetUnwritten_, false);
        ledgerUnsaved_ = false;
    }
    LedgerRecord base;
    if (!reset) {
        auto onDisk = ledgerFile_.load();
        if (onDisk.problem)
            say(*onDisk.problem);
        // A file that could not be read was set aside: what is held here stands in for it.
        base = onDisk.problem ? mine : std::move(onDisk.record);
    }
    auto merged = withNewEntries(std::move(base), counted);
    tellSaveProblem(ledgerFile_.save(merged));
    if (merged == mine)
        return;
    {
        std::lock_guard lock(mutex_);
        ledger_ = withNewEntries(std::move(merged), unwritten_);
    }
    ports_.tasks.onMainThread([self = shared_from_this()] { self->broadcastLedger(); });
}

void HostState::tellSaveProblem(const Result<void>& saved)
{
    // Once, not at every change while the file cannot be written.
    if (saved)
        lastSaveProblem_.clear();
    else if (saved.error().message != lastSaveProblem_)
        say(lastSaveProblem_ = saved.error().message);
}

void HostState::onSettingsChanged(std::function<void()> changed)
{
    settingsListeners_.push_back(std::move(changed));
}

void HostState::broadcastSettings()
{
    views_.emit({{"type", std::string(kSettingsChangedEvent)}, {"payload", settingsState()}});
    // A listener may add another meanwhile.
    const auto listeners = settingsListeners_;
    for (const auto& listener : listeners)
        listener();
}

void HostState::broadcastLedger()
{
    views_.emit({{"type", std::string(kLedgerChangedEvent)}, {"payload", ledgerJson(ledger())}});
}

void HostState::updateSettings(const json& args, bridge::Reply& reply)
{
    const auto changes = args.find("changes");
    if (changes == args.end())
        return reply.fail(bridge::argumentError("changes", "an object"));
    auto next = withChanges(settings(), *changes);
    if (!next)
        return reply.fail(next.error().message);
    const auto text = settingsText(*next);
    if (!text || text->size() > kMaxRecordBytes)
        return reply.fail("These settings are too large to be saved (more than 1 MB); shorten a custom prompt");
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        // The plain-text key is not the views' to change.
        next->legacyKey = settings_.legacyKey;
        changed = *next != settings_;
        settings_ = std::move(*next);
    }
    if (changed)
        saveSettings();
    reply.succeed(settingsState());
    broadcastSettings();
}

void HostState::setKey(const json& args, const Reply& reply)
{
    const auto provider = providerArgument(args);
    if (!provider)
        return reply->fail(provider.error().message);
    const auto* key = bridge::stringArg(args, "key");
    if (!key)
        return reply->fail(bridge::argumentError("key", "a string"));
    if (auto usable = checkKeyToStore(*key); !usable)
        return reply->fail(usable.error().message);
    const auto id = *provider;
    {
        // In use at once; kept in memory when the keyring refuses it.
        std::lock_guard lock(mutex_);
        keys_[indexOf(id)].key = *key;
    }
    keyringJobs_->post([self = shared_from_this(), id, key = *key, reply, deadline = keyringDeadline()] {
        KeyringAnswer answer;
        if (auto stored = self->ports_.keyring.store(keyItemOf(id), key, deadline); stored) {
            self->held_[indexOf(id)] = key;
            answer.stored = true;
        } else {
            answer.problem = std::move(stored).error().message;
        }
        self->ports_.tasks.onMainThread([self, id, answer, reply] { self->keyringAnswered(id, answer, reply); });
    });
}

void HostState::clearKey(const json& args, const Reply& reply)
{
    const auto provider = providerArgument(args);
    if (!provider)
        return reply->fail(provider.error().message);
    const auto id = *provider;
    bool dropped = false;
    {
        std::lock_guard lock(mutex_);
        keys_[indexOf(id)].key.clear();
        // The plain-text key of earlier versions belongs to the settings' provider.
        if (providerIdOf(settings_.provider) == id)
            dropped = dropPlainTextKeyLocked();
    }
    if (dropped)
        saveSettings();
    keyringJobs_->post([self = shared_from_this(), id, reply, deadline = keyringDeadline()] {
        KeyringAnswer answer;
        auto& keyring = self->ports_.keyring;
        auto& held = self->held_[indexOf(id)];
        if (!held) {
            // Never removed unseen: only a key the keyring can show may go.
            auto reading = readStoredKey(keyring, keyItemOf(id), deadline);
            if (reading)
                held = std::move(*reading);
            else
                answer.problem = std::move(reading).error().message;
        }
        if (held && !held->empty()) {
            if (auto removed = keyring.remove(keyItemOf(id), deadline); removed)
                held = std::string();
            else
                answer.problem = std::move(removed).error().message;
        }
        self->ports_.tasks.onMainThread([self, id, answer, reply] { self->keyringAnswered(id, answer, reply); });
    });
}

void HostState::keyringAnswered(ProviderId provider, const KeyringAnswer& answer, const Reply& reply)
{
    bool dropped = false;
    {
        std::lock_guard lock(mutex_);
        keys_[indexOf(provider)].problem = answer.problem;
        // The user's own key, safe in the keyring, supersedes the plain-text one.
        if (answer.stored && providerIdOf(settings_.provider) == provider)
            dropped = dropPlainTextKeyLocked();
    }
    if (dropped)
        saveSettings();
    reply->succeed(settingsState());
    broadcastSettings();
}

void HostState::resetLedger(bridge::Reply& reply)
{
    {
        std::lock_guard lock(mutex_);
        ledger_ = {};
        unwritten_.clear();
        resetUnwritten_ = true;
    }
    saveLedger();
    reply.succeed(ledgerJson(ledger()));
    broadcastLedger();
}

void HostState::importRecords(const json& args, const Reply& reply)
{
    auto pageSettings = pageRecordArgument(args, "settings");
    if (!pageSettings)
        return reply->fail(pageSettings.error().message);
    auto pageLedger = pageRecordArgument(args, "ledger");
    if (!pageLedger)
        return reply->fail(pageLedger.error().message);
    auto import = std::make_shared<Import>();
    import->reply = reply;
    import->pageSettings = std::move(*pageSettings);
    import->pageLedger = std::move(*pageLedger);
    import->settingsToImport = import->pageSettings;

    // Until the import is in, nothing else changes the settings or writes a file.
    turns_.hold();
    {
        std::lock_guard lock(mutex_);
        writesHeld_ = true;
    }
    std::optional<ReadSettings> page;
    if (import->pageSettings)
        if (auto read = readSettings(*import->pageSettings))
            page = std::move(*read);
    if (!page || page->record.legacyKey.empty()) {
        fileJobs_->post([self = shared_from_this(), import] { self->importFiles(import); });
        return;
    }

    // The key goes to the keyring first, so settings.json holds it only when
    // the keyring could not take it and the pages' copy may still go.
    import->plainTextKey = page->record.legacyKey;
    import->keyOwner = providerIdOf(page->record.provider);
    bool keyInUse = false;
    {
        std::lock_guard lock(mutex_);
        keyInUse = !keys_[indexOf(import->keyOwner)].key.empty();
    }
    auto withoutKey = page->record;
    withoutKey.legacyKey.clear();
    auto textWithoutKey = settingsText(withoutKey);
    keyringJobs_->post([self = shared_from_this(), import, keyInUse,
                           textWithoutKey = textWithoutKey ? std::optional(*textWithoutKey) : std::nullopt] {
        auto& held = self->held_[indexOf(import->keyOwner)];
        import->offer = offerPlainTextKey(self->ports_.keyring, import->keyOwner, held, keyInUse, import->plainTextKey);
        import->heldAfterOffer = held;
        if (import->offer->fate != PlainTextKeyFate::kept && textWithoutKey)
            import->settingsToImport = textWithoutKey;
        self->fileJobs_->post([self, import] { self->importFiles(import); });
    });
}

void HostState::importFiles(const std::shared_ptr<Import>& import)
{
    import->answer = importPageRecords(settingsFile_, ledgerFile_, import->settingsToImport, import->pageLedger);
    // Read back as the host reads its files at start.
    if (import->answer->settings.pageRecordMayBeCleared())
        import->settings = settingsFile_.load();
    if (import->answer->ledger.pageRecordMayBeCleared())
        import->ledger = ledgerFile_.load();
    ports_.tasks.onMainThread([self = shared_from_this(), import] { self->imported(*import); });
}

void HostState::imported(const Import& import)
{
    auto answer = *import.answer;
    bool settingsDue = false;
    bool ledgerDue = false;
    {
        std::lock_guard lock(mutex_);
        if (import.settings) {
            settings_ = import.settings->record;
            // What was changed meanwhile belonged to the settings the import replaced.
            settingsUnsaved_ = false;
        }
        if (import.offer) {
            auto& inUse = keys_[indexOf(import.keyOwner)];
            switch (import.offer->fate) {
            case PlainTextKeyFate::stored:
                inUse = {import.plainTextKey, std::nullopt};
                break;
            case PlainTextKeyFate::superseded:
                if (inUse.key.empty() && import.heldAfterOffer)
                    inUse = {*import.heldAfterOffer, std::nullopt};
                break;
            case PlainTextKeyFate::kept:
                if (import.settings && inUse.key.empty()) {
                    inUse = {import.plainTextKey, import.offer->problem};
                    answer.settings.message += " Its API key stays in that file until the system keyring can take it ("
                        + import.offer->problem.value_or("the keyring gave no reason") + ").";
                }
                break;
            }
        }
        if (import.ledger) {
            // Requests counted here before the ledger came in are kept.
            const auto countedHere = ledger_.history;
            ledger_ = withNewEntries(import.ledger->record, countedHere);
            unwritten_.insert(unwritten_.end(), countedHere.begin(), countedHere.end());
            ledgerUnsaved_ = !countedHere.empty() || ledgerUnsaved_;
        }
        writesHeld_ = false;
        settingsDue = settingsUnsaved_;
        ledgerDue = ledgerUnsaved_;
    }
    if (settingsDue)
        saveSettings();
    if (ledgerDue)
        saveLedger();
    import.reply->succeed({{"settings", importJson(answer.settings)}, {"ledger", importJson(answer.ledger)}});
    broadcastSettings();
    broadcastLedger();
    turns_.release();
}

void HostState::addOperations(bridge::Registry& registry)
{
    using Run = std::function<void(const json& args, const Reply& reply)>;
    // A view that asks is one that hears of every change from then on; its
    // request waits its turn behind the start and any import.
    const auto inTurn = [self = shared_from_this()](Run run) {
        return [self, run = std::move(run)](const bridge::Caller& caller, const json& args, bridge::ReplyPtr reply) {
            self->views_.remember(caller);
            self->turns_.take([run, args, reply = Reply(std::move(reply))] { run(args, reply); });
        };
    };
    const auto self = shared_from_this();
    registry.addOperation(std::string(bridge::operations::kSettingsGet), inTurn([self](const json&, const Reply& reply) {
        reply->succeed(self->settingsState());
    }));
    registry.addOperation(std::string(bridge::operations::kSettingsUpdate), inTurn([self](const json& args, const Reply& reply) {
        self->updateSettings(args, *reply);
    }));
    registry.addOperation(std::string(bridge::operations::kCredentialsSet), inTurn([self](const json& args, const Reply& reply) {
        self->setKey(args, reply);
    }));
    registry.addOperation(std::string(bridge::operations::kCredentialsClear), inTurn([self](const json& args, const Reply& reply) {
        self->clearKey(args, reply);
    }));
    registry.addOperation(std::string(bridge::operations::kLedgerGet), [self](const bridge::Caller& caller, const json&, bridge::ReplyPtr reply) {
        self->views_.remember(caller);
        reply->succeed(ledgerJson(self->ledger()));
    });
    registry.addOperation(std::string(bridge::operations::kLedgerReset), inTurn([self](const json&, const Reply& reply) {
        self->resetLedger(*reply);
    }));
    registry.addOperation(std::string(bridge::operations::kRecordsImport), inTurn([self](const json& args, const Reply& reply) {
        self->importRecords(args, reply);
    }));
}

std::shared_ptr<HostState> addHostStateOperations(bridge::Registry& registry, HostStatePorts ports)
{
    auto state = HostState::start(std::move(ports));
    state->addOperations(registry);
    return state;
}

} // namespace parlevo::services
