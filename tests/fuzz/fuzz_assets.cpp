// Any request path a page can ask for finds an asset (the page for unknown
// ones), and damaged compressed bytes decode to nothing, never past the buffer.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "context/assets.hpp"

using parlevo::context::Asset;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // "ok" compressed by Brotli, for the two known entries.
    static constexpr std::array<unsigned char, 6> kOk = {0x8b, 0x00, 0x80, 0x6f, 0x6b, 0x03};
    const std::string_view path(reinterpret_cast<const char*>(data), size);
    const std::array<Asset, 2> table = {{
        {"/index.html", "text/html", 2, kOk},
        {"/assets/index.js", "text/javascript", 2, kOk},
    }};
    const Asset& found = parlevo::context::assetForRequest(table, path);
    if (found.path != "/index.html" && found.path != path.substr(0, path.find_first_of("?#")))
        std::abort();

    // The same bytes as a damaged asset of any claimed size.
    const std::size_t claimed = size ? data[0] * 64u : 0;
    const Asset damaged{"/x", "text/plain", claimed, std::span(data, size)};
    if (const auto decoded = parlevo::context::decompress(damaged); decoded && decoded->size() != claimed)
        std::abort();
    return 0;
}
