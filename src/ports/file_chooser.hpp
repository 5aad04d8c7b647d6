#pragma once

#include <functional>
#include <optional>
#include <string>

namespace parlevo::ports {

struct SaveQuestion {
    std::string title;
    // The file name offered; the user may change it.
    std::string suggestedName;
};

// The desktop's own dialog for where a file goes: only the user picks the path.
class FileChooser {
public:
    virtual ~FileChooser() = default;
    // `chosen` runs once on the main thread with the path, or nothing when the
    // user cancelled; never when the application ends first.
    virtual void chooseSavePath(const SaveQuestion& question, std::function<void(std::optional<std::string> path)> chosen) = 0;
};

} // namespace parlevo::ports
