#pragma once

#include <chrono>
#include <string>

#include "bridge/result.hpp"

namespace parlevo::ports {

// What the store holds for the application's API key.
struct KeyReading {
    enum class Status { Found, Missing, Unavailable };
    Status status = Status::Missing;
    std::string key;    // Found
    std::string reason; // Unavailable
};

// A call still waiting for the store at its deadline gives up and says
// "The system keyring is not responding".
using Deadline = std::chrono::steady_clock::time_point;

// The application's one item in the system credential store: the user's API
// key. Every call may block: call it on a worker. No call ever prompts the
// user, and no message ever holds the key.
class Keyring {
public:
    virtual ~Keyring() = default;
    virtual KeyReading read(Deadline deadline) = 0;
    virtual Result<void> store(const std::string& key, Deadline deadline) = 0;
    virtual Result<void> remove(Deadline deadline) = 0; // a missing item is success
};

} // namespace parlevo::ports
