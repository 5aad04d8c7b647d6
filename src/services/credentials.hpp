#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/result.hpp"
#include "ports/keyring.hpp"
#include "services/settings_record.hpp"

namespace parlevo::services {

// API keys are a few hundred characters at most; anything far longer is
// something else pasted by mistake, and would sit in the keyring and in every
// request.
inline constexpr std::size_t kMaxKeyBytes = 4096;

// When a keyring request sent now gives up, its wait in the queue included.
ports::Deadline keyringDeadline();

// A key per provider, so switching providers never loses the other's key.
ports::KeyItem keyItemOf(ProviderId provider);
// The single item of earlier versions, read until its key has moved to its provider's item.
ports::KeyItem earlierVersionsKeyItem();

// The key in `item` ("" when there is none), or why the keyring could not
// tell: a key that is not valid text is one it cannot tell. Blocks.
Result<std::string> readStoredKey(ports::Keyring& keyring, const ports::KeyItem& item, ports::Deadline deadline);

// Why a key the user gave cannot be stored, or nothing.
Result<void> checkKeyToStore(std::string_view key);

// What the host knows of one provider's key.
struct ProviderKey {
    // In use this run; empty when there is none.
    std::string key;
    // What the keyring holds ("" for nothing); none while that is unknown.
    std::optional<std::string> held;
    // Why the key lives in memory only, for this run.
    std::optional<std::string> problem;
};

using ProviderKeys = std::array<ProviderKey, kProviderIds.size()>;

inline ProviderKey& providerKey(ProviderKeys& keys, ProviderId id)
{
    return keys[static_cast<std::size_t>(id)];
}
inline const ProviderKey& providerKey(const ProviderKeys& keys, ProviderId id)
{
    return keys[static_cast<std::size_t>(id)];
}

struct KeysAtStart {
    ProviderKeys keys;
    // The settings' plain-text key is in the keyring now, or the keyring
    // holds a key of that provider that supersedes it: the settings may drop it.
    bool plainTextKeyDone = false;
    // Worth a line on stderr, once.
    std::vector<std::string> notes;
};

// Reads every provider's key, then moves the key of earlier versions into the
// item of `owner` (the provider of the stored settings) when that item is
// empty: the single keyring item first, else `plainTextKey`. An old copy goes
// only once the keyring confirmed the new item; a key the keyring could not
// read is never removed. Blocks: call it on a worker.
KeysAtStart readKeysAtStart(ports::Keyring& keyring, ProviderId owner, const std::string& plainTextKey);

// What became of a plain-text key offered to a provider's item.
enum class PlainTextKeyFate {
    // The provider has a key already, which supersedes it.
    superseded,
    // The keyring holds it now.
    stored,
    // The keyring could not take it, or what it holds is unknown: the plain
    // text is the only lasting copy.
    kept,
};

struct PlainTextKeyOffer {
    PlainTextKeyFate fate;
    // Why the keyring could not take it or tell what it holds.
    std::optional<std::string> problem;
};

// Stores `key` in `provider`'s item when no key of that provider is in use
// and the keyring is known to hold none (`held`, updated). Blocks: call it on
// a worker.
PlainTextKeyOffer offerPlainTextKey(
    ports::Keyring& keyring, ProviderId provider, std::optional<std::string>& held, bool keyInUse, const std::string& key);

} // namespace parlevo::services
