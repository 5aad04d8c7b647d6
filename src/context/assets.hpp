#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "bridge/protocol.hpp"

namespace parlevo::context {

// One built view file, Brotli-compressed at build time.
struct Asset {
    std::string_view path;
    std::string_view mimeType;
    std::size_t originalSize;
    std::span<const unsigned char> compressed;
};

// The table generated at build time.
std::span<const Asset> viewAssets();


// The asset a request path names; "/" and unknown paths get the page.
const Asset& assetForRequest(std::span<const Asset> assets, std::string_view requestPath);

// The original bytes, or nothing when the compressed data is damaged.
std::optional<std::string> decompress(const Asset& asset);

} // namespace parlevo::context
