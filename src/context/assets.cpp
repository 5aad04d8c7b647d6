#include "context/assets.hpp"

#include <algorithm>
#include <stdexcept>

#include <brotli/decode.h>

namespace parlevo::context {

const Asset& assetForRequest(std::span<const Asset> assets, std::string_view requestPath)
{
    // Query and fragment never name a different file.
    const auto end = requestPath.find_first_of("?#");
    const auto path = requestPath.substr(0, end);
    const auto byPath = [](std::string_view wanted) {
        return [wanted](const Asset& asset) { return asset.path == wanted; };
    };
    if (const auto it = std::ranges::find_if(assets, byPath(path)); it != assets.end())
        return *it;
    if (const auto it = std::ranges::find_if(assets, byPath(protocol::kIndexPage)); it != assets.end())
        return *it;
    throw std::logic_error("the view assets have no index page");
}

std::optional<std::string> decompress(const Asset& asset)
{
    std::string out(asset.originalSize, '\0');
    size_t decodedSize = out.size();
    const auto result = BrotliDecoderDecompress(asset.compressed.size(), asset.compressed.data(), &decodedSize,
        reinterpret_cast<uint8_t*>(out.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decodedSize != asset.originalSize)
        return std::nullopt;
    return out;
}

} // namespace parlevo::context
