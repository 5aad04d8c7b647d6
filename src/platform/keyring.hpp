#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace parlevo::platform {

// The application's one item in the system credential store: the user's API
// key. Every call talks to the store and may block: call it on a worker. No
// call ever prompts the user, and no message ever holds the key.

struct KeyReading {
    enum class Status { Found, Missing, Unavailable };
    Status status = Status::Missing;
    std::string key;    // Found
    std::string reason; // Unavailable
};

// A call still waiting for the store at its deadline gives up and says
// "The system keyring is not responding".
using Deadline = std::chrono::steady_clock::time_point;

KeyReading readApiKey(Deadline deadline);

// Both answer nothing on success, or why they failed.
std::optional<std::string> storeApiKey(const std::string& key, Deadline deadline);
std::optional<std::string> removeApiKey(Deadline deadline); // a missing item is success

} // namespace parlevo::platform
