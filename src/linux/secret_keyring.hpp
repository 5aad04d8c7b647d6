#pragma once

#include "ports/keyring.hpp"

namespace parlevo::linux_glib {

// The Secret Service (GNOME Keyring, KWallet) through libsecret, on a private
// connection per call. A locked keyring is reported as unavailable, never
// unlocked: no call prompts the user.
class SecretKeyring final : public ports::Keyring {
public:
    Result<std::optional<std::string>> read(const ports::KeyItem& item, ports::Deadline deadline) override;
    Result<void> store(const ports::KeyItem& item, const std::string& key, ports::Deadline deadline) override;
    Result<void> remove(const ports::KeyItem& item, ports::Deadline deadline) override;
};

} // namespace parlevo::linux_glib
