#include "services/credentials.hpp"

#include <chrono>

#include "bridge/json_text.hpp"
#include "context/identity.hpp"

namespace parlevo::services {
namespace {

// How long a keyring request may take, its wait in the queue included. A
// healthy Secret Service answers in milliseconds; a stalled one must not keep
// the view waiting, nor hold up the requests queued behind it.
constexpr auto kKeyringBound = std::chrono::seconds(5);

ports::KeyItem itemNamed(std::string_view account, std::string_view whose)
{
    return {std::string(account), std::string(context::kProductName) + " API key" + std::string(whose)};
}

} // namespace

Result<std::string> readStoredKey(ports::Keyring& keyring, const ports::KeyItem& item, ports::Deadline deadline)
{
    auto reading = keyring.read(item, deadline);
    if (!reading)
        return std::move(reading).error();
    if (!reading->has_value())
        return std::string();
    if (!bridge::isValidUtf8(**reading))
        return fail("The stored key is not valid text");
    return std::move(**reading);
}

ports::Deadline keyringDeadline()
{
    return std::chrono::steady_clock::now() + kKeyringBound;
}

ports::KeyItem keyItemOf(ProviderId provider)
{
    switch (provider) {
    case ProviderId::openai:
        return itemNamed("api-key-openai", " for OpenAI");
    case ProviderId::gemini:
        return itemNamed("api-key-gemini", " for Google Gemini");
    case ProviderId::compatible:
        break;
    }
    return itemNamed("api-key-compatible", " for an OpenAI-compatible server");
}

ports::KeyItem earlierVersionsKeyItem()
{
    return itemNamed("api-key", "");
}

Result<void> checkKeyToStore(std::string_view key)
{
    if (key.empty())
        return fail("An empty key cannot be stored; remove the key instead");
    if (key.size() > kMaxKeyBytes)
        return fail("This key is too long to be an API key (more than " + std::to_string(kMaxKeyBytes / 1024)
            + " KB); check what was pasted");
    return {};
}

KeysAtStart readKeysAtStart(ports::Keyring& keyring, ProviderId owner, const std::string& plainTextKey)
{
    KeysAtStart start;
    // One bound for all the reads: a stalled keyring holds the start up once.
    const auto deadline = keyringDeadline();
    for (const auto id : kProviderIds) {
        auto& known = providerKey(start.keys, id);
        auto reading = readStoredKey(keyring, keyItemOf(id), deadline);
        if (reading) {
            known.key = *reading;
            known.held = std::move(*reading);
        } else {
            known.problem = std::move(reading).error().message;
        }
    }

    auto& mine = providerKey(start.keys, owner);
    if (!mine.held) {
        // Nothing may move while the keyring cannot tell what it holds.
        mine.key = plainTextKey;
        return start;
    }
    if (!mine.held->empty()) {
        start.plainTextKeyDone = !plainTextKey.empty();
        return start;
    }
    const auto earlierItem = earlierVersionsKeyItem();
    const auto earlier = readStoredKey(keyring, earlierItem, deadline);
    if (!earlier) {
        mine.key = plainTextKey;
        if (!plainTextKey.empty())
            mine.problem = earlier.error().message;
        return start;
    }
    const auto& key = earlier->empty() ? plainTextKey : *earlier;
    if (key.empty())
        return start;
    mine.key = key;
    if (auto stored = keyring.store(keyItemOf(owner), key, keyringDeadline()); !stored) {
        mine.problem = std::move(stored).error().message;
        start.notes.push_back("Parlevo could not move the API key of an earlier version into the system keyring ("
            + *mine.problem + "); it stays where it was until the next start");
        return start;
    }
    mine.held = key;
    start.plainTextKeyDone = !plainTextKey.empty();
    if (!earlier->empty()) {
        if (auto removed = keyring.remove(earlierItem, keyringDeadline()); !removed)
            start.notes.push_back("Parlevo could not remove the API key of an earlier version from the system keyring: "
                + removed.error().message);
    }
    return start;
}

PlainTextKeyOffer offerPlainTextKey(
    ports::Keyring& keyring, ProviderId provider, std::optional<std::string>& held, bool keyInUse, const std::string& key)
{
    if (keyInUse || (held && !held->empty()))
        return {PlainTextKeyFate::superseded, std::nullopt};
    if (!held) {
        // Read again: the keyring may have been unlocked since the start.
        auto reading = readStoredKey(keyring, keyItemOf(provider), keyringDeadline());
        if (!reading)
            return {PlainTextKeyFate::kept, std::move(reading).error().message};
        held = std::move(*reading);
        if (!held->empty())
            return {PlainTextKeyFate::superseded, std::nullopt};
    }
    if (auto stored = keyring.store(keyItemOf(provider), key, keyringDeadline()); !stored)
        return {PlainTextKeyFate::kept, std::move(stored).error().message};
    held = key;
    return {PlainTextKeyFate::stored, std::nullopt};
}

} // namespace parlevo::services
