// The link scope accepts exactly what the regex it replaced accepted, on any
// address short enough for that regex to survive, and anything of any length
// without deep recursion.
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>

#include "services/links.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string address(reinterpret_cast<const char*>(data), size);
    const bool allowed = parlevo::services::linkAllowed(address);
    if (size <= 256) {
        static const std::regex reference(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
        if (allowed != std::regex_search(address, reference))
            std::abort();
    }
    return 0;
}
