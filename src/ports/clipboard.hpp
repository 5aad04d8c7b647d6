#pragma once

#include <functional>
#include <string>

#include "bridge/result.hpp"

namespace parlevo::ports {

// The desktop's clipboard (the one Ctrl+C and Ctrl+V use). Main thread only.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    // Answers later: the clipboard's owner may be another application.
    virtual void readText(std::function<void(Result<std::string>)> done) = 0;
    virtual void writeText(const std::string& text) = 0;
};

} // namespace parlevo::ports
