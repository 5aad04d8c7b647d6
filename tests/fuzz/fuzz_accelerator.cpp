// Any shortcut text a view can send: parsed or refused with a reason, and an
// accepted one always has a key and a modifier that keeps it off typed keys.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "services/accelerator.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto parsed = parlevo::services::toGtkAccelerator(text);
    if (parsed) {
        const auto* accelerator = &*parsed;
        const bool guarded = accelerator->find("<Control>") != std::string::npos
            || accelerator->find("<Alt>") != std::string::npos || accelerator->find("<Super>") != std::string::npos;
        if (!guarded || accelerator->back() == '>')
            std::abort();
    } else if (parsed.error().reason.empty()) {
        std::abort();
    }
    return 0;
}
