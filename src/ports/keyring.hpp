#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "bridge/result.hpp"

namespace parlevo::ports {

// A call still waiting for the store at its deadline gives up and says
// "The system keyring is not responding".
using Deadline = std::chrono::steady_clock::time_point;

// One of the application's items: found by its account name; the label is
// what keyring managers show.
struct KeyItem {
    std::string account;
    std::string label;
};

// The application's items in the system credential store: the user's API
// keys. Every call may block: call it on a worker. No call ever prompts the
// user, and no message ever holds a key.
class Keyring {
public:
    virtual ~Keyring() = default;
    // The key, or none when the store holds no such item; the failure says why
    // the store could not tell (locked, not running, not answering).
    virtual Result<std::optional<std::string>> read(const KeyItem& item, Deadline deadline) = 0;
    virtual Result<void> store(const KeyItem& item, const std::string& key, Deadline deadline) = 0;
    virtual Result<void> remove(const KeyItem& item, Deadline deadline) = 0; // a missing item is success
};

} // namespace parlevo::ports
