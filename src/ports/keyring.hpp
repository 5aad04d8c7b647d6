#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "bridge/result.hpp"

namespace parlevo::ports {

// A call still waiting for the store at its deadline gives up and says
// "The system keyring is not responding".
using Deadline = std::chrono::steady_clock::time_point;

// The application's one item in the system credential store: the user's API
// key. Every call may block: call it on a worker. No call ever prompts the
// user, and no message ever holds the key.
class Keyring {
public:
    virtual ~Keyring() = default;
    // The key, or none when the store holds no key; the failure says why the
    // store could not tell (locked, not running, not answering).
    virtual Result<std::optional<std::string>> read(Deadline deadline) = 0;
    virtual Result<void> store(const std::string& key, Deadline deadline) = 0;
    virtual Result<void> remove(Deadline deadline) = 0; // a missing item is success
};

} // namespace parlevo::ports
